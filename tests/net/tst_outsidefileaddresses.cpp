// Files named by outside data (a modpack's list) reach only the places such
// a file may come from, in every engine a queue hands them to: a redirect
// into this machine, a name that is public when it is checked and loopback
// when the download looks it up again, and a connection kept open from an
// earlier download are all refused before a request goes out.
#include "net/Download.h"
#include "net/DownloadQueue.h"
#include "net/DownloadSettings.h"
#include "net/PublicHost.h"
#include "tests/net/DownloadFixtures.h"
#include "tests/support/PrivateHosts.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestMain.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>

class OutsideFileAddressesTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    QTemporaryDir m_dir;
    int m_run = 0;
    bool m_privateHosts = false;
    QString m_why;

    static QString refusal(const QString& address, quint16 port)
    {
        return QStringLiteral("下载已拒绝：服务器地址 %1:%2 属于本机或内网").arg(address).arg(port);
    }
    static QString refusal(const FixtureServer& server) { return refusal(server.address(), server.port()); }

    static QStringList partFiles(const QString& dir)
    {
        QStringList out;
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String(".part")) || path.endsWith(QLatin1String(".tdl-part")))
                out << path;
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(TestCa::isValid());
        // Before any thread starts: they all see the same hosts file.
        m_privateHosts = enterPrivateHosts(m_env.tempDir(), &m_why);
    }

    void cleanup()
    {
        net::setDownloadSettings(net::DownloadSettings());
        if (m_privateHosts)
            setPrivateHosts("127.0.0.1 localhost\n");
    }

    void refusedInEveryEngine_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("rebinding");
        for (const char* engine : {"ranged", "batch", "segment setting"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, redirect to 127.0.0.2").arg(QLatin1String(engine))))
                << engine << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, name looked up again").arg(QLatin1String(engine))))
                << engine << true;
        }
    }

    // The platform's stand-in serves the good files; the one that leads
    // elsewhere fails with the reason, its server never hears of it.
    void refusedInEveryEngine()
    {
        QFETCH(QString, engine);
        QFETCH(bool, rebinding);
        if (rebinding && !m_privateHosts)
            QSKIP(qPrintable(m_why));
        FixtureServer origin(QStringLiteral("127.0.0.14"), FixtureServer::Scheme::Https);
        FixtureServer inside(rebinding ? QStringLiteral("127.0.0.1") : QStringLiteral("127.0.0.2"),
                             FixtureServer::Scheme::Https);
        QVERIFY(origin.isListening() && inside.isListening());
        dltest::serveGenerated(origin);
        m_env.pointServices({{"modrinthCdn", origin.origin()}}, TestCa::caFile());

        const bool batch = engine == QLatin1String("batch");
        const qint64 size = batch ? 1000 : engine == QLatin1String("ranged") ? 200000 : 2 * 1024 * 1024;
        if (engine == QLatin1String("segment setting")) {
            net::DownloadSettings settings;
            settings.downloadEngine = QStringLiteral("sorvi");
            net::setDownloadSettings(settings);
        }
        const QString dir = m_dir.path() + QStringLiteral("/run%1").arg(++m_run);
        QList<DownloadJob> jobs;
        for (int i = 0; i < (batch ? 45 : 2); ++i)
            jobs << dltest::generatedJob(origin, dir, size, i);
        const QByteArray evil = downloadtest::blob(size, 99);
        inside.route("/evil", FixtureRoute::bytes(evil));
        DownloadJob& bad = jobs[1];
        bad.sha1 = downloadtest::sha1(evil);
        if (rebinding) {
            bad.url = QUrl(QStringLiteral("https://localhost:%1/evil").arg(inside.port()));
            // Public when the pack is checked, this machine when it is fetched.
            QVERIFY(setPrivateHosts("93.184.216.34 localhost\n"));
            QString why;
            QVERIFY2(net::mayFetchOutsideFile(bad.url, &why), qPrintable(why));
            QVERIFY(setPrivateHosts("127.0.0.1 localhost\n"));
        } else {
            origin.route("/to-inside", FixtureRoute::redirect(302, inside.url("/evil")));
            bad.url = QUrl(origin.url("/to-inside"));
        }
        for (DownloadJob& job : jobs)
            job.publicAddressesOnly = true;

        DownloadQueue queue;
        queue.addJobs(jobs);
        QSignalSpy finished(&queue, &DownloadQueue::finished);
        queue.start(8);
        QVERIFY(queue.wait(60000));
        QCOMPARE(queue.batchMode.load(), batch);
        QCOMPARE(finished.at(0).at(0).toInt(), 1);
        QCOMPARE(queue.rows.at(1).state, DownloadQueue::TaskRow::Failed);
        // libcurl answers "localhost" itself, with both loopback addresses.
        const QString error = queue.rows.at(1).error;
        QVERIFY2(error == refusal(inside) || (rebinding && error == refusal(QStringLiteral("[::1]"), inside.port())),
                 qPrintable(error));
        QCOMPARE(inside.connectionCount(), 0);
        QVERIFY(!QFileInfo::exists(bad.dest));
        jobs.removeAt(1);
        for (const DownloadJob& job : jobs)
            QVERIFY2(downloadtest::sha1(downloadtest::readAll(job.dest)) == job.sha1, qPrintable(job.dest));
        QCOMPARE(partFiles(dir), QStringList());
    }

    // A connection an earlier download left open is judged too when a
    // redirect would send the file's request down it.
    void keptConnectionIsJudged()
    {
        FixtureServer origin(QStringLiteral("127.0.0.14"), FixtureServer::Scheme::Https);
        FixtureServer inside(QStringLiteral("127.0.0.2"), FixtureServer::Scheme::Https);
        const QByteArray data = downloadtest::blob(5000, 3);
        inside.route("/evil", FixtureRoute::bytes(data));
        origin.route("/to-inside", FixtureRoute::redirect(302, inside.url("/evil")));
        m_env.pointServices({{"modrinthCdn", origin.origin()}}, TestCa::caFile());
        const QString dir = m_dir.path() + QStringLiteral("/kept%1").arg(++m_run);
        QString error;
        // Anything but an outside file may go there, and its connection stays.
        QVERIFY2(net::download(QUrl(inside.url("/evil")), dir + QStringLiteral("/own.bin"), downloadtest::sha1(data),
                               data.size(), {}, &error, false, nullptr),
                 qPrintable(error));
        QCOMPARE(inside.connectionCount(), 1);
        const QString dest = dir + QStringLiteral("/pack.bin");
        QVERIFY(!net::download(QUrl(origin.url("/to-inside")), dest, downloadtest::sha1(data), data.size(), {}, &error,
                               false, nullptr, {}, true));
        QCOMPARE(error, refusal(inside));
        QCOMPARE(inside.requestCount(), 1);
        QVERIFY(!QFileInfo::exists(dest));
    }
};

VR_TEST_MAIN(OutsideFileAddressesTest)
#include "tst_outsidefileaddresses.moc"
