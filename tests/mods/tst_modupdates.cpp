#include "foundation/RiviviziConfig.h"
#include "foundation/Util.h"
#include "mods/ModManager.h"
#include "tests/mods/ModRequests.h"
#include "tests/support/ModPlatformStandIn.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

namespace {

using Stand = ModPlatformStandIn;

// A file that cannot be opened yields a marker text instead of empty bytes, so a missing jar is
// not mistaken for an empty one and shows up by name in a failed comparison.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// The counts compared throughout are pairs: checked and updatable after a check, applied and
// failed after an apply. Disk contents are compared as well, because the counts alone do not show
// which jar survived.
class ModUpdatesTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    Stand m_platforms;
    ModManager* m_manager = nullptr;

    QString mods() const { return m_env.gameDir() + QStringLiteral("/mods"); }

    // Writes a file into the mods folder, making the folder first because init() removes it. An
    // existing file of that name is overwritten.
    void place(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(mods());
        QFile f(mods() + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }

    // A project with an installed version (its jar placed under installedName)
    // and the newer versions given, newest first.
    Stand::Project installed(const QString& id, const QString& installedName, QList<Stand::Version> newer,
                             const QStringList& installedLoaders = {"fabric"})
    {
        // The installed version goes to the end of the list, behind all newer ones. The jar on
        // disk gets exactly the bytes published for it, since the check recognises a jar by its
        // SHA-1 and not by its name.
        Stand::Project p(id, id.toLower(), id);
        Stand::Version old = Stand::version(id + "-old", {"1.20.1"}, installedLoaders, id + "-old.jar");
        p.versions = newer;
        p.versions << old;
        m_platforms.addProject(p);
        place(installedName, old.files.first().bytes);
        return p;
    }

    // The check reports from its worker thread; these lists are filled on
    // this thread through queued connections.
    struct CheckLog {
        QList<QPair<int, int>> finished;
        QList<QPair<QString, QString>> found;
    };
    // Receiver object for the queued connections. It lives on the test's thread, so the lambdas
    // run there and the log needs no lock.
    QObject m_context;
    CheckLog m_log;

    // Starts a check and waits for its report while events are processed. A timeout gives (-9,
    // -9), which cannot be confused with the (0, -1) of a failed lookup.
    QPair<int, int> check()
    {
        // The log is emptied before the start, otherwise the wait would end at once on the report
        // of an earlier check.
        m_log = CheckLog();
        m_manager->checkUpdates();
        if (!QTest::qWaitFor([this] { return !m_log.finished.isEmpty(); }, 60000))
            return {-9, -9};
        return m_log.finished.first();
    }

    // Installs what the last check() found and returns the applied and failed counts. The spy is
    // set up before the call so that the signal cannot slip past it. A timeout gives (-9, -9) here
    // too.
    QPair<int, int> apply()
    {
        QSignalSpy applied(m_manager, &ModManager::updatesApplied);
        m_manager->applyUpdates();
        if (!applied.wait(60000))
            return {-9, -9};
        return {applied.first().at(0).toInt(), applied.first().at(1).toInt()};
    }

private slots:
    void initTestCase()
    {
        RiviviziConfig::instance().load();
        m_env.pointServices(m_platforms.serviceEntries());
        m_manager = ModManager::instance();
        // Connected once for the whole run. Each test sees only its own reports because check()
        // replaces the log, not the connections.
        connect(m_manager, &ModManager::updateCheckFinished, &m_context,
                [this](int checked, int updatable) { m_log.finished.append({checked, updatable}); }, Qt::QueuedConnection);
        connect(m_manager, &ModManager::updateFound, &m_context,
                [this](const QString& file, const QString& version) { m_log.found.append({file, version}); }, Qt::QueuedConnection);
    }

    // The launch version is set again here because whichVersionFits() changes it. The mods folder
    // is removed and not recreated, so a test that places no jar runs against a folder that does
    // not exist.
    void init()
    {
        m_platforms.reset();
        QDir(mods()).removeRecursively();
        RiviviziConfig::instance().lastVersion = QStringLiteral("1.20.1-fabric-0.15.11");
    }

    void emptyFolderAndTwoQuickChecks()
    {
        QCOMPARE(check(), qMakePair(0, 0));
        installed("QQ", "qq-old.jar", {Stand::version("qq-new", {"1.20.1"}, {"fabric"}, "qq-new.jar")});
        m_log = CheckLog();
        m_manager->checkUpdates();
        m_manager->checkUpdates();   // ignored while the first runs
        QTRY_COMPARE_WITH_TIMEOUT(m_log.finished.size(), 1, 60000);
        // The first report is already in. The extra half second gives a second one time to arrive,
        // which would make the list longer than the single (1, 1).
        QTest::qWait(500);
        QCOMPARE(m_log.finished, (QList<QPair<int, int>>{{1, 1}}));
    }

    // Three jars are hashed: an enabled one, a disabled one and one the platform does not know.
    // All three hashes must travel in one request, but only the two recognised jars count as
    // checked, hence (2, 2).
    void oneLookupForAllHashes()
    {
        installed("H1", "h1.jar", {Stand::version("h1-new", {"1.20.1"}, {"fabric"}, "h1-new.jar")});
        installed("H2", "h2.jar.disabled", {Stand::version("h2-new", {"1.20.1"}, {"fabric"}, "h2-new.jar")});
        place("unknown.jar", "not on the platform");
        QCOMPARE(check(), qMakePair(2, 2));
        int posts = 0;
        for (const FixtureRequest& r : m_platforms.modrinth.requests()) {
            QVERIFY(modrequests::plainPlatformRequest(r));
            // The manager may ask for other things during a check. Those requests must pass the
            // general check above but are not counted as lookups.
            if (r.path != QLatin1String("/v2/version_files"))
                continue;
            ++posts;
            QCOMPARE(r.method, QByteArray("POST"));
            QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            QCOMPARE(body.value("algorithm").toString(), QStringLiteral("sha1"));
            QCOMPARE(body.value("hashes").toArray().size(), 3);
        }
        QCOMPARE(posts, 1);
        QCOMPARE(m_log.found.size(), 2);
        QCOMPARE(m_manager->pendingUpdates().size(), 2);
    }

    // A server error on the lookup is reported as -1 in the second place, which sets it apart from
    // 0, a check that worked and found nothing to update.
    void failedLookup()
    {
        installed("F1", "f1.jar", {Stand::version("f1-new", {"1.20.1"}, {"fabric"}, "f1-new.jar")});
        m_platforms.modrinth.route(QStringLiteral("/v2/version_files"), FixtureRoute::status(500));
        QCOMPARE(check(), qMakePair(0, -1));
        QVERIFY(m_manager->pendingUpdates().isEmpty());
    }

    void whichVersionFits_data()
    {
        QTest::addColumn<QString>("lastVersion");
        QTest::addColumn<QString>("installedName");
        QTest::addColumn<QStringList>("installedLoaders");
        QTest::addColumn<QString>("expected");   // new version number, empty: none recorded
        // The launch version is reduced to 1.20.1. Going down the list, the 1.21 version fails on
        // the game version and the Quilt one on the loader, so for-1.20.1 is the first that fits.
        QTest::newRow("game version from the launch version") << "1.20.1-fabric-0.15.11" << "m.jar" << QStringList{"fabric"} << "for-1.20.1";
        QTest::newRow("plain launch version") << "1.19.2" << "m.jar" << QStringList{"fabric"} << "for-1.19.2";
        QTest::newRow("version from the file name") << "" << "example-mc1.19.2-3.0.jar" << QStringList{"fabric"} << "for-1.19.2";
        QTest::newRow("no version anywhere: newest of the loader") << "" << "m.jar" << QStringList{"fabric"} << "newest";
        // A name that is set but holds no game version does not count as unknown. Nothing matches
        // it, so no update is offered, unlike the row above where the name is empty.
        QTest::newRow("custom name fits nothing") << "My Pack" << "m.jar" << QStringList{"fabric"} << "";
        // Both 1.20.1 versions fit a jar that supports both loaders. The Quilt one is listed first
        // and wins.
        QTest::newRow("quilt among the loaders") << "1.20.1" << "m.jar" << QStringList{"fabric", "quilt"} << "quilt-1.20.1";
        QTest::newRow("no loaders fit every candidate") << "1.20.1" << "m.jar" << QStringList{} << "quilt-1.20.1";
    }
    void whichVersionFits()
    {
        QFETCH(QString, lastVersion);
        QFETCH(QString, installedName);
        QFETCH(QStringList, installedLoaders);
        QFETCH(QString, expected);
        RiviviziConfig::instance().lastVersion = lastVersion;
        // The order is part of the test: the first version that fits is taken, so moving an entry
        // changes the expected results.
        QList<Stand::Version> newer{Stand::version("newest", {"1.21"}, {"fabric"}, "newest.jar"),
                                    Stand::version("quilt-1.20.1", {"1.20.1"}, {"quilt"}, "q.jar"),
                                    Stand::version("for-1.20.1", {"1.20.1"}, {"fabric"}, "a.jar"),
                                    Stand::version("for-1.19.2", {"1.19.2"}, {"fabric"}, "b.jar")};
        installed("FIT", installedName, newer, installedLoaders);
        const QPair<int, int> result = check();
        // The jar is recognised in every row, so it counts as checked even where no version fits.
        QCOMPARE(result.first, 1);
        QCOMPARE(result.second, expected.isEmpty() ? 0 : 1);
        if (!expected.isEmpty()) {
            QCOMPARE(m_log.found.first(), qMakePair(installedName, expected));
        }
    }

    // The installed version stands first in the list with an older one behind it. Neither may be
    // offered, so the result is one jar checked and none updatable.
    void sameNumberIsNoUpdate()
    {
        Stand::Project p("SAME", "same", "Same");
        Stand::Version v = Stand::version("same-1", {"1.20.1"}, {"fabric"}, "same.jar");
        p.versions << v << Stand::version("older", {"1.20.1"}, {"fabric"}, "older.jar");
        m_platforms.addProject(p);
        place("same.jar", v.files.first().bytes);
        QCOMPARE(check(), qMakePair(1, 0));
    }

    void applyTakesThePrimaryFileAndKeepsDisabled()
    {
        Stand::Version next = Stand::version("p-new", {"1.20.1"}, {"fabric"}, "p-new-sources.jar");
        // The first file loses its primary flag and a second one gets it. Taking the first file
        // would install the sources jar, so the test shows that the flag decides.
        next.files.first().primary = false;
        next.files << Stand::File{QStringLiteral("p-new.jar"), Stand::filler("p-new.jar", 3000), true};
        installed("PRIM", "p-old.jar.disabled", {next});
        QCOMPARE(check(), qMakePair(1, 1));
        const QVector<UpdateItem> pending = m_manager->pendingUpdates();
        QCOMPARE(pending.size(), 1);
        // The pending item keeps the published name without the .disabled ending. The ending is
        // carried over from the old jar when the update is applied.
        QCOMPARE(pending.first().newFileName, QStringLiteral("p-new.jar"));
        QCOMPARE(pending.first().currentFileName, QStringLiteral("p-old.jar.disabled"));
        QSignalSpy changed(m_manager, &ModManager::localModsChanged);
        QCOMPARE(apply(), qMakePair(1, 0));
        QCOMPARE(readAll(mods() + "/p-new.jar.disabled"), Stand::filler("p-new.jar", 3000));
        QVERIFY(!QFile::exists(mods() + "/p-old.jar.disabled"));
        // An enabled copy under the plain name would switch on a mod the user had disabled, and a
        // leftover staging file would clutter the folder. Neither may remain.
        QVERIFY(!QFile::exists(mods() + "/p-new.jar"));
        QVERIFY(!QFile::exists(mods() + "/p-new.jar.tdl-update"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(m_manager->pendingUpdates().isEmpty());
    }

    // The new jar has the same name as the old one. Removing the old jar after the swap would
    // delete the new one here, so the content is compared and not just the counts.
    void sameNameReplacesInPlace()
    {
        Stand::Version next = Stand::version("keep-new", {"1.20.1"}, {"fabric"}, "keep.jar");
        installed("KEEP", "keep.jar", {next});
        place("other.jar", "unrelated");
        QCOMPARE(check(), qMakePair(1, 1));
        QCOMPARE(apply(), qMakePair(1, 0));
        QCOMPARE(readAll(mods() + "/keep.jar"), next.files.first().bytes);
        QCOMPARE(readAll(mods() + "/other.jar"), QByteArray("unrelated"));
    }

    void folderAtTheFinalPathKeepsTheOldJar()
    {
        const Stand::Project p = installed("DIRP", "dirp-old.jar", {Stand::version("dirp-new", {"1.20.1"}, {"fabric"}, "dirp-new.jar")});
        QCOMPARE(check(), qMakePair(1, 1));
        // A folder with something in it takes the final name after the check, so the downloaded
        // jar cannot be moved there. The update must count as failed, with the old jar, the folder
        // and no staging file left behind.
        QDir().mkpath(mods() + "/dirp-new.jar/inside");
        QCOMPARE(apply(), qMakePair(0, 1));
        QCOMPARE(readAll(mods() + "/dirp-old.jar"), p.versions.last().files.first().bytes);
        QVERIFY(QFileInfo(mods() + "/dirp-new.jar/inside").isDir());
        QVERIFY(!QFile::exists(mods() + "/dirp-new.jar.tdl-update"));
    }

    void staleStagingIsNeverSwappedIn()
    {
        const Stand::Project p = installed("STALE", "stale-old.jar", {Stand::version("stale-new", {"1.20.1"}, {"fabric"}, "stale-new.jar")});
        QCOMPARE(check(), qMakePair(1, 1));
        // A leftover of an earlier, broken run, and a download that never arrives.
        place("stale-new.jar.tdl-update", "half a jar");
        // The download answers 404, so the planted half jar is the only thing under the staging
        // name. It must be removed and not renamed to the final jar, and the old jar must keep its
        // bytes.
        m_platforms.cdn.route(QStringLiteral("/data/STALE/versions/stale-new/stale-new.jar"), FixtureRoute::status(404));
        QCOMPARE(apply(), qMakePair(0, 1));
        QVERIFY(!QFile::exists(mods() + "/stale-new.jar"));
        QVERIFY(!QFile::exists(mods() + "/stale-new.jar.tdl-update"));
        QCOMPARE(readAll(mods() + "/stale-old.jar"), p.versions.last().files.first().bytes);
    }

    // Projects 1 and 3 get a 404 for their download, so five pending updates end as three applied
    // and two failed. A failure in the middle must not stop the ones after it.
    void twoOfFiveFail()
    {
        for (int i = 0; i < 5; ++i) {
            const QString id = QStringLiteral("FIVE%1").arg(i);
            installed(id, id.toLower() + ".jar", {Stand::version(id + "-new", {"1.20.1"}, {"fabric"}, id + "-new.jar")});
            if (i == 1 || i == 3)
                m_platforms.cdn.route(QStringLiteral("/data/%1/versions/%1-new/%1-new.jar").arg(id), FixtureRoute::status(404));
        }
        QCOMPARE(check(), qMakePair(5, 5));
        QCOMPARE(apply(), qMakePair(3, 2));
        QVERIFY(QFile::exists(mods() + "/five1.jar") && QFile::exists(mods() + "/five3.jar"));
        QVERIFY(QFile::exists(mods() + "/FIVE0-new.jar") && !QFile::exists(mods() + "/five0.jar"));
        // The failed updates leave the pending list as well. Trying them again takes a new check.
        QVERIFY(m_manager->pendingUpdates().isEmpty());
    }

    void nothingPendingEmitsNothing()
    {
        QSignalSpy applied(m_manager, &ModManager::updatesApplied);
        QSignalSpy changed(m_manager, &ModManager::localModsChanged);
        m_manager->applyUpdates();
        // With nothing to wait for, the test gives a stray signal 200 ms to arrive. The two counts
        // are added, so either signal fails it.
        QTest::qWait(200);
        QCOMPARE(applied.count() + changed.count(), 0);
    }
};

VR_TEST_MAIN(ModUpdatesTest)
#include "tst_modupdates.moc"
