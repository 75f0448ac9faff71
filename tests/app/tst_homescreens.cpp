#include "app/HomePage.h"
#include "app/LaunchOverlay.h"
#include "foundation/RiviviziConfig.h"
#include "game/GameRivivizi.h"
#include "tests/app/HomeFixtures.h"
#include "tests/pages/PageShots.h"
#include "tests/ui/UiTestMain.h"
#include "ui/ButtonStateFader.h"
#include "ui/Motion.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"

#include <QDate>
#include <QJsonArray>
#include <QSet>
#include <QSignalSpy>

#include <memory>

namespace {

QByteArray newsFeed()
{
    QJsonArray entries;
    const QStringList titles = {QStringLiteral("Caves & Cliffs update notes"), QStringLiteral("A new snapshot is out"),
                                QStringLiteral("Trading screen reworked"), QStringLiteral("Minecraft Live recap")};
    // Entries run backwards in time, one day apart: entry-0 is dated 2024-06-30 and entry-3
    // 2024-06-27.
    for (int i = 0; i < titles.size(); ++i)
        entries.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("entry-%1").arg(i)},
                                   {QStringLiteral("title"), titles.at(i)},
                                   {QStringLiteral("text"), QStringLiteral("New blocks, mobs and a reworked trading screen for villagers.")},
                                   {QStringLiteral("date"), QDate(2024, 6, 30).addDays(-i).toString(Qt::ISODate)
                                                                + QStringLiteral("T09:00:00Z")},
                                   {QStringLiteral("tag"), QStringLiteral("news")}});
    return QJsonDocument(QJsonObject{{QStringLiteral("entries"), entries}}).toJson(QJsonDocument::Compact);
}

// Fails a picture that is blank (a handful of colours only).
bool colourful(const QImage& shot)
{
    // Samples every third pixel both ways and stops at the 41st distinct colour, so a full picture
    // is accepted early while a flat one is scanned to the end. An empty image has no pixels to
    // sample and counts as blank.
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3) {
            colours.insert(shot.pixel(x, y));
            if (colours.size() > 40)
                return true;
        }
    return false;
}

// The window the page sits in, in the theme's window colour as the main
// window's card paints it.
struct ShotWindow : QWidget {
    ShotWindow()
    {
        resize(1100, 700);
        QPalette p = palette();
        p.setColor(QPalette::Window, windowBackgroundColor());
        setPalette(p);
        // With this set, Qt fills the window from the palette's Window colour before the page
        // paints over it.
        setAutoFillBackground(true);
    }
};

} // namespace

// Pictures of the home page in each home type, idle, while a version
// installs and with the launch overlay running, one process per theme.
class HomeScreensTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    // Shared by the tests, since its server has to keep answering between them. Declared after
    // m_env, so it is destroyed before it.
    std::unique_ptr<StandInVersion> m_version;

    // Returns a bool because QVERIFY leaves its function with a plain return, which a function
    // with a result cannot use. Callers wrap the call in QVERIFY instead.
    bool shoot(QWidget* w, const QString& name)
    {
        // qWait keeps the event loop running, so fades, timers and network replies move on before
        // the grab.
        QTest::qWait(600);
        if (!colourful(w->grab().toImage())) {
            qWarning("%s is blank", qPrintable(name));
            return false;
        }
        return saveShot(w, name);
    }

