#include "foundation/RiviviziConfig.h"
#include "foundation/Util.h"
#include "game/InstallerRun.h"
#include "game/VersionManager.h"
#include "tests/game/InstallerStandIn.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>

namespace {

// The check inside returns only from this helper. A failed write marks the test as failed, but the
// caller carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void writeVersion(const QString& gameDir, const QString& id, const QString& inheritsFrom)
{
    // The id is used twice, for the folder and for the file: id "a" gives versions/a/a.json.
    writeFile(QStringLiteral("%1/versions/%2/%2.json").arg(gameDir, id),
              "{\"id\":\"" + id.toUtf8() + "\",\"inheritsFrom\":\"" + inheritsFrom.toUtf8() + "\"}");
}

// Lines of the stand-in's record as key -> values.
QMultiMap<QString, QString> readRecord(const QString& path)
{
    QMultiMap<QString, QString> record;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return record;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // Splits at the first equals sign, so a value may contain more of them. Repeated keys such
        // as "arg" are kept as several values, the last line first.
        const int eq = line.indexOf(QLatin1Char('='));
        record.insert(line.left(eq), line.mid(eq + 1));
    }
    return record;
}

// These must equal what the plan builders append to the server's origin; any difference and the
// download finds no route.
const QString kForgeJar = QStringLiteral("/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar");
const QString kNeoJar = QStringLiteral("/releases/net/neoforged/neoforge/21.1.9/neoforge-21.1.9-installer.jar");

} // namespace

