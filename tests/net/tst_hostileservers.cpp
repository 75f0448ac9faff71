/*
 * Runs one small download through four engines against loopback servers that redirect it, show an
 * untrusted certificate or send a body that inflates hugely. A data row carries the engine as an
 * int, and fetchWith turns it into a call and folds that engine's way of reporting into one bool
 * and one error text. The fixture servers' connection and request counts then show what was really
 * sent, which an error text alone could not. Rows share one temporary directory and one serial
 * number for destination names. The inflating test skips fetchWith and calls net::get itself,
 * since it needs to set the body limit.
 */
#include "foundation/Gzip.h"
#include "net/CurlBatch.h"
#include "net/DownloadCenter.h"
#include "net/Download.h"
#include "net/DownloadQueue.h"
#include "net/Http.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>

// Servers and descriptions that try to steer the download engines: other
// schemes (a gopher: or dict: address reaches any local TCP service with
// bytes of the sender's choosing), redirects to them or from https down to
// plain http, and replies that inflate without end.
class HostileServersTest : public QObject {
    Q_OBJECT

    enum class Engine { Batch, Ranged, Queue, QtGet };

    // Lives as long as the test object, so files from one row are still there in the next;
    // destination names must therefore not repeat.
    QTemporaryDir m_dir;
    // Counts names already handed out. temporaryNameThatIsALink reads it to foretell the next one.
    int m_serial = 0;

    // The number goes up before use, so the first name is f1.bin. A fresh name keeps a file left
    // by an earlier row from passing the exists() checks in fetchWith.
    QString freshDest() { return m_dir.path() + QStringLiteral("/f%1.bin").arg(++m_serial); }

    // Fetches url with one engine; true when it claims success.
    bool fetchWith(Engine engine, const QString& url, QString* error)
    {
        // Size and hash are taken from these 4096 bytes, so a test that expects success must serve
        // exactly the same body.
        const QByteArray body(4096, 'x');
        const QString sha1 = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex());
        const QString dest = freshDest();
        switch (engine) {
        case Engine::Batch: {
            curlbatch::BatchItem item;
            item.url = url.toStdString();
            item.dest = dest.toStdString();
            item.sha1 = sha1.toStdString();
            item.size = body.size();
            item.index = 0;
            // Stays false if onDone is never called, so a batch that reports nothing counts as a
            // failure.
            bool ok = false;
            curlbatch::Callbacks callbacks;
            callbacks.onDone = [&](int, bool done, const std::string& text) {
                ok = done;
                *error = QString::fromStdString(text);
            };
            curlbatch::run({item}, 4, &callbacks, {}, 4, 0);
            // The engine's claim is not enough: the file must also be at its final name.
            return ok && QFileInfo::exists(dest);
        }
        case Engine::Ranged:
            return net::download(QUrl(url), dest, sha1, body.size(), {}, error, false, nullptr);
        case Engine::Queue: {
            DownloadQueue queue;
            DownloadJob job;
            job.url = QUrl(url);
            job.dest = dest;
            job.sha1 = sha1;
            job.size = body.size();
            job.name = QStringLiteral("file");
            queue.addJob(job);
            // Connected before start() so that an early failure is not missed. With no receiver
            // object the lambda runs in whichever thread emits, and it writes through the caller's
            // error pointer.
            QObject::connect(&queue, &DownloadQueue::jobFailed, [&](const QString&, const QString& text) { *error = text; });
            queue.start(4);
            queue.wait(0);
            // The queue has no single result, so success is read from its failure count once
            // wait() is over, together with the file itself.
            return queue.failed == 0 && QFileInfo::exists(dest);
        }
        case Engine::QtGet: {
            // This engine returns the body in memory and never touches dest, so neither the file
            // nor the hash is checked; only reply.ok decides. Zero retries means one attempt.
            const net::Reply reply = net::get(QUrl(url), 10000, 0);
            *error = reply.error;
            return reply.ok;
        }
        }
        // Reached only if the int from a data row matches no enumerator.
        return false;
    }

