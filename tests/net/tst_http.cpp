/*
 * Checks net::get and net::post by comparing two views of each call: the Reply the caller gets and
 * the requests the fixture server logged. The cases cover retries, timeouts, bearer tokens,
 * redirects and compressed bodies, and a last test covers the diagnostic log. Helpers at the top
 * build compressed bodies by hand, including one that stands for 4 GiB. Marks on unreachable
 * servers outlive a single call, so the tests that cause them clear the probe cache before and
 * after. Tests using https must point the environment at the test authority before the first
 * request.
 */
#include "foundation/Gzip.h"
#include "net/DiagLog.h"
#include "net/Http.h"
#include "net/Probe.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/HandZip.h"
#include "tests/support/LimitedChild.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QThread>
#include <QtConcurrent>

#include <memory>


namespace {

// Deflates data inside zlib's wrapping, as a "deflate" body should come.
QByteArray zlibWrapped(const QByteArray& data)
{
    // compressBound gives the worst case, so the buffer cannot be too small. compress2 reads size
    // as the capacity and overwrites it with the length used.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(int(size), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
              uLong(data.size()), Z_BEST_COMPRESSION);
    // Cuts off the unused tail, which was never initialised and would otherwise be sent as part of
    // the body.
    out.resize(int(size));
    return out;
}

// A gzip stream of `mib` MiB of zeros, about 1 KiB per MiB, made without
// ever holding the gigabytes it stands for.
QByteArray gzipOfZeros(int mib)
{
    // One block of 1 MiB is the unit; the stream repeats it mib times, and mib must be at least 1.
    const QByteArray zeros(1 << 20, '\0');
    const uLong unitCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.constData()), uInt(zeros.size()));
    // Starts with one block's checksum and joins on the rest. crc32_combine needs only both
    // checksums and the length of the second part, so 4096 MiB take 4095 cheap steps and no pass
    // over the data.
    uLong crc = unitCrc;
    for (int i = 1; i < mib; ++i)
        crc = crc32_combine(crc, unitCrc, zeros.size());
    // A gzip stream is a header, the deflate data and a trailer made of checksum and length. Both
    // trailer values must be right, or a decoder may reject the stream for a reason other than its
    // size.
    QByteArray out = QByteArray::fromHex("1f8b0800000000000203") + handzip::deflateRepeated(zeros, mib);
    handzip::u32(out, quint32(crc));
    // The format stores the length modulo 2^32, so 4096 MiB is written as 0. The shift is done in
    // 64 bits because it would overflow an int.
    handzip::u32(out, quint32(quint64(mib) << 20));
    return out;
}

// Several megabytes that compress well but not to nothing.
QByteArray lines()
{
    QByteArray text;
    // The multiplier scatters the numbers while keeping them the same on every run: 0, 7919, 15838
    // and so on, wrapped at 100003. The 64-bit product matters, since 299999 * 7919 is about 2.38
    // billion, beyond a 32-bit int.
    for (int i = 0; i < 300000; ++i)
        text += "line " + QByteArray::number(qint64(i) * 7919 % 100003) + '\n';
    return text;
}

} // namespace

