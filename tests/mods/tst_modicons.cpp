/*
 * Runs the mod manager's icon loading against local fixture servers and checks scaling, caching,
 * the PNG fallback, remembered failures and download limits. A test routes a reply, calls
 * requestIcon, then waits for iconReady or polls iconFailed, and compares the server's request
 * count with what was expected. The manager and the servers are shared by all tests, so init
 * resets both before each test and each data row.
 */
#include "foundation/RiviviziConfig.h"
#include "mods/ModManager.h"
#include "tests/mods/ModIconSamples.h"
#include "tests/mods/ModRequests.h"
#include "tests/support/ModPlatformStandIn.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QSignalSpy>

// Icons with WebP decoding available (the image-formats plugin).
class ModIconsTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    // Holds the cdn and curseforge servers, which also record the requests they receive.
    ModPlatformStandIn m_platforms;
    // Borrowed from ModManager::instance() in initTestCase; not deleted here.
    ModManager* m_manager = nullptr;

    QString cdnIcon(const QString& project) const
    {
        return m_platforms.cdn.url(QStringLiteral("/data/%1/icon.webp").arg(project));
    }

    // Computes the hash outside the program, as an independent check on the cache file name. The
    // text travels as hex of its UTF-8 bytes, so the command line carries plain ASCII whatever the
    // locale. A python3 that cannot start or takes over 30 seconds gives an empty string, which
    // the caller's length check of 40 catches.
    static QString pythonSha1(const QString& text)
    {
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"), QStringLiteral("import hashlib,sys; print(hashlib.sha1(bytes.fromhex(sys.argv[1])).hexdigest())"),
                      QString::fromLatin1(text.toUtf8().toHex())});
        if (!python.waitForFinished(30000))
            return QString();
        return QString::fromLatin1(python.readAllStandardOutput()).trimmed();
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips every test in the class.
        if (!QImageReader::supportedImageFormats().contains("webp"))
            QSKIP("the WebP image plugin is not installed (qt5-image-formats-plugins)");
        // The local service entries go in before the configuration is loaded, and the manager is
        // fetched only after that.
        m_env.pointServices(m_platforms.serviceEntries());
        RiviviziConfig::instance().load();
        m_manager = ModManager::instance();
        // Short, so that the stalled row, with two attempts of about 1.5 seconds each, ends well
        // inside its 30 second wait.
        m_manager->setIconTransferTimeout(1500);
    }

    void init()
    {
        m_platforms.reset();
        // Forgets pictures in memory and remembered failures, but not files on disk. Tests that
        // expect a download therefore each use an address of their own.
        m_manager->clearIconCache();
    }

    void downloadCachesInMemoryAndOnDisk()
    {
        // A non-ASCII address: the cache name hashes its UTF-8 bytes.
        const QString url = m_platforms.cdn.origin() + QStringLiteral("/data/P\u00e9/icon.webp");
        // The route is written percent-encoded, as the request arrives: é is the UTF-8 bytes C3
        // A9.
        m_platforms.cdn.route(QStringLiteral("/data/P%C3%A9/icon.webp"), FixtureRoute::bytes(iconsamples::encoded(200, 100, "WEBP"), "image/webp"));
        QSignalSpy ready(m_manager, &ModManager::iconReady);
        m_manager->requestIcon(url);
        QVERIFY(ready.wait(20000));
        QCOMPARE(ready.first().at(0).toString(), url);
        const QPixmap pixmap = ready.first().at(1).value<QPixmap>();
        // The shorter side becomes 96: 200 x 100 is scaled by 0.96 to 192 x 96.
        QCOMPARE(pixmap.size(), QSize(192, 96));   // covers 96 × 96, aspect kept
        QCOMPARE(m_platforms.cdn.requestCount(), 1);
        QVERIFY(modrequests::plainPlatformRequest(m_platforms.cdn.requests().first()));

        // The name comes from the address as passed to requestIcon, with é unencoded.
        const QString expectedName = pythonSha1(url);
        QCOMPARE(expectedName.size(), 40);
        const QString cacheFile = m_env.gameDir() + QStringLiteral("/cache/icons/") + expectedName + QStringLiteral(".img");
        QVERIFY2(QFile::exists(cacheFile), qPrintable(cacheFile));
        QFile file(cacheFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The cached file is PNG although the server sent WebP, so reading it back does not need
        // the WebP plugin.
        QVERIFY(file.read(8).startsWith("\x89PNG"));

        // A memory hit answers inside the call.
        m_manager->requestIcon(url);
        // No event loop runs between the request and this count, so the signal must have been
        // emitted directly.
        QCOMPARE(ready.count(), 2);
        // After the memory side is dropped, the disk file answers, still inside the call.
        m_manager->clearIconCache();
        m_manager->requestIcon(url);
        QCOMPARE(ready.count(), 3);
        QCOMPARE(ready.last().at(1).value<QPixmap>().size(), QSize(192, 96));
        // Still one request after three answers: the later two came from memory and disk.
        QCOMPARE(m_platforms.cdn.requestCount(), 1);
    }

    void tallIconsCoverToo()
    {
        const QString url = m_platforms.curseforge.url(QStringLiteral("/avatars/tall.png"));
        m_platforms.curseforge.route(QStringLiteral("/avatars/tall.png"), FixtureRoute::bytes(iconsamples::encoded(50, 300, "PNG"), "image/png"));
        QSignalSpy ready(m_manager, &ModManager::iconReady);
        m_manager->requestIcon(url);
        QVERIFY(ready.wait(20000));
        // Here the width is the shorter side: 50 x 300 is scaled by 1.92 to 96 x 576.
        QCOMPARE(ready.first().at(1).value<QPixmap>().size(), QSize(96, 576));
    }

    void undecodableCdnIconFallsBackToPng()
    {
        const QString url = cdnIcon(QStringLiteral("P2"));
        // The reply succeeds but its body is no picture, so the fallback has to follow from failed
        // decoding as well as from HTTP errors.
        m_platforms.cdn.route(QStringLiteral("/data/P2/icon.webp"), FixtureRoute::bytes("RIFF....WEBPnot really", "image/webp"));
        m_platforms.cdn.route(QStringLiteral("/data/P2/icon.png"), FixtureRoute::bytes(iconsamples::encoded(64, 64, "PNG"), "image/png"));
        QSignalSpy ready(m_manager, &ModManager::iconReady);
        m_manager->requestIcon(url);
        QVERIFY(ready.wait(20000));
        QCOMPARE(ready.first().at(0).toString(), url);   // keyed by the address asked for
        // Small icons are enlarged too: 64 x 64 grows by 1.5 to 96 x 96.
        QCOMPARE(ready.first().at(1).value<QPixmap>().size(), QSize(96, 96));
        const QList<FixtureRequest> requests = m_platforms.cdn.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(1).path, QStringLiteral("/data/P2/icon.png"));
        for (const FixtureRequest& r : requests)
            QVERIFY(modrequests::plainPlatformRequest(r));
    }

    void failuresAreRemembered_data()
    {
        QTest::addColumn<bool>("onCdn");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("requests");
        QTest::newRow("other host, undecodable: no second try") << false << 200 << 1;
        QTest::newRow("other host, 404") << false << 404 << 1;
        // Only a cdn address has a PNG alternative, hence two requests here and one in the other
        // rows.
        QTest::newRow("cdn: both addresses fail") << true << 500 << 2;
    }
    void failuresAreRemembered()
    {
        QFETCH(bool, onCdn);
        QFETCH(int, status);
        QFETCH(int, requests);
        FixtureServer& server = onCdn ? m_platforms.cdn : m_platforms.curseforge;
        const QString path = onCdn ? QStringLiteral("/data/P3/icon.webp") : QStringLiteral("/avatars/bad.webp");
        server.route(path, FixtureRoute::status(status, "garbage", "image/webp"));
        // The PNG route is set on either server, but the count of 1 shows that the other host is
        // not asked for it.
        server.route(QStringLiteral("/data/P3/icon.png"), FixtureRoute::status(status, "garbage", "image/png"));
        const QString url = server.url(path);
        QSignalSpy ready(m_manager, &ModManager::iconReady);
        m_manager->requestIcon(url);
        // A failure emits no iconReady, so the state is polled instead of waiting for a signal.
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->iconFailed(url), 20000);
        QCOMPARE(server.requestCount(), requests);
        m_manager->requestIcon(url);   // not fetched again
        // Gives an unwanted second request time to reach the server before the count is compared
        // again.
        QTest::qWait(300);
        QCOMPARE(server.requestCount(), requests);
        QCOMPARE(ready.count(), 0);
        // Clearing the cache also forgets failures, so the address could be tried anew.
        m_manager->clearIconCache();
        QVERIFY(!m_manager->iconFailed(url));
    }

    void boundedDownloads_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("onCdn");
        QTest::addColumn<int>("requests");
        // On the Modrinth CDN the PNG address is tried as well, and stalls too.
        QTest::newRow("stalled cdn") << "stalled" << true << 2;
        QTest::newRow("20 MiB body") << "huge body" << false << 1;
        QTest::newRow("10000 x 10000 picture") << "huge picture" << false << 1;
    }
    void boundedDownloads()
    {
        QFETCH(QString, kind);
        QFETCH(bool, onCdn);
        QFETCH(int, requests);
        // The stalled row keeps this valid picture, so it can fail only through the stall, not
        // through decoding.
        FixtureRoute route = FixtureRoute::bytes(iconsamples::encoded(32, 32, "PNG"), "image/png");
        if (kind == QLatin1String("stalled"))
            route.stall(0, -1);
        else if (kind == QLatin1String("huge body"))
            route = FixtureRoute::bytes(QByteArray(20 * 1024 * 1024, 'x'), "image/png");
        else
            route = FixtureRoute::bytes(iconsamples::hugePngHeader(10000, 10000), "image/png");
        FixtureServer& server = onCdn ? m_platforms.cdn : m_platforms.curseforge;
        // Both huge rows shorten to /avatars/huge.png; that works because init forgets the first
        // row's failure before the second.
        const QString path = onCdn ? QStringLiteral("/data/STALL/icon.webp") : QStringLiteral("/avatars/%1.png").arg(kind.left(4));
        server.route(path, route);
        server.route(QStringLiteral("/data/STALL/icon.png"), route);
        const QString url = server.url(path);
        // The counter keeps running across tests, so only the difference counts.
        const qint64 readBefore = m_manager->iconBytesRead();
        QSignalSpy ready(m_manager, &ModManager::iconReady);
        m_manager->requestIcon(url);
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->iconFailed(url), 30000);
        QCOMPARE(ready.count(), 0);
        QCOMPARE(server.requestCount(), requests);
        // At most 8388609 bytes may be read, of the 20971520 that the huge body offers.
        QVERIFY2(m_manager->iconBytesRead() - readBefore <= 8 * 1024 * 1024 + 1,
                 qPrintable(QString::number(m_manager->iconBytesRead() - readBefore)));
    }

    void emptyAddressDoesNothing()
    {
        QSignalSpy ready(m_manager, &ModManager::iconReady);
        m_manager->requestIcon(QString());
        // An empty address gives neither a signal nor a failure to wait for, so a short pause
        // stands in before checking that no server was contacted.
        QTest::qWait(100);
        QCOMPARE(ready.count(), 0);
        QCOMPARE(m_platforms.allRequests().size(), 0);
    }
};

VR_TEST_MAIN(ModIconsTest)
#include "tst_modicons.moc"
