// The captioned feature tour, its widget actions and the silent demo cycle.
#include "app/MainWindow.h"
#include "app/TourActions.h"

#include "app/HomePage.h"
#include "foundation/EnvSwitches.h"
#include "foundation/Trace.h"
#include "mods/ModsPage.h"
#include "pages/MorePage.h"
#include "pages/SettingsPage.h"
#include "lan/LanPage.h"
#include "pages/FilesPage.h"
#include "pages/VersionsPage.h"
#include "foundation/RiviviziConfig.h"
#include "game/GameRivivizi.h"
#include "lan/RoomManager.h"
#include "lan/Terracotta.h"
#include "ui/TesselSlider.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <cstdio>

namespace {

QByteArray local(const QString& text)
{
    return text.toLocal8Bit();
}

// Moves the real system pointer, so a running tour takes the mouse away from the user.
void pointAt(QWidget* widget)
{
    QCursor::setPos(widget->mapToGlobal(widget->rect().center()));
}

// Searches all descendants and gives null for a null root or an unknown name, which lets a tour
// step pass over a control that is not there.
template <typename T>
T* findIn(QObject* root, const QString& name)
{
    return root ? root->findChild<T*>(name) : nullptr;
}

// Multiplies before dividing: at 25 percent an offset of 4200 ms becomes 1050.
int scaled(int ms)
{
    return int(qint64(ms) * tourTimeScalePercent() / 100);
}

} // namespace

// The clock is invalid until startFeatureTour() first restarts it, and showTourCaption() traces
// times only from then on.
QElapsedTimer& tourClock()
{
    static QElapsedTimer clock;
    return clock;
}

// The scale can only shorten the tour: 50 halves each offset, while 0, 150 or text that is no
// number gives 100.
int tourTimeScalePercent()
{
    bool ok = false;
    const int percent = qEnvironmentVariableIntValue(envswitch::kTourTimeScale, &ok);
    return ok && percent >= 1 && percent <= 100 ? percent : 100;
}

void tourTypeInto(QObject* root, const QString& name, const QString& text, bool pressEnter)
{
    auto* edit = findIn<QLineEdit>(root, name);
    if (!edit) {
        util::trace("[tour] 未找到输入框 %s\n", local(name).constData());
        return;
    }
    pointAt(edit);
    edit->setFocus(Qt::OtherFocusReason);
    edit->setText(text);
    // Emits the signal by name, so whatever is connected to it runs without a key event being
    // sent.
    if (pressEnter)
        QMetaObject::invokeMethod(edit, "returnPressed");
    util::trace("[tour] 输入 %s = %s\n", local(name).constData(), local(text).constData());
}

void tourPickItem(QObject* root, const QString& name, const QString& text)
{
    auto* combo = findIn<QComboBox>(root, name);
    if (!combo)
        return;
    // The match is on the exact item text; without one the selection stays as it was.
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i) == text) {
            combo->setCurrentIndex(i);
            break;
        }
    }
    pointAt(combo);
    util::trace("[tour] 选择 %s = %s\n", local(name).constData(), local(text).constData());
}

void tourClick(QObject* root, const QString& name)
{
    auto* button = findIn<QAbstractButton>(root, name);
    if (!button) {
        util::trace("[tour] 未找到控件 %s\n", local(name).constData());
        return;
    }
    pointAt(button);
    util::trace("[tour] 点击 %s (enabled=%d visible=%d)\n", local(name).constData(), button->isEnabled() ? 1 : 0,
                 button->isVisible() ? 1 : 0);
    // The button shows as pressed and the click itself follows about 110 ms later, so code after
    // tourClick() runs before the click has any effect. A disabled button does not react, which is
    // why the trace notes its state.
    button->animateClick(110);
}

