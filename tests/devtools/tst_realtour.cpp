// The real end-to-end tour and the full feature tour against loopback
// stand-ins: Modrinth, the Java vendor, the version host, the relay and the
// game stand-in. The real tour's waits run on the test-only time scale; the
// full feature tour runs at real time.
#include "app/HomePage.h"
#include "app/MainWindow.h"
#include "devtools/DeveloperHarness.h"
#include "devtools/RealTour.h"
#include "foundation/RiviviziConfig.h"
#include "game/GameRivivizi.h"
#include "game/JavaManager.h"
#include "net/Probe.h"
#include "tests/app/HomeFixtures.h"
#include "tests/devtools/TourRun.h"
#include "tests/game/VendorFixture.h"
#include "tests/support/ModPlatformStandIn.h"
#include "tests/support/NtfyRelay.h"
#include "tests/ui/UiTestMain.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTimer>

#include <memory>

using namespace vendorfixture;

namespace {

// Runs the launcher's tours in two ways, inside this process on a MainWindow or as a separate
// program, and judges them by captions, log lines, saved settings and files on disk. The cases
// share one environment and one set of loopback servers made in initTestCase; init empties the
// game folder and resets the settings before each case, and cleanup puts the default Java packages
// back. In-process cases call runRealTour and poll the tour's step number while the event loop
// runs. Program cases write a launcher config first, then go through runTour and read the
// program's stderr once it has ended.
const QByteArray kJava25 = "#!/bin/sh\necho 'openjdk version \"25.0.1\" 2025-10-21' >&2\n";
// Like the Java 25 script, this ignores its arguments and only prints a version banner on stderr,
// where java -version prints it. It can answer a version check but cannot run a game.
const QByteArray kJava21 = "#!/bin/sh\necho 'openjdk version \"21.0.5\" 2024-10-15' >&2\n";

// Every text the caption label showed, in order, sampled every 20 ms.
class CaptionWatch : public QObject {
public:
    // The first sample comes 20 ms after construction, so the watch has to exist before the tour
    // starts. A text that stays for less than 20 ms can be missed. The timer is a child of the
    // watch, so sampling stops with it; the label must live at least as long.
    explicit CaptionWatch(QLabel* label) : m_label(label)
    {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            const QString text = m_label->text();
            // Only a repeat of the last entry is dropped: the samples A, A, B, A are stored as A,
            // B, A. An empty label adds nothing.
            if (!text.isEmpty() && (seen.isEmpty() || seen.last() != text))
                seen << text;
        });
        timer->start(20);
    }
    QStringList seen;

private:
    QLabel* m_label;
};

// The stand-in versions' natives archive lives only on the disk (it has no
// address to fetch it from), as a player's own copy would.
void layOutNatives(const QString& gameDir)
{
    // Has to run after init, which removes the whole game folder, and before the program that
    // needs the archive starts.
    const QString path = gameDir + QStringLiteral("/libraries/") + StandInVersion::nativesPath();
    QDir().mkpath(QFileInfo(path).path());
    const natives::ElfTarget machine = natives::thisMachine();
    // The library carries this machine's own ELF class and machine type, so it fits whatever
    // architecture the test runs on.
    zip::writeStored(path, {{QStringLiteral("liblwjgl.so"), gamefixtures::elfObject(machine.elfClass, machine.machine, 256)}});
}

} // namespace

// Members are destroyed in reverse order of declaration, so the servers go down before the
// environment they were set up with.
class RealTourTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void launchOnlyRunsTheLastSteps();
    void downloadsOnlyWithoutTheMod();
    void modrinthThatNeverAnswersTimesOut();
    void realProgramWalksEveryStep();
    void fullFeatureTourDoesTheRealWork();

private:
    std::unique_ptr<MainWindow> newWindow();
    // The launcher on one tour, its waits on the time scale.
    LauncherRun runTour(const QString& mode, int scalePercent);
    // stallMs > 0: every copy of the package pauses that long after its first bytes.
    void serveJava(int major, const QString& type, const QByteArray& script, int stallMs = 0);
    // The version host, Modrinth, the Java vendor and, when given, the relay.
    QJsonObject serviceEntries(const StandInVersion& version, const QString& relay) const;

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<StandInVersion> m_version;
    std::unique_ptr<ModPlatformStandIn> m_platforms;
    std::unique_ptr<FixtureServer> m_vendor;
    // Set by the window hooks that newWindow installs, and cleared in init, so a close seen in one
    // case cannot satisfy the wait of the next.
    bool m_closed = false;
};

