/*
 * Checks how VersionManager finds damaged or missing game files with missingFiles and fetches them
 * again with repairVersion. In most tests a GameHost serves a complete version, the services are
 * pointed at it, layOut writes the files to disk, and some are then spoiled before the listing and
 * the repair are compared with the host's own records. A ManagerRecorder gathers the repair
 * signals and has to exist before the repair starts. The game folder is reset before each test and
 * data row.
 */
#include "foundation/RiviviziConfig.h"
#include "foundation/Util.h"
#include "game/VersionManager.h"
#include "net/DownloadCenter.h"
#include "net/DownloadQueue.h"
#include "net/DownloadSettings.h"
#include "tests/game/FreshGameDir.h"
#include "tests/game/GameHost.h"
#include "tests/game/ManagerRecorder.h"
#include "tests/support/RefusingPort.h"
#include "tests/support/TestMain.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestRepair : public QObject {
    Q_OBJECT

private:
    TestEnv m_env;
    FreshGameDir m_folder;

    QString game(const QString& rel) const { return m_folder.path(rel); }

    // An empty list has two meanings, nothing to fetch or a version that could not be listed, and
    // only the error text tells them apart. With full set, the content of assets is hashed too;
    // otherwise it is not read.
    QList<DownloadJob> missing(const QString& id, bool full, QString* error = nullptr)
    {
        return VersionManager::instance()->missingFiles(id, m_folder.dir(), {}, full, error);
    }

    static QStringList destsOf(const QList<DownloadJob>& jobs)
    {
        QStringList out;
        for (const DownloadJob& j : jobs)
            out.append(j.dest);
        return out;
    }

    // Remembers how many repairs the recorder already holds, waits for one more and returns that
    // one, so a recorder can serve several repairs in a row. A timeout gives a fixed count of -1,
    // which no test expects.
    ManagerRecorder::Repair repair(const QString& id, ManagerRecorder& rec)
    {
        const int before = rec.repairs.size();
        VersionManager::instance()->repairVersion(id);
        if (!rec.waitRepairs(before + 1))
            return {false, -1, QStringLiteral("timed out")};
        return rec.repairs.at(before);
    }

    static void overwrite(const QString& path, const QByteArray& bytes) { GameHost::writeFile(path, bytes); }

