/*
 * Runs the news picture cache against a local HTTP server and checks what callers get, how many
 * downloads that costs, and which addresses and answers are refused. A test routes a picture under
 * a path, passes the cache one Seen callback per caller and lets the event loop run until the
 * counters move. The cache is one instance for the whole process, so pictures stored by one test
 * are still there in the next; tests must therefore use paths of their own. Download counts come
 * from the server's log, filtered by path.
 */
#include "app/NewsImageCache.h"
#include "net/Http.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestMain.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>

#include <memory>

namespace {

// The buffer writes straight into bytes, so the encoded file is complete once save() returns. One
// flat colour makes the centre pixel predictable after scaling.
QByteArray picture(int w, int h, const char* format = "PNG", QColor colour = Qt::darkCyan)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// What one caller saw.
struct Seen {
    // A count rather than a flag, so a picture delivered twice to one caller shows up as 2.
    int calls = 0;
    QSize size;
    QRgb centre = 0;
    // The lambda keeps a bare this, so a Seen must stay where it is for as long as a request can
    // still call it.
    NewsImageCache::Callback callback()
    {
        return [this](const QPixmap& p) {
            ++calls;
            size = p.size();
            // For a 100 x 50 pixmap this reads pixel (50, 25), well away from edges that scaling
            // might blend.
            centre = p.toImage().pixel(p.width() / 2, p.height() / 2);
        };
    }
};

} // namespace

class NewsImageCacheTest : public QObject {
    Q_OBJECT

    FixtureServer m_server{QStringLiteral("127.0.0.3")};
    NewsImageCache& cache() { return NewsImageCache::instance(); }
    QString url(const QString& path) { return m_server.url(path); }
    // Searches the server's whole log, which also holds requests of earlier tests; matching the
    // path leaves those out.
    int requestsFor(const QString& path)
    {
        int n = 0;
        for (const FixtureRequest& r : m_server.requests())
            n += r.path == path;
        return n;
    }

private slots:
    // Shorter than the 2500 ms that badAnswersAreRefused waits in its stalled case, so that
    // download has timed out before the result is checked.
    void initTestCase() { cache().setTransferTimeout(1500); }

    void widthsShareOneDownloadAndAreScaledOnce()
    {
        // The held-back headers keep the download open while all three requests are made, so the
        // later two have to join it.
        m_server.route(QStringLiteral("/wide.png"), FixtureRoute::bytes(picture(1200, 600), "image/png").delayHeaders(100));
        Seen thumbA, thumbB, detail;
        cache().request(url(QStringLiteral("/wide.png")), 208, thumbA.callback());
        cache().request(url(QStringLiteral("/wide.png")), 760, detail.callback());
        cache().request(url(QStringLiteral("/wide.png")), 208, thumbB.callback());
        QTRY_VERIFY_WITH_TIMEOUT(thumbA.calls && thumbB.calls && detail.calls, 20000);
        QCOMPARE(requestsFor(QStringLiteral("/wide.png")), 1);
        // The height follows the picture's 2:1 shape: 208 * 600 / 1200 = 104, and likewise 380 for
        // a width of 760.
        QCOMPARE(thumbA.size, QSize(208, 104));
        QCOMPARE(thumbB.size, QSize(208, 104));
        QCOMPARE(detail.size, QSize(760, 380));
        // Lookups go by address and width together. 760 was requested and is stored, while 300
        // gives a null pixmap although the same picture has been downloaded.
        QCOMPARE(cache().cached(url(QStringLiteral("/wide.png")), 760).size(), QSize(760, 380));
        QVERIFY(cache().cached(url(QStringLiteral("/wide.png")), 300).isNull());   // never asked for

        // A stored key answers before request() returns, with no download.
        Seen again;
        cache().request(url(QStringLiteral("/wide.png")), 208, again.callback());
        // Checked without running the event loop in between, so a callback posted for later would
        // fail here.
        QCOMPARE(again.calls, 1);
        QCOMPARE(again.size, QSize(208, 104));
        QCOMPARE(requestsFor(QStringLiteral("/wide.png")), 1);
        // The last logged request is still the one download of /wide.png, since the repeated
        // request added none.
        QCOMPARE(m_server.requests().last().header("User-Agent"), net::userAgent().toUtf8());
    }