void RealTourTest::initTestCase()
{
    // The cases open and close windows one after another. With Qt's default, closing the last one
    // would ask the application to quit while later cases still need its event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    m_env = std::make_unique<TestEnv>();
    m_env->fenceServices();
    m_version = std::make_unique<StandInVersion>(QStringLiteral("26.3"));
    m_platforms = std::make_unique<ModPlatformStandIn>();
    ModPlatformStandIn::Project sodium{QStringLiteral("AANobbMI"), QStringLiteral("sodium"), QStringLiteral("Sodium")};
    sodium.versions << ModPlatformStandIn::version(QStringLiteral("sodium26"), {QStringLiteral("26.3")},
                                                   {QStringLiteral("fabric")}, QStringLiteral("sodium-0.7.jar"));
    m_platforms->addProject(sodium);
    m_vendor = std::make_unique<FixtureServer>(QStringLiteral("127.0.0.12"), FixtureServer::Scheme::Https);
    // The order counts: each call takes over the shared /m1/ and /p1/ prefixes, so after these two
    // lines they hand out the JDK 21 archive, while /pkg/ and the asset answers stay separate for
    // each version.
    serveJava(25, QStringLiteral("jre"), kJava25);
    serveJava(21, QStringLiteral("jdk"), kJava21);

    // The servers have to exist by now, because the entries are built from their origins. The
    // empty relay leaves signalRelay out.
    m_env->pointServices(serviceEntries(*m_version, QString()), TestCa::caFile());
}

QJsonObject RealTourTest::serviceEntries(const StandInVersion& version, const QString& relay) const
{
    QJsonObject entries = version.serviceEntries();
    const QJsonObject mods = m_platforms->serviceEntries();
    for (auto it = mods.begin(); it != mods.end(); ++it)
        entries.insert(it.key(), it.value());
    const QString vendor = m_vendor->origin();
    // All four vendor addresses lead to the one server, yet serveJava gives it an answer only
    // under the /v3/assets/latest path.
    for (const char* key : {"adoptiumApi", "azulApi", "libericaApi", "correttoDownloads"})
        entries.insert(QLatin1String(key), vendor);
    entries.insert(QStringLiteral("adoptiumMirrors"), QJsonArray{vendor + QStringLiteral("/m1")});
    entries.insert(QStringLiteral("downloadProxies"), QJsonArray{vendor + QStringLiteral("/p1/")});
    if (!relay.isEmpty())
        entries.insert(QStringLiteral("signalRelay"), relay);
    return entries;
}

// Publishes one package at three places and the asset answer that describes it. For 25 and jre the
// file is OpenJDK25U-jre_x64_linux_hotspot.tar.gz and holds jdk-25-jre/bin/java. The cases and
// cleanup call it again for the same version to replace what was served before.
void RealTourTest::serveJava(int major, const QString& type, const QByteArray& script, int stallMs)
{
    const QString name = QStringLiteral("OpenJDK%1U-%2_x64_linux_hotspot.tar.gz").arg(major).arg(type);
    const QByteArray archive = tarGz(m_env->root() + QStringLiteral("/pkg%1").arg(major),
                                     {{QStringLiteral("jdk-%1-%2/bin/java").arg(major).arg(type), script}});
    const QString link = m_vendor->url(QStringLiteral("/pkg/") + name);
    // Builds a fresh route for each place, so the direct link, the mirror and the proxy carry the
    // same bytes and the same stall.
    auto package = [&] {
        FixtureRoute route = FixtureRoute::bytes(archive);
        if (stallMs > 0)
            route.stall(64, stallMs);
        return route;
    };
    m_vendor->route(QStringLiteral("/pkg/") + name, package());
    m_vendor->routePrefix(QStringLiteral("/m1/"), package());
    m_vendor->routePrefix(QStringLiteral("/p1/"), package());
    // Size and SHA-256 are taken from the archive just built, so the answer keeps matching the
    // package when a case swaps the script. This answer is not stalled, even when the package is.
    m_vendor->route(QStringLiteral("/v3/assets/latest/%1/hotspot").arg(major),
                    FixtureRoute::json(temurinAnswer(link, name, archive.size(), sha256Hex(archive))));
}