// The slots run one after another in one process, each with servers of its own, so request counts
// start at zero in every row.
class HttpTest : public QObject {
    Q_OBJECT

private slots:
    void retriesAreCountedExactly_data()
    {
        QTest::addColumn<int>("failFirst");
        QTest::addColumn<int>("retries");
        QTest::addColumn<int>("expectedRequests");
        QTest::addColumn<bool>("ok");
        // Retries are extra attempts after the first, so at most retries + 1 requests go out. Five
        // failures with 2 retries stop after 3 requests, and -1 leaves no attempt at all.
        QTest::newRow("no retry, one failure") << 1 << 0 << 1 << false;
        QTest::newRow("two retries absorb two failures") << 2 << 2 << 3 << true;
        QTest::newRow("two retries, three failures") << 5 << 2 << 3 << false;
        QTest::newRow("negative retries send nothing") << 0 << -1 << 0 << false;
    }
    void retriesAreCountedExactly()
    {
        QFETCH(int, failFirst);
        QFETCH(int, retries);
        QFETCH(int, expectedRequests);
        QFETCH(bool, ok);
        FixtureServer server;
        // The first failFirst requests are answered with 503, the ones after that with the
        // payload.
        server.route(QStringLiteral("/data"), FixtureRoute::bytes("payload").failFirst(failFirst, 503));
        const net::Reply reply = net::get(QUrl(server.url(QStringLiteral("/data"))), 5000, retries);
        QCOMPARE(server.requestCount(), expectedRequests);
        QCOMPARE(reply.ok, ok);
        if (ok) {
            QCOMPARE(reply.status, 200);
            QCOMPARE(reply.body, QByteArray("payload"));
            QVERIFY(reply.error.isEmpty());
        } else if (expectedRequests > 0) {
            // When the attempts run out, the reply describes the last one, with no trace of the
            // error body.
            QCOMPARE(reply.status, 503);
            QCOMPARE(reply.error, QStringLiteral("HTTP 503"));
            QVERIFY(reply.body.isEmpty());
        } else {
            // With nothing sent there is no status and no error text either, so a caller must test
            // ok and not an empty error.
            QCOMPARE(reply.status, 0);
            QVERIFY(reply.error.isEmpty());
        }
    }

    // The server does send a JSON body with its 404, but the reply drops it: a caller that parses
    // body without looking at ok finds nothing to misread.
    void errorStatusKeepsNoBody()
    {
        FixtureServer server;
        server.route(QStringLiteral("/missing"),
                     FixtureRoute::status(404, "{\"error\":\"not found\"}", "application/json"));
        const net::Reply reply = net::get(QUrl(server.url(QStringLiteral("/missing"))), 5000, 0);
        QVERIFY(!reply.ok);
        QCOMPARE(reply.status, 404);
        QVERIFY(reply.body.isEmpty());
        QCOMPARE(reply.error, QStringLiteral("HTTP 404"));
    }

    void silentServerTimesOut()
    {
        FixtureServer server;
        server.route(QStringLiteral("/slow"), FixtureRoute::bytes("late").delayHeaders(20000));
        QElapsedTimer clock;
        clock.start();
        // A timeout is retried like a failed status: 300 ms and one retry make two attempts.
        const net::Reply reply = net::get(QUrl(server.url(QStringLiteral("/slow"))), 300, 1);
        QVERIFY(!reply.ok);
        QCOMPARE(reply.status, 0);
        QVERIFY(!reply.error.isEmpty());
        QVERIFY(server.waitForRequests(2));
        // Lower than the 20 s the server delays its headers, so a call that waited for the server
        // instead of its own timeout would fail here.
        QVERIFY(clock.elapsed() < 15000);
    }

