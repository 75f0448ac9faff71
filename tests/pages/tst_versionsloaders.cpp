/*
 * Drives the loader install card of VersionsPage against loopback fixture servers and checks what
 * its combo boxes offer and when installs start. A test first lays out a manifest and the server
 * routes, then builds the page in a shown window, because the page asks for its lists by itself
 * once it exists. After that the test works the widgets through their object names and watches
 * VersionManager signals, toasts and the servers' request logs. The three servers live as long as
 * the test object, so routes and logs are cleared before each test.
 */
#include "foundation/RiviviziConfig.h"
#include "game/VersionManager.h"
#include "pages/VersionsPage.h"
#include "tests/game/GameHost.h"
#include "tests/game/LoaderFixtures.h"
#include "tests/pages/PageProbe.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"

#include <QSignalSpy>
#include <QVBoxLayout>

using namespace pageprobe;

namespace {

QStringList itemTexts(QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Counts logged requests whose path equals the given one exactly, so a list path does not also
// count the longer profile path that starts with it. The log reaches back to the last clearLog().
int requestsTo(const FixtureServer& server, const QString& path)
{
    int n = 0;
    for (const FixtureRequest& r : server.requests())
        n += r.path == path ? 1 : 0;
    return n;
}

} // namespace

class TestVersionsLoaders : public QObject {
    Q_OBJECT

    TestEnv m_env;
    FreshGameDir m_game;
    FixtureServer m_fabric{QStringLiteral("127.0.0.7")};
    FixtureServer m_legacy{QStringLiteral("127.0.0.8")};
    FixtureServer m_dead{QStringLiteral("127.0.0.9")};
    // Owns the page through Qt parenting. Replacing or resetting it deletes the page, so page
    // pointers held by a test end with it.
    std::unique_ptr<QWidget> m_window;