void RealTourTest::init()
{
    QDir(m_env->gameDir()).removeRecursively();
    QDir().mkpath(m_env->gameDir());
    useStandInSettings(m_env->gameDir());
    // A version other than 26.3, so a later check that finds 26.3 shows that the tour stored it.
    RiviviziConfig::instance().lastVersion = QStringLiteral("1.20.4-earlier");
    probe::clearCache();
    m_closed = false;
    // Percent of the normal waiting time, for tours run in this process. A program started by
    // runTour gets its own value instead.
    qputenv("MARROW_TOUR_TIME_SCALE", "20");
}

// Qt Test calls this after a failed case too, so a stalled package, a tour switch or a running
// game does not reach the next case. The Java packages are served in the same order as in
// initTestCase, which leaves the shared prefixes on JDK 21 again.
void RealTourTest::cleanup()
{
    serveJava(25, QStringLiteral("jre"), kJava25);
    serveJava(21, QStringLiteral("jdk"), kJava21);
    qunsetenv("MARROW_TOUR_TIME_SCALE");
    qunsetenv("MARROW_TOUR_NOMOD");
    qunsetenv("MARROW_TOUR_DLONLY");
    GameRivivizi::instance()->stop();
}

LauncherRun RealTourTest::runTour(const QString& mode, int scalePercent)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("MARROW_WIN_SIZE"), QStringLiteral("1100x720"));
    env.insert(QStringLiteral("MARROW_TOUR_TIME_SCALE"), QString::number(scalePercent));
    // Read from this process at the moment of the call, so the control file has to be arranged
    // before runTour, not after it.
    env.insert(QStringLiteral("GAMESTUB_CONTROL"), qEnvironmentVariable("GAMESTUB_CONTROL"));
    const LauncherRun run = runLauncherServed({mode}, 400000, env);
    return run;
}

// Gives back null when the window is not exposed in time, so callers check the pointer before they
// use it. The harness is installed before the window is shown, and the cases reach the tour
// through it.
std::unique_ptr<MainWindow> RealTourTest::newWindow()
{
    auto window = std::make_unique<MainWindow>();
    devmode::DeveloperHarness::install(*window);
    // Both ways of ending are replaced by a flag. The tour closes the launcher at its end, and
    // here that must not take the test process with it.
    window->startCloseWatchdog = [this] { m_closed = true; };
    window->quitApplication = [this] { m_closed = true; };
    window->resize(1100, 720);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

void RealTourTest::launchOnlyRunsTheLastSteps()
{
    // The version is put on the disk and saved as the last one before the window is built, so the
    // launch has something to select and needs no install step.
    m_version->layOut(m_env->gameDir());
    RiviviziConfig::instance().lastVersion = m_version->id();
    RiviviziConfig::instance().save();
    writeStandInControl(*m_env, {QStringLiteral("print=[main] Setting user: Steve"), QStringLiteral("sleepMs=60000")});
    auto window = newWindow();
    QVERIFY(window);
    CaptionWatch captions(window->tourCaptionLabel());
    StderrCapture capture;
    window->runRealTour(true);
    // Checked without waiting: the launch-only tour already stands at step 9 when runRealTour
    // returns.
    QCOMPARE(devmode::DeveloperHarness::of(*window)->realTour().step(), 9);
    QVERIFY(QTest::qWaitFor([&] { return devmode::DeveloperHarness::of(*window)->realTour().step() == 12; }, 120000));
    QVERIFY(QTest::qWaitFor([&] { return m_closed; }, 20000));
    const QString log = capture.text();
    // value(0) gives an empty string when no caption was seen, so that shows up as a failed
    // comparison. The last() further down is reached only after the list has been found non-empty.
    QCOMPARE(captions.seen.value(0), QStringLiteral("⑥ 真实启动 26.3 · 组装 classpath 与 JVM 参数"));
    QVERIFY2(captions.seen.contains(QStringLiteral("⑥ 游戏进程已启动 · 等待主菜单")), qPrintable(captions.seen.join('|')));
    QCOMPARE(captions.seen.last(), QStringLiteral("⑦ 测试完成 · 关闭游戏"));
    QVERIFY(log.contains(QStringLiteral("[tour] 选择 verCombo = 26.3\n")));
    QVERIFY(log.contains(QStringLiteral("[tour] 点击 playGame (enabled=1 visible=1)\n")));
    QVERIFY2(log.contains(QStringLiteral("[game] ")), qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("[real] mod:")));
    QVERIFY(!GameRivivizi::instance()->isRunning());
    QCOMPARE(RiviviziConfig::instance().lastVersion, m_version->id());
}