    // A server that sends nothing within the first-byte limit is marked
    // unreachable after one connection. The mirror, whose files all have
    // another source, then gets no further connection: the retry and later
    // requests fail at once with the same sentence. A service with no other
    // source is asked again, and answers the request after its stall.
    void silentServerCostsOneConnection_data()
    {
        QTest::addColumn<bool>("mirror");
        QTest::newRow("the mirror") << true;
        QTest::newRow("a service with no other source") << false;
    }
    void silentServerCostsOneConnection()
    {
        QFETCH(bool, mirror);
        // Marks outlast the call that made them; one left for this address would refuse the first
        // request before it connects.
        probe::clearCache();
        TestEnv env;
        FixtureServer server(QStringLiteral("127.0.0.5"));
        // Listing the server under this key makes it the mirror; an empty object leaves it an
        // ordinary service. The rest of the test is the same server with the same delays.
        env.pointServices(mirror ? QJsonObject{{"bmclapi", server.origin()}} : QJsonObject{}, TestCa::caFile());
        server.route(QStringLiteral("/slow"), FixtureRoute::bytes("late").delayHeaders(120000));
        server.route(QStringLiteral("/other"), FixtureRoute::bytes("prompt"));
        // The 40 s timeout is shorter than the 120 s delay, yet the message checked below is that
        // of the first-byte limit. The mirror row gets a retry to show that the retry opens no
        // connection either.
        const net::Reply first = net::get(QUrl(server.url(QStringLiteral("/slow"))), 40000, mirror ? 1 : 0);
        QVERIFY(!first.ok);
        QCOMPARE(first.status, 0);
        QCOMPARE(first.message, QStringLiteral("服务器没有回应：127.0.0.5"));
        // The mark is set in both rows; what differs is whether later requests obey it.
        QVERIFY(probe::isUnreachable(QUrl(server.origin())));
        const net::Reply again = net::get(QUrl(server.url(QStringLiteral("/other"))), 20000, 1);
        if (mirror) {
            QVERIFY(!again.ok);
            QCOMPARE(again.message, first.message);
            // One connection covers three chances to connect: the first attempt, its retry and the
            // request for /other, which would have been answered promptly.
            QCOMPARE(server.connectionCount(), 1);
        } else {
            QVERIFY2(again.ok, qPrintable(again.message));
            QCOMPARE(again.body, QByteArray("prompt"));
            // One connection for the stalled request and one for the request that was answered.
            QCOMPARE(server.connectionCount(), 2);
        }
        // Later tests may use the same address. A failed check returns before this line, which is
        // why the cache is cleared at the start as well.
        probe::clearCache();
    }

    // A request to the mirror still waiting for its first byte gives up as
    // soon as another request marks it, with that request's reason.
    void waitingRequestGivesUpWhenItsServerIsMarked()
    {
        probe::clearCache();
        TestEnv env;
        FixtureServer server(QStringLiteral("127.0.0.6"));
        env.pointServices(QJsonObject{{"bmclapi", server.origin()}}, TestCa::caFile());
        // The prefix catches each path, so no request to this server can get an early answer.
        server.routePrefix(QStringLiteral("/"), FixtureRoute::bytes("late").delayHeaders(120000));
        const QUrl url(server.url(QStringLiteral("/slow")));
        // Its own thread, not the pool's: a pool thread left idle here would
        // change which thread runs a later test's pooled request.
        net::Reply reply;
        // The thread writes reply through a reference; the test reads it only after wait() has
        // returned, so no lock is needed.
        std::unique_ptr<QThread> waiting(QThread::create([url, &reply] { reply = net::get(url, 20000, 1); }));
        waiting->start();
        // The mark must come after the request has arrived. Set earlier, it would stop the request
        // before it connected, and the waiting case would go untested.
        QVERIFY(server.waitForRequests(1));
        probe::markUnreachable(url, QStringLiteral("无法连接到服务器：127.0.0.6"));
        QVERIFY(waiting->wait(60000));
        QVERIFY(!reply.ok);
        // The sentence is the one given to markUnreachable above, which shows that the reason is
        // passed on and not replaced by a timeout text.
        QCOMPARE(reply.message, QStringLiteral("无法连接到服务器：127.0.0.6"));
        // The call had one retry left and must not have used it on a marked server.
        QCOMPARE(server.connectionCount(), 1);
        probe::clearCache();
    }

    void postSendsBodyTypeAndDefaults()
    {
        FixtureServer server;
        // The first answer is a 500, so the body has to be sent a second time; both logged
        // requests are checked in the loop below.
        server.route(QStringLiteral("/api"), FixtureRoute::json("{\"ok\":true}").failFirst(1, 500));
        const net::Reply reply = net::post(QUrl(server.url(QStringLiteral("/api?x=1"))), "{\"q\":\"玩家\"}",
                                           "application/json", 5000, 1);
        QVERIFY(reply.ok);
        QCOMPARE(reply.body, QByteArray("{\"ok\":true}"));
        const QList<FixtureRequest> log = server.requests();
        QCOMPARE(log.size(), 2);
        for (const FixtureRequest& r : log) {
            QCOMPARE(r.method, QByteArray("POST"));
            QCOMPARE(r.query, QStringLiteral("x=1"));
            // Non-ASCII text shows that the bytes arrive unchanged, on the retry too.
            QCOMPARE(r.body, QByteArray("{\"q\":\"玩家\"}"));
            QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(QString::fromUtf8(r.header("User-Agent")), net::userAgent());
            // No BearerScope is alive in this test, so the header must be absent.
            QVERIFY(!r.hasHeader("Authorization"));
        }
        QVERIFY(net::userAgent().startsWith(QStringLiteral("VelmarRivivizi/1.0 (Qt; +")));
    }

