// The More page: its rail and stack of the five secondary pages, the show
// operations, the start-up hooks, the rail shadow and the account change
// relayed from a skin applied in the toolbox.
#include "foundation/RiviviziConfig.h"
#include "pages/AboutPage.h"
#include "pages/LuckyPage.h"
#include "pages/MorePage.h"
#include "pages/SettingsPage.h"
#include "pages/TutorialPage.h"
#include "tests/support/ProfileStandIn.h"
#include "tests/support/TestCa.h"
#include "tests/tools/skins/SkinTesting.h"
#include "tests/ui/UiTestMain.h"
#include "tools/ToolHubPage.h"
#include "tools/schematics/SchematicPage.h"
#include "tools/seedmap/ToolsPage.h"
#include "tools/skins/SkinLookupPage.h"
#include "ui/EdgeShadow.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"

#include <QFrame>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QThreadPool>

#include <memory>

namespace {

// The environment variables taken away before the first test and after each one, so that neither
// the calling shell nor an earlier row decides which page opens.
const char* const kHooks[] = {"MARROW_MORE_TOOLS", "MARROW_MORE_TUTORIAL", "MARROW_MORE_ABOUT", "MARROW_MORE_SEED",
                              "MARROW_MORE_SKIN",  "MARROW_MORE_SCHEMATIC", "MARROW_MORE_LUCKY"};

// Looks the button up by its object name, "moreEntry0" to "moreEntry4", independently of the
// page's own list, which railAndStack() compares with it. Gives null if there is none.
TesselButton* entry(MorePage* page, int index)
{
    return page->findChild<TesselButton*>(QStringLiteral("moreEntry%1").arg(index));
}

// Which entries are selected, as "01000", with the kind agreeing.
QString selection(MorePage* page)
{
    // Trouble is returned as text instead of a pattern, so a comparison with selected() fails and
    // prints the reason.
    QString out;
    for (int i = 0; i < 5; ++i) {
        TesselButton* b = entry(page, i);
        if (!b)
            return QStringLiteral("missing");
        const bool on = b->isChecked();
        // Being checked and looking selected are two separate properties of the button; they must
        // change together.
        if ((b->kind() == TesselButton::SegOn) != on)
            return QStringLiteral("kind disagrees at %1").arg(i);
        out += on ? QLatin1Char('1') : QLatin1Char('0');
    }
    return out;
}

// Builds the pattern that selection() gives when exactly one entry is on: selected(1) is "01000".
// The index must lie between 0 and 4.
QString selected(int index)
{
    QString out(5, QLatin1Char('0'));
    out[index] = QLatin1Char('1');
    return out;
}

} // namespace

// Environment variables, the theme's shadow switch and the configuration are global, so a test
// sets them before makePage() and cleanup() puts the first two back. The rail entry, the stack and
// the tool hub's own page are then compared, since one action can change the outer page, the inner
// one or both.
class MorePageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Owned by m_window through the Qt parent and gone as soon as that is reset.
    MorePage* m_page = nullptr;

    // Hooks and the shadow switch are read while the page is built, so they must be in place
    // before this call.
    void makePage()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1180, 760);
        m_page = new MorePage(m_window.get());
        m_page->setGeometry(0, 0, 1180, 760);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