void RealTourTest::downloadsOnlyWithoutTheMod()
{
    qputenv("MARROW_TOUR_NOMOD", "1");
    qputenv("MARROW_TOUR_DLONLY", "");
    // The download page shows only for a download still running after the
    // step's delay; the Java 25 package takes its time, so one always is.
    serveJava(25, QStringLiteral("jre"), kJava25, 1500);
    auto window = newWindow();
    QVERIFY(window);
    QList<int> pages;
    // Records changes only, so the page shown before this connection does not appear in the list.
    connect(window->stack(), &QStackedWidget::currentChanged, this, [&](int page) { pages << page; });
    CaptionWatch captions(window->tourCaptionLabel());
    StderrCapture capture;
    window->runRealTour(false);
    // The tour starts at the step that modrinthThatNeverAnswersTimesOut reaches once its mod step
    // gives up.
    QCOMPARE(devmode::DeveloperHarness::of(*window)->realTour().step(), 3);
    QVERIFY(QTest::qWaitFor([&] { return devmode::DeveloperHarness::of(*window)->realTour().step() == 12; }, 300000));
    QVERIFY(QTest::qWaitFor([&] { return m_closed; }, 20000));   // 5.2 s after the install
    const QString log = capture.text();
    const QString seen = captions.seen.join(QLatin1Char('|'));
    // Checks that each caption appeared, not their order. The literals are UTF-8 bytes and need
    // fromUtf8 to compare equal.
    for (const char* caption : {"③ 下载 JRE 25 · Eclipse Temurin（26.3 需要 Java 25）", "③ JRE 25 就绪",
                                "④ 下载 JDK 21 · 带编译器，方便做模组", "④ JDK 21 就绪",
                                "⑤ 安装原版 26.3 · 客户端 + 依赖库 + 资源索引", "⑤ 26.3 已安装 · 四类真实下载完成"})
        QVERIFY2(captions.seen.contains(QString::fromUtf8(caption)), qPrintable(caption + QStringLiteral(" in ") + seen));
    // One line for JRE 25 and one for JDK 21.
    QCOMPARE(log.count(QStringLiteral("[real] java ok=1 ")), 2);
    QVERIFY2(log.contains(QStringLiteral("[real] install 26.3 ok=1")), qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("[real] mod:")));
    QVERIFY(!pages.contains(2));   // the mods page was never shown
    QVERIFY(pages.contains(3));    // the downloads were
    QVERIFY(!log.contains(QStringLiteral("playGame")));   // no launch
    QVERIFY(QFile::exists(m_version->jarFile(m_env->gameDir())));
}

void RealTourTest::modrinthThatNeverAnswersTimesOut()
{
    // Replaces the 20 from init, so the wait for the missing answer takes a twentieth of its
    // normal time.
    qputenv("MARROW_TOUR_TIME_SCALE", "5");
    // The route sends no byte and then pauses without end, so only the tour's own time limit can
    // move it past the mod step.
    m_platforms->modrinth.route(QStringLiteral("/v2/project/sodium"), FixtureRoute::json("{}").stall(0, -1));
    auto window = newWindow();
    QVERIFY(window);
    window->runRealTour(false);
    // The start saved the version the tour installs later.
    QFile stored(RiviviziConfig::configPath());
    QVERIFY(stored.open(QIODevice::ReadOnly));
    // init had set another version and nothing is awaited in between, so 26.3 was written before
    // runRealTour returned.
    QCOMPARE(QJsonDocument::fromJson(stored.readAll()).object().value("lastVersion").toString(), QStringLiteral("26.3"));
    QCOMPARE(window->stack()->currentIndex(), 2);
    QCOMPARE(window->tourCaptionLabel()->text(), QStringLiteral("① 下载模组 · Modrinth 搜 Sodium"));
    QVERIFY(QTest::qWaitFor([&] { return devmode::DeveloperHarness::of(*window)->realTour().step() == 3; }, 60000));
    QCOMPARE(window->tourCaptionLabel()->text(), QStringLiteral("② Sodium 安装超时"));
    // It goes on to the Java steps.
    QVERIFY(QTest::qWaitFor([&] { return devmode::DeveloperHarness::of(*window)->realTour().step() == 4; }, 10000));
    QVERIFY(window->tourCaptionLabel()->text().startsWith(QStringLiteral("③ 下载 JRE 25")));
    m_platforms->reset();
    window->close();
}

