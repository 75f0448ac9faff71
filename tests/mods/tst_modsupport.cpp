/*
 * Runs modsupport::ensure(), the check made before a launch, against two local servers that stand
 * in for Fabric's metadata service and its library host, while a BoxScript answers the boxes the
 * call waits on. A typical case writes files into the mods folder, sets routes, queues answers,
 * calls ensure() and compares its result, the version handed out, the boxes, the requests and the
 * settings in memory and on disk. Routes and script must be ready beforehand, because ensure()
 * returns only when its boxes and any install are over. Settings and version manager are shared by
 * the cases: init() resets settings and routes, while a case that changes service addresses, wait
 * scale or watchdog puts them back itself.
 */
#include "foundation/RiviviziConfig.h"
#include "game/VersionManager.h"
#include "mods/FabricProgressDialog.h"
#include "mods/ModSupport.h"
#include "tests/game/LoaderFixtures.h"
#include "tests/mods/BoxScript.h"
#include "tests/support/FixtureServer.h"
#include "tests/ui/UiTestMain.h"
#include "ui/SmoothBar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>

#include <memory>

namespace {

// The three button texts serve both as the answers a BoxScript gives and as the labels expected on
// the boxes, so they must match the dialogs' wording exactly.
const QString kInstallAndLaunch = QStringLiteral("安装 Fabric 并启动");
const QString kLaunchVanilla = QStringLiteral("仍然启动原版");
const QString kCancel = QStringLiteral("取消");
const QString kFirstTitle = QStringLiteral("这些模组不会加载");
// Used both when the list holds no usable loader and when the install itself fails. A list that
// could not be fetched has another title, which loaderListUnreachable() spells out.
const QString kFailTitle = QStringLiteral("安装 Fabric 失败");

// Paths in Maven layout, used twice: with a slash in front as routes of the library server, and
// below libraries/ as the files an install must leave behind. One missing file is enough to fail
// an install; installFails() takes away the entry at index 2, so keep that index valid when
// changing the list.
const QStringList kLibraryPaths = {
    QStringLiteral("org/ow2/asm/asm/9.7.1/asm-9.7.1.jar"),
    QStringLiteral("net/fabricmc/sponge-mixin/0.15.4+mixin.0.8.7/sponge-mixin-0.15.4+mixin.0.8.7.jar"),
    QStringLiteral("net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar"),
    QStringLiteral("net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar"),
};

// Reads the file afresh, so a case can tell what was saved from what is only held in memory. A
// file that cannot be opened or parsed gives an empty object; its values then read as empty
// strings and do not equal an expected version.
QJsonObject configOnDisk()
{
    QFile file(RiviviziConfig::configPath());
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Restores the scale and the watchdog whatever a case does.
struct WaitScale {
    // The factor holds for the whole process, not for one call. The destructor sets 1.0 rather
    // than the factor from before, so two of these must not be nested. It also runs when a failing
    // QVERIFY leaves the case early.
    explicit WaitScale(double factor) { modsupport::setWaitScale(factor); }
    ~WaitScale() { modsupport::setWaitScale(1.0); }
};

} // namespace

// m_env is declared first, so it is set up before the servers and the window and torn down after
// them.
class ModSupportTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    FixtureServer m_meta{QStringLiteral("127.0.0.21")};
    FixtureServer m_maven{QStringLiteral("127.0.0.22")};
    // Parent of the boxes and the place where toasts are looked for. It is made in initTestCase()
    // and kept for all cases.
    std::unique_ptr<QWidget> m_window;

    QString gameDir() const { return m_env.gameDir(); }
    QString modsDir() const { return gameDir() + QStringLiteral("/mods"); }

