// The mods page's warning bar button against loopback Fabric meta and
// Maven: the offer installs Fabric for the vanilla launch version, the page
// follows the new profile and says so; declining changes nothing.
#include "foundation/RiviviziConfig.h"
#include "game/VersionManager.h"
#include "mods/ModsPage.h"
#include "tests/game/LoaderFixtures.h"
#include "tests/mods/BoxScript.h"
#include "tests/mods/ModsPageKit.h"
#include "tests/ui/UiTestMain.h"
#include "ui/TesselButton.h"

#include <QLabel>
#include <QSignalSpy>

using namespace modspagekit;

namespace {

// Repository paths without a leading slash; initTestCase adds it when it routes them. The game
// version 1.20.1 and the loader version 0.16.9 recur in the routes and in the profile id the cases
// expect, so they have to change together.
const QStringList kLibraryPaths = {
    QStringLiteral("org/ow2/asm/asm/9.7.1/asm-9.7.1.jar"),
    QStringLiteral("net/fabricmc/sponge-mixin/0.15.4+mixin.0.8.7/sponge-mixin-0.15.4+mixin.0.8.7.jar"),
    QStringLiteral("net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar"),
    QStringLiteral("net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar"),
};

} // namespace

// Each case starts from vanilla 1.20.1 with one disabled jar, presses the warning button and lets
// a BoxScript answer the boxes. Qt Test runs the slots in the order they are declared, and the
// order matters here: a toast left by a successful switch would spoil a later check that no such
// toast is up.
class ModsPageFabricTest : public QObject {
    Q_OBJECT

    PageRig m_rig;
    FixtureServer m_meta{QStringLiteral("127.0.0.21")};
    FixtureServer m_maven{QStringLiteral("127.0.0.22")};

