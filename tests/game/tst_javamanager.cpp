/*
 * Runs the Java download against local HTTPS servers and checks what it returns, reports and
 * leaves on disk. A test builds a small tar.gz, announces its size and digest through the vendor
 * API, sets what each file server sends and, where the order of sources matters, seeds the speed
 * cache. Then it calls downloadSync(), or download() for a run on the pool, and reads the return
 * value, the signals gathered in Reports and the newest task. The manager and the task list are
 * shared by the tests, so cleanup() waits for an idle manager before it drops the servers.
 */
#include "foundation/JavaDetect.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/TaskCenter.h"
#include "game/JavaManager.h"
#include "net/DownloadCenter.h"
#include "net/Probe.h"
#include "tests/game/VendorFixture.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <memory>

using namespace vendorfixture;

namespace {

// The lookup for Java 17 asks the API at this path, so a test for another major version needs a
// route of its own.
const QString kTemurinPath = QStringLiteral("/v3/assets/latest/17/hotspot");
// The address ends in this name at each source, proxies included, which lets packageRequests()
// match by suffix.
const QString kPackageName = QStringLiteral("OpenJDK17U-jre_x64_linux_hotspot_17.0.9_9.tar.gz");

// The version line goes to stderr, as a real java writes it for -version, and 17.0.9 gives the
// major version 17 that installsAndRuns() expects.
const QByteArray kJavaScript = "#!/bin/sh\necho 'openjdk version \"17.0.9\" 2023-10-17' >&2\n";

// What the manager reported, gathered on the test's thread.
struct Reports {
    QStringList stages;
    QList<QVariantList> finished;
    QObject context; // on the test's thread; gone with the record

    // With context as the receiver, the lambdas run on the test's thread. Signals from a pool run
    // are queued and arrive once the event loop turns, as it does inside the QTRY macros. context
    // is declared last and so destroyed first, which cuts the connections before the lists go. The
    // lambdas hold this, so the record must stay where it was built.
    Reports()
    {
        JavaManager* m = JavaManager::instance();
        QObject::connect(m, &JavaManager::stageChanged, &context, [this](const QString& s) { stages << s; });
        QObject::connect(m, &JavaManager::finished, &context,
                         [this](bool ok, const QString& path, const QString& msg) {
                             finished << QVariantList{ok, path, msg};
                         });
    }
};

// Hidden entries are listed too, so a partial file with a leading dot would show. Links are listed
// but not followed.
QStringList entriesBelow(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// What a run left in the temporary folder (the test CA's own folder aside).
QString leftovers(const QString& dir)
{
    QStringList out;
    for (const QString& e : entriesBelow(dir)) {
        if (!e.contains(QLatin1String("/vr-test-ca-")))
            out << e;
    }
    // Joined into one string, so a failed comparison prints the names of the files left behind.
    return out.join(QLatin1Char(','));
}

// The highest id counts as the newest, whatever the order of the list. With no tasks a default
// TaskInfo comes back.
TaskInfo lastTask()
{
    const QVector<TaskInfo> tasks = TaskCenter::instance().tasks();
    TaskInfo newest;
    for (const TaskInfo& t : tasks) {
        if (t.id > newest.id)
            newest = t;
    }
    return newest;
}

// The tests compare the result with zero or with at least one and leave the exact number of
// requests per download open.
int packageRequests(const FixtureServer& server)
{
    int n = 0;
    for (const FixtureRequest& r : server.requests())
        n += r.path.endsWith(kPackageName) ? 1 : 0;
    return n;
}

} // namespace

// One vendor API and four file servers on their own loopback addresses, so
// the speed ranking (seeded per host) decides the order of the attempts:
//   mirror  127.0.0.7  -> <mirror>/Adoptium/17/jre/x64/linux/<name>
//   proxy1  127.0.0.8  -> /p/<package address>
//   proxy2  127.0.0.9  -> /p/<package address>
//   package 127.0.0.6  -> /pkg/<name>
class JavaManagerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FixtureServer> m_api, m_package, m_mirror, m_proxy1, m_proxy2;
    QByteArray m_archive;

