// The launcher's command line run for real: the debug gate, the order in
// which the window-less modes are tried, and each mode's lines and exit code
// against loopback servers and the game stand-in.
#include "foundation/Zip.h"
#include "game/Natives.h"
#include "tests/game/GameFixtures.h"
#include "tests/support/LauncherRun.h"
#include "tests/game/GameHost.h"
#include "tests/game/LoaderFixtures.h"
#include "tests/game/VendorFixture.h"
#include "tests/support/GameStandIn.h"
#include "tests/support/ModPlatformStandIn.h"
#include "tests/support/TestMain.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace {

// Path of the native library below libraries/. The version description gives it as the
// classifier's path and the jar is written to the same place, so both uses have to share this one
// string.
const QString kNativesPath = QStringLiteral("stand/in/natives/1/natives-1-natives-linux.jar");
// Refusal text of the debug gate, looked for in the child's stderr both where it must appear and
// where it must not. It is decoded with fromUtf8, so the source has to stay UTF-8.
const char* const kGateText = "调试参数已被禁用：请先在 设置 → 开发者 打开「调试模式」。";

// A missing or unreadable file gives an empty array instead of an error. Callers look for content
// that is not empty, so a file that was never written fails their check.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders, then replaces whatever the file held. The result of mkpath is not
// looked at, because without the folder the open fails and the function returns false. True means
// that write took every byte.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

// Each test writes the launcher's configuration, starts the launcher as a child process and judges
// it by exit code, stdout and stderr, in places also by the files it leaves. One TestEnv serves
// the whole class, so files written by one test are still there for the next; init() resets only
// the configuration. A test that points the services at its own loopback servers sets them back to
// an empty object at its end.
class CommandLineTest : public QObject {
    Q_OBJECT

private:
    // Created in initTestCase and deleted in cleanupTestCase, so the helpers may dereference it
    // only between those two.
    TestEnv* m_env = nullptr;

    TestEnv& env() const { return *m_env; }

    QString testModesFolder() const
    {
        // The --dlspeed and --dlbatch tests read the downloaded files below this folder, and the
        // first of them also checks who may read it.
        return env().cacheHome() + QStringLiteral("/VelmarRivivizi/VelmarRivivizi/testmodes");
    }