    void tokenStaysOnItsThread()
    {
        FixtureServer server;
        server.route(QStringLiteral("/me"), FixtureRoute::json("{}"));
        const QUrl url(server.url(QStringLiteral("/me")));
        {
            // Surrounding blanks and the line break are trimmed, giving "Bearer secret-token"; an
            // untrimmed line break would not be valid inside a header.
            net::BearerScope token(QStringLiteral("  secret-token \n"));
            QVERIFY(net::get(url, 5000, 0).ok);
            // The same request from a pool thread must not see this thread's token. result()
            // blocks until it is done, which also fixes its place in the log.
            QVERIFY(QtConcurrent::run([url] { return net::get(url, 5000, 0).ok; }).result());
        }
        QVERIFY(net::get(url, 5000, 0).ok);
        {
            // A token of blanks only counts as none, so no empty "Bearer " header goes out.
            net::BearerScope blank(QStringLiteral("   "));
            QVERIFY(net::get(url, 5000, 0).ok);
        }
        const QList<FixtureRequest> log = server.requests();
        QCOMPARE(log.size(), 4);
        // The log follows the order of the calls: inside the scope, on the pool thread, after the
        // scope, and under the blank token.
        QCOMPARE(log.at(0).header("Authorization"), QByteArray("Bearer secret-token"));
        QVERIFY(!log.at(1).hasHeader("Authorization"));
        QVERIFY(!log.at(2).hasHeader("Authorization"));
        QVERIFY(!log.at(3).hasHeader("Authorization"));
    }

    void tokenNeverFollowsARedirectToAnotherOrigin()
    {
        FixtureServer home(QStringLiteral("127.0.0.2"));
        FixtureServer elsewhere(QStringLiteral("127.0.0.3"));
        elsewhere.route(QStringLiteral("/landing"), FixtureRoute::json("{\"where\":\"elsewhere\"}"));
        home.route(QStringLiteral("/here"), FixtureRoute::json("{\"where\":\"home\"}"));
        // A relative target stays on the same origin, so this redirect must keep the token.
        home.route(QStringLiteral("/local"), FixtureRoute::redirect(302, QStringLiteral("/here")));
        // The other address makes this a different origin. A 307 also requires method and body to
        // be repeated, so the POST must arrive whole with only the token gone.
        home.route(QStringLiteral("/away"), FixtureRoute::redirect(307, elsewhere.url(QStringLiteral("/landing"))));

        net::BearerScope token(QStringLiteral("abc"));
        const net::Reply local = net::get(QUrl(home.url(QStringLiteral("/local"))), 5000, 0);
        QVERIFY(local.ok);
        QCOMPARE(local.body, QByteArray("{\"where\":\"home\"}"));
        // The last request is the one for /here, after the redirect was followed.
        QCOMPARE(home.requests().last().header("Authorization"), QByteArray("Bearer abc"));

        const net::Reply away = net::post(QUrl(home.url(QStringLiteral("/away"))), "body", "text/plain", 5000, 0);
        QVERIFY(away.ok);
        QCOMPARE(away.body, QByteArray("{\"where\":\"elsewhere\"}"));
        QCOMPARE(elsewhere.requestCount(), 1);
        const FixtureRequest landed = elsewhere.requests().first();
        QVERIFY(!landed.hasHeader("Authorization"));
        QCOMPARE(landed.method, QByteArray("POST"));
        QCOMPARE(landed.body, QByteArray("body"));
    }