    ModsPage* page() const { return m_rig.page; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_rig.start());
        QJsonObject entries = m_rig.platforms.serviceEntries();
        entries.insert(QStringLiteral("fabricMeta"), m_meta.origin());
        entries.insert(QStringLiteral("gameLibraries"), m_maven.origin());
        TestEnv::outermost()->pointServices(entries);
        m_meta.route(QStringLiteral("/v2/versions/loader/1.20.1"),
                     FixtureRoute::json(loaderfixtures::read(QStringLiteral("fabric-loader-1.20.1.json"))));
        // The stored profile carries @MAVEN@ where a repository address belongs; putting in the
        // origin of m_maven leads the library downloads to the loopback server.
        m_meta.route(QStringLiteral("/v2/versions/loader/1.20.1/0.16.9/profile/json"),
                     FixtureRoute::json(loaderfixtures::read(QStringLiteral("fabric-profile-1.20.1-0.16.9.json"))
                                            .replace("@MAVEN@", m_maven.origin().toUtf8())));
        for (const QString& path : kLibraryPaths)
            m_maven.route(QLatin1Char('/') + path, FixtureRoute::bytes("jar of " + path.toUtf8()));
        RiviviziConfig::instance().useBmclapi = false;
    }

    void init()
    {
        QVERIFY(m_rig.startCase(QStringLiteral("1.20.1"), QStringLiteral("vanilla")));
        // A disabled jar is enough to raise the warning: the text checked below counts it as 1.
        QVERIFY(writeFile(modsFolder() + QStringLiteral("/sodium.jar.disabled")));
        // The version manager is a singleton that outlives a case, so what an earlier case
        // resolved is dropped before the page looks again.
        VersionManager::instance()->clearResolvedCache();
        page()->refresh();
        // Waiting here keeps the page's opening requests from running into the click of the case.
        QVERIFY(PageRig::settled(page()));
        QVERIFY(page()->warnBar->isVisible());
        QCOMPARE(page()->warnLabel->text(), QStringLiteral("当前启动版本 1.20.1 是原版，mods 里的 1 个模组不会加载"));
    }

    void cleanup() { m_rig.endCase(); }

    // First: the toast of the switch below would still be up.
    void decliningChangesNothing_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancel") << QStringLiteral("取消");
        // The empty answer names no button, which is the way to leave the box without choosing.
        QTest::newRow("closed") << QString();
    }

    void decliningChangesNothing()
    {
        QFETCH(QString, answer);
        QSignalSpy changed(page(), &ModsPage::modsChanged);
        // Taken before the click and compared at the end, so a page that started another round
        // after a refusal would fail the case.
        const int id = page()->reqId;
        // The script has to exist before the click, because the box runs inside mouseClick; once
        // that call returns, the titles and texts have been collected.
        BoxScript boxes({answer});
        QTest::mouseClick(page()->warnButton, Qt::LeftButton);
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("安装 Fabric 并切换")});
        // Nothing is about to launch: the box offers no launch.
        const QStringList buttons = boxes.seen.first().buttons;
        QVERIFY2(buttons.contains(QStringLiteral("安装并切换")) && buttons.contains(QStringLiteral("取消")),
                 qPrintable(buttons.join('|')));
        for (const QString& launchWord : {QStringLiteral("安装 Fabric 并启动"), QStringLiteral("仍然启动原版")})
            QVERIFY2(!buttons.contains(launchWord), qPrintable(buttons.join('|')));
        QVERIFY(!boxes.seen.first().texts.contains(QStringLiteral("当前启动的是原版")));
        QCOMPARE(RiviviziConfig::instance().lastVersion, QStringLiteral("1.20.1"));
        QVERIFY(page()->warnBar->isVisible());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(page()->reqId, id);
        for (const QString& t : toastTexts(&m_rig.window))
            QVERIFY2(!t.startsWith(QStringLiteral("已切换到")), qPrintable(t));
    }

    // The profile is not there on the first round: the failure names its
    // cause and offers 重试, which installs and switches; 取消 changes nothing.
    void failedInstallSaysWhyAndRetries_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("switched");
        // Cancel first: the switch's toast would still be up.
        QTest::newRow("cancel") << QStringLiteral("取消") << false;
        QTest::newRow("retry") << QStringLiteral("重试") << true;
    }

    void failedInstallSaysWhyAndRetries()
    {
        QFETCH(QString, answer);
        QFETCH(bool, switched);
        // This replaces the route of initTestCase for the same path: three answers of 404, then
        // the profile. The first install uses up the three failures, so a retry gets through.
        const QString profilePath = QStringLiteral("/v2/versions/loader/1.20.1/0.16.9/profile/json");
        const QByteArray profile = loaderfixtures::read(QStringLiteral("fabric-profile-1.20.1-0.16.9.json"))
                                       .replace("@MAVEN@", m_maven.origin().toUtf8());
        m_meta.route(profilePath, FixtureRoute::json(profile).failFirst(3, 404));   // the install's three tries
        QSignalSpy changed(page(), &ModsPage::modsChanged);
        // The answers are used in order, the first for the offer and the second for the failure
        // box. The two expected titles also show that a retry goes straight to the install without
        // asking again.
        BoxScript boxes({QStringLiteral("安装并切换"), answer});
        QTest::mouseClick(page()->warnButton, Qt::LeftButton);
        // The plain route is put back before the checks, since a failing QCOMPARE leaves the
        // function at once and would hand the failing route to the next case.
        m_meta.route(profilePath, FixtureRoute::json(profile));
        QCOMPARE(boxes.titles(), (QStringList{QStringLiteral("安装 Fabric 并切换"), QStringLiteral("安装 Fabric 失败")}));
        const BoxScript::Seen& failure = boxes.seen.at(1);
        QVERIFY2(failure.texts.contains(QStringLiteral("无法获取 Fabric 加载器信息：服务器返回 404：找不到 127.0.0.21")),
                 qPrintable(failure.texts));
        QVERIFY2(failure.buttons.contains(QStringLiteral("重试")) && failure.buttons.contains(QStringLiteral("取消")),
                 qPrintable(failure.buttons.join('|')));
        const QString id = QStringLiteral("1.20.1-fabric-0.16.9");
        // One flag decides the four outcomes: after a retry the new id is the launch version, the
        // bar is hidden, modsChanged came once and the toast is up; after cancelling it is the
        // reverse of each.
        QCOMPARE(RiviviziConfig::instance().lastVersion, switched ? id : QStringLiteral("1.20.1"));
        QCOMPARE(page()->warnBar->isVisible(), !switched);
        QCOMPARE(changed.count(), switched ? 1 : 0);
        QCOMPARE(toastTexts(&m_rig.window).contains(QStringLiteral("已切换到 %1，模组会被加载").arg(id)), switched);
        QVERIFY(PageRig::settled(page()));
    }

    void installsFabricAndSwitches()
    {
        QSignalSpy changed(page(), &ModsPage::modsChanged);
        BoxScript boxes({QStringLiteral("安装并切换")});
        QTest::mouseClick(page()->warnButton, Qt::LeftButton);
        const QString id = QStringLiteral("1.20.1-fabric-0.16.9");
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("安装 Fabric 并切换")});
        QCOMPARE(RiviviziConfig::instance().lastVersion, id);
        // A single arg() fills both %1, giving
        // versions/1.20.1-fabric-0.16.9/1.20.1-fabric-0.16.9.json, so the profile is on disk and
        // not just named in the settings.
        QVERIFY(QFileInfo::exists(RiviviziConfig::instance().gameDir + QStringLiteral("/versions/%1/%1.json").arg(id)));
        QVERIFY(!page()->warnBar->isVisible());
        QCOMPARE(page()->filterSummary->text(), QStringLiteral("筛选：1.20.1 · FABRIC"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(toastTexts(&m_rig.window).contains(QStringLiteral("已切换到 %1，模组会被加载").arg(id)));
        QVERIFY(PageRig::settled(page()));
        // Checked after settling, because it tells which version the search has followed, while
        // the summary above is right as soon as the click returns.
        QCOMPARE(page()->searchedVersion, id);
    }
};

VR_UI_TEST_MAIN(ModsPageFabricTest)
#include "tst_modspagefabric.moc"
