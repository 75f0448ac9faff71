#include "game/VersionManager.h"

#include "foundation/OutsideServices.h"
#include "game/VersionId.h"
#include "game/VersionLibraries.h"
#include "game/VersionRules.h"

#include <QMutexLocker>

namespace {

QJsonArray concat(const QJsonArray& first, const QJsonArray& second)
{
    QJsonArray out = first;
    for (const QJsonValue& v : second)
        out.append(v);
    return out;
}

// The child's keys over a copy of the resolved parent: each "arguments" list
// is the parent's entries followed by the child's, "libraries" the parent's
// with the child's copies in place of the same libraries, every other key of
// the child replaces the parent's.
QJsonObject mergeOnto(const QJsonObject& parent, const QJsonObject& child)
{
    QJsonObject result = parent;
    for (auto it = child.constBegin(); it != child.constEnd(); ++it) {
        if (it.key() == QLatin1String("libraries")) {
            result.insert(it.key(), versionlibs::mergeLibraries(parent.value(it.key()).toArray(), it.value().toArray()));
        } else if (it.key() == QLatin1String("arguments")) {
            QJsonObject arguments = parent.value(it.key()).toObject();
            const QJsonObject childArguments = it.value().toObject();
            for (auto a = childArguments.constBegin(); a != childArguments.constEnd(); ++a)
                arguments.insert(a.key(), concat(arguments.value(a.key()).toArray(), a.value().toArray()));
            result.insert(it.key(), arguments);
        } else {
            result.insert(it.key(), it.value());
        }
    }
    return result;
}

} // namespace

QJsonObject VersionManager::resolvedJson(const QString& id, QString* error)
{
    QSet<QString> visited;
    QString rejected;
    const QJsonObject result = resolveLevel(id, visited, &rejected);
    if (result.isEmpty() && error)
        *error = rejected.isEmpty() ? QStringLiteral("找不到版本 %1 的描述文件，或文件已损坏").arg(id) : rejected;
    return result;
}

QJsonObject VersionManager::resolveLevel(const QString& id, QSet<QString>& visited, QString* rejected)
{
    {
        QMutexLocker lock(&cacheMutex);
        const auto hit = resolvedCache.constFind(id);
        if (hit != resolvedCache.constEnd())
            return hit.value();
    }
    if (visited.contains(id))
        return QJsonObject(); // an "inheritsFrom" cycle ends here
    visited.insert(id);

    if (!versionid::isValid(id)) {
        *rejected = versionid::problem(id);
        return QJsonObject();
    }
    const QJsonObject own = readJson(versionJsonPath(id));
    if (own.isEmpty())
        return QJsonObject();

    const QString parentId = own.value(QLatin1String("inheritsFrom")).toString();
    QJsonObject parent;
    if (!parentId.isEmpty()) {
        // An unusable id anywhere on the chain fails the whole resolution:
        // falling back to the child alone would start the game without its base.
        if (!versionid::isValid(parentId)) {
            *rejected = QStringLiteral("版本 %1 的 inheritsFrom 无效：%2").arg(id, versionid::problem(parentId));
            return QJsonObject();
        }
        parent = resolveLevel(parentId, visited, rejected);
        if (!rejected->isEmpty())
            return QJsonObject();
    }

    QJsonObject result;
    if (!parent.isEmpty()) {
        result = mergeOnto(parent, own);
        const QString parentJar = parent.value(QLatin1String("_jar")).toString();
        result.insert(QStringLiteral("_jar"), parentJar.isEmpty() ? parentId : parentJar);
    } else {
        // No parent, or one that is missing or closes a cycle: this version is the root.
        result = own;
        result.insert(QStringLiteral("_jar"), id);
    }
    result.insert(QStringLiteral("_id"), id);

    QMutexLocker lock(&cacheMutex);
    resolvedCache.insert(id, result);
    return result;
}

bool VersionManager::rulesAllow(const QJsonArray& rules)
{
    return versionrules::allows(rules, RulesPlatform::current());
}

QList<LibraryEntry> VersionManager::libraries(const QJsonObject& description)
{
    return versionlibs::list(description, RulesPlatform::current(), services::base(services::Service::GameLibraries));
}

void VersionManager::clearResolvedCache()
{
    QMutexLocker lock(&cacheMutex);
    resolvedCache.clear();
}
