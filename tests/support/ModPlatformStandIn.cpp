/*
 * Plays the Modrinth API, the CurseForge API and their download hosts out of one in-memory
 * catalogue that a test fills. Each server hands its requests to one answer method, which splits
 * the path, searches the catalogue and builds JSON or returns file bytes. The links put into the
 * JSON come from the same path builders that the download answers compare against, so an announced
 * file can be fetched at its announced address. The answer methods and the calls that change the
 * catalogue share one lock, while the JSON builders and the project lookup take none and leave
 * that to their caller. A reset empties the catalogue and the logs and installs the routes, so
 * projects and mods have to be added after it.
 */
#include "tests/support/ModPlatformStandIn.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Gives lower-case hex. Both file types and the lookup by hash go through this form, and that
// lookup compares plain text, so a change of case here would make it miss.
QString sha1Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// Splits first and decodes each part afterwards, so an encoded slash (%2F) stays inside its
// segment. Empty parts are dropped: "/v2//search/" gives the same two segments as "/v2/search".
QStringList segmentsOf(const QString& path)
{
    QStringList out;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        out.append(QUrl::fromPercentEncoding(part.toUtf8()));
    return out;
}

// Full decoding matters because list parameters arrive as encoded JSON: %5B%22fabric%22%5D has to
// become ["fabric"] before it can be parsed. A missing key gives an empty string.
QString queryValue(const FixtureRequest& request, const QString& key)
{
    return QUrlQuery(request.query).queryItemValue(key, QUrl::FullyDecoded);
}

// Reads a JSON array of strings. Empty text, broken JSON or a value that is no array gives an
// empty list, which the version filters take as "no filter"; an element that is no string becomes
// an empty string.
QStringList jsonList(const QString& text)
{
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(text.toUtf8()).array())
        out.append(v.toString());
    return out;
}

// Takes arrays and objects. Any other kind of value would go out as an empty object, since
// toObject() falls back to one.
FixtureResponse answer(const QJsonValue& value)
{
    const QByteArray body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return FixtureResponse::json(body);
}

FixtureResponse notFound()
{
    return FixtureResponse::json("{\"error\":\"not_found\",\"description\":\"the requested route does not exist\"}", 404);
}

QJsonArray texts(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

} // namespace

QString ModPlatformStandIn::File::sha1() const { return sha1Hex(bytes); }
QString ModPlatformStandIn::CurseForgeFile::sha1() const { return sha1Hex(bytes); }

// Routes are in place as soon as the object exists, so a test can go straight to adding projects.
ModPlatformStandIn::ModPlatformStandIn()
{
    reset();
}

// The route handlers keep `this`, so the object has to stay at its address for as long as its
// servers may answer.
void ModPlatformStandIn::reset()
{
    clearCatalogue();
    // Routes go before the new ones are set, which also removes any special route a test put on a
    // server, such as a forced failure.
    for (FixtureServer* server : {&modrinth, &curseforge, &cdn}) {
        server->clearRoutes();
        server->clearLog();
    }
    // The prefix "/" matches every path, so unknown routes also reach the answer methods, and
    // those decide on the 404.
    modrinth.routePrefix(QStringLiteral("/"), FixtureRoute::handler([this](const FixtureRequest& r) { return answerModrinth(r); }));
    curseforge.routePrefix(QStringLiteral("/"), FixtureRoute::handler([this](const FixtureRequest& r) { return answerCurseForge(r); }));
    cdn.routePrefix(QStringLiteral("/"), FixtureRoute::handler([this](const FixtureRequest& r) { return answerCdn(r); }));
}

// The origins are asked of the servers at call time, so the result describes this object's servers
// and no other's. The CurseForge download entry is a list of two origins, the same two that a
// file's mediaHost flag chooses between.
QJsonObject ModPlatformStandIn::serviceEntries() const
{
    return QJsonObject{{QStringLiteral("modrinthApi"), modrinth.origin()},
                       {QStringLiteral("modrinthCdn"), cdn.origin()},
                       {QStringLiteral("curseforgeMirror"), curseforge.origin()},
                       {QStringLiteral("curseforgeCdn"), QJsonArray{curseForgeEdge(), curseForgeMedia()}}};
}