void RealTourTest::realProgramWalksEveryStep()
{
    // The catalogue's own answers again.
    m_platforms->reset();
    // Set up again after the reset with the same data as in initTestCase, whichever way the case
    // before ended.
    ModPlatformStandIn::Project sodium{QStringLiteral("AANobbMI"), QStringLiteral("sodium"), QStringLiteral("Sodium")};
    sodium.versions << ModPlatformStandIn::version(QStringLiteral("sodium26"), {QStringLiteral("26.3")},
                                                   {QStringLiteral("fabric")}, QStringLiteral("sodium-0.7.jar"));
    m_platforms->addProject(sodium);
    writeStandInControl(*m_env, {QStringLiteral("print=[main] Setting user: Steve"), QStringLiteral("sleepMs=60000")});
    // threads starts at 32, so the 8 checked at the end must come from the run. No lastVersion is
    // given either, which makes the saved 26.3 the program's own work.
    QJsonObject config{{"debugMode", true},
                       {"splashAnim", false},
                       {"showNews", false},
                       {"animations", false},
                       {"javaPath", gamestub::javaExecutable()},
                       {"useBmclapi", false},
                       {"minMemory", 128},
                       {"maxMemory", 256},
                       {"threads", 32}};
    writeLauncherConfig(*m_env, config);
    layOutNatives(m_env->gameDir());
    const LauncherRun run = runTour(QStringLiteral("--tour=real"), 50);
    // The exit code means something only for a program that ended, so this comes first and shows
    // the end of its stderr on failure.
    QVERIFY2(run.finished, qPrintable(run.err.right(4000)));
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.contains(QStringLiteral("[real] mod: ")), qPrintable(run.err.right(4000)));
    QCOMPARE(run.err.count(QStringLiteral("[real] java ok=1 ")), 2);
    QVERIFY(run.err.contains(QStringLiteral("[real] install 26.3 ok=1")));
    // Either line will do: the step tries to type into the search box, and a box that is not there
    // does not stop the tour.
    QVERIFY(run.err.contains(QStringLiteral("[tour] 输入 modSearch = sodium")) || run.err.contains(QStringLiteral("[tour] 未找到输入框 modSearch")));
    QVERIFY(run.err.contains(QStringLiteral("[tour] 点击 playGame (enabled=1 visible=1)")));
    // The launch itself meets the Fabric offer first (Sodium lies in the
    // mods folder of a vanilla version), whose box no tour step answers; the
    // tour still ends on its own.
    QVERIFY(!run.err.contains(QRegularExpression(QStringLiteral("\\[tour\\] +\\d+\\.\\d\\d  "))));   // no caption lines
    QVERIFY(QFile::exists(m_env->gameDir() + QStringLiteral("/mods/sodium-0.7.jar")));
    QFile stored(launcherConfigPath(*m_env));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(stored.readAll()).object();
    QCOMPARE(saved.value("threads").toInt(), 8);
    QCOMPARE(saved.value("lastVersion").toString(), QStringLiteral("26.3"));
}

