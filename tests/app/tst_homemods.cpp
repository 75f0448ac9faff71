/*
 * Runs a hosted home page over a temporary game folder, with local servers taking the place of the
 * services it would contact. Before each row the game folder, the settings and the service
 * addresses are rebuilt, and then the test places mods or routes and creates the page, which reads
 * that state. ModManager, GameRivivizi and the configuration are process-wide instances shared by
 * the tests, so signal spies are set up before the action they watch, and a game still running is
 * stopped after each row.
 */
#include "app/HomePage.h"
#include "app/LaunchOverlay.h"
#include "foundation/RiviviziConfig.h"
#include "game/GameRivivizi.h"
#include "game/VersionManager.h"
#include "mods/ModManager.h"
#include "mods/ModPlatform.h"
#include "tests/app/HomeFixtures.h"
#include "tests/app/HostedHomePage.h"
#include "tests/mods/BoxScript.h"
#include "tests/support/ModPlatformStandIn.h"
#include "tests/ui/UiTestMain.h"
#include "ui/TesselButton.h"

#include <QImage>
#include <QLabel>
#include <QSignalSpy>

#include <memory>

namespace {

// Returns the shared instance by reference, so an assignment through it is what the page sees, and
// it stays in force until init() sets it again.
RiviviziConfig& config()
{
    return RiviviziConfig::instance();
}

// Looks for a part of a line, so other text around the message doesn't matter to the caller.
bool hasLine(const HomePage* page, const QString& text)
{
    for (const QString& line : page->logLineList())
        if (line.contains(text))
            return true;
    return false;
}

// A missing file reads as empty. Callers for whom that would hide a broken setup have to check for
// it, as initTestCase() does with the loader jar.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The name the installed version gets. It differs from the id inside the profile,
// "fabric-loader-0.16.9-1.20.1", so a test that mixed the two up would fail.
const QString kFabricId = QStringLiteral("1.20.1-fabric-0.16.9");
// The Maven path of net.fabricmc:fabric-loader:0.16.9: dots in the group become folders, followed
// by artifact, version and file name. It must stay in step with the library name in
// fabricProfile().
const QString kLoaderJar = QStringLiteral("net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar");

} // namespace

// The home page's mod figures, its report of mod installs, the icon cache in
// its memory clean-up, and a launch of a vanilla version over installed mods.
class HomeModsTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    std::unique_ptr<StandInVersion> m_version;
    ModPlatformStandIn m_platforms;
    FixtureServer m_meta{QStringLiteral("127.0.0.41")};
    FixtureServer m_maven{QStringLiteral("127.0.0.42")};
    QByteArray m_loaderJar;

    QString gameDir() const { return m_env.gameDir(); }

    // Creates the mods folder if needed. The files begin with the ZIP signature but are no
    // readable archives, so the figures have to hold for jars that can't be opened.
    void writeMods(const QStringList& names)
    {
        QDir().mkpath(gameDir() + QStringLiteral("/mods"));
        for (const QString& name : names)
            StandInVersion::write(gameDir() + QStringLiteral("/mods/") + name, "PK\x03\x04 " + name.toUtf8());
    }

    // A Fabric profile over the vanilla stand-in whose main class is the
    // stand-in's, with the loader jar as its one library.
    QByteArray fabricProfile() const
    {
        // The trailing slash makes the address a Maven base: with the library path appended it
        // gives exactly the route launchOverMods() sets on m_maven.
        const QJsonObject library{{QStringLiteral("name"), QStringLiteral("net.fabricmc:fabric-loader:0.16.9")},
                                  {QStringLiteral("url"), m_maven.origin() + QLatin1Char('/')}};
        return QJsonDocument(QJsonObject{{QStringLiteral("id"), QStringLiteral("fabric-loader-0.16.9-1.20.1")},
                                         {QStringLiteral("inheritsFrom"), QStringLiteral("1.20.1")},
                                         {QStringLiteral("type"), QStringLiteral("release")},
                                         {QStringLiteral("mainClass"), gamestub::mainClass()},
                                         {QStringLiteral("libraries"), QJsonArray{library}}})
            .toJson();
    }