    // Creates the folder too, so a case that wants no mods folder must not call this. The files
    // begin with the ZIP signature but are no complete archives. A QVERIFY failing in here returns
    // from this helper only; the calling case is marked as failed but runs on.
    void writeMods(const QStringList& names)
    {
        QDir().mkpath(modsDir());
        for (const QString& name : names) {
            QFile file(modsDir() + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("PK\x03\x04 " + name.toUtf8());
        }
    }

    // The fixture holds a placeholder for the library host, filled in with the address of the
    // running server, so that the libraries named in the profile are fetched from m_maven.
    QByteArray profile() const
    {
        return loaderfixtures::read(QStringLiteral("fabric-profile-1.20.1-0.16.9.json"))
            .replace("@MAVEN@", m_maven.origin().toUtf8());
    }

    // The Fabric meta knows the game version; the profile and its
    // libraries are all there.
    void serveFabric(const QString& game = QStringLiteral("1.20.1"))
    {
        // The game version changes the paths only: list and profile are the 1.20.1 fixtures
        // whatever is passed. Cases with another version therefore use this where the profile
        // never arrives in time. A route set later for the same path takes the place of one set
        // here, and cases rely on that to break a single answer.
        m_meta.route(QStringLiteral("/v2/versions/loader/") + game,
                     FixtureRoute::json(loaderfixtures::read(QStringLiteral("fabric-loader-1.20.1.json"))));
        m_meta.route(QStringLiteral("/v2/versions/loader/%1/0.16.9/profile/json").arg(game), FixtureRoute::json(profile()));
        for (const QString& path : kLibraryPaths)
            m_maven.route(QLatin1Char('/') + path, FixtureRoute::bytes("jar of " + path.toUtf8()));
    }

    // Counts requests to the metadata server alone, by exact path, retries included.
    int requestsTo(const QString& path) const
    {
        int n = 0;
        for (const FixtureRequest& r : m_meta.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }

    // Giving both values to one arg() call fills them in a single pass, so a percent sign in the
    // folder name cannot be taken for a placeholder. For 1.20.1-fabric-0.16.9 the result ends in
    // versions/1.20.1-fabric-0.16.9/1.20.1-fabric-0.16.9.json.
    QString profileFile(const QString& id) const { return QStringLiteral("%1/versions/%2/%2.json").arg(gameDir(), id); }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase() makes Qt Test skip the cases, so a server that could not
        // take its address shows up here and not as a row of odd network errors.
        QVERIFY(m_meta.isListening() && m_maven.isListening());
        m_env.fenceServices();
        m_env.pointServices(QJsonObject{{QStringLiteral("fabricMeta"), m_meta.origin()},
                                        {QStringLiteral("gameLibraries"), m_maven.origin()}});
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 600);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void init()
    {
        // Removes mods, versions and libraries of the case before. Several cases check that no
        // versions folder exists, and an install could otherwise find files already there.
        QDir(gameDir()).removeRecursively();
        QDir().mkpath(gameDir());
        // Starts from a default object, so fields not named below return to their defaults too.
        // Saving it makes memory and disk agree before the case begins.
        RiviviziConfig fresh;
        fresh.gameDir = gameDir();
        fresh.useBmclapi = false;
        fresh.threads = 4;
        fresh.lastVersion = QStringLiteral("1.20.1");
        fresh.lastLoader = QStringLiteral("vanilla");
        // Older on purpose than the 0.16.9 that the installs choose: a failed install must leave
        // 0.14.0 in the file, a successful one must replace it.
        fresh.fabricLoader = QStringLiteral("0.14.0");
        RiviviziConfig::instance() = fresh;
        QVERIFY(RiviviziConfig::instance().save());
        m_meta.clearRoutes();
        m_meta.clearLog();
        m_maven.clearRoutes();
        m_maven.clearLog();
        // The manager is one object for the whole run, and the version files it may have resolved
        // earlier were just deleted.
        VersionManager::instance()->clearResolvedCache();
    }

    // Versions with a loader, and vanilla ones without mods, go ahead
    // without a word and without asking any service.
    void passesWithoutAsking_data()
    {
        QTest::addColumn<QString>("versionId");
        QTest::addColumn<QStringList>("mods");
        QTest::addColumn<bool>("modsIsFile");
        QTest::addColumn<bool>("nullOut");
        // Jars are present in the loader rows, so it is the version id and not an empty folder
        // that lets them pass.
        const QStringList full{QStringLiteral("sodium.jar"), QStringLiteral("lithium.jar")};
        QTest::newRow("fabric, full folder") << QStringLiteral("1.20.1-fabric-0.15.11") << full << false << false;
        QTest::newRow("forge") << QStringLiteral("1.20.1-forge-47.2.0") << full << false << false;
        QTest::newRow("quilt") << QStringLiteral("1.20.1-quilt-0.26.0") << full << false << false;
        QTest::newRow("neoforge, no out") << QStringLiteral("1.21.1-neoforge-21.1.1") << full << false << true;
        QTest::newRow("vanilla, no folder") << QStringLiteral("1.20.1") << QStringList() << false << false;
        QTest::newRow("vanilla, no jars") << QStringLiteral("1.20.1")
                                          << QStringList{QStringLiteral("readme.txt"), QStringLiteral("pack.zip")}
                                          << false << false;
        // A regular file named mods counts as no mods at all, just like a missing folder.
        QTest::newRow("vanilla, mods is a file") << QStringLiteral("1.20.1") << QStringList() << true << false;
    }

    void passesWithoutAsking()
    {
        QFETCH(QString, versionId);
        QFETCH(QStringList, mods);
        QFETCH(bool, modsIsFile);
        QFETCH(bool, nullOut);
        if (!mods.isEmpty())
            writeMods(mods);
        if (modsIsFile) {
            // Works because this row lists no mods: writeMods() was not called, so the name is
            // still free.
            QFile file(modsDir());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a folder");
        }
        BoxScript script({});
        // A marker value. When out is passed, it must be overwritten with the version id even
        // though nothing was asked; when null is passed, the marker has to survive.
        QString out = QStringLiteral("untouched");
        QVERIFY(modsupport::ensure(m_window.get(), versionId, nullOut ? nullptr : &out));
        // Gives a box or request that was merely late the time to appear before the checks for
        // none.
        QTest::qWait(100);
        QCOMPARE(script.titles(), QStringList());
        QCOMPARE(out, nullOut ? QStringLiteral("untouched") : versionId);
        QCOMPARE(m_meta.requestCount(), 0);
        QCOMPARE(RiviviziConfig::instance().lastVersion, QStringLiteral("1.20.1"));
    }

    // The first box counts jars, disabled ones too; only its first button
    // installs anything.
    void firstBoxChoices_data()
    {
        QTest::addColumn<QStringList>("mods");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("result");
        // Two of the three names count as mods: a.jar and b.jar.disabled. The text file must not
        // raise the number.
        const QStringList mixed{QStringLiteral("a.jar"), QStringLiteral("b.jar.disabled"), QStringLiteral("notes.txt")};
        QTest::newRow("launch vanilla") << mixed << kLaunchVanilla << true;
        QTest::newRow("cancel") << mixed << kCancel << false;
        // An empty answer closes the box without pressing a button, which has to count as
        // cancelling.
        QTest::newRow("closed") << mixed << QString() << false;
        QTest::newRow("only a disabled jar") << QStringList{QStringLiteral("x.jar.disabled")} << kLaunchVanilla << true;
    }

    void firstBoxChoices()
    {
        QFETCH(QStringList, mods);
        QFETCH(QString, answer);
        QFETCH(bool, result);
        writeMods(mods);
        // Fabric is fully served although nothing should be fetched. An install started by mistake
        // would then get its answers and show up in the request count and the versions folder.
        serveFabric();
        // filter() matches .jar anywhere in the name, so disabled jars are included: 2 for the
        // mixed rows and 1 for the row with only x.jar.disabled.
        const int jars = mods.filter(QStringLiteral(".jar")).size();
        BoxScript script({answer});
        QString out;
        QCOMPARE(modsupport::ensure(m_window.get(), QStringLiteral("1.20.1"), &out), result);
        QCOMPARE(script.titles(), QStringList{kFirstTitle});
        const BoxScript::Seen& box = script.seen.first();
        QVERIFY2(box.texts.contains(
                     QStringLiteral("当前启动的是原版 1.20.1，mods 目录里 %1 个模组一个都不会生效。").arg(jars)),
                 qPrintable(box.texts));
        QVERIFY(box.texts.contains(QStringLiteral("原版客户端没有模组加载器，读不到 mods 目录。\n给 1.20.1 装一个 Fabric "
                                                  "后这些模组才会被加载；Fabric API 这类前置模组也要一起装，否则依赖它的"
                                                  "模组会报错。\n还没装的话，去「模组」页点一次「安装 Fabric 并切换」也行。")));
        // Keeps just the three known labels, in the order of the box, so other buttons do not
        // disturb the comparison while a wrong order still fails it.
        QStringList offered;
        for (const QString& b : box.buttons)
            if (b == kInstallAndLaunch || b == kLaunchVanilla || b == kCancel)
                offered.append(b);
        QCOMPARE(offered, (QStringList{kInstallAndLaunch, kLaunchVanilla, kCancel}));
        // Holds after cancelling and closing too: out names the version asked for, and only the
        // return value says whether to launch.
        QCOMPARE(out, QStringLiteral("1.20.1"));
        QCOMPARE(m_meta.requestCount(), 0);
        QVERIFY(!QFileInfo::exists(gameDir() + QStringLiteral("/versions")));
        QCOMPARE(configOnDisk().value(QStringLiteral("lastVersion")).toString(), QStringLiteral("1.20.1"));
    }

    // A loader list that answered without the version ends in one box that
    // still lets the player launch vanilla; its detail fits the version.
    void noLoaderList_data()
    {
        QTest::addColumn<QString>("game");
        // 0 empty list, 4 only names that are no plain folder name
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("detail");
        // Which of the two details is expected depends on the form of the version: 24w14potato
        // gets the snapshot text, while 1.99 and 1.20.1 get the release text.
        const QString snapshot = QStringLiteral("这类快照 / 预览版经常没有对应加载器。\n可以先换一个正式版再装模组，或者照常启动原版。");
        const QString release = QStringLiteral("Fabric 的加载器列表里没有这个版本。\n可以换一个版本再装模组，或者照常启动原版。");
        QTest::newRow("snapshot without loader, vanilla") << QStringLiteral("24w14potato") << 0 << kLaunchVanilla << true << snapshot;
        QTest::newRow("snapshot without loader, cancel") << QStringLiteral("24w14potato") << 0 << kCancel << false << snapshot;
        QTest::newRow("release without loader, closed") << QStringLiteral("1.99") << 0 << QString() << false << release;
        // Used as folder names, these loader versions would lead out of the versions folder. They
        // must be dropped, which leaves a list with nothing usable and so the same box as an empty
        // list.
        QTest::newRow("hostile loader names") << QStringLiteral("1.20.1") << 4 << kCancel << false << release;
    }

    void noLoaderList()
    {
        QFETCH(QString, game);
        QFETCH(int, fault);
        QFETCH(QString, answer);
        QFETCH(bool, result);
        QFETCH(QString, detail);
        writeMods({QStringLiteral("sodium.jar")});
        const QString listPath = QStringLiteral("/v2/versions/loader/") + game;
        if (fault == 0)
            m_meta.route(listPath, FixtureRoute::json("[]"));
        else if (fault == 4)
            m_meta.route(listPath, FixtureRoute::json("[{\"loader\":{\"version\":\"../../evil\"}},"
                                                      "{\"loader\":{\"version\":\"a/b\"}}]"));
        // Answers are used in the order of the boxes: the first starts the install, the second
        // goes to the box that reports the failure.
        BoxScript script({kInstallAndLaunch, answer});
        QString out;
        QCOMPARE(modsupport::ensure(m_window.get(), game, &out), result);
        QCOMPARE(script.titles(), (QStringList{kFirstTitle, kFailTitle}));
        // The comparison of titles above has already left the case if there were not exactly two
        // boxes, so index 1 exists.
        const BoxScript::Seen& box = script.seen.at(1);
        QVERIFY2(box.texts.contains(QStringLiteral("Fabric 还没有发布 %1 的加载器。").arg(game)), qPrintable(box.texts));
        QVERIFY2(box.texts.contains(detail), qPrintable(box.texts));
        // The progress dialog has to be gone before this box appears, otherwise a modal window
        // would still stand beside the question.
        QVERIFY(!box.progressOpen);
        // A warning, like the first box.
        QCOMPARE(box.iconStyle, script.seen.first().iconStyle);
        // value(0) gives an empty string when no status line was seen, so that case fails the
        // comparison instead of reading past the list.
        QCOMPARE(script.statusLines.value(0), QStringLiteral("正在获取 %1 的 Fabric 版本…").arg(game));
        QCOMPARE(out, game);
        QVERIFY(m_meta.waitForRequests(1));
        QCOMPARE(m_meta.requests().first().path, listPath);
        QVERIFY(!QFileInfo::exists(gameDir() + QStringLiteral("/versions")));
        QCOMPARE(RiviviziConfig::instance().lastVersion, QStringLiteral("1.20.1"));
    }

    // No list came at all (service failing, switched off, too slow): the box
    // says it was the network, with the reason, never that the version has
    // no loader; 重试 asks again.
    void loaderListUnreachable_data()
    {
        QTest::addColumn<QString>("game");
        // 1 503, 2 404, 3 slower than the wait, 5 switched off, 6 503 once then served
        QTest::addColumn<int>("fault");
        QTest::addColumn<QStringList>("answers");   // after the first box
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("reason");
        QTest::newRow("service fails, vanilla") << QStringLiteral("1.20.1") << 1 << QStringList{kLaunchVanilla} << true
                                                << QStringLiteral("服务器返回 503：127.0.0.21 暂时不可用，请稍后重试");
        QTest::newRow("service answers 404, closed") << QStringLiteral("1.20.1") << 2 << QStringList{QString()} << false
                                                     << QStringLiteral("服务器返回 404：找不到 127.0.0.21");
        QTest::newRow("list too slow, vanilla") << QStringLiteral("1.20.4") << 3 << QStringList{kLaunchVanilla} << true
                                                << QStringLiteral("等待 Fabric 版本列表超时");
        QTest::newRow("service switched off, cancel") << QStringLiteral("1.20.1") << 5 << QStringList{kCancel} << false
                                                      << QStringLiteral("无法连接 127.0.0.1：连接被拒绝");
        QTest::newRow("retried after a failure") << QStringLiteral("1.20.1") << 6 << QStringList{QStringLiteral("重试")}
                                                 << true << QStringLiteral("服务器返回 503：127.0.0.21 暂时不可用，请稍后重试");
    }

    void loaderListUnreachable()
    {
        QFETCH(QString, game);
        QFETCH(int, fault);
        QFETCH(QStringList, answers);
        QFETCH(bool, result);
        QFETCH(QString, reason);
        writeMods({QStringLiteral("sodium.jar")});
        const QString listPath = QStringLiteral("/v2/versions/loader/") + game;
        const QByteArray list = loaderfixtures::read(QStringLiteral("fabric-loader-1.20.1.json"));
        // Fault 2 has no branch: init() cleared the routes, and a path without a route is answered
        // with 404. For fault 3 the server holds its answer for 3000 ms, far beyond the scaled
        // wait of 45 ms, so the timeout is sure to come first.
        if (fault == 1)
            m_meta.route(listPath, FixtureRoute::status(503, "busy"));
        else if (fault == 3)
            m_meta.route(listPath, FixtureRoute::json(list).delayHeaders(3000));
        else if (fault == 5)
            m_env.pointServices(QJsonObject{{QStringLiteral("fabricMeta"), QStringLiteral("http://127.0.0.1:9")},
                                            {QStringLiteral("gameLibraries"), m_maven.origin()}});
        // serveFabric() has to come first, since the next call replaces its list route. Both
        // requests of the first round get a 503; the one sent after 重试 is the third and receives
        // the list.
        if (fault == 6) {
            serveFabric(game);
            m_meta.route(listPath, FixtureRoute::json(list).failFirst(2, 503));   // the first round's two tries
        }
        // A 45 s wait at this scale is 45 ms.
        WaitScale scale(fault == 3 ? 0.001 : 1.0);
        BoxScript script(QStringList{kInstallAndLaunch} + answers);
        QString out;
        const bool launch = modsupport::ensure(m_window.get(), game, &out);
        // Put back before the first comparison, because a failing QCOMPARE returns at once and
        // would leave the following cases pointed at the closed port.
        if (fault == 5)
            m_env.pointServices(QJsonObject{{QStringLiteral("fabricMeta"), m_meta.origin()},
                                            {QStringLiteral("gameLibraries"), m_maven.origin()}});
        QCOMPARE(launch, result);
        QCOMPARE(script.titles().mid(0, 2), (QStringList{kFirstTitle, QStringLiteral("获取 Fabric 版本失败")}));
        const BoxScript::Seen& box = script.seen.at(1);
        QVERIFY2(box.texts.contains(QStringLiteral("无法获取 Fabric 版本列表：") + reason), qPrintable(box.texts));
        // Phrases from the boxes of noLoaderList(). Finding one here would mean that a network
        // failure was taken for a version without a loader.
        QVERIFY2(!box.texts.contains(QStringLiteral("还没有发布")) && !box.texts.contains(QStringLiteral("快照")),
                 qPrintable(box.texts));
        for (const QString& button : {QStringLiteral("重试"), kLaunchVanilla, kCancel})
            QVERIFY2(box.buttons.contains(button), qPrintable(box.buttons.join('|')));
        // With the retry, the second round must end without a further box, so exactly two titles
        // remain and out names the new profile.
        if (fault == 6) {
            QCOMPARE(script.titles().size(), 2);
            QCOMPARE(out, game + QStringLiteral("-fabric-0.16.9"));
        } else {
            QCOMPARE(out, game);
            QCOMPARE(RiviviziConfig::instance().lastVersion, QStringLiteral("1.20.1"));
        }
    }

    // The newest loader of the list is installed; its profile is launched
    // and the three settings are saved.
    void installSucceeds_data()
    {
        QTest::addColumn<bool>("nullOut");
        QTest::newRow("with out") << false;
        QTest::newRow("without out") << true;
    }

    void installSucceeds()
    {
        QFETCH(bool, nullOut);
        writeMods({QStringLiteral("sodium.jar"), QStringLiteral("fabric-api.jar")});
        // Everything needed is served, so the only answer queued is the one for the first box; any
        // further box shows up in the titles.
        serveFabric();
        const QString id = QStringLiteral("1.20.1-fabric-0.16.9");
        BoxScript script({kInstallAndLaunch});
        QString out;
        QVERIFY(modsupport::ensure(m_window.get(), QStringLiteral("1.20.1"), nullOut ? nullptr : &out));
        QCOMPARE(script.titles(), QStringList{kFirstTitle});
        // With null passed, out is never handed over and stays empty; the install and the settings
        // below must come out the same in both rows.
        QCOMPARE(out, nullOut ? QString() : id);
        const RiviviziConfig& config = RiviviziConfig::instance();
        QCOMPARE(config.lastVersion, id);
        QCOMPARE(config.lastLoader, QStringLiteral("fabric"));
        QCOMPARE(config.fabricLoader, QStringLiteral("0.16.9"));
        const QJsonObject saved = configOnDisk();
        QCOMPARE(saved.value(QStringLiteral("lastVersion")).toString(), id);
        QCOMPARE(saved.value(QStringLiteral("lastLoader")).toString(), QStringLiteral("fabric"));
        QCOMPARE(saved.value(QStringLiteral("fabricLoader")).toString(), QStringLiteral("0.16.9"));
        QVERIFY(QFileInfo::exists(profileFile(id)));
        for (const QString& path : kLibraryPaths)
            QVERIFY2(QFileInfo::exists(gameDir() + QStringLiteral("/libraries/") + path), qPrintable(path));
        // One request shows that the install ran once and needed no retry.
        QCOMPARE(requestsTo(QStringLiteral("/v2/versions/loader/1.20.1/0.16.9/profile/json")), 1);
        QCOMPARE(script.statusLines.value(0), QStringLiteral("正在获取 1.20.1 的 Fabric 版本…"));
        QVERIFY(script.progressWasModal);
        // No progress dialog outlives the call.
        QTest::qWait(50);
        // topLevelWidgets() lists hidden windows as well, so a dialog that was merely hidden would
        // be found too. The short wait before it gives a deferred deletion time to happen.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!dynamic_cast<FabricProgressDialog*>(w));
    }

    // A failed install shows what the install said, with its cause, offers
    // 重试, and changes nothing.
    void installFails_data()
    {
        QTest::addColumn<int>("fault");   // 0 profile missing, 1 a library missing, 2 profile service refuses
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("message");
        const QString missing = QStringLiteral("无法获取 Fabric 加载器信息：服务器返回 404：找不到 127.0.0.21");
        QTest::newRow("no profile, vanilla") << 0 << kLaunchVanilla << true << missing;
        QTest::newRow("no profile, cancel") << 0 << kCancel << false << missing;
        // One library answers 404 while the others are served, hence the count of 1 in the
        // message.
        QTest::newRow("library missing, closed")
            << 1 << QString() << false << QStringLiteral("Fabric 安装失败：1 个运行库下载失败");
        QTest::newRow("profile service refuses, cancel")
            << 2 << kCancel << false << QStringLiteral("无法获取 Fabric 加载器信息：无法连接 127.0.0.1：连接被拒绝");
    }

    void installFails()
    {
        QFETCH(int, fault);
        QFETCH(QString, answer);
        QFETCH(bool, result);
        QFETCH(QString, message);
        writeMods({QStringLiteral("sodium.jar")});
        // Sets up the full service first; the branches below then replace a single answer, so each
        // fault is the only thing wrong.
        serveFabric();
        if (fault == 0)
            m_meta.route(QStringLiteral("/v2/versions/loader/1.20.1/0.16.9/profile/json"), FixtureRoute::status(404));
        else if (fault == 1)
            m_maven.route(QLatin1Char('/') + kLibraryPaths.at(2), FixtureRoute::status(404));
        // The service goes away while its (slowed) list is on the way, so
        // the profile request that follows is refused.
        if (fault == 2)
            m_meta.route(QStringLiteral("/v2/versions/loader/1.20.1"),
                         FixtureRoute::json(loaderfixtures::read(QStringLiteral("fabric-loader-1.20.1.json")))
                             .delayHeaders(500));
        // Polls every 10 ms, started for fault 2 only. Once the list request has reached the
        // server, the address is switched while that answer is held back for 500 ms. The list
        // still arrives from the old address, but the profile request goes to the closed port.
        // Switching before the call would make the list fail instead and bring up a different box.
        QTimer away;
        away.setInterval(10);
        // The lambda uses locals by reference. That holds because the timer is itself a local and
        // its connection ends with it.
        connect(&away, &QTimer::timeout, [&] {
            if (m_meta.requestCount() == 0)
                return;
            away.stop();
            m_env.pointServices(QJsonObject{{QStringLiteral("fabricMeta"), QStringLiteral("http://127.0.0.1:9")},
                                            {QStringLiteral("gameLibraries"), m_maven.origin()}});
        });
        if (fault == 2)
            away.start();
        BoxScript script({kInstallAndLaunch, answer});
        QString out;
        const bool launch = modsupport::ensure(m_window.get(), QStringLiteral("1.20.1"), &out);
        // Done for all three faults and ahead of the comparisons, so a failing one cannot leave
        // the services switched.
        m_env.pointServices(QJsonObject{{QStringLiteral("fabricMeta"), m_meta.origin()},
                                        {QStringLiteral("gameLibraries"), m_maven.origin()}});
        QCOMPARE(launch, result);
        QCOMPARE(script.titles(), (QStringList{kFirstTitle, kFailTitle}));
        const BoxScript::Seen& box = script.seen.at(1);
        QVERIFY2(box.texts.contains(message), qPrintable(box.texts));
        for (const QString& button : {QStringLiteral("重试"), kLaunchVanilla, kCancel})
            QVERIFY2(box.buttons.contains(button), qPrintable(box.buttons.join('|')));
        QVERIFY(!box.texts.contains(QStringLiteral("这类快照")));
        QVERIFY(!box.progressOpen);
        // Danger, not the first box's warning.
        QVERIFY(!box.iconStyle.isEmpty());
        // The first box's icon is the measure: the two styles must differ here, while
        // noLoaderList() requires them to be equal.
        QVERIFY(box.iconStyle != script.seen.first().iconStyle);
        QCOMPARE(out, QStringLiteral("1.20.1"));
        QCOMPARE(RiviviziConfig::instance().lastVersion, QStringLiteral("1.20.1"));
        QCOMPARE(configOnDisk().value(QStringLiteral("lastVersion")).toString(), QStringLiteral("1.20.1"));
        // 0.14.0 is the value written by init(), so this proves that the loader setting was not
        // saved before the install had succeeded.
        QCOMPARE(configOnDisk().value(QStringLiteral("fabricLoader")).toString(), QStringLiteral("0.14.0"));
    }

    // 重试 after a failed install tries the same loader again; once the
    // profile comes, the new profile is launched.
    void installRetried()
    {
        writeMods({QStringLiteral("sodium.jar")});
        serveFabric();
        const QString profilePath = QStringLiteral("/v2/versions/loader/1.20.1/0.16.9/profile/json");
        // The install's three tries of the first round fail.
        m_meta.route(profilePath, FixtureRoute::json(profile()).failFirst(3, 404));
        // One 重试 is enough: the first round uses up the three failing answers, so the next request
        // for the profile is served.
        BoxScript script({kInstallAndLaunch, QStringLiteral("重试")});
        QString out;
        QVERIFY(modsupport::ensure(m_window.get(), QStringLiteral("1.20.1"), &out));
        QCOMPARE(script.titles(), (QStringList{kFirstTitle, kFailTitle}));
        QVERIFY2(script.seen.at(1).texts.contains(
                     QStringLiteral("无法获取 Fabric 加载器信息：服务器返回 404：找不到 127.0.0.21")),
                 qPrintable(script.seen.at(1).texts));
        const QString id = QStringLiteral("1.20.1-fabric-0.16.9");
        QCOMPARE(out, id);
        // Three failed tries of the first round plus one successful try of the second. A larger
        // number would mean that the retry repeated needlessly.
        QCOMPARE(requestsTo(profilePath), 4);
        QCOMPARE(RiviviziConfig::instance().lastVersion, id);
        QVERIFY(QFileInfo::exists(profileFile(id)));
        QTest::qWait(50);
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!dynamic_cast<FabricProgressDialog*>(w));
    }

