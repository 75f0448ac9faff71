// The real end-to-end tour: a mod, two Java runtimes, a game version and a
// launch, each step waiting for its manager's result or its time-out.
#include "devtools/RealTour.h"

#include "app/HomePage.h"
#include "app/MainWindow.h"
#include "devtools/TourActions.h"
#include "foundation/EnvSwitches.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Trace.h"
#include "game/GameRivivizi.h"
#include "game/JavaManager.h"
#include "game/VersionManager.h"
#include "lan/RoomManager.h"
#include "mods/ModManager.h"
#include "mods/ModsPage.h"
#include "pages/SettingsPage.h"

#include <QTimer>

namespace devmode {

namespace {

QByteArray local(const QString& text)
{
    return text.toLocal8Bit();
}

} // namespace

// Keeps a reference only, so the window must outlive the tour.
RealTour::RealTour(MainWindow& window, QObject* parent)
    : QObject(parent)
    , m_window(window)
{
}

void RealTour::start(bool launchOnly)
{
    m_step = 0;
    m_done = false;
    m_downloadOnly = qEnvironmentVariableIsSet(envswitch::kTourDlonly);
    m_clock.start();

    connect(ModManager::instance(), &ModManager::installStage, this,
            [](const QString& text, int) { util::trace("[real] mod: %s\n", local(text).constData()); });
    connect(ModManager::instance(), &ModManager::installFinished, this, [this](int ok, int, const QString&, int) {
        // The managers are shared by the whole program, so a result counts only while its own step
        // is waiting for it.
        if (m_step != 2)
            return;
        m_done = true;
        // One success is enough, even when others in the same install failed.
        m_ok = ok > 0;
    });
    connect(JavaManager::instance(), &JavaManager::finished, this,
            [this](bool ok, const QString& javaPath, const QString& msg) {
                // One handler serves both Java downloads: step 4 waits for the JRE, step 6 for the
                // JDK.
                if (m_step != 4 && m_step != 6)
                    return;
                m_ok = ok;
                util::trace("[real] java ok=%d path=%s msg=%s\n", ok ? 1 : 0, local(javaPath).constData(),
                             local(msg).constData());
                m_done = true;
            });
    connect(VersionManager::instance(), &VersionManager::installFinished, this,
            [this](bool ok, const QString& versionId, const QString& message, int) {
                if (m_step != 8)
                    return;
                m_ok = ok;
                util::trace("[real] install %s ok=%d %s\n", local(versionId).constData(), ok ? 1 : 0,
                             local(message).constData());
                m_done = true;
            });
    connect(GameRivivizi::instance(), &GameRivivizi::logLine, this,
            [](const QString& line) { util::trace("[game] %s\n", local(line).constData()); });
    connect(GameRivivizi::instance(), &GameRivivizi::started, this, [this] {
        if (m_step != 10)
            return;
        // Only notes the success for the closing caption; step 10 runs its full time whether the
        // game started or not.
        m_ok = true;
        showTourCaption(m_window, QStringLiteral("⑥ 游戏进程已启动 · 等待主菜单"));
    });

    // The signal handlers leave their results in flags, and tick acts on them at its next call,
    // about 300 ms later at most.
    m_timer = new QTimer(this);
    m_timer->setInterval(300);
    connect(m_timer, &QTimer::timeout, this, &RealTour::tick);
    m_timer->start();

    // Step 9 has no waiting time, so the launch begins on the first tick; the download-only switch
    // is read in step 8 alone and has no effect here.
    if (launchOnly) {
        m_step = 9;
        m_clock.restart();
        return;
    }
    if (qEnvironmentVariableIsSet(envswitch::kTourNomod)) {
        m_step = 3;
        m_clock.restart();
        return;
    }
    // Saved to the configuration, so the choice stays after the tour; both shortcuts above return
    // before it.
    RiviviziConfig::instance().lastVersion = QStringLiteral("26.3");
    RiviviziConfig::instance().save();
    m_window.mods()->refresh();
    m_window.switchPage(2);
    m_window.mods()->showMods();
    showTourCaption(m_window, QStringLiteral("① 下载模组 · Modrinth 搜 Sodium"));
}

void RealTour::leaveStep(int next)
{
    // Clears the old result and restarts the clock together with the step, so each wait measures
    // from its own start and can't take the previous step's result for its own. m_pageShown is not
    // reset here but in steps 3, 5 and 7, which start the downloads that use it.
    m_step = next;
    m_done = false;
    m_clock.restart();
}

// Steps 4, 6 and 8: true once the step may be left (its result or its
// time-out caption was shown).
bool RealTour::downloadWait(int pageDelayMs, int timeoutMs, const QString& showing, const QString& ok,
                            const QString& failed, const QString& timedOut)
{
    const qint64 e = m_clock.elapsed();
    // Shows the download page once, after the delay. In step 4 that is at 1400 ms before scaling;
    // a result that comes sooner skips the page and goes straight to its caption.
    if (!m_done && !m_pageShown) {
        if (e <= tourScaledMs(pageDelayMs))
            return false;
        m_pageShown = true;
        m_window.switchPage(3);
        showTourCaption(m_window, showing);
    }
    if (m_done) {
        showTourCaption(m_window, m_ok ? ok : failed);
        return true;
    }
    if (e <= tourScaledMs(timeoutMs))
        return false;
    showTourCaption(m_window, timedOut);
    return true;
}

// The download gets its values from the arguments, not from the items picked on the settings page,
// so major and majorNumber must agree, such as "Java 25" and 25.
void RealTour::javaStep(const QString& type, const QString& major, const QString& caption, int majorNumber)
{
    m_pageShown = false;
    m_window.switchPage(6);
    tourScrollTo(m_window.settings(), QStringLiteral("jreMajor"));
    tourPickItem(m_window.settings(), QStringLiteral("jreType"), type);
    tourPickItem(m_window.settings(), QStringLiteral("jreMajor"), major);
    showTourCaption(m_window, caption);
    JavaManager::instance()->download(majorNumber, type.toLower(), QStringLiteral("auto"));
}

void RealTour::tick()
{
    // Time in the current step; steps 3, 5, 7, 9 and 11 ignore it and act on their first tick.
    const qint64 e = m_clock.elapsed();
    switch (m_step) {
    case 0:
        if (e <= tourScaledMs(1200))
            return;
        tourTypeInto(m_window.mods(), QStringLiteral("modSearch"), QStringLiteral("sodium"), true);
        leaveStep(1);
        return;
    case 1:
        if (e <= tourScaledMs(4000))
            return;
        showTourCaption(m_window, QStringLiteral("② 安装 Sodium · 真实下载并解压到 mods/"));
        ModManager::instance()->installBySlug(QStringLiteral("sodium"));
        leaveStep(2);
        return;
    // Success, failure and time-out all lead to step 3: a failed download changes the caption but
    // doesn't end the tour.
    case 2:
        if (m_done)
            showTourCaption(m_window, m_ok ? QStringLiteral("② Sodium 已安装") : QStringLiteral("② Sodium 安装失败"));
        else if (e > tourScaledMs(180000))
            showTourCaption(m_window, QStringLiteral("② Sodium 安装超时"));
        else
            return;
        leaveStep(3);
        return;
    case 3:
        javaStep(QStringLiteral("JRE"), QStringLiteral("Java 25"),
                         QStringLiteral("③ 下载 JRE 25 · Eclipse Temurin（26.3 需要 Java 25）"), 25);
        leaveStep(4);
        return;
    case 4:
        if (downloadWait(1400, 420000, QStringLiteral("③ JRE 25 下载中 · 下载管理里看进度"),
                                 QStringLiteral("③ JRE 25 就绪"), QStringLiteral("③ JRE 25 下载失败"),
                                 QStringLiteral("③ JRE 25 下载超时")))
            leaveStep(5);
        return;
    case 5:
        javaStep(QStringLiteral("JDK"), QStringLiteral("Java 21"),
                         QStringLiteral("④ 下载 JDK 21 · 带编译器，方便做模组"), 21);
        leaveStep(6);
        return;
    case 6:
        if (downloadWait(1400, 420000, QStringLiteral("④ JDK 21 下载中 · 下载管理里看进度"),
                                 QStringLiteral("④ JDK 21 就绪"), QStringLiteral("④ JDK 21 下载失败"),
                                 QStringLiteral("④ JDK 21 下载超时")))
            leaveStep(7);
        return;
    case 7:
        m_pageShown = false;
        m_window.switchPage(1);
        showTourCaption(m_window, QStringLiteral("⑤ 安装原版 26.3 · 客户端 + 依赖库 + 资源索引"));
        VersionManager::instance()->installVanilla(QStringLiteral("26.3"));
        leaveStep(8);
        return;
    case 8:
        if (!downloadWait(1200, 600000, QStringLiteral("⑤ 下载中 · 实时进度与速度"),
                                  QStringLiteral("⑤ 26.3 已安装 · 四类真实下载完成"), QStringLiteral("⑤ 26.3 安装失败"),
                                  QStringLiteral("⑤ 26.3 安装超时")))
            return;
        // Ends the tour before the launch, also when the install failed or timed out. With the
        // timer stopped no tick follows, and the last caption stays up for 5.2 s.
        if (m_downloadOnly) {
            m_timer->stop();
            m_step = 12;
            QTimer::singleShot(5200, &m_window, [w = &m_window] { w->close(); });
            return;
        }
        leaveStep(9);
        return;
    case 9: {
        QString version = QString::fromLocal8Bit(qgetenv(envswitch::kTourVersion));
        if (version.isEmpty())
            version = QStringLiteral("26.3");
        // Otherwise a success left over from step 8 would make step 10 report a launch that never
        // came.
        m_ok = false;
        m_window.switchPage(0);
        tourPickItem(m_window.home(), QStringLiteral("verCombo"), version);
        showTourCaption(m_window, QStringLiteral("⑥ 真实启动 %1 · 组装 classpath 与 JVM 参数").arg(version));
        // Clicks 600 ms after the change to the home page; step 10 is entered at once, so the
        // started signal finds it.
        QTimer::singleShot(600, &m_window, [w = &m_window] { tourClick(w->home(), QStringLiteral("playGame")); });
        leaveStep(10);
        return;
    }
    case 10:
        if (e <= tourScaledMs(45000))
            return;
        showTourCaption(m_window, m_ok ? QStringLiteral("⑦ 测试完成 · 关闭游戏") : QStringLiteral("⑦ 启动失败，查看日志"));
        leaveStep(11);
        return;
    case 11:
        // Stopped first, so this step runs once; the game is stopped and the room left before the
        // window closes 1.5 s later.
        m_timer->stop();
        GameRivivizi::instance()->stop();
        RoomManager::instance().leave();
        QTimer::singleShot(1500, &m_window, [w = &m_window] { w->close(); });
        leaveStep(12);
        return;
    default:
        return;
    }
}

} // namespace devmode
