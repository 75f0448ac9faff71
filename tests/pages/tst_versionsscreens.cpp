/*
 * Drives a VersionsPage against a local fixture server and a prepared game folder, and saves a PNG
 * of each state it reaches. The slots share one window, page and server, and Qt Test runs them in
 * the order they are declared, so each starts from what the previous one left behind.
 * initTestCase() sets up files, routes and service addresses before it builds the page. The
 * download begun in serverDownloadRunning() outlives that slot and is cancelled in failures(),
 * which then replaces the page.
 */
#include "foundation/RiviviziConfig.h"
#include "foundation/TaskCenter.h"
#include "pages/VersionsPage.h"
#include "tests/game/LoaderFixtures.h"
#include "tests/pages/PageProbe.h"
#include "tests/support/FixtureServer.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/Motion.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"

#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

#ifndef VR_BUILD_DIR
// Without a build-system value, the pictures go to "screenshots" under the working directory.
#define VR_BUILD_DIR "."
#endif

using namespace pageprobe;

// Pictures of the versions page in the theme of this run, written to the
// build folder's "screenshots" for a reviewer: the list, batch mode, the
// loader card with its lists and the server card during a download.
class TestVersionsScreens : public QObject {
    Q_OBJECT

    TestEnv m_env;
    FreshGameDir m_game;
    FixtureServer m_services{QStringLiteral("127.0.0.13")};
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as a child widget, so it is valid only until showPage() or
    // cleanupTestCase() replaces or resets the window.
    VersionsPage* m_page = nullptr;

    // A failed check here returns from save() only; the test is marked failed, but the calling
    // slot carries on with its next line.
    void save(const QString& name)
    {
        QTest::qWait(500); // fades settle
        const QImage shot = m_window->grab().toImage();
        QSet<QRgb> colours;
        // Every third pixel in both directions is enough to judge variety: a 1040 by 760 image
        // gives 347 * 254 = 88138 samples.
        for (int y = 0; y < shot.height(); y += 3)
            for (int x = 0; x < shot.width(); x += 3)
                colours.insert(shot.pixel(x, y));
        QVERIFY2(colours.size() > 50, "the picture is blank");
        const QString folder = QStringLiteral(VR_BUILD_DIR) + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        // The theme is part of the name, so a light and a dark run do not overwrite each other:
        // "list" becomes versions-list-dark.png or versions-list-light.png.
        QVERIFY(shot.save(folder + QStringLiteral("/versions-%1-%2.png").arg(name, themeDark ? "dark" : "light")));
    }

