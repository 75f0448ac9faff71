/*
 * Follows a project, version or file to its required dependencies, depth first, and collects a
 * ModPackage for each one it can fetch and parse. On both platforms a walk method adds its package
 * and passes the JSON to a dependency method, which calls the walk methods again one level deeper.
 * m_visited and m_packages are shared by all walks on the same resolver, so several roots can be
 * walked in turn without repeating projects. Read packages() and unreachable() after the last
 * walk.
 */
#include "mods/ModResolver.h"

#include "mods/ModPlatform.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The limit is exclusive: starting from depth 0, levels 0 to 4 are walked and a call with depth 5
// returns at once.
constexpr int kMaxDepth = 5;
constexpr int kRequestTimeoutMs = 20000;

} // namespace

ModResolver::ModResolver(const ModFilter& filter, bool shader)
    : m_filter(filter), m_shader(shader)
{
}

// A root that fails is not counted; its caller can notice it only by the missing package.
void ModResolver::markUnreachable(const QString& what, bool dependency)
{
    if (!dependency)
        return;
    ++m_unreachable;
    qWarning("[模组] 依赖无法获取 %s", what.toLocal8Bit().constData());
}

void ModResolver::walkModrinthProject(const QString& projectId, int depth, bool dependency)
{
    if (depth >= kMaxDepth || projectId.isEmpty() || m_visited.contains(projectId))
        return;
    // Marked before the fetch, so a cycle such as A, B, A stops at the second A, and a project
    // that failed is neither requested nor counted again through this method.
    m_visited.insert(projectId);
    bool ok = false;
    const QJsonArray versions =
        modplatform::fetchModrinthVersions(projectId, &ok, m_shader, m_filter.gameVersion, m_filter.loader);
    if (!ok || versions.isEmpty()) {
        markUnreachable(projectId, dependency);
        return;
    }
    // The first entry is taken in the order the platform sent it. If the filtered list was empty,
    // it comes from the unfiltered one.
    const QJsonObject version = versions.first().toObject();
    ModPackage package;
    if (!modplatform::parseModrinthPackage(version, &package, nullptr)) {
        markUnreachable(projectId, dependency);
        return;
    }
    package.projectId = projectId;
    m_packages.append(package);
    // A .mrpack file is kept as a package, but the walk ends there and its listed dependencies are
    // not added.
    if (package.fileName.endsWith(QLatin1String(".mrpack"), Qt::CaseInsensitive))
        return;
    walkModrinthDependencies(version, depth + 1);
}

// A version id does not tell its project, so the visited check has to wait until the reply is
// parsed. Meeting a project again this way costs a request but adds no second package.
void ModResolver::walkModrinthVersion(const QString& versionId, int depth, bool dependency)
{
    if (depth >= kMaxDepth || versionId.isEmpty())
        return;
    const QString path = QStringLiteral("%1/version/%2").arg(modplatform::modrinthBase(), modplatform::segment(versionId));
    const net::Reply reply = net::get(modplatform::makeUrl(path), kRequestTimeoutMs, 1);
    if (!reply.ok) {
        markUnreachable(versionId, dependency);
        return;
    }
    const QJsonObject version = QJsonDocument::fromJson(reply.body).object();
    ModPackage package;
    QString projectId;
    if (!modplatform::parseModrinthPackage(version, &package, &projectId)) {
        markUnreachable(versionId, dependency);
        return;
    }
    if (m_visited.contains(projectId))
        return;
    m_visited.insert(projectId);
    package.projectId = projectId;
    m_packages.append(package);
    walkModrinthDependencies(version, depth + 1);
}