private slots:
    void initTestCase()
    {
        // Each test destroys its window at its end, and without this, closing the last one could
        // make the application quit between tests.
        QApplication::setQuitOnLastWindowClosed(false);
        Motion::installStateFades();
        ButtonStateFader::install();
        m_version = std::make_unique<StandInVersion>();
        m_version->server.route(QStringLiteral("/v2/news.json"), FixtureRoute::json(newsFeed()));
        m_version->server.route(QStringLiteral("/v2/javaPatchNotes.json"), FixtureRoute::json("{\"entries\":[]}"));
        QJsonObject entries = m_version->serviceEntries();
        entries.insert(QStringLiteral("launcherContent"), m_version->server.origin());
        entries.insert(QStringLiteral("minecraftSite"), QStringLiteral("http://www.site.localhost"));
        m_env.pointServices(entries);
    }

    void cleanup()
    {
        // Runs after each test, even one that a failed check ended early, so that a game started
        // there does not run on into the next.
        GameRivivizi* game = GameRivivizi::instance();
        if (game->isRunning()) {
            QSignalSpy exited(game, &GameRivivizi::exited);
            game->stop();
            exited.wait(15000);
        }
    }

    void homeTypes_data()
    {
        QTest::addColumn<int>("type");
        for (int type = 1; type <= 4; ++type)
            QTest::newRow(qPrintable(QString::number(type))) << type;
    }

    void homeTypes()
    {
        QFETCH(int, type);
        useStandInSettings(m_env.gameDir());
        RiviviziConfig::instance().showNews = true;
        RiviviziConfig::instance().homeType = type;
        m_version->layOut(m_env.gameDir());
        RiviviziConfig::instance().lastVersion = m_version->id();
        ShotWindow window;
        // The window owns the page and deletes it at the end of the test. There is no layout, so
        // the page gets the window's rectangle by hand.
        auto* page = new HomePage(&window);
        page->setGeometry(window.rect());
        page->appendLog(QStringLiteral("[启动器] 版本: %1    内存: 256MB    线程: 8").arg(m_version->id()));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (type == 1)
            QTest::qWait(1200); // the news feed from the loopback host
        QVERIFY(shoot(&window, QStringLiteral("home-type%1").arg(type)));
    }

    void notInstalled()
    {
        // A directory of its own in which nothing is laid out, so the page finds no version there.
        useStandInSettings(m_env.gameDir() + QStringLiteral("-empty"));
        RiviviziConfig::instance().homeType = 3;
        ShotWindow window;
        auto* page = new HomePage(&window);
        page->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(shoot(&window, QStringLiteral("home-empty")));
    }

    // A version whose description is missing: the page reinstalls it.
    void installing()
    {
        useStandInSettings(m_env.gameDir() + QStringLiteral("-install"));
        RiviviziConfig::instance().homeType = 4;
        RiviviziConfig::instance().lastVersion = m_version->id();
        // The slowed download is what keeps the installation unfinished while shoot waits 600 ms
        // and takes its picture.
        m_version->server.route(QStringLiteral("/client.jar"), FixtureRoute::bytes(m_version->jarBytes).throttle(32 * 1024));
        ShotWindow window;
        auto* page = new HomePage(&window);
        page->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Created before the click so that even a quick finish is recorded.
        QSignalSpy installed(VersionManager::instance(), &VersionManager::installFinished);
        QTest::mouseClick(page->playButton(), Qt::LeftButton);
        QVERIFY(shoot(&window, QStringLiteral("home-installing")));
        // wait() reports only a signal that arrives during the call. The second operand accepts an
        // installation that finished earlier, while the picture was being taken.
        QVERIFY(installed.wait(60000) || !installed.isEmpty());
        m_version->serve();
        QVERIFY(shoot(&window, QStringLiteral("home-installed")));
    }

    // The overlay while a slow repair runs, and after a failed start.
    void overlay()
    {
        useStandInSettings(m_env.gameDir());
        RiviviziConfig::instance().homeType = 1;
        m_version->layOut(m_env.gameDir());
        RiviviziConfig::instance().lastVersion = m_version->id();
        // Taking one library away from a complete layout gives the launch something to repair, and
        // the throttled route makes that repair last.
        QFile::remove(m_version->libraryFile(m_env.gameDir()));
        m_version->server.route(StandInVersion::libraryUrlPath(), FixtureRoute::bytes(m_version->libraryBytes).throttle(8192));
        ShotWindow window;
        auto* page = new HomePage(&window);
        page->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(page->playButton(), Qt::LeftButton);
        // The slash stands between the bytes done and the byte total, so its presence shows that
        // the overlay has received file figures.
        QTRY_VERIFY_WITH_TIMEOUT(page->overlay()->fileText().contains(QLatin1Char('/')), 30000);
        QVERIFY(shoot(&window, QStringLiteral("home-overlay-running")));
        QTest::mouseClick(page->overlay()->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!page->overlay()->isVisible(), 5000);
        m_version->serve();

        const QString java = m_env.tempDir() + QStringLiteral("/not-java");
        StandInVersion::write(java, "#!/bin/sh\n");
        // Readable and writable but not executable, so starting this file as Java fails and the
        // overlay turns to its failed state.
        QFile::setPermissions(java, QFile::ReadOwner | QFile::WriteOwner);
        RiviviziConfig::instance().javaPath = java;
        QTest::mouseClick(page->playButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page->overlay()->isFailed(), 60000);
        QVERIFY(shoot(&window, QStringLiteral("home-overlay-failed")));
    }
};

VR_UI_TEST_MAIN(HomeScreensTest)
#include "tst_homescreens.moc"
