// The test modes that drive the real launcher's window, run as the program
// itself: the order in which they are tried, the gate, the close test, the
// watched download with its hostile values, the translation, drop and loader
// probes, and an unusable test folder. Every service is a loopback stand-in.
#include "tests/devtools/WindowModeKit.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/FreeEngineStandIns.h"
#include "tests/support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace windowmodes;

namespace {

// Searched for as a substring of the launcher's stderr, so it has to match the printed sentence
// exactly. It is a UTF-8 char literal and goes through QString::fromUtf8 where the rows use it.
const char* const kGateText = "调试参数已被禁用：请先在 设置 → 开发者 打开「调试模式」。";
// Has to appear when values are refused, and has to be absent when two values start the ordinary
// window.
const QString kUsage = QStringLiteral("用法: --dlshow <base-url>");

// Builds the JSON array served for a game version's loader list. Order is kept, which
// loaderListProbe relies on when it expects the first five; an empty list gives "[]".
QByteArray fabricLoaders(const QStringList& versions)
{
    QJsonArray list;
    for (const QString& v : versions)
        list.append(QJsonObject{{"loader", QJsonObject{{"separator", "."},
                                                       {"build", 1},
                                                       {"maven", "net.fabricmc:fabric-loader:" + v},
                                                       {"version", v},
                                                       {"stable", true}}}});
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

} // namespace

// Each case puts its state on disk, starts the launcher as a separate process and judges it by
// exit code, tagged stderr lines and the files left behind. Qt Test calls init() before each data
// row, so rows do not inherit a test folder from one another; the environment behind m_env is
// shared by all of them.
class WindowModesTest : public QObject {
    Q_OBJECT

    TestEnv* m_env = nullptr;
    // Usable from initTestCase() until cleanupTestCase(). The method is const but still hands out
    // a mutable environment, since constness does not reach through the pointer.
    TestEnv& env() const { return *m_env; }
    // Only composes a path and creates nothing, so it also serves for checking that something does
    // not exist.
    QString folder(const QString& name) const { return testModesFolder(env()) + QLatin1Char('/') + name; }

    // debugMode is the gate for the command-line switches. It must be on disk before the launcher
    // starts; a case that needs another value than init() wrote calls this again first.
    void writeConfig(bool debugMode)
    {
        writeLauncherConfig(env(), QJsonObject{{QStringLiteral("debugMode"), debugMode},
                                               {QStringLiteral("splashAnim"), false},
                                               {QStringLiteral("animations"), false}});
    }

private slots:
    void initTestCase()
    {
        // Assigned before the validity check, so cleanupTestCase() has the object to delete even
        // when that check fails.
        m_env = new TestEnv();
        QVERIFY(m_env->isValid());
        env().fenceServices();   // the window's pages may ask any service
    }

    void cleanupTestCase() { delete m_env; }

    void init()
    {
        // The gate starts open; cases about variables close it again to show that they work
        // without it.
        writeConfig(true);
        // The path may be a plain file, left by testFolderThatIsAFile, or a directory from another
        // case. This call handles the file and the next one the directory; whichever does not
        // apply changes nothing, so both results are ignored.
        QFile::remove(testModesFolder(env()));
        QDir(testModesFolder(env())).removeRecursively();
    }

