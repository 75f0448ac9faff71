// The command generator over missing, odd and very large game data: the
// process-wide store starts without "recipes.json", then finds a file of
// 100,000 recipes with empty results and grids.
#include "tests/support/TestMain.h"
#include "tests/tools/commands/CommandFixtures.h"
#include "tools/commands/CommandDialog.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSet>
#include <QThreadPool>
#include <QtTest>

// Drives the dialog through two states of the recipe data that one process shares. initTestCase
// writes the fixture pack and takes recipes.json away; the first test types into a picker with no
// list behind it, then the second writes the file and expects a new dialog to list its items. Qt
// Test runs the slots in declaration order, and the tests depend on it: once the file is written,
// the missing-file state is gone.
class TestCommandDialogData : public QObject {
    Q_OBJECT

    static QComboBox* picker(CommandDialog& d) { return qobject_cast<QComboBox*>(d.paramWidgets.value(1)); }

    static void clickTemplate(CommandDialog& d, const QString& title)
    {
        // value(0) gives null when no title matches, so the check fails here before the pointer is
        // used. QVERIFY returns from this helper only; the calling test goes on.
        QListWidgetItem* item = d.templateList->findItems(title, Qt::MatchExactly).value(0);
        QVERIFY(item);
        // visualItemRect is in viewport coordinates, so the centre of a row scrolled out of sight
        // would lie outside the viewport and the click would miss it.
        d.templateList->scrollToItem(item);
        QTest::mouseClick(d.templateList->viewport(), Qt::LeftButton, Qt::NoModifier,
                          d.templateList->visualItemRect(item).center());
    }

private slots:
    void initTestCase()
    {
        const QString packError = commandfixtures::writePack();
        QVERIFY2(packError.isEmpty(), qPrintable(packError));
        QFile::remove(commandfixtures::dataFile(QStringLiteral("recipes.json")));
    }

    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(); }

    void missingRecipesLeaveThePickerEmpty()
    {
        CommandDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QApplication::processEvents();
        QVERIFY2(!QApplication::activeModalWidget(), "a message box came up");
        QCOMPARE(QApplication::topLevelWidgets().size() > 0, true);
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(w == &d || !w->isVisible() || !qobject_cast<QDialog*>(w), qPrintable(w->objectName()));
        QComboBox* items = picker(d);
        QVERIFY(items);
        QCOMPARE(items->count(), 0);
        QVERIFY(d.errorLabel->text().isEmpty());
        items->setFocus();
        // No list entry can match, so the typed text alone has to reach the command.
        QTest::keyClicks(items->lineEdit(), QStringLiteral("minecraft:elytra"));
        QCOMPARE(d.output->text(), QStringLiteral("give @s minecraft:elytra 1"));
    }

    void hugeOddRecipesFillThePickerOnce()
    {
        // 100,000 recipes over 1,499 results; every tenth has no result and
        // an empty grid, every seventh names a tag; one ingredient is shared.
        QJsonArray recipes;
        for (int i = 0; i < 100000; ++i) {
            if (i % 10 == 0) {
                recipes.append(QJsonObject{{"t", "shaped"}, {"r", ""}, {"g", QJsonArray()}});
                continue;
            }
            QJsonArray grid{QStringLiteral("minecraft:base")};
            if (i % 7 == 0)
                grid.append(QStringLiteral("#minecraft:logs"));
            // Results repeat: i = 2 and i = 1501 both give item_2, about 60 recipes for each id,
            // so the picker has to merge them.
            recipes.append(QJsonObject{{"t", "shapeless"}, {"r", QStringLiteral("minecraft:item_%1").arg(i % 1499)}, {"g", grid}});
        }
        const QJsonObject root{{"version", "1.21.4"}, {"names", QJsonObject{{"minecraft:base", "基底"}}}, {"recipes", recipes}};
        QVERIFY(commandfixtures::writeData(QStringLiteral("recipes.json"), QJsonDocument(root).toJson(QJsonDocument::Compact)));

        CommandDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QComboBox* items = picker(d);
        // 1,499 results plus minecraft:base, which occurs only as an ingredient. Skipping the tens
        // loses no result, since i and i + 1499 share a remainder but end in different digits.
        QCOMPARE(items->count(), 1500);
        QSet<QString> ids;
        for (int i = 0; i < items->count(); ++i)
            ids.insert(items->itemData(i).toString());
        QCOMPARE(ids.size(), 1500);
        // An entry without data also reads as an empty string, so this catches it too.
        QVERIFY(!ids.contains(QString()));
        QVERIFY(!ids.contains(QStringLiteral("#minecraft:logs")));
        QCOMPARE(items->currentIndex(), -1);
        // The default stays in the command although the list has no diamond_sword and nothing is
        // selected.
        QCOMPARE(d.output->text(), QStringLiteral("give @s minecraft:diamond_sword 1"));

        // Another item template builds its own picker over the same list.
        clickTemplate(d, QStringLiteral("clear — 清空物品"));
        QCOMPARE(picker(d)->count(), 1500);
        // Fetched again because the earlier pointer belongs to the former template's field.
        items = picker(d);
        items->setFocus();
        QTest::keyClicks(items->lineEdit(), QStringLiteral("item_149"));
        QTRY_VERIFY(items->completer()->popup()->isVisible());
        // item_149 and item_1490 … item_1498.
        QCOMPARE(items->completer()->completionModel()->rowCount(), 10);
    }
};

VR_TEST_MAIN(TestCommandDialogData)
#include "tst_commanddialogdata.moc"
