/*
 * Runs one search on Modrinth or CurseForge and brings the two different replies into the same
 * Answer. run chooses the platform by filter.source, and any source other than CurseForge goes to
 * Modrinth. The chosen search builds its query, makes one blocking request and converts each entry
 * with modrinthHit or curseForgeHit; a failed request returns the text from failureText instead.
 * No state is kept, so each page of results is a separate call with its own offset.
 */
#include "mods/ModSearch.h"

#include "mods/ModPlatform.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace modsearch {
namespace {

// Maps a project kind to the class id sent with the search. "mod" has no branch of its own: it
// shares the final "6" with any unknown kind.
QString curseForgeClassId(const QString& kind)
{
    if (kind == QLatin1String("modpack"))
        return QStringLiteral("4471");
    if (kind == QLatin1String("datapack"))
        return QStringLiteral("6945");
    if (kind == QLatin1String("resourcepack"))
        return QStringLiteral("12");
    if (kind == QLatin1String("shader"))
        return QStringLiteral("6552");
    return QStringLiteral("6");
}

Answer searchModrinth(const QString& query, int offset, int limit, const QString& kind, const ModFilter& filter)
{
    // Modrinth joins the outer list with AND and each inner list with OR, so every condition gets
    // an inner list of its own. A mod search for "1.20.1" and "fabric" sends
    // [["project_type:mod"],["versions:1.20.1"],["categories:fabric"]].
    QJsonArray facets{QJsonArray{QStringLiteral("project_type:") + kind}};
    if (modplatform::sendsGameVersion(filter.gameVersion))
        facets.append(QJsonArray{QStringLiteral("versions:") + filter.gameVersion});
    // The loader narrows only mod searches; for other kinds a loader set in the filter is ignored.
    if (kind == QLatin1String("mod") && !filter.loader.isEmpty())
        facets.append(QJsonArray{QStringLiteral("categories:") + filter.loader});
    // Without search text there is nothing to rank by relevance, so the list is ordered by
    // downloads instead.
    const modplatform::QueryItems items{
        {QStringLiteral("query"), query},
        {QStringLiteral("limit"), QString::number(limit)},
        {QStringLiteral("offset"), QString::number(offset)},
        {QStringLiteral("index"), query.isEmpty() ? QStringLiteral("downloads") : QStringLiteral("relevance")},
        {QStringLiteral("facets"), modplatform::compactJson(facets)},
    };
    const net::Reply reply = net::get(modplatform::makeUrl(modplatform::modrinthBase() + QStringLiteral("/search"), items),
                                      8000, 1);
    Answer answer;
    if (!reply.ok) {
        answer.error = failureText(false, reply.message);
        return answer;
    }
    // ok means that the request succeeded. A body that cannot be read as a JSON object still gives
    // ok, with no hits and a total of 0.
    answer.ok = true;
    const QJsonObject body = QJsonDocument::fromJson(reply.body).object();
    // The total counts all matches on the platform, not just this page, so it can be larger than
    // the number of hits returned.
    answer.total = body.value(QLatin1String("total_hits")).toInt();
    for (const QJsonValue& hit : body.value(QLatin1String("hits")).toArray())
        answer.hits.append(modrinthHit(hit.toObject()));
    return answer;
}

Answer searchCurseForge(const QString& query, int offset, int limit, const QString& kind, const ModFilter& filter)
{
    // A negative offset is raised to 0, while limit is sent as given. The sort is fixed, unlike
    // the Modrinth search, which changes it with the query.
    modplatform::QueryItems items{
        {QStringLiteral("gameId"), QStringLiteral("432")},
        {QStringLiteral("classId"), curseForgeClassId(kind)},
        {QStringLiteral("index"), QString::number(qMax(0, offset))},
        {QStringLiteral("pageSize"), QString::number(limit)},
        {QStringLiteral("sortField"), QStringLiteral("2")},
        {QStringLiteral("sortOrder"), QStringLiteral("desc")},
    };
    // Text of nothing but spaces counts as no text: the parameter is left out and the search lists
    // the class by the fixed sort alone.
    const QString trimmed = query.trimmed();
    if (!trimmed.isEmpty())
        items.append({QStringLiteral("searchFilter"), trimmed});
    if (modplatform::sendsGameVersion(filter.gameVersion))
        items.append({QStringLiteral("gameVersion"), filter.gameVersion});
    // A loader without a code gives 0 and is not sent, so the search then covers mods of all
    // loaders.
    const int loaderCode = modplatform::curseForgeLoaderType(filter.loader);
    if (kind == QLatin1String("mod") && loaderCode > 0)
        items.append({QStringLiteral("modLoaderType"), QString::number(loaderCode)});
    const net::Reply reply = net::get(
        modplatform::makeUrl(modplatform::curseForgeBase() + QStringLiteral("/mods/search"), items), 10000, 1);
    Answer answer;
    if (!reply.ok) {
        answer.error = failureText(true, reply.message);
        return answer;
    }
    answer.ok = true;
    const QJsonObject body = QJsonDocument::fromJson(reply.body).object();
    // The total is nested under "pagination" here; if that object is missing, the chain of lookups
    // ends in 0.
    answer.total = body.value(QLatin1String("pagination")).toObject().value(QLatin1String("totalCount")).toInt();
    for (const QJsonValue& hit : body.value(QLatin1String("data")).toArray())
        answer.hits.append(curseForgeHit(hit.toObject()));
    return answer;
}

} // namespace