    // A fresh page in a window of the pictures' size.
    bool showPage()
    {
        // Assigning the new window deletes the previous one together with its page.
        m_window = std::make_unique<QWidget>();
        m_window->setObjectName(QStringLiteral("shotWindow"));
        // The id selector keeps this background on the window itself; a bare QWidget rule would
        // also reach the page's children.
        m_window->setStyleSheet(themedStyleSheet(QStringLiteral("QWidget#shotWindow { background: #F2F6FD; }")));
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_page = new VersionsPage(m_window.get());
        layout->addWidget(m_page);
        return uitest::showWindow(m_window.get(), QSize(1040, 760));
    }

private slots:
    void initTestCase()
    {
        Motion::installStateFades();
        QVERIFY(m_game.reset());
        QVERIFY(m_services.isListening());
        QList<ManifestEntry> entries;
        // Newest first, with a snapshot after each i divisible by 4: 1.21.20 is followed by
        // 24w30a, 1.21.4 by 24w14a. That makes 21 releases and 5 snapshots.
        for (int i = 21; i >= 1; --i) {
            entries.append({QStringLiteral("1.21.%1").arg(i), QStringLiteral("release")});
            if (i % 4 == 0)
                entries.append({QStringLiteral("24w%1a").arg(i + 10), QStringLiteral("snapshot")});
        }
        writeManifestCache(m_game.dir(), entries);
        installVersion(m_game.dir(), QStringLiteral("1.21.1"), QStringLiteral("1.21.1"));
        installVersion(m_game.dir(), QStringLiteral("1.21.1-fabric-0.16.9"), QStringLiteral("1.21.1-fabric-0.16.9"),
                       QStringLiteral("fabric"));
        installVersion(m_game.dir(), QStringLiteral("1.20.1-forge-47.3.0-with-a-rather-long-name-for-eliding"),
                       QStringLiteral("1.20.1-forge-47.3.0-with-a-rather-long-name-for-eliding"), QStringLiteral("forge"));
        RiviviziConfig::instance().lastVersion = QStringLiteral("1.21.1");

        const QByteArray fabric = loaderfixtures::read("fabric-loader-1.20.1.json");
        // One reply serves every path below the prefix, so the list arrives whichever game version
        // the page asks for.
        m_services.routePrefix(QStringLiteral("/v2/versions/loader/"), FixtureRoute::json(fabric));
        m_services.route(QStringLiteral("/v3/projects/paper"),
                         FixtureRoute::json("{\"versions\":{\"1.21\":[\"1.21.4\",\"1.21.1\"],\"1.20\":[\"1.20.6\"]}}"));
        // The body is 32 times the throttle value below, which keeps the transfer going while its
        // picture is taken.
        const QByteArray jar(8 * 1024 * 1024, 'j');
        // Size and address are built from the jar and the server, so the announced build matches
        // what /jar delivers.
        m_services.route(QStringLiteral("/v3/projects/paper/versions/1.20.6/builds"),
                         FixtureRoute::json("[{\"id\":151,\"channel\":\"STABLE\",\"downloads\":{\"server:default\":{"
                                            "\"name\":\"paper-1.20.6-151.jar\",\"size\":" +
                                            QByteArray::number(jar.size()) + ",\"url\":\"" +
                                            m_services.url(QStringLiteral("/jar")).toLatin1() + "\"}}}]"));
        m_services.route(QStringLiteral("/jar"), FixtureRoute::bytes(jar).throttle(256 * 1024));
        // Must precede showPage(), so that the page's first requests already go to the fixture
        // server.
        m_env.pointServices(QJsonObject{{QStringLiteral("fabricMeta"), m_services.origin()},
                                        {QStringLiteral("paperApi"), m_services.origin()},
                                        {QStringLiteral("bmclapi"), m_services.origin()},
                                        {QStringLiteral("versionManifest"), m_services.origin()}});

        QVERIFY(showPage());
        auto* versions = m_page->findChild<TesselComboBox*>(QStringLiteral("loaderVersion"));
        // The replies arrive asynchronously; later slots use both boxes without waiting again.
        QTRY_VERIFY_WITH_TIMEOUT(versions->isEnabled(), 15000);
        auto* serverVersions = m_page->findChild<TesselComboBox*>(QStringLiteral("serverVersion"));
        QTRY_VERIFY_WITH_TIMEOUT(serverVersions->isEnabled(), 15000);
    }

    void cleanupTestCase()
    {
        // The download is still running: end it before the page goes.
        for (const TaskInfo& t : TaskCenter::instance().tasks())
            if (t.state == TaskInfo::Running)
                TaskCenter::instance().cancel(t.id);
        // Cancelling may take effect later, so wait until no task reports itself as running before
        // deleting the window.
        QTRY_VERIFY_WITH_TIMEOUT(!TaskCenter::instance().hasRunning(), 10000);
        QTest::qWait(300);
        m_window.reset();
    }

    void list()
    {
        // Nothing of the cards is cut off by its parent.
        for (const char* name : {"loaderType", "loaderMc", "loaderVersion", "serverCore", "serverVersion", "verSearch",
                                 "verTypeFilter"}) {
            QWidget* w = m_page->findChild<QWidget*>(QLatin1String(name));
            QVERIFY(w);
            // Climbs from the widget to the page, comparing each geometry with its parent's
            // rectangle, both in the parent's coordinates. A child at x 200 with width 120 fails
            // in a parent 300 wide.
            for (QWidget* child = w; child != m_page; child = child->parentWidget())
                QVERIFY2(child->parentWidget()->rect().contains(child->geometry()),
                         qPrintable(QStringLiteral("%1 in %2").arg(QLatin1String(name), child->objectName())));
        }
        QCOMPARE(m_page->findChild<QWidget*>(QStringLiteral("loaderType"))->height(), 32);
        QCOMPARE(m_page->findChild<QWidget*>(QStringLiteral("verSearch"))->height(), 34);
        QTest::qWait(2500); // the toasts of the first requests leave
        save(QStringLiteral("list"));
    }