private slots:
    void initTestCase()
    {
        // The tests destroy their windows one after another; without this, closing the last one
        // would make the application quit.
        QApplication::setQuitOnLastWindowClosed(false);
        TestEnv::outermost()->fenceServices();
        RiviviziConfig::instance().animations = false;
        for (const char* hook : kHooks)
            qunsetenv(hook);
    }

    void cleanup()
    {
        for (const char* hook : kHooks)
            qunsetenv(hook);
        // Restored here as well as in the test that turns it off, because a failed check returns
        // before the test can do so itself.
        themeShadows = true;
        m_page = nullptr;
        m_window.reset();
        // Comes after the page is destroyed, so that work it started in the background does not
        // run on into the next test.
        QThreadPool::globalInstance()->waitForDone();
    }

    void railAndStack()
    {
        makePage();
        // The order is the page index: the same number is used for the entry, its pageIndex
        // property and the place in the stack.
        const QStringList labels = {"设置", "工具箱", "测运气", "教程", "关于"};
        QCOMPARE(m_page->entries.size(), 5);
        for (int i = 0; i < 5; ++i) {
            TesselButton* b = entry(m_page, i);
            QVERIFY(b);
            QCOMPARE(m_page->entries.at(i), b);
            QCOMPARE(b->text(), labels.at(i));
            QCOMPARE(b->property("pageIndex").toInt(), i);
            QVERIFY(b->isCheckable());
            QCOMPARE(b->height(), 32);
        }
        QCOMPARE(m_page->rail->objectName(), QStringLiteral("navRail"));
        QCOMPARE(m_page->rail->width(), 150);
        QCOMPARE(m_page->stack->count(), 5);
        // Each accessor must return the very widget at its place in the stack; the casts below
        // then make sure of its type.
        QCOMPARE(m_page->stack->widget(0), m_page->settingsPage());
        QCOMPARE(m_page->stack->widget(1), m_page->toolHub());
        QCOMPARE(m_page->stack->widget(2), m_page->luckyPage());
        QCOMPARE(m_page->stack->widget(3), m_page->tutorialPage());
        QCOMPARE(m_page->stack->widget(4), m_page->aboutPage());
        QVERIFY(qobject_cast<SettingsPage*>(m_page->stack->widget(0)));
        QVERIFY(qobject_cast<ToolHubPage*>(m_page->stack->widget(1)));
        QVERIFY(qobject_cast<LuckyPage*>(m_page->stack->widget(2)));
        QVERIFY(qobject_cast<TutorialPage*>(m_page->stack->widget(3)));
        QVERIFY(qobject_cast<AboutPage*>(m_page->stack->widget(4)));
        // These three pages live inside the tool hub, and the page only passes them on.
        QCOMPARE(m_page->toolsPage(), m_page->toolHub()->toolsPage());
        QCOMPARE(m_page->skinLookupPage(), m_page->toolHub()->skinLookupPage());
        QCOMPARE(m_page->schematicPage(), m_page->toolHub()->schematicPage());
        QCOMPARE(m_page->currentPage(), 0);
        QCOMPARE(selection(m_page), selected(0));
    }

    void clicksSwitchAndOutOfRangeChangesNothing()
    {
        makePage();
        // Visits each of the five pages and ends on 3, which the check for bad numbers below takes
        // as its starting point.
        for (int i : {4, 2, 3, 1, 0, 3}) {
            QTest::mouseClick(entry(m_page, i), Qt::LeftButton);
            QCOMPARE(m_page->stack->currentIndex(), i);
            QCOMPARE(selection(m_page), selected(i));
            // Clicking the selected entry again keeps it selected.
            QTest::mouseClick(entry(m_page, i), Qt::LeftButton);
            QCOMPARE(m_page->stack->currentIndex(), i);
            QCOMPARE(selection(m_page), selected(i));
            QCOMPARE(entry(m_page, i)->kind(), int(TesselButton::SegOn));
        }
        // -1 and 5 lie just outside the valid range of 0 to 4. A bad number must leave both the
        // stack and the rail as they are, not clear the selection.
        for (int bad : {-1, 5, 99}) {
            m_page->setPage(bad);
            QCOMPARE(m_page->stack->currentIndex(), 3);
            QCOMPARE(selection(m_page), selected(3));
        }
    }

    void showOperations()
    {
        makePage();
        // hubPage is the tool hub's page after the call, whether or not the call has anything to
        // do with the hub.
        struct Case {
            void (MorePage::*show)();
            int page;
            int hubPage;
        };
        // The order is part of the test, because the hub keeps its page from call to call.
        // showSchematic sets it to 2 and showAbout leaves it there; showSeedMap sets 0, which
        // showLucky keeps; showSkinLookup sets 1, which lasts through the tutorial and the
        // settings. Moving a row changes the expected hub pages.
        const Case cases[] = {
            {&MorePage::showSchematic, 1, 2}, {&MorePage::showAbout, 4, 2},    {&MorePage::showSeedMap, 1, 0},
            {&MorePage::showLucky, 2, 0},     {&MorePage::showSkinLookup, 1, 1}, {&MorePage::showTutorial, 3, 1},
            {&MorePage::showSettings, 0, 1},
        };
        for (const Case& c : cases) {
            (m_page->*c.show)();
            QCOMPARE(m_page->stack->currentIndex(), c.page);
            QCOMPARE(selection(m_page), selected(c.page));
            QCOMPARE(m_page->toolHub()->currentPage(), c.hubPage);
        }
    }

    // The last three rows set two hooks each. With schematic and lucky both take effect: the hub
    // is left on 2 while the outer page ends on 2 as well, the lucky one. The tools and tutorial
    // row lists the names the other way round, yet the tutorial wins, so the page's own order
    // decides and not the order of setting.
    void hooks_data()
    {
        QTest::addColumn<QStringList>("set");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("hubPage");
        QTest::newRow("none") << QStringList() << 0 << 0;
        QTest::newRow("settings") << QStringList{"MARROW_MORE_SETTINGS"} << 0 << 0;
        QTest::newRow("tools") << QStringList{"MARROW_MORE_TOOLS"} << 1 << 0;
        QTest::newRow("tutorial") << QStringList{"MARROW_MORE_TUTORIAL"} << 3 << 0;
        QTest::newRow("about") << QStringList{"MARROW_MORE_ABOUT"} << 4 << 0;
        QTest::newRow("seed") << QStringList{"MARROW_MORE_SEED"} << 1 << 0;
        QTest::newRow("skin") << QStringList{"MARROW_MORE_SKIN"} << 1 << 1;
        QTest::newRow("schematic") << QStringList{"MARROW_MORE_SCHEMATIC"} << 1 << 2;
        QTest::newRow("lucky") << QStringList{"MARROW_MORE_LUCKY"} << 2 << 0;
        QTest::newRow("schematic and lucky") << QStringList{"MARROW_MORE_SCHEMATIC", "MARROW_MORE_LUCKY"} << 2 << 2;
        QTest::newRow("about and skin") << QStringList{"MARROW_MORE_ABOUT", "MARROW_MORE_SKIN"} << 1 << 1;
        QTest::newRow("tools and tutorial") << QStringList{"MARROW_MORE_TUTORIAL", "MARROW_MORE_TOOLS"} << 3 << 0;
    }

    // Only presence counts (an empty value too); a later hook wins.
    void hooks()
    {
        QFETCH(QStringList, set);
        QFETCH(int, page);
        QFETCH(int, hubPage);
        for (const QString& name : set)
            qputenv(name.toLatin1().constData(), QByteArray());
        makePage();
        QCOMPARE(m_page->stack->currentIndex(), page);
        QCOMPARE(selection(m_page), selected(page));
        QCOMPARE(m_page->toolHub()->currentPage(), hubPage);
    }

    void shadowOffAtConstruction()
    {
        // The page decides about the shadow while it is built, so this has to come before
        // makePage().
        themeShadows = false;
        makePage();
        QVERIFY(!m_page->railShadow);
        QVERIFY(!m_page->findChild<EdgeShadow*>(QStringLiteral("moreRailShadow")));
        // Turned on later: still none, and a resize only resizes.
        themeShadows = true;
        m_page->resize(1000, 700);
        // Lets the resize and layout events through before the geometry is read.
        QApplication::processEvents();
        QVERIFY(!m_page->findChild<EdgeShadow*>(QStringLiteral("moreRailShadow")));
        QCOMPARE(m_page->size(), QSize(1000, 700));
        QCOMPARE(m_page->rail->height(), 700);
    }

    void shadowOnFollowsTheRail()
    {
        themeShadows = true;
        makePage();
        auto* shadow = m_page->findChild<EdgeShadow*>(QStringLiteral("moreRailShadow"));
        QVERIFY(shadow);
        QCOMPARE(shadow, m_page->railShadow);
        QCOMPARE(shadow->side(), 2);
        QCOMPARE(shadow->parentWidget(), m_page);
        // Growing and shrinking are both tried, so a shadow placed only once would be found out.
        for (const QSize size : {QSize(1000, 640), QSize(1300, 820)}) {
            m_page->resize(size);
            QApplication::processEvents();
            // The shadow reaches 14 pixels beyond the rail on each side: a rail of 150 by 640
            // needs a shadow of 178 by 668.
            QCOMPARE(shadow->geometry(), m_page->rail->geometry().adjusted(-14, -14, 14, 14));
            // Stack under the shadow, the shadow under the rail.
            const QObjectList order = m_page->children();
            // Child widgets are painted in the order of this list, so a later one lies on top. The
            // shadow has to cover the stack but not the rail.
            QVERIFY(order.indexOf(m_page->stack) < order.indexOf(shadow));
            QVERIFY(order.indexOf(shadow) < order.indexOf(m_page->rail));
        }
    }

    void appliedSkinGivesOneAccountChange()
    {
        QVERIFY2(TestCa::isValid(), qPrintable(TestCa::errorString()));
        TestEnv env;
        // Loaded under the new environment; animations are switched off again afterwards, as
        // loading may bring back the stored setting.
        RiviviziConfig::instance().load();
        RiviviziConfig::instance().animations = false;
        env.fenceServices();
        ProfileStandIn mojang;
        env.pointServices(mojang.serviceEntries(), TestCa::caFile());
        const QString skinPath = QStringLiteral("/texture/Steve");
        mojang.addPlayer(QStringLiteral("Steve"), QStringLiteral("abcd0000000000000000000000000001"),
                         {ProfileStandIn::texturesValue(mojang.textureAddress(skinPath), QString(), QString())});
        // Uses the same path as the address in the player's profile, so the lookup can follow that
        // address to the picture.
        mojang.textures.route(skinPath, FixtureRoute::bytes(skintest::png(skintest::sampleSkin()), "image/png"));
        Account account;
        account.name = QStringLiteral("Alex");
        // Applying a skin needs a current account to receive it; this one starts without a skin,
        // which gives the later check its meaning.
        RiviviziConfig::instance().accounts = {account};
        RiviviziConfig::instance().currentAccountIndex = 0;

        makePage();
        // Set up before the first click, so that a signal sent too early, by opening the page or
        // by the search, is counted as well.
        QSignalSpy changed(m_page, &MorePage::accountChanged);
        QTest::mouseClick(entry(m_page, 1), Qt::LeftButton);
        // Entry 1 of the hub is the skin lookup, just as entry 1 of the rail is the toolbox.
        QTest::mouseClick(m_page->toolHub()->entries.at(1), Qt::LeftButton);
        SkinLookupPage* lookup = m_page->skinLookupPage();
        lookup->input()->setText(QStringLiteral("Steve"));
        QTest::mouseClick(lookup->queryButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!lookup->isBusy(), 30000);
        // Looking a player up must not count as a change of the account; only applying the skin
        // does.
        QCOMPARE(changed.count(), 0);
        QTest::mouseClick(lookup->actionButtons().at(0), Qt::LeftButton);
        // Read without waiting: the signal has to arrive during the click.
        QCOMPARE(changed.count(), 1);
        QVERIFY(changed.at(0).isEmpty());
        QVERIFY(!RiviviziConfig::instance().accounts.at(0).skin.isEmpty());
        // Gives a second, delayed signal time to arrive, so that the same change is not reported
        // twice unnoticed.
        QTest::qWait(100);
        QCOMPARE(changed.count(), 1);

        m_page = nullptr;
        m_window.reset();
        QThreadPool::globalInstance()->waitForDone();
    }
};

VR_UI_TEST_MAIN(MorePageTest)
#include "tst_morepage.moc"
