/*
 * Runs VersionManager::installVanilla() end to end against local servers and checks the resulting
 * files, messages, stages, task card and requests. A GameHost supplies the manifest, description
 * and game files; pointAt() directs the service table to it, optionally with a second server as
 * mirror, and a ManagerRecorder collects the signals until the install ends. Each test starts with
 * a fresh game folder, while VersionManager, TaskCenter and the configuration are process-wide
 * singletons. The later tests serve altered or hostile metadata, or a silent mirror, and check
 * what is refused and where the requests go.
 */
#include "foundation/RiviviziConfig.h"
#include "foundation/TaskCenter.h"
#include "foundation/Util.h"
#include "game/VersionManager.h"
#include "net/DownloadSettings.h"
#include "net/Probe.h"
#include "tests/game/FreshGameDir.h"
#include "tests/game/GameHost.h"
#include "tests/game/ManagerRecorder.h"
#include "tests/support/TestMain.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

// A test prepares its GameHost first, then calls pointAt() and, if needed, useMirror(), and only
// then starts the install.
class TestVanillaInstall : public QObject {
    Q_OBJECT

private:
    TestEnv m_env;
    FreshGameDir m_folder;

    QString game(const QString& rel) const { return m_folder.path(rel); }

    // Entries in extra win over those of the host, because insert() replaces an existing key. A
    // test can thus move one service, such as bmclapi or gameAssets, to another server and leave
    // the rest on the host.
    void pointAt(const GameHost& host, const QJsonObject& extra = QJsonObject())
    {
        QJsonObject entries = host.serviceEntries();
        for (auto it = extra.begin(); it != extra.end(); ++it)
            entries.insert(it.key(), it.value());
        m_env.pointServices(entries);
    }

    // Changing the shared configuration is followed by publishing it, since the net layer is
    // handed its download settings explicitly.
    static void useMirror()
    {
        RiviviziConfig::instance().useBmclapi = true;
        net::publishDownloadSettings(RiviviziConfig::instance());
    }

    // Starts one install and waits for its outcome. The recorder has to exist before the install
    // starts, or an early signal could be missed; a test passes its own when it also wants the
    // stages or progress.
    ManagerRecorder::Install install(const QString& id, ManagerRecorder* recorder = nullptr)
    {
        ManagerRecorder own;
        ManagerRecorder& rec = recorder ? *recorder : own;
        // Counting first lets a recorder be reused: with 2 outcomes already held, the wait is for
        // a third and at(2) is returned. A time-out yields a failed result that says so instead of
        // reading past the list.
        const int before = rec.installs.size();
        VersionManager::instance()->installVanilla(id);
        if (!rec.waitInstalls(before + 1))
            return {false, QString(), QStringLiteral("timed out"), 0};
        return rec.installs.at(before);
    }

    // Stops at the first card in tasks() order with this title. When there is none a default
    // TaskInfo comes back, so callers compare its state or message instead of testing for null.
    static TaskInfo latestTask(const QString& title)
    {
        for (const TaskInfo& t : TaskCenter::instance().tasks()) {
            if (t.title == title)
                return t;
        }
        return TaskInfo();
    }

    // Every file under a final name is whole: a temporary name is all an
    // interrupted download may leave.
    QStringList leftovers() const
    {
        // Hidden files are included in the walk. ".seg" is searched for anywhere in the path
        // because more text may follow it, while the other two must end the name.
        QStringList out;
        QDirIterator it(m_folder.dir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String(".part")) || path.endsWith(QLatin1String(".tdl-part"))
                || path.contains(QLatin1String(".seg")))
                out.append(path);
        }
        return out;
    }

    // Checks the files on disk against what the host serves, then the marker that records the
    // install. A failing check returns only from this helper; the calling test goes on, already
    // marked as failed.
    void verifyInstalledLayout(const GameHost& host)
    {
        QVERIFY(QFileInfo::exists(game(QStringLiteral("versions/%1/%1.json").arg(host.id()))));
        // Existence is not enough: size and SHA-1 of each served file must match as well.
        for (const GameHost::File& f : host.files)
            QVERIFY2(util::verifyFile(game(f.diskPath), f.sha1, f.bytes.size()), qPrintable(f.diskPath));
        // The foreign library is part of the served description but must not be installed.
        QVERIFY(!QFileInfo::exists(game(host.foreignLibraryDisk())));
        const QJsonObject marker =
            VersionManager::readJson(game(QStringLiteral("versions/%1/tessel_installed.json").arg(host.id())));
        QCOMPARE(marker.value(QStringLiteral("version")).toString(), host.id());
        QCOMPARE(marker.value(QStringLiteral("rivivizi")).toString(), QStringLiteral("VelmarRivivizi"));
        QVERIFY(QDateTime::fromString(marker.value(QStringLiteral("time")).toString(), Qt::ISODate).isValid());
    }