// The servers, the jar and the environment are shared by all tests here. What a test changes in
// them is put back by init().
class InstallerRunTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    // One plain http server stands for both Forge and NeoForge; their paths do not collide. The
    // mirror needs https, because the opened installers accept nothing else.
    FixtureServer m_maven{QStringLiteral("127.0.0.9")};
    FixtureServer m_mirror{QStringLiteral("127.0.0.12"), FixtureServer::Scheme::Https};
    QString m_jar;
    QByteArray m_jarBytes;
    QString m_record;
    QString m_jdkHome;
    QString m_gameDir;
    // The search path as it was at the start. Some tests replace it, and init() restores it from
    // here.
    QByteArray m_path;

    // Packs a plan with the shared game folder. The run limit is a parameter so that the timeout
    // test need not wait a minute.
    InstallerJob job(const InstallerPlan& plan, int runTimeoutMs = 60000) const
    {
        InstallerJob j;
        j.plan = plan;
        j.gameDir = m_gameDir;
        j.threads = 4;
        j.runTimeoutMs = runTimeoutMs;
        return j;
    }

    // Looks in the system's temporary folder for installer folders of any loader. An empty list
    // after a run means the route cleaned up behind itself.
    QStringList leftoverFolders() const
    {
        return QDir(QDir::tempPath()).entryList({QStringLiteral("tessel_*_installer_*")}, QDir::Dirs | QDir::Hidden);
    }

    // Takes the checksum file's raw body, so tests can vary letter case and add a file name after
    // the digits.
    void serveForge(const QByteArray& published)
    {
        m_maven.route(kForgeJar, FixtureRoute::bytes(m_jarBytes, "application/java-archive"));
        m_maven.route(kForgeJar + QStringLiteral(".sha1"), FixtureRoute::bytes(published, "text/plain"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_maven.isListening());
        QVERIFY(m_mirror.isListening());
        // The second argument is the certificate authority of the test servers, without which the
        // https mirror's certificate would not be accepted.
        m_env.pointServices(QJsonObject{{QStringLiteral("forgeMaven"), m_maven.origin()},
                                        {QStringLiteral("neoforgeMaven"), m_maven.origin()},
                                        {QStringLiteral("bmclapi"), m_mirror.origin()}},
                            TestCa::caFile());
        QString error;
        m_jar = installerstub::build(m_env.tempDir(), &error);
        QVERIFY2(!m_jar.isEmpty(), qPrintable(error));
        QFile jar(m_jar);
        QVERIFY(jar.open(QIODevice::ReadOnly));
        m_jarBytes = jar.readAll();
        m_record = m_env.tempDir() + QStringLiteral("/record.txt");
        // Resolves symbolic links first: /usr/bin/java may lead to /opt/jdk/bin/java. This step
        // gives /opt/jdk/bin and the next one /opt/jdk, the form JAVA_HOME needs.
        m_jdkHome = QFileInfo(QFileInfo(gamestub::javaExecutable()).canonicalFilePath()).dir().absolutePath();
        m_jdkHome = QFileInfo(m_jdkHome).dir().absolutePath();
        QVERIFY(QFileInfo(m_jdkHome + QStringLiteral("/bin/java")).isExecutable());
        // The version manager's install calls take no folder, unlike a job. Setting both to the
        // same path keeps the two ways of installing in one place.
        RiviviziConfig::instance().gameDir = m_env.gameDir();
        m_gameDir = m_env.gameDir();
        QDir().mkpath(m_gameDir);
        m_path = qgetenv("PATH");
    }

    void init()
    {
        // The reset precedes the settings below it. JAVA_HOME and PATH are set again each time
        // because the Java lookup tests leave them pointing at empty folders.
        installerstub::reset();
        QFile::remove(m_record);
        qputenv("INSTALLERSTUB_RECORD", m_record.toUtf8());
        qputenv("JAVA_HOME", m_jdkHome.toUtf8());
        qputenv("PATH", m_path);
        m_maven.clearRoutes();
        m_maven.clearLog();
        m_mirror.clearRoutes();
        m_mirror.clearLog();
    }

    void cleanupTestCase()
    {
        installerstub::reset();
        qputenv("PATH", m_path);
    }

    // --- headless runs (Forge, NeoForge) ---

    void headlessRunsTheCheckedJarFromAPrivateFolder()
    {
        // Upper-case digits followed by a file name, the layout checksum tools print. The digits
        // alone have to count, in either case.
        serveForge(util::fileSha1(m_jar).toUpper().toLatin1() + "  forge-1.20.1-47.2.0-installer.jar\n");
        qputenv("INSTALLERSTUB_VERSION_ID", "1.20.1-forge-47.2.0");
        qputenv("INSTALLERSTUB_INHERITS", "1.20.1");
        QStringList stages;
        const InstallerOutcome result = installer::runHeadlessInstall(
            job(installer::forgePlan(QStringLiteral("1.20.1"), QStringLiteral("1.20.1-47.2.0"))),
            [&stages](const QString& text) { stages.append(text); });
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.versionId, QStringLiteral("1.20.1-forge-47.2.0"));
        QCOMPARE(result.message, QStringLiteral("Forge 已安装（1.20.1）"));
        // Exactly two stages, in this order; an extra or repeated message would fail the
        // comparison.
        QCOMPARE(stages,
                 QStringList({QStringLiteral("正在下载 Forge 安装器…"), QStringLiteral("正在运行 Forge 安装器…")}));

        const QMultiMap<QString, QString> record = readRecord(m_record);
        const QString ran = record.value(QStringLiteral("jar"));
        QCOMPARE(QFileInfo(ran).fileName(), QStringLiteral("tessel_forge_installer_1.20.1-47.2.0.jar"));
        // The folder name starts like the jar's but has a part of its own after the prefix, so the
        // path is not known in advance.
        QVERIFY(
            QFileInfo(ran).absolutePath().startsWith(QDir::tempPath() + QStringLiteral("/tessel_forge_installer_")));
        // Only the owner may enter the folder, so other users cannot swap the jar between the
        // check and the run.
        QCOMPARE(record.value(QStringLiteral("dirmode")), QStringLiteral("rwx------"));
        QCOMPARE(record.values(QStringLiteral("arg")),
                 QStringList({m_gameDir, QStringLiteral("--installClient")})); // QMultiMap: newest first
        // The record still names the path, which makes it possible to see that the file is gone
        // after the run.
        QVERIFY(!QFile::exists(ran));
        QVERIFY(leftoverFolders().isEmpty());
    }

    void plantedLeftoverIsNeverRun()
    {
        // A copy under the old predictable name is neither trusted nor reused.
        const QString planted = QDir::tempPath() + QStringLiteral("/tessel_forge_installer_1.20.1-47.2.0.jar");
        writeFile(planted, "not the installer");
        serveForge(util::fileSha1(m_jar).toLatin1());
        qputenv("INSTALLERSTUB_VERSION_ID", "1.20.1-forge-47.2.0");
        const InstallerOutcome result = installer::runHeadlessInstall(
            job(installer::forgePlan(QStringLiteral("1.20.1"), QStringLiteral("1.20.1-47.2.0"))),
            [](const QString&) {});
        QVERIFY2(result.ok, qPrintable(result.message));
        // The first request being for the jar shows that the file already lying in the temporary
        // folder did not spare the download.
        QCOMPARE(m_maven.requests().first().path, kForgeJar);
        QVERIFY(readRecord(m_record).value(QStringLiteral("jar")) != planted);
        QFile::remove(planted);
    }

    void refusedChecksumNeverRuns_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("published");
        // Forty characters, the right length for a SHA-1, so it is the comparison that fails and
        // not the format.
        QTest::newRow("another file's checksum") << 200 << QByteArray(40, 'a');
        QTest::newRow("checksum not published") << 404 << QByteArray();
    }
    void refusedChecksumNeverRuns()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, published);
        m_maven.route(kForgeJar, FixtureRoute::bytes(m_jarBytes));
        // The jar itself is served correctly in both rows, leaving the checksum as the only reason
        // to refuse.
        m_maven.route(kForgeJar + QStringLiteral(".sha1"), FixtureRoute::status(status, published));
        const InstallerOutcome result = installer::runHeadlessInstall(
            job(installer::forgePlan(QStringLiteral("1.20.1"), QStringLiteral("1.20.1-47.2.0"))),
            [](const QString&) {});
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("Forge 安装器下载失败"));
        QVERIFY(!QFile::exists(m_record));
        QVERIFY(leftoverFolders().isEmpty());
    }

    // No route is registered, so the request fails. The outcome still carries the planned id,
    // which lets the caller tell which install went wrong.
    void missingInstallerIsADownloadFailure()
    {
        const InstallerOutcome result = installer::runHeadlessInstall(
            job(installer::neoForgePlan(QStringLiteral("1.21.1"), QStringLiteral("21.1.9"))), [](const QString&) {});
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("NeoForge 安装器下载失败"));
        QCOMPARE(result.versionId, QStringLiteral("1.21.1-neoforge-21.1.9"));
    }

    void failedRunReportsExitCodeAndOutputStart()
    {
        serveForge(util::fileSha1(m_jar).toLatin1());
        qputenv("INSTALLERSTUB_EXIT", "1");
        qputenv("INSTALLERSTUB_PRINT_CHARS", "500");
        const InstallerOutcome result = installer::runHeadlessInstall(
            job(installer::forgePlan(QStringLiteral("1.20.1"), QStringLiteral("1.20.1-47.2.0"))),
            [](const QString&) {});
        QVERIFY(!result.ok);
        QString first200;
        for (int i = 0; i < 200; ++i)
            first200.append(QChar('0' + i % 10));
        // The runner's message, with its cut at 200 characters, reaches the outcome unchanged.
        QCOMPARE(result.message, QStringLiteral("Forge 安装器退出码 1：") + first200);
        // The temporary jar is removed after a failed run as well.
        QVERIFY(!QFile::exists(readRecord(m_record).value(QStringLiteral("jar"))));
    }

    // A limit of 2 s against a sleep of 60 s. The folder must go even though the process was
    // killed while using the jar.
    void slowRunIsKilled()
    {
        serveForge(util::fileSha1(m_jar).toLatin1());
        qputenv("INSTALLERSTUB_SLEEP_MS", "60000");
        qputenv("INSTALLERSTUB_VERSION_ID", "1.20.1-forge-47.2.0");
        const InstallerOutcome result = installer::runHeadlessInstall(
            job(installer::forgePlan(QStringLiteral("1.20.1"), QStringLiteral("1.20.1-47.2.0")), 2000),
            [](const QString&) {});
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("Forge 安装器运行超时"));
        QVERIFY(leftoverFolders().isEmpty());
    }

    void createdFolderIsReportedWhenTheIdDiffers()
    {
        m_maven.route(kNeoJar, FixtureRoute::bytes(m_jarBytes));
        m_maven.route(kNeoJar + QStringLiteral(".sha1"), FixtureRoute::bytes(util::fileSha1(m_jar).toLatin1()));
        qputenv("INSTALLERSTUB_VERSION_ID", "neoforge-21.1.9");
        qputenv("INSTALLERSTUB_INHERITS", "1.21.1");
        const InstallerOutcome result = installer::runHeadlessInstall(
            job(installer::neoForgePlan(QStringLiteral("1.21.1"), QStringLiteral("21.1.9"))), [](const QString&) {});
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.versionId, QStringLiteral("neoforge-21.1.9"));
        QCOMPARE(result.message, QStringLiteral("NeoForge 已安装（1.21.1）"));
    }

    void createdVersionIsFoundByItsParent()
    {
        const QString game = m_env.tempDir() + QStringLiteral("/diff-game");
        writeVersion(game, QStringLiteral("1.21.1"), QString());
        writeVersion(game, QStringLiteral("old-neoforge"), QStringLiteral("1.21.1"));
        // The snapshot before the install. "old-neoforge" has the right parent too, and only its
        // presence in this list keeps it from being taken for the new version.
        const QStringList before = installer::versionFolders(game);
        QCOMPARE(before, QStringList({"1.21.1", "old-neoforge"}));
        const QString expected = QStringLiteral("1.21.1-neoforge-21.1.9");
        // With no new folder the expected id is returned as the fallback.
        QCOMPARE(installer::installedVersionId(game, before, expected, QStringLiteral("1.21.1")), expected);
        // A new folder of another game version does not count; one of this game version does.
        writeVersion(game, QStringLiteral("aaa-other"), QStringLiteral("1.20.1"));
        // "aaa-other" sorts before this one, so simply taking the first new folder would give the
        // wrong answer.
        writeVersion(game, QStringLiteral("neoforge-21.1.9"), QStringLiteral("1.21.1"));
        QCOMPARE(installer::installedVersionId(game, before, expected, QStringLiteral("1.21.1")),
                 QStringLiteral("neoforge-21.1.9"));
        // The expected id wins when it is there.
        writeVersion(game, expected, QStringLiteral("1.21.1"));
        QCOMPARE(installer::installedVersionId(game, before, expected, QStringLiteral("1.21.1")), expected);
    }

    void publishedChecksum_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("published");
        QTest::addColumn<bool>("matches");
        // The checksum is computed from the local file, so the rows stay right when the jar is
        // rebuilt.
        const QByteArray sha = util::fileSha1(QStringLiteral(VR_GAMESTUB_JAR)).toUtf8();
        QTest::newRow("exact") << 200 << sha << true;
        QTest::newRow("upper case with a newline") << 200 << sha.toUpper() + "\n" << true;
        QTest::newRow("another file's") << 200 << QByteArray(40, 'a') << false;
        // 39 of the 40 digits are correct, so a match on the beginning is not enough.
        QTest::newRow("cut short") << 200 << sha.left(39) << false;
        QTest::newRow("empty") << 200 << QByteArray() << false;
    }
    void publishedChecksum()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, published);
        QFETCH(bool, matches);
        // Only the checksum is served. The function adds ".sha1" to the jar's URL and compares the
        // answer with the local file; the jar is not requested from the server.
        m_maven.route(QStringLiteral("/x/installer.jar.sha1"), FixtureRoute::status(status, published));
        QCOMPARE(installer::matchesPublishedSha1(m_maven.url(QStringLiteral("/x/installer.jar")),
                                                 QStringLiteral(VR_GAMESTUB_JAR)),
                 matches);
    }

    // --- which Java runs installers ---

    void javaHomeFirstThenInstalledRuntimesThenPath()
    {
        // Each step below takes away the source that won before, so the next one in the order has
        // to answer.
        QCOMPARE(installer::java(m_gameDir), m_jdkHome + QStringLiteral("/bin/java"));

        // JAVA_HOME without a java: a runtime the launcher installed, one folder down.
        const QString emptyHome = m_env.tempDir() + QStringLiteral("/empty-java-home");
        QDir().mkpath(emptyHome + QStringLiteral("/bin"));
        qputenv("JAVA_HOME", emptyHome.toUtf8());
        const QString runtimeJava = m_gameDir + QStringLiteral("/runtime/java-17-x64/bin/java");
        QDir().mkpath(QFileInfo(runtimeJava).absolutePath());
        // A link to the real java, so the result may come back either as the path under runtime or
        // as the file it resolves to. The check below accepts both.
        QVERIFY(QFile::link(m_jdkHome + QStringLiteral("/bin/java"), runtimeJava));
        const QString picked = installer::java(m_gameDir);
        QVERIFY2(picked.startsWith(m_gameDir + QStringLiteral("/runtime/")) ||
                     QFileInfo(picked).canonicalFilePath() == QFileInfo(runtimeJava).canonicalFilePath(),
                 qPrintable(picked));
        // Were the runtime left in place, it would win again and the search path would not be
        // reached.
        QDir(m_gameDir + QStringLiteral("/runtime")).removeRecursively();

        // Then the search path.
        qputenv("PATH", QFileInfo(m_jdkHome + QStringLiteral("/bin/java")).absolutePath().toUtf8());
        QCOMPARE(installer::java(m_gameDir), m_jdkHome + QStringLiteral("/bin/java"));

        // Nothing anywhere.
        qputenv("PATH", emptyHome.toUtf8());
        // The folder on the search path holds no java, and the result is an empty string rather
        // than a guess such as "java".
        QCOMPARE(installer::java(m_gameDir), QString());
    }

    void noJavaMessages()
    {
        const QString emptyHome = m_env.tempDir() + QStringLiteral("/empty-java-home");
        QDir().mkpath(emptyHome);
        qputenv("JAVA_HOME", emptyHome.toUtf8());
        qputenv("PATH", emptyHome.toUtf8());
        // Jar and checksum are both served correctly, so the missing Java is the only thing left
        // that can fail.
        serveForge(util::fileSha1(m_jar).toLatin1());
        const InstallerOutcome headless = installer::runHeadlessInstall(
            job(installer::forgePlan(QStringLiteral("1.20.1"), QStringLiteral("1.20.1-47.2.0"))),
            [](const QString&) {});
        QCOMPARE(headless.message,
                 QStringLiteral("未找到 Java，无法运行安装器（请先装好 JRE，或在 JAVA_HOME 中指定）"));
        QVERIFY(leftoverFolders().isEmpty());

        m_mirror.route(QStringLiteral("/optifine/1.20.1/HD_U/I6"), FixtureRoute::bytes(m_jarBytes));
        const InstallerOutcome opened = installer::openForPlayer(
            job(installer::optiFinePlan(QStringLiteral("1.20.1"), QStringLiteral("HD_U/I6"))), [](const QString&) {});
        // The two routes word this message differently, so each text is compared on its own.
        QCOMPARE(opened.message, QStringLiteral("未找到 Java，无法运行安装器（请先安装 JRE 或用 JAVA_HOME 指定）"));
    }

    // --- installers opened for the player (OptiFine, LiteLoader) ---

    void openedInstallerIsToldUnverifiedAndStaysInItsVersionFolder()
    {
        m_mirror.route(QStringLiteral("/optifine/1.20.2/HD_U/I6"), FixtureRoute::bytes(m_jarBytes));
        QStringList stages;
        const InstallerOutcome result =
            installer::openForPlayer(job(installer::optiFinePlan(QStringLiteral("1.20.2"), QStringLiteral("HD_U/I6"))),
                                     [&stages](const QString& text) { stages.append(text); });
        // Success here means the installer was opened. The player still has to finish it, which is
        // why the message gives instructions instead of reporting an installed version.
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.versionId, QStringLiteral("1.20.2-OptiFine_HD_U_I6"));
        QCOMPARE(result.message, QStringLiteral("OptiFine "
                                                "安装器已打开。请在弹出的窗口点「Install」完成安装，安装后回到这里点「"
                                                "刷新清单」即可看到新版本（1.20.2）。"));
        QCOMPARE(stages,
                 QStringList({QStringLiteral("正在下载 OptiFine 安装器…"),
                              QStringLiteral("正在打开 OptiFine 官方安装器…（官方未提供校验值，文件未经校验）")}));
        // Unlike the headless route, the jar has to outlive the call, because the opened process
        // is still using it.
        const QString jar = m_gameDir + QStringLiteral("/versions/1.20.2-OptiFine_HD_U_I6/optifine-installer.jar");
        QVERIFY(QFile::exists(jar));
        // It runs on its own, after the worker is done.
        QTRY_VERIFY_WITH_TIMEOUT(readRecord(m_record).contains(QStringLiteral("dirmode")), 20000);
        const QMultiMap<QString, QString> record = readRecord(m_record);
        QCOMPARE(record.value(QStringLiteral("jar")), jar);
        // Compared in canonical form, since a temporary folder may be reached through a symbolic
        // link.
        QCOMPARE(QDir(record.value(QStringLiteral("cwd"))).canonicalPath(), QDir(m_gameDir).canonicalPath());
        // No "--installClient" here: without arguments the installer shows its window.
        QVERIFY(record.values(QStringLiteral("arg")).isEmpty());
    }

    // Nothing vouches for these installers but their host, so the host rule
    // and https hold for wherever a redirect leads too.
    void openedInstallerFollowsOnlyTrustedRedirects_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("opens");
        QTest::newRow("same trusted host") << "same" << true;
        QTest::newRow("another https host") << "other" << false;
        QTest::newRow("plain http") << "plain" << false;
    }

    void openedInstallerFollowsOnlyTrustedRedirects()
    {
        QFETCH(QString, target);
        QFETCH(bool, opens);
        // Both foreign servers would deliver a good jar, so a failed install can only come from
        // refusing the redirect.
        FixtureServer other(QStringLiteral("127.0.0.13"), FixtureServer::Scheme::Https);
        FixtureServer plain(QStringLiteral("127.0.0.14"));
        other.route(QStringLiteral("/of.jar"), FixtureRoute::bytes(m_jarBytes));
        plain.route(QStringLiteral("/of.jar"), FixtureRoute::bytes(m_jarBytes));
        m_mirror.route(QStringLiteral("/files/of.jar"), FixtureRoute::bytes(m_jarBytes));
        const QString location = target == QLatin1String("same") ? m_mirror.url(QStringLiteral("/files/of.jar"))
            : target == QLatin1String("other")                   ? other.url(QStringLiteral("/of.jar"))
                                                                 : plain.url(QStringLiteral("/of.jar"));
        // The first address belongs to the mirror and passes the plan's check in all rows; what
        // varies is where it sends the download.
        m_mirror.route(QStringLiteral("/optifine/1.20.2/HD_U/I6"), FixtureRoute::redirect(302, location));
        const InstallerOutcome result =
            installer::openForPlayer(job(installer::optiFinePlan(QStringLiteral("1.20.2"), QStringLiteral("HD_U/I6"))),
                                     [](const QString&) {});
        const QString jar = m_gameDir + QStringLiteral("/versions/1.20.2-OptiFine_HD_U_I6/optifine-installer.jar");
        QCOMPARE(result.ok, opens);
        QCOMPARE(QFileInfo::exists(jar), opens);
        if (!opens)
            QCOMPARE(result.message, QStringLiteral("OptiFine 安装器下载失败"));
        // The plain http server must not even be contacted, so the target is judged before a
        // request goes out.
        QCOMPARE(plain.requestCount(), 0);
        // Waits until the opened process has started and written its record; deleting the jar
        // earlier could pull it away from under the process.
        if (opens)
            QTRY_VERIFY_WITH_TIMEOUT(readRecord(m_record).contains(QStringLiteral("dirmode")), 20000);
        // The rows share one jar path, so a file left by the accepted row would spoil the
        // existence check of the next.
        QFile::remove(jar);
    }

    void openedInstallerDownloadFailure()
    {
        const InstallerOutcome result = installer::openForPlayer(
            job(installer::liteLoaderPlan(
                QStringLiteral("1.12.2"),
                m_mirror.url(QStringLiteral("/maven/com/mumfrey/liteloader/1.12.2-SNAPSHOT/x.jar")))),
            [](const QString&) {});
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("LiteLoader 安装器下载失败"));
        QCOMPARE(result.versionId, QStringLiteral("1.12.2-LiteLoader"));
    }

    // --- the version manager's entry points ---

    void invalidValuesFailAtOnceWithoutBookkeeping()
    {
        VersionManager* manager = VersionManager::instance();
        QSignalSpy finished(manager, &VersionManager::installFinished);
        manager->installOptiFine(QStringLiteral("1.20.1"), QStringLiteral("HD_U_I6"));
        manager->installLiteLoader(QStringLiteral("1.12.2"), QStringLiteral("http://127.0.0.12/x.jar"));
        manager->installForge(QStringLiteral("1.20.1"), QStringLiteral("1.20.1-../../x"));
        // The signals have arrived without the event loop running, so refusals are reported inside
        // the install calls themselves.
        QCOMPARE(finished.size(), 3);
        // The refused OptiFine plan has only the game version as its id, and the token is 0
        // because no request was begun.
        QCOMPARE(finished.at(0),
                 QVariantList({false, QStringLiteral("1.20.1"), QStringLiteral("OptiFine 版本参数无效"), 0}));
        QCOMPARE(finished.at(1).at(1).toString(), QStringLiteral("1.12.2-LiteLoader"));
        QVERIFY(finished.at(1).at(2).toString().startsWith(QStringLiteral("LiteLoader 安装器地址不在可信来源内")));
        QCOMPARE(finished.at(2).at(2).toString(), QStringLiteral("Forge 版本参数无效"));
        // A refusal must not count as running work or start the watchdog, as nothing would come
        // later to undo it.
        QCOMPARE(manager->busyCount(), 0);
        QVERIFY(!manager->watchdog().isActive());
    }

    void forgeThroughTheManager()
    {
        serveForge(util::fileSha1(m_jar).toLatin1());
        qputenv("INSTALLERSTUB_VERSION_ID", "1.20.1-forge-47.2.0");
        VersionManager* manager = VersionManager::instance();
        QSignalSpy stages(manager, &VersionManager::stageChanged);
        QSignalSpy finished(manager, &VersionManager::installFinished);
        manager->installForge(QStringLiteral("1.20.1"), QStringLiteral("1.20.1-47.2.0"));
        // The job is counted before the call returns, so a caller can rely on the count at once.
        QCOMPARE(manager->busyCount(), 1);
        QVERIFY(finished.wait(60000));
        // The token is derived from the version id, so it can be computed here and compared with
        // the one in the signals.
        const int token = VersionManager::requestToken(QStringLiteral("1.20.1-forge-47.2.0"));
        QCOMPARE(finished.first(), QVariantList({true, QStringLiteral("1.20.1-forge-47.2.0"),
                                                 QStringLiteral("Forge 已安装（1.20.1）"), token}));
        QCOMPARE(stages.size(), 2);
        // The stage signal carries the same token, which ties progress messages to their install.
        QCOMPARE(stages.at(1).at(1).toInt(), token);
        // The count may drop only after the finished signal, so this polls instead of checking
        // once. The same goes for the watchdog.
        QTRY_COMPARE(manager->busyCount(), 0);
        QTRY_VERIFY(!manager->watchdog().isActive());
        QCOMPARE(VersionManager::installerJava(), m_jdkHome + QStringLiteral("/bin/java"));
    }
};

VR_TEST_MAIN(InstallerRunTest)
#include "tst_installerrun.moc"