// Repeatable pseudo-random bytes: within a run the same name and size give the same content, so a
// test can work out the expected bytes again instead of keeping them. The size doesn't enter the
// seed, so a shorter result is the beginning of a longer one with the same name.
QByteArray ModPlatformStandIn::filler(const QString& name, int size)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = qHash(name) | 1u;
    for (int i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, which this step relies on. The top
        // byte is the one taken below, because the low bits of such a generator repeat after a
        // short cycle.
        x = x * 1664525u + 1013904223u;
        out[i] = static_cast<char>(x >> 24);
    }
    return out;
}

// Builds a version with one primary file, its id doubling as the version number. The project id
// stays empty until addProject() fills it in, so filePath() gives the served path only for a
// version taken from a project that has been added or whose projectId the test has set.
ModPlatformStandIn::Version ModPlatformStandIn::version(const QString& id, const QStringList& gameVersions,
                                                        const QStringList& loaders, const QString& fileName, int size)
{
    Version v;
    v.id = id;
    v.number = id;
    v.gameVersions = gameVersions;
    v.loaders = loaders;
    // The id is part of the seed, so two versions with equal file names still get different bytes
    // and hashes. The lookup by hash needs that to tell them apart.
    v.files.append(File{fileName, filler(id + fileName, size), true});
    return v;
}

// Works on a copy: the caller's project keeps its own project ids, and later changes to it don't
// reach the catalogue.
void ModPlatformStandIn::addProject(const Project& project)
{
    Project copy = project;
    // The download path and the JSON both contain the project id, so each version has to carry its
    // owner's, whatever the test had put there.
    for (Version& v : copy.versions)
        v.projectId = copy.id;
    QMutexLocker lock(&m_lock);
    m_projects.append(copy);
}

void ModPlatformStandIn::addCurseForgeMod(const CurseForgeMod& mod)
{
    QMutexLocker lock(&m_lock);
    m_mods.append(mod);
}

void ModPlatformStandIn::clearCatalogue()
{
    QMutexLocker lock(&m_lock);
    m_projects.clear();
    m_mods.clear();
}

// The name is encoded here and compared with the request's path as it stands, so "a b.jar" is
// served under "a%20b.jar". All three values go into one arg() call, which replaces in a single
// pass; otherwise the "%20" of a name could be taken for a place marker.
QString ModPlatformStandIn::filePath(const Version& version, const File& file)
{
    return QStringLiteral("/data/%1/versions/%2/%3")
        .arg(version.projectId, version.id, QString::fromLatin1(QUrl::toPercentEncoding(file.name)));
}

// The id is split into thousands and rest without padding: 5123004 becomes /files/5123/4/. The
// encoded name has to be the last arg() of the chain, because a later one would read its "%20" as
// a place marker.
QString ModPlatformStandIn::curseForgeFilePath(const CurseForgeFile& file)
{
    return QStringLiteral("/files/%1/%2/%3")
        .arg(file.id / 1000)
        .arg(file.id % 1000)
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(file.name)));
}

