// The real end-to-end tour: a mod, two Java runtimes, a game version and a
// launch, each step waiting for its manager's result or its time-out.
#include "app/MainWindow.h"
#include "app/TourActions.h"

#include "app/HomePage.h"
#include "foundation/EnvSwitches.h"
#include "foundation/Trace.h"
#include "mods/ModsPage.h"
#include "pages/MorePage.h"
#include "pages/SettingsPage.h"
#include "foundation/RiviviziConfig.h"
#include "game/GameRivivizi.h"
#include "game/JavaManager.h"
#include "game/VersionManager.h"
#include "lan/RoomManager.h"
#include "mods/ModManager.h"

#include <QTimer>
#include <cstdio>

namespace {

// The bytes are returned by value: constData() on the result is valid only until the end of the
// full expression, so it is used inside the trace call and not stored.
QByteArray local(const QString& text)
{
    return text.toLocal8Bit();
}

// Stretches or shortens a wait by the tour's time scale: 1200 ms at 50 percent gives 600. The
// product is 64 bits wide because 600000 ms at 4000 percent would already pass the int range.
int scaled(int ms)
{
    return int(qint64(ms) * tourTimeScalePercent() / 100);
}

} // namespace

// Sets up the shared state, the signal handlers and the timer; realTourTick then does the walking.
// The handlers record results in realTourOk and realTourDone and leave changing the step to the
// tick. launchOnly is tested before the environment switch and enters at step 9; the switch enters
// at step 3.
void MainWindow::runRealTour(bool launchOnly)
{
    realTourStep = 0;
    realTourDone = false;
    realTourDownloadOnly = qEnvironmentVariableIsSet(envswitch::kTourDlonly);
    realTourClock.start();

    connect(ModManager::instance(), &ModManager::installStage, this,
            [](const QString& text, int) { util::trace("[real] mod: %s\n", local(text).constData()); });
    connect(ModManager::instance(), &ModManager::installFinished, this, [this](int ok, int, const QString&, int) {
        // The step check keeps an install the tour is not waiting for from being taken as its
        // result. The int counts as success when above zero.
        if (realTourStep != 2)
            return;
        realTourDone = true;
        realTourOk = ok > 0;
    });
    connect(JavaManager::instance(), &JavaManager::finished, this,
            [this](bool ok, const QString& javaPath, const QString& msg) {
                if (realTourStep != 4 && realTourStep != 6)
                    return;
                realTourOk = ok;
                util::trace("[real] java ok=%d path=%s msg=%s\n", ok ? 1 : 0, local(javaPath).constData(),
                             local(msg).constData());
                realTourDone = true;
            });
    connect(VersionManager::instance(), &VersionManager::installFinished, this,
            [this](bool ok, const QString& versionId, const QString& message, int) {
                if (realTourStep != 8)
                    return;
                realTourOk = ok;
                util::trace("[real] install %s ok=%d %s\n", local(versionId).constData(), ok ? 1 : 0,
                             local(message).constData());
                realTourDone = true;
            });
    connect(GameRivivizi::instance(), &GameRivivizi::logLine, this,
            [](const QString& line) { util::trace("[game] %s\n", local(line).constData()); });
    connect(GameRivivizi::instance(), &GameRivivizi::started, this, [this] {
        if (realTourStep != 10)
            return;
        // realTourDone is not set: step 10 waits its full time in either case and then picks its
        // caption from realTourOk.
        realTourOk = true;
        showTourCaption(QStringLiteral("⑥ 游戏进程已启动 · 等待主菜单"));
    });

    realTourTimer = new QTimer(this);
    realTourTimer->setInterval(300);
    connect(realTourTimer, &QTimer::timeout, this, &MainWindow::realTourTick);
    realTourTimer->start();

    if (launchOnly) {
        realTourStep = 9;
        realTourClock.restart();
        return;
    }
    if (qEnvironmentVariableIsSet(envswitch::kTourNomod)) {
        realTourStep = 3;
        realTourClock.restart();
        return;
    }
    // Only the full run gets here and changes lastVersion; the two shortcuts above leave it alone.
    RiviviziConfig::instance().lastVersion = QStringLiteral("26.3");
    RiviviziConfig::instance().save();
    m_modsPage->refresh();
    switchPage(2);
    m_modsPage->showMods();
    showTourCaption(QStringLiteral("① 下载模组 · Modrinth 搜 Sodium"));
}

// Restarts the clock, so waits count from the start of a step, and drops the old result.
// realTourOk and realTourPageShown stay as they are; the steps that need them fresh reset them.
void MainWindow::leaveRealTourStep(int next)
{
    realTourStep = next;
    realTourDone = false;
    realTourClock.restart();
}

// Steps 4, 6 and 8: true once the step may be left (its result or its
// time-out caption was shown).
bool MainWindow::realTourDownloadWait(int pageDelayMs, int timeoutMs, const QString& showing, const QString& ok,
                                      const QString& failed, const QString& timedOut)
{
    const qint64 e = realTourClock.elapsed();
    // A result that arrives before pageDelayMs skips the page change: at 100 percent, step 4 with
    // a download done after 900 ms goes straight to its caption, while a longer one brings up page
    // 3 once, after 1400 ms.
    if (!realTourDone && !realTourPageShown) {
        if (e <= scaled(pageDelayMs))
            return false;
        realTourPageShown = true;
        switchPage(3);
        showTourCaption(showing);
    }
    if (realTourDone) {
        showTourCaption(realTourOk ? ok : failed);
        return true;
    }
    // Running out of time returns true just as a result does, so the tour goes on after a failed
    // download too.
    if (e <= scaled(timeoutMs))
        return false;
    showTourCaption(timedOut);
    return true;
}