private slots:
    void init() { QVERIFY(m_folder.reset()); }

    void intactVersionNeedsNothing()
    {
        GameHost host;
        m_env.pointServices(host.serviceEntries());
        host.layOut(m_folder.dir());
        QString error;
        QVERIFY(missing(host.id(), false, &error).isEmpty());
        QVERIFY(error.isEmpty());
        QVERIFY(missing(host.id(), true).isEmpty());

        ManagerRecorder rec;
        const ManagerRecorder::Repair result = repair(host.id(), rec);
        QVERIFY(result.ok);
        QCOMPARE(result.fixed, 0);
        QCOMPARE(result.error, QString());
        // With nothing to fetch, the repair must finish without announcing a download stage or
        // contacting the server.
        QVERIFY(rec.repairStages.isEmpty());
        QCOMPARE(host.server.requestCount(), 0);
    }

    // quickFinds tells whether the check without asset content notices the damage. Libraries are
    // hashed in both checks, so a changed library of the same size is found either way, while a
    // changed asset is not.
    void damagedFilesAreFoundAndRepaired_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("quickFinds");
        QTest::newRow("library missing") << QStringLiteral("library") << QStringLiteral("remove") << true;
        QTest::newRow("library same size, other content") << QStringLiteral("library") << QStringLiteral("flip") << true;
        QTest::newRow("client jar cut short") << QStringLiteral("jar") << QStringLiteral("truncate") << true;
        QTest::newRow("log configuration missing") << QStringLiteral("log") << QStringLiteral("remove") << true;
        QTest::newRow("asset missing") << QStringLiteral("asset") << QStringLiteral("remove") << true;
        QTest::newRow("asset cut short") << QStringLiteral("asset") << QStringLiteral("truncate") << true;
        // The quick check reads no asset content, so only the full one sees this.
        QTest::newRow("asset same size, other content") << QStringLiteral("asset") << QStringLiteral("flip") << false;
    }

    void damagedFilesAreFoundAndRepaired()
    {
        QFETCH(QString, which);
        QFETCH(QString, how);
        QFETCH(bool, quickFinds);
        GameHost host;
        m_env.pointServices(host.serviceEntries());
        host.layOut(m_folder.dir());
        // Takes the second library or the fourth asset, so a check that looked only at the first
        // of each kind would fail.
        const QString rel = which == QLatin1String("library") ? host.libraryDisks().at(1)
                          : which == QLatin1String("jar")     ? host.jarDisk()
                          : which == QLatin1String("log")     ? host.logDisk()
                                                              : host.assetDisks().at(3);
        FreshGameDir::damage(game(rel), how);

        // Both lists are taken before the repair, which would mend the file and leave nothing to
        // compare.
        const QList<DownloadJob> quick = missing(host.id(), false);
        const QList<DownloadJob> full = missing(host.id(), true);
        QCOMPARE(destsOf(full), QStringList{game(rel)});
        QCOMPARE(destsOf(quick), quickFinds ? QStringList{game(rel)} : QStringList());
        // The job has to carry the host's address, hash and size for this file, since the download
        // is checked against them.
        QCOMPARE(full.first().url, QUrl(host.server.url(host.files[rel].urlPath)));
        QCOMPARE(full.first().sha1, host.files[rel].sha1);
        QCOMPARE(full.first().size, qint64(host.files[rel].bytes.size()));

        ManagerRecorder rec;
        const ManagerRecorder::Repair result = repair(host.id(), rec);
        QVERIFY2(result.ok, qPrintable(result.error));
        // repairVersion relies on the quick check. For the asset with changed content it therefore
        // reports success with 0 files, and the asset stays as it is.
        QCOMPARE(result.fixed, quickFinds ? 1 : 0);
        if (quickFinds) {
            QCOMPARE(rec.repairStages, QStringList{QStringLiteral("正在补全 1 个缺失文件")});
            QVERIFY(!rec.repairProgress.isEmpty());
            // The pair is files done and files in total, so the first report for one missing file
            // is 0 of 1.
            QCOMPARE(rec.repairProgress.first(), qMakePair(0, 1));
            QVERIFY(util::verifyFile(game(rel), host.files[rel].sha1, host.files[rel].bytes.size()));
            QVERIFY(missing(host.id(), true).isEmpty());
        }
    }

    // library adds one required file to the given number of assets, so the first row expects 5 + 1
    // = 6 failed files.
    void unfetchedFilesKeepTheirCause_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("library");
        QTest::addColumn<int>("assets");
        QTest::addColumn<QString>("cause");
        QTest::newRow("untrusted certificate, library and assets") << "untrusted" << true << 5 << "证书校验失败：127.0.0.2";
        QTest::newRow("untrusted certificate, assets only") << "untrusted" << false << 24 << "证书校验失败：127.0.0.2";
        QTest::newRow("untrusted certificate, batch of assets") << "untrusted" << false << 45 << "证书校验失败：127.0.0.2";
        QTest::newRow("refused port, one library") << "refused" << true << 0 << "无法连接 127.0.0.3";
    }

    // Files that could not be fetched are counted as failed as they end,
    // and the repair tells which kind they were and the first reason.
    void unfetchedFilesKeepTheirCause()
    {
        QFETCH(QString, fault);
        QFETCH(bool, library);
        QFETCH(int, assets);
        QFETCH(QString, cause);
        const bool untrusted = fault == QLatin1String("untrusted");
        // The certificate of the HTTPS host is not trusted, so each connection fails while the
        // server itself is running. The other fault keeps plain HTTP and moves the addresses to a
        // port that refuses connections.
        GameHost host(50, QStringLiteral("127.0.0.2"), QStringLiteral("1.20.4-fixture"),
                      untrusted ? FixtureServer::Scheme::Https : FixtureServer::Scheme::Http);
        QJsonObject entries = host.serviceEntries();
        if (!untrusted) {
            const QString refusing = refusingOrigin(QStringLiteral("127.0.0.3"));
            QVERIFY(!refusing.isEmpty());
            // keys() returns a copy, so inserting during the loop is harmless. gameFileHosts holds
            // a list of hosts and keeps that form; the other entries are single addresses.
            for (const QString& key : entries.keys())
                entries.insert(key, key == QLatin1String("gameFileHosts") ? QJsonValue(QJsonArray{refusing})
                                                                          : QJsonValue(refusing));
            // The library has an address written into the description, which the service entries
            // do not replace. Qt's JSON values are copies, so after the change each level has to
            // be put back into the one above it, from the artifact out to the description.
            QJsonArray libs = host.description.value(QStringLiteral("libraries")).toArray();
            QJsonObject first = libs.at(0).toObject();
            QJsonObject downloads = first.value(QStringLiteral("downloads")).toObject();
            QJsonObject artifact = downloads.value(QStringLiteral("artifact")).toObject();
            artifact.insert(QStringLiteral("url"), refusing + QUrl(artifact.value(QStringLiteral("url")).toString()).path());
            downloads.insert(QStringLiteral("artifact"), artifact);
            first.insert(QStringLiteral("downloads"), downloads);
            libs.replace(0, first);
            host.description.insert(QStringLiteral("libraries"), libs);
        }
        m_env.pointServices(entries);
        // Comes after the changes to the description, so that the version on disk carries the
        // refusing address.
        host.layOut(m_folder.dir());
        // Every row uses the same version id with a new host, so a description resolved in an
        // earlier row would still name the earlier addresses.
        VersionManager::instance()->clearResolvedCache();
        // The largest row reads this list up to index 44, so the host above has to be created with
        // at least 45 assets.
        const QStringList assetFiles = host.assetDisks();
        for (int i = 0; i < assets; ++i)
            FreshGameDir::damage(game(assetFiles.at(i)), QStringLiteral("remove"));
        if (library)
            FreshGameDir::damage(game(QStringLiteral("libraries/com/example/alpha/1.0/alpha-1.0.jar")), QStringLiteral("remove"));
        const int count = assets + (library ? 1 : 0);
        ManagerRecorder rec;
        const ManagerRecorder::Repair result = repair(host.id(), rec);
        QVERIFY(!result.ok);
        // fixed counts the files that came to an end, failed ones included, so it equals the full
        // count although none was fetched.
        QCOMPARE(result.fixed, count);
        QCOMPARE(rec.shortfalls.size(), 1);
        // Required files and assets are counted apart, and the two together make up the total
        // number of failures.
        QCOMPARE(rec.shortfalls.first().required, library ? 1 : 0);
        QCOMPARE(rec.shortfalls.first().assets, assets);
        // Only the beginning is compared, as more detail may follow the host's address.
        QVERIFY2(rec.shortfalls.first().cause.startsWith(cause), qPrintable(rec.shortfalls.first().cause));
        QVERIFY(!rec.repairFailedProgress.isEmpty());
        QCOMPARE(rec.repairFailedProgress.last(), count);
        // Failed files also move the progress forward, so it ends at count of count and does not
        // stop short.
        QCOMPARE(rec.repairProgress.last(), qMakePair(count, count));
    }

    void failedDownloadsAreCounted()
    {
        GameHost host;
        m_env.pointServices(host.serviceEntries());
        host.layOut(m_folder.dir());
        const QStringList assets = host.assetDisks();
        for (int i = 0; i < 5; ++i)
            FreshGameDir::damage(game(assets.at(i)), QStringLiteral("remove"));
        // Set after layOut and for two of the five removed assets, so the other three can still be
        // fetched.
        host.server.route(host.files[assets.at(1)].urlPath, FixtureRoute::status(404));
        host.server.route(host.files[assets.at(3)].urlPath, FixtureRoute::status(404));
        ManagerRecorder rec;
        const ManagerRecorder::Repair result = repair(host.id(), rec);
        QVERIFY(!result.ok);
        // Three fetched and two failed make 5 finished files; the error text and the shortfall
        // name only the 2 that failed.
        QCOMPARE(result.fixed, 5);
        QCOMPARE(result.error, QStringLiteral("2 个文件补全失败"));
        QCOMPARE(rec.shortfalls.size(), 1);
        QCOMPARE(rec.shortfalls.first().assets, 2);
        QVERIFY2(rec.shortfalls.first().cause.startsWith(QStringLiteral("服务器返回 404")),
                 qPrintable(rec.shortfalls.first().cause));
    }

    void cancelFromTheDownloadCentre()
    {
        GameHost host;
        m_env.pointServices(host.serviceEntries());
        host.layOut(m_folder.dir());
        FreshGameDir::damage(game(host.jarDisk()), QStringLiteral("remove"));
        const GameHost::File jar = host.files[host.jarDisk()];
        // Slows the jar down so that the transfer is still running when the cancel comes.
        host.server.route(jar.urlPath, FixtureRoute::bytes(jar.bytes).throttle(16 * 1024));
        ManagerRecorder rec;
        VersionManager::instance()->repairVersion(host.id());
        // Without this wait the cancel could come before the download had started and would test
        // another path.
        QVERIFY(ManagerRecorder::waitFor([&] { return host.requestsTo(jar.urlPath) > 0; }, 20000));
        // The cancel goes to the download centre and not to the VersionManager, so the repair has
        // to notice from its queue that it was stopped and report a cancel, not a failed download.
        DownloadCenter::instance()->cancelAll();
        QVERIFY(rec.waitRepairs(1));
        QCOMPARE(rec.repairs.first().ok, false);
        QCOMPARE(rec.repairs.first().fixed, 0);
        QCOMPARE(rec.repairs.first().error, QStringLiteral("补全已取消"));
        // An interrupted transfer must leave no partial file under the jar's final name.
        QVERIFY(!QFileInfo::exists(game(host.jarDisk())));
    }

    // Cancelling one repair by its id ends that repair only: a queue from
    // the same host goes on to its end.
    void cancelOneRepairByItsId()
    {
        GameHost host;
        m_env.pointServices(host.serviceEntries());
        host.layOut(m_folder.dir());
        FreshGameDir::damage(game(host.jarDisk()), QStringLiteral("remove"));
        const GameHost::File jar = host.files[host.jarDisk()];
        host.server.route(jar.urlPath, FixtureRoute::bytes(jar.bytes).throttle(16 * 1024));
        // Large and throttled, so that this second download is still going when the repair is
        // cancelled.
        const QByteArray other = GameHost::filler(QStringLiteral("other"), 480 * 1024);
        host.server.route(QStringLiteral("/other.bin"), FixtureRoute::bytes(other).throttle(48 * 1024));

        DownloadQueue queue;
        queue.title = QStringLiteral("another download");
        DownloadJob job;
        job.url = QUrl(host.server.url(QStringLiteral("/other.bin")));
        job.dest = m_folder.root() + QStringLiteral("/other.bin");
        job.sha1 = GameHost::sha1Of(other);
        job.size = other.size();
        job.name = QStringLiteral("other.bin");
        queue.addJob(job);
        // Connected before start(), so the finish cannot be missed.
        QSignalSpy queueDone(&queue, &DownloadQueue::finished);
        queue.start(2);

        ManagerRecorder rec;
        const int id = VersionManager::instance()->repairVersion(host.id());
        QVERIFY(id > 0);
        QVERIFY(ManagerRecorder::waitFor([&] { return host.requestsTo(jar.urlPath) > 0; }, 20000));
        // Makes sure the other queue is still running at the moment of the cancel; otherwise its
        // success would prove nothing.
        QVERIFY(queueDone.isEmpty());
        VersionManager::instance()->cancelRepair(id);
        QVERIFY(rec.waitRepairs(1));
        QCOMPARE(rec.repairs.first().ok, false);
        QCOMPARE(rec.repairs.first().fixed, 0);
        QCOMPARE(rec.repairs.first().error, QStringLiteral("补全已取消"));
        QVERIFY(!QFileInfo::exists(game(host.jarDisk())));

        // The queue may already have finished during waitRepairs. wait() only notices a new
        // signal, so the spy's count decides in that case.
        QVERIFY(queueDone.wait(30000) || !queueDone.isEmpty());
        QCOMPARE(queueDone.first().at(0).toInt(), 0);
        QCOMPARE(queueDone.first().at(1).toBool(), false);
        QVERIFY(util::verifyFile(job.dest, job.sha1, job.size));
    }

    // A cancel that comes while the files are still being listed and hashed
    // ends the repair before anything is fetched; ids are never reused and
    // an id that is done is ignored.
    void cancelWhileListing()
    {
        // A large set of files keeps the listing busy long enough for the cancel to arrive during
        // it.
        GameHost host(400);
        m_env.pointServices(host.serviceEntries());
        host.layOut(m_folder.dir());
        FreshGameDir::damage(game(host.libraryDisks().at(0)), QStringLiteral("remove"));
        ManagerRecorder rec;
        VersionManager* vm = VersionManager::instance();
        const int first = vm->repairVersion(host.id());
        // Follows directly on the start with no turn of the event loop between them, so no signal
        // queued by the repair can have been handled yet.
        vm->cancelRepair(first);
        QVERIFY(rec.waitRepairs(1));
        QCOMPARE(rec.repairs.first().ok, false);
        QCOMPARE(rec.repairs.first().error, QStringLiteral("补全已取消"));
        QCOMPARE(host.server.requestCount(), 0);

        const int second = vm->repairVersion(host.id());
        QVERIFY(second > first);
        // Neither the finished id nor one that was never given out may touch the second repair,
        // which still has to fetch the one missing library.
        vm->cancelRepair(first);
        vm->cancelRepair(-5);
        QVERIFY(rec.waitRepairs(2));
        QVERIFY2(rec.repairs.at(1).ok, qPrintable(rec.repairs.at(1).error));
        QCOMPARE(rec.repairs.at(1).fixed, 1);
    }

    // The index lists the assets, so while it is missing the removed asset cannot be known. The
    // first listing and repair therefore cover the index alone, and only the listing afterwards
    // names the asset.
    void missingIndexBringsItsObjectsNextRound()
    {
        GameHost host;
        m_env.pointServices(host.serviceEntries());
        host.layOut(m_folder.dir());
        FreshGameDir::damage(game(host.indexDisk()), QStringLiteral("remove"));
        FreshGameDir::damage(game(host.assetDisks().at(0)), QStringLiteral("remove"));

        const QList<DownloadJob> first = missing(host.id(), false);
        QCOMPARE(destsOf(first), QStringList{game(host.indexDisk())});
        QCOMPARE(first.first().name, QStringLiteral("资源索引"));
        ManagerRecorder rec;
        QVERIFY(repair(host.id(), rec).ok);
        QCOMPARE(destsOf(missing(host.id(), false)), QStringList{game(host.assetDisks().at(0))});
    }

    // The loader's description inherits from the host's version and names no client jar of its
    // own. The check has to follow the chain and report the base version's jar along with the
    // loader's library.
    void loaderVersionChecksTheRootJar()
    {
        GameHost host;
        m_env.pointServices(host.serviceEntries());
        host.layOut(m_folder.dir());
        const QByteArray extra = GameHost::filler(QStringLiteral("loader"), 4096);
        // The library is only served here and never written to disk, so it counts as missing from
        // the start.
        host.server.route(QStringLiteral("/loader/loader-1.0.jar"), FixtureRoute::bytes(extra));
        QJsonObject loader{
            {QStringLiteral("id"), QStringLiteral("fabric-fixture")},
            {QStringLiteral("inheritsFrom"), host.id()},
            {QStringLiteral("libraries"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("name"), QStringLiteral("net.example:loader:1.0")},
                 {QStringLiteral("downloads"),
                  QJsonObject{{QStringLiteral("artifact"),
                               QJsonObject{{QStringLiteral("path"), QStringLiteral("net/example/loader/1.0/loader-1.0.jar")},
                                           {QStringLiteral("url"), host.server.url(QStringLiteral("/loader/loader-1.0.jar"))},
                                           {QStringLiteral("sha1"), GameHost::sha1Of(extra)},
                                           {QStringLiteral("size"), extra.size()}}}}}}}}};
        GameHost::writeFile(game(QStringLiteral("versions/fabric-fixture/fabric-fixture.json")), QJsonDocument(loader).toJson());
        FreshGameDir::damage(game(host.jarDisk()), QStringLiteral("remove"));

        // The comparison includes the order: the client jar comes before the library.
        QCOMPARE(destsOf(missing(QStringLiteral("fabric-fixture"), false)),
                 (QStringList{game(host.jarDisk()), game(QStringLiteral("libraries/net/example/loader/1.0/loader-1.0.jar"))}));
        ManagerRecorder rec;
        const ManagerRecorder::Repair result = repair(QStringLiteral("fabric-fixture"), rec);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.fixed, 2);
        QVERIFY(missing(QStringLiteral("fabric-fixture"), true).isEmpty());
    }

    void progressCountsCandidatesInOrder()
    {
        GameHost host;
        m_env.pointServices(host.serviceEntries());
        // A library without an address is no candidate and is not counted.
        QJsonArray libs = host.description.value(QStringLiteral("libraries")).toArray();
        // The file is not on disk either, so it would appear in the list of jobs if it were taken
        // for a candidate.
        libs.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("net.example:nowhere:1.0")},
                                {QStringLiteral("downloads"),
                                 QJsonObject{{QStringLiteral("artifact"),
                                              QJsonObject{{QStringLiteral("path"), QStringLiteral("net/example/nowhere.jar")},
                                                          {QStringLiteral("size"), 10}}}}}});
        host.description.insert(QStringLiteral("libraries"), libs);
        host.layOut(m_folder.dir());
        QList<int> seen;
        // The callback counts files examined, not files missing: the version is intact, the list
        // stays empty, and the calls still run 1, 2, 3 up to the number of files the host holds,
        // without a gap or a repeat.
        const QList<DownloadJob> jobs = VersionManager::instance()->missingFiles(
            host.id(), m_folder.dir(), [&](int n) { seen.append(n); }, true);
        QVERIFY(jobs.isEmpty());
        QList<int> expected;
        for (int i = 1; i <= host.files.size(); ++i)
            expected.append(i);
        QCOMPARE(seen, expected);
    }

    // No description with this id exists. The repair still has to send its finish signal, with an
    // error and a count of 0, or a caller waiting for it would hang.
    void unresolvedDescriptionIsAFailure()
    {
        ManagerRecorder rec;
        const ManagerRecorder::Repair result = repair(QStringLiteral("1.0-nowhere"), rec);
        QVERIFY(!result.ok);
        QCOMPARE(result.fixed, 0);
        QCOMPARE(result.error, QStringLiteral("版本描述缺失或损坏"));
    }

    void hostileIndexIsRefused()
    {
        GameHost host(3);
        m_env.pointServices(host.serviceEntries());
        // Added before layOut so that the index written to disk contains the entry. The returned
        // path is where that entry would lead on disk.
        const QString victim = host.addEscapingAsset(m_folder.dir());
        host.layOut(m_folder.dir());
        overwrite(victim, QByteArrayLiteral("keep me"));

        QString error;
        // One bad entry makes the whole listing fail: no jobs at all, with the offending path in
        // the error. The empty list must therefore not be read as an intact version.
        QVERIFY(missing(host.id(), true, &error).isEmpty());
        QVERIFY2(error.contains(QStringLiteral("../../x")), qPrintable(error));
        ManagerRecorder rec;
        const ManagerRecorder::Repair result = repair(host.id(), rec);
        QVERIFY(!result.ok);
        QCOMPARE(result.error, error);
        QFile kept(victim);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArrayLiteral("keep me"));
        // The index is refused before any download starts, and the bytes compared above show that
        // the file outside was not overwritten.
        QCOMPARE(host.server.requestCount(), 0);
    }
};

VR_TEST_MAIN(TestRepair)
#include "tst_repair.moc"