// The reply's own text wins because it is specific to the failure; the platform matters only for
// the fallback.
QString failureText(bool curseForge, const QString& replyError)
{
    if (!replyError.isEmpty())
        return replyError;
    return curseForge ? QStringLiteral("CurseForge 搜索失败（镜像可能繁忙，稍后重试）") : QStringLiteral("搜索失败");
}

Answer run(const QString& query, int offset, int limit, const QString& kind, const ModFilter& filter)
{
    return modplatform::isCurseForge(filter.source) ? searchCurseForge(query, offset, limit, kind, filter)
                                                    : searchModrinth(query, offset, limit, kind, filter);
}

// Missing fields read as empty text or 0, so an incomplete entry is still listed instead of being
// dropped.
ModHit modrinthHit(const QJsonObject& hit)
{
    ModHit out;
    out.id = hit.value(QLatin1String("project_id")).toString();
    out.slug = hit.value(QLatin1String("slug")).toString();
    out.title = hit.value(QLatin1String("title")).toString();
    out.summary = hit.value(QLatin1String("description")).toString();
    out.author = hit.value(QLatin1String("author")).toString();
    out.iconUrl = hit.value(QLatin1String("icon_url")).toString();
    out.color = hit.value(QLatin1String("color")).toString();   // a number reads as empty
    out.downloads = static_cast<qint64>(hit.value(QLatin1String("downloads")).toDouble());
    for (const QJsonValue& category : hit.value(QLatin1String("display_categories")).toArray())
        out.categories.append(category.toString());
    return out;
}

ModHit curseForgeHit(const QJsonObject& hit)
{
    ModHit out;
    // The numeric id becomes plain digits, the same text form ModResolver builds for CurseForge
    // mod ids.
    out.id = QString::number(static_cast<qint64>(hit.value(QLatin1String("id")).toDouble()));
    out.slug = hit.value(QLatin1String("slug")).toString();
    out.title = hit.value(QLatin1String("name")).toString();
    out.summary = hit.value(QLatin1String("summary")).toString();
    // An entry can name several authors; only the first is shown, and author stays at its default
    // when there is none.
    const QJsonArray authors = hit.value(QLatin1String("authors")).toArray();
    if (!authors.isEmpty())
        out.author = authors.first().toObject().value(QLatin1String("name")).toString();
    out.iconUrl = hit.value(QLatin1String("logo")).toObject().value(QLatin1String("thumbnailUrl")).toString();
    out.downloads = static_cast<qint64>(hit.value(QLatin1String("downloadCount")).toDouble());
    for (const QJsonValue& category : hit.value(QLatin1String("categories")).toArray())
        out.categories.append(category.toObject().value(QLatin1String("name")).toString());
    // The indexes can repeat a loader, so each name is added once: codes 4, 4, 1 append "fabric"
    // and "forge" after the categories. A missing code reads as 0, names no loader and is skipped.
    for (const QJsonValue& index : hit.value(QLatin1String("latestFilesIndexes")).toArray()) {
        const QString loader = modplatform::curseForgeLoaderName(index.toObject().value(QLatin1String("modLoader")).toInt());
        if (!loader.isEmpty() && !out.categories.contains(loader))
            out.categories.append(loader);
    }
    return out;
}

} // namespace modsearch
