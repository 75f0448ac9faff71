/*
 * Checks the download layer on two levels: table-driven tests of the planning functions
 * (connection counts, host classes, source lists, path checks, engine options) and complete
 * downloads against loopback fixture servers. A server can sit on its own 127.0.0.x address, so
 * the services table can name one address as mirror or mod CDN and another as official host.
 * Settings, services, probe results and environment variables outlive a single test, so init() and
 * cleanup() put them back around each one. Complete downloads are judged by return value, error
 * text, bytes on disk and what the server counted or logged.
 */
#include "foundation/OutsideServices.h"
#include "net/Download.h"
#include "net/DownloadSettings.h"
#include "net/Probe.h"
#include "tests/net/DownloadTestData.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/RefusingPort.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace downloadtest;

namespace {

// Typed as qint64 so that products such as 900 * KiB stream into the qint64 columns below; Qt Test
// checks each streamed value against its column's type.
constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * 1024;

// Collects what the code under test writes to standard error.
class StderrCapture {
public:
    // Redirects descriptor 2 itself, so text written through stdio or straight to the descriptor
    // both end up in the file. The flush comes before the switch, because text still buffered from
    // earlier would otherwise be counted as captured.
    StderrCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    // Call it once per capture: it puts the old descriptor back and closes the saved copy. Nothing
    // else does, so stderr stays redirected until it has run.
    QByteArray finish()
    {
        // Flushed while descriptor 2 still points at the file, or the last buffered text would go
        // to the real stderr and be absent from the result.
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        // The duplicated descriptor shares its offset with the file, so after the writes the
        // position is at the end; reading has to start again from 0.
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    QTemporaryFile m_file;
    // Copy of the original descriptor 2, held from construction until finish().
    int m_saved = -1;
};

} // namespace

// Qt Test pairs each _data slot with the slot of the same name and runs init() and cleanup()
// around every row, so each row gets its own environment and folder.
class TestDownload : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void baseCounts_data();
    void baseCounts();
    void tuning_data();
    void tuning();
    void hostClasses();
    void sources_data();
    void sources();
    void destinations_data();
    void destinations();
    void options();

    void validFileIsNotFetched();
    void refusedDestination();
    void mirror404FallsBackToOfficial();
    void unreachableMirrorIsSkipped_data();
    void unreachableMirrorIsSkipped();
    void markedServerGetsNoConnection();
    void ignoredRangeRetriesWithOneConnection();
    void planShowsInTrace_data();
    void planShowsInTrace();
    void engineChoice_data();
    void engineChoice();
    void failedDownloadKeepsOldFile();
    void cancelLeavesNothing();
    void overTls();

private:
    // Both are created in init() and deleted in cleanup(), so they may be used only while a test
    // row runs.
    QTemporaryDir* m_dir = nullptr;
    TestEnv* m_env = nullptr;
};

void TestDownload::init()
{
    m_env = new TestEnv;
    m_dir = new QTemporaryDir;
    // An unreachable mark lasts beyond the download that set it. Left in place, it could make a
    // later test skip a server that it expects to be asked.
    probe::clearCache();
    net::setDownloadSettings(net::DownloadSettings());
}

void TestDownload::cleanup()
{
    delete m_dir;
    delete m_env;
    services::resetToDefaults();
    // The variables are unset here and not at the end of the tests that set them, because a failed
    // check returns from the test function at once.
    qunsetenv("TESSEL_DL_DIAG");
    qunsetenv("MARROW_MIRROR_ASSETS");
}

// Size 0 means the size is unknown and plans a single connection. Host class can outweigh size:
// 300 KiB from a mod CDN gets 24 connections, while 900 KiB from a plain host gets 1.
void TestDownload::baseCounts_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("modCdn");
    QTest::addColumn<int>("threads");
    QTest::newRow("no size") << qint64(0) << false << 1;
    QTest::newRow("900 KiB") << 900 * KiB << false << 1;
    QTest::newRow("1 MiB") << MiB << false << 4;
    QTest::newRow("5 MiB") << 5 * MiB << false << 6;
    QTest::newRow("20 MiB") << 20 * MiB << false << 8;
    QTest::newRow("64 MiB") << 64 * MiB << false << 12;
    QTest::newRow("mod CDN 100 KiB") << 100 * KiB << true << 8;
    QTest::newRow("mod CDN 300 KiB") << 300 * KiB << true << 24;
}

