// The captioned feature tour: its two scripts of timed steps.
#include "devtools/FeatureTour.h"

#include "app/HomePage.h"
#include "app/MainWindow.h"
#include "devtools/TourActions.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Trace.h"
#include "game/GameRivivizi.h"
#include "lan/LanPage.h"
#include "lan/RoomManager.h"
#include "lan/Terracotta.h"
#include "mods/ModsPage.h"
#include "pages/FilesPage.h"
#include "pages/SettingsPage.h"
#include "pages/VersionsPage.h"

#include <QDateTime>
#include <QTimer>

namespace devmode {

FeatureTour::FeatureTour(MainWindow& window)
    : m_window(window)
{
}

// Either half of a step may be missing: an empty caption makes no caption call, as in the typing
// step at 5000 ms, and an empty action shows a caption alone, as in the first step of the full
// tour.
void FeatureTour::runStep(const TourStep& step)
{
    if (step.caption && *step.caption)
        showTourCaption(m_window, QString::fromUtf8(step.caption));
    if (step.action)
        step.action();
}

// The clock restarts before the epoch line is written, so the printed wall time, in seconds with
// three decimals, marks the clock's zero and lets tour times be matched to a recording.
void FeatureTour::start(bool quick)
{
    tourClock().restart();
    util::trace("[tour] epoch %.3f\n", QDateTime::currentMSecsSinceEpoch() / 1000.0);
    const QList<TourStep> steps = quick ? quickSteps() : fullSteps();
    // Precise timers: a coarse one may fire up to 5 % early, and a caption
    // never shows before its offset. Each step runs through the window's
    // entry, on the window's timers.
    MainWindow* w = &m_window;
    // Offsets count from this moment, not from the step before, so one slow step does not shift
    // the whole schedule. The step is captured by value because the list dies when start returns,
    // and the window as context drops pending steps if it is destroyed.
    for (const TourStep& step : steps)
        QTimer::singleShot(tourScaledMs(step.atMs), Qt::PreciseTimer, w, [w, step] { w->runTourStep(step); });
}

// Building the list does nothing to the window; the actions run later, at their offsets. Steps
// with an empty caption continue the captioned step above them, after a pause for the page to
// settle. Simple mode is switched off at 800 ms, so the home page starts from a known state.
QList<TourStep> FeatureTour::quickSteps()
{
    // The actions capture this pointer and not the tour object, so a pending step does not depend
    // on the FeatureTour still existing.
    MainWindow* w = &m_window;
    // A lambda rather than a stored pointer: the settings page is asked for when a step runs, not
    // while the script is being built.
    auto settings = [w] { return static_cast<QObject*>(w->settings()); };
    auto page = [w](int index) { w->switchPage(index); };
    return {
        {800, "① 启动页 · 版本 / 账号 / 运行环境",
         [=] { tourSetSwitch(settings(), QStringLiteral("toggleSimple"), false); }},
        {4200, "② 版本页 · 在线清单与关键字过滤", [=] { page(1); }},
        {5000, "", [=] { tourTypeInto(w->versions(), QStringLiteral("verSearch"), QStringLiteral("1.20"), false); }},
        {8000, "③ 光影 · Modrinth 在线搜索",
         [=] {
             // The order matters for the shader tab, which is clicked once the mods view is chosen
             // and the page is up. The search follows 800 ms later.
             w->mods()->showMods();
             page(2);
             tourClick(w->mods(), QStringLiteral("modsTabShader"));
         }},
        {8800, "",
         [=] { tourTypeInto(w->mods(), QStringLiteral("modSearch"), QStringLiteral("complementary"), true); }},
        {14000, "④ 已安装模组 · 批量启用 / 禁用", [=] { w->mods()->setCategory(5); }},
        {18000, "⑤ 下载管理 · 多线程任务与速度", [=] { page(3); }},
        {22000, "⑥ 联机 · Kv 直连（房间码 + NAT 穿透）",
         [=] {
             page(4);
             tourClick(w->lan(), QStringLiteral("lanModeP2P"));
         }},
        {23200, "",
         [=] {
             // The port has to be in its field before createRoom is clicked, since both happen in
             // this one step. The room stays open until the step at 34800 ms leaves it.
             tourFillText(w->lan(), QStringLiteral("lanPort"), QStringLiteral("25599"));
             tourClick(w->lan(), QStringLiteral("createRoom"));
         }},
        {30500, "⑦ 文件管理 · 版本 / 模组 / 光影 / 缓存", [=] { page(5); }},
        {31800, "", [=] { tourClick(w->files(), QStringLiteral("fileSeg2")); }},
        {34800, "⑧ 陶瓦联机 · 组好就能连，不用公网 IP",
         [=] {
             // Leaves the room created at 23200 ms before the page changes to its other mode, so
             // the two ways of connecting are not shown running together.
             RoomManager::instance().leave();
             page(4);
             tourClick(w->lan(), QStringLiteral("lanModeTC"));
         }},
        {36200, "",
         [=] {
             // Without an installed Terracotta, or with one already running, the power button is
             // left alone and the tour simply goes on.
             if (Terracotta::isInstalled() && !Terracotta::instance().isRunning())
                 tourClick(w->lan(), QStringLiteral("tcPower"));
         }},
        {41800, "",
         [=] {
             // Start-up gets 5600 ms, from 36200 to 41800. If there is still no control port by
             // then, hosting is skipped rather than clicked too early.
             if (Terracotta::instance().controlPort() > 0)
                 tourClick(w->lan(), QStringLiteral("tcHost"));
         }},
        {47500, "⑨ 设置 · 主题色自定义", [=] { page(6); }},
        {48300, "", [=] { tourScrollTo(settings(), QStringLiteral("accent8A4FD8")); }},
        {49000, "", [=] { tourClick(settings(), QStringLiteral("accent8A4FD8")); }},
        {51500, "", [=] { tourClick(settings(), QStringLiteral("accent0E7C86")); }},
        {54000, "⑩ 性能 · 内存滑块拖动", [=] { tourScrollTo(settings(), QStringLiteral("memory")); }},
        {55200, "", [=] { tourMoveSlider(settings(), QStringLiteral("memory"), 8192); }},
        {56400, "", [=] { tourMoveSlider(settings(), QStringLiteral("threads"), 64); }},
        {58600, "⑪ 简洁模式 · 首页同步生效",
         [=] {
             // Page first, then scrolling, then the switch, so that the change happens in view.
             // The home page follows 3000 ms later to show its effect.
             page(6);
             tourScrollTo(settings(), QStringLiteral("toggleSimple"));
             tourSetSwitch(settings(), QStringLiteral("toggleSimple"), true);
         }},
        {61600, "", [=] { page(0); }},
        {63200, "",
         [=] {
             // Sets the switch back to off, the state given to it at 800 ms, before the tour ends.
             page(6);
             tourScrollTo(settings(), QStringLiteral("toggleSimple"));
             tourSetSwitch(settings(), QStringLiteral("toggleSimple"), false);
         }},
        {65200, "⑫ 演示结束 · 关闭窗口", [=] { page(0); }},
        {67200, "",
         [=] {
             // Network work is ended before the window closes: the room is left if one is still
             // open, and Terracotta is stopped if the tour or the user had it running.
             RoomManager::instance().leave();
             if (Terracotta::instance().isRunning())
                 Terracotta::instance().stop();
             // Last on purpose, since the scripted actions all work through this window.
             w->close();
         }},
    };
}

// Same build rules as the quick script, but this one installs a version, downloads a Java runtime
// and launches the game, so its gaps allow for real work. It does not wait for any of that to
// finish; a slow download leaves the captions ahead of the screen.
QList<TourStep> FeatureTour::fullSteps()
{
    MainWindow* w = &m_window;
    auto settings = [w] { return static_cast<QObject*>(w->settings()); };
    auto page = [w](int index) { w->switchPage(index); };
    return {
        {800, "① 启动页 · 离线账号 / 版本选择 / 运行环境", {}},
        {3400, "② 版本页 · 在线版本清单与关键字过滤", [=] { page(1); }},
        {4200, "", [=] { tourTypeInto(w->versions(), QStringLiteral("verSearch"), QStringLiteral("1.20"), false); }},
        {7400, "③ 安装原版 1.20.6 · 镜像加速 + 多线程",
         [=] {
             // The button is found by a name that includes the version, so 1.20.6 must be in the
             // list by now, 3200 ms after the filter text was typed. The download page is shown
             // only after the click.
             tourClick(w->versions(), QStringLiteral("installVer_1.20.6"));
             page(3);
         }},
        {9200, "④ 下载管理 · 59 个文件并发 / 实时速度 / 剩余时间", {}},
        {21500, "⑤ 下载完成 · 已完成文件清单", {}},
        {25500, "⑥ 版本页 · 1.20.6 已安装并可直接启动", [=] { page(1); }},
        {29000, "⑦ 启动页 · 切换回 Fabric 1.20.1", [=] { page(0); }},
        {29800, "", [=] { tourPickItem(w->home(), QStringLiteral("verCombo"), QStringLiteral("1.20.1-fabric-0.16.9")); }},
        {32500, "⑧ 设置 · Java 运行时下载（Eclipse Temurin）", [=] { page(6); }},
        {33300, "", [=] { tourScrollTo(settings(), QStringLiteral("jreMajor")); }},
        {34000, "",
         [=] {
             // The major version is picked before the download button is clicked, so the click
             // acts on Java 17 and not on the previous choice.
             tourPickItem(settings(), QStringLiteral("jreMajor"), QStringLiteral("Java 17"));
             tourClick(settings(), QStringLiteral("javaDownload"));
         }},
        {35500, "⑨ 下载管理 · JRE 17 实时进度", [=] { page(3); }},
        {44500, "⑩ 模组页 · Modrinth 在线搜索", [=] { page(2); }},
        {45300, "", [=] { tourTypeInto(w->mods(), QStringLiteral("modSearch"), QStringLiteral("sodium"), true); }},
        {49000, "⑪ 已安装模组 · 批量启用", [=] { w->mods()->setCategory(5); }},
        {52000, "", [=] { tourClick(w->mods(), QStringLiteral("enableAll")); }},
        {56000, "⑫ 已安装模组 · 批量禁用", [=] { tourSetSwitch(w->mods(), QStringLiteral("enableAll"), false); }},
        {60000, "⑬ 已安装模组 · 在线检查更新", [=] { tourClick(w->mods(), QStringLiteral("checkUpdates")); }},
        {65000, "⑭ 启动页 · 内存优化", [=] { page(0); }},
        {66500, "", [=] { w->home()->reclaimMemory(); }},
        {70000, "⑮ 联机页 · P2P 房间码与 NAT 穿透", [=] { page(4); }},
        {71200, "",
         [=] {
             // This room is left in the last step, at 128000 ms, and so stays open through the
             // settings and launch steps.
             tourFillText(w->lan(), QStringLiteral("lanPort"), QStringLiteral("25599"));
             tourClick(w->lan(), QStringLiteral("createRoom"));
         }},
        {80000, "⑯ 设置 · 主题色自定义", [=] { page(6); }},
        {80800, "", [=] { tourScrollTo(settings(), QStringLiteral("accent8A4FD8")); }},
        {81800, "", [=] { tourClick(settings(), QStringLiteral("accent0E7C86")); }},
        {84500, "", [=] { tourClick(settings(), QStringLiteral("accent8A4FD8")); }},
        {87200, "", [=] { tourClick(settings(), QStringLiteral("accent2F8F3F")); }},
        {90000, "⑰ 设置 · 简洁模式（首页可开关）",
         [=] {
             // A click flips the switch instead of setting it, unlike the quick tour. The second
             // click at 98200 ms flips it back, so the switch ends as it began.
             tourScrollTo(settings(), QStringLiteral("toggleSimple"));
             tourClick(settings(), QStringLiteral("toggleSimple"));
         }},
        {93000, "", [=] { page(0); }},
        {97000, "", [=] { page(6); }},
        {98200, "", [=] { tourClick(settings(), QStringLiteral("toggleSimple")); }},
        {100500, "⑱ 启动游戏 · JVM 参数 / 内存 / 渲染后端", [=] { page(0); }},
        {101800, "",
         [=] {
             // Set before the click, so that the launch it triggers finds the size 1120 x 640 in
             // the configuration.
             RiviviziConfig::instance().windowWidth = 1120;   // in memory for this launch
             RiviviziConfig::instance().windowHeight = 640;
             tourClick(w->home(), QStringLiteral("playGame"));
         }},
        {125000, "",
         [=] {
             // Comes 23200 ms after the play click. The game is stopped first, and the size
             // becomes 1220 x 800 before save(), so this save does not write the launch size of
             // 1120 x 640.
             GameRivivizi::instance()->stop();
             RiviviziConfig::instance().windowWidth = 1220;
             RiviviziConfig::instance().windowHeight = 800;
             RiviviziConfig::instance().save();
         }},
        {128000, "⑲ 演示结束 · 关闭窗口",
         [=] {
             RoomManager::instance().leave();
             w->close();
         }},
    };
}

} // namespace devmode