private slots:
    void initTestCase()
    {
        // Each test destroys its page at the end. Without this, closing the last window would ask
        // the application to quit while further rows are waiting.
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(m_env.isValid());
        QVERIFY(m_meta.isListening() && m_maven.isListening());
        const QString jar = m_env.tempDir() + QStringLiteral("/fabric-loader.jar");
        // The loader jar is a small real archive with just its mod description. It is built once
        // and its bytes are served to the rows that need it.
        QVERIFY(zip::writeStored(jar, {{QStringLiteral("fabric.mod.json"), QByteArray("{\"id\":\"fabricloader\"}")}}));
        m_loaderJar = readFile(jar);
        QVERIFY(!m_loaderJar.isEmpty());
    }

    // Order matters here: the folder is emptied before the version is laid out in it, and the
    // services are redirected before a test creates its page.
    void init()
    {
        QDir(gameDir()).removeRecursively();
        QDir().mkpath(gameDir());
        useStandInSettings(gameDir());
        m_version = std::make_unique<StandInVersion>(QStringLiteral("1.20.1"), QStringLiteral("127.0.0.31"));
        QJsonObject entries = m_version->serviceEntries();
        const QJsonObject platform = m_platforms.serviceEntries();
        for (auto it = platform.begin(); it != platform.end(); ++it)
            entries.insert(it.key(), it.value());
        entries.insert(QStringLiteral("fabricMeta"), m_meta.origin());
        entries.insert(QStringLiteral("gameLibraries"), m_maven.origin());
        m_env.fenceServices();
        m_env.pointServices(entries);
        m_platforms.reset();
        m_meta.clearRoutes();
        m_maven.clearRoutes();
        m_version->layOut(gameDir());
        // Makes the vanilla version the selected one. Without this, a row that switched to Fabric
        // would leave its choice to the next.
        config().lastVersion = m_version->id();
    }

    void cleanup()
    {
        GameRivivizi* game = GameRivivizi::instance();
        if (game->isRunning()) {
            QSignalSpy exited(game, &GameRivivizi::exited);
            game->stop();
            // wait() sees only signals emitted after it starts. If the game ended during stop(),
            // wait() runs out and the spy's own record decides.
            QVERIFY(exited.wait(15000) || !exited.isEmpty());
        }
        // Environment variables belong to the whole process and are inherited by started games, so
        // a leftover value would steer the next row's game.
        qunsetenv("GAMESTUB_CONTROL");
    }

    // Both figures and the status line count the files of the mods folder,
    // switched-off ones included, and nothing else.
    void modFigures()
    {
        // Four files but a count of three: the disabled jar counts and the text file doesn't.
        writeMods({QStringLiteral("a.jar"), QStringLiteral("b.jar"), QStringLiteral("c.jar.disabled"),
                   QStringLiteral("readme.txt")});
        HostedPage h;
        QCOMPARE(h.page->modCountValue()->text(), QStringLiteral("3"));
        QCOMPARE(h.page->modMiniValue()->text(), QStringLiteral("3"));
        QCOMPARE(h.page->status(), QStringLiteral("离线账号 Steve　·　3 个模组　·　目录 ") + gameDir());
    }

    // Jars copied into the folder while the page is up count without a
    // restart, also when the copy made the mods folder itself.
    void modFiguresFollowTheFolder_data()
    {
        QTest::addColumn<bool>("folderFirst");
        QTest::newRow("into the folder") << true;
        QTest::newRow("folder made by the copy") << false;
    }

    void modFiguresFollowTheFolder()
    {
        QFETCH(bool, folderFirst);
        // In the other row there is no mods folder when the page opens, so the page can't have
        // begun by watching it and must notice the folder being made.
        if (folderFirst)
            QVERIFY(QDir().mkpath(gameDir() + QStringLiteral("/mods")));
        HostedPage h;
        QCOMPARE(h.page->modCountValue()->text(), QStringLiteral("0"));
        writeMods({QStringLiteral("a.jar"), QStringLiteral("b.jar"), QStringLiteral("c.jar"), QStringLiteral("d.jar"),
                   QStringLiteral("e.jar.disabled")});
        // The change reaches the page through the event loop, so the first figure is polled. The
        // second figure and the status line are then compared at once, which requires all three to
        // be updated together.
        QTRY_COMPARE(h.page->modCountValue()->text(), QStringLiteral("5"));
        QCOMPARE(h.page->modMiniValue()->text(), QStringLiteral("5"));
        QCOMPARE(h.page->status(), QStringLiteral("离线账号 Steve　·　5 个模组　·　目录 ") + gameDir());
        QVERIFY(QFile::remove(gameDir() + QStringLiteral("/mods/a.jar")));
        QTRY_COMPARE(h.page->modCountValue()->text(), QStringLiteral("4"));
    }

    // A finished mod install is logged with its title as given and the count
    // follows the folder.
    void modInstallIsReported_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << QStringLiteral("Sodium");
        // If the log text were built with chained arg() calls, "%2" and "%3" inside the title
        // would be replaced by the counts. The markup must likewise appear as plain characters.
        QTest::newRow("markup and place markers") << QStringLiteral("<b>Sodium %2 %3</b>");
    }

    void modInstallIsReported()
    {
        QFETCH(QString, title);
        ModPlatformStandIn::Project sodium{QStringLiteral("AANobbMI"), QStringLiteral("sodium"), QStringLiteral("Sodium")};
        sodium.versions << ModPlatformStandIn::version(QStringLiteral("v1"), {QStringLiteral("1.20.1")},
                                                       {QStringLiteral("fabric")}, QStringLiteral("sodium-0.5.jar"));
        m_platforms.addProject(sodium);
        HostedPage h;
        QCOMPARE(h.page->modCountValue()->text(), QStringLiteral("0"));
        ModFilter filter;
        filter.gameVersion = QStringLiteral("1.20.1");
        filter.loader = QStringLiteral("fabric");
        QSignalSpy finished(ModManager::instance(), &ModManager::installFinished);
        ModManager::instance()->install({sodium.id}, title, QStringLiteral("mod"), filter);
        // A generous limit, with the spy's record as a fallback in case the signal came before the
        // wait began.
        QVERIFY(finished.wait(60000) || !finished.isEmpty());
        QCOMPARE(finished.first().at(0).toInt(), 1);
        QVERIFY2(hasLine(h.page, QStringLiteral("[模组] %1 安装完成：成功 1，失败 0").arg(title)),
                 qPrintable(h.page->logLineList().join(QLatin1Char('\n'))));
        // Compared without polling: by the time the install is reported as finished, the figure
        // must already include the new jar.
        QCOMPARE(h.page->modCountValue()->text(), QStringLiteral("1"));
    }

    // The memory clean-up drops the icons held in memory: the next request
    // must read the disk cache again.
    void reclaimDropsModIcons()
    {
        const QString url = QStringLiteral("http://127.0.0.43:9/icon.png");
        // The name comes from the same function the program uses, so the prepared picture lies
        // where the icon request looks for it on disk.
        const QString cached = gameDir() + QStringLiteral("/cache/icons/") + modplatform::iconCacheName(url);
        QDir().mkpath(QFileInfo(cached).path());
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::green);
        QVERIFY(image.save(cached, "PNG"));
        HostedPage h;
        ModManager* mods = ModManager::instance();
        QSignalSpy ready(mods, &ModManager::iconReady);
        mods->requestIcon(url);
        // There is no wait in between, so an icon found on disk has to be announced before
        // requestIcon() returns.
        QCOMPARE(ready.size(), 1);
        QVERIFY(QFile::remove(cached));
        mods->requestIcon(url);
        QCOMPARE(ready.size(), 2);   // from memory
        h.page->reclaimMemory();
        mods->requestIcon(url);
        // Nothing is expected to arrive, so the test has to allow some time for a late signal
        // before it can conclude that none came.
        QTest::qWait(200);
        QCOMPARE(ready.size(), 2);   // neither memory nor disk has it now
        QTRY_VERIFY_WITH_TIMEOUT(!h.page->isReclaiming(), 5000);
    }

    // The play button on a vanilla version over installed mods: the offer
    // decides what runs.
    void launchOverMods_data()
    {
        // The text of the button to press in the offer. It must match the label exactly as the
        // page writes it.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("launched");   // empty: nothing starts
        QTest::newRow("install Fabric") << QStringLiteral("安装 Fabric 并启动") << kFabricId;
        QTest::newRow("vanilla anyway") << QStringLiteral("仍然启动原版") << QStringLiteral("1.20.1");
        QTest::newRow("cancel") << QStringLiteral("取消") << QString();
    }

    void launchOverMods()
    {
        QFETCH(QString, answer);
        QFETCH(QString, launched);
        writeMods({QStringLiteral("sodium.jar"), QStringLiteral("fabric-api.jar")});
        m_meta.route(QStringLiteral("/v2/versions/loader/1.20.1"),
                     FixtureRoute::json(loaderfixturesList()));
        m_meta.route(QStringLiteral("/v2/versions/loader/1.20.1/0.16.9/profile/json"), FixtureRoute::json(fabricProfile()));
        m_maven.route(QLatin1Char('/') + kLoaderJar, FixtureRoute::bytes(m_loaderJar));
        const QString record = m_env.tempDir() + QStringLiteral("/fabric-record.json");
        // The temporary folder outlives the row, so a record left by the row before would satisfy
        // the wait below even if this game never ran.
        QFile::remove(record);
        writeStandInControl(m_env, {"record=" + record, "sleepMs=1500"});

        HostedPage h;
        QSignalSpy started(GameRivivizi::instance(), &GameRivivizi::started);
        // Must exist before the click: the box is opened and answered during mouseClick(), which
        // is why its title can be checked straight afterwards.
        BoxScript script({answer});
        QTest::mouseClick(h.page->playButton(), Qt::LeftButton);
        QCOMPARE(script.titles(), QStringList{QStringLiteral("这些模组不会加载")});
        if (launched.isEmpty()) {
            QVERIFY(hasLine(h.page, QStringLiteral("[启动器] 已取消启动")));
            QVERIFY(!h.page->overlay()->isVisible());
            // Half a second for a start that should not happen. The version must also still be the
            // vanilla one, so cancelling changes nothing.
            QTest::qWait(500);
            QVERIFY(started.isEmpty());
            QCOMPARE(h.page->currentVersionId(), QStringLiteral("1.20.1"));
            return;
        }
        // Checked before the game has started: the switch to Fabric, its saving in the settings
        // and the overlay's text all happen during the click.
        QCOMPARE(h.page->currentVersionId(), launched);
        QCOMPARE(config().lastVersion, launched);
        QCOMPARE(h.page->overlay()->versionText(), launched);
        QVERIFY2(started.wait(90000) || !started.isEmpty(), qPrintable(h.page->logLineList().join(QLatin1Char('\n'))));
        // The record is written by the game's own process, which may get there some time after
        // started is emitted, so the file is polled for.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 30000);
        const QJsonObject run = QJsonDocument::fromJson(readFile(record)).object();
        const QString classPath = run.value(QStringLiteral("classPath")).toString();
        const bool fabric = launched == kFabricId;
        // The class path is the evidence that Fabric really ran: the loader jar must be on it in
        // the Fabric row and absent in the vanilla one, whatever the page's labels say.
        QCOMPARE(classPath.contains(QStringLiteral("fabric-loader-0.16.9.jar")), fabric);
        QCOMPARE(hasLine(h.page, QStringLiteral("[启动器] 已切换到 %1（Fabric），模组会被加载").arg(kFabricId)), fabric);
        QCOMPARE(h.page->overlay()->modeText().startsWith(launched + (fabric ? QStringLiteral(" Fabric") : QStringLiteral(" 原版"))),
                 true);
    }

private:
    static QByteArray loaderfixturesList()
    {
        // If the fixture is missing the result is empty, and the Fabric row then fails later, for
        // want of a usable loader list.
        return readFile(gamestub::fixturesDir() + QStringLiteral("/loaders/fabric-loader-1.20.1.json"));
    }
};

VR_UI_TEST_MAIN(HomeModsTest)
#include "tst_homemods.moc"