void TestDownload::baseCounts()
{
    QFETCH(qint64, size);
    QFETCH(bool, modCdn);
    QTEST(net::baseConnections(size, modCdn), "threads");
}

// The count column is the number to start from and a speed of -1 means not measured. For a 20 MiB
// file starting at 8, a mirror gives 2, a fast plain host also gives 2, and a slow plain host
// gives 12.
void TestDownload::tuning_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<qint64>("speed");
    QTest::addColumn<int>("threads");
    QTest::newRow("mirror 5 MiB") << 6 << 5 * MiB << true << qint64(-1) << 1;
    QTest::newRow("mirror 20 MiB") << 8 << 20 * MiB << true << qint64(-1) << 2;
    // A high measured speed does not lift the limit for a mirror: the result stays at 4, as for
    // the fast plain host with 40 MiB below.
    QTest::newRow("mirror 40 MiB") << 8 << 40 * MiB << true << 100 * MiB << 4;
    QTest::newRow("fast host 20 MiB") << 8 << 20 * MiB << false << 12 * MiB << 2;
    QTest::newRow("fast host 40 MiB") << 8 << 40 * MiB << false << 13 * MiB << 4;
    // One less than 12 MiB already counts as slow. Together with the fast 20 MiB row this pins the
    // limit: exactly 12 MiB gives 2 connections, one less gives 12.
    QTest::newRow("slow host 20 MiB") << 8 << 20 * MiB << false << 12 * MiB - 1 << 12;
    QTest::newRow("unmeasured 5 MiB") << 6 << 5 * MiB << false << qint64(-1) << 6;
    // The count passed in is no upper bound: 4 goes in and 12 comes out, the same as for the slow
    // host that starts from 8.
    QTest::newRow("no slot, re-planned") << 4 << 20 * MiB << false << qint64(-1) << 12;
}

void TestDownload::tuning()
{
    QFETCH(int, count);
    QFETCH(qint64, size);
    QFETCH(bool, mirror);
    QFETCH(qint64, speed);
    QTEST(net::tunedConnections(count, size, mirror, speed), "threads");
}

void TestDownload::hostClasses()
{
    const auto cls = [](const char* url) { return net::classifyHost(QUrl(QString::fromLatin1(url))); };
    QVERIFY(cls("https://cdn.modrinth.com/data/x.jar").modCdn);
    // A host must be recognised whatever letter case its URL was written in.
    QVERIFY(cls("https://EDGE.ForgeCDN.net/files/1/2/x.jar").modCdn);
    QVERIFY(!cls("https://cdn.modrinth.com/x").mirror);
    QVERIFY(cls("https://bmclapi2.bangbang93.com/maven/x").mirror);
    // The mirror class is wider than the one host that library URLs are rewritten to; this host
    // belongs to it as well.
    QVERIFY(cls("https://objects.githubusercontent.com/x").mirror);
    const net::HostClass plain = cls("https://libraries.minecraft.net/x.jar");
    QVERIFY(!plain.modCdn && !plain.mirror);
    // The fragments are entries of the services table like every host.
    m_env->pointServices({{"modCdnFragments", QJsonArray{"127.0.0.4"}}, {"mirrorFragments", QJsonArray{"127.0.0.3"}}});
    QVERIFY(cls("http://127.0.0.4:8080/x").modCdn);
    QVERIFY(cls("http://127.0.0.3:8080/x").mirror);
    // The entries given to pointServices() replace the built-in fragments and are not added to
    // them, so a host that matched a moment ago no longer does.
    QVERIFY(!cls("https://cdn.modrinth.com/x").modCdn);
}