void RealTourTest::fullFeatureTourDoesTheRealWork()
{
    // 1.20.6 on the version host; the "downloaded" Java 17 hands over to
    // this machine's Java, so the stand-in game really runs on it.
    StandInVersion version(QStringLiteral("1.20.6"), QStringLiteral("127.0.0.32"));
    const QByteArray java = gamestub::javaExecutable().toUtf8();
    // 1.20.6 asks for Java 21. A machine whose own Java is older (a fresh
    // Debian 12 has 17 only) makes the launcher fetch 21: that one too hands
    // the game over to this machine's Java, after telling the version check
    // it is 21. (Served before 17: the mirror routes serve the last package.)
    serveJava(21, QStringLiteral("jdk"),
              "#!/bin/sh\nif [ \"$1\" = -version ]; then\n"
              "  echo 'openjdk version \"21.0.5\" 2024-10-15' >&2\n  exit 0\nfi\nexec '" + java + "' \"$@\"\n");
    // This script forwards every call, so a version check sees the machine's real Java version.
    // The one for 21 answers -version itself with 21.0.5 and forwards the rest. The path stands in
    // single quotes, so spaces in it do no harm.
    serveJava(17, QStringLiteral("jre"), "#!/bin/sh\nexec '" + java + "' \"$@\"\n");
    NtfyRelay relay;
    // Replaces the entries from initTestCase with ones that name this case's own version host and
    // relay, so both have to be created first.
    m_env->pointServices(serviceEntries(version, relay.origin()), TestCa::caFile());

    const QString record = m_env->tempDir() + QStringLiteral("/launched.txt");
    // init does not clear the temporary folder, so an old record is removed here; one that exists
    // at the end comes from this launch.
    QFile::remove(record);
    writeStandInControl(*m_env, {QStringLiteral("record=") + record, QStringLiteral("sleepMs=60000")});
    // Unlike the real tour's config this one names no javaPath, which leaves the launcher to find
    // or fetch a Java for the game.
    writeLauncherConfig(*m_env, QJsonObject{{"debugMode", true},
                                            {"splashAnim", false},
                                            {"showNews", false},
                                            {"animations", false},
                                            {"useBmclapi", false},
                                            {"minMemory", 128},
                                            {"maxMemory", 256},
                                            {"signalServer", relay.origin()}});
    layOutNatives(m_env->gameDir());
    const LauncherRun run = runTour(QStringLiteral("--tour"), 100);   // the launch gets its full 23 s
    QVERIFY2(run.finished, qPrintable(run.err.right(4000)));
    QCOMPARE(run.exitCode, 0);

    const QVector<TourCaptionLine> captions = tourCaptionLines(run.err);
    // The size is compared before the entries are used, so first(), at(13) and last() stay within
    // the list. Counting from zero, at(13) is the caption numbered ⑭.
    QCOMPARE(captions.size(), 19);
    QCOMPARE(captions.first().text, QStringLiteral("① 启动页 · 离线账号 / 版本选择 / 运行环境"));
    QVERIFY(captions.at(13).text.startsWith(QStringLiteral("⑭ 启动页 · 内存优化")));
    QCOMPARE(captions.last().text, QStringLiteral("⑲ 演示结束 · 关闭窗口"));
    QVERIFY2(run.err.contains(QStringLiteral("[tour] 点击 installVer_1.20.6 (enabled=1 visible=1)")), qPrintable(run.err.right(4000)));
    QVERIFY(run.err.contains(QStringLiteral("[tour] 选择 jreMajor = Java 17")));
    QVERIFY(run.err.contains(QStringLiteral("[tour] 点击 javaDownload (enabled=1 visible=1)")));
    QVERIFY(run.err.contains(QStringLiteral("[tour] 点击 createRoom (enabled=1 visible=1)")));
    QVERIFY(run.err.contains(QStringLiteral("[tour] 点击 playGame (enabled=1 visible=1)")));
    QVERIFY(QFile::exists(version.jarFile(m_env->gameDir())));                          // installed
    // Looks for 17 anywhere in the names of the runtime folders, so the exact folder name does not
    // matter.
    QVERIFY(QDir(m_env->gameDir() + QStringLiteral("/runtime")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                .join(QLatin1Char(',')).contains(QStringLiteral("17")));                  // Java 17 downloaded
    QVERIFY(!relay.requests().isEmpty());                                                // the room was announced
    QVERIFY2(QFile::exists(record), qPrintable(run.err.right(1200)));                    // the stand-in ran
    QFile stored(launcherConfigPath(*m_env));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(stored.readAll()).object();
    // runTour asks for a window of 1100x720, so 1220x800 cannot be that starting size written
    // back.
    QCOMPARE(saved.value("windowWidth").toInt(), 1220);
    QCOMPARE(saved.value("windowHeight").toInt(), 800);
}

VR_UI_TEST_MAIN(RealTourTest)
#include "tst_realtour.moc"
