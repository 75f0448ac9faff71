/*
 * Tests the home page from the choice of a version to the end of a game, by pressing its buttons
 * and reading its log, overlay and signals. init() gives a case an empty game folder, fresh
 * settings and a StandInVersion, whose server takes the place of the file hosts. Files and
 * settings have to be ready before HostedPage or MainWindow is created, as the page picks its
 * version then. A launch starts a real process steered by a control file. VersionManager,
 * GameRivivizi and the config are shared instances, so cleanup() ends a game left running.
 */
#include "app/CrashDialog.h"
#include "app/HomeNews.h"
#include "app/HomePage.h"
#include "app/LaunchOverlay.h"
#include "app/MainWindow.h"
#include "app/PlayTimeText.h"
#include "foundation/RiviviziConfig.h"
#include "game/GameRivivizi.h"
#include "game/VersionManager.h"
#include "net/DownloadQueue.h"
#include "tests/app/HomeFixtures.h"
#include "tests/app/HostedHomePage.h"
#include "tests/pages/ModalAnswer.h"
#include "tests/support/MsServicesStandIn.h"
#include "tests/ui/UiTestMain.h"
#include "ui/Card.h"
#include "ui/QuickHero.h"
#include "ui/TesselComboBox.h"
#include "ui/TesselButton.h"
#include "ui/TesselPill.h"
#include "ui/ToolDialog.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTextBlock>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

RiviviziConfig& config()
{
    return RiviviziConfig::instance();
}

// Returns the first kept line that contains the text, or an empty string, which hasLine() takes as
// no match.
QString lineWith(const HomePage* page, const QString& text)
{
    for (const QString& line : page->logLineList()) {
        if (line.contains(text))
            return line;
    }
    return QString();
}

bool hasLine(const HomePage* page, const QString& text)
{
    return !lineWith(page, text).isEmpty();
}

// A missing file reads as empty, so a comparison with expected bytes fails and recordedPid() gives
// 0.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Ends a game still running from a case, so the next one starts clean.
void endGame()
{
    GameRivivizi* game = GameRivivizi::instance();
    if (!game->isRunning())
        return;
    // The spy is created before stop() so that no exit is missed. wait() reports only a signal
    // that arrives while it waits, so the check of the list covers an exit that came during stop()
    // itself. Other waits in these tests pair the two for the same reason.
    QSignalSpy exited(game, &GameRivivizi::exited);
    game->stop();
    QVERIFY(exited.wait(15000) || !exited.isEmpty());
}

// Reads the process id from the JSON record the game writes. A missing file, broken JSON and a
// missing key all end in 0, so callers check for a value above 0 first: kill() with pid 0
// addresses the caller's own process group and would succeed.
qint64 recordedPid(const QString& record)
{
    return QJsonDocument::fromJson(readFile(record)).object().value(QStringLiteral("pid")).toVariant().toLongLong();
}

} // namespace

class HomePageTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    // Replaced by freshFolder() and by a case that needs another kind of server. The old server
    // goes with it, so the services have to be pointed again after each replacement.
    std::unique_ptr<StandInVersion> m_version;

    QString gameDir() const { return m_env.gameDir(); }

    // A clean game folder, the stand-in's settings and its file host.
    void freshFolder()
    {
        QDir(gameDir()).removeRecursively();
        QDir().mkpath(gameDir());
        useStandInSettings(gameDir());
        // The old folder and settings are gone by now. The services come last because their
        // entries are taken from the version just created.
        m_version = std::make_unique<StandInVersion>();
        m_env.pointServices(m_version->serviceEntries());
    }

    // Writes a complete version to disk without a download and makes it the last used one. Repair
    // cases call this first and then delete a single file.
    void install()
    {
        m_version->layOut(gameDir());
        config().lastVersion = m_version->id();
    }