// The expected lists are in order of trial: the mirror, where there is one, comes first and the
// requested URL is the last entry in each row. A library path moves below /maven, an asset path
// below /assets.
void TestDownload::sources_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowMirror");
    QTest::addColumn<bool>("useBmclapi");
    QTest::addColumn<bool>("assetsEnv");
    QTest::addColumn<QStringList>("expected");
    const QString lib = QStringLiteral("https://libraries.minecraft.net/com/x/1/x-1.jar");
    const QString asset = QStringLiteral("https://resources.download.minecraft.net/ab/abcdef");
    const QString other = QStringLiteral("https://example.invalid/f.bin");
    QTest::newRow("library") << lib << true << true << false
                             << QStringList{"https://bmclapi2.bangbang93.com/maven/com/x/1/x-1.jar", lib};
    QTest::newRow("library, mirror not allowed") << lib << false << true << false << QStringList{lib};
    QTest::newRow("library, mirror switched off") << lib << true << false << false << QStringList{lib};
    // A URL with nothing after the slash names no file, so there is nothing to map to the mirror
    // even though the host is a known one.
    QTest::newRow("library, bare host") << QStringLiteral("https://libraries.minecraft.net/") << true << true << false
                                        << QStringList{"https://libraries.minecraft.net/"};
    // Assets need the environment variable in addition to both flags; libraries need only the
    // flags.
    QTest::newRow("asset without switch") << asset << true << true << false << QStringList{asset};
    QTest::newRow("asset with switch") << asset << true << true << true
                                       << QStringList{"https://bmclapi2.bangbang93.com/assets/ab/abcdef", asset};
    // With every switch on, a host that has no mirror mapping still yields just its own URL.
    QTest::newRow("other host") << other << true << true << true << QStringList{other};
}

void TestDownload::sources()
{
    QFETCH(QString, url);
    QFETCH(bool, allowMirror);
    QFETCH(bool, useBmclapi);
    QFETCH(bool, assetsEnv);
    QFETCH(QStringList, expected);
    // Set before downloadSources() runs; cleanup() removes it, so the switch does not carry over
    // into the next row.
    if (assetsEnv)
        qputenv("MARROW_MIRROR_ASSETS", "1");
    QStringList got;
    for (const QUrl& u : net::downloadSources(QUrl(url), allowMirror, useBmclapi))
        got << u.toString();
    // Comparing whole lists checks the order too, which decides the source that is tried first.
    QCOMPARE(got, expected);
}

// A destination must be an absolute path to a file, without empty, "." or ".." segments. The path
// is refused as written, even where resolving it would give a harmless result, as for
// /home/p/./a.jar.
void TestDownload::destinations_data()
{
    QTest::addColumn<QString>("dest");
    QTest::addColumn<bool>("ok");
    QTest::newRow("absolute") << "/home/p/.minecraft/libraries/a.jar" << true;
    QTest::newRow("relative") << "libraries/a.jar" << false;
    QTest::newRow("climbs out") << "/home/p/.minecraft/libraries/../../../etc/passwd" << false;
    QTest::newRow("dot segment") << "/home/p/./a.jar" << false;
    QTest::newRow("double slash") << "/home/p//a.jar" << false;
    QTest::newRow("folder") << "/home/p/" << false;
    QTest::newRow("empty") << "" << false;
    // The check has to work on whole segments: a plain search for two dots would refuse this valid
    // file name.
    QTest::newRow("dots in a name") << "/home/p/a..b.jar" << true;
}

void TestDownload::destinations()
{
    QFETCH(QString, dest);
    QTEST(net::isConfinedDestination(dest), "ok");
}

// The limits vary with the plan: the 500 KiB file has the lowest speed floor (8192) and the
// longest warm-up (10), while the download of unknown size has the highest floor (49152) and a
// warm-up of 6. Passing a hash turns verification on, and a size of 0 leaves sizeKnown off.
void TestDownload::options()
{
    const tesselhttp::Options small = net::downloadOptions(4, 500 * KiB, true, QStringLiteral("ABC"));
    QCOMPARE(small.minSpeed, int64_t(8192));
    QCOMPARE(small.warmupS, 10);
    // keepPartial is off even when size and hash are both known, which fits the checks further
    // down that a failed or cancelled download leaves nothing behind.
    QVERIFY(small.verifyHash && small.sizeKnown && !small.keepPartial);
    QCOMPARE(QString::fromStdString(small.hashAlgorithm), QStringLiteral("sha1"));
    const tesselhttp::Options cdn = net::downloadOptions(24, 5 * MiB, true, QString());
    QCOMPARE(cdn.minSpeed, int64_t(24576));
    QCOMPARE(cdn.warmupS, 4);
    QVERIFY(!cdn.verifyHash);
    const tesselhttp::Options unsized = net::downloadOptions(1, 0, false, QString());
    QCOMPARE(unsized.minSpeed, int64_t(49152));
    QCOMPARE(unsized.warmupS, 6);
    QVERIFY(!unsized.sizeKnown);
}