    // The first check that applies decides; the variables need no gate,
    // the switches do.
    void order_data()
    {
        // Column names and types must agree with the QFETCH lines in order(). "wanted" is looked
        // for in stderr alone, "unwanted" in stderr and stdout.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<bool>("debugMode");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("unwanted");
        // This build carries no digest of the outside tool, so its download
        // ends at once, as a failure.
        QTest::newRow("terracotta before java, no gate needed")
            << QStringList() << QStringList{"MARROW_TC_DL=1", "MARROW_JAVA_DL=17"} << false << 1
            << "[tc] DONE ok=0 " << "[java]";
        // The gate is open and both modes are asked for, so the missing "[bench]" line shows that
        // the variable won over the switch.
        QTest::newRow("close test before the watched download")
            << QStringList{"--dlshow", "http://127.0.0.1:9", "3", "10"} << QStringList{"MARROW_CLOSE_TEST=1"} << true
            << 0 << "[close] hanging=" << "[bench]";
        QTest::newRow("a gated switch still needs the gate")
            << QStringList{"--dlshow", "http://127.0.0.1:9", "3", "10"} << QStringList() << false << 2
            << QString::fromUtf8(kGateText) << "[bench]";
        // The variable alone would start the loader probe. With the switch refused the program
        // must end with 2 and not fall through to that probe.
        QTest::newRow("the picture switch needs it too")
            << QStringList{"--integrityshot"} << QStringList{"MARROW_LOADER_TEST=fabric"} << false << 2
            << QString::fromUtf8(kGateText) << "[loadertest]";
    }
    void order()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, variables);
        QFETCH(bool, debugMode);
        QFETCH(int, exitCode);
        QFETCH(QString, wanted);
        QFETCH(QString, unwanted);
        // Replaces the open gate from init() with the row's own value.
        writeConfig(debugMode);
        const LauncherRun run = runLauncherProgram(args, 120000, withVariables(variables));
        QVERIFY2(servicesTaken(run), qPrintable(describe(run)));
        QVERIFY2(run.finished, qPrintable(describe(run)));
        // QVERIFY2 instead of QCOMPARE, so that a failure message carries the description of the
        // run.
        QVERIFY2(run.exitCode == exitCode, qPrintable(describe(run)));
        QVERIFY2(run.err.contains(wanted), qPrintable(describe(run)));
        QVERIFY2(!run.err.contains(unwanted) && !run.out.contains(unwanted), qPrintable(describe(run)));
    }

    // 24 downloads hang on a server that never answers; releasing their
    // queue keeps the event loop going.
    void closeTestPasses()
    {
        // Gate closed: the variable has to work without debug mode.
        writeConfig(false);
        const LauncherRun run = runLauncherProgram({}, 120000, withVariables({"MARROW_CLOSE_TEST=1"}));
        QVERIFY2(servicesTaken(run), qPrintable(describe(run)));
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
        const QStringList lines = linesWith(run.err, "[close]");
        QCOMPARE(lines.size(), 1);
        // The times differ from run to run, so only their form is matched, while the anchors and
        // the final PASS are fixed.
        const QRegularExpressionMatch m =
            QRegularExpression("^\\[close\\] hanging=(\\d+) releaseAsync=\\d+ms eventloop=\\d+ms PASS$").match(lines.first());
        QVERIFY2(m.hasMatch(), qPrintable(lines.first()));
        // With nothing hanging, a PASS would say nothing about releasing a busy queue.
        QVERIFY(m.captured(1).toInt() > 0);
        // init() removed the whole test folder, so this directory comes from the run itself.
        QVERIFY(QFileInfo(folder("tolvin_closetest")).isDir());
    }

    void downloadShow_data()
    {
        // File count, size in bytes and, optionally, the number of connections.
        QTest::addColumn<QStringList>("values");   // after base-url
        QTest::addColumn<int>("missing");          // files the server does not have
        QTest::addColumn<int>("exitCode");
        QTest::newRow("three values: the threads setting") << QStringList{"40", "4096"} << 0 << 0;
        QTest::newRow("four values") << QStringList{"12", "65536", "3"} << 0 << 0;
        // The first "missing" files get no route: here f0.bin fails, f1.bin to f11.bin arrive, and
        // the program ends with 4.
        QTest::newRow("one file missing") << QStringList{"12", "1000"} << 1 << 4;
    }
    void downloadShow()
    {
        QFETCH(QStringList, values);
        QFETCH(int, missing);
        QFETCH(int, exitCode);
        const int count = values.at(0).toInt();
        const int size = values.at(1).toInt();
        FixtureServer server;
        // Starts at "missing" to leave the first files unserved. Each body is one repeated letter
        // chosen by i % 26, so f0 is all 'a' and f27 all 'b'.
        for (int i = missing; i < count; ++i)
            server.route(QStringLiteral("/files/f%1.bin").arg(i), FixtureRoute::bytes(QByteArray(size, char('a' + i % 26))));
        // A file of an earlier run goes, anything else in the folder stays.
        QVERIFY(writeFile(folder("tessel-dlshow/f999.bin"), "old"));
        QVERIFY(writeFile(folder("tessel-dlshow/notes.txt"), "mine"));
        // The writes above created the test folder, because init() had removed it; it is narrowed
        // to its owner before the launcher meets it.
        QFile::setPermissions(testModesFolder(env()), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        const LauncherRun run = runLauncherProgram(QStringList{"--dlshow", server.url("/files")} + values, 120000);
        QVERIFY2(servicesTaken(run), qPrintable(describe(run)));
        QVERIFY2(run.finished && run.exitCode == exitCode, qPrintable(describe(run)));
        const QStringList bench = linesWith(run.err, "[bench]");
        QCOMPARE(bench.size(), 1);
        // Compared up to "wall=" because what follows is measured. The last row must begin
        // "[bench] files=12 size=1000 failed=1 wall=".
        QVERIFY2(bench.first().startsWith(QStringLiteral("[bench] files=%1 size=%2 failed=%3 wall=")
                                              .arg(count).arg(size).arg(missing)),
                 qPrintable(bench.first()));
        QVERIFY2(QRegularExpression("throughput=[0-9.]+MB/s filesPerSec=\\d+$").match(bench.first()).hasMatch(),
                 qPrintable(bench.first()));
        // A full-length file on disk for every one served; the unserved ones are left out.
        for (int i = missing; i < count; ++i)
            QCOMPARE(QFileInfo(folder(QStringLiteral("tessel-dlshow/f%1.bin").arg(i))).size(), qint64(size));
        // The largest row writes f0 to f39, so this run does not produce f999 itself, and its
        // absence shows that old files were cleared.
        QVERIFY(!QFileInfo::exists(folder("tessel-dlshow/f999.bin")));
        QVERIFY(QFileInfo::exists(folder("tessel-dlshow/notes.txt")));
    }

    // Values that cannot be a download: a usage line, no download, no file.
    void downloadShowRefusesHostileValues_data()
    {
        // Each row has one bad value beside otherwise plausible ones, so a refusal points to that
        // value.
        QTest::addColumn<QStringList>("values");
        QTest::newRow("negative count") << QStringList{"-1", "100"};
        QTest::newRow("a billion files") << QStringList{"1000000000", "100"};
        QTest::newRow("size is a word") << QStringList{"5", "abc"};
        QTest::newRow("negative size") << QStringList{"5", "-7"};
        QTest::newRow("no connections") << QStringList{"5", "100", "0"};
    }
    void downloadShowRefusesHostileValues()
    {
        QFETCH(QStringList, values);
        FixtureServer server;
        // Every path gets an answer, so a download started by mistake would receive data instead
        // of failing quietly.
        server.routePrefix(QStringLiteral("/"), FixtureRoute::bytes("x"));
        const LauncherRun run = runLauncherProgram(QStringList{"--dlshow", server.url("/files")} + values, 120000);
        QVERIFY2(servicesTaken(run), qPrintable(describe(run)));
        QVERIFY2(run.finished && run.exitCode == 2, qPrintable(describe(run)));
        QVERIFY2(run.err.contains(kUsage), qPrintable(describe(run)));
        QVERIFY(!run.err.contains(QStringLiteral("[bench]")));
        QCOMPARE(server.requestCount(), 0);
        // The refusal must come before the download folder is made, not merely before the first
        // request.
        QVERIFY(!QFileInfo::exists(folder("tessel-dlshow")));
    }

    // Two values: the ordinary window without a test, and without the timed
    // hooks of an ordinary start either (the loader probe would quit at once).
    void downloadShowWithTwoValuesJustRuns()
    {
        // Stands in for the service the loader probe would ask. Its request count at the end tells
        // whether the probe ran, even if it printed nothing.
        FixtureServer fabric;
        fabric.routePrefix(QStringLiteral("/"), FixtureRoute::json("[]"));
        env().pointServices(QJsonObject{{"fabricMeta", fabric.origin()}});
        RunningLauncher launcher({"--dlshow", "http://127.0.0.1:9/files", "3"},
                                 withVariables({"MARROW_LOADER_TEST=fabric"}));
        QVERIFY(launcher.isRunning());
        // Long enough for a timed hook to fire. qWait keeps this process's event loop turning, so
        // the server here could still answer during the wait.
        QTest::qWait(6000);
        // Read before stop(), which ends the process; the verdict waits until after it so that the
        // run's output is there for the failure message.
        const bool stillRunning = launcher.isRunning();
        const LauncherRun run = launcher.stop();
        QVERIFY2(stillRunning, qPrintable(describe(run)));
        QVERIFY2(!run.err.contains(QStringLiteral("[loadertest]")) && !run.err.contains(kUsage), qPrintable(describe(run)));
        QCOMPARE(fabric.requestCount(), 0);
        env().pointServices(QJsonObject());
    }

    void translationProbe()
    {
        FreeEngineStandIns engines(env());
        writeConfig(false);
        const LauncherRun run = runLauncherProgram({}, 180000, withVariables({"MARROW_XLATE_TEST=1"}));
        QVERIFY2(servicesTaken(run), qPrintable(describe(run)));
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
        const QStringList lines = linesWith(run.err, "[xlate]");
        // Five engines with two samples each.
        QCOMPARE(lines.size(), 10);
        const QStringList samples{"The Caves & Cliffs Update Part II is now available!",
                                  "Minecraft Java Edition 1.21 added new trial chambers."};
        for (int i = 0; i < lines.size(); ++i) {
            const QString expected = QStringLiteral("[xlate] engine=%1(%2) out=[译%3] err=[]")
                                         .arg(i / 2)
                                         .arg(xlate::freeEngineName(i / 2), samples.at(i % 2));
            QCOMPARE(lines.at(i), expected);
        }
        env().pointServices(QJsonObject());
    }

    // The seven samples through the drop import into the test game folder;
    // with "mods" taken by a file the mod cannot arrive.
    void dropProbe_data()
    {
        QTest::addColumn<bool>("modsIsAFile");
        QTest::newRow("all arrive") << false;
        QTest::newRow("mods is a file") << true;
    }
    void dropProbe()
    {
        QFETCH(bool, modsIsAFile);
        if (modsIsAFile) {
            // A file called "mods" makes it impossible to create the directory of that name, so
            // the jar has no place to go.
            QVERIFY(writeFile(folder("tolvin_drop_game/mods"), "in the way"));
            QFile::setPermissions(testModesFolder(env()), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        writeConfig(false);
        const LauncherRun run = runLauncherProgram({}, 120000, withVariables({"MARROW_DROP_TEST=1"}));
        QVERIFY2(servicesTaken(run), qPrintable(describe(run)));
        // One missing target is enough for exit code 1, although the other three arrive.
        QVERIFY2(run.finished && run.exitCode == (modsIsAFile ? 1 : 0), qPrintable(describe(run)));
        const QStringList checks = linesWith(run.err, "[drop] check ");
        QCOMPARE(checks.size(), 4);
        const QStringList paths{"mods/FakeMod.jar", "resourcepacks/mypack.zip", "shaderpacks/shader.zip",
                                "saves/world/level.dat"};
        for (int i = 0; i < 4; ++i) {
            const bool missing = modsIsAFile && i == 0;
            // The width -30 pads on the right: "mods/FakeMod.jar" has 16 characters, so 14 blanks
            // follow it before the separating space and the status.
            QCOMPARE(checks.at(i), QStringLiteral("[drop] check %1 %2").arg(paths.at(i), -30).arg(missing ? "MISSING" : "OK"));
        }
        // Each sample is classified and reported, the three not checked too.
        QStringList classified;
        // "[drop] check" lines and the summary share the tag; the arrow picks out the
        // classification lines. The tag with its blank takes 7 characters and the name column is
        // 20 wide, hence mid(7, 20).
        for (const QString& line : linesWith(run.err, "[drop] "))
            if (line.contains(QStringLiteral(" -> ")))
                classified << line.mid(7, 20).trimmed();
        // The order counts too. The extra parentheses keep the commas of the braced list from
        // splitting the macro's arguments.
        QCOMPARE(classified, (QStringList{"FakeMod.jar", "mypack.zip", "shader.zip", "world.zip", "modpack.mrpack",
                                          "1.21.json", "random.bin"}));
        QVERIFY2(run.err.contains(QRegularExpression("\\[drop\\] installed=\\d+ manual=\\d+ failed=\\d+\n")),
                 qPrintable(describe(run)));
        // Checked in both rows: the world archive must be unpacked, and a blocked "mods" must not
        // stop it.
        QCOMPARE(QFileInfo(folder("tolvin_drop_game/saves/world/level.dat")).size(), qint64(3));
        if (!modsIsAFile)
            QVERIFY(QFile(folder("tolvin_drop_game/mods/FakeMod.jar")).size() == 13);
    }

    // The loader list probe of an ordinary start: the count and at most
    // five values, then the program ends with 0.
    void loaderListProbe_data()
    {
        QTest::addColumn<QString>("game");   // empty: MARROW_LOADER_MC unset
        QTest::addColumn<QStringList>("served");
        // The null string leaves the variable unset, so the probe has to fall back to 1.20.1. The
        // "+build.1" version must come through unaltered.
        QTest::newRow("default game version") << QString() << QStringList{"0.16.9", "0.16.8", "0.14.0+build.1"};
        QTest::newRow("first five of seven") << "1.19.2" << QStringList{"0.7", "0.6", "0.5", "0.4", "0.3", "0.2", "0.1"};
        QTest::newRow("none") << "1.2.5" << QStringList();
    }
    void loaderListProbe()
    {
        QFETCH(QString, game);
        QFETCH(QStringList, served);
        FixtureServer fabric;
        // Exactly this path carries the list, so asking for a different game version would not
        // yield the expected count.
        fabric.route(QStringLiteral("/v2/versions/loader/") + (game.isEmpty() ? QStringLiteral("1.20.1") : game),
                     FixtureRoute::json(fabricLoaders(served)));
        env().pointServices(QJsonObject{{"fabricMeta", fabric.origin()}});
        writeConfig(false);
        QStringList variables{"MARROW_LOADER_TEST=fabric"};
        if (!game.isEmpty())
            variables << "MARROW_LOADER_MC=" + game;
        const LauncherRun run = runLauncherProgram({}, 120000, withVariables(variables));
        QVERIFY2(servicesTaken(run), qPrintable(describe(run)));
        // Lifted ahead of the remaining checks, because a failing one returns at once and the
        // server goes away with this function.
        env().pointServices(QJsonObject());
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
        // The count is that of the whole list, not of the lines shown: seven served gives "1.19.2
        // => 7 个" followed by five versions.
        QStringList expected{QStringLiteral("[loadertest] fabric / %1 => %2 个")
                                 .arg(game.isEmpty() ? QStringLiteral("1.20.1") : game)
                                 .arg(served.size())};
        // mid() stops at the end of a shorter list, so three served give three lines and none
        // gives just the count.
        for (const QString& v : served.mid(0, 5))
            expected << QStringLiteral("[loadertest]   ") + v;
        QCOMPARE(linesWith(run.err, "[loadertest]"), expected);
    }

    // The test folder's name taken by a file: the modes that write there
    // stop with a line and 1, and write nothing anywhere else.
    void testFolderThatIsAFile_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("variables");
        // No config is written in this test; the two rows with a switch depend on the open gate
        // from init().
        QTest::newRow("watched download") << QStringList{"--dlshow", "http://127.0.0.1:9", "2", "10"} << QStringList();
        QTest::newRow("drop probe") << QStringList() << QStringList{"MARROW_DROP_TEST=1"};
        QTest::newRow("close test") << QStringList() << QStringList{"MARROW_CLOSE_TEST=1"};
        QTest::newRow("integrity picture") << QStringList{"--integrityshot"} << QStringList();
    }
    void testFolderThatIsAFile()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, variables);
        // Takes the very path that init() has just cleared, so the launcher cannot make its folder
        // there.
        QVERIFY(writeFile(testModesFolder(env()), "not a folder"));
        // Snapshot of the system temp folder, to tell entries that were there before from those
        // the run adds.
        const QStringList tmpBefore = QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const LauncherRun run = runLauncherProgram(args, 120000, withVariables(variables));
        QVERIFY2(servicesTaken(run), qPrintable(describe(run)));
        QVERIFY2(run.finished && run.exitCode == 1, qPrintable(describe(run)));
        QVERIFY2(run.err.contains(QStringLiteral("[test] ")), qPrintable(describe(run)));
        // "not a folder" is 12 bytes long; the same size means that the file was not replaced or
        // appended to.
        QCOMPARE(QFile(testModesFolder(env())).size(), qint64(12));
        // Other programs may add temp entries meanwhile, so a new name counts against the launcher
        // only if it begins with one of its two prefixes.
        for (const QString& name : QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QVERIFY2(tmpBefore.contains(name)
                         || (!name.startsWith(QLatin1String("tolvin_")) && !name.startsWith(QLatin1String("tessel-"))),
                     qPrintable(name));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output is included below, after
// the full definition.
VR_TEST_MAIN(WindowModesTest)
#include "tst_windowmodes.moc"