private slots:
    void initTestCase()
    {
        // Cases close the main window while the test goes on. With the default, closing the last
        // window would ask the application to quit.
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(m_env.isValid());
        // The window's pages may ask any service; the child launcher of the
        // close case inherits the fence.
        m_env.fenceServices();
    }

    void init() { freshFolder(); }

    void cleanup()
    {
        endGame();
        // The variable names the game's control file. Left set, it would steer the game of the
        // next case as well.
        qunsetenv("GAMESTUB_CONTROL");
    }

    // A folder that an install left with only its description is listed
    // but never made current: home offers the complete version, or the
    // install when there is none.
    void halfInstalledFolderIsNeverCurrent_data()
    {
        QTest::addColumn<bool>("completeToo");
        QTest::newRow("beside a complete version") << true;
        QTest::newRow("alone") << false;
    }

    void halfInstalledFolderIsNeverCurrent()
    {
        QFETCH(bool, completeToo);
        if (completeToo)
            m_version->layOut(gameDir());
        // Newer than the stand-in, so it would come first.
        const QString half = QStringLiteral("1.99-half");
        // Only the .json is written, with no jar beside it. It lies at versions/id/id.json, where
        // the version is found and listed, so localVersions() returns 2 together with the complete
        // version and 1 without it.
        StandInVersion::write(gameDir() + QStringLiteral("/versions/%1/%1.json").arg(half),
                              QJsonDocument(QJsonObject{{"id", half},
                                                        {"type", "release"},
                                                        {"releaseTime", "2025-06-01T00:00:00+00:00"}})
                                  .toJson());
        // Empty, so the page has to choose by itself. It must pass over the newer half version and
        // save the complete one as its choice, or save nothing when there is no complete one.
        config().lastVersion.clear();
        HostedPage h;
        QCOMPARE(VersionManager::localVersions().size(), completeToo ? 2 : 1);
        if (completeToo) {
            QCOMPARE(h.page->currentVersionId(), m_version->id());
            QCOMPARE(config().lastVersion, m_version->id());
            QCOMPARE(h.page->playButton()->text(), QStringLiteral("启动游戏"));
        } else {
            QVERIFY(h.page->currentVersionId().isEmpty());
            QVERIFY(config().lastVersion.isEmpty());
            QCOMPARE(h.page->playButton()->text(), QStringLiteral("安装游戏版本"));
        }
    }

    // An install that reports success while a library failed its SHA-1 is
    // not made the version home starts.
    void installMissingALibraryDoesNotBecomeCurrent()
    {
        // The answer is 64 KiB of the letter x, so the transfer itself succeeds and the file is
        // turned down by its SHA-1.
        m_version->server.route(StandInVersion::libraryUrlPath(), FixtureRoute::bytes(QByteArray(64 * 1024, 'x')));
        config().lastVersion.clear();
        // The page has to exist before the install, since the case is about what the page does
        // when installFinished arrives.
        HostedPage h;
        QSignalSpy finished(VersionManager::instance(), &VersionManager::installFinished);
        VersionManager::instance()->installVanilla(m_version->id());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        // Argument 0 is the success flag and argument 2 the message. The flag is true although the
        // library is absent, so the page can't rely on it alone when it picks a version.
        QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
        // Gives queued follow-ups of the signal time to run. Without it, the checks that nothing
        // was chosen could pass too early.
        QTest::qWait(50);
        QVERIFY(QFileInfo::exists(m_version->jarFile(gameDir())));
        QVERIFY(!QFileInfo::exists(m_version->libraryFile(gameDir())));
        QVERIFY(config().lastVersion.isEmpty());
        QVERIFY(h.page->currentVersionId().isEmpty());
        QCOMPARE(h.page->playButton()->text(), QStringLiteral("安装游戏版本"));
    }

    void formatPlayTimeTable_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << QStringLiteral("0");
        QTest::newRow("negative") << qint64(-5) << QStringLiteral("0");
        // Anything above zero shows as at least one minute. Later rows drop the rest: 150 s is 2.5
        // minutes and gives 2m. Hours show a decimal at 1.5 but none at 11.1, so 40000 s gives
        // 11h.
        QTest::newRow("30 s") << qint64(30) << QStringLiteral("1m");
        QTest::newRow("150 s") << qint64(150) << QStringLiteral("2m");
        QTest::newRow("5400 s") << qint64(5400) << QStringLiteral("1.5h");
        QTest::newRow("40000 s") << qint64(40000) << QStringLiteral("11h");
    }

    void formatPlayTimeTable()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatPlayTime(seconds), text);
    }

    void formatLastPlayedTable_data()
    {
        // A fixed present is passed to the function. With the real clock, the rows that sit
        // exactly on a limit could tip over.
        const qint64 now = 1750000000;
        QTest::addColumn<qint64>("value");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QString>("text");
        // The rows stand on both sides of the limits: 3599 s is 59 whole minutes and 3600 s the
        // first full hour, while 29 days still count as days and 30 turn into a date. A value of 0
        // means never played and gives no text; one in the future counts as just now.
        QTest::newRow("never") << qint64(0) << now << QString();
        QTest::newRow("future") << now + 500 << now << QStringLiteral("刚刚");
        QTest::newRow("59 s") << now - 59 << now << QStringLiteral("刚刚");
        QTest::newRow("1 h") << now - 3600 << now << QStringLiteral("1 小时前");
        QTest::newRow("59 min") << now - 3599 << now << QStringLiteral("59 分钟前");
        QTest::newRow("29 days") << now - 29 * 86400 << now << QStringLiteral("29 天前");
        // The expected date is worked out in local time, so the row doesn't depend on the time
        // zone of the machine.
        QTest::newRow("30 days") << now - 30 * 86400 << now
                                 << QDateTime::fromSecsSinceEpoch(now - 30 * 86400).toString(QStringLiteral("yyyy-MM-dd"));
    }

    void formatLastPlayedTable()
    {
        QFETCH(qint64, value);
        QFETCH(qint64, now);
        QFETCH(QString, text);
        QCOMPARE(formatLastPlayed(value, now), text);
    }

    // The 401st line drops the first; the dialog shows the 400 kept lines,
    // and its "清空" leaves the inline log alone.
    void runLogKeeps400Lines()
    {
        // Type 4 is the layout that shows the run log on the page itself, see homeTypes_data().
        config().homeType = 4;
        HostedPage h;
        const int before = h.page->logLineList().size();
        QCOMPARE(before, 1);
        QVERIFY(h.page->logLineList().first().endsWith(QStringLiteral("[启动器] 已就绪")));
        for (int i = 1; i < 400; ++i)
            h.page->appendLog(QStringLiteral("line %1").arg(i));
        QCOMPARE(h.page->logLineList().size(), 400);
        // The tags have to stay literal text, in the list as well as in the dialog, so a game's
        // output can't change how the log looks.
        h.page->appendLog(QStringLiteral("<b>line 400</b> & more"));
        QCOMPARE(h.page->logLineList().size(), 400);
        QVERIFY(h.page->logLineList().first().endsWith(QStringLiteral("] line 1")));
        QVERIFY(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] <b>line 400</b> & more$"))
                    .match(h.page->logLineList().last()).hasMatch());

        h.page->showRunLog();
        QVERIFY(h.page->runLogDialog()->isVisible());
        QCOMPARE(h.page->runLogView()->document()->blockCount(), 400);
        QVERIFY(h.page->runLogView()->document()->lastBlock().text().endsWith(QStringLiteral("<b>line 400</b> & more")));
        // Taken before the clear and compared after it: the button empties the kept list and the
        // dialog, while the inline log keeps its blocks.
        const int inlineBlocks = h.page->inlineLog()->document()->blockCount();
        QVERIFY(inlineBlocks >= 400);
        QTest::mouseClick(buttonNamed(h.page->runLogDialog(), QStringLiteral("清空")), Qt::LeftButton);
        QVERIFY(h.page->logLineList().isEmpty());
        QCOMPARE(h.page->runLogView()->toPlainText(), QString());
        QCOMPARE(h.page->inlineLog()->document()->blockCount(), inlineBlocks);
        QTest::mouseClick(buttonNamed(h.page->runLogDialog(), QStringLiteral("关闭")), Qt::LeftButton);
        QVERIFY(!h.page->runLogDialog()->isVisible());
        // Closing doesn't destroy the dialog. The same object comes back at the next call and
        // shows the one line added since the clear.
        ToolDialog* dialog = h.page->runLogDialog();
        h.page->appendLog(QStringLiteral("after"));
        h.page->showRunLog();
        QCOMPARE(h.page->runLogDialog(), dialog);
        QCOMPARE(h.page->runLogView()->document()->blockCount(), 1);
    }

    void homeTypes_data()
    {
        // The columns after the type say which parts are visible. Type 2 is the odd one, with no
        // version info and another text on the play button. Types 1 and 4 have the right column,
        // and only type 4 shows the run log.
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("runLog");
        QTest::addColumn<bool>("versionInfo");
        QTest::addColumn<QString>("play");
        QTest::newRow("1") << 1 << true << false << true << QStringLiteral("启动游戏");
        QTest::newRow("2") << 2 << false << false << false << QStringLiteral("开始游戏");
        QTest::newRow("3") << 3 << false << false << true << QStringLiteral("启动游戏");
        QTest::newRow("4") << 4 << true << true << true << QStringLiteral("启动游戏");
    }

    void homeTypes()
    {
        QFETCH(int, type);
        QFETCH(bool, right);
        QFETCH(bool, runLog);
        QFETCH(bool, versionInfo);
        QFETCH(QString, play);
        install();
        config().homeType = type;
        HostedPage h;
        QCOMPARE(h.page->objectName(), QStringLiteral("page"));
        QCOMPARE(h.page->rightColumn()->isVisible(), right);
        QCOMPARE(h.page->runLogCard()->isVisible(), runLog);
        QCOMPARE(h.page->versionInfo()->isVisible(), versionInfo);
        QVERIFY(!h.page->news()->isVisible()); // showNews is off
        QVERIFY(!h.page->hero()->isVisible());
        QCOMPARE(h.page->playButton()->text(), play);
        QVERIFY(h.page->playButton()->isEnabled());
        QCOMPARE(h.page->currentVersionId(), m_version->id());
        QCOMPARE(h.page->versionValue()->text(), m_version->id());
        QCOMPARE(h.page->modCountValue()->text(), QStringLiteral("0"));
        QCOMPARE(h.page->accountButton()->text(), QStringLiteral("Steve"));
        QVERIFY(h.page->offlinePill()->isOn());
        QVERIFY(!h.page->onlinePill()->isOn());
        QCOMPARE(h.page->accountLine()->text(),
                 QStringLiteral("离线登录 · UUID ") + config().currentUuid().left(8).toUpper());
        QCOMPARE(h.page->status(), QStringLiteral("离线账号 Steve　·　0 个模组　·　目录 ") + gameDir());
        if (runLog)
            QVERIFY(h.page->inlineLog()->toPlainText().contains(QStringLiteral("[启动器] 已就绪")));
    }

    // A stale lastVersion picks the newest installed version and saves it;
    // with nothing installed the stale id stays and the button offers an install.
    void versionChoice()
    {
        StandInVersion older(QStringLiteral("1.19-home"), QStringLiteral("127.0.0.32"));
        // The release time is moved to 2022, so this version ranks behind the installed one, which
        // has to come first in the list and be picked.
        QJsonObject d = older.description();
        d.insert(QStringLiteral("releaseTime"), QStringLiteral("2022-06-07T00:00:00+00:00"));
        StandInVersion::write(older.descriptionFile(gameDir()), QJsonDocument(d).toJson());
        install();
        // Has to follow install(), which sets lastVersion to an id that exists.
        config().lastVersion = QStringLiteral("gone-1.0");
        HostedPage h;
        QCOMPARE(h.page->currentVersionId(), m_version->id());
        QCOMPARE(config().lastVersion, m_version->id());
        QCOMPARE(h.page->versionCombo()->count(), 2);
        QCOMPARE(h.page->versionCombo()->itemText(1), QStringLiteral("1.19-home"));

        // Now nothing is installed. The stale id is kept and not cleared, while the list shows a
        // single text saying so and is disabled.
        freshFolder();
        config().lastVersion = QStringLiteral("gone-1.0");
        HostedPage empty;
        QCOMPARE(empty.page->currentVersionId(), QStringLiteral("gone-1.0"));
        QCOMPARE(empty.page->versionCombo()->itemText(0), QStringLiteral("未安装版本"));
        QVERIFY(!empty.page->versionCombo()->isEnabled());
    }

    // A second request within the 90 ms is ignored; the hero's memory text
    // goes 8 s later when nothing replaced it.
    void memoryReclaim()
    {
        HostedPage h;
        // The state and the status text change in the call itself and the work comes later, so the
        // second call below falls in between.
        h.page->reclaimMemory();
        QVERIFY(h.page->isReclaiming());
        QCOMPARE(h.page->hero()->memStatus(), QStringLiteral("正在回收…"));
        h.page->reclaimMemory();
        QTRY_VERIFY_WITH_TIMEOUT(!h.page->isReclaiming(), 5000);
        // A single report shows that the second request was dropped and not just put off.
        int reports = 0;
        for (const QString& line : h.page->logLineList())
            reports += line.contains(QStringLiteral("[内存] 优化完成")) ? 1 : 0;
        QCOMPARE(reports, 1);
        // Both wordings are accepted, because how much memory can be given back differs from run
        // to run.
        const QString shown = h.page->hero()->memStatus();
        QVERIFY2(shown.startsWith(QStringLiteral("已释放 ")) || shown.startsWith(QStringLiteral("已是最省状态（已用 ")),
                 qPrintable(shown));
        const QStringList toasts = toastTexts(h.window.get());
        QCOMPARE(toasts.size(), 1);
        QVERIFY(toasts.first() == QStringLiteral("内存还够用，不用清") || toasts.first().startsWith(QStringLiteral("已释放 ")));
        // The text has to be there still after 6 s and be gone at most 5 s later, which puts the
        // expected 8 s in between.
        QTest::qWait(6000);
        QCOMPARE(h.page->hero()->memStatus(), shown);
        QTRY_COMPARE_WITH_TIMEOUT(h.page->hero()->memStatus(), QString(), 5000);
    }

    void noVersionSendsToTheVersionsPage()
    {
        HostedPage h;
        QCOMPARE(h.page->playButton()->text(), QStringLiteral("安装游戏版本"));
        QCOMPARE(h.page->versionValue()->text(), QStringLiteral("未安装"));
        QCOMPARE(h.page->status(), QStringLiteral("在版本页安装一个版本后即可启动"));
        // The two spies show that the press asks for the versions page and never turns into a
        // launch.
        QSignalSpy versions(h.page, &HomePage::gotoVersions);
        QSignalSpy busy(h.page, &HomePage::launchBusyChanged);
        QTest::mouseClick(h.page->playButton(), Qt::LeftButton);
        QCOMPARE(versions.size(), 1);
        QVERIFY(hasLine(h.page, QStringLiteral("[启动器] 还没有可启动的版本")));
        QCOMPARE(toastTexts(h.window.get()), QStringList{QStringLiteral("还没有安装任何版本，先去版本页装一个")});
        QVERIFY(!h.page->overlay()->isVisible());
        QVERIFY(busy.isEmpty());
    }

    // The description is gone: a vanilla install from the file host, no
    // overlay, and the launch is not resumed by itself.
    void missingDescriptionReinstalls()
    {
        // An id is set but no files are laid out, so the page knows which version to ask for and
        // finds no description of it.
        config().lastVersion = m_version->id();
        HostedPage h;
        QSignalSpy installed(VersionManager::instance(), &VersionManager::installFinished);
        QSignalSpy busy(h.page, &HomePage::launchBusyChanged);
        QTest::mouseClick(h.page->playButton(), Qt::LeftButton);
        QVERIFY(hasLine(h.page, QStringLiteral("[启动器] 版本信息缺失，正在重新安装…")));
        QVERIFY(!h.page->overlay()->isVisible());
        QVERIFY(installed.wait(60000) || !installed.isEmpty());
        QVERIFY2(installed.first().at(0).toBool(), qPrintable(installed.first().at(2).toString()));
        QVERIFY(QFileInfo::exists(m_version->descriptionFile(gameDir())));
        QVERIFY(m_version->requestsTo(QStringLiteral("/desc.json")) >= 1);
        QVERIFY(hasLine(h.page, m_version->id() + QStringLiteral("：")));
        QCOMPARE(config().lastVersion, m_version->id());
        QCOMPARE(h.page->versionCombo()->itemText(0), m_version->id());
        // No busy signal came and no game runs: after the install the player has to press the
        // button again.
        QVERIFY(busy.isEmpty());
        QVERIFY(!GameRivivizi::instance()->isRunning());
    }

    void pressWhileRunningDoesNothing()
    {
        install();
        // Keeps the game alive well past the checks; cleanup() ends it.
        writeStandInControl(m_env, {"sleepMs=20000"});
        HostedPage h;
        // Started directly and not through the page, so the page's launch count is still 0 and has
        // to stay 0 after the ignored press.
        QVERIFY(GameRivivizi::instance()->launch(m_version->id()));
        // Lets the first output of the start reach the log before the copy is taken, or a late
        // line would look like an effect of the press.
        QTest::qWait(300);
        const QStringList before = h.page->logLineList();
        QSignalSpy busy(h.page, &HomePage::launchBusyChanged);
        h.page->startLaunch();
        QTest::qWait(500);
        QCOMPARE(h.page->logLineList(), before);
        QVERIFY(!h.page->overlay()->isVisible());
        QVERIFY(busy.isEmpty());
        QCOMPARE(h.page->launchGeneration(), 0);
    }

    // A deleted library comes back from the file host, the game starts, and
    // the overlay fades 500 ms after the window marker.
    void repairThenLaunch()
    {
        install();
        // The one missing file, which is why the log has to report exactly 1 completed file later.
        QFile::remove(m_version->libraryFile(gameDir()));
        const QString record = m_env.tempDir() + QStringLiteral("/repair-record.json");
        // The printed line is the marker for the game window having appeared. The game then runs
        // on for 4 s, so the overlay can fade while it is still up.
        writeStandInControl(m_env, {"record=" + record, "print=[10:11:12] [Render thread/INFO]: Setting user: Steve",
                                    "sleepMs=4000"});
        HostedPage h;
        QSignalSpy busy(h.page, &HomePage::launchBusyChanged);
        QSignalSpy ready(GameRivivizi::instance(), &GameRivivizi::windowReady);
        QSignalSpy exited(GameRivivizi::instance(), &GameRivivizi::exited);
        QTest::mouseClick(h.page->playButton(), Qt::LeftButton);
        // The overlay, the disabled button and the first busy signal come with the click itself,
        // so they are checked without waiting.
        QVERIFY(h.page->overlay()->isVisible());
        QCOMPARE(h.page->overlay()->versionText(), m_version->id());
        QVERIFY(h.page->overlay()->modeText().startsWith(m_version->id() + QStringLiteral(" 原版")));
        QVERIFY(!h.page->playButton()->isEnabled());
        QCOMPARE(busy.size(), 1);
        QCOMPARE(busy.first().at(0).toBool(), true);
        QVERIFY(hasLine(h.page, QStringLiteral("[启动器] 准备启动 %1（8 线程下载引擎就绪）").arg(m_version->id())));

        QTRY_VERIFY_WITH_TIMEOUT(!h.page->content()->isVisible(), 5000);
        QVERIFY(ready.wait(60000) || !ready.isEmpty());
        QVERIFY(hasLine(h.page, QStringLiteral("[启动器] 已补全 1 个缺失文件")));
        QVERIFY(hasLine(h.page, QStringLiteral("Setting user: Steve")));
        QCOMPARE(readFile(m_version->libraryFile(gameDir())), m_version->libraryBytes);
        QCOMPARE(h.page->playButton()->text(), QStringLiteral("游戏运行中"));
        QCOMPARE(h.page->status(), QStringLiteral("游戏进程已启动 · 关闭游戏后可再次启动"));
        QVERIFY(h.page->overlay()->isVisible());
        // The text ends in dots whose number can change, so only the part before the first dot is
        // compared.
        QCOMPARE(h.page->overlay()->activityText().section(QLatin1Char('.'), 0, 0), QStringLiteral("游戏窗口已出现"));
        QTRY_VERIFY_WITH_TIMEOUT(!h.page->overlay()->isVisible(), 5000);
        QVERIFY(h.page->content()->isVisible());
        // An effect left on the content after the fade would keep it drawing through that effect,
        // so it has to be taken off again.
        QVERIFY(!h.page->content()->graphicsEffect());
        // Busy covers the launch only. It ends with the overlay, while the button stays disabled
        // until the game exits.
        QCOMPARE(busy.last().at(0).toBool(), false);
        QVERIFY(!h.page->playButton()->isEnabled());
        QVERIFY(GameRivivizi::instance()->isRunning());

        QVERIFY(exited.wait(30000) || !exited.isEmpty());
        QCOMPARE(h.page->playButton()->text(), QStringLiteral("启动游戏"));
        QVERIFY(h.page->playButton()->isEnabled());
        QVERIFY(recordedPid(record) > 0);
    }

    void missingAssetsAreThePlayersChoice_data()
    {
        QTest::addColumn<bool>("startAnyway");
        QTest::newRow("start anyway") << true;
        QTest::newRow("stop") << false;
    }

    // Asset files the host cannot give: the overlay says how many and why,
    // and the game starts only when the player says so.
    void missingAssetsAreThePlayersChoice()
    {
        QFETCH(bool, startAnyway);
        install();
        // Without the index the repair has to fetch it and gets a 404. That counts as a missing
        // asset file, not as a required one, so the player gets a choice where a lost library
        // would end the launch.
        QFile::remove(m_version->indexFile(gameDir()));
        m_version->server.route(QStringLiteral("/index.json"), FixtureRoute::status(404));
        writeStandInControl(m_env, {"sleepMs=1500"});
        HostedPage h;
        QSignalSpy started(GameRivivizi::instance(), &GameRivivizi::started);
        QTest::mouseClick(h.page->playButton(), Qt::LeftButton);
        LaunchOverlay* overlay = h.page->overlay();
        QTRY_VERIFY_WITH_TIMEOUT(overlay->isAsking(), 60000);
        QVERIFY2(overlay->errorText().startsWith(QStringLiteral("还缺 1 个资源文件（服务器返回 404")),
                 qPrintable(overlay->errorText()));
        QVERIFY(overlay->fileText().contains(QStringLiteral("1 个失败")));
        QVERIFY(overlay->startAnywayButton()->isVisible());
        QVERIFY(overlay->stopButton()->isVisible());
        // Long enough for a start that didn't wait for the player's answer to show up.
        QTest::qWait(600);
        QVERIFY(started.isEmpty());
        QVERIFY2(hasLine(h.page, QStringLiteral("[警告] 1 个文件补全失败：服务器返回 404")),
                 qPrintable(h.page->logLineList().join(QLatin1Char('\n'))));
        if (startAnyway) {
            QTest::mouseClick(overlay->startAnywayButton(), Qt::LeftButton);
            QVERIFY2(started.wait(90000) || !started.isEmpty(), qPrintable(h.page->logLineList().join(QLatin1Char('\n'))));
            QCOMPARE(h.page->playButton()->text(), QStringLiteral("游戏运行中"));
        } else {
            QTest::mouseClick(overlay->stopButton(), Qt::LeftButton);
            QVERIFY(!overlay->isVisible());
            QVERIFY(h.page->content()->isVisible());
            QVERIFY(h.page->playButton()->isEnabled());
            QTest::qWait(600);
            QVERIFY(started.isEmpty());
        }
    }

    void unfetchedRequiredFileEndsWithItsCause_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("cause");
        QTest::newRow("untrusted certificate") << "untrusted" << "证书校验失败：127.0.0.32";
        QTest::newRow("not found") << "404" << "服务器返回 404";
    }

    // A library that could not be fetched ends the launch with the
    // download's reason, before the command line is checked.
    void unfetchedRequiredFileEndsWithItsCause()
    {
        QFETCH(QString, fault);
        QFETCH(QString, cause);
        // The HTTPS server's certificate fails the check because no CA file is passed to
        // pointServices() here, unlike in offlineAccountIsNotRenewed().
        const bool untrusted = fault == QLatin1String("untrusted");
        // Takes the place of the version from init(), so the services are pointed at the new
        // server and its files laid out before the library is removed.
        m_version = std::make_unique<StandInVersion>(QStringLiteral("1.20.4-home"), QStringLiteral("127.0.0.32"),
                                                     untrusted ? FixtureServer::Scheme::Https
                                                               : FixtureServer::Scheme::Http);
        m_env.pointServices(m_version->serviceEntries());
        install();
        QFile::remove(m_version->libraryFile(gameDir()));
        // Only the 404 row needs a changed route. In the other one the connection already fails
        // over the certificate, so no route is reached.
        if (!untrusted)
            m_version->server.route(StandInVersion::libraryUrlPath(), FixtureRoute::status(404));
        HostedPage h;
        QSignalSpy started(GameRivivizi::instance(), &GameRivivizi::started);
        QTest::mouseClick(h.page->playButton(), Qt::LeftButton);
        LaunchOverlay* overlay = h.page->overlay();
        QTRY_VERIFY_WITH_TIMEOUT(overlay->isFailed(), 60000);
        QVERIFY2(overlay->errorText().startsWith(cause), qPrintable(overlay->errorText()));
        QVERIFY(overlay->errorText().contains(QStringLiteral("1 个必需的游戏文件没能补全")));
        // That text belongs to the later check of the command line. If it came up, the player
        // would see a result of the failed download and not its cause.
        QVERIFY2(!overlay->errorText().contains(QStringLiteral("运行库文件不完整")), qPrintable(overlay->errorText()));
        QVERIFY2(overlay->fileText().startsWith(QStringLiteral("补全文件 1 个失败")), qPrintable(overlay->fileText()));
        QCOMPARE(h.page->status(), overlay->errorText());
        QVERIFY(started.isEmpty());
        QVERIFY(h.page->playButton()->isEnabled());
    }

    // Java that cannot run: the failed overlay stays until its back button.
    void failedLaunchWaitsForBack()
    {
        install();
        const QString java = m_env.tempDir() + QStringLiteral("/not-java");
        StandInVersion::write(java, "#!/bin/sh\nexit 0\n");
        // Without the execute permission the file exists and can be set as the Java path, but no
        // process can be started from it.
        QFile::setPermissions(java, QFile::ReadOwner | QFile::WriteOwner);
        config().javaPath = java;
        HostedPage h;
        QSignalSpy busy(h.page, &HomePage::launchBusyChanged);
        QTest::mouseClick(h.page->playButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(h.page->overlay()->isFailed(), 60000);
        const QString error = h.page->overlay()->errorText();
        QVERIFY2(error.startsWith(QStringLiteral("Java 进程启动失败")), qPrintable(error));
        QVERIFY(hasLine(h.page, QStringLiteral("[错误] ") + error));
        QCOMPARE(h.page->status(), error);
        QVERIFY(h.page->playButton()->isEnabled());
        QCOMPARE(busy.last().at(0).toBool(), false);
        // After a pause the overlay still stands and the content is still hidden, since a failure
        // mustn't fade away before the player has read it.
        QTest::qWait(400);
        QVERIFY(h.page->overlay()->isVisible());
        QVERIFY(!h.page->content()->isVisible());
        QVERIFY(h.page->overlay()->backButton()->isVisible());
        QTest::mouseClick(h.page->overlay()->backButton(), Qt::LeftButton);
        QVERIFY(!h.page->overlay()->isVisible());
        QVERIFY(h.page->content()->isVisible());
        QCOMPARE(h.page->playButton()->text(), QStringLiteral("启动游戏"));
    }

    // Without a window marker the overlay goes 12 s after the start.
    void fallbackFadeWithoutWindow()
    {
        install();
        // There is no print entry, so the window marker never comes. The game has to outlast the
        // 12 s, or its exit could end the wait instead of the fallback.
        writeStandInControl(m_env, {"sleepMs=30000"});
        HostedPage h;
        QSignalSpy started(GameRivivizi::instance(), &GameRivivizi::started);
        QTest::mouseClick(h.page->playButton(), Qt::LeftButton);
        QVERIFY(started.wait(60000) || !started.isEmpty());
        QCOMPARE(h.page->overlay()->activityText().section(QLatin1Char('.'), 0, 0), QStringLiteral("等待游戏窗口出现"));
        // After 7 s the overlay must still stand. The next wait allows up to 15 s more, so the
        // fade at 12 s falls in between.
        QTest::qWait(7000);
        QVERIFY(h.page->overlay()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!h.page->overlay()->isVisible(), 15000);
        QVERIFY(h.page->content()->isVisible());
        QCOMPARE(h.page->playButton()->text(), QStringLiteral("游戏运行中"));
    }

    // A cancel within 340 ms: no repair request reaches the host.
    void quickCancelStartsNoRepair()
    {
        install();
        QFile::remove(m_version->libraryFile(gameDir()));
        HostedPage h;
        QSignalSpy busy(h.page, &HomePage::launchBusyChanged);
        QTest::mouseClick(h.page->playButton(), Qt::LeftButton);
        QVERIFY(h.page->overlay()->isVisible());
        // Follows the first click at once, before the 340 ms are over after which the repair would
        // begin.
        QTest::mouseClick(h.page->overlay()->cancelButton(), Qt::LeftButton);
        QCOMPARE(h.page->status(), QStringLiteral("已取消启动"));
        QVERIFY(hasLine(h.page, QStringLiteral("[启动器] 已取消启动")));
        QCOMPARE(busy.last().at(0).toBool(), false);
        QTRY_VERIFY_WITH_TIMEOUT(!h.page->overlay()->isVisible(), 3000);
        QVERIFY(h.page->content()->isVisible());
        // Well past the 340 ms, so a repair that hadn't been called off would have reached the
        // server by now.
        QTest::qWait(800);
        QCOMPARE(m_version->server.requestCount(), 0);
        QVERIFY(!QFileInfo::exists(m_version->libraryFile(gameDir())));
        QVERIFY(!GameRivivizi::instance()->isRunning());
        QVERIFY(h.page->playButton()->isEnabled());
    }

    // Escape during a slow repair ends that repair only; another download
    // from the same host goes on.
    void cancelDuringSlowRepair()
    {
        install();
        QFile::remove(m_version->libraryFile(gameDir()));
        // Slowed down so that the repair is still loading when Escape comes. The other file has
        // its own queue on the same host, which shows whether the cancel stays with the repair.
        m_version->server.route(StandInVersion::libraryUrlPath(), FixtureRoute::bytes(m_version->libraryBytes).throttle(4096));
        const QByteArray other(400 * 1024, 'o');
        m_version->server.route(QStringLiteral("/other.bin"), FixtureRoute::bytes(other).throttle(24 * 1024));
        DownloadQueue queue;
        DownloadJob job;
        job.url = QUrl(m_version->server.url(QStringLiteral("/other.bin")));
        job.dest = m_env.tempDir() + QStringLiteral("/other.bin");
        job.size = other.size();
        job.sha1 = StandInVersion::sha1Of(other);
        queue.addJob(job);
        QSignalSpy queueDone(&queue, &DownloadQueue::finished);
        queue.start(2);

        HostedPage h;
        QSignalSpy repaired(VersionManager::instance(), &VersionManager::repairFinished);
        QTest::mouseClick(h.page->playButton(), Qt::LeftButton);
        // The cancel has to hit a running repair, so the case waits for the library request and
        // then makes sure that the other download isn't done yet.
        QTRY_VERIFY_WITH_TIMEOUT(m_version->requestsTo(StandInVersion::libraryUrlPath()) > 0, 30000);
        QVERIFY(queueDone.isEmpty());
        QTest::keyClick(h.page->overlay(), Qt::Key_Escape);
        QVERIFY(hasLine(h.page, QStringLiteral("[启动器] 已取消启动")));
        QVERIFY(repaired.wait(20000) || !repaired.isEmpty());
        QCOMPARE(repaired.first().at(2).toString(), QStringLiteral("补全已取消"));
        QTRY_VERIFY_WITH_TIMEOUT(!h.page->overlay()->isVisible(), 3000);
        // A cancelled repair also leaves a file missing, but it must not be logged like one that
        // failed.
        QVERIFY(!hasLine(h.page, QStringLiteral("[警告]")));
        QVERIFY(queueDone.wait(30000) || !queueDone.isEmpty());
        QCOMPARE(queueDone.first().at(0).toInt(), 0);
        QCOMPARE(readFile(job.dest), other);
        QTest::qWait(600);
        QVERIFY(!GameRivivizi::instance()->isRunning());
    }

    // A relaunch within 1.2 s of a cancel is left alone by the old
    // follow-ups, and the old content fade never hides the new content.
    void relaunchAfterCancel()
    {
        install();
        QFile::remove(m_version->libraryFile(gameDir()));
        m_version->server.route(StandInVersion::libraryUrlPath(), FixtureRoute::bytes(m_version->libraryBytes).throttle(8192));
        HostedPage h;
        QTest::mouseClick(h.page->playButton(), Qt::LeftButton);
        QTest::mouseClick(h.page->overlay()->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!h.page->overlay()->isVisible(), 3000);
        QTest::mouseClick(h.page->playButton(), Qt::LeftButton);
        // The cancelled launch counts too, so the second press gives 2.
        QCOMPARE(h.page->launchGeneration(), 2);
        QVERIFY(h.page->overlay()->isVisible());
        QTest::qWait(1500); // past the old 1200 ms follow-up
        QVERIFY(h.page->overlay()->isVisible());
        QVERIFY(!h.page->overlay()->isFailed());
        QVERIFY(h.page->overlay()->cancelButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(m_version->requestsTo(StandInVersion::libraryUrlPath()) > 0, 20000);
        QTest::mouseClick(h.page->overlay()->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!h.page->overlay()->isVisible(), 3000);

        // Two launches begun 30 ms apart, the second cancelled: its
        // content comes back and nothing of the first hides it later.
        h.page->startLaunch();
        QTest::qWait(30);
        h.page->startLaunch();
        // A launch begun while another is still starting is accepted as well, so the count goes
        // from 2 to 4.
        QCOMPARE(h.page->launchGeneration(), 4);
        QTest::mouseClick(h.page->overlay()->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!h.page->overlay()->isVisible(), 3000);
        // Leaves time for a leftover content fade of the first launch to end and hide the content,
        // which the two checks below rule out.
        QTest::qWait(800);
        QVERIFY(h.page->content()->isVisible());
        QVERIFY(!h.page->content()->graphicsEffect());
    }

    // An offline account is never renewed, even with an expired token.
    void offlineAccountIsNotRenewed()
    {
        install();
        MsServicesStandIn ms(m_env);
        // The login server is reachable, so an attempt to renew would show in its request count.
        m_env.pointServices(QJsonObject{{QStringLiteral("microsoftLogin"), ms.login.origin()},
                                        {QStringLiteral("gameLibraries"), m_version->server.origin()},
                                        {QStringLiteral("gameFileHosts"), QJsonArray{m_version->server.origin()}}},
                            TestCa::caFile());
        // Far in the past, so the offline flag alone can keep this account from being renewed.
        config().accounts.first().expiresAt = 1;
        HostedPage h;
        QTest::mouseClick(h.page->playButton(), Qt::LeftButton);
        QVERIFY(h.page->overlay()->isVisible());
        QTest::mouseClick(h.page->overlay()->cancelButton(), Qt::LeftButton);
        QCOMPARE(ms.login.requestCount(), 0);
    }

    // A Microsoft sign-in whose expiry is now is renewed before the overlay.
    void expiredSignInIsRenewed()
    {
        install();
        MsServicesStandIn ms(m_env);
        config().msClientId = QStringLiteral("client-0123");
        Account online;
        online.name = QStringLiteral("Alex");
        online.offline = false;
        online.accessToken = QStringLiteral("old-game-token");
        online.refreshToken = QString::fromLatin1(MsServicesStandIn::kMsRefresh);
        online.uuid = QStringLiteral("0123456789abcdef0123456789abcdef");
        online.expiresAt = QDateTime::currentMSecsSinceEpoch();
        config().accounts = {online};
        HostedPage h;
        QCOMPARE(h.page->accountLine()->text(), QStringLiteral("微软正版 · UUID 01234567"));
        QVERIFY(h.page->onlinePill()->isOn());
        QSignalSpy accountChanged(h.page, &HomePage::accountChanged);
        // The handler below is set before the click, because the click doesn't return while the
        // page's modal dialog is open.
        QString dialogClass;
        // The dialog accepts itself once the renewal is through.
        whenModal([&](QWidget* modal) {
            dialogClass = QString::fromLatin1(modal->metaObject()->className());
            QTRY_VERIFY_WITH_TIMEOUT(!modal->isVisible(), 20000);
        });
        QTest::mouseClick(h.page->playButton(), Qt::LeftButton);
        QCOMPARE(dialogClass, QStringLiteral("MsLoginDialog"));
        QCOMPARE(accountChanged.size(), 1);
        const Account& renewed = config().currentAccount();
        QCOMPARE(renewed.accessToken, QString::fromLatin1(MsServicesStandIn::kGameToken));
        // The renewal takes over the name and UUID of the profile the server returns, here in
        // place of Alex. The dashes are removed before comparing, so either way of writing the
        // UUID passes.
        QCOMPARE(renewed.name, QStringLiteral("Notch"));
        QCOMPARE(QString(renewed.uuid).remove(QLatin1Char('-')), QStringLiteral("069a79f444e94726a5befca90e38aaf5"));
        QVERIFY(renewed.expiresAt > QDateTime::currentMSecsSinceEpoch());
        QVERIFY(h.page->overlay()->isVisible());
        QTest::mouseClick(h.page->overlay()->cancelButton(), Qt::LeftButton);
        // A second config object loads from disk, so this checks the saved file and not the shared
        // instance.
        RiviviziConfig stored;
        stored.load();
        QCOMPARE(stored.accounts.first().accessToken, QString::fromLatin1(MsServicesStandIn::kGameToken));
    }

    // A failed renewal stops the launch, opens the account dialog and
    // writes nothing of the account.
    void failedRenewalStops()
    {
        install();
        MsServicesStandIn ms(m_env);
        config().msClientId = QStringLiteral("client-0123");
        Account online;
        online.name = QStringLiteral("Alex");
        online.offline = false;
        online.accessToken = QStringLiteral("old-game-token");
        // Differs from the token in expiredSignInIsRenewed(), and the renewal with it fails.
        online.refreshToken = QStringLiteral("revoked-refresh-token");
        online.expiresAt = QDateTime::currentMSecsSinceEpoch() - 60000;
        config().accounts = {online};
        // Saved first, so the file holds a state to compare with at the end: the failed renewal
        // has to leave both tokens and the expiry as they are here.
        config().save();
        HostedPage h;
        QStringList dialogs;
        whenModal([&](QWidget* login) {
            dialogs << QString::fromLatin1(login->metaObject()->className());
            QAbstractButton* retry = buttonNamed(login, QStringLiteral("重试"));
            QVERIFY(retry);
            QTRY_VERIFY_WITH_TIMEOUT(retry->isVisible(), 20000);
            // Has to be set before reject(): that ends the sign-in dialog, and the page then opens
            // the account dialog while the click is still being handled.
            whenModal([&](QWidget* accounts) { dialogs << QString::fromLatin1(accounts->metaObject()->className()); });
            qobject_cast<QDialog*>(login)->reject();
        });
        QSignalSpy busy(h.page, &HomePage::launchBusyChanged);
        QTest::mouseClick(h.page->playButton(), Qt::LeftButton);
        QCOMPARE(dialogs, (QStringList{QStringLiteral("MsLoginDialog"), QStringLiteral("AccountDialog")}));
        QVERIFY(hasLine(h.page, QStringLiteral("[启动器] 微软登录没能续上，去账户里重新登录一次")));
        QVERIFY(!h.page->overlay()->isVisible());
        QVERIFY(busy.isEmpty());
        QCOMPARE(config().currentAccount().accessToken, QStringLiteral("old-game-token"));
        RiviviziConfig stored;
        stored.load();
        QCOMPARE(stored.accounts.size(), 1);
        QCOMPARE(stored.accounts.first().accessToken, QStringLiteral("old-game-token"));
        QCOMPARE(stored.accounts.first().refreshToken, QStringLiteral("revoked-refresh-token"));
        QCOMPARE(stored.accounts.first().expiresAt, online.expiresAt);
    }

    // With closeOnLaunch the faded overlay of a running game lets the game
    // go and closes the window; the game lives on in its own session.
    void closeOnLaunchClosesTheWindow()
    {
        install();
        config().closeOnLaunch = true;
        const QString record = m_env.tempDir() + QStringLiteral("/close-record.json");
        const QString marker = m_env.tempDir() + QStringLiteral("/close-marker.txt");
        const QString release = m_env.tempDir() + QStringLiteral("/close-release");
        // record gives the process id and print the window marker. holdUntil keeps the game alive
        // until the release file exists. The crash report entries only make the game write a file,
        // the marker, which shows that it still works.
        writeStandInControl(m_env, {"record=" + record, "print=[10:11:12] [Render thread/INFO]: Setting user: Steve",
                                    "holdUntil=" + release, "crashReport=" + marker, "crashText=done"});
        int watchdogs = 0;
        MainWindow w;
        // Both hooks are replaced, so the close counts the watchdog instead of starting it and
        // doesn't quit the test program.
        w.startCloseWatchdog = [&] { ++watchdogs; };
        w.quitApplication = [] {};
        w.resize(1200, 780);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(w.home()->playButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 60000);
        QCOMPARE(watchdogs, 1);
        // False although the process lives on: the launcher has let it go. cleanup() therefore
        // won't end it, and the case has to do so through the release file.
        QVERIFY(!GameRivivizi::instance()->isRunning());
        QVERIFY(hasLine(w.home(), QStringLiteral("[启动器] 游戏继续运行，启动器不再跟随")));
        const qint64 pid = recordedPid(record);
        QVERIFY(pid > 0);
        // A session id equal to the process id means that the game leads a session of its own and
        // isn't tied to the launcher's.
        QCOMPARE(static_cast<qint64>(::getsid(static_cast<pid_t>(pid))), pid);
        // Signal 0 delivers nothing; it only tells whether the process exists.
        QVERIFY(::kill(static_cast<pid_t>(pid), 0) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 30000);
        QVERIFY(writeFile(release, "go"));
        // kill() still succeeds for an ended process that hasn't been reaped, so this waits for
        // the end and the reaping.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(static_cast<pid_t>(pid), 0) != 0, 15000);
    }

    // The same in a launcher process of its own (this test program run as a
    // child): the process ends after the close, the game lives on.
    void closeOnLaunchInAChildProcess()
    {
        install();
        const QString record = m_env.tempDir() + QStringLiteral("/child-record.json");
        const QString marker = m_env.tempDir() + QStringLiteral("/child-marker.txt");
        const QString release = m_env.tempDir() + QStringLiteral("/child-release");
        const QString control = writeStandInControl(
            m_env, {"record=" + record, "print=[10:11:12] [Render thread/INFO]: Setting user: Steve",
                    "holdUntil=" + release, "crashReport=" + marker, "crashText=done"});
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child works with the folder and version laid out here, and its game reads the same
        // control file, so the record and marker end up where this case looks for them.
        environment.insert(QStringLiteral("VR_HOME_CHILD_GAMEDIR"), gameDir());
        environment.insert(QStringLiteral("VR_HOME_CHILD_VERSION"), m_version->id());
        environment.insert(QStringLiteral("GAMESTUB_CONTROL"), control);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The argument names one test function. The child runs that one, with the setup and
        // cleanup functions around it, and doesn't start this case again.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childLaunchesAndCloses")});
        QVERIFY(child.waitForStarted(20000));
        QVERIFY(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitCode() == 0, qPrintable(output));
        // A skipped test also exits with 0, so the PASS line is needed to prove that the launch
        // took place.
        QVERIFY2(output.contains(QStringLiteral("PASS   : HomePageTest::childLaunchesAndCloses")), qPrintable(output));
        const qint64 pid = recordedPid(record);
        QVERIFY(pid > 0);
        // The child has finished by now, so the launcher process is gone and the game is on its
        // own.
        QVERIFY2(::kill(static_cast<pid_t>(pid), 0) == 0, "the game ended with the launcher");
        QCOMPARE(static_cast<qint64>(::getsid(static_cast<pid_t>(pid))), pid);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 30000);
        QCOMPARE(readFile(marker), QByteArray("done"));
        QVERIFY(writeFile(release, "go"));
        QTRY_VERIFY_WITH_TIMEOUT(::kill(static_cast<pid_t>(pid), 0) != 0, 15000);
    }

    // Only as the child of the case above.
    void childLaunchesAndCloses()
    {
        const QString folder = qEnvironmentVariable("VR_HOME_CHILD_GAMEDIR");
        // In a normal run of the program the variable isn't set, and the case skips itself.
        if (folder.isEmpty())
            QSKIP("runs as a child process only");
        // Replaces the folder that init() prepared with the parent's, since the installed version
        // lies there.
        useStandInSettings(folder);
        config().lastVersion = qEnvironmentVariable("VR_HOME_CHILD_VERSION");
        config().closeOnLaunch = true;
        MainWindow w;
        w.startCloseWatchdog = [] {};
        w.quitApplication = [] {};
        w.resize(1200, 780);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(w.home()->playButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 60000);
        QVERIFY(!GameRivivizi::instance()->isRunning());
    }

    // A download still running keeps the launcher open, with a log line.
    void closeOnLaunchWaitsForDownloads()
    {
        install();
        config().closeOnLaunch = true;
        writeStandInControl(m_env, {"print=[10:11:12] [Render thread/INFO]: Setting user: Steve", "sleepMs=20000"});
        const QByteArray slow(256 * 1024, 's');
        // Slowed down so that the file is still loading when the overlay has faded and the close
        // would be due.
        m_version->server.route(QStringLiteral("/slow.bin"), FixtureRoute::bytes(slow).throttle(8192));
        DownloadQueue queue;
        DownloadJob job;
        job.url = QUrl(m_version->server.url(QStringLiteral("/slow.bin")));
        job.dest = m_env.tempDir() + QStringLiteral("/slow.bin");
        job.size = slow.size();
        queue.addJob(job);
        queue.start(1);

        MainWindow w;
        w.startCloseWatchdog = [] {};
        w.quitApplication = [] {};
        w.resize(1200, 780);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(w.home()->playButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(hasLine(w.home(), QStringLiteral("[启动器] 还有下载任务在进行，启动器暂不自动关闭")), 60000);
        QVERIFY(w.isVisible());
        QVERIFY(GameRivivizi::instance()->isRunning());
        // Ends the download before the queue goes out of scope. The game is left to cleanup().
        queue.cancel();
        QTest::qWait(300);
    }

    // A game that exits 1 before its window shows the crash dialog, and the
    // launcher stays.
    void crashBeforeWindowKeepsTheLauncher()
    {
        install();
        config().closeOnLaunch = true;
        // The report goes into the crash-reports folder of the game folder. The game prints no
        // window marker and ends with 1 after half a second, which makes it a crash before the
        // window.
        writeStandInControl(m_env, {"crashReport=" + gameDir() + "/crash-reports/crash-2024-01-01_10.00.00-client.txt",
                                    "sleepMs=500", "exit=1"});
        MainWindow w;
        int watchdogs = 0;
        w.startCloseWatchdog = [&] { ++watchdogs; };
        w.quitApplication = [] {};
        w.resize(1200, 780);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QString dialogClass;
        QString texts;
        // Set before the click, because the dialog appears later, while the QTRY macro polls. The
        // texts are copied inside the handler, as the dialog may be gone afterwards.
        whenModal([&](QWidget* modal) {
            dialogClass = QString::fromLatin1(modal->metaObject()->className());
            texts = boxTexts(modal);
        });
        QTest::mouseClick(w.home()->playButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialogClass, QStringLiteral("CrashDialog"), 60000);
        QVERIFY2(texts.contains(QStringLiteral("stand-in failure")) || texts.contains(QStringLiteral("Stand-in crash")),
                 qPrintable(texts));
        // closeOnLaunch is on, so a close that the crash didn't call off would have time to happen
        // here.
        QTest::qWait(800);
        QVERIFY(w.isVisible());
        QCOMPARE(watchdogs, 0);
        QVERIFY(!w.home()->overlay()->isVisible());
        QVERIFY(w.home()->playButton()->isEnabled());
    }
};

// HomePageTest declares Q_OBJECT in a .cpp, so its moc code has to be included here, after the
// class.
VR_UI_TEST_MAIN(HomePageTest)
#include "tst_homepage.moc"