// Reads only its argument and the download server's address, so it can run while the caller holds
// the lock. The hashes and the size are worked out from the bytes on each call and so match what
// the download delivers.
QJsonObject ModPlatformStandIn::versionJson(const Version& version) const
{
    QJsonArray files;
    for (const File& f : version.files) {
        files.append(QJsonObject{
            {QStringLiteral("hashes"),
             QJsonObject{{QStringLiteral("sha1"), f.sha1()},
                         {QStringLiteral("sha512"),
                          QString::fromLatin1(QCryptographicHash::hash(f.bytes, QCryptographicHash::Sha512).toHex())}}},
            {QStringLiteral("url"), cdn.url(filePath(version, f))},
            {QStringLiteral("filename"), f.name},
            {QStringLiteral("primary"), f.primary},
            {QStringLiteral("size"), f.bytes.size()},
            {QStringLiteral("file_type"), QJsonValue::Null},
        });
    }
    QJsonArray dependencies;
    // An id that isn't set is sent as null and not as an empty string, so a dependency can name a
    // version, a project or both.
    for (const Dependency& d : version.dependencies) {
        dependencies.append(QJsonObject{
            {QStringLiteral("version_id"), d.versionId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(d.versionId)},
            {QStringLiteral("project_id"), d.projectId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(d.projectId)},
            {QStringLiteral("file_name"), QJsonValue::Null},
            {QStringLiteral("dependency_type"), d.type},
        });
    }
    return QJsonObject{
        {QStringLiteral("id"), version.id},
        {QStringLiteral("project_id"), version.projectId},
        {QStringLiteral("author_id"), QStringLiteral("TEb1TVWh")},
        {QStringLiteral("featured"), false},
        {QStringLiteral("name"), QStringLiteral("Release ") + version.number},
        {QStringLiteral("version_number"), version.number},
        {QStringLiteral("changelog"), QStringLiteral("- fixes")},
        {QStringLiteral("date_published"), QStringLiteral("2024-06-01T12:00:00.000000Z")},
        {QStringLiteral("downloads"), 1234},
        {QStringLiteral("version_type"), QStringLiteral("release")},
        {QStringLiteral("status"), QStringLiteral("listed")},
        {QStringLiteral("game_versions"), texts(version.gameVersions)},
        {QStringLiteral("loaders"), texts(version.loaders)},
        {QStringLiteral("dependencies"), dependencies},
        {QStringLiteral("files"), files},
    };
}

// The mod is passed along because a file doesn't know its owner, whose id belongs in the JSON.
// Numbers go out as doubles, which are exact for whole numbers up to 2^53.
QJsonObject ModPlatformStandIn::curseForgeFileJson(const CurseForgeMod& mod, const CurseForgeFile& file) const
{
    QJsonArray dependencies;
    // Relation type 3 marks a required mod and 2 an optional one. Required ones come first in the
    // list, whatever order the test added them in.
    for (qint64 id : file.requiredMods)
        dependencies.append(QJsonObject{{QStringLiteral("modId"), double(id)}, {QStringLiteral("relationType"), 3}});
    for (qint64 id : file.optionalMods)
        dependencies.append(QJsonObject{{QStringLiteral("modId"), double(id)}, {QStringLiteral("relationType"), 2}});
    const QString origin = file.mediaHost ? curseForgeMedia() : curseForgeEdge();
    // A file with nullUrl set announces no address, yet its bytes are still served under its usual
    // path, so a client that builds the address from id and name can get it. The availability flag
    // is likewise just reported and doesn't stop a download.
    return QJsonObject{
        {QStringLiteral("id"), double(file.id)},
        {QStringLiteral("gameId"), 432},
        {QStringLiteral("modId"), double(mod.id)},
        {QStringLiteral("isAvailable"), file.available},
        {QStringLiteral("displayName"), file.name.isEmpty() ? QString() : file.name + QStringLiteral(" (release)")},
        {QStringLiteral("fileName"), file.name},
        {QStringLiteral("releaseType"), file.releaseType},
        {QStringLiteral("fileStatus"), 4},
        {QStringLiteral("hashes"),
         QJsonArray{QJsonObject{{QStringLiteral("value"),
                                 QString::fromLatin1(QCryptographicHash::hash(file.bytes, QCryptographicHash::Md5).toHex())},
                                {QStringLiteral("algo"), 2}},
                    QJsonObject{{QStringLiteral("value"), file.sha1()}, {QStringLiteral("algo"), 1}}}},
        {QStringLiteral("fileDate"), QStringLiteral("2024-05-20T10:00:00.000Z")},
        {QStringLiteral("fileLength"), double(file.bytes.size())},
        {QStringLiteral("downloadCount"), 77},
        {QStringLiteral("downloadUrl"),
         file.nullUrl ? QJsonValue(QJsonValue::Null) : QJsonValue(origin + curseForgeFilePath(file))},
        {QStringLiteral("gameVersions"), texts(file.gameVersions)},
        {QStringLiteral("dependencies"), dependencies},
        {QStringLiteral("isServerPack"), false},
    };
}