void TestDownload::validFileIsNotFetched()
{
    const QByteArray data = blob(3000, 1);
    const QString dest = m_dir->filePath(QStringLiteral("ok.bin"));
    QFile f(dest);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    FixtureServer server;
    server.route("/ok.bin", FixtureRoute::bytes(data));
    QList<QPair<qint64, qint64>> calls;
    // A marker value: when the file on disk is already valid, download() returns without writing
    // to error. A download that really fetches clears the text instead, as the mirror tests show.
    QString error = QStringLiteral("untouched");
    // The hash is passed in upper case to show that the comparison with the file on disk ignores
    // case.
    QVERIFY(net::download(QUrl(server.url(QStringLiteral("/ok.bin"))), dest, sha1(data).toUpper(), data.size(),
                          [&](qint64 d, qint64 t) { calls << qMakePair(d, t); }, &error, false, nullptr));
    QCOMPARE(calls.size(), 1);
    // Progress is still reported once, as complete (3000 of 3000), so a caller waiting for the end
    // of the file gets its signal.
    QCOMPARE(calls.first(), qMakePair(qint64(3000), qint64(3000)));
    QCOMPARE(error, QStringLiteral("untouched"));
    QCOMPARE(server.requestCount(), 0);
}

void TestDownload::refusedDestination()
{
    FixtureServer server;
    server.route("/f", FixtureRoute::bytes("x"));
    QString error;
    // Resolves to escape.bin one level above the temporary folder: the first ".." cancels "sub"
    // and the second leaves the folder.
    const QString dest = m_dir->path() + QStringLiteral("/sub/../../escape.bin");
    QVERIFY(!net::download(QUrl(server.url(QStringLiteral("/f"))), dest, QString(), 1, {}, &error, false, nullptr));
    QVERIFY(error.startsWith(QStringLiteral("下载目标路径无效")));
    // The path is checked before any request is made, so a bad destination costs no traffic.
    QCOMPARE(server.requestCount(), 0);
}

void TestDownload::mirror404FallsBackToOfficial()
{
    const QByteArray data = blob(2 * MiB, 2);
    FixtureServer official(QStringLiteral("127.0.0.2"));
    // No route is registered on this server, which is what makes it answer 404.
    FixtureServer mirror(QStringLiteral("127.0.0.3"));
    official.route("/org/x/1/x-1.jar", FixtureRoute::bytes(data));
    m_env->pointServices({{"gameLibraries", official.origin()}, {"bmclapi", mirror.origin()}});
    const QString dest = m_dir->filePath(QStringLiteral("libraries/org/x/1/x-1.jar"));
    // Starts with a stale text, to show that a successful download empties it even though the
    // first source failed.
    QString error = QStringLiteral("old");
    QVERIFY(net::download(QUrl(official.url(QStringLiteral("/org/x/1/x-1.jar"))), dest, sha1(data), data.size(), {},
                          &error, true, nullptr));
    QVERIFY(error.isEmpty());
    QVERIFY(readAll(dest) == data);
    QVERIFY(mirror.requestCount() >= 1);
    for (const FixtureRequest& r : mirror.requests()) {
        QCOMPARE(r.path, QStringLiteral("/maven/org/x/1/x-1.jar"));
        // A request without Range would be the single-connection retry tested in
        // ignoredRangeRetriesWithOneConnection(). That retry is for servers that ignore ranges;
        // after a 404 the download has to move on to the next source.
        QVERIFY2(r.hasHeader("Range"), "no single-connection retry on a mirror that answered 404");
    }
    QVERIFY(leftovers(QFileInfo(dest).path()).isEmpty());
}

// Counts lines, not hits: a line that contains the text twice counts once.
static int linesWith(const QString& text, const QString& needle)
{
    return text.split(QLatin1Char('\n')).filter(needle).size();
}

void TestDownload::unreachableMirrorIsSkipped_data()
{
    // A name that does not resolve ends the same way as a refusal (one
    // code path); no test asks a name server.
    QTest::addColumn<bool>("silent");
    QTest::newRow("mirror refuses the connection") << false;
    QTest::newRow("mirror accepts and stays silent") << true;
}

