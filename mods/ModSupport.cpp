#include "mods/ModSupport.h"

#include "foundation/RiviviziConfig.h"
#include "foundation/Util.h"
#include "game/VersionManager.h"
#include "mods/FabricProgressDialog.h"
#include "mods/ModManager.h"
#include "ui/MessageBox.h"
#include "ui/Toast.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPair>
#include <QRegularExpression>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace modsupport {
namespace {

constexpr int kLoaderListWaitMs = 45000;
constexpr int kInstallWaitMs = 600000;

std::atomic<double> g_waitScale{1.0};

int scaled(int ms)
{
    return std::max(1, int(std::lround(ms * g_waitScale.load())));
}

// Box answers: 0 launch vanilla anyway, 1 cancel.
bool offerVanilla(QWidget* parent, const QString& text, const QString& detail, int kind)
{
    const int choice = msg::box(parent, QStringLiteral("安装 Fabric 失败"), text, detail,
                                {QStringLiteral("仍然启动原版"), QStringLiteral("取消")}, 0, 1, kind);
    return choice == 0;
}

// The newest loader version for the game version; empty with *error set
// when no list came (service unreachable, or not within the wait: a late
// list is dropped), empty with *error empty when the list lacks the version.
QString newestLoader(const QString& gameVersion, QString* error)
{
    using Result = QPair<QStringList, QString>;
    QFutureWatcher<Result> watcher;
    QEventLoop loop;
    QTimer timer;
    bool timedOut = false;
    timer.setSingleShot(true);
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    watcher.setFuture(QtConcurrent::run([gameVersion] {
        QString why;
        const QStringList versions = VersionManager::fabricLoaderVersions(gameVersion, &why);
        return Result(versions, why);
    }));
    timer.start(scaled(kLoaderListWaitMs));
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    if (timedOut || !watcher.isFinished()) {
        *error = QStringLiteral("等待 Fabric 版本列表超时");
        return QString();
    }
    const Result result = watcher.result();
    *error = result.first.isEmpty() ? result.second : QString();
    return result.first.isEmpty() ? QString() : result.first.first();
}

// What the player chose in a box after a failure that says nothing about
// the version: try the same step again, launch vanilla (offered only before
// a launch) or stop.
enum class AfterFailure { Retry, Vanilla, Cancel };

AfterFailure askAfterFailure(QWidget* parent, const QString& title, const QString& text, const QString& detail,
                             bool launching)
{
    QStringList buttons{QStringLiteral("重试")};
    if (launching)
        buttons << QStringLiteral("仍然启动原版");
    buttons << QStringLiteral("取消");
    const int cancelIndex = buttons.size() - 1;
    const int choice = msg::box(parent, title, text, detail, buttons, 0, cancelIndex, 2);
    if (choice == 0)
        return AfterFailure::Retry;
    return launching && choice == 1 ? AfterFailure::Vanilla : AfterFailure::Cancel;
}

// A game version id of a release ("1.20.1"), not a snapshot or preview.
bool isReleaseId(const QString& gameVersion)
{
    static const QRegularExpression release(QStringLiteral("^\\d+\\.\\d+(\\.\\d+)?$"));
    return release.match(gameVersion).hasMatch();
}

struct InstallOutcome {
    bool ok = false;
    QString versionId;
    QString message;
    bool stillRunning = false;   // given up waiting: the install goes on unwatched
};

// Installs the profile and waits for its own report; reports of other
// installs are not this one's. The watchdog's report names no version and
// ends every install it finds running.
InstallOutcome installProfile(FabricProgressDialog& dialog, const QString& gameVersion, const QString& loader)
{
    VersionManager* manager = VersionManager::instance();
    const int token = VersionManager::requestToken(gameVersion + QStringLiteral("-fabric-") + loader);
    InstallOutcome outcome;
    bool done = false;
    bool timedOut = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });

    // The application object as context: reports from workers arrive queued.
    QObject* context = QCoreApplication::instance();
    const QMetaObject::Connection finished = QObject::connect(
        manager, &VersionManager::installFinished, context,
        [&](bool ok, const QString& versionId, const QString& message, int reportToken) {
            const bool watchdog = !ok && versionId.isEmpty();
            if (done || (reportToken != token && !watchdog))
                return;
            done = true;
            outcome = InstallOutcome{ok, versionId, message};
            loop.quit();
        });
    const QMetaObject::Connection stage = QObject::connect(
        manager, &VersionManager::stageChanged, context, [&dialog, token](const QString& text, int reportToken) {
            if (reportToken == token)
                dialog.setStatus(text);
        });
    const QMetaObject::Connection progress =
        QObject::connect(manager, &VersionManager::installProgress, context,
                         [&dialog, token](const TransferFigures& figures, int reportToken) {
                             // By the same figures as the download page's bar.
                             if (reportToken == token && figures.files > 0)
                                 dialog.setProgress(figures.permille(), 1000);
                         });

    timer.start(scaled(kInstallWaitMs));
    manager->installFabric(gameVersion, loader);
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    QObject::disconnect(finished);
    QObject::disconnect(stage);
    QObject::disconnect(progress);

    if (!done && timedOut) {
        outcome.ok = false;
        outcome.message = QStringLiteral("安装 Fabric 超时（10 分钟），请检查网络后重试。");
        outcome.stillRunning = true;
    }
    return outcome;
}

} // namespace

void setWaitScale(double factor)
{
    g_waitScale.store(factor > 0 ? factor : 1.0);
}

