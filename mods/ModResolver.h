#pragma once

#include "mods/ModFilter.h"
#include "mods/ModPackage.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

// Turns projects and versions into the files of one install by walking the
// platforms' required dependencies, at most five levels deep and each
// project once. Blocking; one resolver per worker task, never shared.
class ModResolver {
public:
    ModResolver(const ModFilter& filter, bool shader);

    // dependency: the walk was asked for by another package, so a project
    // or version that cannot be fetched or parsed is counted unreachable.
    void walkModrinthProject(const QString& projectId, int depth, bool dependency);
    void walkModrinthVersion(const QString& versionId, int depth, bool dependency);
    void walkCurseForgeMod(const QString& modId, int depth, bool dependency);
    // One chosen CurseForge file of a project, then its required dependencies
    // from depth 0. The project itself is not marked visited.
    void addCurseForgeFile(const QString& projectId, const QString& fileId);

    // The packages in walk order, later packages with an already listed file name dropped.
    QList<ModPackage> packages() const;
    int unreachable() const { return m_unreachable; }

private:
    void walkModrinthDependencies(const QJsonObject& version, int depth);
    void walkCurseForgeDependencies(const QJsonObject& file, int depth);
    void markUnreachable(const QString& what, bool dependency);

    ModFilter m_filter;
    bool m_shader = false;
    QSet<QString> m_visited;
    QList<ModPackage> m_packages;
    int m_unreachable = 0;
};