void tourSetSwitch(QObject* root, const QString& name, bool on)
{
    auto* button = findIn<QAbstractButton>(root, name);
    if (!button) {
        util::trace("[tour] 未找到开关 %s\n", local(name).constData());
        return;
    }
    // A click toggles, so a switch already in the wanted state must be left alone.
    if (button->isChecked() == on) {
        util::trace("[tour] 开关 %s 已是 %d\n", local(name).constData(), on ? 1 : 0);
        return;
    }
    pointAt(button);
    button->animateClick(110);
    util::trace("[tour] 开关 %s -> %d\n", local(name).constData(), on ? 1 : 0);
}

void tourMoveSlider(QObject* root, const QString& name, int to)
{
    auto* slider = findIn<TesselSlider>(root, name);
    if (!slider) {
        util::trace("[tour] 未找到滑块 %s\n", local(name).constData());
        return;
    }
    pointAt(slider);
    const int from = slider->value();
    // The drag is 24 timers 22 ms apart, the first at 282 ms and the last at 282 + 22 * 23 = 788
    // ms. These delays do not pass through scaled(). With the slider as context, pending steps are
    // dropped if it is destroyed.
    for (int i = 1; i <= 24; ++i)
        QTimer::singleShot(282 + 22 * (i - 1), Qt::PreciseTimer, slider,
                           [slider, from, to, i] { MainWindow::tourSliderStep(slider, from, to, i); });
    util::trace("[tour] 滑块 %s %d -> %d\n", local(name).constData(), from, to);
}

void tourScrollTo(QObject* root, const QString& name)
{
    auto* widget = findIn<QWidget>(root, name);
    // The scroll area is looked up under the same root by a fixed name, so this works only for a
    // root that contains "settingsScroll".
    auto* scroll = findIn<QScrollArea>(root, QStringLiteral("settingsScroll"));
    if (!widget || !scroll)
        return;
    scroll->ensureWidgetVisible(widget, 0, 90);
    util::trace("[tour] 滚动到 %s\n", local(name).constData());
}

// Unlike tourTypeInto() it leaves pointer, focus and trace alone, and a missing field is passed
// over silently.
void tourFillText(QObject* root, const QString& name, const QString& text)
{
    if (auto* edit = findIn<QLineEdit>(root, name))
        edit->setText(text);
}

void MainWindow::tourSliderStep(TesselSlider* slider, int from, int to, int step)
{
    // Multiplying before dividing keeps the rounding small and makes step 24 land exactly on the
    // target. From 2048 to 8192, step 1 gives 2048 + 6144 / 24 = 2304 and step 24 gives 8192.
    slider->setValue(from + (to - from) * step / 24);
}

void MainWindow::showTourCaption(const QString& text)
{
    if (!m_tourCaption || text.isEmpty())
        return;
    if (tourClock().isValid())
        util::trace("[tour] %6.2f  %s\n", tourClock().elapsed() / 1000.0, text.toUtf8().constData());
    // The caption has already been traced above, so the log stays complete when the label is kept
    // out of the picture.
    if (qEnvironmentVariableIsSet(envswitch::kShotClean)) {
        m_tourCaption->hide();
        return;
    }
    m_tourCaption->setText(text);
    // The label must take the size of its new text first, because the position is worked out from
    // it. A 300 pixel caption in a 1220 pixel window starts at x = 460, with 28 pixels left below
    // it.
    m_tourCaption->adjustSize();
    m_tourCaption->move((width() - m_tourCaption->width()) / 2, height() - m_tourCaption->height() - 28);
    m_tourCaption->show();
    m_tourCaption->raise();
}

void MainWindow::runTourStep(const TourStep& step)
{
    // A step with an empty caption leaves the previous one on screen, so several actions can run
    // under one heading.
    if (step.caption && *step.caption)
        showTourCaption(QString::fromUtf8(step.caption));
    // Steps written with {} have no action and only change the caption.
    if (step.action)
        step.action();
}

void MainWindow::onDebugTour()
{
    startFeatureTour(true);
}