bool ensure(QWidget* parent, const QString& versionId, QString* versionOut, Purpose purpose)
{
    if (versionOut)
        *versionOut = versionId;
    if (util::hasLoaderSuffix(versionId))
        return true;
    const int modCount = ModManager::localMods().size();
    if (modCount == 0)
        return true;
    const QString gameVersion = util::baseVersionId(versionId);
    const bool launching = purpose == Purpose::Launch;

    if (launching) {
        const int choice = msg::box(
            parent, QStringLiteral("这些模组不会加载"),
            QStringLiteral("当前启动的是原版 %1，mods 目录里 %2 个模组一个都不会生效。").arg(versionId, QString::number(modCount)),
            QStringLiteral("原版客户端没有模组加载器，读不到 mods 目录。\n给 %1 装一个 Fabric 后这些模组才会被加载；"
                           "Fabric API 这类前置模组也要一起装，否则依赖它的模组会报错。\n"
                           "还没装的话，去「模组」页点一次「安装 Fabric 并切换」也行。")
                .arg(gameVersion),
            {QStringLiteral("安装 Fabric 并启动"), QStringLiteral("仍然启动原版"), QStringLiteral("取消")}, 0, 2, 1);
        if (choice == 1)
            return true;
        if (choice != 0)
            return false;
    } else {
        // Asked for from the mods page: nothing is about to launch, so the
        // box speaks of installing and switching only.
        const int choice = msg::box(
            parent, QStringLiteral("安装 Fabric 并切换"),
            QStringLiteral("给 %1 安装 Fabric，并把启动版本切换过去？").arg(gameVersion),
            QStringLiteral("装好后 mods 目录里的 %1 个模组会在下次启动时加载；"
                           "Fabric API 这类前置模组也要一起装，否则依赖它的模组会报错。")
                .arg(modCount),
            {QStringLiteral("安装并切换"), QStringLiteral("取消")}, 0, 1, 0);
        if (choice != 0)
            return false;
    }

    // A failure after the choice: launching offers vanilla anyway, switching
    // only says what went wrong.
    const auto giveUp = [&](const QString& text, const QString& detail, int kind) {
        if (launching)
            return offerVanilla(parent, text, detail, kind);
        msg::box(parent, QStringLiteral("安装 Fabric 失败"), text, detail, {QStringLiteral("知道了")}, 0, 0, kind);
        return false;
    };

    FabricProgressDialog dialog(parent, QStringLiteral("安装 Fabric"),
                                QStringLiteral("正在获取 %1 的 Fabric 版本…").arg(gameVersion));
    dialog.show();
    QCoreApplication::processEvents();

    QString loader;
    for (;;) {
        QString listError;
        loader = newestLoader(gameVersion, &listError);
        if (!loader.isEmpty())
            break;
        dialog.close();
        if (listError.isEmpty()) {
            // The list answered and lacks the version.
            return giveUp(QStringLiteral("Fabric 还没有发布 %1 的加载器。").arg(gameVersion),
                          isReleaseId(gameVersion)
                              ? QStringLiteral("Fabric 的加载器列表里没有这个版本。\n"
                                               "可以换一个版本再装模组，或者照常启动原版。")
                              : QStringLiteral("这类快照 / 预览版经常没有对应加载器。\n"
                                               "可以先换一个正式版再装模组，或者照常启动原版。"),
                          1);
        }
        // No list came at all: that says nothing about the version.
        const AfterFailure next = askAfterFailure(
            parent, QStringLiteral("获取 Fabric 版本失败"), QStringLiteral("无法获取 Fabric 版本列表：%1").arg(listError),
            QStringLiteral("这是网络问题，不是 %1 没有加载器。检查网络或代理后重试。").arg(gameVersion), launching);
        if (next != AfterFailure::Retry)
            return next == AfterFailure::Vanilla;
        dialog.show();
        QCoreApplication::processEvents();
    }

    // A failed install says why (the install's own sentence names the
    // cause) and may be tried again with the same loader.
    InstallOutcome outcome;
    for (;;) {
        outcome = installProfile(dialog, gameVersion, loader);
        dialog.close();
        if (outcome.ok && !outcome.versionId.isEmpty())
            break;
        const QString message =
            outcome.message.isEmpty() ? QStringLiteral("下载 Fabric 运行库失败，请检查网络后重试。") : outcome.message;
        // A second install of the same profile beside the one still running
        // would write the same files: no retry while it goes on.
        if (outcome.stillRunning)
            return giveUp(message, QString(), 2);
        const AfterFailure next = askAfterFailure(parent, QStringLiteral("安装 Fabric 失败"), message, QString(), launching);
        if (next != AfterFailure::Retry)
            return next == AfterFailure::Vanilla;
        dialog.setStatus(QStringLiteral("正在重新安装 Fabric %1…").arg(loader));
        dialog.show();
        QCoreApplication::processEvents();
    }

    RiviviziConfig& config = RiviviziConfig::instance();
    config.lastVersion = outcome.versionId;
    config.lastLoader = QStringLiteral("fabric");
    config.fabricLoader = loader;
    // The profile is installed either way; the launch goes on with it.
    if (!config.save() && parent)
        showToast(parent,
                  QStringLiteral("Fabric 已安装，但启动器设置没能保存：下次打开启动器时请重新选择 %1")
                      .arg(outcome.versionId),
                  ToastWarning, 5000);
    if (versionOut)
        *versionOut = outcome.versionId;
    return true;
}

} // namespace modsupport
