/*
 * Reads news entries from a local override file or from two feeds fetched over HTTP, and turns
 * them into NewsItem values. fetchNewsFeeds() produces bytes and parseNewsFeed() reads them, so
 * the two halves meet only in a JSON document. Fetched entries pass through normalised() on the
 * way while an override file skips it, so the parser has to accept raw keys such as "readMoreLink"
 * as well as written ones such as "link". Failed reads and malformed JSON end as empty values, and
 * no state is kept between calls.
 */
#include "app/NewsFeed.h"
#include "foundation/SafeRead.h"

#include "foundation/OutsideServices.h"
#include "foundation/Trace.h"
#include "net/Http.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace news {
namespace {

// Applies to each feed request; the feeds are fetched one after the other, so their waits add up.
constexpr int kFeedTimeoutMs = 8000;
constexpr int kFeedRetries = 1;

QJsonArray entriesOf(const QJsonObject& feed)
{
    // A missing, empty or non-array "entries" falls back to "patchNotes".
    const QJsonArray entries = feed.value(QStringLiteral("entries")).toArray();
    return entries.isEmpty() ? feed.value(QStringLiteral("patchNotes")).toArray() : entries;
}

// A value that is not a string counts as empty, so the next key is tried.
QString firstText(const QJsonObject& o, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString value = o.value(QLatin1String(key)).toString();
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

// Only a site path gets the origin in front; a full address or an empty string passes unchanged.
QString absoluteImage(const QString& address)
{
    return address.startsWith(QLatin1Char('/')) ? newsContentOrigin() + address : address;
}

// A site path always stays on the site: a path without its leading "/"
// would otherwise run on into the host name.
QString sitePage(const QString& path)
{
    return newsSiteOrigin() + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
}

// The picture may be an object with a "url" or a plain string; other types give an empty address.
QString imageAddress(const QJsonValue& image)
{
    return image.isObject() ? image.toObject().value(QStringLiteral("url")).toString() : image.toString();
}

// A file of at most the feed limit, else nothing (and the network is asked).
QByteArray readOverrideFile()
{
    const QString path = qEnvironmentVariable(kNewsFileEnv);
    if (path.isEmpty())
        return QByteArray();
    QByteArray content;
    // Asks for one byte more than the limit, so a file of exactly 16777216 bytes is accepted and a
    // larger one shows itself by the extra byte.
    if (!util::readRegularFileHead(path, kMaxFeedBytes + 1, &content))
        return QByteArray();
    if (content.size() > kMaxFeedBytes) {
        util::trace("[news] %s is larger than 16 MiB; ignored\n", qPrintable(path));
        return QByteArray();
    }
    return content;
}

QJsonArray fetchFeed(const QString& path)
{
    const net::Reply reply = net::get(QUrl(services::url(services::Service::LauncherContent, path)), kFeedTimeoutMs,
                                      kFeedRetries, kMaxFeedBytes);
    // A failed feed counts as one without entries, so the other can still fill the panel.
    if (!reply.ok || reply.body.isEmpty()) {
        util::trace("[news] %s: %s\n", qPrintable(path), qPrintable(reply.error));
        return QJsonArray();
    }
    return entriesOf(QJsonDocument::fromJson(reply.body).object());
}

// Title, date and id are copied as they are; a missing one is an undefined value, which insert()
// does not store.
QJsonObject normalised(const QJsonObject& e)
{
    QJsonObject out;
    out.insert(QStringLiteral("title"), e.value(QStringLiteral("title")));
    out.insert(QStringLiteral("text"), firstText(e, {"text", "body", "shortText"}));
    out.insert(QStringLiteral("date"), e.value(QStringLiteral("date")));
    out.insert(QStringLiteral("id"), e.value(QStringLiteral("id")));
    out.insert(QStringLiteral("tag"), firstText(e, {"tag", "type"}));

    // The link comes from "readMoreLink", then "newsPage", then the default page, so it is never
    // empty.
    QString link = e.value(QStringLiteral("readMoreLink")).toString();
    const QString page = e.value(QStringLiteral("newsPage")).toString();
    if (link.isEmpty() && !page.isEmpty())
        link = sitePage(page);
    out.insert(QStringLiteral("link"), link.isEmpty() ? newsDefaultPage() : link);

    out.insert(QStringLiteral("image"), absoluteImage(imageAddress(e.value(QStringLiteral("image")))));
    // Kept as objects because parseNewsFeed() prefers them to "image" and completes their
    // addresses itself.
    for (const char* key : {"newsPageImage", "playPageImage"}) {
        const QJsonValue v = e.value(QLatin1String(key));
        if (v.isObject())
            out.insert(QLatin1String(key), v);
    }
    return out;
}

// The day is the reader's own: 2024-05-01T22:30:00Z becomes 2024-05-02 at UTC+8. Text that does
// not parse is shown unchanged.
QString localDate(const QString& raw)
{
    const QDateTime when = QDateTime::fromString(raw, Qt::ISODate);
    return when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")) : raw;
}

} // namespace

QString newsContentOrigin()
{
    return services::base(services::Service::LauncherContent);
}

QString newsSiteOrigin()
{
    return services::base(services::Service::MinecraftSite);
}

QString newsSiteDomain()
{
    const QString host = QUrl(newsSiteOrigin()).host();
    return host.startsWith(QLatin1String("www.")) ? host.mid(4) : host;
}

QString newsDefaultPage()
{
    return newsSiteOrigin() + QStringLiteral("/zh-hans/news");
}

QString normalizeNewsText(const QString& text)
{
    QString out = text;
    // Each character is replaced by exactly one other, so the length stays the same.
    for (QChar& c : out) {
        switch (c.unicode()) {
        case 0x2018:
        case 0x2019:
            c = QLatin1Char('\'');
            break;
        case 0x201C:
        case 0x201D:
            c = QLatin1Char('"');
            break;
        case 0x2013:
        case 0x2014:
            c = QLatin1Char('-');
            break;
        case 0x00A0:
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return out;
}

bool newsDateGreater(const QJsonObject& a, const QJsonObject& b)
{
    // An entry without a date compares as empty text and sorts last. Equal dates must give false,
    // as std::sort requires.
    return a.value(QStringLiteral("date")).toString() > b.value(QStringLiteral("date")).toString();
}

QByteArray fetchNewsFeeds()
{
    // The content is not checked here; an empty file leads on to the network.
    const QByteArray file = readOverrideFile();
    if (!file.isEmpty())
        return file;

    QVector<QJsonObject> combined;
    for (const QString& path : {QStringLiteral("/v2/news.json"), QStringLiteral("/v2/javaPatchNotes.json")}) {
        for (const QJsonValue& v : fetchFeed(path)) {
            if (v.isObject())
                combined.append(v.toObject());
        }
    }
    if (combined.isEmpty())
        return QByteArray();

    // Sorting comes before the duplicate check, so the copy with the latest date is the one kept.
    std::sort(combined.begin(), combined.end(), newsDateGreater);

    QSet<QString> seen;
    QJsonArray entries;
    for (const QJsonObject& e : combined) {
        // Ids and titles share one set. An entry with neither as text has no key and is dropped.
        QString key = e.value(QStringLiteral("id")).toString();
        if (key.isEmpty())
            key = e.value(QStringLiteral("title")).toString();
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        entries.append(normalised(e));
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("entries"), entries}}).toJson(QJsonDocument::Compact);
}

QVector<NewsItem> parseNewsFeed(const QByteArray& bytes)
{
    QVector<NewsItem> items;
    const QJsonArray entries = entriesOf(QJsonDocument::fromJson(bytes).object());
    for (const QJsonValue& v : entries) {
        const QJsonObject e = v.toObject();
        NewsItem item;
        // A value that is not an object reads as an empty one, so it has no title and is skipped
        // as well.
        item.title = normalizeNewsText(e.value(QStringLiteral("title")).toString());
        if (item.title.isEmpty())
            continue;
        item.id = e.value(QStringLiteral("id")).toString();
        for (const char* key : {"text", "body", "shortText"}) {
            item.text = normalizeNewsText(e.value(QLatin1String(key)).toString());
            if (!item.text.isEmpty())
                break;
        }
        item.date = localDate(e.value(QStringLiteral("date")).toString());
        item.tag = firstText(e, {"tag", "category"});

        item.link = firstText(e, {"readMoreLink", "link"});
        const QString page = e.value(QStringLiteral("newsPage")).toString();
        if (item.link.isEmpty() && !page.isEmpty())
            item.link = sitePage(page);
        if (item.link.isEmpty())
            item.link = newsDefaultPage();

        // The first of the two that is an object ends the search, even if its "url" is empty;
        // "image" is then tried below.
        for (const char* key : {"newsPageImage", "playPageImage"}) {
            const QJsonValue image = e.value(QLatin1String(key));
            if (image.isObject()) {
                item.image = image.toObject().value(QStringLiteral("url")).toString();
                break;
            }
        }
        if (item.image.isEmpty())
            item.image = imageAddress(e.value(QStringLiteral("image")));
        // Done last, so a path from either source is completed.
        item.image = absoluteImage(item.image);
        items.append(item);
    }
    return items;
}

} // namespace news
