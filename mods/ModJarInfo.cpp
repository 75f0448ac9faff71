/*
 * Turns a mod jar into a record by trying fabric.mod.json, quilt.mod.json and META-INF/mods.toml
 * in turn. The record starts with the path and the file's base name, and the two parsers write
 * over it, so a jar that gives nothing still yields an entry. hasMeta links the steps: the JSON
 * parser sets it, and the TOML entry is opened just while it is false. Listing a folder is a loop
 * over the single-jar reader.
 */
#include "mods/ModJarInfo.h"

#include "foundation/Zip.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// One metadata entry within the cap; a larger one is left out with a trace
// line, and the jar is still listed by its file name.
bool readMetadata(const QString& path, const QString& name, QByteArray* bytes)
{
    QString error;
    const zip::EntryRead read = zip::readEntryWithin(path, name, kMaxModMetadataBytes, bytes, &error);
    if (read == zip::EntryRead::TooLarge)
        qWarning("[模组] %s：%s", qUtf8Printable(QFileInfo(path).fileName()), qUtf8Printable(error));
    return read == zip::EntryRead::Ok;
}

void readModJson(const QByteArray& bytes, ModJarInfo* info)
{
    // Bytes that do not parse as a JSON object give an empty object here, so the lookups below
    // yield empty values instead of failing.
    QJsonObject root = QJsonDocument::fromJson(bytes).object();
    if (root.contains(QStringLiteral("quilt_loader")))
        root = root.value(QStringLiteral("quilt_loader")).toObject();

    info->id = root.value(QStringLiteral("id")).toString();
    const QString name = root.value(QStringLiteral("name")).toString();
    if (!name.isEmpty())
        info->name = name;
    info->version = root.value(QStringLiteral("version")).toString();
    info->description = root.value(QStringLiteral("description")).toString();

    const QJsonArray authors = root.value(QStringLiteral("authors")).toArray();
    for (const QJsonValue& author : authors) {
        // An author may be a plain string or an object with a "name"; other value types are
        // skipped.
        if (author.isString())
            info->authors.append(author.toString());
        else if (author.isObject())
            info->authors.append(author.toObject().value(QStringLiteral("name")).toString());
    }

    // QJsonObject keeps its keys sorted, so this walk is in ascending key order.
    const QJsonObject depends = root.value(QStringLiteral("depends")).toObject();
    for (auto it = depends.constBegin(); it != depends.constEnd(); ++it) {
        ModJarDep dep;
        dep.id = it.key();
        if (it.value().isString()) {
            dep.version = it.value().toString();
        } else if (it.value().isArray()) {
            // For "minecraft": [">=1.20", "1.19.4"] the requirement kept is ">=1.20"; an empty
            // list leaves it empty.
            const QJsonArray list = it.value().toArray();
            if (!list.isEmpty())
                dep.version = list.first().toString();
        }
        info->depends.append(dep);
    }
    // Both flags are set even when the entry held no id, which keeps readModJar from going on to
    // mods.toml.
    info->fromModJson = true;
    info->hasMeta = true;
}

// The value after "key=" with every double quote removed, trimmed.
QString tomlValue(const QString& line, int keyLength)
{
    // For modId="jei" the key length is 6, the rest is "jei" in quotes, and the result is the bare
    // jei.
    return line.mid(keyLength).remove(QLatin1Char('"')).trimmed();
}

void readModsToml(const QByteArray& bytes, ModJarInfo* info)
{
    const int nul = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(nul >= 0 ? bytes.left(nul) : bytes);
    const QString modIdKey = QStringLiteral("modId=");
    const QString nameKey = QStringLiteral("displayName=");
    const QString versionKey = QStringLiteral("version=");
    // The name already holds the file's base name, so its being non-empty cannot show that a
    // displayName line was seen; this flag does.
    bool nameTaken = false;
    for (const QStringRef& raw : text.splitRef(QLatin1Char('\n'))) {
        const QString line = raw.trimmed().toString();
        // The first non-empty id wins, because dependency tables further down the file have modId
        // lines of their own.
        if (line.startsWith(modIdKey) && info->id.isEmpty()) {
            info->id = tomlValue(line, modIdKey.size());
        } else if (line.startsWith(nameKey) && !nameTaken) {
            info->name = tomlValue(line, nameKey.size());
            nameTaken = true;
        } else if (line.startsWith(versionKey) && info->version.isEmpty()) {
            info->version = tomlValue(line, versionKey.size());
        }
    }
    info->hasMeta = !info->id.isEmpty();
}

} // namespace

ModJarInfo readModJar(const QString& path, const QString& fileName)
{
    ModJarInfo info;
    info.path = path;
    const QString baseName = QFileInfo(fileName).completeBaseName();
    info.name = baseName;

    QByteArray bytes;
    // The short circuit means the Quilt entry is opened only when the Fabric one could not be
    // read.
    if (readMetadata(path, QStringLiteral("fabric.mod.json"), &bytes)
        || readMetadata(path, QStringLiteral("quilt.mod.json"), &bytes))
        readModJson(bytes, &info);
    if (!info.hasMeta && readMetadata(path, QStringLiteral("META-INF/mods.toml"), &bytes))
        readModsToml(bytes, &info);
    if (info.id.isEmpty())
        info.id = baseName;
    return info;
}

QList<ModJarInfo> readModJars(const QString& modsDir)
{
    QList<ModJarInfo> out;
    const QDir dir(modsDir);
    if (modsDir.isEmpty() || !dir.exists())
        return out;
    const QStringList files = dir.entryList({QStringLiteral("*.jar")}, QDir::Files, QDir::Name);
    for (const QString& fileName : files)
        out.append(readModJar(dir.filePath(fileName), fileName));
    return out;
}