    void batchMode()
    {
        QTest::mouseClick(m_page->findChild<TesselButton*>(QStringLiteral("versionsBatch")), Qt::LeftButton);
        QTest::qWait(100);
        QTest::mouseClick(m_page->findChild<QAbstractButton*>(QStringLiteral("verCheck_1.21.1")), Qt::LeftButton);
        save(QStringLiteral("batch"));
        // Leaves batch mode again, since the following slots picture the same page.
        QTest::mouseClick(m_page->findChild<TesselButton*>(QStringLiteral("versionsLeaveBatch")), Qt::LeftButton);
    }

    void loaderListsFilled()
    {
        auto* versions = m_page->findChild<TesselComboBox*>(QStringLiteral("loaderVersion"));
        QVERIFY(versions->count() > 1);
        QVERIFY(versions->isEnabled());
        save(QStringLiteral("loader"));
    }

    void serverDownloadRunning()
    {
        auto* serverVersions = m_page->findChild<TesselComboBox*>(QStringLiteral("serverVersion"));
        // Of the offered versions, only 1.20.6 has a builds route.
        serverVersions->setCurrentText(QStringLiteral("1.20.6"));
        // Created before the click so that an early toast is not missed.
        ToastRecorder toasts(m_window.get());
        QTest::mouseClick(m_page->findChild<TesselButton*>(QStringLiteral("serverDownload")), Qt::LeftButton);
        // The jar name comes from the builds reply, so this text shows that the reply was read and
        // the download announced.
        QTRY_VERIFY_WITH_TIMEOUT(toasts.saw(QStringLiteral("正在下载服务端 paper-1.20.6-151.jar…")), 15000);
        QTest::qWait(800);
        save(QStringLiteral("server"));
    }

    // Last: a fresh page whose manifest and server list both failed, with
    // their reasons and 重试 buttons.
    void failures()
    {
        for (const TaskInfo& t : TaskCenter::instance().tasks())
            if (t.state == TaskInfo::Running)
                TaskCenter::instance().cancel(t.id);
        QTRY_VERIFY_WITH_TIMEOUT(!TaskCenter::instance().hasRunning(), 10000);
        // With the cached manifest gone, the new page cannot fill its list from disk.
        QFile::remove(m_game.path(QStringLiteral("versions/version_manifest_v2.json")));
        m_services.route(QStringLiteral("/v3/projects/paper"), FixtureRoute::status(500, "down"));
        // Only fabricMeta keeps a working answer: paperApi now meets the 500 above, and the other
        // two point to a local port where no fixture listens.
        m_env.pointServices(QJsonObject{{QStringLiteral("fabricMeta"), m_services.origin()},
                                        {QStringLiteral("paperApi"), m_services.origin()},
                                        {QStringLiteral("bmclapi"), QStringLiteral("http://127.0.0.1:9")},
                                        {QStringLiteral("versionManifest"), QStringLiteral("http://127.0.0.1:9")}});
        QVERIFY(showPage());
        QTRY_VERIFY_WITH_TIMEOUT(m_page->findChild<QWidget*>(QStringLiteral("versionsFailed")), 30000);
        // Here existence is not enough: the button must also be visible.
        QTRY_VERIFY_WITH_TIMEOUT(m_page->findChild<QWidget*>(QStringLiteral("serverRetry"))->isVisible(), 30000);
        QTest::qWait(2500); // the toasts leave
        save(QStringLiteral("failed"));
    }
};

VR_UI_TEST_MAIN(TestVersionsScreens)
#include "tst_versionsscreens.moc"