void ModResolver::walkModrinthDependencies(const QJsonObject& version, int depth)
{
    for (const QJsonValue& value : version.value(QLatin1String("dependencies")).toArray()) {
        const QJsonObject dependency = value.toObject();
        if (dependency.value(QLatin1String("dependency_type")).toString() != QLatin1String("required"))
            continue;
        const QString versionId = dependency.value(QLatin1String("version_id")).toString();
        const QString projectId = dependency.value(QLatin1String("project_id")).toString();
        // A pinned version takes precedence over the project's first listed one. JSON null already
        // reads as an empty string; the comparison also catches the literal text "null". An entry
        // with neither id is skipped.
        if (!versionId.isEmpty() && versionId != QLatin1String("null"))
            walkModrinthVersion(versionId, depth, true);
        else if (!projectId.isEmpty())
            walkModrinthProject(projectId, depth, true);
    }
}

void ModResolver::walkCurseForgeMod(const QString& modId, int depth, bool dependency)
{
    if (depth >= kMaxDepth || modId.isEmpty() || m_visited.contains(modId))
        return;
    m_visited.insert(modId);
    bool ok = false;
    // Passing false for shader keeps the version and loader filters active for CurseForge,
    // whatever m_shader says.
    const QJsonArray files = modplatform::fetchCurseForgeFiles(modId, m_filter, false, &ok);
    if (!ok || files.isEmpty()) {
        markUnreachable(modId, dependency);
        return;
    }
    // Prefers the first file of release type 1 and falls back to the first of the list: types 2,
    // 1, 1 select the second file, types 2, 3 the first.
    QJsonObject chosen = files.first().toObject();
    for (const QJsonValue& value : files) {
        if (value.toObject().value(QLatin1String("releaseType")).toInt() == 1) {
            chosen = value.toObject();
            break;
        }
    }
    ModPackage package;
    if (!modplatform::parseCurseForgePackage(chosen, &package)) {
        markUnreachable(modId, dependency);
        return;
    }
    package.projectId = modId;
    m_packages.append(package);
    walkCurseForgeDependencies(chosen, depth + 1);
}

void ModResolver::addCurseForgeFile(const QString& projectId, const QString& fileId)
{
    if (projectId.isEmpty() || fileId.isEmpty())
        return;
    const QString path = QStringLiteral("%1/mods/%2/files/%3")
                             .arg(modplatform::curseForgeBase(), modplatform::segment(projectId),
                                  modplatform::segment(fileId));
    const net::Reply reply = net::get(modplatform::makeUrl(path), kRequestTimeoutMs, 1);
    // Failures in this method add no package and are not counted as unreachable, since the file
    // was requested directly and not as a dependency.
    if (!reply.ok)
        return;
    const QJsonObject file = QJsonDocument::fromJson(reply.body).object().value(QLatin1String("data")).toObject();
    ModPackage package;
    if (!modplatform::parseCurseForgePackage(file, &package))
        return;
    package.projectId = projectId;
    m_packages.append(package);
    // Starting again at 0 gives the dependencies of a chosen file the full five levels below it.
    walkCurseForgeDependencies(file, 0);
}

void ModResolver::walkCurseForgeDependencies(const QJsonObject& file, int depth)
{
    for (const QJsonValue& value : file.value(QLatin1String("dependencies")).toArray()) {
        const QJsonObject dependency = value.toObject();
        // Relation type 3 marks the required dependencies; entries of other types are not
        // followed.
        if (dependency.value(QLatin1String("relationType")).toInt() != 3)
            continue;
        const QString modId = QString::number(static_cast<qint64>(dependency.value(QLatin1String("modId")).toDouble()));
        walkCurseForgeMod(modId, depth, true);
    }
}

// A package is appended before its dependencies are walked, so on a name clash the one nearer the
// root of that walk wins. Names are compared exactly, including letter case, and m_packages itself
// stays unchanged.
QList<ModPackage> ModResolver::packages() const
{
    QList<ModPackage> out;
    QSet<QString> names;
    for (const ModPackage& package : m_packages) {
        if (names.contains(package.fileName))
            continue;
        names.insert(package.fileName);
        out.append(package);
    }
    return out;
}
