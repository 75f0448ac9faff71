// Without an installed vanilla game there is no game data: the recipe
// browser, the skin library, the dye tool and the item picker each say so
// with the one shared notice, whose button leads to the versions page, and
// the item picker takes no name as an item id.
#include "formats/GameAssets.h"
#include "tests/tools/ItemToolShots.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "tools/commands/ItemPicker.h"
#include "tools/items/CraftDialog.h"
#include "tools/items/DyeDialog.h"
#include "tools/items/LootDialog.h"
#include "tools/seedmap/StructureFinderDialog.h"
#include "tools/skins/SkinPage.h"
#include "ui/GameDataNotice.h"
#include "ui/TesselButton.h"
#include "ui/ToolDialog.h"

#include <QAction>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

class TestGameDataNotice : public QObject {
    Q_OBJECT

    int m_opened = 0;

    static GameDataNotice* visibleNotice(QWidget* w)
    {
        for (GameDataNotice* n : w->findChildren<GameDataNotice*>())
            if (n->isVisible())
                return n;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        GameAssets::instance()->ensureLoaded();
        QVERIFY(!GameAssets::instance()->ready);
        GameDataNotice::setVersionsPageOpener([this] { ++m_opened; });
    }

    void init() { m_opened = 0; }

    void toolsTellWhereTheDataComesFrom_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::newRow("recipe browser") << "craft";
        QTest::newRow("dye tool") << "dye";
        QTest::newRow("skin library") << "skin";
    }
    void toolsTellWhereTheDataComesFrom()
    {
        QFETCH(QString, tool);
        std::unique_ptr<QWidget> window;
        if (tool == QLatin1String("craft")) {
            window = std::make_unique<CraftDialog>();
        } else if (tool == QLatin1String("dye")) {
            window = std::make_unique<DyeDialog>();
        } else {
            auto* dialog = new ToolDialog(QStringLiteral("皮肤库"));
            auto* layout = new QVBoxLayout(dialog->content());
            layout->addWidget(new SkinPage(dialog->content()));
            window.reset(dialog);
        }
        QVERIFY(uitest::showWindow(window.get(), QSize(1100, 720)));
        GameDataNotice* notice = visibleNotice(window.get());
        QVERIFY(notice);
        QCOMPARE(notice->text(), QStringLiteral("安装任一原版版本后即可使用物品数据"));
        QVERIFY(notice->button()->isVisible());
        // Nothing of the notice is cut off.
        QVERIFY(notice->label()->width() >= notice->label()->sizeHint().width()
                || notice->label()->height() >= notice->label()->heightForWidth(notice->label()->width()));
        itemshots::save(window.get(), QStringLiteral("no-game-data-") + tool);
        QTest::mouseClick(notice->button(), Qt::LeftButton);
        QCOMPARE(m_opened, 1);
        if (auto* dialog = qobject_cast<QDialog*>(window.get()))
            QVERIFY(!dialog->isVisible());   // it gave way to the versions page
    }

    // The picker says why it has no names, takes only a game id, and its
    // button leads to the versions page.
    void pickerTakesNoNameAsAnId_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("held");
        QTest::newRow("a Chinese name") << QStringLiteral("钻石剑") << QString();
        QTest::newRow("an id with a name in it") << QStringLiteral("minecraft:钻石剑") << QStringLiteral("minecraft:");
        QTest::newRow("a game id") << QStringLiteral("minecraft:diamond_sword") << QStringLiteral("minecraft:diamond_sword");
    }
    void pickerTakesNoNameAsAnId()
    {
        QFETCH(QString, typed);
        QFETCH(QString, held);
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        QComboBox* picker = makeItemPicker(&host);
        layout->addWidget(picker);
        QVERIFY(uitest::showWindow(&host, QSize(420, 80)));
        QCOMPARE(picker->lineEdit()->placeholderText(), GameDataNotice::text());
        picker->lineEdit()->setFocus();
        // Letters come as keys, Chinese as an input method's commit.
        for (const QChar c : typed) {
            if (c.unicode() < 128) {
                QTest::keyClicks(picker->lineEdit(), QString(c));
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(QString(c));
                QApplication::sendEvent(picker->lineEdit(), &commit);
            }
        }
        QCOMPARE(picker->currentText(), held);
        QAction* open = picker->lineEdit()->findChild<QAction*>(QStringLiteral("itemPickerOpenVersions"));
        QVERIFY(open);
        open->trigger();
        QCOMPARE(m_opened, 1);
    }

    // The way to the versions page closes every dialog that stands in front
    // of it: the loot table and the structure finder it was opened from, or
    // the tool holding the item picker and the dialog that opened it.
    void leavingClosesTheWholeChain_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("loot notice") << "notice";
        QTest::newRow("item picker") << "picker";
    }
    void leavingClosesTheWholeChain()
    {
        QFETCH(QString, control);
        QWidget window;
        window.setObjectName(QStringLiteral("root"));
        QVERIFY(uitest::showWindow(&window, QSize(1280, 860)));
        auto* finder = new StructureFinderDialog(123456789, 1201, 0, 0, 0, &window);
        finder->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<QDialog> first = finder;
        finder->show();
        QVERIFY(QTest::qWaitForWindowExposed(finder));
        QTRY_VERIFY_WITH_TIMEOUT(!finder->watcher || finder->watcher->isFinished(), 20000);
        QPointer<ToolDialog> second;
        if (control == QLatin1String("notice")) {
            second = new LootDialog(QStringLiteral("废弃矿井"), finder);
        } else {
            second = new ToolDialog(QStringLiteral("命令生成器"), finder);
            auto* layout = new QVBoxLayout(second->content());
            layout->addWidget(makeItemPicker(second->content()));
        }
        second->setAttribute(Qt::WA_DeleteOnClose);
        second->show();
        QVERIFY(QTest::qWaitForWindowExposed(second));
        if (control == QLatin1String("notice")) {
            GameDataNotice* notice = visibleNotice(second);
            QVERIFY(notice);
            QTest::mouseClick(notice->button(), Qt::LeftButton);
        } else {
            auto* picker = second->findChild<QComboBox*>();
            QVERIFY(picker);
            QAction* open = picker->lineEdit()->findChild<QAction*>(QStringLiteral("itemPickerOpenVersions"));
            QVERIFY(open);
            open->trigger();
        }
        QCOMPARE(m_opened, 1);
        QTRY_VERIFY(!first || !first->isVisible());
        QVERIFY(!second || !second->isVisible());
        QVERIFY(window.isVisible());   // the window with the versions page stays
    }
};

VR_UI_TEST_MAIN(TestGameDataNotice)
#include "tst_gamedatanotice.moc"