    // Another install ending during the wait is not this one: it neither
    // ends the wait nor becomes the version to launch.
    void unrelatedInstallIsIgnored()
    {
        writeMods({QStringLiteral("sodium.jar")});
        serveFabric();
        // Our own profile is held for 2.5 s while the one for 0.16.8 is answered at once, so the
        // other install ends first, in the middle of our wait.
        m_meta.route(QStringLiteral("/v2/versions/loader/1.20.1/0.16.9/profile/json"),
                     FixtureRoute::json(profile()).delayHeaders(2500));
        m_meta.route(QStringLiteral("/v2/versions/loader/1.20.1/0.16.8/profile/json"), FixtureRoute::json(profile()));
        VersionManager* manager = VersionManager::instance();
        // Records the end of both installs in order; argument 0 is the success flag and argument 1
        // the version id.
        QSignalSpy finished(manager, &VersionManager::installFinished);
        // The other install starts once ours waits for its profile.
        QTimer starter;
        starter.setInterval(20);
        // Starting the other install from a timer is needed because ensure() blocks this function.
        // The request for our profile is the sign that our install is under way.
        connect(&starter, &QTimer::timeout, [&] {
            if (requestsTo(QStringLiteral("/v2/versions/loader/1.20.1/0.16.9/profile/json")) == 0)
                return;
            starter.stop();
            manager->installFabric(QStringLiteral("1.20.1"), QStringLiteral("0.16.8"));
        });
        starter.start();
        BoxScript script({kInstallAndLaunch});
        QString out;
        QVERIFY(modsupport::ensure(m_window.get(), QStringLiteral("1.20.1"), &out));
        // Two endings, the foreign one first. Without this order the case would prove nothing,
        // since ours would have been over before the other could interfere.
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("1.20.1-fabric-0.16.8"));
        QVERIFY(finished.at(0).at(0).toBool());
        QCOMPARE(finished.at(1).at(1).toString(), QStringLiteral("1.20.1-fabric-0.16.9"));
        QCOMPARE(out, QStringLiteral("1.20.1-fabric-0.16.9"));
        QCOMPARE(RiviviziConfig::instance().lastVersion, QStringLiteral("1.20.1-fabric-0.16.9"));
        // The saved loader must be the one chosen here, not 0.16.8, although that install also
        // succeeded.
        QCOMPARE(RiviviziConfig::instance().fabricLoader, QStringLiteral("0.16.9"));
        QCOMPARE(script.titles(), QStringList{kFirstTitle});
    }

    // The install watchdog's report names no version; it ends the wait as
    // a failure.
    void watchdogEndsTheWait()
    {
        // The profile is held for 60 s and the watchdog set to 1.5 s, so only the watchdog can end
        // the install. The old interval is read beforehand and put back before the first check, so
        // that a failure here does not leave the short one to later cases.
        writeMods({QStringLiteral("sodium.jar")});
        serveFabric(QStringLiteral("1.18.2"));
        m_meta.route(QStringLiteral("/v2/versions/loader/1.18.2/0.16.9/profile/json"),
                     FixtureRoute::json(profile()).delayHeaders(60000));
        VersionManager* manager = VersionManager::instance();
        const int interval = manager->watchdog().interval();
        manager->setWatchdogInterval(1500);
        BoxScript script({kInstallAndLaunch, kCancel});
        QString out;
        const bool result = modsupport::ensure(m_window.get(), QStringLiteral("1.18.2"), &out);
        manager->setWatchdogInterval(interval);
        QVERIFY(!result);
        QCOMPARE(script.titles(), (QStringList{kFirstTitle, kFailTitle}));
        QVERIFY2(script.seen.at(1).texts.contains(QStringLiteral("安装超时，已解锁，请重试")),
                 qPrintable(script.seen.at(1).texts));
        QCOMPARE(out, QStringLiteral("1.18.2"));
        // 1.20.1 is the setting from init(), not the 1.18.2 of this case: a failed install leaves
        // the stored choice alone.
        QCOMPARE(RiviviziConfig::instance().lastVersion, QStringLiteral("1.20.1"));
    }

    // An install that never ends is given up after the (scaled) ten minutes.
    void stalledInstallTimesOut()
    {
        // The profile is held for 60 s, well past the 18 s left for the install at this scale, so
        // the wait is bound to give up first. The watchdog keeps its normal interval here, which
        // tells this ending apart from that of watchdogEndsTheWait().
        writeMods({QStringLiteral("sodium.jar")});
        serveFabric(QStringLiteral("1.19.4"));
        m_meta.route(QStringLiteral("/v2/versions/loader/1.19.4/0.16.9/profile/json"),
                     FixtureRoute::json(profile()).delayHeaders(60000));
        // 1.35 s for the loader list, 18 s for the install.
        WaitScale scale(0.03);
        BoxScript script({kInstallAndLaunch, kLaunchVanilla});
        QString out;
        QVERIFY(modsupport::ensure(m_window.get(), QStringLiteral("1.19.4"), &out));
        QCOMPARE(script.titles(), (QStringList{kFirstTitle, kFailTitle}));
        // The text speaks of ten minutes whatever the scale; only the wait itself is shortened.
        QVERIFY2(script.seen.at(1).texts.contains(QStringLiteral("安装 Fabric 超时（10 分钟），请检查网络后重试。")),
                 qPrintable(script.seen.at(1).texts));
        QVERIFY(!script.seen.at(1).progressOpen);
        QCOMPARE(out, QStringLiteral("1.19.4"));
        QCOMPARE(RiviviziConfig::instance().lastLoader, QStringLiteral("vanilla"));
    }

    // The settings cannot be written after the install: the profile is
    // there and launched, and the player is told the choice was not kept.
    void unwritableConfigurationAfterTheInstall()
    {
        writeMods({QStringLiteral("sodium.jar")});
        serveFabric();
        const QString path = RiviviziConfig::configPath();
        // Keeps the exact bytes of the file, so that it can be put back as it was.
        const QByteArray before = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QVERIFY(QFile::remove(path));
        // A folder in the place of the file makes opening it for writing fail, whatever rights the
        // user running the test has, which taking away write permission would not ensure.
        QVERIFY(QDir().mkpath(path));
        BoxScript script({kInstallAndLaunch});
        QString out;
        const bool result = modsupport::ensure(m_window.get(), QStringLiteral("1.20.1"), &out);
        // Toasts are read straight after the call, and everything to be checked is gathered before
        // the file is restored. The checks come last, because a failing one would return and leave
        // the folder in place of the settings.
        const QStringList toasts = toastTexts(m_window.get());
        const bool folderKept = QFileInfo(path).isDir();
        QDir(path).removeRecursively();
        QFile restore(path);
        QVERIFY(restore.open(QIODevice::WriteOnly));
        restore.write(before);
        restore.close();

        QVERIFY(result);
        QCOMPARE(out, QStringLiteral("1.20.1-fabric-0.16.9"));
        // Shows that the folder was still in the way, so the save really failed and did not just
        // replace it.
        QVERIFY(folderKept);
        QVERIFY(QFileInfo::exists(profileFile(out)));
        // The choice holds in memory for this session even though it could not be written.
        QCOMPARE(RiviviziConfig::instance().lastVersion, out);
        QVERIFY2(toasts.contains(QStringLiteral("Fabric 已安装，但启动器设置没能保存：下次打开启动器时请重新选择 ") + out),
                 qPrintable(toasts.join(QLatin1Char('|'))));
    }

    // The dialog's bar starts at 0 of 1; totals of 0 are ignored and a new
    // total is set before the bar moves.
    void progressDialogBar()
    {
        FabricProgressDialog dialog(m_window.get(), QStringLiteral("安装 Fabric"), QStringLiteral("正在获取…"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("安装 Fabric"));
        QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
        // The card measures 360 by 140, and the shadow adds its margin on both sides: with a
        // margin of 10 the dialog would be 380 by 160.
        QCOMPARE(dialog.minimumSize(), QSize(360 + 2 * dialog.shadowMargin, 140 + 2 * dialog.shadowMargin));
        QCOMPARE(dialog.size(), dialog.minimumSize());
        QCOMPARE(dialog.statusLabel->text(), QStringLiteral("正在获取…"));
        QCOMPARE(dialog.statusLabel->textFormat(), Qt::PlainText);
        QCOMPARE(dialog.progressBar->minimum(), 0);
        QCOMPARE(dialog.progressBar->maximum(), 1);
        QCOMPARE(dialog.progressBar->value(), 0);
        QCOMPARE(dialog.progressBar->shownFraction(), 0.0);
        // A total of 0 would mean a division by zero, so the call changes neither the maximum nor
        // the fraction, although 5 lies beyond the maximum of 1.
        dialog.setProgress(5, 0);
        QCOMPARE(dialog.progressBar->maximum(), 1);
        QCOMPARE(dialog.progressBar->targetFraction(), 0.0);
        // The total has to be set first, since 2 lies outside the old range of 0 to 1. Then 2 of 8
        // gives 0.25, and 6 of 8 below gives 0.75. The target is compared, so the checks need not
        // wait for the bar to move.
        dialog.setProgress(2, 8);
        QCOMPARE(dialog.progressBar->maximum(), 8);
        QCOMPARE(dialog.progressBar->targetFraction(), 0.25);
        dialog.setProgress(6, 8);
        QCOMPARE(dialog.progressBar->targetFraction(), 0.75);
        // The label is plain text, so markup in a status message is shown as it stands and not
        // rendered.
        dialog.setStatus(QStringLiteral("<b>正在下载</b>"));
        QCOMPARE(dialog.statusLabel->text(), QStringLiteral("<b>正在下载</b>"));
    }
};

VR_UI_TEST_MAIN(ModSupportTest)
#include "tst_modsupport.moc"