    // A version the stand-in plays: its description and the stand-in as jar.
    void installStandInVersion(const QString& id)
    {
        // The library entry has a natives map and a classifier path but no hash, size or URL. The
        // chain is linux, then natives-linux, then kNativesPath, and the three have to agree for
        // the jar written below to be found.
        const QJsonObject description{
            {QStringLiteral("id"), id},
            {QStringLiteral("type"), QStringLiteral("release")},
            {QStringLiteral("mainClass"), gamestub::mainClass()},
            {QStringLiteral("minecraftArguments"), QStringLiteral("--username ${auth_player_name}")},
            {QStringLiteral("libraries"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("name"), QStringLiteral("stand.in:natives:1")},
                 {QStringLiteral("natives"), QJsonObject{{QStringLiteral("linux"), QStringLiteral("natives-linux")}}},
                 {QStringLiteral("downloads"),
                  QJsonObject{{QStringLiteral("classifiers"),
                               QJsonObject{{QStringLiteral("natives-linux"),
                                            QJsonObject{{QStringLiteral("path"), kNativesPath}}}}}}}}}}};
        const QString natives = env().gameDir() + QStringLiteral("/libraries/") + kNativesPath;
        QDir().mkpath(QFileInfo(natives).path());
        const natives::ElfTarget machine = natives::thisMachine();
        // QVERIFY returns without a value, so this helper has to be void. A failure here marks the
        // test as failed but leaves only the helper, not the test that called it.
        QVERIFY(zip::writeStored(natives, {{QStringLiteral("liblwjgl.so"),
                                            gamefixtures::elfObject(machine.elfClass, machine.machine, 256)}}));
        const QString folder = env().gameDir() + QStringLiteral("/versions/") + id;
        QVERIFY(writeAll(folder + QLatin1Char('/') + id + QStringLiteral(".json"), QJsonDocument(description).toJson()));
        // QFile::copy does not overwrite, and several tests install the same id. Without the
        // removal the second of them would fail at the copy.
        QFile::remove(folder + QLatin1Char('/') + id + QStringLiteral(".jar"));
        QVERIFY(QFile::copy(gamestub::jarPath(), folder + QLatin1Char('/') + id + QStringLiteral(".jar")));
    }

    QJsonObject launchConfig(const QString& lastVersion = QString()) const
    {
        return QJsonObject{{QStringLiteral("javaPath"), gamestub::javaExecutable()},
                           {QStringLiteral("minMemory"), 128},
                           {QStringLiteral("maxMemory"), 256},
                           {QStringLiteral("lastVersion"), lastVersion},
                           {QStringLiteral("accounts"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Steve")},
                                                                               {QStringLiteral("offline"), true}}}}};
    }

    // Game stand-in control for the child: key=value lines.
    QProcessEnvironment standInControl(const QStringList& lines) const
    {
        // The time in milliseconds gives each run its own control file, so a game still running
        // from an earlier test does not share one with the next.
        const QString path = env().tempDir() + QStringLiteral("/control-%1.properties").arg(QDateTime::currentMSecsSinceEpoch());
        writeAll(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        QProcessEnvironment extra;
        // Only the path travels through the environment; the instructions themselves are in the
        // file. The game is started by the launcher, not by the test, so the variable has to pass
        // through the launcher to reach it.
        extra.insert(QStringLiteral("GAMESTUB_CONTROL"), path);
        return extra;
    }

private slots:
    void initTestCase()
    {
        m_env = new TestEnv();
        QVERIFY(m_env->isValid());
        // The path is a string fixed at build time. When initTestCase fails, Qt Test does not run
        // the test functions, so a launcher that was not built shows up once here and not as a
        // failure in every test.
        QVERIFY(QFileInfo(QStringLiteral(VR_LAUNCHER_EXE)).isExecutable());
    }

    void cleanupTestCase() { delete m_env; }

    // Qt Test calls this before each test function and before each data row. The empty
    // configuration takes back a debugMode or lastVersion left by the test before; a test that
    // needs settings writes them after this.
    void init() { writeLauncherConfig(env(), QJsonObject()); }

    // Each row gives a command line, the debugMode setting, the expected exit code, a text
    // expected in stderr (empty for no such check) and whether the refusal text must appear. The
    // first four rows are refusals, the rest get as far as a usage message.
    void gate_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("debugMode");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("errContains");
        QTest::addColumn<bool>("gateText");
        const QString usage = QStringLiteral("用法: --install <版本ID> 或 --install-fabric <版本ID> <加载器版本>");
        QTest::newRow("test switch refused") << QStringList{"--memtest"} << false << 2 << QString() << true;
        // --install alone needs no debug mode, but a gated switch further along still refuses the
        // whole command line, so the install must not start first.
        QTest::newRow("after an ungated one") << QStringList{"--install", "x", "--shot"} << false << 2 << QString() << true;
        // Here --shot stands where --install expects its version id. The gate judges the argument
        // by its text and not by its position, so this is a refusal and not an install of a
        // version called --shot.
        QTest::newRow("as another switch's value") << QStringList{"--install", "--shot"} << false << 2 << QString() << true;
        // The gate comes before the counting of values: a --unzip with one value missing gets the
        // refusal text, not a usage message.
        QTest::newRow("without its values") << QStringList{"--unzip", "only-one"} << false << 2 << QString() << true;
        // The install switches work with debugMode off and answer missing values with exit code 1.
        // The developer switches below answer with 2, the same code as a refusal, so there only
        // the text tells the two apart.
        QTest::newRow("install usage is not gated") << QStringList{"--install"} << false << 1 << usage << false;
        QTest::newRow("fabric with one value") << QStringList{"--install-fabric", "1.20.1"} << false << 1 << usage << false;
        QTest::newRow("dlspeed usage") << QStringList{"--dlspeed"} << true << 2 << QStringLiteral("用法：--dlspeed <url>") << false;
        // An empty argument is present but counts as no URL, so it ends in the same usage message
        // as a missing one.
        QTest::newRow("dlspeed empty url") << QStringList{"--dlspeed", ""} << true << 2 << QStringLiteral("用法：--dlspeed <url>") << false;
        QTest::newRow("dlbatch too few") << QStringList{"--dlbatch", "http://127.0.0.1:9", "3"} << true << 2
                                         << QStringLiteral("用法: --dlbatch <base-url> <count> <size>") << false;
        // All three values are there, but the count is not a number. That is treated like a
        // missing value, before any download is tried.
        QTest::newRow("dlbatch count not a number") << QStringList{"--dlbatch", "http://127.0.0.1:9", "abc", "10"} << true << 2
                                                    << QStringLiteral("用法: --dlbatch <base-url> <count> <size>") << false;
        QTest::newRow("repairtest usage") << QStringList{"--repairtest"} << true << 2
                                          << QStringLiteral("用法: --repairtest <version-id>") << false;
        QTest::newRow("integritytest usage") << QStringList{"--integritytest", "/x"} << true << 2
                                             << QStringLiteral("用法: --integritytest <game-dir> <version-id>") << false;
    }

    void gate()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, debugMode);
        QFETCH(int, code);
        QFETCH(QString, errContains);
        QFETCH(bool, gateText);
        // Replaces the empty configuration that init() has just written, so each row starts with
        // exactly the debugMode it names.
        writeLauncherConfig(env(), QJsonObject{{QStringLiteral("debugMode"), debugMode}});
        const LauncherRun run = runLauncherProgram(args);
        QVERIFY2(run.finished, qPrintable(describe(run)));
        QCOMPARE(run.exitCode, code);
        // Comparing the two booleans checks both directions: the text must be there when gateText
        // is true and must be absent when it is false.
        QCOMPARE(run.err.contains(QString::fromUtf8(kGateText)), gateText);
        if (!errContains.isEmpty())
            QVERIFY2(run.err.contains(errContains), qPrintable(describe(run)));
        // These runs do not set the hook variable, so the message announcing the hook must not
        // appear in any row, whatever debugMode says.
        QVERIFY(!run.err.contains(QStringLiteral("调试测试钩子")));
    }

    // The hook variable opens the gate and, with debugMode off, turns the
    // download diagnostics log on.
    void hookVariableOpensGateAndLog()
    {
        const QString log = QFileInfo(launcherConfigPath(env())).path() + QStringLiteral("/download-diag.log");
        // The log's existence is checked at the end. A file left by an earlier run would make that
        // check pass without this run having written anything.
        QFile::remove(log);
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("DIRURORODEDOVO_REZUV"), QStringLiteral("1"));
        // The archive is missing on purpose. --unzip is a gated switch, so getting as far as its
        // own failure with exit code 1 shows that the gate was open; a refusal would have ended
        // with 2.
        const LauncherRun run = runLauncherProgram({"--unzip", env().tempDir() + "/missing.zip", env().tempDir() + "/out"},
                                            60000, extra);
        QVERIFY2(run.finished, qPrintable(describe(run)));
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!run.err.contains(QString::fromUtf8(kGateText)));
        QVERIFY2(run.err.contains(QStringLiteral("[diag] 调试测试钩子已启用下载诊断日志: ") + log), qPrintable(describe(run)));
        QVERIFY(QFileInfo::exists(log));
        QVERIFY2(run.out.startsWith(QStringLiteral("[unzip] fail ")), qPrintable(describe(run)));
    }

    void debugModeLogsDiagnostics()
    {
        writeLauncherConfig(env(), QJsonObject{{QStringLiteral("debugMode"), true}});
        // --repairtest without its version id is the cheapest gated run: it ends at the usage
        // message with code 2, yet the diagnostics log has been switched on by then.
        const LauncherRun run = runLauncherProgram({"--repairtest"});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QStringLiteral("[diag] 下载诊断日志已启用: ")), qPrintable(describe(run)));
        // With debugMode on, the log is announced by a different message than the hook's, and only
        // one of the two may appear.
        QVERIFY(!run.err.contains(QStringLiteral("调试测试钩子")));
    }

    // --dlspeed runs first: the install that follows it never starts.
    void downloadSpeedComesFirst()
    {
        FixtureServer server(QStringLiteral("127.0.0.3"));
        // The size is 3 * 1048576 + 17 = 3145745 bytes. The 17 extra bytes keep it from being a
        // whole number of MiB, so a lost tail would show in the comparison below, while the
        // printed size is still 3 MB.
        const QByteArray body = GameHost::filler(QStringLiteral("speed"), 3 * 1048576 + 17);
        server.route(QStringLiteral("/big.bin"), FixtureRoute::bytes(body));
        writeLauncherConfig(env(), QJsonObject{{QStringLiteral("debugMode"), true}});
        // --install stands last, after all the options of --dlspeed, to show that it is passed
        // over and does not run once the download is done.
        const LauncherRun run = runLauncherProgram({"--dlspeed", server.url("/big.bin"), "--bytes", QString::number(body.size()),
                                             "--no-mirror", "--install", "1.20.1"});
        QVERIFY2(run.finished, qPrintable(describe(run)));
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QVERIFY2(QRegularExpression(QStringLiteral("ok=1   [0-9]+ ms")).match(run.err).hasMatch(), qPrintable(describe(run)));
        QVERIFY2(run.err.contains(QStringLiteral("  3 MB  ")), qPrintable(describe(run)));
        // An install prints its progress in lines with this tag, as installVanilla() expects, so
        // their absence shows that none was started.
        QVERIFY(!run.out.contains(QStringLiteral("[阶段]")));
        QCOMPARE(readAll(testModesFolder() + QStringLiteral("/tessel-dlspeed.bin")), body);
        QVERIFY2(run.err.contains(QStringLiteral("[test] 目录: ") + testModesFolder()), qPrintable(describe(run)));
        // Masks out everything but the read rights of group and others and expects nothing to
        // remain, so the folder is readable by its owner alone.
        QCOMPARE(QFile(testModesFolder()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());

        // The server has no route for this path, so the download itself fails. That gives exit
        // code 1, apart from the 2 of a usage mistake.
        const LauncherRun missing = runLauncherProgram({"--dlspeed", server.url("/nothing.bin"), "--no-mirror"});
        QCOMPARE(missing.exitCode, 1);
        QVERIFY2(missing.err.contains(QStringLiteral("ok=0 ")), qPrintable(describe(missing)));
    }

    void downloadBatch()
    {
        FixtureServer server(QStringLiteral("127.0.0.3"));
        // One prefix route answers every file name below /batch/ with the same 1000 bytes, so the
        // test does not need to list the names the launcher makes up.
        server.routePrefix(QStringLiteral("/batch/"), FixtureRoute::bytes(QByteArray(1000, 'b')));
        writeLauncherConfig(env(), QJsonObject{{QStringLiteral("debugMode"), true}});
        // A file of our own in the folder is not ours to delete.
        const QString folder = testModesFolder() + QStringLiteral("/tessel-dlbatch");
        QVERIFY(writeAll(folder + QStringLiteral("/keep.txt"), "mine"));
        const LauncherRun run = runLauncherProgram({"--dlbatch", server.url("/batch"), "40", "1000"});
        QVERIFY2(run.finished, qPrintable(describe(run)));
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QVERIFY2(run.err.contains(QStringLiteral("[batch] FINISHED ")), qPrintable(describe(run)));
        // 40 files of 1000 bytes make 40000, and all four byte figures have to agree: what came
        // over the network, what was wanted, what was counted as done and the total.
        QVERIFY2(run.err.contains(QStringLiteral(" ok=1 net=40000 want=40000 done=40000 total=40000 files=40/40")),
                 qPrintable(describe(run)));
        // Numbering starts at 0, so f39.bin is the last of the 40 files.
        QCOMPARE(readAll(folder + QStringLiteral("/f39.bin")), QByteArray(1000, 'b'));
        QCOMPARE(readAll(folder + QStringLiteral("/keep.txt")), QByteArray("mine"));

        // A size the server does not deliver is a failed batch.
        const LauncherRun wrong = runLauncherProgram({"--dlbatch", server.url("/batch"), "40", "999"});
        QCOMPARE(wrong.exitCode, 1);
        QVERIFY2(wrong.err.contains(QStringLiteral(" ok=0 ")), qPrintable(describe(wrong)));
    }

    void integrityTest()
    {
        // A folder apart from env().gameDir(), because the game directory given on the command
        // line must not end up in the saved configuration.
        const QString game = env().tempDir() + QStringLiteral("/scan-game");
        const QString id = QStringLiteral("scan-1");
        // Describes one client jar and one library, each with a made-up hash, so that the scan
        // finds two different kinds of damage: a file with wrong content and a file that is not
        // there.
        const QJsonObject description{
            {QStringLiteral("id"), id},
            {QStringLiteral("mainClass"), QStringLiteral("x.Main")},
            {QStringLiteral("downloads"), QJsonObject{{QStringLiteral("client"),
                                                       QJsonObject{{QStringLiteral("sha1"), QString(40, QLatin1Char('a'))},
                                                                   {QStringLiteral("size"), 4},
                                                                   {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/c.jar")}}}}},
            {QStringLiteral("libraries"),
             QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("a:b:1")},
                                    {QStringLiteral("downloads"),
                                     QJsonObject{{QStringLiteral("artifact"),
                                                  QJsonObject{{QStringLiteral("path"), QStringLiteral("a/b/1/b-1.jar")},
                                                              {QStringLiteral("sha1"), QString(40, QLatin1Char('b'))},
                                                              {QStringLiteral("size"), 3},
                                                              {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/b.jar")}}}}}}}}};
        QVERIFY(writeAll(game + "/versions/" + id + "/" + id + ".json", QJsonDocument(description).toJson()));
        // The four bytes match the size in the description, so only the hash can show that this
        // jar is wrong. The library is never written, which makes it the second of the two issues.
        QVERIFY(writeAll(game + "/versions/" + id + "/" + id + ".jar", "bad!"));
        writeLauncherConfig(env(), QJsonObject{{QStringLiteral("debugMode"), true}});
        const LauncherRun run = runLauncherProgram({"--integritytest", game, id});
        QVERIFY2(run.finished, qPrintable(describe(run)));
        // Finding issues is not a failure of this mode: the exit code is 0 although two are
        // reported.
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QVERIFY2(run.out.startsWith(QStringLiteral("[integrity] versions=1 packs=0 issues=2 warnings=0\n")),
                 qPrintable(describe(run)));
        QVERIFY2(run.out.contains(QStringLiteral("fixable=1 | ") + game + QStringLiteral("/libraries/a/b/1/b-1.jar")),
                 qPrintable(describe(run)));
        QVERIFY2(run.out.contains(QStringLiteral("fixable=1 | ") + game + "/versions/" + id + "/" + id + ".jar"),
                 qPrintable(describe(run)));
        // The folder was used for this run only.
        QVERIFY(readAll(launcherConfigPath(env())).contains(env().gameDir().toUtf8()));
    }

    // An archive with an entry that climbs out of the target folder has to be refused as a whole,
    // and an ordinary archive with a subfolder has to be unpacked.
    void unzipRefusesEscape()
    {
        const QString box = env().tempDir() + QStringLiteral("/unzip");
        QDir().mkpath(box);
        const QString archive = box + QStringLiteral("/slip.zip");
        // Unpacked into box/target, the name ../evil.txt would resolve to box/evil.txt, which is
        // the path checked below. The harmless entry comes first, so the archive does not begin
        // with the bad one.
        QVERIFY(zip::writeStored(archive, {{QStringLiteral("ok.txt"), "1"}, {QStringLiteral("../evil.txt"), "x"}}));
        writeLauncherConfig(env(), QJsonObject{{QStringLiteral("debugMode"), true}});
        const LauncherRun run = runLauncherProgram({"--unzip", archive, box + QStringLiteral("/target")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.startsWith(QStringLiteral("[unzip] fail ")), qPrintable(describe(run)));
        QVERIFY(!QFileInfo::exists(box + QStringLiteral("/evil.txt")));

        const QString good = box + QStringLiteral("/good.zip");
        QVERIFY(zip::writeStored(good, {{QStringLiteral("a/b.txt"), "hello"}}));
        const LauncherRun ok = runLauncherProgram({"--unzip", good, box + QStringLiteral("/good")});
        QCOMPARE(ok.exitCode, 0);
        // The whole output is compared, including the space after ok: the place for a message
        // stays even when there is none.
        QCOMPARE(ok.out, QStringLiteral("[unzip] ok \n"));
        QCOMPARE(readAll(box + QStringLiteral("/good/a/b.txt")), QByteArray("hello"));
    }

    void installVanilla()
    {
        // The host has to live until both runs are over, since the launcher fetches from it.
        // debugMode stays off, as init() left it, because --install is not gated.
        GameHost host(20);
        env().pointServices(host.serviceEntries());
        const LauncherRun run = runLauncherProgram({"--install", host.id()}, 120000);
        QVERIFY2(run.finished, qPrintable(describe(run)));
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QVERIFY2(run.out.contains(QStringLiteral("[阶段] ")), qPrintable(describe(run)));
        // The back reference wants the same number on both sides of the slash: a line with 24/24
        // matches, while 23/24 or 2/24 does not. So the progress has to reach its end at least
        // once.
        QVERIFY2(QRegularExpression(QStringLiteral("\n  ([0-9]+)/\\1  ")).match(run.out).hasMatch(), qPrintable(describe(run)));
        QVERIFY2(run.out.contains(QStringLiteral("\n[安装结果] 成功 ") + host.id() + QStringLiteral(": ")),
                 qPrintable(describe(run)));
        QVERIFY(QFileInfo::exists(env().gameDir() + QLatin1Char('/') + host.jarDisk()));

        // A version the manifest does not know fails, and says so in the exit code.
        const LauncherRun failed = runLauncherProgram({"--install", "no-such-version"}, 120000);
        QVERIFY2(failed.finished, qPrintable(describe(failed)));
        QCOMPARE(failed.exitCode, 1);
        QVERIFY2(failed.out.contains(QStringLiteral("[安装结果] 失败 no-such-version: ")), qPrintable(describe(failed)));
        // init() does not touch the service addresses. Left as they are, they would send later
        // tests to a server that is gone.
        env().pointServices(QJsonObject());
    }

    // --launch wins over --install; the game's lines are printed and its exit
    // ends the launcher.
    void launchPrintsTheGame()
    {
        installStandInVersion(QStringLiteral("stand-in"));
        writeLauncherConfig(env(), launchConfig());
        // The game is told to end with 3, but the launcher's own exit code stays 0: the game's
        // code is only printed and not passed on.
        const LauncherRun run = runLauncherProgram({"--launch", "stand-in", "--install", "1.20.1"}, 60000,
                                            standInControl({"print.1=hello from the game", "exit=3"}));
        QVERIFY2(run.finished, qPrintable(describe(run)));
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QVERIFY2(run.out.contains(QStringLiteral("hello from the game\n")), qPrintable(describe(run)));
        QVERIFY2(run.out.contains(QStringLiteral("[游戏退出] code=3\n")), qPrintable(describe(run)));
        // No install progress in the output, so --launch was served and the --install behind it
        // was ignored.
        QVERIFY(!run.out.contains(QStringLiteral("[阶段]")));

        const LauncherRun refused = runLauncherProgram({"--launch", "not-installed"});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("[启动失败] ")), qPrintable(describe(refused)));
    }

    // After 30 s the launcher quits and the game lives on in a session of its
    // own, finishing its work after the launcher has gone.
    void launchedGameOutlivesLauncher()
    {
        installStandInVersion(QStringLiteral("stand-in"));
        writeLauncherConfig(env(), launchConfig());
        const QString record = env().tempDir() + QStringLiteral("/outlive-record.json");
        const QString marker = env().tempDir() + QStringLiteral("/outlive-marker.txt");
        // Both files are judged by whether they exist or what they hold, so leftovers have to go
        // before the launcher starts.
        QFile::remove(record);
        QFile::remove(marker);
        // 36 lines at 1000 ms each keep the game busy for about 36 s, some 6 s longer than the
        // launcher stays. The marker is written after the lines, so it can serve as the sign that
        // the game finished its work alone.
        QStringList control{"record=" + record, "lineDelayMs=1000", "crashReport=" + marker, "crashText=done"};
        for (int i = 1; i <= 36; ++i)
            control << QStringLiteral("print.%1=tick %1").arg(i);
        const LauncherRun run = runLauncherProgram({"--launch", "stand-in"}, 60000, standInControl(control));
        QVERIFY2(run.finished, qPrintable(describe(run)));
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QVERIFY2(run.out.contains(QStringLiteral("tick 1\n")), qPrintable(describe(run)));
        QVERIFY(!run.out.contains(QStringLiteral("[游戏退出]")));
        // The marker must still be missing when the launcher has ended. Otherwise the game would
        // have finished first and the test would prove nothing about outliving.
        QVERIFY(!QFileInfo::exists(marker));

        const qint64 pid = QJsonDocument::fromJson(readAll(record)).object().value(QStringLiteral("pid")).toVariant().toLongLong();
        // A missing or broken record gives 0 here, which has to be caught before the system calls:
        // getsid(0) asks about the calling process and kill(0, ...) addresses its whole process
        // group.
        QVERIFY(pid > 0);
        // A process whose session id equals its own pid leads that session, so the game is cut off
        // from the session of the launcher that started it.
        QCOMPARE(static_cast<qint64>(::getsid(static_cast<pid_t>(pid))), pid);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 30000);
        QCOMPARE(readAll(marker), QByteArray("done"));
        // Signal 0 delivers nothing and only asks whether the process exists. The call fails once
        // the game has gone, so the test leaves no game running behind it.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(static_cast<pid_t>(pid), 0) != 0, 15000);
    }

    // One row ends because the launcher stops the game, the other because the game ends long
    // before the 60 seconds are over.
    void launchTest_data()
    {
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("not a number stops at once") << QStringLiteral("abc") << true;
        QTest::newRow("game ends first") << QStringLiteral("60") << false;
    }

    void launchTest()
    {
        QFETCH(QString, seconds);
        QFETCH(bool, stopped);
        installStandInVersion(QStringLiteral("stand-in"));
        writeLauncherConfig(env(), launchConfig(QStringLiteral("stand-in")));
        // The game to be stopped sleeps for a minute, so a quick end can only come from the
        // launcher. The other prints a line and leaves with 5, well within its time.
        const QStringList control = stopped ? QStringList{"sleepMs=60000"} : QStringList{"print.1=short run", "exit=5"};
        const LauncherRun run = runLauncherProgram({"--launchtest", seconds}, 60000, standInControl(control));
        QVERIFY2(run.finished, qPrintable(describe(run)));
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QVERIFY2(run.out.startsWith(QStringLiteral("[launch] stand-in\n")), qPrintable(describe(run)));
        // The game's exit code is known only in the row where it ends by itself; for a game that
        // was stopped the test expects no particular line.
        if (!stopped)
            QVERIFY2(run.out.contains(QStringLiteral("[exit] 5\n")), qPrintable(describe(run)));

        // Same mode with a version that is not installed. The message is looked for in stdout
        // here, while the refusal of --launch goes to stderr.
        writeLauncherConfig(env(), launchConfig(QStringLiteral("missing-version")));
        const LauncherRun refused = runLauncherProgram({"--launchtest", "1"});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.out.contains(QStringLiteral("[失败] ")), qPrintable(describe(refused)));
    }

    void installFabric()
    {
        FixtureServer meta(QStringLiteral("127.0.0.5"));
        FixtureServer maven(QStringLiteral("127.0.0.9"));
        // The recorded profile has a placeholder where the library addresses belong. Putting in
        // the local server's origin keeps the downloads on the loopback.
        const QByteArray profile = loaderfixtures::read(QStringLiteral("fabric-profile-1.20.1-0.16.9.json"))
                                       .replace("@MAVEN@", maven.origin().toUtf8());
        meta.route(QStringLiteral("/v2/versions/loader/1.20.1/0.16.9/profile/json"), FixtureRoute::json(profile));
        // Any path gets the same few bytes, so every library the profile names can be fetched
        // without a route of its own.
        maven.routePrefix(QStringLiteral("/"), FixtureRoute::bytes("a library"));
        env().pointServices(QJsonObject{{QStringLiteral("fabricMeta"), meta.origin()},
                                        {QStringLiteral("bmclapi"), maven.origin()},
                                        {QStringLiteral("gameLibraries"), maven.origin()}});
        // The loader builds on an installed 1.20.1. A description without libraries is enough for
        // that and leaves only the loader's own files to download.
        QVERIFY(writeAll(env().gameDir() + QStringLiteral("/versions/1.20.1/1.20.1.json"),
                         "{\"id\":\"1.20.1\",\"type\":\"release\",\"mainClass\":\"a.B\",\"libraries\":[]}"));
        const LauncherRun run = runLauncherProgram({"--install-fabric", "1.20.1", "0.16.9"}, 120000);
        QVERIFY2(run.finished, qPrintable(describe(run)));
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        // The new version's id is put together from game version, loader name and loader version,
        // and the same id names its folder and its description.
        QVERIFY2(run.out.contains(QStringLiteral("[安装结果] 成功 1.20.1-fabric-0.16.9: ")), qPrintable(describe(run)));
        QVERIFY(QFileInfo::exists(env().gameDir() + QStringLiteral("/versions/1.20.1-fabric-0.16.9/1.20.1-fabric-0.16.9.json")));
        env().pointServices(QJsonObject());
    }

    // No vendor offers a package: the result line says so and the exit code too.
    void javaWithoutPackage()
    {
        // The server gets no routes. It still records what it is asked, and the check at the end
        // relies on that.
        FixtureServer vendors(QStringLiteral("127.0.0.6"));
        vendorfixture::pointVendors(env(), vendors.origin());
        const LauncherRun run = runLauncherProgram({"--java", "17", "JDK"}, 120000);
        QVERIFY2(run.finished, qPrintable(describe(run)));
        QVERIFY2(run.exitCode == 1, qPrintable(describe(run)));
        QVERIFY2(run.out.contains(QStringLiteral("[Java] ")), qPrintable(describe(run)));
        QVERIFY2(run.out.contains(QStringLiteral("[Java 结果] 失败 ")), qPrintable(describe(run)));
        // "JDK" in capitals asks for a runtime, the only lower-case word selects a JDK.
        bool askedForJre = false;
        // Path and query are joined because the word may stand in either, depending on the vendor.
        // One request that mentions jre is enough.
        for (const FixtureRequest& request : vendors.requests())
            askedForJre = askedForJre || (request.path + request.query).contains(QStringLiteral("jre"));
        QVERIFY(askedForJre);
        env().pointServices(QJsonObject());
    }

    // --install-mod wins over --install; a slug nobody knows is a failure.
    void installMod()
    {
        ModPlatformStandIn platforms;
        ModPlatformStandIn::Project project(QStringLiteral("AANobbMI"), QStringLiteral("sodium"), QStringLiteral("Sodium"));
        // The only version offered is for 1.20.1 and fabric, the same pair the configuration below
        // names as last used. If they differed, nothing would fit and the install would fail.
        project.versions << ModPlatformStandIn::version(QStringLiteral("s1"), {"1.20.1"}, {"fabric"}, QStringLiteral("sodium.jar"));
        platforms.addProject(project);
        env().pointServices(platforms.serviceEntries());
        writeLauncherConfig(env(), QJsonObject{{QStringLiteral("lastVersion"), QStringLiteral("1.20.1")},
                                               {QStringLiteral("lastLoader"), QStringLiteral("fabric")}});
        const LauncherRun run = runLauncherProgram({"--install-mod", "sodium", "--install", "1.20.1"}, 120000);
        QVERIFY2(run.finished, qPrintable(describe(run)));
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QVERIFY2(run.out.contains(QStringLiteral("[模组] ")), qPrintable(describe(run)));
        // The summary shows the project's title, Sodium, although the command line gave the slug.
        // For the unknown mod further down there is no title, so the slug is printed as it was
        // typed.
        QVERIFY2(run.out.contains(QStringLiteral("[模组结果] Sodium：成功 1，失败 0\n")), qPrintable(describe(run)));
        QVERIFY(!run.out.contains(QStringLiteral("[阶段]")));
        QVERIFY(QFileInfo::exists(env().gameDir() + QStringLiteral("/mods/sodium.jar")));

        const LauncherRun unknown = runLauncherProgram({"--install-mod", "no-such-mod"}, 120000);
        QVERIFY2(unknown.exitCode == 1, qPrintable(describe(unknown)));
        QVERIFY2(unknown.out.contains(QStringLiteral("[模组结果] no-such-mod：成功 0，失败 1\n")), qPrintable(describe(unknown)));
        env().pointServices(QJsonObject());
    }

    void memoryTest()
    {
        writeLauncherConfig(env(), QJsonObject{{QStringLiteral("debugMode"), true}});
        const LauncherRun run = runLauncherProgram({"--memtest"});
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
        // Empty parts are dropped because the final newline would otherwise add a fourth, empty
        // entry to the three lines.
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(0).startsWith(QStringLiteral("RSS before: ")));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("RSS after cache fill: ")));
        // The percentage may carry a minus sign: memory in use can also grow between two
        // measurements, and that is no failure of this mode.
        QVERIFY2(QRegularExpression(QStringLiteral("^RSS after optimize: .+  freed=.+ \\([0-9-]+% of loaded\\)$")).match(lines.at(2)).hasMatch(),
                 qPrintable(lines.at(2)));
    }

    // A repair that never ends is cut off at 45 s and counts as a failure.
    void repairTestTimesOut()
    {
        GameHost host(5);
        // The routes the host came with are dropped, so that every request falls to the stalling
        // prefix and no file can be delivered after all.
        host.server.clearRoutes();
        host.server.routePrefix(QStringLiteral("/"), FixtureRoute::bytes("x").stall(0, -1));
        env().pointServices(host.serviceEntries());
        const QString id = host.id();
        // Only the description is written, not the jar, so the repair has something to fetch and
        // runs into the stalled server.
        QVERIFY(writeAll(env().gameDir() + "/versions/" + id + "/" + id + ".json", QJsonDocument(host.description).toJson()));
        writeLauncherConfig(env(), QJsonObject{{QStringLiteral("debugMode"), true}});
        // The limit of 90000 ms lies well above the launcher's own 45 s, so it is the launcher
        // that ends the run and not the test.
        const LauncherRun run = runLauncherProgram({"--repairtest", id}, 90000);
        QVERIFY2(run.finished, qPrintable(describe(run)));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("[repair] TIMEOUT\n")), qPrintable(describe(run)));
        QVERIFY(!run.err.contains(QStringLiteral("[repair] FINISHED")));
        env().pointServices(QJsonObject());
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// after it, at the very end.
VR_TEST_MAIN(CommandLineTest)
#include "tst_commandline.moc"