    void narrowPicturesAreNeverUpscaled()
    {
        m_server.route(QStringLiteral("/narrow.jpg"), FixtureRoute::bytes(picture(600, 338, "JPG"), "image/jpeg"));
        Seen detail, thumb;
        cache().request(url(QStringLiteral("/narrow.jpg")), 760, detail.callback());
        cache().request(url(QStringLiteral("/narrow.jpg")), 208, thumb.callback());
        QTRY_VERIFY_WITH_TIMEOUT(detail.calls && thumb.calls, 20000);
        // 760 is wider than the 600 px source, so the picture keeps its own size.
        QCOMPARE(detail.size, QSize(600, 338));
        // Only the width is compared: the exact height would be 208 * 338 / 600, about 117.2, and
        // depends on rounding.
        QCOMPARE(thumb.size.width(), 208);
    }

    void addressesHoldingAtSignsKeepTheirOwnPictures()
    {
        // The two pictures differ in colour and shape, so a mix-up of the two addresses shows in
        // both size and centre pixel.
        m_server.route(QStringLiteral("/pic"), FixtureRoute::bytes(picture(400, 200, "PNG", Qt::red), "image/png"));
        m_server.route(QStringLiteral("/pic@2x"), FixtureRoute::bytes(picture(300, 300, "PNG", Qt::blue), "image/png")
                                                      .delayHeaders(300));
        Seen plain, at;
        // Asked for first but answered late, so the two pictures tend to arrive in the opposite
        // order to the requests.
        cache().request(url(QStringLiteral("/pic@2x")), 100, at.callback());
        cache().request(url(QStringLiteral("/pic")), 100, plain.callback());
        QTRY_VERIFY_WITH_TIMEOUT(plain.calls && at.calls, 20000);
        QCOMPARE(plain.calls, 1);
        QCOMPARE(at.calls, 1);
        QCOMPARE(plain.size, QSize(100, 50));
        QCOMPARE(qRed(plain.centre), 255);
        QCOMPARE(at.size, QSize(100, 100));
        QCOMPARE(qBlue(at.centre), 255);
    }