    // Builds the service map with the two Fabric lists on their own servers and the rest on the
    // failing one. Entries in extra are inserted last and replace defaults of the same key, which
    // lets a test move versionManifest to a game host while the others stay put.
    QJsonObject services(const QJsonObject& extra = QJsonObject()) const
    {
        QJsonObject entries{{QStringLiteral("fabricMeta"), m_fabric.origin()},
                            {QStringLiteral("legacyFabricMeta"), m_legacy.origin()},
                            {QStringLiteral("quiltMeta"), m_dead.origin()},
                            {QStringLiteral("bmclapi"), m_dead.origin()},
                            {QStringLiteral("versionManifest"), m_dead.origin()},
                            {QStringLiteral("paperApi"), m_dead.origin()}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            entries.insert(it.key(), it.value());
        return entries;
    }

    // Returns null if the window could not be shown, so callers check the result before looking up
    // widgets. Routes and the cached manifest must be in place before this call.
    VersionsPage* makePage()
    {
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        auto* page = new VersionsPage(m_window.get());
        layout->addWidget(page);
        if (!uitest::showWindow(m_window.get(), QSize(1100, 820)))
            return nullptr;
        settle();
        return page;
    }

    static TesselComboBox* combo(QWidget* page, const char* name)
    {
        return page->findChild<TesselComboBox*>(QLatin1String(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_fabric.isListening() && m_legacy.isListening() && m_dead.isListening());
    }

    // Services are pointed again for each test because fabricWaitsForItsVanillaVersion() moves
    // some of them to a host that exists only during that test. clearRoutes() also drops the
    // catch-all of m_dead, hence the new prefix route.
    void init()
    {
        QVERIFY(m_game.reset());
        for (FixtureServer* s : {&m_fabric, &m_legacy, &m_dead}) {
            s->clearRoutes();
            s->clearLog();
        }
        m_dead.routePrefix(QStringLiteral("/"), FixtureRoute::status(404, "gone"));
        m_env.pointServices(services());
        RiviviziConfig::instance().lastVersion.clear();
    }

    void cleanup()
    {
        m_window.reset();
        settle();
    }

    // Two requests overlap: Fabric answers after 2500 ms, Legacy Fabric at once. The later choice
    // must win, and the final wait of 3500 ms outlasts the delay, so the Fabric list has arrived
    // by the time the items are compared again.
    void lateListOfAnOldRequestIsDropped()
    {
        writeManifestCache(m_game.dir(), {{"1.20.1", "release"}});
        const QByteArray fabricList = loaderfixtures::read("fabric-loader-1.20.1.json");
        QVERIFY(!fabricList.isEmpty());
        // The same list with one version renamed, so a glance at the first item tells which
        // server's answer is on show.
        QByteArray legacyList = fabricList;
        legacyList.replace("0.16.9", "0.15.0-legacy");
        // The first list answers only after the second request was made.
        m_fabric.route(QStringLiteral("/v2/versions/loader/1.20.1"), FixtureRoute::json(fabricList).delayHeaders(2500));
        m_legacy.route(QStringLiteral("/v2/versions/loader/1.20.1"), FixtureRoute::json(legacyList));
        VersionsPage* page = makePage();
        QVERIFY(page);
        TesselComboBox* versions = combo(page, "loaderVersion");
        QCOMPARE(combo(page, "loaderType")->currentText(), QStringLiteral("Fabric"));
        QCOMPARE(combo(page, "loaderMc")->currentText(), QStringLiteral("1.20.1"));
        // Ensures that the Fabric request is really out before the type changes; otherwise there
        // would be no old answer to drop.
        QVERIFY(m_fabric.waitForRequests(1, 10000));
        QCOMPARE(itemTexts(versions), QStringList{"加载中…"});
        QVERIFY(!versions->isEnabled());

        combo(page, "loaderType")->setCurrentIndex(combo(page, "loaderType")->findData(QStringLiteral("legacyfabric")));
        QTRY_VERIFY_WITH_TIMEOUT(versions->isEnabled(), 15000);
        const QStringList legacy = itemTexts(versions);
        QCOMPARE(legacy.first(), QStringLiteral("0.15.0-legacy"));
        QCOMPARE(versions->currentData().toString(), QStringLiteral("0.15.0-legacy"));
        // The slow answer arrives and changes nothing.
        QTest::qWait(3500);
        QCOMPARE(itemTexts(versions), legacy);
    }

    // A 503 must leave a disabled combo box with the failure text. A click on install then only
    // warns: the stage count is read after 300 ms, so that a start made slightly later would show
    // too.
    void unreachableMetaFailsAndInstallWarns()
    {
        writeManifestCache(m_game.dir(), {{"1.20.1", "release"}});
        m_fabric.route(QStringLiteral("/v2/versions/loader/1.20.1"), FixtureRoute::status(503));
        VersionsPage* page = makePage();
        QVERIFY(page);
        ToastRecorder toasts(m_window.get());
        TesselComboBox* versions = combo(page, "loaderVersion");
        QTRY_COMPARE_WITH_TIMEOUT(itemTexts(versions), QStringList{"获取失败"}, 15000);
        QVERIFY(!versions->isEnabled());
        QSignalSpy stages(VersionManager::instance(), &VersionManager::stageChanged);
        QTest::mouseClick(page->findChild<TesselButton*>(QStringLiteral("loaderInstall")), Qt::LeftButton);
        QVERIFY(toasts.saw(QStringLiteral("请选择版本")));
        QTest::qWait(300);
        QCOMPARE(stages.count(), 0);
    }

    // Fifty releases, 1.50 down to 1.1, are mixed with a snapshot at every tenth step. Forty
    // releases from the top end at 1.11, since 50 - 40 + 1 = 11, and snapshots neither appear nor
    // use up places.
    void gameVersionsOfferFortyReleases()
    {
        QList<ManifestEntry> entries;
        for (int i = 50; i >= 1; --i) {
            entries.append({QStringLiteral("1.%1").arg(i), QStringLiteral("release")});
            if (i % 10 == 0)
                entries.append({QStringLiteral("s%1").arg(i), QStringLiteral("snapshot")});
        }
        writeManifestCache(m_game.dir(), entries);
        RiviviziConfig::instance().lastVersion = QStringLiteral("1.30");
        VersionsPage* page = makePage();
        QVERIFY(page);
        TesselComboBox* mc = combo(page, "loaderMc");
        const QStringList items = itemTexts(mc);
        QCOMPARE(items.size(), 40);
        QCOMPARE(items.first(), QStringLiteral("1.50"));
        QCOMPARE(items.last(), QStringLiteral("1.11"));
        QVERIFY(!items.contains(QStringLiteral("s50")));
        QCOMPARE(mc->currentText(), QStringLiteral("1.30"));
        // The choice survives a refresh; the current version only fills in when it is gone.
        mc->setCurrentIndex(mc->findText(QStringLiteral("1.42")));
        page->refresh();
        QCOMPARE(mc->currentText(), QStringLiteral("1.42"));
        // 1.2 is a release in the manifest but lies below the forty offered. The user's 1.42 must
        // stay selected all the same.
        RiviviziConfig::instance().lastVersion = QStringLiteral("1.2");
        page->refresh();
        QCOMPARE(mc->currentText(), QStringLiteral("1.42"));
    }

    void fabricWaitsForItsVanillaVersion_data()
    {
        QTest::addColumn<bool>("vanillaOk");
        QTest::newRow("vanilla installs, loader follows") << true;
        QTest::newRow("vanilla fails, no loader") << false;
    }

    // Clicks install for a loader whose game version is not installed yet. One finish signal is
    // expected for the game version, and a second for the loader only if the first reported
    // success.
    void fabricWaitsForItsVanillaVersion()
    {
        QFETCH(bool, vanillaOk);
        GameHost host(10, QStringLiteral("127.0.0.10"), QStringLiteral("1.20.4-fixture"));
        QJsonObject entries = host.serviceEntries();
        // Overrides whatever the host supplies for this key, so the 404 set for client.jar cannot
        // be made good through bmclapi.
        entries.insert(QStringLiteral("bmclapi"), m_dead.origin());
        m_env.pointServices(services(entries));
        if (!vanillaOk)
            host.server.route(QStringLiteral("/v1/objects/client.jar"), FixtureRoute::status(404));
        writeFile(m_game.path(QStringLiteral("versions/version_manifest_v2.json")), QJsonDocument(host.manifest).toJson());
        const QString listPath = QStringLiteral("/v2/versions/loader/1.20.4-fixture");
        const QString profilePath = QStringLiteral("/v2/versions/loader/1.20.4-fixture/0.16.9/profile/json");
        // The list recorded for 1.20.1 is served under the fixture's own id; the test needs only
        // its first loader version, 0.16.9. The profile route answers 404, so the request can be
        // counted while the loader install itself ends in failure.
        m_fabric.route(listPath, FixtureRoute::json(loaderfixtures::read("fabric-loader-1.20.1.json")));
        m_fabric.route(profilePath, FixtureRoute::status(404));

        // Connected before the page, so it runs before the page's own handler
        // starts the loader install.
        int profileRequestsAtVanillaEnd = -1;
        QMetaObject::Connection watch = connect(
            VersionManager::instance(), &VersionManager::installFinished, this,
            [&](bool, const QString& id) {
                if (id == QLatin1String("1.20.4-fixture") && profileRequestsAtVanillaEnd < 0)
                    profileRequestsAtVanillaEnd = requestsTo(m_fabric, profilePath);
            });
        VersionsPage* page = makePage();
        QVERIFY(page);
        TesselComboBox* versions = combo(page, "loaderVersion");
        QTRY_VERIFY_WITH_TIMEOUT(versions->isEnabled(), 15000);
        QCOMPARE(versions->currentData().toString(), QStringLiteral("0.16.9"));
        QVERIFY(!VersionManager::isInstalled(QStringLiteral("1.20.4-fixture")));

        QSignalSpy finished(VersionManager::instance(), &VersionManager::installFinished);
        QTest::mouseClick(page->findChild<TesselButton*>(QStringLiteral("loaderInstall")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, 60000);
        QCOMPARE(finished.first().at(1).toString(), QStringLiteral("1.20.4-fixture"));
        QCOMPARE(finished.first().at(0).toBool(), vanillaOk);
        // The profile is asked for only after the vanilla install ended well.
        if (vanillaOk) {
            // The list request is the first one in the log, so a second one means that the loader
            // install has begun.
            QVERIFY(m_fabric.waitForRequests(2, 15000));
            QTRY_COMPARE_WITH_TIMEOUT(requestsTo(m_fabric, profilePath) >= 1, true, 15000);
            QCOMPARE(profileRequestsAtVanillaEnd, 0);
            QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 2, 60000);
            QCOMPARE(finished.at(1).at(0).toBool(), false); // the stand-in has no profile
        } else {
            // Nothing signals that an install was not started, so the test allows 1.5 s for a
            // stray profile request before it counts.
            QTest::qWait(1500);
            QCOMPARE(requestsTo(m_fabric, profilePath), 0);
            QCOMPARE(finished.count(), 1);
        }
        disconnect(watch);
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output is included below it,
// where the class is complete.
VR_UI_TEST_MAIN(TestVersionsLoaders)
#include "tst_versionsloaders.moc"
