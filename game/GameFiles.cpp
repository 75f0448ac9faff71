/*
 * Turns a version description or an asset index into download jobs whose destinations come from
 * the folder-layout and path helpers, not from joining raw JSON text here. The functions that
 * build lists gather into a local list and append to the caller's list once every entry has
 * passed, so a refusal leaves that list as it was. An empty path is the failure signal between the
 * helpers, and the reason travels beside it through an optional error pointer. No state is kept
 * between calls.
 */
#include "game/GameFiles.h"

#include "foundation/GameFolderLayout.h"
#include "foundation/OutsideServices.h"
#include "foundation/SafePath.h"
#include "game/LibraryEntry.h"
#include "game/VersionId.h"
#include "game/VersionManager.h"

#include <QFileInfo>
#include <QJsonValue>

namespace gamefiles {

namespace {

// Returns the empty string so that a path function can refuse in one statement; functions
// returning bool ignore the result and return false themselves.
QString refused(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return QString();
}

// Missing fields are no error here: an absent "url" or "sha1" becomes an empty value, and an
// absent size becomes -1 through sizeOf.
DownloadJob makeJob(const QJsonObject& source, const QString& dest, const QString& name)
{
    DownloadJob job;
    job.url = QUrl(source.value(QStringLiteral("url")).toString());
    job.dest = dest;
    job.sha1 = source.value(QStringLiteral("sha1")).toString();
    job.size = sizeOf(source);
    job.name = name;
    return job;
}

} // namespace

bool isAssetHash(const QString& hash)
{
    // The loop alone would accept an empty string, so the length has to be tested as well.
    if (hash.size() != 40)
        return false;
    for (const QChar c : hash) {
        // Code units are compared with ASCII ranges because QChar::isDigit would also accept the
        // digits of other scripts.
        const ushort u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

QUrl assetObjectUrl(const QString& hash)
{
    // The first two digits name the folder, so a hash "ab12…" gives "/ab/ab12…". The hash is not
    // checked here; callers pass it through isAssetHash first.
    return QUrl(services::url(services::Service::GameAssets, QLatin1Char('/') + hash.left(2) + QLatin1Char('/') + hash));
}

bool assetPresent(const QString& path, qint64 expectedSize)
{
    const QFileInfo info(path);
    // The -1 that sizeOf gives for an unknown size falls under the first test, so existence is
    // then enough.
    return info.exists() && (expectedSize < 1 || info.size() == expectedSize);
}

qint64 sizeOf(const QJsonObject& object)
{
    const QJsonValue v = object.value(QStringLiteral("size"));
    // Only a JSON number counts: a size written as a string gives -1 as well.
    return v.isDouble() ? static_cast<qint64>(v.toDouble()) : -1;
}

QString assetIndexId(const QJsonObject& description, bool fallbackToAssets)
{
    const QString id = description.value(QStringLiteral("assetIndex")).toObject().value(QStringLiteral("id")).toString();
    if (!id.isEmpty() || !fallbackToAssets)
        return id;
    return description.value(QStringLiteral("assets")).toString();
}

QString assetIndexPath(const QString& gameDir, const QString& indexId, QString* error)
{
    // The id becomes a file name, so both checks must accept it before the layout sees it.
    if (!safepath::isSegment(indexId) || !versionid::isPlainName(indexId))
        return refused(error, QStringLiteral("版本描述里的资源索引名“%1”不合法，已拒绝").arg(indexId));
    return GameFolderLayout(gameDir).assetIndex(indexId, error);
}

bool coreFiles(const QJsonObject& description, const QString& jarId, const QString& indexId,
               const QList<LibraryEntry>& libraries, const QString& gameDir, QList<Candidate>* out,
               QString* error)
{
    QList<Candidate> files;
    const GameFolderLayout layout(gameDir);

    const QJsonObject client =
        description.value(QStringLiteral("downloads")).toObject().value(QStringLiteral("client")).toObject();
    if (!client.isEmpty()) {
        // jarId may be another version than the one described. An empty path means the name was
        // refused, and versionid supplies the text for it.
        const QString dest = VersionManager::versionFileIn(gameDir, jarId, QStringLiteral(".jar"));
        if (dest.isEmpty()) {
            refused(error, versionid::problem(jarId));
            return false;
        }
        files.append({Kind::ClientJar, makeJob(client, dest, QStringLiteral("客户端"))});
    }

    for (const LibraryEntry& lib : libraries) {
        QString why;
        // The layout's own reason stays in `why`; the caller gets a text that names the offending
        // path instead.
        const QString dest = layout.library(lib.path, &why);
        if (dest.isEmpty()) {
            refused(error, QStringLiteral("版本描述里的库路径“%1”不合法，已拒绝").arg(lib.path));
            return false;
        }
        DownloadJob job;
        job.url = lib.url;
        job.dest = dest;
        job.sha1 = lib.sha1;
        job.size = lib.size;
        job.name = lib.name;
        files.append({Kind::Library, job});
    }

    const QJsonObject index = description.value(QStringLiteral("assetIndex")).toObject();
    if (!index.isEmpty()) {
        // The file name comes from the caller's indexId; the "assetIndex" object supplies only
        // address, checksum and size.
        const QString dest = assetIndexPath(gameDir, indexId, error);
        if (dest.isEmpty())
            return false;
        files.append({Kind::AssetIndex, makeJob(index, dest, QStringLiteral("资源索引"))});
    }

    DownloadJob logJob;
    // Two outcomes must be told apart: false is a refused name, while true with an empty
    // destination means the description has no log configuration.
    if (!logConfigJob(description, gameDir, &logJob, error))
        return false;
    if (!logJob.dest.isEmpty())
        files.append({Kind::LogConfig, logJob});

    out->append(files);
    return true;
}

// The job is emptied first, so a refusal never leaves values of an earlier use in it.
bool logConfigJob(const QJsonObject& description, const QString& gameDir, DownloadJob* job, QString* error)
{
    *job = DownloadJob();
    const QJsonObject logFile = description.value(QStringLiteral("logging"))
                                    .toObject()
                                    .value(QStringLiteral("client"))
                                    .toObject()
                                    .value(QStringLiteral("file"))
                                    .toObject();
    if (logFile.isEmpty())
        return true;
    const QString id = logFile.value(QStringLiteral("id")).toString();
    if (!safepath::isSegment(id)) {
        refused(error, QStringLiteral("版本描述里的日志配置名“%1”不合法，已拒绝").arg(id));
        return false;
    }
    const QString dest = GameFolderLayout(gameDir).logConfig(id, error);
    if (dest.isEmpty())
        return false;
    *job = makeJob(logFile, dest, QStringLiteral("日志配置"));
    return true;
}

bool assetObjects(const QJsonObject& index, const QString& gameDir, QList<Candidate>* out, QString* error)
{
    const QJsonObject objects = index.value(QStringLiteral("objects")).toObject();
    const GameFolderLayout layout(gameDir);
    QList<Candidate> files;
    files.reserve(objects.size());
    for (auto it = objects.constBegin(); it != objects.constEnd(); ++it) {
        const QJsonObject object = it.value().toObject();
        const QString hash = object.value(QStringLiteral("hash")).toString();
        // One bad hash ends the whole listing. An entry without a hash reads as an empty string
        // and is refused too.
        if (!isAssetHash(hash)) {
            refused(error, QStringLiteral("资源索引里“%1”的哈希“%2”不合法，已拒绝整个索引，请重新安装该版本")
                               .arg(it.key(), hash));
            return false;
        }
        DownloadJob job;
        // The checked hash serves three purposes: address, destination and expected checksum.
        job.url = assetObjectUrl(hash);
        job.dest = layout.assetObject(hash);
        job.sha1 = hash;
        job.size = sizeOf(object);
        job.name = it.key();
        files.append({Kind::AssetObject, job});
    }
    out->append(files);
    return true;
}

// The pointer leads into the given list, so it is valid only while that list lives and is not
// changed.
const Candidate* findKind(const QList<Candidate>& files, Kind kind)
{
    for (const Candidate& c : files) {
        if (c.kind == kind)
            return &c;
    }
    return nullptr;
}

} // namespace gamefiles