void MainWindow::startFeatureTour(bool quick)
{
    // Restarted before the steps are scheduled, so traced times and timer offsets count from
    // nearly the same moment.
    tourClock().restart();
    // Gives the wall-clock time of the clock's zero, from which the traced offsets can be turned
    // into absolute times.
    util::trace("[tour] epoch %.3f\n", QDateTime::currentMSecsSinceEpoch() / 1000.0);
    // All steps are scheduled at once from absolute offsets, so a slow step does not shift the
    // later ones in the plan. Each timer holds its own copy of its step, since this list is gone
    // when the function returns.
    const QList<TourStep> steps = quick ? quickTourSteps() : fullTourSteps();
    // Precise timers: a coarse one may fire up to 5 % early, and a caption
    // never shows before its offset.
    for (const TourStep& step : steps)
        QTimer::singleShot(scaled(step.atMs), Qt::PreciseTimer, this, [this, step] { runTourStep(step); });
}

// Offsets are milliseconds from the start of the tour at full scale. The actions run long after
// this function has returned, so they capture the helpers and the window pointer by value; the
// page members are read only when a step fires.
QList<TourStep> MainWindow::quickTourSteps()
{
    MainWindow* w = this;
    auto settings = [w] { return static_cast<QObject*>(w->m_settingsPage); };
    auto page = [w](int index) { w->switchPage(index); };
    // The first step turns the simple-mode switch off, so the later step that turns it on has a
    // visible effect whatever the setting was.
    return {
        {800, "① 启动页 · 版本 / 账号 / 运行环境",
         [=] { tourSetSwitch(settings(), QStringLiteral("toggleSimple"), false); }},
        {4200, "② 版本页 · 在线清单与关键字过滤", [=] { page(1); }},
        {5000, "", [=] { tourTypeInto(w->m_versionsPage, QStringLiteral("verSearch"), QStringLiteral("1.20"), false); }},
        {8000, "③ 光影 · Modrinth 在线搜索",
         [=] {
             w->m_modsPage->showMods();
             page(2);
             tourClick(w->m_modsPage, QStringLiteral("modsTabShader"));
         }},
        {8800, "",
         [=] { tourTypeInto(w->m_modsPage, QStringLiteral("modSearch"), QStringLiteral("complementary"), true); }},
        {14000, "④ 已安装模组 · 批量启用 / 禁用", [=] { w->m_modsPage->setCategory(5); }},
        {18000, "⑤ 下载管理 · 多线程任务与速度", [=] { page(3); }},
        {22000, "⑥ 联机 · Kv 直连（房间码 + NAT 穿透）",
         [=] {
             page(4);
             tourClick(w->m_lanPage, QStringLiteral("lanModeP2P"));
         }},
        {23200, "",
         [=] {
             // The port is filled in at once, while the click lands about 110 ms later, so the
             // handler already finds the new text.
             tourFillText(w->m_lanPage, QStringLiteral("lanPort"), QStringLiteral("25599"));
             tourClick(w->m_lanPage, QStringLiteral("createRoom"));
         }},
        {30500, "⑦ 文件管理 · 版本 / 模组 / 光影 / 缓存", [=] { page(5); }},
        {31800, "", [=] { tourClick(w->m_filesPage, QStringLiteral("fileSeg2")); }},
        {34800, "⑧ 陶瓦联机 · 组好就能连，不用公网 IP",
         [=] {
             // Leaves any room that came from the createRoom click at 23200 before the other mode
             // is chosen.
             RoomManager::instance().leave();
             page(4);
             tourClick(w->m_lanPage, QStringLiteral("lanModeTC"));
         }},
        {36200, "",
         [=] {
             // The state is read when the step fires, not when the list is built. Without an
             // installed Terracotta, or with one already running, the button is left alone.
             if (Terracotta::isInstalled() && !Terracotta::instance().isRunning())
                 tourClick(w->m_lanPage, QStringLiteral("tcPower"));
         }},
        {41800, "",
         [=] {
             // Comes 5.6 seconds after the power click at full scale; if there is no control port
             // by then, hosting is skipped.
             if (Terracotta::instance().controlPort() > 0)
                 tourClick(w->m_lanPage, QStringLiteral("tcHost"));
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
             page(6);
             tourScrollTo(settings(), QStringLiteral("toggleSimple"));
             tourSetSwitch(settings(), QStringLiteral("toggleSimple"), true);
         }},
        {61600, "", [=] { page(0); }},
        {63200, "",
         [=] {
             // The home page was shown at 61600 with the switch on; this returns to the settings
             // to turn it off again before the tour ends.
             page(6);
             tourScrollTo(settings(), QStringLiteral("toggleSimple"));
             tourSetSwitch(settings(), QStringLiteral("toggleSimple"), false);
         }},
        {65200, "⑫ 演示结束 · 关闭窗口", [=] { page(0); }},
        {67200, "",
         [=] {
             // Room and Terracotta are ended before the window closes.
             RoomManager::instance().leave();
             if (Terracotta::instance().isRunning())
                 Terracotta::instance().stop();
             w->close();
         }},
    };
}