    void httpsToHttpRedirectIsRefused_data()
    {
        QTest::addColumn<bool>("withToken");
        // Both rows expect the same refusal, so having a token must not change how a downgrade is
        // handled.
        QTest::newRow("plain") << false;
        QTest::newRow("with token") << true;
    }
    void httpsToHttpRedirectIsRefused()
    {
        QFETCH(bool, withToken);
        TestEnv env;
        FixtureServer plain(QStringLiteral("127.0.0.4"));
        FixtureServer secure(QStringLiteral("127.0.0.5"), FixtureServer::Scheme::Https);
        QVERIFY2(secure.isListening(), qPrintable(secure.errorString()));
        env.pointServices(QJsonObject{}, TestCa::caFile());
        plain.route(QStringLiteral("/target"), FixtureRoute::json("{}"));
        secure.route(QStringLiteral("/ok"), FixtureRoute::json("{\"secure\":1}"));
        secure.route(QStringLiteral("/down"), FixtureRoute::redirect(302, plain.url(QStringLiteral("/target"))));

        // Held by pointer so that the token, made only in one row, lives until the end of the test
        // and not just to the end of the if.
        std::unique_ptr<net::BearerScope> token;
        if (withToken)
            token = std::make_unique<net::BearerScope>(QStringLiteral("abc"));
        // Shows first that the certificate is accepted and https works; the failure that follows
        // can then be put down to the redirect.
        QVERIFY(net::get(QUrl(secure.url(QStringLiteral("/ok"))), 5000, 0).ok);
        const net::Reply reply = net::get(QUrl(secure.url(QStringLiteral("/down"))), 5000, 0);
        QVERIFY(!reply.ok);
        // The refused redirect becomes the final answer, so the caller sees the 302 itself.
        QCOMPARE(reply.status, 302);
        QCOMPARE(reply.error, QStringLiteral("HTTP 302"));
        QCOMPARE(plain.requestCount(), 0);
    }

