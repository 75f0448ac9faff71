/*
 * Counts the installs in flight in one atomic and guards them all with a single time-out.
 * beginInstall raises the count and starts the timer; endInstall, which failInstall also goes
 * through, lowers it and has the timer stopped once nothing is left. The count changes on the
 * calling thread, but the timer is touched only on the manager's thread, so a posted stop checks
 * the count again when it runs. The remaining functions turn version ids into paths below the game
 * folder and read or write JSON objects there.
 */
#include "game/VersionManager.h"

#include "foundation/GameFolderLayout.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/SafeRead.h"
#include "foundation/SafeWrite.h"
#include "foundation/TaskCenter.h"
#include "foundation/Util.h"
#include "game/VersionId.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>
#include <QtDebug>

namespace {

constexpr int kInstallTimeoutMs = 1500000; // 25 minutes

// Pool threads are reused and keep their last value, so a worker has to set its token before it
// reports anything.
thread_local int t_requestToken = 0;

QString gameDirSetting()
{
    return RiviviziConfig::instance().gameDir;
}

} // namespace

// The first call builds the manager, and the calling thread becomes its QObject thread. The
// watchdog and the queued calls run there, so that thread needs an event loop.
VersionManager* VersionManager::instance()
{
    static VersionManager manager;
    return &manager;
}

VersionManager::VersionManager()
{
    // Queued signals can carry only registered types; manifestReady is emitted on a pool thread
    // and would not reach receivers on other threads without this.
    qRegisterMetaType<VersionInfo>();
    qRegisterMetaType<QList<VersionInfo>>();
    installWatchdog.setSingleShot(true);
    installWatchdog.setInterval(kInstallTimeoutMs);
    connectDownloadCenter();
    connect(&installWatchdog, &QTimer::timeout, this, &VersionManager::onInstallTimeout);
}

VersionManager::~VersionManager() = default;

int VersionManager::requestToken(const QString& id)
{
    // Unsigned, because the sum is meant to wrap on long ids and signed overflow is undefined.
    // "ab" gives 31 * 97 + 98 = 3105. Different ids can share a token: "Aa" and "BB" both give
    // 2112. An empty id gives 0, the value of a thread without a token.
    quint32 h = 0;
    for (const QChar c : id)
        h = 31u * h + c.unicode();
    return static_cast<int>(h & 0x7fffffffu);
}

int VersionManager::currentToken()
{
    return t_requestToken;
}

void VersionManager::setCurrentToken(int token)
{
    t_requestToken = token;
}

void VersionManager::beginInstall()
{
    // The flag is shared and stays raised after a cancel; without this reset the next install
    // would start out cancelled.
    cancelRequested.store(false);
    busyInstalls.fetch_add(1);
    // The 25 minutes count from the most recent install start.
    QMetaObject::invokeMethod(this, [this] { installWatchdog.start(); },
                              QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

void VersionManager::endInstall()
{
    // Workers that end after the watchdog reset the count must not push it
    // below zero, or the next install would look idle to the watchdog.
    int before = busyInstalls.load();
    // A failed exchange loads the current count into `before`, so each retry works with a fresh
    // value. After a success `before` is still the old count: 2 means one install remains and the
    // timer runs on, 1 means this was the last.
    while (before > 0 && !busyInstalls.compare_exchange_weak(before, before - 1)) {
    }
    if (before <= 1)
        stopWatchdogWhenIdle();
}

void VersionManager::holdWatchdog(bool held)
{
    // A QTimer may only be started or stopped on its own thread, so calls from workers are queued
    // and run later. The count is therefore read inside the lambda: a release that arrives after
    // the last install ended starts nothing.
    QMetaObject::invokeMethod(
        this,
        [this, held] {
            if (held)
                installWatchdog.stop();
            else if (busyInstalls.load() > 0)
                installWatchdog.start();
        },
        QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

void VersionManager::stopWatchdogWhenIdle()
{
    // The stop runs on the manager's thread; by then a new install may have
    // started the watchdog again, and that one must keep its time-out.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (busyInstalls.load() <= 0)
                installWatchdog.stop();
        },
        QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

void VersionManager::failInstall(const QString& versionId, int taskId, const QString& message)
{
    // The count drops before the signal goes out, so a directly connected receiver already sees
    // this install as ended. The token is the calling thread's, which ties this call to the worker
    // that set it.
    TaskCenter::instance().finish(taskId, false, message);
    endInstall();
    emit installFinished(false, versionId, message, currentToken());
}

void VersionManager::onInstallTimeout()
{
    // A time-out may already be on its way when the last install ends; it must not report a
    // failure then.
    if (busyInstalls.load() <= 0)
        return;
    busyInstalls.store(0);
    // The time-out covers all installs in flight together, so no single version id is named.
    emit installFinished(false, QString(), QStringLiteral("安装超时，已解锁，请重试"), currentToken());
}

QString VersionManager::versionsDir()
{
    return GameFolderLayout(gameDirSetting()).versionsDir();
}

QString VersionManager::librariesDir()
{
    return GameFolderLayout(gameDirSetting()).librariesDir();
}

QString VersionManager::assetsDir()
{
    return GameFolderLayout(gameDirSetting()).assetsDir();
}

QString VersionManager::versionJsonPath(const QString& id)
{
    return versionFileIn(gameDirSetting(), id, QStringLiteral(".json"));
}

QString VersionManager::versionDirIn(const QString& gameDir, const QString& id)
{
    if (!versionid::isValid(id))
        return QString();
    return GameFolderLayout(gameDir).versionDir(id);
}

QString VersionManager::versionFileIn(const QString& gameDir, const QString& id, const QString& extension)
{
    // The empty path for a refused id is handled further on: readJson answers it with an empty
    // object and writeJson with false.
    if (!versionid::isValid(id))
        return QString();
    return GameFolderLayout(gameDir).versionFile(id, extension);
}

QJsonObject VersionManager::readJson(const QString& path)
{
    if (path.isEmpty())
        return QJsonObject();
    QByteArray bytes;
    QString error;
    if (!util::readRegularFile(path, util::kMaxJsonFileBytes, &bytes, &error)) {
        // A missing file is the ordinary "not installed" case; anything
        // else (a FIFO, a device, a huge file) is worth a trace line.
        if (QFileInfo::exists(path))
            qWarning().noquote() << QStringLiteral("[版本] %1").arg(error);
        return QJsonObject();
    }
    // Broken JSON or a top-level array also ends as an empty object, so callers cannot tell these
    // from a missing file.
    return QJsonDocument::fromJson(bytes).object();
}

bool VersionManager::writeJson(const QString& path, const QJsonObject& object)
{
    if (path.isEmpty())
        return false;
    util::ensureDir(QFileInfo(path).absolutePath());
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    const util::WriteResult written = util::writeFileAtomically(
        path, text, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return written.ok;
}
