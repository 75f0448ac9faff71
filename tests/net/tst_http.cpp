#include "net/DiagLog.h"
#include "net/Http.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QtConcurrent>

class HttpTest : public QObject {
    Q_OBJECT

private slots:
    void retriesAreCountedExactly_data()
    {
        QTest::addColumn<int>("failFirst");
        QTest::addColumn<int>("retries");
        QTest::addColumn<int>("expectedRequests");
        QTest::addColumn<bool>("ok");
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
        server.route(QStringLiteral("/data"), FixtureRoute::bytes("payload").failFirst(failFirst, 503));
        const net::Reply reply = net::get(QUrl(server.url(QStringLiteral("/data"))), 5000, retries);
        QCOMPARE(server.requestCount(), expectedRequests);
        QCOMPARE(reply.ok, ok);
        if (ok) {
            QCOMPARE(reply.status, 200);
            QCOMPARE(reply.body, QByteArray("payload"));
            QVERIFY(reply.error.isEmpty());
        } else if (expectedRequests > 0) {
            QCOMPARE(reply.status, 503);
            QCOMPARE(reply.error, QStringLiteral("HTTP 503"));
            QVERIFY(reply.body.isEmpty());
        } else {
            QCOMPARE(reply.status, 0);
            QVERIFY(reply.error.isEmpty());
        }
    }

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
        const net::Reply reply = net::get(QUrl(server.url(QStringLiteral("/slow"))), 300, 1);
        QVERIFY(!reply.ok);
        QCOMPARE(reply.status, 0);
        QVERIFY(!reply.error.isEmpty());
        QVERIFY(server.waitForRequests(2));
        QVERIFY(clock.elapsed() < 15000);
    }

    void postSendsBodyTypeAndDefaults()
    {
        FixtureServer server;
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
            QCOMPARE(r.body, QByteArray("{\"q\":\"玩家\"}"));
            QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(QString::fromUtf8(r.header("User-Agent")), net::userAgent());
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
            net::BearerScope token(QStringLiteral("  secret-token \n"));
            QVERIFY(net::get(url, 5000, 0).ok);
            QVERIFY(QtConcurrent::run([url] { return net::get(url, 5000, 0).ok; }).result());
        }
        QVERIFY(net::get(url, 5000, 0).ok);
        {
            net::BearerScope blank(QStringLiteral("   "));
            QVERIFY(net::get(url, 5000, 0).ok);
        }
        const QList<FixtureRequest> log = server.requests();
        QCOMPARE(log.size(), 4);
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
        home.route(QStringLiteral("/local"), FixtureRoute::redirect(302, QStringLiteral("/here")));
        home.route(QStringLiteral("/away"), FixtureRoute::redirect(307, elsewhere.url(QStringLiteral("/landing"))));

        net::BearerScope token(QStringLiteral("abc"));
        const net::Reply local = net::get(QUrl(home.url(QStringLiteral("/local"))), 5000, 0);
        QVERIFY(local.ok);
        QCOMPARE(local.body, QByteArray("{\"where\":\"home\"}"));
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

        std::unique_ptr<net::BearerScope> token;
        if (withToken)
            token = std::make_unique<net::BearerScope>(QStringLiteral("abc"));
        QVERIFY(net::get(QUrl(secure.url(QStringLiteral("/ok"))), 5000, 0).ok);
        const net::Reply reply = net::get(QUrl(secure.url(QStringLiteral("/down"))), 5000, 0);
        QVERIFY(!reply.ok);
        QCOMPARE(reply.status, 302);
        QCOMPARE(reply.error, QStringLiteral("HTTP 302"));
        QCOMPARE(plain.requestCount(), 0);
    }

    void diagLogWritesOneHeaderPerOpening()
    {
        const QString path = QDir::temp().filePath(QStringLiteral("download-diag.log"));
        net::setDiagLog(true, path);
        QVERIFY(net::diagLogOpen());
        net::writeDiagRow("1,a");
        net::setDiagLog(true, path);
        net::writeDiagRow("2,b");
        net::writeDiagRow("3,c");
        net::setDiagLog(false, path);
        QVERIFY(!net::diagLogOpen());
        net::writeDiagRow("4,lost");

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray header = "t_ms,task,tid,speed_Bps,util_pct,reqs,fails,aborts,agg_Bps,active,pending";
        QCOMPARE(file.readAll(), header + "\n1,a\n" + header + "\n2,b\n3,c\n");
    }
};

VR_TEST_MAIN(HttpTest)
#include "tst_http.moc"