    // A body sent compressed arrives decoded, whatever framing carries it;
    // one that is not whole is a failure, never a shortened success.
    void encodedReplyDecodes_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<QByteArray>("expected");   // empty: the call fails
        const QByteArray text = lines();
        QByteArray packed;
        QVERIFY(util::gzip(text, &packed));
        QTest::newRow("gzip") << QByteArray("gzip") << packed << false << text;
        QTest::newRow("gzip, chunked") << QByteArray("gzip") << packed << true << text;
        QTest::newRow("deflate, zlib wrapped") << QByteArray("deflate") << zlibWrapped(text) << false << text;
        // Some servers send "deflate" without zlib's wrapping, so both forms must decode under the
        // same header value.
        QTest::newRow("deflate, raw") << QByteArray("deflate") << handzip::deflateRaw(text) << true << text;
        QTest::newRow("identity") << QByteArray() << text << false << text;
        // An empty body under a gzip header is a success with nothing in it, unlike the two broken
        // streams below.
        QTest::newRow("gzip, empty body") << QByteArray("gzip") << QByteArray() << false << QByteArray();
        QTest::newRow("gzip cut short") << QByteArray("gzip") << packed.left(packed.size() / 2) << false << QByteArray();
        QTest::newRow("gzip, not gzip at all") << QByteArray("gzip") << text << false << QByteArray();
    }
    void encodedReplyDecodes()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, sent);
        QFETCH(bool, chunked);
        QFETCH(QByteArray, expected);
        FixtureServer server;
        FixtureRoute route = FixtureRoute::bytes(sent, "text/plain").chunked(chunked);
        if (!encoding.isEmpty())
            route.header("Content-Encoding", encoding);
        server.route(QStringLiteral("/list"), route);
        const net::Reply reply = net::get(QUrl(server.url(QStringLiteral("/list"))), 10000, 0);
        // An empty expected body has two meanings, told apart by what was sent: nothing sent and
        // nothing expected is a success, while bytes sent and nothing expected is a failure.
        const bool fails = expected.isEmpty() && !sent.isEmpty();
        QCOMPARE(reply.ok, !fails);
        QCOMPARE(reply.body, expected);
        if (fails) {
            // The server answered normally, but a body that cannot be decoded is reported like a
            // failed connection, with status 0 and the host in the message.
            QCOMPARE(reply.status, 0);
            QVERIFY2(reply.message.contains(QStringLiteral("127.0.0.1")), qPrintable(reply.message));
        }
        // Holds for each row, the unencoded one included: the request offers both encodings before
        // it knows what will come.
        QCOMPARE(server.requests().first().header("Accept-Encoding"), QByteArray("gzip, deflate"));
    }

    // Four megabytes of gzip that inflate to 4 GiB fail at the limit with
    // little more than the limit ever held. Qt would inflate on its own
    // thread, ahead of the limit; here the decoding is under the cap.
    void gzipBombStopsAtTheLimitWithinBoundedMemory()
    {
        FixtureServer server;
        const QByteArray bomb = gzipOfZeros(4096);
        // Guards the test itself: the body must stay small on the wire, so that memory use can
        // only come from inflating it.
        QVERIFY2(bomb.size() < 6 * 1024 * 1024, qPrintable(QString::number(bomb.size())));
        server.route(QStringLiteral("/bomb.json"),
                     FixtureRoute::bytes(bomb, "application/json").header("Content-Encoding", "gzip"));
        const QUrl url(server.url(QStringLiteral("/bomb.json")));
        // The result has to cross a process boundary as an exit code: 0 for the expected refusal,
        // 1 for a success, 2 for a failure of another kind.
        const auto fetch = [url] {
            const net::Reply reply = net::get(url, 60000, 2);
            if (reply.ok)
                return 1;
            return reply.error == QStringLiteral("服务器回应过大") && reply.message == reply.error
                        && reply.body.isEmpty()
                    ? 0
                    : 2;
        };
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's shadow memory leaves no room for an address-space
        // limit: the byte cap alone bounds the call here.
        QCOMPARE(fetch(), 0);
#else
        // In the child only this thread lives on: the call runs on a fresh
        // thread, with its own network manager.
        const testsupport::ChildEnd end = testsupport::runLimited([&fetch] {
            // Stays 3 if the thread never gets to run the fetch, so that case is not taken for a
            // pass.
            int code = 3;
            std::unique_ptr<QThread> thread(QThread::create([&] { code = fetch(); }));
            thread->start();
            thread->wait();
            return code;
        }, 512LL * 1024 * 1024);
        // 512 MiB of address space is an eighth of the 4 GiB the body stands for, so a call that
        // kept it all could not end with code 0.
        QVERIFY2(end.exited && end.code == 0, qPrintable(end.text()));
#endif
        // The call allowed two retries, so a count of 1 shows that the oversized reply was not
        // asked for again.
        QCOMPARE(server.requestCount(), 1);
    }

    void diagLogWritesOneHeaderPerOpening()
    {
        const QString path = QDir::temp().filePath(QStringLiteral("download-diag.log"));
        net::setDiagLog(true, path);
        QVERIFY(net::diagLogOpen());
        net::writeDiagRow("1,a");
        // Opening again while already open starts a new section: another header is written, and
        // the earlier row stays in the file.
        net::setDiagLog(true, path);
        net::writeDiagRow("2,b");
        net::writeDiagRow("3,c");
        net::setDiagLog(false, path);
        QVERIFY(!net::diagLogOpen());
        // Written after closing, so it is dropped without an error; its absence is checked by the
        // exact comparison below.
        net::writeDiagRow("4,lost");

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray header = "t_ms,task,tid,speed_Bps,util_pct,reqs,fails,aborts,agg_Bps,active,pending";
        // Rows are passed without a line break, and the log adds one to each.
        QCOMPARE(file.readAll(), header + "\n1,a\n" + header + "\n2,b\n3,c\n");
    }
};

// As the class is defined in this .cpp file, its moc output is included after it.
VR_TEST_MAIN(HttpTest)
#include "tst_http.moc"