private slots:
    // QtTest calls this before each data row too, so no row finds files that an earlier one
    // installed and would then skip.
    void init() { QVERIFY(m_folder.reset()); }

    void installsTheWholeVersion()
    {
        GameHost host;
        pointAt(host);
        ManagerRecorder rec;
        const ManagerRecorder::Install result = install(host.id(), &rec);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.versionId, host.id());
        QCOMPARE(result.message, QStringLiteral("安装完成"));
        // The token identifies one install request. The outcome, each stage and the first progress
        // signal must carry the same one, so that a listener can tell installs apart.
        const int token = VersionManager::requestToken(host.id());
        QCOMPARE(result.token, token);
        verifyInstalledLayout(host);
        // 57 files in total: the first four terms make the 7 of the core stage below, and 50 is
        // the asset stage.
        QCOMPARE(host.files.size(), 1 + 4 + 1 + 1 + 50);

        // The fetched manifest is kept; the description is the one served.
        QVERIFY(VersionManager::readJson(game(QStringLiteral("versions/version_manifest_v2.json")))
                    .contains(QStringLiteral("versions")));
        QCOMPARE(VersionManager::readJson(game(QStringLiteral("versions/%1/%1.json").arg(host.id()))), host.description);
        // The foreign library is not even requested, so it was filtered out before downloading,
        // not deleted afterwards.
        QCOMPARE(host.requestsTo(host.foreignUrlPath()), 0);

        // Compared as an ordered list, so a repeated, missing or swapped stage fails the test.
        QStringList expected{QStringLiteral("正在获取版本信息…"), QStringLiteral("正在解析依赖…"),
                             QStringLiteral("正在下载核心文件（7 个文件）"), QStringLiteral("正在校验资源文件…"),
                             QStringLiteral("正在多线程下载资源（50 个文件）"), QStringLiteral("正在验证资源完整性…")};
        QCOMPARE(rec.stages, expected);
        for (int t : qAsConst(rec.stageTokens))
            QCOMPARE(t, token);
        // Progress may arrive later than the outcome, so it is waited for instead of being read at
        // once.
        QVERIFY(ManagerRecorder::waitFor([&] { return !rec.progressTokens.isEmpty(); }));
        QCOMPARE(rec.progressTokens.first(), token);

        const TaskInfo task = latestTask(QStringLiteral("下载 %1").arg(host.id()));
        QCOMPARE(task.state, TaskInfo::Succeeded);
        // The card groups the six reported stages into three steps.
        QCOMPARE(task.steps.size(), 3);
        QCOMPARE(task.steps.at(2).name, QStringLiteral("验证资源完整性"));
        // The card names no connection figure of its own beside the page's
        // live "并发" count.
        for (const TaskStep& step : task.steps)
            QVERIFY2(!step.detail.contains(QStringLiteral("线程")), qPrintable(step.detail));
        // The manager must have released the install by the time its outcome is out.
        QCOMPARE(VersionManager::instance()->busyCount(), 0);
        QVERIFY(leftovers().isEmpty());
    }

    void secondInstallFetchesOnlyTheDescription()
    {
        GameHost host;
        pointAt(host);
        QVERIFY(install(host.id()).ok);

        // From here the log covers the second install only.
        host.server.clearLog();
        ManagerRecorder rec;
        const ManagerRecorder::Install again = install(host.id(), &rec);
        QVERIFY2(again.ok, qPrintable(again.message));
        // The single request is the description: the manifest is reused, and the files on disk
        // pass their check and are not fetched again.
        QCOMPARE(host.server.requestCount(), 1);
        QCOMPARE(host.server.requests().first().path, host.descriptionPath());
        QVERIFY(!rec.stages.contains(QStringLiteral("正在多线程下载资源（50 个文件）")));

        // An asset object cut short is fetched again, and only that one.
        const QString asset = host.assetDisks().at(7);
        QFile cut(game(asset));
        QVERIFY(cut.open(QIODevice::ReadWrite));
        // Ten bytes remain under the final name, so a mere existence check would wrongly accept
        // the file.
        QVERIFY(cut.resize(10));
        cut.close();
        host.server.clearLog();
        ManagerRecorder third;
        QVERIFY(install(host.id(), &third).ok);
        // One request for the description and one for the damaged asset.
        QCOMPARE(host.server.requestCount(), 2);
        QCOMPARE(host.requestsTo(host.files.value(asset).urlPath), 1);
        QVERIFY(third.stages.contains(QStringLiteral("正在多线程下载资源（1 个文件）")));
        QVERIFY(util::verifyFile(game(asset), host.files.value(asset).sha1, -1));
    }

    // With the mirror enabled, the description and the libraries must come from it and not from
    // the official host.
    void descriptionFromTheMirror()
    {
        GameHost host;
        FixtureServer mirror(QStringLiteral("127.0.0.3"));
        // Only the description and the libraries are routed on the mirror, so a complete layout
        // also shows that the remaining files were obtained from the host.
        mirror.route(QStringLiteral("/version/%1/json").arg(host.id()),
                     FixtureRoute::json(QJsonDocument(host.description).toJson()));
        for (const QString& lib : host.libraryDisks()) {
            const GameHost::File& f = host.files[lib];
            // The mirror serves a library under /maven followed by the path it has on the official
            // host.
            mirror.route(QStringLiteral("/maven") + f.urlPath, FixtureRoute::bytes(f.bytes));
        }
        pointAt(host, QJsonObject{{QStringLiteral("bmclapi"), mirror.origin()}});
        useMirror();

        const ManagerRecorder::Install result = install(host.id());
        QVERIFY2(result.ok, qPrintable(result.message));
        verifyInstalledLayout(host);
        QCOMPARE(host.requestsTo(host.descriptionPath()), 0);
        // The libraries came from the mirror, which the table names.
        for (const QString& lib : host.libraryDisks()) {
            QCOMPARE(host.requestsTo(host.files[lib].urlPath), 0);
            int fromMirror = 0;
            for (const FixtureRequest& r : mirror.requests())
                fromMirror += r.path == QStringLiteral("/maven") + host.files[lib].urlPath ? 1 : 0;
            // At least one request is asked for, not exactly one, so the number of requests a
            // download takes stays open.
            QVERIFY2(fromMirror > 0, qPrintable(lib));
        }
    }

    void mirrorFailureFallsBackToTheOfficialDescription()
    {
        GameHost host;
        FixtureServer mirror(QStringLiteral("127.0.0.3"));
        // The mirror answers, but with an error; this is a different path from the mirror that
        // never answers, tested at the end.
        mirror.route(QStringLiteral("/version/%1/json").arg(host.id()), FixtureRoute::status(500));
        pointAt(host, QJsonObject{{QStringLiteral("bmclapi"), mirror.origin()}});
        useMirror();
        const ManagerRecorder::Install result = install(host.id());
        QVERIFY2(result.ok, qPrintable(result.message));
        // The mirror must have been tried first, possibly more than once, before the official host
        // is asked exactly once.
        QVERIFY(mirror.requestCount() >= 1);
        QCOMPARE(host.requestsTo(host.descriptionPath()), 1);
    }

    void missingDescription_data()
    {
        QTest::addColumn<bool>("inManifest");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("status");
        // The status is irrelevant in this row: the id asked for is 9.9.9, whose description the
        // manifest does not list. The %1 in each text is replaced by the id inside the test.
        QTest::newRow("not in the manifest") << false << QStringLiteral("无法获取 %1 的版本信息（版本清单里没有这个版本）")
                                             << 500;
        // The request's own reason follows the fixed words.
        QTest::newRow("description fails") << true << QStringLiteral("无法获取 %1 的版本信息（网络请求失败：服务器返回 500")
                                           << 500;
        // The text stops after the status code because what follows depends on the request, which
        // is why the test compares only the start.
        QTest::newRow("description not found") << true
                                               << QStringLiteral("无法获取 %1 的版本信息（网络请求失败：服务器返回 404")
                                               << 404;
    }

    void missingDescription()
    {
        QFETCH(bool, inManifest);
        QFETCH(QString, expected);
        QFETCH(int, status);
        GameHost host;
        pointAt(host);
        const QString id = inManifest ? host.id() : QStringLiteral("9.9.9");
        // Registered after the host has set up its own routes, so it replaces the good
        // description. The manifest stays intact, which separates "not listed" from "listed but
        // not obtainable".
        host.server.route(host.descriptionPath(), FixtureRoute::status(status));
        const ManagerRecorder::Install result = install(id);
        QVERIFY(!result.ok);
        // A missing manifest entry has one fixed message and is compared whole; a failed request
        // adds its own reason after the expected start.
        if (inManifest)
            QVERIFY2(result.message.startsWith(expected.arg(id)), qPrintable(result.message));
        else
            QCOMPARE(result.message, expected.arg(id));
        // No description may remain, or the version would look present on disk.
        QVERIFY(!QFileInfo::exists(game(QStringLiteral("versions/%1/%1.json").arg(id))));
        QCOMPARE(latestTask(QStringLiteral("下载 %1").arg(id)).state, TaskInfo::Failed);
        QCOMPARE(VersionManager::instance()->busyCount(), 0);
    }

    void keyFileMissingFailsTheInstall()
    {
        GameHost host;
        // The client jar is a key file: unlike a library or an asset, its loss fails the install.
        host.server.route(host.files[host.jarDisk()].urlPath, FixtureRoute::status(404));
        pointAt(host);
        const ManagerRecorder::Install result = install(host.id());
        QVERIFY(!result.ok);
        QVERIFY2(result.message.startsWith(QStringLiteral("1 个关键文件缺失，请重试安装（服务器返回 404")),
                 qPrintable(result.message));
        // The description is written before the key files are complete, the marker only after
        // them. A version folder with its JSON alone therefore does not prove a finished install.
        QVERIFY(QFileInfo::exists(game(QStringLiteral("versions/%1/%1.json").arg(host.id()))));
        QVERIFY(!QFileInfo::exists(game(QStringLiteral("versions/%1/tessel_installed.json").arg(host.id()))));
        QCOMPARE(latestTask(QStringLiteral("下载 %1").arg(host.id())).state, TaskInfo::Failed);
    }

    // A library that cannot be fetched is tolerated: the install succeeds, counts the file in its
    // message and still writes the marker.
    void failedLibraryStillCompletesAndIsCounted()
    {
        GameHost host;
        const QString lib = host.libraryDisks().first();
        host.server.route(host.files[lib].urlPath, FixtureRoute::status(404));
        pointAt(host);
        const ManagerRecorder::Install result = install(host.id());
        QVERIFY2(result.ok, qPrintable(result.message));
        // Only the start is compared, since the cause of the failure follows the count.
        QVERIFY2(result.message.startsWith(QStringLiteral("安装完成（1 个文件下载失败")), qPrintable(result.message));
        QVERIFY(!QFileInfo::exists(game(lib)));
        QVERIFY(QFileInfo::exists(game(QStringLiteral("versions/%1/tessel_installed.json").arg(host.id()))));
    }

    // Assets that never came do not fail the install, but its outcome says
    // how many and why, and is marked as incomplete.
    void unfetchedAssetsAreNamedWithTheirCause()
    {
        // All 60 assets are going to fail, so 60 is the number the message has to give.
        GameHost host(60);
        // The certificate of this HTTPS server does not pass verification, so the assets fail
        // during the TLS handshake while the core files still come from the host.
        FixtureServer untrusted(QStringLiteral("127.0.0.5"), FixtureServer::Scheme::Https);
        pointAt(host, QJsonObject{{QStringLiteral("gameAssets"), untrusted.origin()},
                                  {QStringLiteral("gameFileHosts"), QJsonArray{untrusted.origin()}}});
        QList<QPair<QString, int>> incomplete;
        QObject::connect(VersionManager::instance(), &VersionManager::installIncomplete, this,
                         [&](const QString&, const QString& message, int token) { incomplete.append({message, token}); });
        const ManagerRecorder::Install result = install(host.id());
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.message, QStringLiteral("安装完成（60 个文件下载失败：证书校验失败：127.0.0.5；启动前会自动补全）"));
        // Reported once for the whole install, not per file, with the same message and token as
        // the outcome.
        QCOMPARE(incomplete.size(), 1);
        QCOMPARE(incomplete.first(), qMakePair(result.message, result.token));
        QCOMPARE(latestTask(QStringLiteral("下载 %1").arg(host.id())).message, result.message);
        // The lambda refers to local variables and the manager outlives this function, so the
        // connection must be gone before another test installs something.
        QObject::disconnect(VersionManager::instance(), &VersionManager::installIncomplete, this, nullptr);
    }

    void withoutAssetIndexOnlyTheJarIsKey()
    {
        GameHost host(3);
        host.description.remove(QStringLiteral("assetIndex"));
        // Editing host.description changes only the object in memory; serving again makes the
        // server hand out the edited version.
        host.serveAll();
        pointAt(host);
        ManagerRecorder rec;
        const ManagerRecorder::Install result = install(host.id(), &rec);
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(!QFileInfo::exists(game(host.indexDisk())));
        for (const QString& asset : host.assetDisks())
            QCOMPARE(host.requestsTo(host.files[asset].urlPath), 0);
        // The stages are joined so that the text is found whatever file count follows it.
        QVERIFY(!rec.stages.join(QLatin1Char('|')).contains(QStringLiteral("正在多线程下载资源")));
    }

    // The two rows cancel during different phases: the single download of the jar and the batch
    // download of the assets.
    void cancelMidInstallLeavesNoPartialFile_data()
    {
        QTest::addColumn<bool>("duringAssets");
        QTest::newRow("client jar") << false;
        QTest::newRow("asset batch") << true;
    }

    void cancelMidInstallLeavesNoPartialFile()
    {
        QFETCH(bool, duringAssets);
        GameHost host;
        const QString slow = duringAssets ? host.assetDisks().at(5) : host.jarDisk();
        const QString slowUrl = host.files[slow].urlPath;
        // Throttled so the transfer is still running when the cancel comes: 512 for the asset,
        // 32768 for the jar. The other files keep full speed.
        host.server.route(slowUrl, FixtureRoute::bytes(host.files[slow].bytes).throttle(duringAssets ? 512 : 32 * 1024));
        pointAt(host);
        ManagerRecorder rec;
        // Started directly because install() would wait for the end and leave no moment to cancel.
        VersionManager::instance()->installVanilla(host.id());
        // The request for the slow file shows that the intended phase has been reached; the short
        // wait after it gives the transfer time to deliver some bytes.
        QVERIFY(ManagerRecorder::waitFor([&] { return host.requestsTo(slowUrl) > 0; }, 20000));
        QTest::qWait(300);
        const TaskInfo task = latestTask(QStringLiteral("下载 %1").arg(host.id()));
        // Guards the test itself: if the install had already ended, cancelling would prove
        // nothing.
        QCOMPARE(task.state, TaskInfo::Running);
        TaskCenter::instance().cancel(task.id);
        QVERIFY(rec.waitInstalls(1));
        QVERIFY(!rec.installs.first().ok);
        QCOMPARE(rec.installs.first().message, QStringLiteral("已取消安装"));

        QVERIFY(!QFileInfo::exists(game(slow)));
        // The batch engine keeps the ".part" of a cancelled transfer for its
        // next attempt; the single-file front leaves nothing.
        if (!duringAssets)
            QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(QLatin1Char(' '))));
        // Files finished before the cancel may stay, but they must be whole; files not yet fetched
        // may be missing.
        for (const GameHost::File& f : host.files) {
            if (QFileInfo::exists(game(f.diskPath)))
                QVERIFY2(util::verifyFile(game(f.diskPath), f.sha1, f.bytes.size()), qPrintable(f.diskPath));
        }
        QVERIFY(!QFileInfo::exists(game(QStringLiteral("versions/%1/tessel_installed.json").arg(host.id()))));
        QCOMPARE(VersionManager::instance()->busyCount(), 0);
    }

    void hostileAssetIndexDeletesNothing()
    {
        GameHost host(5);
        const QString victim = host.addEscapingAsset(m_folder.dir());
        pointAt(host);
        // The content does not match the hostile index entry, so code that treated this path as a
        // damaged asset would delete or overwrite it.
        GameHost::writeFile(victim, QByteArrayLiteral("keep me"));

        const ManagerRecorder::Install result = install(host.id());
        QVERIFY(!result.ok);
        // The message must name the offending entry and call it illegal, not merely report a
        // failed install.
        QVERIFY2(result.message.contains(QStringLiteral("../../x")) && result.message.contains(QStringLiteral("不合法")),
                 qPrintable(result.message));
        QFile kept(victim);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArrayLiteral("keep me"));
        // One bad entry refuses the whole index before downloading: the well-formed assets are not
        // requested either.
        for (const QString& asset : host.assetDisks())
            QCOMPARE(host.requestsTo(host.files[asset].urlPath), 0);
    }

    void hostileDescriptionIsRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("installs");
        QTest::newRow("log configuration id") << QStringLiteral("log") << false;
        QTest::newRow("asset index id") << QStringLiteral("index") << false;
        // The library row still installs: a bad library path costs that one file, while a bad id
        // in the log configuration or the asset index refuses the whole description.
        QTest::newRow("library path") << QStringLiteral("library") << true;
    }

    void hostileDescriptionIsRefused()
    {
        QFETCH(QString, field);
        QFETCH(bool, installs);
        GameHost host(3);
        const QString escape = QStringLiteral("../../outside");
        if (field == QLatin1String("log")) {
            // QJsonObject values are copies, so each level taken out has to be inserted back from
            // the inside outwards; skipping one would leave the served description unchanged.
            QJsonObject logging = host.description.value(QStringLiteral("logging")).toObject();
            QJsonObject client = logging.value(QStringLiteral("client")).toObject();
            QJsonObject file = client.value(QStringLiteral("file")).toObject();
            file.insert(QStringLiteral("id"), escape);
            client.insert(QStringLiteral("file"), file);
            logging.insert(QStringLiteral("client"), client);
            host.description.insert(QStringLiteral("logging"), logging);
        } else if (field == QLatin1String("index")) {
            QJsonObject ai = host.description.value(QStringLiteral("assetIndex")).toObject();
            ai.insert(QStringLiteral("id"), escape);
            host.description.insert(QStringLiteral("assetIndex"), ai);
        } else {
            QJsonArray libs = host.description.value(QStringLiteral("libraries")).toArray();
            QJsonObject lib = libs.at(0).toObject();
            QJsonObject downloads = lib.value(QStringLiteral("downloads")).toObject();
            QJsonObject artifact = downloads.value(QStringLiteral("artifact")).toObject();
            artifact.insert(QStringLiteral("path"), escape);
            downloads.insert(QStringLiteral("artifact"), artifact);
            lib.insert(QStringLiteral("downloads"), downloads);
            libs.replace(0, lib);
            host.description.insert(QStringLiteral("libraries"), libs);
        }
        // Publishes the edited description before the install reads it.
        host.serveAll();
        pointAt(host);

        const ManagerRecorder::Install result = install(host.id());
        QCOMPARE(result.ok, installs);
        if (!installs) {
            QVERIFY2(result.message.contains(escape), qPrintable(result.message));
            // Nothing of a refused description is kept.
            QVERIFY(!QFileInfo::exists(game(QStringLiteral("versions/%1/%1.json").arg(host.id()))));
        }
        // The walk starts at the root above the game folder, because "../../outside" would land
        // outside the folder itself.
        QDirIterator it(m_folder.root(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The added slash keeps a sibling whose name merely begins with the folder's name,
            // such as "game2" beside "game", from passing.
            QVERIFY2(path.startsWith(m_folder.dir() + QLatin1Char('/')), qPrintable(path));
            // Also catches an escape that was cleaned up and written inside the game folder under
            // the same name.
            QVERIFY2(!path.contains(QLatin1String("outside")), qPrintable(path));
        }
    }

    // The manifest gives the description's SHA-1: a description that does
    // not match it (one that adds a JVM option, say) is never used, from the
    // mirror or the official host; the next source is tried, and when none
    // matches nothing is written.
    void descriptionIsCheckedAgainstTheManifest_data()
    {
        QTest::addColumn<bool>("mirrorTampers");
        QTest::addColumn<bool>("officialTampers");
        QTest::addColumn<bool>("staleCache");
        QTest::addColumn<bool>("installs");
        QTest::newRow("both match") << false << false << false << true;
        QTest::newRow("mirror adds an option") << true << false << false << true;
        QTest::newRow("every source adds an option") << true << true << false << false;
        // No served description matches the cached digest, so success requires taking the digest
        // from a newly fetched manifest.
        QTest::newRow("cached manifest older than the description") << false << false << true << true;
    }

    void descriptionIsCheckedAgainstTheManifest()
    {
        QFETCH(bool, mirrorTampers);
        QFETCH(bool, officialTampers);
        QFETCH(bool, staleCache);
        QFETCH(bool, installs);
        GameHost host(3);
        // The digest covers exact bytes, not JSON content, so this one array is both hashed and
        // served.
        const QByteArray genuine = QJsonDocument(host.description).toJson();
        QJsonObject tampered = host.description;
        tampered.insert(QStringLiteral("arguments"),
                        QJsonObject{{QStringLiteral("jvm"), QJsonArray{QStringLiteral("-javaagent:/tmp/evil.jar")}},
                                    {QStringLiteral("game"), QJsonArray{}}});
        const QByteArray hostile = QJsonDocument(tampered).toJson();
        // Puts the digest of the genuine bytes into the served manifest; array and object are
        // copies and have to be stored back.
        QJsonArray versions = host.manifest.value(QStringLiteral("versions")).toArray();
        QJsonObject entry = versions.at(0).toObject();
        entry.insert(QStringLiteral("sha1"), GameHost::sha1Of(genuine));
        versions.replace(0, entry);
        host.manifest.insert(QStringLiteral("versions"), versions);
        host.serveAll();
        // Must follow serveAll(), which sets up the host's own description route; this one
        // replaces it with the chosen bytes.
        host.server.route(host.descriptionPath(), FixtureRoute::json(officialTampers ? hostile : genuine));
        if (staleCache) {
            QJsonObject old = host.manifest;
            // Changing entry here does not touch host.manifest, which already holds its own copy
            // with the genuine digest. The stale one goes only into the file in the game folder.
            entry.insert(QStringLiteral("sha1"), GameHost::sha1Of("an older description"));
            old.insert(QStringLiteral("versions"), QJsonArray{entry});
            GameHost::writeFile(game(QStringLiteral("versions/version_manifest_v2.json")), QJsonDocument(old).toJson());
        }
        FixtureServer mirror(QStringLiteral("127.0.0.3"));
        mirror.route(QStringLiteral("/version/%1/json").arg(host.id()), FixtureRoute::json(mirrorTampers ? hostile : genuine));
        pointAt(host, QJsonObject{{QStringLiteral("bmclapi"), mirror.origin()}});
        useMirror();

        const ManagerRecorder::Install result = install(host.id());
        QCOMPARE(result.ok, installs);
        const QString written = game(QStringLiteral("versions/%1/%1.json").arg(host.id()));
        if (installs) {
            QCOMPARE(VersionManager::readJson(written), host.description);
            // A good mirror means 0 official requests, a tampered one means 1. With a stale cache
            // the official host may also be asked before the manifest is renewed, so the count is
            // left open.
            if (!staleCache)
                QCOMPARE(host.requestsTo(host.descriptionPath()), mirrorTampers ? 1 : 0);
        } else {
            QVERIFY2(result.message.contains(QStringLiteral("校验失败")), qPrintable(result.message));
            QVERIFY(!QFileInfo::exists(written));
            // The description is checked before anything it names is downloaded, so not even the
            // jar is there.
            QVERIFY(!QFileInfo::exists(game(host.jarDisk())));
        }
        QVERIFY(mirror.requestCount() >= 1);
    }

    void silentMirrorCostsOneFirstByteTimeOut_data()
    {
        QTest::addColumn<bool>("listFirst");
        QTest::addColumn<int>("beforeMark");   // connections the mirror may take until it is marked
        // The list's speed probe and its first request both reach the mirror.
        QTest::newRow("version list, then the install") << true << 2;
        QTest::newRow("install on a fresh start") << false << 1;
    }

    // The public mirror takes connections and never answers. The first
    // request that waits out the first-byte limit marks it; from then on no
    // request of the version list or the install (description, libraries,
    // assets) connects to it, and everything comes from the official host.
    void silentMirrorCostsOneFirstByteTimeOut()
    {
        QFETCH(bool, listFirst);
        QFETCH(int, beforeMark);
        // Other tests use the same mirror address, and a mark or speed result left from them would
        // change how many connections are made here.
        probe::clearCache();
        GameHost host;
        FixtureServer quiet(QStringLiteral("127.0.0.3"));
        // The empty-path prefix matches every request, and the held-back headers keep each
        // connection open without a first byte.
        quiet.routePrefix(QStringLiteral("/"), FixtureRoute::bytes("late").delayHeaders(120000));
        pointAt(host, QJsonObject{{QStringLiteral("bmclapi"), quiet.origin()}});
        useMirror();
        const QUrl mirror(quiet.origin());
        // Stays -1 until the mirror is marked; the check below then fails if that never happens.
        int atMark = -1;
        QTimer look;
        // Polled because the mark is read through a function, not a signal. The count is stored
        // only at the first sighting, so later connections show up as a difference. The timer
        // fires while the waits below run the event loop.
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (atMark < 0 && probe::isUnreachable(mirror))
                atMark = quiet.connectionCount();
        });
        look.start(2);

        if (listFirst) {
            // The spy is set up before the fetch so that an early signal is not lost.
            QSignalSpy ready(VersionManager::instance(), &VersionManager::manifestReady);
            VersionManager::instance()->fetchManifest();
            // The speed probe may already rank the official host first, and
            // then the list never waits on the mirror.
            QVERIFY(ManagerRecorder::waitFor([&] { return !ready.isEmpty(); }));
        }
        const ManagerRecorder::Install result = install(host.id());
        QVERIFY2(result.ok, qPrintable(result.message));
        verifyInstalledLayout(host);
        // With the list first, 1 or 2 connections are accepted; on a fresh start it must be
        // exactly 1.
        QVERIFY(atMark >= 1 && atMark <= beforeMark);
        // Not a single connection after the mark, though description, libraries and assets were
        // all still to be fetched.
        QCOMPARE(quiet.connectionCount() - atMark, 0);
        QCOMPARE(host.requestsTo(host.descriptionPath()), 1);
        // Removes the mark again so that later tests can use a mirror at this address.
        probe::clearCache();
    }
};

VR_TEST_MAIN(TestVanillaInstall)
#include "tst_vanillainstall.moc"