private slots:
    // The failures here are meant: the download centre must not retry them
    // on its own after the test has moved on.
    void cleanup() { DownloadCenter::instance()->clear(); }

    // Crosses 4 engines with 5 forms into 20 rows, named like "queue redirect-ftp".
    void otherSchemesNeverReachALocalService_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("form"); // how the address reaches the engine
        // The enum is stored as int in the rows because a test data column needs a type known to
        // Qt's meta-type system.
        const QList<QPair<const char*, Engine>> engines{{"batch", Engine::Batch},
                                                        {"ranged", Engine::Ranged},
                                                        {"queue", Engine::Queue},
                                                        {"qt", Engine::QtGet}};
        for (const auto& e : engines) {
            for (const char* form : {"gopher", "dict", "redirect-gopher", "redirect-ftp", "redirect-dict"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(e.first), QLatin1String(form))))
                    << int(e.second) << QString::fromLatin1(form);
        }
    }

    void otherSchemesNeverReachALocalService()
    {
        QFETCH(int, engine);
        QFETCH(QString, form);
        TestEnv env;
        // The "local service": any connection to it is the fault.
        FixtureServer service(QStringLiteral("127.0.0.5"));
        // Redirects are served from a second address, so that fetching them leaves the connection
        // count of the first server at zero.
        FixtureServer files(QStringLiteral("127.0.0.6"));
        const QString hostPort = QStringLiteral("127.0.0.5:%1").arg(service.port());
        const QString gopher = QStringLiteral("gopher://%1/_SET%20key%20value%0D%0A").arg(hostPort);
        const QString dict = QStringLiteral("dict://%1/stats").arg(hostPort);
        const QString ftp = QStringLiteral("ftp://%1/file.bin").arg(hostPort);
        files.route(QStringLiteral("/to-gopher"), FixtureRoute::redirect(302, gopher));
        files.route(QStringLiteral("/to-ftp"), FixtureRoute::redirect(302, ftp));
        files.route(QStringLiteral("/to-dict"), FixtureRoute::redirect(307, dict));
        // Plain forms hand the engine the foreign address itself; redirect forms hand it an http
        // address that answers with one. A form added to the data function needs an entry here, or
        // value() yields an empty address.
        const QMap<QString, QString> urls{{QStringLiteral("gopher"), gopher},
                                          {QStringLiteral("dict"), dict},
                                          {QStringLiteral("redirect-gopher"), files.url(QStringLiteral("/to-gopher"))},
                                          {QStringLiteral("redirect-ftp"), files.url(QStringLiteral("/to-ftp"))},
                                          {QStringLiteral("redirect-dict"), files.url(QStringLiteral("/to-dict"))}};

        QString error;
        QVERIFY(!fetchWith(Engine(engine), urls.value(form), &error));
        QVERIFY2(!error.isEmpty(), "a refusal says why");
        // Only a foreign address given directly to the ranged, queue or Qt engine must be refused
        // with this sentence. Redirects and the batch engine need only give some text.
        if (!form.startsWith(QLatin1String("redirect")) && Engine(engine) != Engine::Batch)
            QVERIFY2(error.contains(QStringLiteral("不支持的下载地址")), qPrintable(error));
        // Leaves time for a connection opened late, after the engine has already reported failure,
        // to show up in the count.
        QTest::qWait(200);
        QCOMPARE(service.connectionCount(), 0);
    }

    // Three engines are covered; the queue has no row here.
    void httpsNeverFallsBackToHttp_data()
    {
        QTest::addColumn<int>("engine");
        QTest::newRow("batch") << int(Engine::Batch);
        QTest::newRow("ranged") << int(Engine::Ranged);
        QTest::newRow("qt") << int(Engine::QtGet);
    }

    void httpsNeverFallsBackToHttp()
    {
        QFETCH(int, engine);
        QVERIFY2(TestCa::isValid(), qPrintable(TestCa::errorString()));
        TestEnv env;
        // Makes the fixture's certificate acceptable. Without it the first fetch would fail on the
        // certificate, and the refused redirect would not be tested at all.
        env.pointServices({}, TestCa::caFile());
        FixtureServer secure(QStringLiteral("127.0.0.7"), FixtureServer::Scheme::Https);
        FixtureServer plain(QStringLiteral("127.0.0.8"));
        const QByteArray body(4096, 'x');
        // The plain server holds the right bytes, so an engine that followed the redirect would
        // succeed and be caught by the next check.
        plain.route(QStringLiteral("/file.bin"), FixtureRoute::bytes(body));
        secure.route(QStringLiteral("/file.bin"), FixtureRoute::redirect(302, plain.url(QStringLiteral("/file.bin"))));
        secure.route(QStringLiteral("/same.bin"), FixtureRoute::bytes(body));

        QString error;
        QVERIFY(!fetchWith(Engine(engine), secure.url(QStringLiteral("/file.bin")), &error));
        QCOMPARE(plain.requestCount(), 0);
        // The same engine still fetches over https.
        QVERIFY2(fetchWith(Engine(engine), secure.url(QStringLiteral("/same.bin")), &error), qPrintable(error));
    }

    void plainHttpMayStillRedirect_data()
    {
        QTest::addColumn<int>("engine");
        QTest::newRow("batch") << int(Engine::Batch);
        QTest::newRow("ranged") << int(Engine::Ranged);
        QTest::newRow("qt") << int(Engine::QtGet);
    }

    // The limits leave ordinary mirrors alone: http to http is followed.
    void plainHttpMayStillRedirect()
    {
        QFETCH(int, engine);
        TestEnv env;
        FixtureServer first(QStringLiteral("127.0.0.9"));
        FixtureServer second(QStringLiteral("127.0.0.10"));
        second.route(QStringLiteral("/file.bin"), FixtureRoute::bytes(QByteArray(4096, 'x')));
        // The target is on another address and holds the body fetchWith describes, so success
        // means that the redirect was followed.
        first.route(QStringLiteral("/file.bin"), FixtureRoute::redirect(302, second.url(QStringLiteral("/file.bin"))));
        QString error;
        QVERIFY2(fetchWith(Engine(engine), first.url(QStringLiteral("/file.bin")), &error), qPrintable(error));
    }

    // A link left at an engine's temporary name is replaced, never written
    // through: the file it names keeps its bytes.
    void temporaryNameThatIsALink_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("batch") << int(Engine::Batch) << QStringLiteral(".part");
        // Each suffix is the one its engine adds to the destination while the download is
        // unfinished; it must change here if the engine's does.
        QTest::newRow("ranged") << int(Engine::Ranged) << QStringLiteral(".tdl-part");
    }

    void temporaryNameThatIsALink()
    {
        QFETCH(int, engine);
        QFETCH(QString, suffix);
        TestEnv env;
        FixtureServer files(QStringLiteral("127.0.0.12"));
        const QByteArray body(4096, 'x');
        files.route(QStringLiteral("/file.bin"), FixtureRoute::bytes(body));
        // The engine number keeps the two rows apart: decoy-0 for batch, decoy-1 for ranged.
        const QString decoy = m_dir.path() + QStringLiteral("/decoy-%1").arg(engine);
        {
            // The inner scope closes the file, so the bytes are on disk before the link is
            // followed or the file is read again.
            QFile f(decoy);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("precious") == 8);
        }
        // Foretells the name freshDest will give inside fetchWith: with m_serial at 7, both arrive
        // at f8.bin. Calling freshDest in between would put the link beside the wrong file and the
        // test would prove nothing.
        const QString dest = m_dir.path() + QStringLiteral("/f%1.bin").arg(m_serial + 1);
        QVERIFY(QFile::link(decoy, dest + suffix));
        QString error;
        QVERIFY2(fetchWith(Engine(engine), files.url(QStringLiteral("/file.bin")), &error), qPrintable(error));
        QFile f(decoy);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Writing through the link would have left the downloaded x bytes here while the download
        // still looked fine.
        QCOMPARE(f.readAll(), QByteArray("precious"));
        // Renaming the link itself into place would also pass the fetch, so the result has to be a
        // real file.
        QVERIFY(!QFileInfo(dest).isSymLink());
    }

    // A certificate that does not verify is not a network fault: it fails
    // the source at once, naming the host, on every engine.
    void untrustedCertificateFailsAtOnce_data()
    {
        QTest::addColumn<int>("engine");
        QTest::newRow("batch") << int(Engine::Batch);
        QTest::newRow("ranged") << int(Engine::Ranged);
        QTest::newRow("queue") << int(Engine::Queue);
    }

    void untrustedCertificateFailsAtOnce()
    {
        QFETCH(int, engine);
        TestEnv env; // no extra authority: the test certificate is not trusted
        FixtureServer secure(QStringLiteral("127.0.0.15"), FixtureServer::Scheme::Https);
        // The body is correct, which leaves the certificate as the reason for the failure.
        secure.route(QStringLiteral("/file.bin"), FixtureRoute::bytes(QByteArray(4096, 'x')));
        QString error;
        QVERIFY(!fetchWith(Engine(engine), secure.url(QStringLiteral("/file.bin")), &error));
        QVERIFY2(error.contains(QStringLiteral("证书校验失败：127.0.0.15")), qPrintable(error));
        // Retries would show as further connections; a handful at most.
        QVERIFY2(secure.connectionCount() <= 2, qPrintable(QString::number(secure.connectionCount())));
    }

    void inflatingReplyStopsAtTheLimit_data()
    {
        QTest::addColumn<qint64>("inflated");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("fits");
        // The casts give each value the column's exact type, which QTest checks when a row is
        // filled.
        QTest::newRow("bomb over a small limit") << qint64(64) * 1024 * 1024 << qint64(1024 * 1024) << false;
        QTest::newRow("bomb over the default") << qint64(96) * 1024 * 1024 << net::kDefaultMaxBodyBytes << false;
        // The limit is inclusive: 1048576 bytes against a limit of 1048576 still succeed, and only
        // a larger body is refused.
        QTest::newRow("exactly the limit") << qint64(1024 * 1024) << qint64(1024 * 1024) << true;
        QTest::newRow("under the default") << qint64(2 * 1024 * 1024) << net::kDefaultMaxBodyBytes << true;
    }

    void inflatingReplyStopsAtTheLimit()
    {
        QFETCH(qint64, inflated);
        QFETCH(qint64, limit);
        QFETCH(bool, fits);
        TestEnv env;
        QByteArray packed;
        // Zeros pack to a tiny body, so the limit has to be applied to the decoded size; the bytes
        // on the wire would stay far below it.
        QVERIFY(util::gzip(QByteArray(int(inflated), '\0'), &packed));
        FixtureServer server(QStringLiteral("127.0.0.11"));
        server.route(QStringLiteral("/list.json"),
                     FixtureRoute::bytes(packed, "application/json").header("Content-Encoding", "gzip"));
        // Two retries are allowed on purpose: the request count of 1 below then shows that an
        // oversized reply is final.
        const net::Reply reply = net::get(QUrl(server.url(QStringLiteral("/list.json"))), 60000, 2, limit);
        QCOMPARE(reply.ok, fits);
        if (fits) {
            QCOMPARE(qint64(reply.body.size()), inflated);
        } else {
            QCOMPARE(reply.error, QStringLiteral("服务器回应过大"));
            // What was decoded before the limit is dropped, so a caller cannot mistake it for a
            // whole body.
            QVERIFY(reply.body.isEmpty());
            QCOMPARE(server.requestCount(), 1); // the same server is not asked again
        }
    }
};

// The class has Q_OBJECT in a .cpp file, so the generated moc source is included here, after the
// class it refers to.
VR_TEST_MAIN(HostileServersTest)
#include "tst_hostileservers.moc"
