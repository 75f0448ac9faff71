#include "game/InstallerRun.h"

#include "foundation/SafePath.h"
#include "foundation/Util.h"
#include "net/Http.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace installer {
namespace {

constexpr int kChecksumTimeoutMs = 20000;
constexpr int kChecksumRetries = 2;

QString descriptionPath(const QString& gameDir, const QString& id)
{
    return safepath::join(gameDir, QStringLiteral("versions/%1/%1.json").arg(id));
}

QJsonObject readObject(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

bool matchesPublishedSha1(const QString& installerUrl, const QString& file)
{
    const net::Reply reply =
        net::get(QUrl(installerUrl + QStringLiteral(".sha1")), kChecksumTimeoutMs, kChecksumRetries);
    if (!reply.ok)
        return false;
    const QString published = QString::fromLatin1(reply.body.left(40));
    const QString actual = util::fileSha1(file);
    return !actual.isEmpty() && published.compare(actual, Qt::CaseInsensitive) == 0;
}

QStringList versionFolders(const QString& gameDir)
{
    return QDir(gameDir + QStringLiteral("/versions")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QString installedVersionId(const QString& gameDir, const QStringList& before, const QString& expectedId,
                           const QString& mcVersion)
{
    if (QFile::exists(descriptionPath(gameDir, expectedId)))
        return expectedId;
    const QStringList after = versionFolders(gameDir);
    for (const QString& id : after) {
        if (before.contains(id) || !safepath::isSegment(id))
            continue;
        const QJsonObject description = readObject(descriptionPath(gameDir, id));
        if (description.value(QStringLiteral("inheritsFrom")).toString() == mcVersion)
            return id;
    }
    return expectedId;
}

} // namespace installer