// The picks show the choice on the page; the download itself is requested directly with
// majorNumber and the lower-case type. major and majorNumber must therefore name the same Java
// version, or the page and the download differ.
void MainWindow::realTourJavaStep(const QString& type, const QString& major, const QString& caption, int majorNumber)
{
    realTourPageShown = false;
    switchPage(6);
    tourScrollTo(m_settingsPage, QStringLiteral("jreMajor"));
    tourPickItem(m_settingsPage, QStringLiteral("jreType"), type);
    tourPickItem(m_settingsPage, QStringLiteral("jreMajor"), major);
    showTourCaption(caption);
    JavaManager::instance()->download(majorNumber, type.toLower(), QStringLiteral("auto"));
}

// Handles one step per tick: a waiting case returns and is entered again about 300 ms later, and a
// finished one moves realTourStep on. A wait can therefore overrun by about one tick.
void MainWindow::realTourTick()
{
    const qint64 e = realTourClock.elapsed();
    switch (realTourStep) {
    case 0:
        if (e <= scaled(1200))
            return;
        tourTypeInto(m_modsPage, QStringLiteral("modSearch"), QStringLiteral("sodium"), true);
        leaveRealTourStep(1);
        return;
    case 1:
        if (e <= scaled(4000))
            return;
        showTourCaption(QStringLiteral("② 安装 Sodium · 真实下载并解压到 mods/"));
        ModManager::instance()->installBySlug(QStringLiteral("sodium"));
        leaveRealTourStep(2);
        return;
    case 2:
        // The result is tested before the time, so an install that has ended by this tick counts
        // even past the limit.
        if (realTourDone)
            showTourCaption(realTourOk ? QStringLiteral("② Sodium 已安装") : QStringLiteral("② Sodium 安装失败"));
        else if (e > scaled(180000))
            showTourCaption(QStringLiteral("② Sodium 安装超时"));
        else
            return;
        leaveRealTourStep(3);
        return;
    case 3:
        realTourJavaStep(QStringLiteral("JRE"), QStringLiteral("Java 25"),
                         QStringLiteral("③ 下载 JRE 25 · Eclipse Temurin（26.3 需要 Java 25）"), 25);
        leaveRealTourStep(4);
        return;
    case 4:
        if (realTourDownloadWait(1400, 420000, QStringLiteral("③ JRE 25 下载中 · 下载管理里看进度"),
                                 QStringLiteral("③ JRE 25 就绪"), QStringLiteral("③ JRE 25 下载失败"),
                                 QStringLiteral("③ JRE 25 下载超时")))
            leaveRealTourStep(5);
        return;
    case 5:
        realTourJavaStep(QStringLiteral("JDK"), QStringLiteral("Java 21"),
                         QStringLiteral("④ 下载 JDK 21 · 带编译器，方便做模组"), 21);
        leaveRealTourStep(6);
        return;
    case 6:
        if (realTourDownloadWait(1400, 420000, QStringLiteral("④ JDK 21 下载中 · 下载管理里看进度"),
                                 QStringLiteral("④ JDK 21 就绪"), QStringLiteral("④ JDK 21 下载失败"),
                                 QStringLiteral("④ JDK 21 下载超时")))
            leaveRealTourStep(7);
        return;
    case 7:
        realTourPageShown = false;
        switchPage(1);
        showTourCaption(QStringLiteral("⑤ 安装原版 26.3 · 客户端 + 依赖库 + 资源索引"));
        VersionManager::instance()->installVanilla(QStringLiteral("26.3"));
        leaveRealTourStep(8);
        return;
    case 8:
        if (!realTourDownloadWait(1200, 600000, QStringLiteral("⑤ 下载中 · 实时进度与速度"),
                                  QStringLiteral("⑤ 26.3 已安装 · 四类真实下载完成"), QStringLiteral("⑤ 26.3 安装失败"),
                                  QStringLiteral("⑤ 26.3 安装超时")))
            return;
        // Skips steps 9 to 11, as the tour has started no game yet; the unscaled 5200 ms leave
        // time to read the last caption before the window closes.
        if (realTourDownloadOnly) {
            realTourTimer->stop();
            realTourStep = 12;
            QTimer::singleShot(5200, this, [this] { close(); });
            return;
        }
        leaveRealTourStep(9);
        return;
    case 9: {
        QString version = QString::fromLocal8Bit(qgetenv(envswitch::kTourVersion));
        if (version.isEmpty())
            version = QStringLiteral("26.3");
        // Step 8 may have left true here, which step 10 would read as a started game.
        realTourOk = false;
        switchPage(0);
        tourPickItem(m_homePage, QStringLiteral("verCombo"), version);
        showTourCaption(QStringLiteral("⑥ 真实启动 %1 · 组装 classpath 与 JVM 参数").arg(version));
        // The click comes 600 ms later, when step 10 is already set, so the started handler
        // accepts the signal.
        QTimer::singleShot(600, this, [this] { tourClick(m_homePage, QStringLiteral("playGame")); });
        leaveRealTourStep(10);
        return;
    }
    case 10:
        if (e <= scaled(45000))
            return;
        showTourCaption(realTourOk ? QStringLiteral("⑦ 测试完成 · 关闭游戏") : QStringLiteral("⑦ 启动失败，查看日志"));
        leaveRealTourStep(11);
        return;
    case 11:
        // Stopped first, so no further tick comes during the 1500 ms before the window closes.
        realTourTimer->stop();
        GameRivivizi::instance()->stop();
        RoomManager::instance().leave();
        QTimer::singleShot(1500, this, [this] { close(); });
        leaveRealTourStep(12);
        return;
    default:
        return;
    }
}
