// The tool hub: its rail of embedded pages and small tools, the dialogs each
// launcher opens, and the skin applied on the embedded lookup page.
#include "foundation/RiviviziConfig.h"
#include "tests/support/ProfileStandIn.h"
#include "tests/support/TestCa.h"
#include "tests/tools/items/ItemToolData.h"
#include "tests/tools/skins/SkinTesting.h"
#include "tests/ui/UiTestMain.h"
#include "tools/ToolHubPage.h"
#include "tools/schematics/SchematicPage.h"
#include "tools/seedmap/ToolsPage.h"
#include "tools/skins/SkinLookupPage.h"
#include "ui/TesselButton.h"
#include "ui/ToolDialog.h"

#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QThreadPool>

namespace {

// The rail's launcher buttons, in rail order.
QList<TesselButton*> launcherButtons(ToolHubPage* hub)
{
    // Going through launchers() in the outer loop gives the result its rail order, whatever order
    // findChildren returns. Buttons are matched by their text, so a launcher without a button
    // makes the list shorter instead of leaving a null in it.
    QList<TesselButton*> out;
    for (const auto& launcher : ToolHubPage::launchers()) {
        for (TesselButton* b : hub->findChildren<TesselButton*>()) {
            if (b->text() == launcher.first)
                out << b;
        }
    }
    return out;
}

// Top-level tool dialogs now alive.
QList<ToolDialog*> openDialogs()
{
    // Hidden dialogs count as well, since topLevelWidgets lists widgets whether shown or not. The
    // order says nothing about which dialog was opened first.
    QList<ToolDialog*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<ToolDialog*>(w))
            out << d;
    }
    return out;
}

// Deferred deletes happen on the next turns of the event loop.
void flushDeletes()
{
    // processEvents alone leaves deferred deletes waiting, so they are sent explicitly. Further
    // rounds pick up deletes that the destructors or handlers of an earlier round have posted.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace

// Drives a real hub in a shown window with mouse clicks. Each test builds its own hub through
// makeHub(), and cleanup() takes it down again together with the dialogs that were left open, so
// no test sees windows of the one before.
class ToolHubTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child. It is set to null before the window is reset, so it never
    // points at a deleted hub.
    ToolHubPage* m_hub = nullptr;

    void makeHub()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1180, 760);
        m_hub = new ToolHubPage(m_window.get());
        m_hub->setGeometry(0, 0, 1180, 760);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void closeAll()
    {
        // Closing is enough to destroy the dialogs because they carry WA_DeleteOnClose; the flush
        // then carries out the deletes, and openDialogs() no longer finds them.
        for (ToolDialog* d : openDialogs())
            d->close();
        flushDeletes();
    }