// The mirror costs one attempt: the file comes from the official host, the
// mirror is skipped by the next download and ranked last by the probe, and
// one line says so.
void TestDownload::unreachableMirrorIsSkipped()
{
    QFETCH(bool, silent);
    const QByteArray data = blob(2 * MiB, 3);
    FixtureServer official(QStringLiteral("127.0.0.2"));
    official.routePrefix("/org/", FixtureRoute::bytes(data));
    // Runs in both rows, but in the refusing row nothing points at it. Its connection count then
    // stays 0, and the comparison with reachedOnce at the end still holds.
    FixtureServer quiet(QStringLiteral("127.0.0.3"));
    quiet.routePrefix("/", FixtureRoute::bytes(data).delayHeaders(120000));
    // Both kinds of mirror use the same address, so one expected log line fits both rows.
    const QString mirror = silent ? quiet.origin() : refusingOrigin(QStringLiteral("127.0.0.3"));
    QVERIFY(!mirror.isEmpty());
    m_env->pointServices({{"gameLibraries", official.origin()}, {"bmclapi", mirror}});

    // One capture spans both downloads, so that the count of exactly one line also proves the
    // second download said nothing more.
    StderrCapture capture;
    int reachedOnce = 0;   // connections the silent mirror took during the first download
    for (int i = 1; i <= 2; ++i) {
        // Each round asks for a different file, since a valid file already on disk would not be
        // fetched. arg() fills both places: round 1 gives /org/x/1/x-1.jar.
        const QString path = QStringLiteral("/org/x/%1/x-%1.jar").arg(i);
        const QString dest = m_dir->filePath(QStringLiteral("libraries") + path);
        QString error = QStringLiteral("old");
        QVERIFY2(net::download(QUrl(official.url(path)), dest, sha1(data), data.size(), {}, &error, true, nullptr),
                 qPrintable(error));
        QVERIFY(error.isEmpty());
        QVERIFY(readAll(dest) == data);
        QVERIFY(leftovers(QFileInfo(dest).path()).isEmpty());
        // Noted right after the first download; an equal count later means that neither the second
        // download nor the ranking connected to the mirror again.
        if (i == 1)
            reachedOnce = quiet.connectionCount();
    }
    const QString said = QString::fromUtf8(capture.finish());
    QCOMPARE(linesWith(said, QStringLiteral("[mirror] skipped 127.0.0.3:")), 1);
    // The silent mirror was tried by the first download's connections only.
    if (silent) {
        QVERIFY(reachedOnce >= 1);
        QCOMPARE(quiet.connectionCount(), reachedOnce);
    }
    // The path here was never requested: the mark belongs to the server, not to a single file.
    QVERIFY(probe::isUnreachable(QUrl(mirror + QStringLiteral("/maven/x"))));
    const QUrl officialFile(official.url(QStringLiteral("/org/x/1/x-1.jar")));
    // The mirror goes in first and must come out last. It is moved, not dropped, so the list keeps
    // both entries.
    const QList<QUrl> ranked = probe::rank({QUrl(mirror + QStringLiteral("/maven/org/x/1/x-1.jar")), officialFile},
                                           1500, 4 * MiB);
    QCOMPARE(ranked.size(), 2);
    QCOMPARE(ranked.first(), officialFile);
    QCOMPARE(quiet.connectionCount(), reachedOnce);
}

// A server marked unreachable gets no connection even as the only source:
// the download fails at once with the mark's reason.
void TestDownload::markedServerGetsNoConnection()
{
    probe::clearCache();
    const QByteArray data = blob(2 * MiB, 5);
    FixtureServer server(QStringLiteral("127.0.0.4"));
    server.route("/f.bin", FixtureRoute::bytes(data));
    const QString reason = QStringLiteral("服务器没有回应：127.0.0.4");
    probe::markUnreachable(QUrl(server.origin()), reason);
    const QString dest = m_dir->filePath(QStringLiteral("marked/f.bin"));
    QString error;
    QVERIFY(!net::download(QUrl(server.url(QStringLiteral("/f.bin"))), dest, sha1(data), data.size(), {}, &error,
                           false, nullptr));
    // The reason stored with the mark comes back unchanged as the error of the download.
    QCOMPARE(error, reason);
    // Counts connections and not requests, so that even one opened and closed without a request
    // would be noticed.
    QCOMPARE(server.connectionCount(), 0);
    QVERIFY(!QFileInfo::exists(dest));
    probe::clearCache();
}

