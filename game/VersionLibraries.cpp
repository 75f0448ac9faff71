/*
 * Turns a description's library entries into the files one platform needs, each with a path
 * confined below the libraries folder and an http, https or empty address. An entry that does not
 * apply or cannot be used is skipped and the rest continue. Merging works on the raw JSON instead,
 * matching a child's entries to its parent's by a key that leaves out the version, so the child's
 * version takes the parent's place.
 */
#include "game/VersionLibraries.h"

#include "foundation/SafePath.h"
#include "foundation/Trace.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QStringList>

namespace versionlibs {

namespace {

// Fixed root that the relative path is joined to, only to let the one
// confinement helper judge it; the prefix is cut off again afterwards.
const QString kProbeRoot = QStringLiteral("/libraries");

// Empty when the library names no natives for this system, which makes the caller treat it as an
// ordinary artifact. Only "x86" gives 32: "natives-windows-${arch}" becomes "natives-windows-32"
// there and "natives-windows-64" on any other architecture.
QString nativesKey(const QJsonObject& library, const RulesPlatform& platform)
{
    const QJsonObject natives = library.value(QLatin1String("natives")).toObject();
    if (!natives.contains(platform.os))
        return QString();
    QString key = natives.value(platform.os).toString();
    key.replace(QLatin1String("${arch}"), platform.arch == QLatin1String("x86") ? QLatin1String("32") : QLatin1String("64"));
    return key;
}

void fillFrom(LibraryEntry& entry, const QJsonObject& file)
{
    entry.path = file.value(QLatin1String("path")).toString();
    entry.url = QUrl(file.value(QLatin1String("url")).toString());
    entry.sha1 = file.value(QLatin1String("sha1")).toString();
    // -1 stands for a size that is missing or not a number.
    entry.size = file.contains(QLatin1String("size")) ? static_cast<qint64>(file.value(QLatin1String("size")).toDouble(-1)) : -1;
}

} // namespace

// "org.example:tool:1.2:extra" becomes "org/example/tool/1.2/tool-1.2-extra.jar". Dots turn into
// folders in the group only, and fewer than three parts give an empty text.
QString mavenPath(const QString& name)
{
    const QStringList parts = name.split(QLatin1Char(':'));
    if (parts.size() < 3)
        return QString();
    const QString group = QString(parts.at(0)).replace(QLatin1Char('.'), QLatin1Char('/'));
    const QString& artifact = parts.at(1);
    const QString& version = parts.at(2);
    QString file = artifact + QLatin1Char('-') + version;
    if (parts.size() > 3 && !parts.at(3).isEmpty())
        file += QLatin1Char('-') + parts.at(3);
    return group + QLatin1Char('/') + artifact + QLatin1Char('/') + version + QLatin1Char('/') + file + QLatin1String(".jar");
}

// Leaves out the version but keeps classifier and extension, so a natives archive never replaces
// the main jar: "g:a:1.0" gives "g:a:" and "g:a:1.0:extra@zip" gives "g:a:extra@zip". Names with
// fewer than three parts have no key.
QString libraryKey(const QString& name)
{
    const int at = name.lastIndexOf(QLatin1Char('@'));
    const QString extension = at >= 0 ? name.mid(at) : QString();
    const QStringList parts = (at >= 0 ? name.left(at) : name).split(QLatin1Char(':'));
    if (parts.size() < 3)
        return QString();
    const QString classifier = parts.size() > 3 ? parts.mid(3).join(QLatin1Char(':')) : QString();
    return parts.at(0) + QLatin1Char(':') + parts.at(1) + QLatin1Char(':') + classifier + extension;
}

// Keeps the parent's order, with the child's entries put where the first match stood. Parent [a 1,
// b 1] and child [a 2, c 1] give [a 2, b 1, c 1].
QJsonArray mergeLibraries(const QJsonArray& parent, const QJsonArray& child)
{
    const auto keyOf = [](const QJsonValue& v) {
        return libraryKey(v.toObject().value(QLatin1String("name")).toString());
    };
    QHash<QString, QJsonArray> childByKey; // a key the child lists more than once keeps all its entries
    for (const QJsonValue& v : child) {
        const QString key = keyOf(v);
        if (!key.isEmpty())
            childByKey[key].append(v);
    }
    QJsonArray out;
    QSet<QString> placed;
    for (const QJsonValue& v : parent) {
        const QString key = keyOf(v);
        const auto replacement = childByKey.constFind(key);
        if (key.isEmpty() || replacement == childByKey.constEnd()) {
            out.append(v);
        } else if (!placed.contains(key)) {
            // All the child's entries for this key go in at once; later parent entries with the
            // same key are dropped, so nothing is inserted twice.
            placed.insert(key);
            for (const QJsonValue& c : replacement.value())
                out.append(c);
        }
    }
    // What is left are child entries that matched no parent entry, and those without a key, which
    // can't be matched and are kept as they are.
    for (const QJsonValue& v : child) {
        const QString key = keyOf(v);
        if (key.isEmpty() || !placed.contains(key))
            out.append(v);
    }
    return out;
}

QString confinedPath(const QString& path, QString* error)
{
    const QString joined = safepath::join(kProbeRoot, path, error);
    if (joined.isEmpty())
        return QString();
    // Cuts the root and its slash, 11 characters, leaving a relative path again.
    return joined.mid(kProbeRoot.size() + 1);
}

QList<LibraryEntry> list(const QJsonObject& description, const RulesPlatform& platform, const QString& defaultBase)
{
    QList<LibraryEntry> out;
    const QJsonArray libraries = description.value(QLatin1String("libraries")).toArray();
    for (const QJsonValue& value : libraries) {
        const QJsonObject library = value.toObject();
        if (library.contains(QLatin1String("rules"))
            && !versionrules::allows(library.value(QLatin1String("rules")).toArray(), platform))
            continue;
        const QString name = library.value(QLatin1String("name")).toString();
        const QJsonObject downloads = library.value(QLatin1String("downloads")).toObject();
        // This test goes by the name alone, so it also applies to entries whose rules let them
        // through.
        if (name.contains(QLatin1String(":natives-")) && name.contains(QLatin1String("-arm64"))
            && platform.arch != QLatin1String("arm64"))
            continue;

        LibraryEntry entry;
        entry.name = name;
        const QString classifier = nativesKey(library, platform);
        if (!classifier.isEmpty()) {
            const QJsonObject classifiers = downloads.value(QLatin1String("classifiers")).toObject();
            // The library has natives for this system but no archive under the key; the whole
            // entry is dropped without trying its artifact.
            if (!classifiers.contains(classifier))
                continue;
            fillFrom(entry, classifiers.value(classifier).toObject());
            entry.native = true;
        } else {
            const QJsonObject artifact = downloads.value(QLatin1String("artifact")).toObject();
            if (!artifact.isEmpty()) {
                fillFrom(entry, artifact);
            } else {
                // Without artifact details the location is derived from the name, below the
                // library's own base address or else the default one. Checksum and size stay as
                // the entry started.
                entry.path = mavenPath(name);
                if (entry.path.isEmpty())
                    continue;
                QString base = library.value(QLatin1String("url")).toString();
                if (base.isEmpty())
                    base = defaultBase;
                if (!base.endsWith(QLatin1Char('/')))
                    base += QLatin1Char('/');
                entry.url = QUrl(base + entry.path);
            }
            // Natives may also be listed as plain artifacts, recognised only by their name.
            entry.native = name.contains(QLatin1String(":natives-"));
        }
        if (entry.path.isEmpty())
            continue;
        QString error;
        const QString clean = confinedPath(entry.path, &error);
        if (clean.isEmpty()) {
            util::trace("[versions] library %s skipped: %s\n", qUtf8Printable(name), qUtf8Printable(error));
            continue;
        }
        entry.path = clean;
        // Only web addresses are ever fetched; a gopher: or file: address
        // in a description would make a download talk to a local service.
        const QString scheme = entry.url.scheme().toLower();
        // An empty address passes, so a library with a path but no download source stays in the
        // list.
        if (!entry.url.isEmpty() && scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            util::trace("[versions] library %s skipped: unsupported address %s\n", qUtf8Printable(name),
                         qUtf8Printable(entry.url.toDisplayString()));
            continue;
        }
        out.append(entry);
    }
    return out;
}

} // namespace versionlibs