private slots:
    void initTestCase()
    {
        // Tests close windows in the middle of a run, and closing the last one would otherwise ask
        // the application to quit.
        QApplication::setQuitOnLastWindowClosed(false);
        RiviviziConfig::instance().animations = false;
        itemtooldata::write();
    }

    void cleanup()
    {
        // Runs after failed tests too. Dialogs go first because they have no parent and would
        // outlive the hub's window. The thread pool is emptied once the window is gone, and the
        // last flush handles deletes posted in the meantime.
        closeAll();
        m_hub = nullptr;
        m_window.reset();
        QThreadPool::globalInstance()->waitForDone();
        flushDeletes();
    }

    void railInOrder()
    {
        makeHub();
        // Entries are just the three embedded pages; launchers are buttons on the same rail but
        // are not part of this list.
        QCOMPARE(m_hub->entries.size(), 3);
        const QStringList embedded = {QStringLiteral("种子地图"), QStringLiteral("皮肤查询"), QStringLiteral("投影工坊")};
        for (int i = 0; i < 3; ++i) {
            auto* entry = qobject_cast<TesselButton*>(m_hub->entries.at(i));
            QVERIFY(entry);
            QCOMPARE(entry->objectName(), QStringLiteral("toolEntry%1").arg(i));
            QCOMPARE(entry->text(), embedded.at(i));
            QVERIFY(entry->isCheckable());
            QCOMPARE(entry->height(), 32);
        }
        QStringList labels;
        for (const auto& launcher : ToolHubPage::launchers())
            labels << launcher.first;
        QCOMPARE(labels, QStringList({"合成表查询", "格式化代码", "伤害计算", "皮革染色", "药水酿造", "铁砧成本",
                                      "命令生成器", "旗帜设计", "渐变文字"}));
        const QList<TesselButton*> launchers = launcherButtons(m_hub);
        QCOMPARE(launchers.size(), 9);
        for (TesselButton* b : launchers) {
            // A launcher opens a window instead of selecting a page, so it can't be checked and
            // has no toolEntry name.
            QVERIFY(!b->isCheckable());
            QVERIFY(b->objectName().isEmpty());
        }
        auto* rail = m_hub->findChild<QFrame*>(QStringLiteral("navRail"));
        QVERIFY(rail);
        QCOMPARE(rail->width(), 150);
        QCOMPARE(m_hub->stack->count(), 3);
        QCOMPARE(m_hub->stack->widget(0), m_hub->toolsPage());
        QCOMPARE(m_hub->stack->widget(1), m_hub->skinLookupPage());
        QCOMPARE(m_hub->stack->widget(2), m_hub->schematicPage());
        QCOMPARE(m_hub->currentPage(), 0);
    }

    void entriesSwitchPagesAndOutOfRangeIsIgnored()
    {
        makeHub();
        ToolsPage* tools = m_hub->toolsPage();
        SchematicPage* schematic = m_hub->schematicPage();
        // The hub starts on page 0, so each of these clicks changes the page. The sequence ends on
        // 2, the page which the out-of-range calls below must leave alone.
        for (int i : {2, 1, 0, 2}) {
            QTest::mouseClick(m_hub->entries.at(i), Qt::LeftButton);
            QCOMPARE(m_hub->currentPage(), i);
            QCOMPARE(m_hub->stack->currentIndex(), i);
            for (int j = 0; j < 3; ++j) {
                auto* entry = static_cast<TesselButton*>(m_hub->entries.at(j));
                QCOMPARE(entry->isChecked(), j == i);
                QCOMPARE(entry->kind(), j == i ? int(TesselButton::SegOn) : int(TesselButton::Seg));
            }
        }
        // 3 is the first index past the last page.
        for (int bad : {3, -1, 99}) {
            m_hub->setPage(bad);
            QCOMPARE(m_hub->currentPage(), 2);
            QCOMPARE(m_hub->stack->currentIndex(), 2);
            QVERIFY(static_cast<TesselButton*>(m_hub->entries.at(2))->isChecked());
        }
        // The embedded pages are the same objects after every switch.
        QCOMPARE(m_hub->toolsPage(), tools);
        QCOMPARE(m_hub->schematicPage(), schematic);
        QCOMPARE(m_hub->stack->count(), 3);
        // Launchers never look selected.
        for (TesselButton* b : launcherButtons(m_hub)) {
            QVERIFY(!b->isChecked());
            QCOMPARE(b->kind(), int(TesselButton::Seg));
        }
    }

    void everyLauncherOpensItsOwnWindow()
    {
        makeHub();
        const QStringList classes = {"CraftDialog", "FormatCodeDialog", "DamageDialog", "DyeDialog", "BrewDialog",
                                     "AnvilDialog", "CommandDialog", "BannerDialog", "GradientTextDialog"};
        const QList<TesselButton*> launchers = launcherButtons(m_hub);
        for (int i = 0; i < launchers.size(); ++i) {
            // Dialogs from earlier rounds stay open, so the new one is found as the difference
            // between the lists before and after the click.
            const QList<ToolDialog*> before = openDialogs();
            QTest::mouseClick(launchers.at(i), Qt::LeftButton);
            QList<ToolDialog*> opened;
            for (ToolDialog* d : openDialogs())
                if (!before.contains(d))
                    opened << d;
            QCOMPARE(opened.size(), 1);
            ToolDialog* dialog = opened.first();
            // The class name comes from the meta object of the actual type, and the list above has
            // to follow the order of launchers().
            QCOMPARE(QString::fromLatin1(dialog->metaObject()->className()), classes.at(i));
            QVERIFY(dialog->isWindow());
            QVERIFY(!dialog->parentWidget());
            QVERIFY(dialog->isVisible());
            // Without a parent nobody else would delete the dialog, so it must delete itself on
            // closing.
            QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
            QVERIFY(!launchers.at(i)->isChecked());
            QCOMPARE(launchers.at(i)->kind(), int(TesselButton::Seg));
        }
        QCOMPARE(m_hub->currentPage(), 0);
    }

    void twoClicksTwoDialogsClosedApart()
    {
        makeHub();
        // Index 5 in rail order is the launcher that opens AnvilDialog.
        TesselButton* anvil = launcherButtons(m_hub).at(5);
        QTest::mouseClick(anvil, Qt::LeftButton);
        QTest::mouseClick(anvil, Qt::LeftButton);
        const QList<ToolDialog*> open = openDialogs();
        QCOMPARE(open.size(), 2);
        // A QPointer turns null when its object is destroyed, which tells a deleted dialog from
        // one that is merely hidden.
        QPointer<ToolDialog> first(open.at(0));
        QPointer<ToolDialog> second(open.at(1));
        first->close();
        flushDeletes();
        QVERIFY(!first);
        QVERIFY(second);
        QVERIFY(second->isVisible());
    }

    void fiftyLaunchesCloseBackToTheStart()
    {
        makeHub();
        // Counted after makeHub(), so the hub's own window is part of the baseline.
        const int windowsBefore = QApplication::topLevelWidgets().size();
        TesselButton* format = launcherButtons(m_hub).at(1);
        for (int i = 0; i < 50; ++i)
            QTest::mouseClick(format, Qt::LeftButton);
        QCOMPARE(openDialogs().size(), 50);
        closeAll();
        QCOMPARE(openDialogs().size(), 0);
        QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
    }

    void skinAppliedOnTheLookupPageIsRelayedOnce()
    {
        QVERIFY2(TestCa::isValid(), qPrintable(TestCa::errorString()));
        TestEnv env;
        RiviviziConfig::instance().load();
        ProfileStandIn mojang;
        env.pointServices(mojang.serviceEntries(), TestCa::caFile());
        const QString skinPath = QStringLiteral("/texture/Steve");
        // The player's profile carries the address of skinPath, and the route below answers that
        // path with the sample skin as a PNG.
        mojang.addPlayer(QStringLiteral("Steve"), QStringLiteral("abcd0000000000000000000000000001"),
                         {ProfileStandIn::texturesValue(mojang.textureAddress(skinPath), QString(), QString())});
        mojang.textures.route(skinPath, FixtureRoute::bytes(skintest::png(skintest::sampleSkin()), "image/png"));
        Account account;
        account.name = QStringLiteral("Alex");
        // The signed-in account is a different player from the one looked up: the skin found for
        // Steve must end up on Alex's account.
        RiviviziConfig::instance().accounts = {account};
        RiviviziConfig::instance().currentAccountIndex = 0;

        makeHub();
        QTest::mouseClick(m_hub->entries.at(1), Qt::LeftButton);
        SkinLookupPage* lookup = m_hub->skinLookupPage();
        // One spy listens to the page and one to the hub, so a relay connected twice would show as
        // a count of 2 on the hub's side alone.
        QSignalSpy relayed(m_hub, &ToolHubPage::skinApplied);
        QSignalSpy own(lookup, &SkinLookupPage::skinApplied);
        lookup->input()->setText(QStringLiteral("Steve"));
        QTest::mouseClick(lookup->queryButton(), Qt::LeftButton);
        // The macro keeps the event loop running while it waits, which the lookup needs to finish;
        // 30 seconds is just the upper limit.
        QTRY_VERIFY_WITH_TIMEOUT(!lookup->isBusy(), 30000);
        QTest::mouseClick(lookup->actionButtons().at(0), Qt::LeftButton);
        QCOMPARE(own.count(), 1);
        QCOMPARE(relayed.count(), 1);
        QCOMPARE(relayed.at(0).at(0).toString(), own.at(0).at(0).toString());
        QCOMPARE(RiviviziConfig::instance().accounts.at(0).skin, relayed.at(0).at(0).toString());

        // The window goes here and not in cleanup(), because env and mojang are locals that end
        // with this function. The page and its background jobs must be finished before the
        // services they use disappear. cleanup() then finds a null window, which is harmless.
        m_hub = nullptr;
        m_window.reset();
        QThreadPool::globalInstance()->waitForDone();
    }
};

VR_UI_TEST_MAIN(ToolHubTest)
#include "tst_toolhub.moc"
