// The window-bound test modes that install something, run as the real
// launcher against loopback stand-ins: the Java runtime and outside LAN tool
// downloads, the CurseForge install probe, the mod update check, the three
// downloads at once and the snapshot install on the download page.
#include "lan/Terracotta.h"
#include "tests/devtools/WindowModeKit.h"
#include "tests/game/GameHost.h"
#include "tests/game/VendorFixture.h"
#include "tests/support/ModPlatformStandIn.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <memory>

using namespace windowmodes;
using Stand = ModPlatformStandIn;

namespace {

// Files named `name` below `folder`.
QStringList filesNamed(const QString& folder, const QString& name)
{
    // Paths come in no particular order, so callers use the count, or the first one after checking
    // that there is just one. A folder that does not exist gives an empty list.
    QStringList out;
    QDirIterator it(folder, {name}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// Takes a as a copy, so the caller's object stays as it was. On a shared key b wins and replaces
// the whole value: two arrays are not joined.
QJsonObject merged(QJsonObject a, const QJsonObject& b)
{
    for (auto it = b.begin(); it != b.end(); ++it)
        a.insert(it.key(), it.value());
    return a;
}

// One HTTPS vendor stand-in for a Java major version: the Temurin lookup,
// the package on its own path, its mirror and its proxies.
struct JavaVendorStandIn {
    FixtureServer server{QStringLiteral("127.0.0.3"), FixtureServer::Scheme::Https};
    // Holds the good package even when a broken one is served; javaDownload compares the reported
    // progress with its size.
    QByteArray archive;

    // One arg() call fills both places, so 17 gives
    // OpenJDK17U-jre_x64_linux_hotspot_17.0.1_9.tar.gz. The lookup answer and the route must use
    // the same name, which is why both get it from here.
    QString packageName(int major) const
    {
        return QStringLiteral("OpenJDK%1U-jre_x64_linux_hotspot_%1.0.1_9.tar.gz").arg(major);
    }

    // Serves a runtime whose "java" answers as the major version; a broken
    // package is served in place of the one the lookup vouches for.
    bool serve(const QString& scratch, int major, bool broken)
    {
        // The version goes to stderr, where a real "java -version" writes it too.
        const QByteArray script = QStringLiteral("#!/bin/sh\necho 'openjdk version \"%1.0.1\" 2025-10-21' >&2\n")
                                      .arg(major)
                                      .toUtf8();
        archive = vendorfixture::tarGz(scratch, {{QStringLiteral("jdk-%1.0.1+9-jre/bin/java").arg(major), script}});
        // Packing failed. No route has been set yet, and the caller's QVERIFY stops the test.
        if (archive.isEmpty())
            return false;
        const QString name = packageName(major);
        // The lookup gives the size and digest of the good archive in either case, so a broken
        // package contradicts its own published digest.
        server.route(QStringLiteral("/v3/assets/latest/%1/hotspot").arg(major),
                     FixtureRoute::json(vendorfixture::temurinAnswer(server.url("/pkg/" + name), name, archive.size(),
                                                                     vendorfixture::sha256Hex(archive))));
        // Noise of exactly the same length, so the size still agrees and the digest has to reveal
        // the difference.
        const QByteArray served = broken ? vendorfixture::noise(archive.size()) : archive;
        // The package path, the mirror and the proxy all give the same bytes, so a broken package
        // cannot be rescued by trying another source.
        server.route("/pkg/" + name, FixtureRoute::bytes(served));
        server.routePrefix("/mirror/", FixtureRoute::bytes(served));
        server.routePrefix("/p/", FixtureRoute::bytes(served));
        return true;
    }

    // All vendor addresses lead to this one server, but serve() sets a lookup route for Temurin
    // alone, so a question meant for another vendor finds no answer here.
    QJsonObject serviceEntries() const
    {
        const QString origin = server.origin();
        return QJsonObject{{"adoptiumApi", origin},
                           {"azulApi", origin},
                           {"libericaApi", origin},
                           {"correttoDownloads", origin},
                           {"adoptiumMirrors", QJsonArray{origin + "/mirror"}},
                           {"downloadProxies", QJsonArray{origin + "/p/"}}};
    }
};

} // namespace

// Each test sets up local servers, points the launcher's service addresses at them, runs the real
// program with a variable or an argument, and then checks its exit code, its tagged output lines
// and the files in the game or config folder. The servers are local variables of the test and live
// for just one row. init() empties the folders that installs write to and cleanup() takes the
// addresses back, so no row sees the files or servers of the one before.
class WindowModeInstallsTest : public QObject {
    Q_OBJECT

    TestEnv* m_env = nullptr;
    // Usable from initTestCase on, which creates the object; before that the pointer is null.
    TestEnv& env() const { return *m_env; }
    // The outside LAN tool is installed in the tools folder below this one, which is why init()
    // clears it and terracottaDownload searches it.
    QString configFolder() const { return env().configHome() + QStringLiteral("/VelmarRivivizi/VelmarRivivizi"); }

    // The extra settings win over the ones listed here: passing debugMode as false replaces the
    // true below and leaves the other three as they are.
    void writeConfig(const QJsonObject& extra = QJsonObject())
    {
        writeLauncherConfig(env(), merged(QJsonObject{{QStringLiteral("debugMode"), true},
                                                      {QStringLiteral("splashAnim"), false},
                                                      {QStringLiteral("animations"), false},
                                                      {QStringLiteral("lastVersion"), QStringLiteral("1.20.1-fabric-0.15.11")}},
                                          extra));
    }

    // Gives the bytes of a gzipped tar, or an empty array when no archive could be read.
    QByteArray terracottaPackage(bool withExecutable)
    {
        const QString scratch = env().tempDir() + QStringLiteral("/tc-pack");
        // Starts from an empty folder, since the data of an earlier row would otherwise be packed
        // again.
        QDir(scratch).removeRecursively();
        QDir().mkpath(scratch + QStringLiteral("/pkg"));
        // The copy takes the file permissions along and tar stores them, which the executable
        // check after the install depends on.
        if (withExecutable)
            QFile::copy(QStringLiteral(VR_TERRACOTTA_STANDIN), scratch + QStringLiteral("/pkg/terracotta"));
        writeFile(scratch + QStringLiteral("/pkg/README"), "outside LAN tool");
        // The download refuses a finished file under 64 KiB, and the stand-in
        // alone packs smaller than that in a Release build: random bytes,
        // which do not compress, keep the archive past the rule in any build.
        QVector<quint32> noise(32 * 1024);
        // 32 * 1024 numbers of 4 bytes make 128 KiB, twice the limit, so the archive stays above
        // it however small the rest packs.
        QRandomGenerator::global()->fillRange(noise.data(), noise.size());
        writeFile(scratch + QStringLiteral("/pkg/data.bin"),
                  QByteArray(reinterpret_cast<const char*>(noise.constData()), noise.size() * int(sizeof(quint32))));
        // -C changes into the scratch folder first, so the entries are named pkg/... and carry no
        // part of the temporary path.
        QProcess tar;
        tar.start(QStringLiteral("tar"), {"-czf", scratch + "/a.tar.gz", "-C", scratch, "pkg"});
        tar.waitForFinished(60000);
        // If tar did not produce a file, opening fails and the result is empty, which the caller's
        // size check then reports.
        QFile f(scratch + QStringLiteral("/a.tar.gz"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        m_env = new TestEnv();
        QVERIFY(m_env->isValid());
        QVERIFY(TestCa::isValid());
        env().fenceServices();
        // A skip in initTestCase skips every test of the class, not just the one whose package is
        // packed with tar.
        if (QStandardPaths::findExecutable(QStringLiteral("tar")).isEmpty())
            QSKIP("GNU tar is not installed");
    }

    void cleanupTestCase() { delete m_env; }

    // Qt calls this before every row. Without the clearing, a row that expects no install would
    // find the files of the successful row before it. The versions folder is not touched here; the
    // two tests that need it empty remove it themselves.
    void init()
    {
        writeConfig();
        QDir(env().gameDir() + QStringLiteral("/runtime")).removeRecursively();
        QDir(env().gameDir() + QStringLiteral("/mods")).removeRecursively();
        QDir(configFolder() + QStringLiteral("/tools")).removeRecursively();
    }

    // Runs after every row, failed ones included. The row's servers are gone by then, so their
    // addresses must not stay in force.
    void cleanup() { env().pointServices(QJsonObject()); }

    // A word or 0 asks for Java 17; a package that does not match its
    // published digest installs nothing and ends with 1.
    void javaDownload_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("mode");   // empty: MARROW_JAVA_DL_MODE unset
        QTest::addColumn<bool>("broken");
        QTest::newRow("a word") << "newest" << QString() << false;
        QTest::newRow("zero") << "0" << QString() << false;
        QTest::newRow("broken package") << "17" << QString() << true;
        // Only the Temurin lookup is served, so asking Azul alone finds nothing.
        QTest::newRow("source choice passed on") << "17" << "zulu" << true;
    }
    void javaDownload()
    {
        QFETCH(QString, value);
        QFETCH(QString, mode);
        QFETCH(bool, broken);
        JavaVendorStandIn vendor;
        // In the row that asks for another source the package stays good, although the row expects
        // a failure. The failure can then come only from the choice of source and not from a bad
        // digest.
        QVERIFY(vendor.serve(env().tempDir() + QStringLiteral("/java-pack"), 17, broken && mode.isEmpty()));
        env().pointServices(vendor.serviceEntries(), TestCa::caFile());
        writeConfig(QJsonObject{{QStringLiteral("debugMode"), false}});
        QStringList variables{"MARROW_JAVA_DL=" + value};
        // Left out when the row names no mode, because an unset variable and an empty one need not
        // mean the same.
        if (!mode.isEmpty())
            variables << "MARROW_JAVA_DL_MODE=" + mode;
        const LauncherRun run = runLauncherProgram({}, 240000, withVariables(variables));
        QVERIFY2(servicesTaken(run), qPrintable(describe(run)));
        QVERIFY2(run.finished && run.exitCode == (broken ? 1 : 0), qPrintable(describe(run)));
        const QStringList done = linesWith(run.err, "[java] DONE ");
        // Exactly one closing line, whether the install worked or not; this also makes the first()
        // calls below valid.
        QCOMPARE(done.size(), 1);
        const QStringList installed = filesNamed(env().gameDir() + QStringLiteral("/runtime"), QStringLiteral("java"));
        // A failed run reports an empty path and must leave no java file behind, not even a partly
        // unpacked one.
        if (broken) {
            QVERIFY2(done.first().startsWith(QStringLiteral("[java] DONE ok=0 path= msg=")), qPrintable(done.first()));
            QVERIFY(installed.isEmpty());
            if (!mode.isEmpty()) {
                // Every request must belong to the chosen source; one to the Temurin lookup would
                // show that the mode was ignored.
                for (const FixtureRequest& r : vendor.server.requests())
                    QVERIFY2(r.path.startsWith(QLatin1String("/metadata/v1/zulu/")), qPrintable(r.path));
                // Without this the loop above would also pass if the launcher had asked nothing at
                // all.
                QVERIFY(vendor.server.requestCount() > 0);
            }
            return;
        }
        QCOMPARE(installed.size(), 1);
        // The folder name shows the version picked: "newest" and "0" are not usable numbers, yet
        // both have to end in java-17-jre.
        QVERIFY2(installed.first().contains(QStringLiteral("/runtime/java-17-jre/")), qPrintable(installed.first()));
        // The path reported must be the very file found on disk, so the two sources confirm each
        // other.
        QCOMPARE(done.first(), QStringLiteral("[java] DONE ok=1 path=%1 msg=JRE 17 就绪（Eclipse Temurin）").arg(installed.first()));
        // Progress by tenths, the last line for the whole package.
        const QStringList progress =
            linesWith(run.err, "[java] ").filter(QRegularExpression(QStringLiteral("^\\[java\\] \\d+%  \\d+/\\d+$")));
        // The filter keeps lines of the form "[java] 40%  done/total" and drops the closing line,
        // which carries the same tag.
        QVERIFY2(!progress.isEmpty(), qPrintable(describe(run)));
        // Both places get the archive size, so the last report has to say that all bytes arrived.
        QCOMPARE(progress.last(), QStringLiteral("[java] 100%  %1/%1").arg(vendor.archive.size()));
        // 100% may be reported once; a second report would mean the end was announced twice.
        QCOMPARE(progress.filter(QStringLiteral("[java] 100%")).size(), 1);
    }

    // The outside LAN tool from the code host, checked against the digest
    // the test gives (this build carries none of its own).
    void terracottaDownload_data()
    {
        QTest::addColumn<bool>("digestMatches");
        QTest::newRow("installs") << true;
        QTest::newRow("digest differs") << false;
    }
    void terracottaDownload()
    {
        QFETCH(bool, digestMatches);
        const QByteArray package = terracottaPackage(true);
        // Checked here because a smaller package would be refused for its size, and the digest row
        // would then fail for the wrong reason.
        QVERIFY(package.size() > 64 * 1024);
        FixtureServer codeHost(QStringLiteral("127.0.0.4"));
        // Version and archive name come from the program's own code, so the route keeps matching
        // when they change.
        const QString release = QStringLiteral("/burningtnt/Terracotta/releases/download/v%1/%2")
                                    .arg(Terracotta::version(), Terracotta::archiveName());
        codeHost.route(release, FixtureRoute::bytes(package));
        // The proxy is the code host too: "<proxy>/<release address>".
        codeHost.routePrefix(QStringLiteral("/p/"), FixtureRoute::bytes(package));
        // Direct address and proxy serve the same package, so a digest that differs is refused on
        // either way.
        env().pointServices(QJsonObject{{"codeHost", codeHost.origin()}, {"downloadProxies", QJsonArray{codeHost.origin() + "/p/"}}});
        // The matching digest is computed from the bytes served: the archive contains fresh random
        // data, so it cannot be a fixed text.
        const QString digest = digestMatches
                                   ? QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex())
                                   : QString(64, QLatin1Char('0'));
        writeConfig(QJsonObject{{QStringLiteral("debugMode"), false}});
        const LauncherRun run =
            runLauncherProgram({}, 180000, withVariables({"MARROW_TC_DL=1", "MARROW_TC_SHA256=" + digest}));
        QVERIFY2(servicesTaken(run), qPrintable(describe(run)));
        QVERIFY2(run.finished && run.exitCode == (digestMatches ? 0 : 1), qPrintable(describe(run)));
        const QStringList done = linesWith(run.err, "[tc] DONE ");
        QCOMPARE(done.size(), 1);
        QVERIFY2(done.first().startsWith(digestMatches ? "[tc] DONE ok=1 " : "[tc] DONE ok=0 "), qPrintable(done.first()));
        // A refusal must come from the digest, not from the size rule or a
        // source that failed otherwise.
        QCOMPARE(run.err.contains(QStringLiteral("发行包校验不符")), !digestMatches);
        // A refusal counts only if the package was really asked for.
        QVERIFY(codeHost.requestCount() > 0);
        const QStringList installed = filesNamed(configFolder() + QStringLiteral("/tools"), QStringLiteral("terracotta"));
        // The refused package must not leave the tool behind, even though it arrived complete.
        QCOMPARE(installed.size(), digestMatches ? 1 : 0);
        // The permission has to survive packing, download and unpacking, or the installed tool
        // could not be started.
        if (digestMatches)
            QVERIFY(QFileInfo(installed.first()).isExecutable());
    }

    void curseForgeProbe_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<int>("exitCode");
        // Without a number the hook takes project 238222, the same one the next row names, so both
        // meet the mod served below.
        QTest::newRow("default project") << QStringList{"--cfmodtest"} << "[cf] project=238222 game= loader=" << 0;
        QTest::newRow("with game and loader")
            << QStringList{"--cfmodtest", "238222", "--gamever", "1.20.1", "--loader", "forge"}
            << "[cf] project=238222 game=1.20.1 loader=forge" << 0;
        QTest::newRow("unknown project") << QStringList{"--cfmodtest", "999999"} << "[cf] project=999999 game= loader=" << 4;
    }
    void curseForgeProbe()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, firstLine);
        QFETCH(int, exitCode);
        Stand platforms;
        Stand::CurseForgeMod jei{238222, QStringLiteral("jei"), QStringLiteral("Just Enough Items")};
        Stand::CurseForgeFile file;
        file.id = 5101;
        file.name = QStringLiteral("jei-1.20.1-forge-15.2.jar");
        file.bytes = Stand::filler(file.name, 3000);
        // Game version and loader share one list, as the platform gives them. The loader is
        // "Forge" here but "forge" on the command line, so the match must not depend on case.
        file.gameVersions = QStringList{"1.20.1", "Forge"};
        jei.files << file;
        platforms.addCurseForgeMod(jei);
        env().pointServices(platforms.serviceEntries());
        const LauncherRun run = runLauncherProgram(args, 120000);
        QVERIFY2(servicesTaken(run), qPrintable(describe(run)));
        QVERIFY2(run.finished && run.exitCode == exitCode, qPrintable(describe(run)));
        const QStringList lines = linesWith(run.err, "[cf] ");
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.first(), firstLine);
        const QStringList finished = linesWith(run.err, "[cf] finished ");
        QCOMPARE(finished.size(), 1);
        const QString jar = env().gameDir() + QStringLiteral("/mods/") + file.name;
        if (exitCode == 0) {
            QCOMPARE(finished.first(), QStringLiteral("[cf] finished ok=1 failed=0 title=CF 自检"));
            // The size on disk, 3000 bytes, shows that the whole file arrived and not just that
            // its name was created.
            QCOMPARE(QFileInfo(jar).size(), qint64(file.bytes.size()));
        } else {
            // Only the beginning is compared, so the counts and title after it are left open.
            QVERIFY2(finished.first().startsWith(QStringLiteral("[cf] finished ok=0 ")), qPrintable(finished.first()));
            QVERIFY(!QFileInfo::exists(jar));
        }
    }

    void modUpdateCheck()
    {
        Stand platforms;
        Stand::Project project(QStringLiteral("QQ"), QStringLiteral("qq"), QStringLiteral("QQ"));
        const Stand::Version old = Stand::version(QStringLiteral("qq-old"), {"1.20.1"}, {"fabric"}, QStringLiteral("qq-old.jar"));
        // Same game version and loader as the old one, so it qualifies as its update. The number
        // set below is what the output line has to show.
        Stand::Version fresh = Stand::version(QStringLiteral("qq-new"), {"1.20.1"}, {"fabric"}, QStringLiteral("qq-new.jar"));
        fresh.number = QStringLiteral("2.0.0");
        project.versions << fresh << old;
        platforms.addProject(project);
        // The installed file has exactly the bytes of the old version, so it can be recognised by
        // its content.
        QVERIFY(writeFile(env().gameDir() + QStringLiteral("/mods/qq-old.jar"), old.files.first().bytes));
        QVERIFY(writeFile(env().gameDir() + QStringLiteral("/mods/unknown.jar"), "not on the platform"));
        env().pointServices(platforms.serviceEntries());
        const LauncherRun run = runLauncherProgram({"--modtest"}, 120000);
        QVERIFY2(servicesTaken(run), qPrintable(describe(run)));
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
        QCOMPARE(linesWith(run.out, "[可更新] "), QStringList{QStringLiteral("[可更新] qq-old.jar -> 2.0.0")});
        // Two files are in the folder but one is counted: the unknown one is left out of the check
        // and not reported as up to date.
        QCOMPARE(linesWith(run.out, "[检查完成] "), QStringList{QStringLiteral("[检查完成] 检查 1 个，可更新 1 个")});
    }

    // A mod, a Java runtime and a game version at once; one that fails
    // makes the whole run fail.
    void threeDownloadsAtOnce_data()
    {
        QTest::addColumn<bool>("modMissing");
        QTest::newRow("all three") << false;
        QTest::newRow("mod not on the platform") << true;
    }
    void threeDownloadsAtOnce()
    {
        QFETCH(bool, modMissing);
        Stand platforms;
        // In the failing row the project is simply not registered, so the mod fails at its lookup
        // while the other two downloads have all they need.
        if (!modMissing) {
            Stand::Project sodium(QStringLiteral("AANobbMI"), QStringLiteral("sodium"), QStringLiteral("Sodium"));
            sodium.versions << Stand::version(QStringLiteral("s1"), {"1.20.1"}, {"fabric"}, QStringLiteral("sodium-0.5.jar"));
            platforms.addProject(sodium);
        }
        JavaVendorStandIn vendor;
        QVERIFY(vendor.serve(env().tempDir() + QStringLiteral("/java25-pack"), 25, false));
        GameHost game(20, QStringLiteral("127.0.0.2"), QStringLiteral("26.3"));
        env().pointServices(merged(merged(platforms.serviceEntries(), vendor.serviceEntries()), game.serviceEntries()),
                            TestCa::caFile());
        QDir(env().gameDir() + QStringLiteral("/versions")).removeRecursively();   // with the cached manifest
        const LauncherRun run = runLauncherProgram({"--multidl"}, 300000);
        QVERIFY2(servicesTaken(run), qPrintable(describe(run)));
        // One failed download out of three is enough for exit code 1, although the other two
        // succeed.
        QVERIFY2(run.finished && run.exitCode == (modMissing ? 1 : 0), qPrintable(describe(run)));
        QVERIFY2(run.out.contains(QStringLiteral("[multi] 切到下载管理\n")), qPrintable(describe(run)));
        QVERIFY2(run.out.contains(QStringLiteral("[multi] 同时触发三路下载\n")), qPrintable(describe(run)));
        // Keeps the closing line of each download and drops the stage and start messages under the
        // same tag.
        const QStringList results = linesWith(run.out, "[multi] ").filter(QStringLiteral(" 结束 "));
        QCOMPARE(results.size(), 3);
        QStringList remaining;
        // Takes the number out of the brackets at the end of the line: what follows the opening
        // part is the number and the closing bracket, and chopped(1) removes the bracket.
        for (const QString& line : results)
            remaining << line.section(QStringLiteral("（剩 "), 1).chopped(1);
        // The downloads may end in any order, but the number still open has to fall 2, 1, 0. A
        // repeated or skipped number would show a download counted twice or not at all.
        QCOMPARE(remaining, (QStringList{"2", "1", "0"}));
        // The lines are searched by content and not by position, because which download ends first
        // is not fixed.
        QVERIFY2(!results.filter(QRegularExpression("^\\[multi\\] JRE 结束 ok=1 ")).isEmpty(), qPrintable(describe(run)));
        QVERIFY2(!results.filter(QRegularExpression("^\\[multi\\] 游戏本体 结束 ok=1 ")).isEmpty(), qPrintable(describe(run)));
        // A mod that was found is named by its title, Sodium; one that was not has just the slug
        // it was asked for by, sodium.
        const QString mod = modMissing ? QStringLiteral("^\\[multi\\] 模组 sodium 结束 ok=0 成功 0 失败 1")
                                       : QStringLiteral("^\\[multi\\] 模组 Sodium 结束 ok=1 成功 1 失败 0");
        QVERIFY2(!results.filter(QRegularExpression(mod)).isEmpty(), qPrintable(describe(run)));
        // The game and the Java runtime must be installed in both rows: a failed mod may not stop
        // the others.
        QVERIFY(QFileInfo::exists(env().gameDir() + QStringLiteral("/versions/26.3/26.3.jar")));
        QCOMPARE(QFileInfo::exists(env().gameDir() + QStringLiteral("/mods/sodium-0.5.jar")), !modMissing);
        QCOMPARE(filesNamed(env().gameDir() + QStringLiteral("/runtime/java-25-jre"), QStringLiteral("java")).size(), 1);
        // The stages were followed (a slug that is not found has none).
        QStringList tags{"[jre] ", "[game] "};
        if (!modMissing)
            tags << "[mod] ";
        for (const QString& tag : tags)
            QVERIFY2(!linesWith(run.out, tag).isEmpty(), qPrintable(tag));
    }

    // The snapshot install starts by itself, and the launcher stays open.
    void snapshotInstallOnTheDownloadPage()
    {
        GameHost game(20, QStringLiteral("127.0.0.2"), QStringLiteral("26.4-snapshot-5"));
        env().pointServices(game.serviceEntries());
        const QString jar = env().gameDir() + QStringLiteral("/versions/26.4-snapshot-5/26.4-snapshot-5.jar");
        QDir(env().gameDir() + QStringLiteral("/versions")).removeRecursively();   // with the cached manifest
        // This launcher is meant to stay open, so it is started in the background; waiting for its
        // end would use up the whole time limit.
        RunningLauncher launcher({"--dltest"});
        // Asks for the file again and again for up to two minutes. The result is kept and checked
        // later, so the launcher is stopped first in any case.
        const bool installed = launcher.waitFor([&] { return QFileInfo::exists(jar); }, 120000);
        QTest::qWait(2500);   // a launcher that quits after its install would be gone by now
        // Has to be read before stop(), which ends the process.
        const bool stillRunning = launcher.isRunning();
        // Stopping comes before the checks: a failed check leaves the function, and the output
        // collected here is needed for its message.
        const LauncherRun run = launcher.stop();
        QVERIFY2(installed, qPrintable(describe(run)));
        QVERIFY2(stillRunning, qPrintable(describe(run)));
        // Existence was enough to end the wait; the size, compared with the file the host serves,
        // shows that the jar is complete.
        QCOMPARE(QFileInfo(jar).size(), qint64(game.files.value(game.jarDisk()).bytes.size()));
    }
};

VR_TEST_MAIN(WindowModeInstallsTest)
#include "tst_windowmodeinstalls.moc"