void TestDownload::ignoredRangeRetriesWithOneConnection()
{
    const QByteArray data = blob(2 * MiB, 3);
    FixtureServer server;
    server.route("/f.bin", FixtureRoute::bytes(data).ignoreRange());
    const QString dest = m_dir->filePath(QStringLiteral("f.bin"));
    QString error;
    qint64 last = 0;
    QVERIFY(net::download(QUrl(server.url(QStringLiteral("/f.bin"))), dest, sha1(data), data.size(),
                          [&](qint64 d, qint64) { last = d; }, &error, false, nullptr));
    QVERIFY(readAll(dest) == data);
    // Progress has to end at exactly 2 MiB, not at a sum that still includes bytes from the
    // abandoned first attempt.
    QCOMPARE(last, data.size());
    const QList<FixtureRequest> log = server.requests();
    // The log shows the path taken: the download opens with ranged requests, finds that the server
    // ignores Range, and ends with one plain request for the whole file.
    QVERIFY(log.first().hasHeader("Range"));
    QVERIFY(!log.last().hasHeader("Range"));
    int whole = 0;
    for (const FixtureRequest& r : log)
        whole += r.hasHeader("Range") ? 0 : 1;
    QCOMPARE(whole, 1);
}

// The counts combine the two tables above. For the mirror with 20 MiB, the size gives a base of 8
// and the mirror limit lowers it to 2. The modCdn column is the number that the trace prints as
// perConn.
void TestDownload::planShowsInTrace_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("modCdn");
    QTest::newRow("plain 600 KiB") << "127.0.0.2" << 600 * KiB << 1 << 0;
    QTest::newRow("plain 2 MiB") << "127.0.0.2" << 2 * MiB << 4 << 0;
    QTest::newRow("mirror 5 MiB") << "127.0.0.3" << 5 * MiB << 1 << 0;
    QTest::newRow("mirror 20 MiB") << "127.0.0.3" << 20 * MiB << 2 << 0;
    QTest::newRow("mirror 40 MiB") << "127.0.0.3" << 40 * MiB << 4 << 0;
    QTest::newRow("mod CDN 100 KiB") << "127.0.0.4" << 100 * KiB << 8 << 1;
    QTest::newRow("mod CDN 300 KiB") << "127.0.0.4" << 300 * KiB << 24 << 1;
}

void TestDownload::planShowsInTrace()
{
    QFETCH(QString, host);
    QFETCH(qint64, size);
    QFETCH(int, threads);
    QFETCH(int, modCdn);
    const QByteArray data = blob(size, static_cast<quint32>(size));
    FixtureServer server(host);
    server.route("/f.bin", FixtureRoute::bytes(data));
    m_env->pointServices({{"modCdnFragments", QJsonArray{"127.0.0.4"}}, {"mirrorFragments", QJsonArray{"127.0.0.3"}}});
    // Has to be set before the download starts, as the plan line is written while it runs.
    qputenv("TESSEL_DL_DIAG", "1");
    const QString dest = m_dir->filePath(QStringLiteral("f.bin"));
    QString error;
    StderrCapture capture;
    // The result is kept and checked only after finish(): a failing check returns at once and
    // would leave stderr redirected for the tests that follow.
    const bool ok = net::download(QUrl(server.url(QStringLiteral("/f.bin"))), dest, sha1(data), size, {}, &error, false,
                                  nullptr);
    const QByteArray trace = capture.finish();
    QVERIFY2(ok, qPrintable(error));
    QVERIFY(readAll(dest) == data);
    // Ending the text with " base=" makes the thread count match as a whole number; without it,
    // threads=2 would also be found in threads=24. The first row expects size=614400 threads=1.
    // The value of base itself is not checked.
    const QByteArray expected = "[dl-plan] host=" + host.toLatin1() + " size=" + QByteArray::number(size)
                              + " threads=" + QByteArray::number(threads) + " base=";
    QVERIFY2(trace.contains(expected), trace.constData());
    QVERIFY(trace.contains(" perConn=" + QByteArray::number(modCdn) + " sources=1\n"));
}

// The same engine setting applies to both rows, so size alone makes the difference. A plain 900
// KiB file is planned with one connection, a 2 MiB file with several.
void TestDownload::engineChoice_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("segments");
    QTest::newRow("900 KiB: own engine") << 900 * KiB << false;
    QTest::newRow("2 MiB: segment engine") << 2 * MiB << true;
}