// The caller has to hold the lock for as long as it uses the result, since the pointer leads into
// the catalogue's list and adding or clearing projects can invalidate it. The first project whose
// id or slug fits wins.
const ModPlatformStandIn::Project* ModPlatformStandIn::findProject(const QString& idOrSlug) const
{
    for (const Project& p : m_projects) {
        if (p.id == idOrSlug || p.slug == idOrSlug)
            return &p;
    }
    return nullptr;
}

FixtureResponse ModPlatformStandIn::answerModrinth(const FixtureRequest& request)
{
    const QStringList parts = segmentsOf(request.path);
    // Held until the answer is built, because the project pointer and the loop references below
    // point into the catalogue.
    QMutexLocker lock(&m_lock);
    if (parts.size() < 2 || parts.at(0) != QLatin1String("v2"))
        return notFound();
    const QString route = parts.at(1);
    if (route == QLatin1String("search") && parts.size() == 2) {
        QString type = QStringLiteral("mod");
        // Facets are a JSON array of groups, and the first entry of each group is looked at. With
        // [["categories:fabric"],["project_type:shader"]] the second group sets the type to
        // "shader", the 13 skipped characters being "project_type:". Without such a group the
        // search is for mods.
        for (const QJsonValue& group : QJsonDocument::fromJson(queryValue(request, QStringLiteral("facets")).toUtf8()).array()) {
            const QString facet = group.toArray().first().toString();
            if (facet.startsWith(QLatin1String("project_type:")))
                type = facet.mid(13);
        }
        QJsonArray hits;
        for (const Project& p : m_projects) {
            if (p.type != type)
                continue;
            hits.append(QJsonObject{{QStringLiteral("project_id"), p.id},
                                    {QStringLiteral("project_type"), p.type},
                                    {QStringLiteral("slug"), p.slug},
                                    {QStringLiteral("author"), QStringLiteral("jellysquid3")},
                                    {QStringLiteral("title"), p.title},
                                    {QStringLiteral("description"), p.title + QStringLiteral(" for tests")},
                                    {QStringLiteral("categories"), QJsonArray{QStringLiteral("optimization"), QStringLiteral("fabric")}},
                                    {QStringLiteral("display_categories"), QJsonArray{QStringLiteral("optimization")}},
                                    {QStringLiteral("downloads"), 1000},
                                    {QStringLiteral("follows"), 10},
                                    {QStringLiteral("icon_url"), cdn.url(QStringLiteral("/data/%1/icon.webp").arg(p.id))},
                                    {QStringLiteral("color"), 8703084},
                                    {QStringLiteral("license"), QStringLiteral("LGPL-3.0-only")}});
        }
        // Offset and limit are echoed, with 0 for a missing one, but don't cut the list: the hits
        // are all projects of the wanted type, whatever text was searched for.
        return answer(QJsonObject{{QStringLiteral("hits"), hits},
                                  {QStringLiteral("offset"), queryValue(request, QStringLiteral("offset")).toInt()},
                                  {QStringLiteral("limit"), queryValue(request, QStringLiteral("limit")).toInt()},
                                  {QStringLiteral("total_hits"), hits.size()}});
    }
    if (route == QLatin1String("project") && parts.size() >= 3) {
        const Project* p = findProject(parts.at(2));
        if (!p)
            return notFound();
        if (parts.size() == 3) {
            return answer(QJsonObject{{QStringLiteral("id"), p->id},
                                      {QStringLiteral("slug"), p->slug},
                                      {QStringLiteral("title"), p->title},
                                      {QStringLiteral("project_type"), p->type},
                                      {QStringLiteral("description"), p->title},
                                      {QStringLiteral("team"), QStringLiteral("4reLOAKe")}});
        }
        if (parts.size() == 4 && parts.at(3) == QLatin1String("version")) {
            const QStringList wantedGame = jsonList(queryValue(request, QStringLiteral("game_versions")));
            const QStringList wantedLoaders = jsonList(queryValue(request, QStringLiteral("loaders")));
            QJsonArray list;
            for (const Version& v : p->versions) {
                // Within one list a single match is enough, but both lists have to fit. Asking for
                // ["1.20.1","1.21"] and ["fabric"] keeps a 1.21 Fabric version and drops a 1.21
                // Forge one.
                const bool gameFits = wantedGame.isEmpty()
                    || std::any_of(wantedGame.begin(), wantedGame.end(), [&v](const QString& g) { return v.gameVersions.contains(g); });
                const bool loaderFits = wantedLoaders.isEmpty()
                    || std::any_of(wantedLoaders.begin(), wantedLoaders.end(), [&v](const QString& l) { return v.loaders.contains(l); });
                if (gameFits && loaderFits)
                    list.append(versionJson(v));
            }
            return answer(list);
        }
        return notFound();
    }
    if (route == QLatin1String("version") && parts.size() == 3) {
        for (const Project& p : m_projects) {
            for (const Version& v : p.versions) {
                if (v.id == parts.at(2))
                    return answer(versionJson(v));
            }
        }
        return notFound();
    }
    // Answers an object keyed by the hashes asked for. Unknown hashes are left out and not
    // reported as errors, so a client learns of them by their absence.
    if (route == QLatin1String("version_files") && parts.size() == 2 && request.method == "POST") {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (body.value(QLatin1String("algorithm")).toString() != QLatin1String("sha1"))
            return FixtureResponse::json("{\"error\":\"invalid_input\"}", 400);
        QJsonObject out;
        for (const QJsonValue& hash : body.value(QLatin1String("hashes")).toArray()) {
            for (const Project& p : m_projects) {
                for (const Version& v : p.versions) {
                    for (const File& f : v.files) {
                        // The search goes on after a match, so if several versions hold the same
                        // bytes the last one added stands in the answer.
                        if (f.sha1() == hash.toString())
                            out.insert(hash.toString(), versionJson(v));
                    }
                }
            }
        }
        return answer(out);
    }
    return notFound();
}

