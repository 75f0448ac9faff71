/*
 * Lists the mod loader versions offered for a Minecraft version. loaderVersions picks the function
 * for the loader; that function fetches a JSON or XML list and hands the bytes to its counterpart
 * in parse, which does no network access of its own. Versions travel as strings, some of them as a
 * label and a value joined by a tab, and toEntries splits these at the end. Names that
 * safepath::isSegment refuses are dropped on the way. A failed request shows as an empty list, and
 * only fabricFamilyVersions can also tell the reason.
 */
#include "game/LoaderLists.h"

#include "foundation/OutsideServices.h"
#include "foundation/SafePath.h"
#include "net/Http.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

namespace loaderlists {
namespace {

using services::Service;

constexpr int kTimeoutMs = 20000;
constexpr int kRetries = 1;

// The body of a successful reply that is not blank; empty otherwise.
QByteArray fetch(const QString& address, QString* error = nullptr)
{
    const net::Reply reply = net::get(QUrl(address), kTimeoutMs, kRetries);
    if (!reply.ok || reply.body.trimmed().isEmpty()) {
        // A blank body has no message of its own, so it gets a fixed text. On success error is
        // left untouched.
        if (error)
            *error = reply.ok ? QStringLiteral("服务器回应为空") : reply.message;
        return {};
    }
    return reply.body;
}

QString bmclapi(const QString& path)
{
    return services::url(Service::Bmclapi, path);
}

void appendNew(QStringList& list, const QString& value)
{
    if (safepath::isSegment(value) && !list.contains(value))
        list.append(value);
}

bool isPreRelease(const QString& version)
{
    return version.contains(QLatin1String("beta")) || version.contains(QLatin1String("rc"));
}

// Runs of digits and runs of other characters; '.', '-', '+' and '_' only separate.
QStringList versionRuns(const QString& version)
{
    // "1.20-rc2" gives "1", "20", "rc" and "2": a run ends at a separator or where digits meet
    // other characters.
    QStringList runs;
    QString current;
    bool digits = false;
    for (const QChar c : version) {
        const bool separator =
            c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('_');
        // digits describes current only while current holds something; after a separator it is out
        // of date, hence the test for empty.
        if (separator || (!current.isEmpty() && c.isDigit() != digits)) {
            // Separators in a row add no empty runs, so "1..2" splits like "1.2".
            if (!current.isEmpty())
                runs.append(current);
            current.clear();
        }
        if (!separator) {
            digits = c.isDigit();
            current.append(c);
        }
    }
    // The last run has no separator behind it to close it.
    if (!current.isEmpty())
        runs.append(current);
    return runs;
}

bool isNumber(const QString& run)
{
    // The first character is enough, since versionRuns never mixes digits and other characters in
    // one run.
    return !run.isEmpty() && run.at(0).isDigit();
}

// Compares two digit runs of any length as numbers.
int compareNumbers(QString a, QString b)
{
    // At least one digit is kept, so "000" becomes "0" and not an empty string.
    while (a.size() > 1 && a.at(0) == QLatin1Char('0'))
        a.remove(0, 1);
    while (b.size() > 1 && b.at(0) == QLatin1Char('0'))
        b.remove(0, 1);
    // Without leading zeros the longer number is the larger one, and at equal length text order is
    // number order. Nothing is converted to an integer, so long build numbers cannot overflow.
    // "0047" against "9" becomes "47" against "9" and wins by length.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

// Encodes "/" too, so a version stays one segment of the path: "a b/c" becomes "a%20b%2Fc".
QString urlPart(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QList<Entry> toEntries(const QStringList& items)
{
    QList<Entry> entries;
    entries.reserve(items.size());
    for (const QString& item : items) {
        // Only the first tab splits; later ones stay in the second part. An item without a tab
        // serves as both parts.
        const int tab = item.indexOf(QLatin1Char('\t'));
        if (tab >= 0)
            entries.append({item.left(tab), item.mid(tab + 1)});
        else
            entries.append({item, item});
    }
    return entries;
}

QString metaBase(const QString& loader)
{
    if (loader == QLatin1String("quilt"))
        return services::url(Service::QuiltMeta, QStringLiteral("/v3"));
    if (loader == QLatin1String("legacyfabric"))
        return services::url(Service::LegacyFabricMeta, QStringLiteral("/v2"));
    // Every other name ends up at Fabric, including names that loaderVersions does not know, since
    // it passes those on.
    return services::url(Service::FabricMeta, QStringLiteral("/v2"));
}

// Compares run by run and lets the first difference decide. Equal strings give false, as
// std::stable_sort requires of its comparison; used there, it puts the newest version first.
bool versionGreater(const QString& a, const QString& b)
{
    const QStringList left = versionRuns(a);
    const QStringList right = versionRuns(b);
    const int common = int(std::min(left.size(), right.size()));
    for (int i = 0; i < common; ++i) {
        const QString& x = left.at(i);
        const QString& y = right.at(i);
        int order = 0;
        // Numbers compare by value, and a number beats letters: "1.20.1" against "1.20-rc1" first
        // differs at "1" against "rc", so "1.20.1" is greater.
        if (isNumber(x) && isNumber(y))
            order = compareNumbers(x, y);
        else if (isNumber(x) != isNumber(y))
            order = isNumber(x) ? 1 : -1;
        else
            order = x.compare(y);
        if (order != 0)
            return order > 0;
    }
    // With all shared runs equal, the longer version is greater: "1.20.1" beats "1.20". So does
    // "1.20-beta", which is why neoForgeRepository separates pre-releases before it calls this.
    if (left.size() != right.size())
        return left.size() > right.size();
    return a.compare(b) > 0; // same runs, different separators: any fixed order
}

namespace parse {

QStringList forge(const QByteArray& xml, const QString& mcVersion)
{
    QStringList list;
    // The dash belongs to the prefix: with "1.20" alone, entries for "1.20.1" would match too.
    const QString prefix = mcVersion + QLatin1Char('-');
    QXmlStreamReader reader(xml);
    bool inVersions = false;
    // atEnd is also true after an XML error, so broken input ends the loop and the versions read
    // until then are kept.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("versions")) {
            inVersions = true;
        } else if (reader.isEndElement() && reader.name() == QLatin1String("versions")) {
            inVersions = false;
        } else if (inVersions && reader.isStartElement() && reader.name() == QLatin1String("version")) {
            // Moves the reader on to the closing tag of this element, so the next readNext
            // continues behind it.
            const QString version = reader.readElementText().trimmed();
            // Kept as listed: neither sorted nor de-duplicated.
            if (version.startsWith(prefix) && safepath::isSegment(version))
                list.append(version);
        }
    }
    return list;
}

QStringList neoForgeMirror(const QByteArray& json)
{
    QStringList list;
    // Broken JSON gives an empty array and so an empty list, which sends neoForgeVersions on to
    // the repository.
    const QJsonArray items = QJsonDocument::fromJson(json).array();
    for (const QJsonValue& item : items)
        appendNew(list, item.toObject().value(QStringLiteral("version")).toString());
    return list;
}

QStringList neoForgeRepository(const QByteArray& json)
{
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    QJsonArray versions =
        root.value(QStringLiteral("versioning")).toObject().value(QStringLiteral("versions")).toArray();
    // Two shapes are accepted: the list inside "versioning", or directly at the top level.
    if (versions.isEmpty())
        versions = root.value(QStringLiteral("versions")).toArray();
    QStringList list;
    for (const QJsonValue& value : versions) {
        const QString version = value.toString();
        if (safepath::isSegment(version))
            list.append(version);
    }
    // Releases come before pre-releases, however new those are, and each group runs from newest to
    // oldest: 21.0.3-beta, 20.4.9, 20.4.10 become 20.4.10, 20.4.9, 21.0.3-beta.
    std::stable_sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        const bool preA = isPreRelease(a);
        const bool preB = isPreRelease(b);
        if (preA != preB)
            return !preA;
        return versionGreater(a, b);
    });
    return list;
}

QStringList optiFine(const QByteArray& json)
{
    QStringList list;
    const QJsonArray items = QJsonDocument::fromJson(json).array();
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        const QString type = item.value(QStringLiteral("type")).toString();
        const QString patch = item.value(QStringLiteral("patch")).toString();
        // Both parts are checked one by one because the value joins them with "/", and a slash
        // inside either would blur where the type ends.
        if (!safepath::isSegment(type) || !safepath::isSegment(patch))
            continue;
        const bool preview = item.value(QStringLiteral("filename"))
                                 .toString()
                                 .startsWith(QLatin1String("preview_"), Qt::CaseInsensitive);
        const QString label =
            QStringLiteral("%1 %2%3").arg(type, patch, preview ? QStringLiteral("（预览）") : QString());
        // Type "HD_U" with patch "I6" gives the label "HD_U I6", a tab, then "HD_U/I6". The
        // preview mark goes into the label only.
        list.append(label + QLatin1Char('\t') + type + QLatin1Char('/') + patch);
    }
    return list;
}