    void onlyWebAddressesAreFetched_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << QString();
        QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.3/x.png");
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)");
        QTest::newRow("data") << QStringLiteral("data:image/png;base64,AAAA");
    }
    void onlyWebAddressesAreFetched()
    {
        QFETCH(QString, address);
        // The server's log is never emptied between tests, so the check compares with the count
        // taken before the request.
        const int before = m_server.requestCount();
        Seen seen;
        cache().request(address, 208, seen.callback());
        // A refusal gives no signal to wait for; this leaves time for a wrong callback or request
        // to appear.
        QTest::qWait(200);
        QCOMPARE(seen.calls, 0);
        QVERIFY(cache().cached(address, 208).isNull());
        QCOMPARE(m_server.requestCount(), before);
    }

    // A bad answer calls nobody and stores nothing, other pictures keep
    // arriving meanwhile, and the address can be asked for again.
    void badAnswersAreRefused_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("html page") << QStringLiteral("html");
        QTest::newRow("html sent as png") << QStringLiteral("html as png");
        QTest::newRow("not found") << QStringLiteral("404");
        QTest::newRow("over 20 MiB") << QStringLiteral("oversized");
        QTest::newRow("over 20 MiB, chunked") << QStringLiteral("oversized chunked");
        QTest::newRow("9000 px wide header") << QStringLiteral("huge header");
        QTest::newRow("stalled") << QStringLiteral("stall");
        QTest::newRow("cut off") << QStringLiteral("drop");
    }
    void badAnswersAreRefused()
    {
        QFETCH(QString, fault);
        // The row's tag becomes the path, as in "/bad-not-found.png", so no row meets a picture or
        // a request count left by another.
        const QString path = QStringLiteral("/bad-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        const QByteArray good = picture(320, 200);
        FixtureRoute route = FixtureRoute::bytes(good, "image/png");
        if (fault == QLatin1String("html"))
            route = FixtureRoute::bytes("<!doctype html><html><body>moved</body></html>", "text/html");
        else if (fault == QLatin1String("html as png"))
            route = FixtureRoute::bytes("<!doctype html><html><body>moved</body></html>", "image/png");
        else if (fault == QLatin1String("404"))
            route = FixtureRoute::status(404, "no");
        else if (fault.startsWith(QLatin1String("oversized"))) {
            // A real picture padded past the limit: refused by size alone.
            route = FixtureRoute::bytes(good + QByteArray(NewsImageCache::kMaxBytes, '\0'), "image/png");
            // Chunked transfer carries no Content-Length, so the limit has to be applied to the
            // bytes as they arrive.
            if (fault.endsWith(QLatin1String("chunked")))
                route.chunked();
        } else if (fault == QLatin1String("huge header"))
            route = FixtureRoute::bytes(picture(9000, 2), "image/png");
        else if (fault == QLatin1String("stall"))
            route = FixtureRoute::bytes(good, "image/png").stall(0, -1);
        else if (fault == QLatin1String("drop"))
            route = FixtureRoute::bytes(good, "image/png").dropAfter(good.size() / 2);
        m_server.route(path, route);
        const QString other = path + QStringLiteral(".ok.png");
        m_server.route(other, FixtureRoute::bytes(good, "image/png"));

        Seen bad, fine;
        cache().request(url(path), 208, bad.callback());
        // The bad download has reached the server before the good one is asked for, so a cache
        // blocked by the first would fail the next wait.
        QVERIFY(QTest::qWaitFor([&] { return requestsFor(path) == 1; }, 10000));
        cache().request(url(other), 208, fine.callback());
        QTRY_COMPARE_WITH_TIMEOUT(fine.calls, 1, 20000);

        // Asking again starts a second download once the first has ended.
        QTRY_VERIFY_WITH_TIMEOUT((cache().request(url(path), 208, bad.callback()), requestsFor(path) >= 2), 30000);
        // Gives the repeated download time to end as well. The stalled one needs more than the
        // 1500 ms transfer timeout.
        QTest::qWait(fault == QLatin1String("stall") ? 2500 : 300);
        // Every retry used the same Seen, so this one zero covers all attempts.
        QCOMPARE(bad.calls, 0);
        QVERIFY(cache().cached(url(path), 208).isNull());
        // The good picture is 320 x 200, and 200 * 208 / 320 = 130.
        QCOMPARE(cache().cached(url(other), 208).size(), QSize(208, 130));
    }

    void aCallbackOfAGoneWidgetIsHarmless()
    {
        // The panel's callbacks guard their label with a weak pointer; the
        // cache itself just calls what it holds.
        m_server.route(QStringLiteral("/late.png"), FixtureRoute::bytes(picture(50, 50), "image/png").delayHeaders(200));
        auto label = std::make_unique<QObject>();
        QPointer<QObject> weak(label.get());
        int delivered = 0;
        cache().request(url(QStringLiteral("/late.png")), 208, [weak, &delivered](const QPixmap&) {
            if (weak)
                ++delivered;
        });
        // Destroyed while the headers are still held back, so weak is already null when the
        // callback runs.
        label.reset();
        // The guarded callback leaves no trace, so the stored picture is the sign that the answer
        // has been handled.
        QTRY_VERIFY_WITH_TIMEOUT(!cache().cached(url(QStringLiteral("/late.png")), 208).isNull(), 20000);
        QCOMPARE(delivered, 0);
    }
};

VR_TEST_MAIN(NewsImageCacheTest)
#include "tst_newsimagecache.moc"