// Follows the same rules as the quick list. The steps go by the clock and never wait for a
// download or search to finish, so the gaps, such as 12.3 seconds after the download caption at
// 9200, are the time such work gets.
QList<TourStep> MainWindow::fullTourSteps()
{
    MainWindow* w = this;
    auto settings = [w] { return static_cast<QObject*>(w->m_settingsPage); };
    auto page = [w](int index) { w->switchPage(index); };
    return {
        {800, "① 启动页 · 离线账号 / 版本选择 / 运行环境", {}},
        {3400, "② 版本页 · 在线版本清单与关键字过滤", [=] { page(1); }},
        {4200, "", [=] { tourTypeInto(w->m_versionsPage, QStringLiteral("verSearch"), QStringLiteral("1.20"), false); }},
        {7400, "③ 安装原版 1.20.6 · 镜像加速 + 多线程",
         [=] {
             // If the page has no button of this name, tourClick() only traces that and the
             // download page still opens.
             tourClick(w->m_versionsPage, QStringLiteral("installVer_1.20.6"));
             page(3);
         }},
        {9200, "④ 下载管理 · 59 个文件并发 / 实时速度 / 剩余时间", {}},
        {21500, "⑤ 下载完成 · 已完成文件清单", {}},
        {25500, "⑥ 版本页 · 1.20.6 已安装并可直接启动", [=] { page(1); }},
        {29000, "⑦ 启动页 · 切换回 Fabric 1.20.1", [=] { page(0); }},
        {29800, "", [=] { tourPickItem(w->m_homePage, QStringLiteral("verCombo"), QStringLiteral("1.20.1-fabric-0.16.9")); }},
        {32500, "⑧ 设置 · Java 运行时下载（Eclipse Temurin）", [=] { page(6); }},
        {33300, "", [=] { tourScrollTo(settings(), QStringLiteral("jreMajor")); }},
        {34000, "",
         [=] {
             // The choice takes effect at once and the click about 110 ms later, so the download
             // starts with Java 17 selected if the list offers it.
             tourPickItem(settings(), QStringLiteral("jreMajor"), QStringLiteral("Java 17"));
             tourClick(settings(), QStringLiteral("javaDownload"));
         }},
        {35500, "⑨ 下载管理 · JRE 17 实时进度", [=] { page(3); }},
        {44500, "⑩ 模组页 · Modrinth 在线搜索", [=] { page(2); }},
        {45300, "", [=] { tourTypeInto(w->m_modsPage, QStringLiteral("modSearch"), QStringLiteral("sodium"), true); }},
        {49000, "⑪ 已安装模组 · 批量启用", [=] { w->m_modsPage->setCategory(5); }},
        {52000, "", [=] { tourClick(w->m_modsPage, QStringLiteral("enableAll")); }},
        {56000, "⑫ 已安装模组 · 批量禁用", [=] { tourSetSwitch(w->m_modsPage, QStringLiteral("enableAll"), false); }},
        {60000, "⑬ 已安装模组 · 在线检查更新", [=] { tourClick(w->m_modsPage, QStringLiteral("checkUpdates")); }},
        {65000, "⑭ 启动页 · 内存优化", [=] { page(0); }},
        {66500, "", [=] { w->m_homePage->reclaimMemory(); }},
        {70000, "⑮ 联机页 · P2P 房间码与 NAT 穿透", [=] { page(4); }},
        {71200, "",
         [=] {
             tourFillText(w->m_lanPage, QStringLiteral("lanPort"), QStringLiteral("25599"));
             tourClick(w->m_lanPage, QStringLiteral("createRoom"));
         }},
        {80000, "⑯ 设置 · 主题色自定义", [=] { page(6); }},
        {80800, "", [=] { tourScrollTo(settings(), QStringLiteral("accent8A4FD8")); }},
        {81800, "", [=] { tourClick(settings(), QStringLiteral("accent0E7C86")); }},
        {84500, "", [=] { tourClick(settings(), QStringLiteral("accent8A4FD8")); }},
        {87200, "", [=] { tourClick(settings(), QStringLiteral("accent2F8F3F")); }},
        {90000, "⑰ 设置 · 简洁模式（首页可开关）",
         [=] {
             // This click and the one at 98200 each flip the switch, so the pair ends in the state
             // it began with.
             tourScrollTo(settings(), QStringLiteral("toggleSimple"));
             tourClick(settings(), QStringLiteral("toggleSimple"));
         }},
        {93000, "", [=] { page(0); }},
        {97000, "", [=] { page(6); }},
        {98200, "", [=] { tourClick(settings(), QStringLiteral("toggleSimple")); }},
        {100500, "⑱ 启动游戏 · JVM 参数 / 内存 / 渲染后端", [=] { page(0); }},
        {101800, "",
         [=] {
             RiviviziConfig::instance().windowWidth = 1120;   // in memory for this launch
             RiviviziConfig::instance().windowHeight = 640;
             tourClick(w->m_homePage, QStringLiteral("playGame"));
         }},
        {125000, "",
         [=] {
             // At full scale the game gets 23.2 seconds from the play click before it is stopped.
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

void MainWindow::runDemo()
{
    struct DemoStep {
        int durationMs;
        int page;
        bool flag;
    };
    const QList<DemoStep> steps = {{3200, 1, false}, {3200, 2, false}, {3800, 2, true}, {3000, 3, false},
                                   {4600, 4, false}, {3000, 5, false}, {2800, 0, false}};
    // Each step's start is the sum of the durations before it: 2200, 5400, 8600, 12400, 15400,
    // 20000 and 23000 ms. The sum ends at 25800, so the window closes at 26200.
    int t = 2200;
    for (const DemoStep& step : steps) {
        QTimer::singleShot(scaled(t), Qt::PreciseTimer, this, [this, step] { onPageRequest(step.page, step.flag); });
        t += step.durationMs;
    }
    // A fixed offset, 2.2 seconds after page 4 opens at 15400 and before page 5 follows at 20000.
    // It does not move with the durations above, so changing them means changing this too.
    QTimer::singleShot(scaled(17600), Qt::PreciseTimer, this, &MainWindow::demoOpenRoom);
    QTimer::singleShot(scaled(t + 400), Qt::PreciseTimer, this, &MainWindow::leaveRoomAndClose);
}

void MainWindow::demoOpenRoom()
{
    RoomManager::instance().host(QStringLiteral("房间"), 25599);   // a failure shows on the page
}

void MainWindow::onPageRequest(int page, bool flag)
{
    // The flag counts only while page 2 is already showing; otherwise the request just opens the
    // page. The demo therefore asks for page 2 twice, first without the flag and then with it.
    if (page == 2 && flag && m_pageStack->currentIndex() == 2)
        m_modsPage->setCategory(5);
    else
        switchPage(page);
}

void MainWindow::leaveRoomAndClose()
{
    // Leaves the room first, while the window is still open.
    RoomManager::instance().leave();
    close();
}