QStringList liteLoader(const QByteArray& json, const QString& mcVersion)
{
    // A level that is missing, such as an unknown mcVersion, yields an empty object, so the result
    // is an empty list.
    const QJsonObject artefacts = QJsonDocument::fromJson(json)
                                      .object()
                                      .value(QStringLiteral("versions"))
                                      .toObject()
                                      .value(mcVersion)
                                      .toObject()
                                      .value(QStringLiteral("snapshots"))
                                      .toObject()
                                      .value(QStringLiteral("com.mumfrey:liteloader"))
                                      .toObject();
    // Builds the version, a tab and the file's full address on the mirror; an empty string means
    // the item cannot be used.
    const auto entryOf = [](const QJsonObject& item) -> QString {
        const QString version = item.value(QStringLiteral("version")).toString();
        const QString file = item.value(QStringLiteral("file")).toString();
        if (!safepath::isSegment(version) || !safepath::isSegment(file))
            return {};
        return version + QLatin1Char('\t') +
               bmclapi(QStringLiteral("/maven/com/mumfrey/liteloader/%1/%2").arg(version, file));
    };
    QString entry;
    if (artefacts.contains(QStringLiteral("latest")))
        entry = entryOf(artefacts.value(QStringLiteral("latest")).toObject());
    // Runs only if "latest" is missing or unusable, and stops at the first item that gives an
    // entry. QJsonObject iterates in key order, not in the order of the answer.
    for (auto it = artefacts.begin(); entry.isEmpty() && it != artefacts.end(); ++it) {
        if (it.value().isObject())
            entry = entryOf(it.value().toObject());
    }
    return entry.isEmpty() ? QStringList() : QStringList{entry};
}