void TestDownload::engineChoice()
{
    QFETCH(qint64, size);
    QFETCH(bool, segments);
    net::DownloadSettings settings;
    settings.downloadEngine = QStringLiteral("sorvi");
    // Settings apply to later downloads, so they are set before the call; init() puts the defaults
    // back for the next row.
    net::setDownloadSettings(settings);
    const QByteArray data = blob(size, 4);
    FixtureServer server;
    server.route("/f.bin", FixtureRoute::bytes(data));
    const QString dest = m_dir->filePath(QStringLiteral("f.bin"));
    QString error;
    QVERIFY2(net::download(QUrl(server.url(QStringLiteral("/f.bin"))), dest, sha1(data), size, {}, &error, false,
                           nullptr),
             qPrintable(error));
    QVERIFY(readAll(dest) == data);
    // The User-Agent tells the two engines apart: the small file must arrive with one that begins
    // with Mozilla/5.0, the large one with something else.
    const QByteArray agent = server.requests().first().header("User-Agent");
    QCOMPARE(agent.startsWith("Mozilla/5.0"), !segments);
    QVERIFY(leftovers(m_dir->path()).isEmpty());
}

void TestDownload::failedDownloadKeepsOldFile()
{
    const QString dest = m_dir->filePath(QStringLiteral("kept.bin"));
    QFile f(dest);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("old copy");
    f.close();
    const QByteArray data = blob(2 * MiB, 5);
    FixtureServer server;
    server.route("/kept.bin", FixtureRoute::bytes(data));
    QString error;
    // Forty characters is the length of a SHA-1 in hex, so the value is taken as a hash and the
    // download fails on the comparison.
    QVERIFY(!net::download(QUrl(server.url(QStringLiteral("/kept.bin"))), dest, QString(40, QLatin1Char('0')),
                           data.size(), {}, &error, false, nullptr));
    QCOMPARE(error, QStringLiteral("SHA1 校验失败"));
    // The new bytes may not replace the destination before their hash has been checked, or a bad
    // download would destroy a working file.
    QCOMPARE(readAll(dest), QByteArray("old copy"));
    QVERIFY(leftovers(m_dir->path()).isEmpty());
}

void TestDownload::cancelLeavesNothing()
{
    const QByteArray data = blob(4 * MiB, 6);
    FixtureServer server;
    // The body stops after 100000 bytes, far short of 4 MiB, so the download cannot finish before
    // the cancel takes effect.
    server.route("/slow.bin", FixtureRoute::bytes(data).stall(100000, -1));
    const QString dest = m_dir->filePath(QStringLiteral("slow.bin"));
    std::atomic<bool> cancel{false};
    QString error;
    const bool ok = net::download(QUrl(server.url(QStringLiteral("/slow.bin"))), dest, sha1(data), data.size(),
                                  [&](qint64 done, qint64) {
                                      // Cancels only after bytes have arrived, so the test covers
                                      // a transfer under way and not a refusal at the start.
                                      if (done > 0)
                                          cancel.store(true);
                                  },
                                  &error, false, &cancel);
    QVERIFY(!ok);
    QCOMPARE(error, QStringLiteral("已取消"));
    QVERIFY(!QFile::exists(dest));
    QVERIFY(leftovers(m_dir->path()).isEmpty());
}

void TestDownload::overTls()
{
    // Checked first and with its own message, so that a broken test certificate does not look like
    // a failure of the download.
    QVERIFY2(TestCa::isValid(), qPrintable(TestCa::errorString()));
    const QByteArray data = blob(3 * MiB, 8);
    FixtureServer server(QStringLiteral("127.0.0.5"), FixtureServer::Scheme::Https);
    server.route("/secure.bin", FixtureRoute::bytes(data));
    // The services entry carries the CA file too, so that the client can verify the certificate
    // the fixture server presents.
    m_env->pointServices({{"gameLibraries", server.origin()}}, TestCa::caFile());
    const QString dest = m_dir->filePath(QStringLiteral("secure.bin"));
    QString error;
    QVERIFY2(net::download(QUrl(server.url(QStringLiteral("/secure.bin"))), dest, sha1(data), data.size(), {}, &error,
                           false, nullptr),
             qPrintable(error));
    QVERIFY(readAll(dest) == data);
}

VR_TEST_MAIN(TestDownload)
#include "tst_download.moc"