FixtureResponse ModPlatformStandIn::answerCurseForge(const FixtureRequest& request)
{
    const QStringList parts = segmentsOf(request.path);
    QMutexLocker lock(&m_lock);
    // Downloads come first because this server also plays the file host, and their paths don't
    // have the API's prefix. The comparison uses the raw path, not the decoded segments, since
    // curseForgeFilePath() gives an encoded name.
    if (parts.size() >= 4 && parts.at(0) == QLatin1String("files")) {
        for (const CurseForgeMod& m : m_mods) {
            for (const CurseForgeFile& f : m.files) {
                if (curseForgeFilePath(f) == request.path)
                    return FixtureResponse{200, f.bytes, "application/java-archive", {}};
            }
        }
        return FixtureResponse::text(404, "NoSuchKey");
    }
    // The size test has to stay in front: it keeps the at() calls behind it within the list.
    if (parts.size() < 4 || parts.at(0) != QLatin1String("curseforge") || parts.at(1) != QLatin1String("v1")
        || parts.at(2) != QLatin1String("mods"))
        return notFound();
    if (parts.size() == 4 && parts.at(3) == QLatin1String("search")) {
        QJsonArray data;
        for (const CurseForgeMod& m : m_mods) {
            data.append(QJsonObject{{QStringLiteral("id"), double(m.id)},
                                    {QStringLiteral("gameId"), 432},
                                    {QStringLiteral("name"), m.name},
                                    {QStringLiteral("slug"), m.slug},
                                    {QStringLiteral("summary"), m.name + QStringLiteral(" summary")},
                                    {QStringLiteral("downloadCount"), 5.0e6},
                                    {QStringLiteral("authors"), QJsonArray{QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("someone")}}}},
                                    {QStringLiteral("logo"), QJsonObject{{QStringLiteral("thumbnailUrl"), curseForgeMedia() + QStringLiteral("/avatars/1/logo.png")}}},
                                    {QStringLiteral("categories"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Library")}}}},
                                    {QStringLiteral("latestFilesIndexes"), QJsonArray{}}});
        }
        return answer(QJsonObject{{QStringLiteral("data"), data},
                                  {QStringLiteral("pagination"),
                                   QJsonObject{{QStringLiteral("index"), 0}, {QStringLiteral("pageSize"), 50},
                                               {QStringLiteral("resultCount"), data.size()}, {QStringLiteral("totalCount"), data.size()}}}});
    }
    const CurseForgeMod* mod = nullptr;
    for (const CurseForgeMod& m : m_mods) {
        // Ids are compared as text, so "007" doesn't find mod 7. The loop has no break, so of two
        // mods with the same id the later one is used.
        if (QString::number(m.id) == parts.at(3))
            mod = &m;
    }
    if (!mod)
        return notFound();
    if (parts.size() == 5 && parts.at(4) == QLatin1String("files")) {
        const QString gameVersion = queryValue(request, QStringLiteral("gameVersion"));
        const int loaderType = queryValue(request, QStringLiteral("modLoaderType")).toInt();
        // Indexed by the modLoaderType number: 4 is Fabric, 6 is NeoForge. Numbers 2 and 3 have an
        // empty name, which fits no file unless its list holds an empty string; 0 and numbers
        // outside the table switch the filter off.
        static const char* const loaderNames[] = {"", "Forge", "", "", "Fabric", "Quilt", "NeoForge"};
        QJsonArray data;
        for (const CurseForgeFile& f : mod->files) {
            if (!gameVersion.isEmpty() && !f.gameVersions.contains(gameVersion))
                continue;
            // Loader names stand in the same list as the game versions, so a file for Fabric
            // 1.20.1 needs both "1.20.1" and "Fabric" there, in exactly this spelling.
            if (loaderType > 0 && loaderType < 7 && !f.gameVersions.contains(QLatin1String(loaderNames[loaderType])))
                continue;
            data.append(curseForgeFileJson(*mod, f));
            // One page holds at most 50 files, counted after filtering, while totalCount gives the
            // mod's files before it. With 60 files and no filter the answer reports 50 results of
            // 60.
            if (data.size() == 50)
                break;
        }
        return answer(QJsonObject{{QStringLiteral("data"), data},
                                  {QStringLiteral("pagination"),
                                   QJsonObject{{QStringLiteral("index"), 0}, {QStringLiteral("pageSize"), 50},
                                               {QStringLiteral("resultCount"), data.size()}, {QStringLiteral("totalCount"), mod->files.size()}}}});
    }
    if (parts.size() == 6 && parts.at(4) == QLatin1String("files")) {
        for (const CurseForgeFile& f : mod->files) {
            if (QString::number(f.id) == parts.at(5))
                return answer(QJsonObject{{QStringLiteral("data"), curseForgeFileJson(*mod, f)}});
        }
    }
    return notFound();
}

// Finds a file by building each file's path and comparing it with the raw request path, so there
// is no index to keep up to date. Icon addresses from the search lead here too and get the 404
// unless a file has that very path.
FixtureResponse ModPlatformStandIn::answerCdn(const FixtureRequest& request)
{
    QMutexLocker lock(&m_lock);
    for (const Project& p : m_projects) {
        for (const Version& v : p.versions) {
            for (const File& f : v.files) {
                if (filePath(v, f) == request.path)
                    return FixtureResponse{200, f.bytes, "application/java-archive", {}};
            }
        }
    }
    return FixtureResponse::text(404, "Not Found");
}

// Grouped by server, not by time: a download can stand before a CurseForge request that was made
// earlier. Tests that care about order across servers can't read it from here.
QList<FixtureRequest> ModPlatformStandIn::allRequests() const
{
    return modrinth.requests() + cdn.requests() + curseforge.requests();
}

// Forgets the requests but keeps routes and catalogue, so a test can count just the requests of
// its next step, unlike after reset().
void ModPlatformStandIn::clearLogs()
{
    modrinth.clearLog();
    cdn.clearLog();
    curseforge.clearLog();
}