QStringList fabricFamily(const QByteArray& json)
{
    QStringList list;
    const QJsonArray items = QJsonDocument::fromJson(json).array();
    for (const QJsonValue& item : items) {
        const QString version =
            item.toObject().value(QStringLiteral("loader")).toObject().value(QStringLiteral("version")).toString();
        if (safepath::isSegment(version))
            list.append(version);
    }
    return list;
}

} // namespace parse

QStringList forgeVersions(const QString& mcVersion)
{
    // The address carries no game version: one list serves them all, and parse::forge picks the
    // matching entries.
    const QByteArray body =
        fetch(services::url(Service::ForgeMaven, QStringLiteral("/net/minecraftforge/forge/maven-metadata.xml")));
    return body.isEmpty() ? QStringList() : parse::forge(body, mcVersion);
}

QStringList neoForgeVersions(const QString& mcVersion)
{
    if (!mcVersion.isEmpty()) {
        const QStringList mirrored =
            parse::neoForgeMirror(fetch(bmclapi(QStringLiteral("/neoforge/list/") + urlPart(mcVersion))));
        // An empty list counts like a failed request here, so the repository is asked in both
        // cases.
        if (!mirrored.isEmpty())
            return mirrored;
    }
    return parse::neoForgeRepository(fetch(
        services::url(Service::NeoForgeMaven, QStringLiteral("/releases/net/neoforged/neoforge/maven-metadata.json"))));
}

QStringList optiFineVersions(const QString& mcVersion)
{
    return parse::optiFine(fetch(bmclapi(QStringLiteral("/optifine/") + urlPart(mcVersion))));
}

QStringList liteLoaderVersions(const QString& mcVersion)
{
    const QStringList sources = {
        services::url(Service::LiteLoader, QStringLiteral("/versions/versions.json")),
        bmclapi(QStringLiteral("/maven/com/mumfrey/liteloader/versions.json")),
    };
    for (const QString& source : sources) {
        const QByteArray body = fetch(source);
        // The first source that answers decides: if its list lacks mcVersion, the result is empty
        // and the second source is not asked.
        if (!body.isEmpty())
            return parse::liteLoader(body, mcVersion);
    }
    return {};
}

QStringList fabricFamilyVersions(const QString& mcVersion, const QString& loader, QString* error)
{
    if (error)
        error->clear();
    QStringList bases{metaBase(loader)};
    if (loader != QLatin1String("quilt")) {
        const QString mirror = bmclapi(QStringLiteral("/fabric-meta/v2"));
        // The configured address may already be the mirror, which would then be asked twice.
        if (mirror != bases.first())
            bases.append(mirror);
    }
    QString why;
    for (const QString& base : bases) {
        // The first source's reason is told: the mirror is only a fallback.
        const QByteArray body =
            fetch(QStringLiteral("%1/versions/loader/%2").arg(base, urlPart(mcVersion)), why.isEmpty() ? &why : nullptr);
        // An answer that lists no loaders returns an empty list with error still empty; that is
        // how a caller tells it from sources that failed with a reason.
        if (!body.isEmpty())
            return parse::fabricFamily(body);
    }
    // No source answered: that is no answer about the version.
    if (error)
        *error = why;
    return {};
}

QList<Entry> loaderVersions(const QString& mcVersion, const QString& loader)
{
    if (loader == QLatin1String("forge"))
        return toEntries(forgeVersions(mcVersion));
    if (loader == QLatin1String("neoforge"))
        return toEntries(neoForgeVersions(mcVersion));
    if (loader == QLatin1String("optifine"))
        return toEntries(optiFineVersions(mcVersion));
    if (loader == QLatin1String("liteloader"))
        return toEntries(liteLoaderVersions(mcVersion));
    // No error pointer is passed, so here a failed request looks the same as a version without
    // loaders.
    return toEntries(fabricFamilyVersions(mcVersion, loader));
}

} // namespace loaderlists