    QString runtimeDir() const { return m_env->gameDir() + QStringLiteral("/runtime"); }
    // The original address: the API hands it out, and the proxies expect it behind their own
    // prefix.
    QString packageUrl() const { return m_package->url(QStringLiteral("/pkg/") + kPackageName); }

    // The mirror and the proxies match by prefix, since the manager builds the rest of their
    // paths. A later route on one server replaces the answer given here, which the tests use to
    // make a single source differ.
    void serveEverywhere(const FixtureRoute& route)
    {
        m_package->route(QStringLiteral("/pkg/") + kPackageName, route);
        m_mirror->routePrefix(QStringLiteral("/mirror/Adoptium/"), route);
        m_proxy1->routePrefix(QStringLiteral("/p/"), route);
        m_proxy2->routePrefix(QStringLiteral("/p/"), route);
    }

    // Size and digest are what the download is checked against. What the servers send is set
    // separately, so a test can announce one archive and serve another.
    void announce(const QByteArray& archive, const QByteArray& digest)
    {
        m_archive = archive;
        m_api->route(kTemurinPath, FixtureRoute::json(temurinAnswer(packageUrl(), kPackageName, archive.size(), digest)));
    }

    // Faster hosts are tried first; no measuring needed.
    void rank(const QList<FixtureServer*>& fastestFirst)
    {
        // Old speeds go first, so that only the values stored here decide. Each host then gets
        // half of the one before it: 100, 50, 25 and 12.5 MiB for four hosts.
        probe::clearCache();
        qint64 speed = 100 * 1024 * 1024;
        for (FixtureServer* s : fastestFirst) {
            probe::storeSpeed(QUrl(s->origin()), speed, true);
            speed /= 2;
        }
    }

private slots:
    // The order matters: the environment comes first, and the servers must exist before
    // pointVendors(), which needs their origins. The cleared speed cache means that a test which
    // does not call rank() has its sources measured.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        RiviviziConfig::instance().gameDir = m_env->gameDir();
        m_api = std::make_unique<FixtureServer>(QStringLiteral("127.0.0.5"), FixtureServer::Scheme::Https);
        m_package = std::make_unique<FixtureServer>(QStringLiteral("127.0.0.6"), FixtureServer::Scheme::Https);
        m_mirror = std::make_unique<FixtureServer>(QStringLiteral("127.0.0.7"), FixtureServer::Scheme::Https);
        m_proxy1 = std::make_unique<FixtureServer>(QStringLiteral("127.0.0.8"), FixtureServer::Scheme::Https);
        m_proxy2 = std::make_unique<FixtureServer>(QStringLiteral("127.0.0.9"), FixtureServer::Scheme::Https);
        // The proxy prefixes end in a slash because the whole package address is put right behind
        // them. The mirror ends without one and is followed by /Adoptium/ and the rest of the
        // path.
        pointVendors(*m_env, m_api->origin(),
                     QJsonObject{{"adoptiumMirrors", QJsonArray{m_mirror->origin() + "/mirror"}},
                                 {"downloadProxies", QJsonArray{m_proxy1->origin() + "/p/", m_proxy2->origin() + "/p/"}}});
        probe::clearCache();
        TaskCenter::instance().clearFinished();
    }

    void cleanup()
    {
        // A pool run still uses the servers and folders, so they may go only once the manager is
        // idle. The macro turns the event loop while it waits.
        QTRY_VERIFY_WITH_TIMEOUT(!JavaManager::instance()->busy, 30000);
        m_api.reset();
        m_package.reset();
        m_mirror.reset();
        m_proxy1.reset();
        m_proxy2.reset();
        m_env.reset();
    }

    // In the first row 60 KiB in 1.2 s is 50 KiB/s, below the limit of 60. Tick 5 closes the first
    // slow window, ticks 6 and 7 the next two, and the third in a row makes the switch.
    void slowSourceWatch_data()
    {
        QTest::addColumn<QList<qint64>>("kibPerTick"); // KiB received in each 1.2 s tick
        QTest::addColumn<int>("switchAtTick");          // 1-based; 0: never
        // Ticks at 1.2 .. 4.8 s are not judged; the first window ends at 6.0 s.
        QTest::newRow("slow from the start") << QList<qint64>{60, 60, 60, 60, 60, 60, 60, 60, 60, 60} << 7;
        QTest::newRow("fast") << QList<qint64>{500, 500, 500, 500, 500, 500, 500, 500, 500, 500} << 0;
        // Ticks 6 and 7 are slow, tick 8 clears the count, and ticks 9 and 10 make only two again,
        // so three in a row are not reached.
        QTest::newRow("two slow then fast resets") << QList<qint64>{500, 500, 500, 500, 500, 10, 10, 500, 10, 10}
                                                   << 0;
        // Recent speed counts, not the average of the whole run: at tick 9 that average is still
        // 5430 KiB in 10.8 s, about 500 KiB/s, yet ticks 7 to 9 are slow and the switch comes.
        QTest::newRow("slow after a fast start") << QList<qint64>{900, 900, 900, 900, 900, 900, 10, 10, 10, 10}
                                                 << 9;
    }
    void slowSourceWatch()
    {
        QFETCH(QList<qint64>, kibPerTick);
        QFETCH(int, switchAtTick);
        SlowSourceWatch watch;
        qint64 bytes = 0;
        int switchedAt = 0;
        for (int i = 0; i < kibPerTick.size(); ++i) {
            bytes += kibPerTick.at(i) * 1024;
            // tick() takes time and bytes since the start, not the step. Only the first true is
            // kept, but the feeding goes on, so the switched flag checked below has to stay set
            // once it was raised.
            if (watch.tick(qint64(i + 1) * 1200, bytes) && switchedAt == 0)
                switchedAt = i + 1;
        }
        QCOMPARE(switchedAt, switchAtTick);
        QCOMPARE(watch.switched, switchAtTick != 0);
    }

    void findJavaExeLooksInTheFirstFolder()
    {
        const QString dir = m_env->root() + QStringLiteral("/find");
        // A folder that does not exist gives an empty string.
        QCOMPARE(JavaManager::findJavaExe(dir), QString());
        QDir().mkpath(dir + QStringLiteral("/bin"));
        // The temporary QFile creates an empty file and closes it at the end of the statement. For
        // the second folder below such a file is enough, so the search does not run what it finds.
        QFile(dir + QStringLiteral("/bin/java")).open(QIODevice::WriteOnly);
        // "bin" is the first sub-folder, so the archive's layout is not recognised.
        QCOMPARE(JavaManager::findJavaExe(dir), QString());
        const QString top = m_env->root() + QStringLiteral("/find2");
        QDir().mkpath(top + QStringLiteral("/jdk-17/bin"));
        QFile(top + QStringLiteral("/jdk-17/bin/java")).open(QIODevice::WriteOnly);
        QCOMPARE(JavaManager::findJavaExe(top), top + QStringLiteral("/jdk-17/bin/java"));
        QCOMPARE(JavaManager::runtimeDir(), runtimeDir());
    }

    // The whole road: lookup, ranking by measurement, download, checksum,
    // unpack, the unpacked program runs, detection sees it at once.
    void installsAndRuns()
    {
        const QByteArray archive =
            tarGz(m_env->root() + QStringLiteral("/pkg"), {{"jdk-17.0.9+9-jre/bin/java", kJavaScript}});
        announce(archive, sha256Hex(archive));
        // rank() is not called, so the speeds are unknown and the manager measures the four
        // sources itself, as the stage text below confirms.
        serveEverywhere(FixtureRoute::bytes(m_archive));
        util::detectJavas(); // fills the detection cache before the install
        Reports reports;
        QSignalSpy progress(JavaManager::instance(), &JavaManager::progress);

        const QString path = JavaManager::instance()->downloadSync(17, QStringLiteral("jre"), QStringLiteral("adoptium"));
        // Version and type name the install folder, and below it the archive's own top folder is
        // kept.
        const QString expected = runtimeDir() + QStringLiteral("/java-17-jre/jdk-17.0.9+9-jre/bin/java");
        QCOMPARE(path, expected);
        QCOMPARE(reports.finished.size(), 1);
        QCOMPARE(reports.finished.first(), (QVariantList{true, expected, QStringLiteral("JRE 17 就绪（Eclipse Temurin）")}));
        QCOMPARE(util::probeJava(path).major, 17);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(m_archive.size()));

        const TaskInfo task = lastTask();
        QCOMPARE(task.title, QStringLiteral("下载 Java 17"));
        QCOMPARE(task.state, TaskInfo::Succeeded);
        QCOMPARE(task.steps.size(), 4);
        QCOMPARE(task.steps.at(3).name, QStringLiteral("配置 Java 17"));
        QVERIFY(reports.stages.contains(QStringLiteral("正在查询 Java 17 JRE…")));
        QVERIFY(reports.stages.contains(QStringLiteral("正在测速 4 个下载源…")));
        QVERIFY(reports.stages.contains(QStringLiteral("正在解压…")));

        // Nothing left beside the install, nothing in the temporary folder.
        QCOMPARE(QDir(runtimeDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("java-17-jre")});
        QCOMPARE(leftovers(m_env->tempDir()), QString());
        // The list cached before the install cannot hold this path, so finding it now shows that
        // the install made that cache void.
        bool listed = false;
        for (const JavaInfo& j : util::detectJavas())
            listed = listed || j.path == expected;
        QVERIFY(listed);

        // Asked again: answered from the folder, no task, no request.
        const int tasksBefore = TaskCenter::instance().tasks().size();
        const int requestsBefore = m_api->requestCount();
        reports.stages.clear();
        // The folder name holds version and type but no vendor, so "auto" finds what "adoptium"
        // installed.
        QCOMPARE(JavaManager::instance()->downloadSync(17, QStringLiteral("jre"), QStringLiteral("auto")), expected);
        QCOMPARE(reports.stages, QStringList{QStringLiteral("Java 17 JRE 已安装，可直接使用")});
        QCOMPARE(reports.finished.last(), (QVariantList{true, expected, QStringLiteral("Java 17 JRE 已安装，无需重复下载")}));
        QCOMPARE(TaskCenter::instance().tasks().size(), tasksBefore);
        QCOMPARE(m_api->requestCount(), requestsBefore);
    }

    // An install folder that is a link to a folder elsewhere: the link is
    // replaced by the new runtime, the files it pointed at stay.
    void linkedInstallFolderIsReplacedNotEmptied()
    {
        const QByteArray archive =
            tarGz(m_env->root() + QStringLiteral("/pkg"), {{"jdk-17.0.9+9-jre/bin/java", kJavaScript}});
        announce(archive, sha256Hex(archive));
        serveEverywhere(FixtureRoute::bytes(m_archive));
        const QString precious = m_env->root() + QStringLiteral("/precious");
        // The only sub-folder is saves, without a java in it, so the linked folder does not pass
        // for an installed runtime and the download goes ahead.
        QDir().mkpath(precious + QStringLiteral("/saves"));
        {
            // The block closes the file, so the text is on disk before the install starts.
            QFile f(precious + QStringLiteral("/saves/world.dat"));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("keep me") == 7);
        }
        // QFile::link() does not create parent folders, so the runtime folder has to be there
        // first.
        QDir().mkpath(runtimeDir());
        QVERIFY(QFile::link(precious, runtimeDir() + QStringLiteral("/java-17-jre")));

        const QString path = JavaManager::instance()->downloadSync(17, QStringLiteral("jre"), QStringLiteral("adoptium"));
        QCOMPARE(path, runtimeDir() + QStringLiteral("/java-17-jre/jdk-17.0.9+9-jre/bin/java"));
        QVERIFY(!QFileInfo(runtimeDir() + QStringLiteral("/java-17-jre")).isSymLink());
        QFile kept(precious + QStringLiteral("/saves/world.dat"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep me"));
        // With saves as the only entry, nothing was unpacked through the link either.
        QCOMPARE(QDir(precious).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("saves")});
    }

    void olderFolderNameCountsAsInstalled()
    {
        // The file is empty and could not run, so an installed runtime is recognised by its path
        // alone. The request count of zero shows that the API was not asked.
        const QString exe = runtimeDir() + QStringLiteral("/temurin-17-jre/jdk/bin/java");
        QDir().mkpath(QFileInfo(exe).absolutePath());
        QFile(exe).open(QIODevice::WriteOnly);
        Reports reports;
        QCOMPARE(JavaManager::instance()->downloadSync(17, QStringLiteral("jre"), QStringLiteral("auto")), exe);
        QCOMPARE(m_api->requestCount(), 0);
        // Upper-case "JDK" is a JRE request.
        QCOMPARE(JavaManager::instance()->downloadSync(17, QStringLiteral("JDK"), QStringLiteral("auto")), exe);
    }

    // The fastest source serves a damaged archive of the right size: it is
    // thrown away and the next source delivers.
    void checksumMismatchMovesToTheNextSource()
    {
        const QByteArray good = tarGz(m_env->root() + QStringLiteral("/pkg"), {{"jdk/bin/java", kJavaScript}});
        announce(good, sha256Hex(good));
        QByteArray damaged = good;
        // XOR with 0x55 changes the byte whatever its value, and the length stays the same, so
        // only the digest can tell the two archives apart.
        damaged[damaged.size() / 2] = char(damaged.at(damaged.size() / 2) ^ 0x55);
        serveEverywhere(FixtureRoute::bytes(good));
        // Has to follow serveEverywhere(), which would otherwise put the good archive back on the
        // mirror.
        m_mirror->routePrefix(QStringLiteral("/mirror/Adoptium/"), FixtureRoute::bytes(damaged));
        rank({m_mirror.get(), m_package.get(), m_proxy1.get(), m_proxy2.get()});
        Reports reports;

        const QString path = JavaManager::instance()->downloadSync(17, QStringLiteral("jre"), QStringLiteral("adoptium"));
        QCOMPARE(path, runtimeDir() + QStringLiteral("/java-17-jre/jdk/bin/java"));
        QVERIFY(packageRequests(*m_mirror) >= 1);
        QVERIFY(packageRequests(*m_package) >= 1);
        // The second source delivered, so the third must not be asked for the package.
        QCOMPARE(packageRequests(*m_proxy1), 0);
        QVERIFY(reports.stages.contains(QStringLiteral("这个源不行，换下一个…")));
        QVERIFY(reports.stages.filter(QStringLiteral("源 1/4")).first().startsWith(QStringLiteral("从 127.0.0.7 下载 ")));
        QVERIFY(reports.stages.filter(QStringLiteral("源 2/4")).first().startsWith(QStringLiteral("从 127.0.0.6 下载 ")));

        // With every source damaged the run fails after four attempts and installs nothing.
        QDir(runtimeDir()).removeRecursively();
        // Without the removal above, the next call would be answered from the install folder and
        // no source would be tried.
        serveEverywhere(FixtureRoute::bytes(damaged));
        reports.finished.clear();
        QCOMPARE(JavaManager::instance()->downloadSync(17, QStringLiteral("jre"), QStringLiteral("adoptium")), QString());
        QCOMPARE(reports.finished.size(), 1);
        const QString msg = reports.finished.first().at(2).toString();
        // The failure text names the last source tried, which is proxy2, the lowest in the
        // ranking.
        QVERIFY2(msg.startsWith(QStringLiteral("下载失败：127.0.0.9 ")), qPrintable(msg));
        QVERIFY(!QFileInfo::exists(runtimeDir() + QStringLiteral("/java-17-jre")));
        QCOMPARE(leftovers(m_env->tempDir()), QString());
    }

    // Three hosts fail at once; the last one crawls at 50 KiB/s and is given
    // up after the first 6 s and three slow windows.
    void slowSourceIsDropped()
    {
        // 900 KiB at 50 KiB/s would take about 18 s. By the 1.2 s ticks of slowSourceWatch() the
        // third slow window ends at 8.4 s, so the watch acts long before the archive is complete.
        const QByteArray archive = tarGz(m_env->root() + QStringLiteral("/pkg"), {{"jdk/bin/java", kJavaScript}},
                                         noise(900 * 1024)); // one connection: below 1 MiB
        announce(archive, sha256Hex(archive));
        serveEverywhere(FixtureRoute::status(404));
        // Replaces the 404 on this server alone, so it must come after serveEverywhere(). rank()
        // puts the server last, which makes the crawl source 4 of 4.
        m_package->route(QStringLiteral("/pkg/") + kPackageName, FixtureRoute::bytes(archive).throttle(50 * 1024));
        rank({m_mirror.get(), m_proxy1.get(), m_proxy2.get(), m_package.get()});
        Reports reports;

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(JavaManager::instance()->downloadSync(17, QStringLiteral("jre"), QStringLiteral("adoptium")), QString());
        QCOMPARE(reports.finished.size(), 1);
        // No source is left to switch to, so the reason for dropping the slow one becomes the
        // result of the whole run.
        QCOMPARE(reports.finished.first().at(2).toString(),
                 QStringLiteral("下载失败：127.0.0.6 速度过低（<60 KB/s），已切源"));
        QVERIFY(reports.stages.filter(QStringLiteral("源 4/4")).first().startsWith(QStringLiteral("从 127.0.0.6 下载 ")));
        QVERIFY(!QFileInfo::exists(runtimeDir() + QStringLiteral("/java-17-jre")));
        QCOMPARE(leftovers(m_env->tempDir()), QString());
    }

    // A run on the pool: a second request is ignored, a launch on this thread
    // is refused at once instead of waiting, and a cancel from the task list
    // stops the transfer and leaves nothing behind.
    void cancelDuringTheDownload()
    {
        const QByteArray archive = tarGz(m_env->root() + QStringLiteral("/pkg"), {{"jdk/bin/java", kJavaScript}},
                                         noise(512 * 1024));
        announce(archive, sha256Hex(archive));
        // The transfer stalls after 64 KiB, while the archive is built around 512 KiB of noise, so
        // the run is still going when the cancel arrives, however fast the machine is.
        serveEverywhere(FixtureRoute::bytes(archive).stall(64 * 1024, -1));
        rank({m_package.get(), m_mirror.get(), m_proxy1.get(), m_proxy2.get()});
        Reports reports;

        JavaManager* manager = JavaManager::instance();
        // The call returns while the run goes on: true when it was started, false when another one
        // is active.
        QVERIFY(manager->download(17, QStringLiteral("jre"), QStringLiteral("adoptium")));
        QVERIFY(manager->busy);
        QVERIFY(!manager->download(17, QStringLiteral("jre"), QStringLiteral("adoptium"))); // refused
        // This wait is met by a request for any path; the next one insists on the package itself.
        QVERIFY(m_package->waitForRequests(1, 20000));
        QTRY_VERIFY_WITH_TIMEOUT(packageRequests(*m_package) >= 1, 20000);
        // Something has to be in the temporary folder before the cancel, or finding it empty at
        // the end would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!leftovers(m_env->tempDir()).isEmpty(), 10000);

        // The download's batch began with an empty stage line; give it one.
        DownloadCenter::instance()->setStage(QStringLiteral("正在下载 Java 17"));
        QCOMPARE(manager->downloadSync(17, QStringLiteral("jre"), QStringLiteral("adoptium")), QString());
        // The one report comes from the refused downloadSync(). The refused download() sent none,
        // and the pool run has not ended.
        QCOMPARE(reports.finished.size(), 1);
        QCOMPARE(reports.finished.first(), (QVariantList{false, QString(), QStringLiteral("Java 正在下载，请稍后再试")}));
        // The refused run leaves the running one's stage line alone.
        QCoreApplication::processEvents();
        // Pending events are handled first, so a stage line cleared through the event loop would
        // be noticed here.
        QVERIFY(!DownloadCenter::instance()->stage().isEmpty());

        // The newest task is still the running one, so the refused calls did not add a task of
        // their own.
        const TaskInfo task = lastTask();
        QCOMPARE(task.state, TaskInfo::Running);
        QVERIFY(task.cancellable);
        TaskCenter::instance().cancel(task.id);
        QTRY_COMPARE_WITH_TIMEOUT(reports.finished.size(), 2, 20000);
        QCOMPARE(reports.finished.last(), (QVariantList{false, QString(), QStringLiteral("已取消")}));
        // The report alone is not taken as the end of the run: busy has to drop as well before the
        // task state and the disk are read.
        QTRY_VERIFY_WITH_TIMEOUT(!manager->busy, 20000);
        QCOMPARE(lastTask().state, TaskInfo::Cancelled);
        QCOMPARE(packageRequests(*m_mirror), 0); // no further source after a cancel
        QVERIFY(!QFileInfo::exists(runtimeDir() + QStringLiteral("/java-17-jre")));
        QCOMPARE(leftovers(m_env->tempDir()), QString());
    }

    void noPackageEndsTheRun()
    {
        // The list is valid but empty, so the lookup itself works and there is simply nothing to
        // rank or download.
        m_api->route(QStringLiteral("/metadata/v1/zulu/packages/"), FixtureRoute::json("[]"));
        Reports reports;
        QCOMPARE(JavaManager::instance()->downloadSync(17, QStringLiteral("jre"), QStringLiteral("zulu")), QString());
        const QString msg = QStringLiteral("没有找到 Java 17 JRE 的安装包，换个版本或源试试");
        // Comparing the whole list also demands that there is exactly one report.
        QCOMPARE(reports.finished, (QList<QVariantList>{{false, QString(), msg}}));
        QCOMPARE(lastTask().state, TaskInfo::Failed);
        QCOMPARE(lastTask().message, msg);
    }

    // Unpacked trees that cannot serve as a runtime are never put in place.
    void unusableArchivesInstallNothing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("message");
        // Here bin is the first sub-folder and is taken for the archive's top folder, the case
        // that findJavaExe() answers with an empty string.
        QTest::newRow("no top folder") << "bin/java" << kJavaScript << "解压后未找到 java 可执行文件";
        // The file is in the right place, but it exits with 1 and prints no version, so finding it
        // is not enough.
        QTest::newRow("java does not run") << "jdk/bin/java" << QByteArray("#!/bin/sh\nexit 1\n")
                                           << "解压后的 java 无法运行";
    }
    void unusableArchivesInstallNothing()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, script);
        QFETCH(QString, message);
        const QByteArray archive = tarGz(m_env->root() + QStringLiteral("/pkg"), {{file, script}});
        // The digest fits the archive, so the download passes and only the checks after unpacking
        // can refuse it.
        announce(archive, sha256Hex(archive));
        serveEverywhere(FixtureRoute::bytes(archive));
        rank({m_package.get(), m_mirror.get(), m_proxy1.get(), m_proxy2.get()});
        Reports reports;
        QCOMPARE(JavaManager::instance()->downloadSync(17, QStringLiteral("jre"), QStringLiteral("adoptium")), QString());
        QCOMPARE(reports.finished, (QList<QVariantList>{{false, QString(), message}}));
        // Hidden entries are included, so an unpacked tree left beside the install place would
        // show. A runtime folder that was never created gives the same empty list.
        QCOMPARE(QDir(runtimeDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QCOMPARE(leftovers(m_env->tempDir()), QString());
    }
};

VR_TEST_MAIN(JavaManagerTest)
#include "tst_javamanager.moc"
