// The command generator dialog driven by real key and mouse events: the
// template list and its search, the parameter form, integer checks, the
// item picker over fixture game data, copying, and hostile values.
#include "tests/support/TestMain.h"
#include "tests/tools/commands/CommandFixtures.h"
#include "tools/commands/CommandCatalogue.h"
#include "tools/commands/CommandBuilders.h"
#include "tools/commands/CommandDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// Looks through all rows, hidden ones included, so a filtered-out template is still found. Gives
// null when no row has exactly this text.
QListWidgetItem* itemTitled(QListWidget* list, const QString& title)
{
    const QList<QListWidgetItem*> found = list->findItems(title, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

// Scrolls first because the item's rectangle is in viewport coordinates: the centre of a row
// outside the visible part would be a point where no click can land. The viewport, not the list
// itself, takes the mouse events of an item view.
void clickItem(QListWidget* list, QListWidgetItem* item)
{
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
}

// Visible means not hidden by the filter; rows that are merely scrolled out of sight count too.
// Headings are included, which is why an empty search gives 53 rows and not 39.
QStringList visibleTitles(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        if (!list->item(i)->isHidden())
            out << list->item(i)->text();
    }
    return out;
}

// Types the text key by key; characters without a key of their own (Chinese)
// come as key events carrying just their text, as an input method sends them.
void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        // Printable ASCII, from the space up to "~", has real keys, so "tp" becomes two key
        // clicks, while a character such as "钻" takes the other branch.
        if (c.unicode() < 0x7f && c.unicode() >= 0x20)
            QTest::keyClicks(w, QString(c));
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Replaces a line edit's text the way a player does: select all, type.
void retype(QLineEdit* edit, const QString& text)
{
    // The first typed character replaces the selection. Typing nothing would leave the old text
    // standing, so an empty text needs the Delete key. A validator on the field still sees each
    // key and may refuse it.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        typeText(edit, text);
}

// Pastes through the clipboard, for values no one types key by key.
void paste(QLineEdit* edit, const QString& text)
{
    // This replaces whatever the clipboard held, so a test that checks copying has to read the
    // clipboard after its own copy click.
    QApplication::clipboard()->setText(text);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

// Reads the completer's filtered model, not the combo's full list, so the rows are just those
// offered for the text typed so far.
QStringList completionRows(QComboBox* picker)
{
    QStringList rows;
    QAbstractItemModel* model = picker->completer()->completionModel();
    for (int i = 0; i < model->rowCount(); ++i)
        rows << model->index(i, 0).data().toString();
    return rows;
}

} // namespace

// Each test opens its own dialog with open(), picks a template with choose() and reaches the rows
// of the form through edit() and combo(). Input goes in mostly as key and mouse events, and the
// results are read from the dialog's own widgets and state. The fixture game data is written once
// before the first test, because the item picker lists its items from it.
class TestCommandDialog : public QObject {
    Q_OBJECT

    // A fresh dialog on the screen, on the first template.
    std::unique_ptr<CommandDialog> open()
    {
        auto dialog = std::make_unique<CommandDialog>();
        dialog->show();
        // Waits until the window is really on screen, since item rectangles and popups need a
        // laid-out window. A timeout gives null, so callers check the pointer before they use it.
        if (!QTest::qWaitForWindowExposed(dialog.get()))
            return nullptr;
        return dialog;
    }

    // Rows count from zero here, while the dialog's messages count from one: row 2 is "第 3 项". A
    // row out of range or of the other widget type gives null.
    QLineEdit* edit(CommandDialog& d, int row) { return qobject_cast<QLineEdit*>(d.paramWidgets.value(row)); }
    QComboBox* combo(CommandDialog& d, int row) { return qobject_cast<QComboBox*>(d.paramWidgets.value(row)); }

    // Picks a template by a real click. False means that the title is not in the list or that the
    // click did not make it the current template.
    bool choose(CommandDialog& d, const QString& title)
    {
        QListWidgetItem* item = itemTitled(d.templateList, title);
        if (!item)
            return false;
        clickItem(d.templateList, item);
        // Template rows carry their catalogue index as user data, and currentTemplate holds that
        // same index, not the list row.
        return d.currentTemplate == item->data(Qt::UserRole).toInt();
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void opensOnGive();
    void headingsAndReselectKeepTheForm();
    void switchingTemplatesReplacesRows();
    void filtering_data();
    void filtering();
    void filteringNeverTouchesTheForm();
    void integerRows_data();
    void integerRows();
    void laterFailingRowIsNamed();
    void emptyPresetValueGivesItsLabel();
    void copyTakesTheShownText();
    void pickerStartsEmpty();
    void pickerOffersEveryMatch_data();
    void pickerOffersEveryMatch();
    void pickerTypedAndPicked();
    void hostileValues_data();
    void hostileValues();
    void targetVersionStartsOnTheLaunchVersion_data();
    void targetVersionStartsOnTheLaunchVersion();
    void targetVersionPicksTheForm();
    void preReleaseSpeaksItsReleasesSyntax();
    void refusedValues_data();
    void refusedValues();
    void pickerTypedNameBecomesItsId();
    void attributeSetsTheBaseValue();
};

// Qt Test calls this once before the other slots, so the data is in place when the first dialog
// fills its picker. writePack() reports failure as a text; an empty one means success.
void TestCommandDialog::initTestCase()
{
    const QString packError = commandfixtures::writePack();
    QVERIFY2(packError.isEmpty(), qPrintable(packError));
    QVERIFY(commandfixtures::writeSmallRecipes());
}

void TestCommandDialog::cleanupTestCase()
{
    // Lets work still on the global thread pool finish, so that none of it runs on into the
    // shutdown of the program.
    QThreadPool::globalInstance()->waitForDone();
}

void TestCommandDialog::opensOnGive()
{
    auto d = open();
    QVERIFY(d);
    QCOMPARE(d->size(), QSize(1020, 680));
    // Row 0 is a heading, so give stands in list row 1 although it is entry 0 of the catalogue.
    // The two numbers must not be mixed up.
    QCOMPARE(d->templateList->currentRow(), 1);
    QCOMPARE(d->templateList->currentItem()->text(), QStringLiteral("give — 给予物品"));
    QCOMPARE(d->currentTemplate, 0);
    QCOMPARE(d->output->objectName(), QStringLiteral("cmdOutput"));
    // The item picker starts empty, yet the command names an item: the give template falls back to
    // the diamond sword when the field is blank.
    QCOMPARE(d->output->text(), QStringLiteral("give @s minecraft:diamond_sword 1"));
    QVERIFY(d->errorLabel->text().isEmpty());
    const CommandTemplate& give = commandCatalogue().at(0);
    QCOMPARE(d->infoLabel->text(), QStringLiteral("语法：give <目标> <物品>[组件] [数量]\n说明：%1\n版本：Java 1.13+").arg(give.note));
    QVERIFY(d->infoLabel->text().contains(QStringLiteral("1.20.5 起 NBT 被物品组件取代")));
    QCOMPARE(d->searchEdit->placeholderText(), QStringLiteral("搜索命令，如 give / 传送 / 附魔"));
    QCOMPARE(d->templateList->width(), 196);
    QCOMPARE(d->paramWidgets.size(), 4);

    // 14 headings (disabled, data -1) and 39 templates with their syntax as tool tip.
    int headings = 0;
    for (int i = 0; i < d->templateList->count(); ++i) {
        QListWidgetItem* item = d->templateList->item(i);
        const int index = item->data(Qt::UserRole).toInt();
        if (index < 0) {
            ++headings;
            QCOMPARE(item->flags(), Qt::NoItemFlags);
            // The -1 has to be stored explicitly. A row without user data would read as 0, which
            // is the index of give, and a heading would then pass for that template.
            QCOMPARE(index, -1);
        } else {
            QCOMPARE(item->toolTip(), commandCatalogue().at(index).syntax);
        }
    }
    QCOMPARE(headings, 14);
    // Every row is either a heading or a template: 14 + 39 = 53, the number an empty search shows
    // again later.
    QCOMPARE(d->templateList->count(), 14 + 39);
    QCOMPARE(d->templateList->item(0)->text(), give.category);
}

void TestCommandDialog::headingsAndReselectKeepTheForm()
{
    auto d = open();
    QVERIFY(d);
    // The changed target serves as a marker: a rebuilt form would start on "@s" again.
    retype(edit(*d, 0), QStringLiteral("@a"));
    QCOMPARE(d->output->text(), QStringLiteral("give @a minecraft:diamond_sword 1"));
    // Keeps the widget pointers. Equal pointers afterwards show that the rows were left alone,
    // which equal texts alone would not prove.
    const QVector<QWidget*> rows = d->paramWidgets;

    clickItem(d->templateList, d->templateList->item(0));   // the heading above give
    // Runs events that are still queued, so a late change to the form would show up in the checks
    // below.
    QApplication::processEvents();
    QCOMPARE(d->templateList->currentRow(), 1);
    QCOMPARE(d->paramWidgets, rows);

    // A heading further down does nothing either.
    QListWidgetItem* heading = nullptr;
    // Starts past the first heading in row 0 and stops at the next row with a negative index, so
    // the test does not depend on how many templates the first group has.
    for (int i = 5; i < d->templateList->count() && !heading; ++i) {
        if (d->templateList->item(i)->data(Qt::UserRole).toInt() < 0)
            heading = d->templateList->item(i);
    }
    QVERIFY(heading);
    clickItem(d->templateList, heading);
    QCOMPARE(d->currentTemplate, 0);
    QCOMPARE(d->paramWidgets, rows);

    clickItem(d->templateList, d->templateList->item(1));   // give again
    // The argument is a list row, so 1 means give. Choosing the template that is already current
    // must return without building the form anew.
    d->selectTemplate(1);                                    // and once more directly
    QCOMPARE(d->paramWidgets, rows);
    QCOMPARE(edit(*d, 0)->text(), QStringLiteral("@a"));
    QCOMPARE(d->output->text(), QStringLiteral("give @a minecraft:diamond_sword 1"));
}

void TestCommandDialog::switchingTemplatesReplacesRows()
{
    auto d = open();
    QVERIFY(d);
    retype(edit(*d, 0), QStringLiteral("@p"));
    // A QPointer turns null when its object is destroyed, so the old rows can be checked after
    // deletion, when plain pointers would dangle.
    QList<QPointer<QWidget>> old;
    for (QWidget* w : d->paramWidgets)
        old << QPointer<QWidget>(w);

    QVERIFY(choose(*d, QStringLiteral("kill — 移除实体")));
    QCOMPARE(d->paramWidgets.size(), commandCatalogue().at(d->currentTemplate).params.size());
    // Widgets released with deleteLater() go away only when their deferred-delete event is
    // handled. Sending those events here makes the check below independent of when the event loop
    // would next get to them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QWidget>& w : old)
        QVERIFY2(w.isNull(), "a row of the old template was not destroyed");
    QVERIFY(d->infoLabel->text().startsWith(QStringLiteral("语法：kill")));

    QVERIFY(choose(*d, QStringLiteral("give — 给予物品")));
    // Values typed earlier are not kept over a change of template: the "@p" from above is gone and
    // the default is back.
    QCOMPARE(edit(*d, 0)->text(), QStringLiteral("@s"));
    QCOMPARE(d->output->text(), QStringLiteral("give @s minecraft:diamond_sword 1"));
    // The form holds exactly one row per parameter (plus the stretch).
    QCOMPARE(d->formLayout->count(), 4 + 1);
}

// The rows cover a plain word, another case, surrounding spaces, Chinese text, and a piece of text
// that stands in a syntax line but not in the title.
void TestCommandDialog::filtering_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("mustShow");
    QTest::addColumn<QStringList>("mustHide");
    const QStringList tps{QStringLiteral("tp — 传送到坐标"), QStringLiteral("tp — 传送到实体")};
    QTest::newRow("tp") << "tp" << tps << QStringList{QStringLiteral("give — 给予物品"), QStringLiteral("kill — 移除实体")};
    QTest::newRow("TP") << "TP" << tps << QStringList{QStringLiteral("give — 给予物品")};
    QTest::newRow("spaces") << "  tp " << tps << QStringList{QStringLiteral("give — 给予物品")};
    QTest::newRow("chinese") << "传送" << tps << QStringList{QStringLiteral("give — 给予物品")};
    QTest::newRow("syntax only") << "<命名空间:路径>" << QStringList{QStringLiteral("function — 执行命令函数")}
                                 << QStringList{QStringLiteral("give — 给予物品")};
}

void TestCommandDialog::filtering()
{
    QFETCH(QString, query);
    QFETCH(QStringList, mustShow);
    QFETCH(QStringList, mustHide);
    auto d = open();
    QVERIFY(d);
    d->searchEdit->setFocus();
    typeText(d->searchEdit, query);
    const QStringList shown = visibleTitles(d->templateList);
    for (const QString& t : mustShow) {
        if (itemTitled(d->templateList, t))
            QVERIFY2(shown.contains(t), qPrintable(t));
    }
    for (const QString& t : mustHide)
        QVERIFY2(!shown.contains(t), qPrintable(t));

    // Every visible template matches; every visible heading has a visible
    // template under it; a heading whose templates are all hidden is hidden.
    const QString q = query.trimmed();
    // Walks the list group by group: heading is the one last passed, and any tells whether a
    // template under it matched. A group ends at the next heading or at the end of the list, hence
    // the extra call of checkHeading() after the loop.
    QListWidgetItem* heading = nullptr;
    bool any = false;
    const auto checkHeading = [&] {
        if (heading)
            QCOMPARE(heading->isHidden(), !any);
    };
    for (int i = 0; i < d->templateList->count(); ++i) {
        QListWidgetItem* item = d->templateList->item(i);
        const int index = item->data(Qt::UserRole).toInt();
        if (index < 0) {
            checkHeading();
            heading = item;
            any = false;
            continue;
        }
        const CommandTemplate& t = commandCatalogue().at(index);
        // States the search rule on its own, apart from the dialog: the trimmed query may stand
        // anywhere in the title or the syntax, in either case.
        const bool matches = t.title.contains(q, Qt::CaseInsensitive) || t.syntax.contains(q, Qt::CaseInsensitive);
        QCOMPARE(item->isHidden(), !matches);
        any = any || matches;
    }
    checkHeading();

    // Lower and upper case find the same templates.
    const QStringList before = visibleTitles(d->templateList);
    // The trimmed query is typed again, so for the row with spaces this also shows that the spaces
    // made no difference. Chinese text has no case and stays the same.
    retype(d->searchEdit, q.toUpper());
    QCOMPARE(visibleTitles(d->templateList), before);
    retype(d->searchEdit, q.toLower());
    QCOMPARE(visibleTitles(d->templateList), before);

    // Clearing the search brings back all 14 headings and 39 templates.
    retype(d->searchEdit, QString());
    QCOMPARE(visibleTitles(d->templateList).size(), 53);
}

void TestCommandDialog::filteringNeverTouchesTheForm()
{
    auto d = open();
    QVERIFY(d);
    // A value other than the default makes a rebuilt form show in the command.
    retype(edit(*d, 2), QStringLiteral("7"));
    const QVector<QWidget*> rows = d->paramWidgets;
    d->searchEdit->setFocus();
    QTest::keyClicks(d->searchEdit, QStringLiteral("weather"));
    QVERIFY(d->templateList->item(1)->isHidden());   // give itself is filtered out
    QCOMPARE(d->currentTemplate, 0);
    QCOMPARE(d->paramWidgets, rows);
    QCOMPARE(d->output->text(), QStringLiteral("give @s minecraft:diamond_sword 7"));
    // These keys are added to the text already there, so the search now holds
    // "weatherzzz-nothing". Nothing matches, and the headings go too.
    QTest::keyClicks(d->searchEdit, QStringLiteral("zzz-nothing"));
    QCOMPARE(visibleTitles(d->templateList), QStringList());
    QCOMPARE(d->paramWidgets, rows);
}

// The accepted range is that of a 32-bit signed integer, tested at both ends and one step beyond
// each: 2147483647 passes and 2147483648 does not. Signs and leading zeros are fine, and an empty
// field counts as left out, not as an error.
void TestCommandDialog::integerRows_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");
    QTest::newRow("lone minus") << "-" << "第 3 项不是整数";
    QTest::newRow("lone plus") << "+" << "第 3 项不是整数";
    QTest::newRow("zero") << "0" << "";
    QTest::newRow("minus zero") << "-0" << "";
    QTest::newRow("double zero") << "00" << "";
    QTest::newRow("plus five") << "+5" << "";
    QTest::newRow("largest") << "2147483647" << "";
    QTest::newRow("smallest") << "-2147483648" << "";
    QTest::newRow("below") << "-2147483649" << "第 3 项不是整数";
    QTest::newRow("beyond") << "2147483648" << "第 3 项不是整数";
    QTest::newRow("empty") << "" << "";
}

void TestCommandDialog::integerRows()
{
    QFETCH(QString, typed);
    QFETCH(QString, error);
    auto d = open();
    QVERIFY(d);
    QLineEdit* count = edit(*d, 2);
    QVERIFY(count);
    retype(count, typed);
    // setText() does not ask the validator, so the text gets in even when single keys were
    // refused. That way the dialog's own check is tested for every row of the table.
    if (count->text() != typed) {
        // The validator refused a key; the check must still hold for the text.
        count->setText(typed);
    }
    QCOMPARE(count->text(), typed);
    QCOMPARE(d->errorLabel->text(), error);
    // The command is still built from the values as they stand.
    QVERIFY(d->output->text().startsWith(QStringLiteral("give @s minecraft:diamond_sword")));
    // A valid number must take the message away again, whatever stood there before.
    retype(count, QStringLiteral("3"));
    QVERIFY(d->errorLabel->text().isEmpty());
}

// With several bad rows the message names the last of them. Rows 2 and 3 both hold "-" for a
// while: first row 3 is reported as item 4, and once it is mended the message goes back to item 3.
void TestCommandDialog::laterFailingRowIsNamed()
{
    auto d = open();
    QVERIFY(d);
    QVERIFY(choose(*d, QStringLiteral("effect give — 给予状态")));
    retype(edit(*d, 2), QStringLiteral("-"));
    QCOMPARE(d->errorLabel->text(), QStringLiteral("第 3 项不是整数"));
    retype(edit(*d, 3), QStringLiteral("-"));
    QCOMPARE(d->errorLabel->text(), QStringLiteral("第 4 项不是整数"));
    retype(edit(*d, 3), QStringLiteral("2"));
    QCOMPARE(d->errorLabel->text(), QStringLiteral("第 3 项不是整数"));
    retype(edit(*d, 2), QStringLiteral("10"));
    QVERIFY(d->errorLabel->text().isEmpty());
    // A complete command comes back only after both numbers are valid. The spaces around "10 2"
    // make sure that these are whole arguments in the right order.
    QVERIFY(d->output->text().startsWith(QStringLiteral("effect give @s ")));
    QVERIFY(d->output->text().contains(QStringLiteral(" 10 2 ")));
}

void TestCommandDialog::emptyPresetValueGivesItsLabel()
{
    auto d = open();
    QVERIFY(d);
    // The preset shown as "无" has no value of its own, so the form hands its label to the builder.
    // Builders therefore have to know such labels and leave them out of the command.
    QCOMPARE(combo(*d, 3)->currentText(), QStringLiteral("无"));
    QCOMPARE(d->formValues().value(3), QStringLiteral("无"));

    QVERIFY(choose(*d, QStringLiteral("xp — 经验")));
    QComboBox* unit = combo(*d, 3);
    QVERIFY(unit);
    QCOMPARE(unit->currentText(), QStringLiteral("经验点"));
    QCOMPARE(d->formValues().value(3), QStringLiteral("经验点"));
    // The label "经验点" reaches the builder but not the command, because points need no unit here.
    // "等级" does have a value, so the next step adds "levels".
    QCOMPARE(d->output->text(), QStringLiteral("xp add @s 100"));
    unit->setFocus();
    QTest::keyClick(unit, Qt::Key_Down);
    QCOMPARE(unit->currentText(), QStringLiteral("等级"));
    QCOMPARE(d->formValues().value(3), QStringLiteral("levels"));
    QCOMPARE(d->output->text(), QStringLiteral("xp add @s 100 levels"));
    // The first row's preset with a value gives that value.
    QCOMPARE(d->formValues().value(0), QStringLiteral("add"));
}

void TestCommandDialog::copyTakesTheShownText()
{
    auto d = open();
    QVERIFY(d);
    // Puts other text on the clipboard first, so that the match at the end can only come from the
    // copy button.
    QApplication::clipboard()->setText(QStringLiteral("something else"));
    QVERIFY(choose(*d, QStringLiteral("data get — 读取 NBT")));
    retype(edit(*d, 2), QString());   // no path
    const QString shown = d->output->text();
    // Without a path the command ends in a space. That makes it a good sample: copying must take
    // the shown text exactly, without trimming it.
    QVERIFY2(shown.endsWith(QLatin1Char(' ')), qPrintable(shown));
    // The button is looked up by its object name, so renaming that object breaks this test and the
    // one with hostile values.
    auto* copy = d->findChild<QPushButton*>(QStringLiteral("copyCommand"));
    QVERIFY(copy);
    QCOMPARE(copy->text(), QStringLiteral("复制"));
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), shown);
    QCOMPARE(d->output->text(), shown);   // nothing else changes
}

void TestCommandDialog::pickerStartsEmpty()
{
    auto d = open();
    QVERIFY(d);
    QComboBox* picker = combo(*d, 1);
    QVERIFY(picker && picker->isEditable());
    // No current entry means that the player has chosen nothing yet; a combo box with entries
    // would otherwise start on its first one.
    QCOMPARE(picker->currentIndex(), -1);
    QVERIFY(picker->currentText().isEmpty());
    QCOMPARE(picker->lineEdit()->placeholderText(), QStringLiteral("搜索物品，如 diamond / 钻石"));
    QCOMPARE(picker->insertPolicy(), QComboBox::NoInsert);
    QCOMPARE(picker->completer()->filterMode(), Qt::MatchContains);
    // Concrete items of the fixture, once each, the tag left out, by name.
    QStringList texts;
    for (int i = 0; i < picker->count(); ++i)
        texts << picker->itemText(i);
    // An item without a display name is listed under the path of its id, as in "coal ·
    // minecraft:coal". The expected order is the sorted one, so a new fixture item has to be added
    // here in its place.
    QCOMPARE(texts, (QStringList{QStringLiteral("coal · minecraft:coal"), QStringLiteral("torch · minecraft:torch"),
                                 QStringLiteral("木棍 · minecraft:stick"), QStringLiteral("橡木木板 · minecraft:oak_planks"),
                                 QStringLiteral("钻石 · minecraft:diamond"), QStringLiteral("钻石剑 · minecraft:diamond_sword"),
                                 QStringLiteral("钻石镐 · minecraft:diamond_pickaxe")}));
    // The visible text joins name and id, while the item data holds the bare id, which is what
    // goes into the command.
    QCOMPARE(picker->itemData(5).toString(), QStringLiteral("minecraft:diamond_sword"));

    // Shown again after another template: built anew, again with nothing current.
    QVERIFY(choose(*d, QStringLiteral("clear — 清空物品")));
    // Fetched again because the change of template replaced the rows; the old pointer must not be
    // used any more.
    picker = combo(*d, 1);
    QVERIFY(picker);
    QCOMPARE(picker->currentIndex(), -1);
    QCOMPARE(picker->count(), 7);
    // An empty item field is simply left out here, whereas give fills in a default item. Each
    // builder decides for itself what blank means.
    QCOMPARE(d->output->text(), QStringLiteral("clear @a"));
}

// Text may match anywhere in "name · id" and in either case. "钻石" finds three entries, while
// "diamond_" finds two, since minecraft:diamond has no underscore.
void TestCommandDialog::pickerOffersEveryMatch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("chinese part") << "钻石"
                                  << QStringList{QStringLiteral("钻石 · minecraft:diamond"),
                                                 QStringLiteral("钻石剑 · minecraft:diamond_sword"),
                                                 QStringLiteral("钻石镐 · minecraft:diamond_pickaxe")};
    QTest::newRow("inner chinese") << "剑" << QStringList{QStringLiteral("钻石剑 · minecraft:diamond_sword")};
    QTest::newRow("id part") << "diamond_"
                             << QStringList{QStringLiteral("钻石剑 · minecraft:diamond_sword"),
                                            QStringLiteral("钻石镐 · minecraft:diamond_pickaxe")};
    QTest::newRow("any case") << "STICK" << QStringList{QStringLiteral("木棍 · minecraft:stick")};
    QTest::newRow("unnamed id") << "coal" << QStringList{QStringLiteral("coal · minecraft:coal")};
}

void TestCommandDialog::pickerOffersEveryMatch()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, rows);
    auto d = open();
    QVERIFY(d);
    QComboBox* picker = combo(*d, 1);
    picker->setFocus();
    typeText(picker->lineEdit(), typed);
    QAbstractItemView* popup = picker->completer()->popup();
    // Polls for a while, as the popup need not be open the moment the last key has been handled.
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(completionRows(picker), rows);
    QCOMPARE(popup->model()->rowCount(), rows.size());
    // Closes the popup before the dialog is destroyed, so it does not stay open as the owner of
    // later key events.
    QTest::keyClick(popup, Qt::Key_Escape);
}

void TestCommandDialog::pickerTypedAndPicked()
{
    auto d = open();
    QVERIFY(d);
    QComboBox* picker = combo(*d, 1);
    picker->setFocus();
    // A typed id that is no entry goes into the command as typed.
    QTest::keyClicks(picker->lineEdit(), QStringLiteral("minecraft:cake"));
    // Free text must not select an entry, or the command would carry that entry's id and not what
    // was typed.
    QCOMPARE(picker->currentIndex(), -1);
    QCOMPARE(d->output->text(), QStringLiteral("give @s minecraft:cake 1"));
    // While the id is being typed, a beginning such as "minecraft:" matches entries and opens the
    // list. If it is still open, it has to be closed so that the next keys go to the line edit.
    if (picker->completer()->popup()->isVisible())
        QTest::keyClick(picker->completer()->popup(), Qt::Key_Escape);

    // Typing part of a name and clicking a row of the list picks its id.
    QTest::keyClick(picker->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    typeText(picker->lineEdit(), QStringLiteral("镐"));
    QAbstractItemView* popup = picker->completer()->popup();
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(completionRows(picker), QStringList{QStringLiteral("钻石镐 · minecraft:diamond_pickaxe")});
    // The click position comes from the popup's own model, since row 0 of the filtered list is not
    // row 0 of the combo box.
    const QModelIndex first = popup->model()->index(0, 0);
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, Qt::NoModifier, popup->visualRect(first).center());
    // The combo box takes over the picked entry through signals, so the text is polled for before
    // the data and the command are read.
    QTRY_COMPARE(picker->currentText(), QStringLiteral("钻石镐 · minecraft:diamond_pickaxe"));
    QCOMPARE(picker->currentData().toString(), QStringLiteral("minecraft:diamond_pickaxe"));
    QCOMPARE(d->output->text(), QStringLiteral("give @s minecraft:diamond_pickaxe 1"));

    // Text typed over the picked entry is what the field now holds.
    QTest::keyClick(picker->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(picker->lineEdit(), QStringLiteral("minecraft:apple"));
    // The entry picked before must not win over newer text: the command follows the line edit, not
    // the id last chosen.
    QCOMPARE(d->output->text(), QStringLiteral("give @s minecraft:apple 1"));
}

void TestCommandDialog::hostileValues_data()
{
    QTest::addColumn<QString>("value");
    QString longValue;
    // Repeats a to z up to 10000 characters, enough to strain the layout of the output label.
    for (int i = 0; i < 10000; ++i)
        longValue += QChar(QLatin1Char('a' + i % 26));
    QTest::newRow("10000 characters") << longValue;
    // These marks would be replaced if a value went into the command and the result then went
    // through another QString::arg() call.
    QTest::newRow("placeholder marks") << "%1 %2 %99 %";
    QTest::newRow("quotes") << "@a[name=\"x\\\" y\",tag='q']";
    // A label that guesses its text format could draw this as rich text, which is why the test
    // also asks for plain text format.
    QTest::newRow("markup") << "<b>bold</b> &amp; <img src=x>";
    QTest::newRow("line breaks") << "first\nsecond\r\nthird";
}

void TestCommandDialog::hostileValues()
{
    QFETCH(QString, value);
    auto d = open();
    QVERIFY(d);
    QLineEdit* target = edit(*d, 0);
    paste(target, value);
    // A line edit keeps a pasted line break out of its text, as typing would.
    const QString held = target->text();
    QVERIFY(!held.isEmpty());
    // Regenerated at once, inside the same event-loop turn.
    QCOMPARE(d->output->text(), QStringLiteral("give %1 minecraft:diamond_sword 1").arg(held.trimmed()));
    QCOMPARE(d->output->textFormat(), Qt::PlainText);

    // Also straight through the item picker's typed text: what is no game
    // id gives no command, only the reason.
    QComboBox* picker = combo(*d, 1);
    // Sets the text directly and not by keys, so each value reaches the picker in one step.
    picker->lineEdit()->setText(value);
    // The branch follows from the value: text that passes as an id must stand in the command, and
    // other text must give an empty command with a reason. Asking the builders' own check keeps
    // the rule in one place.
    if (commandbuilders::isGameId(picker->currentText().trimmed())) {
        QVERIFY(d->output->text().contains(picker->currentText().trimmed()));
    } else {
        QCOMPARE(d->output->text(), QString());
        QVERIFY(d->errorLabel->text().startsWith(QStringLiteral("第 2 项不是物品 ID")));
        QCOMPARE(d->errorLabel->textFormat(), Qt::PlainText);
    }
    // Needed for the last check: with a refused item the command would stay empty and could not
    // end in " 9".
    picker->lineEdit()->clear();

    QElapsedTimer clock;
    clock.start();
    QApplication::processEvents();   // layout of the long label and repaint
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("copyCommand")), Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), d->output->text());
    // Still answering: a key goes through and regenerates.
    retype(edit(*d, 2), QStringLiteral("9"));
    QVERIFY(d->output->text().endsWith(QStringLiteral(" 9")));
    // The time is only reported, not tested, so a slow machine does not make the test fail.
    qInfo("round trip after a hostile value: %lld ms", static_cast<long long>(clock.elapsed()));
}

void TestCommandDialog::targetVersionStartsOnTheLaunchVersion_data()
{
    // The launch version as the configuration holds it, the description in
    // the game folder (empty: none) and the version the control starts on.
    QTest::addColumn<QString>("launch");
    QTest::addColumn<QString>("inheritsFrom");
    QTest::addColumn<QString>("shown");
    QTest::newRow("release") << QStringLiteral("1.20.1") << QString() << QStringLiteral("1.20.1");
    // The name tells nothing about the game version, so it has to come from inheritsFrom in the
    // version's description.
    QTest::newRow("loader by description") << QStringLiteral("我的整合包") << QStringLiteral("1.19.2") << QStringLiteral("1.19.2");
    // The name holds two version numbers. The game version 1.21.4 must win over the loader's
    // 0.16.9, and in the next row 1.20.1 over 47.2.0, so neither the first nor the last number can
    // simply be taken.
    QTest::newRow("loader by name") << QStringLiteral("fabric-loader-0.16.9-1.21.4") << QString() << QStringLiteral("1.21.4");
    QTest::newRow("forge name") << QStringLiteral("1.20.1-forge-47.2.0") << QString() << QStringLiteral("1.20.1");
    QTest::newRow("year release") << QStringLiteral("26.1") << QString() << QStringLiteral("26.1");
    // A snapshot name gives no release number, so the control starts on 1.21.11. A number too
    // large for an int and a missing launch version end there as well.
    QTest::newRow("snapshot") << QStringLiteral("24w14a") << QString() << QStringLiteral("1.21.11");
    QTest::newRow("pre-release") << QStringLiteral("1.21-pre1") << QString() << QStringLiteral("1.21-pre1");
    // The long spelling is turned into the short one, so "1.14 Pre-Release 2" and "1.14-pre2" mean
    // the same version.
    QTest::newRow("old pre-release") << QStringLiteral("1.14 Pre-Release 2") << QString() << QStringLiteral("1.14-pre2");
    QTest::newRow("number past int range") << QStringLiteral("1.21.99999999999999999999") << QString()
                                           << QStringLiteral("1.21.11");
    QTest::newRow("none") << QString() << QString() << QStringLiteral("1.21.11");
}

void TestCommandDialog::targetVersionStartsOnTheLaunchVersion()
{
    QFETCH(QString, launch);
    QFETCH(QString, inheritsFrom);
    QFETCH(QString, shown);
    QTemporaryDir game;
    // One configuration object serves the whole program, so whatever is set here would be seen by
    // the dialogs of later tests until it is cleared.
    RiviviziConfig& config = RiviviziConfig::instance();
    config.gameDir = game.path();
    config.lastVersion = launch;
    if (!inheritsFrom.isEmpty()) {
        // Both the folder and the file carry the version's name, as in versions/NAME/NAME.json; a
        // single arg() call fills in both places.
        QDir().mkpath(game.filePath(QStringLiteral("versions/%1").arg(launch)));
        QFile json(game.filePath(QStringLiteral("versions/%1/%1.json").arg(launch)));
        QVERIFY(json.open(QIODevice::WriteOnly));
        // The file is closed when this block ends, so the description is complete on disk before
        // the dialog opens and looks for it.
        json.write(QJsonDocument(QJsonObject{{"id", launch}, {"inheritsFrom", inheritsFrom}}).toJson());
    }
    auto d = open();
    // Cleared before the pointer is checked, because a failing QVERIFY leaves the function at once
    // and would leave the settings behind. This works since the dialog has already read its
    // starting version when it opened.
    config.gameDir.clear();
    config.lastVersion.clear();
    QVERIFY(d);
    QCOMPARE(d->versionCombo->currentText(), shown);
    // The syntax spoken is the release a pre-release leads to.
    QCOMPARE(d->targetVersion().text(), GameVersion::parse(shown).syntaxRelease().text());
    // Newest first, each release once.
    QCOMPARE(d->versionCombo->itemText(0), QStringLiteral("26.2"));
    QCOMPARE(d->versionCombo->findText(QStringLiteral("1.13")), d->versionCombo->count() - 1);
    // Each entry must be strictly older than the one above it, which rules out repeats as well as
    // a wrong order. A pre-release that the control added has to fit into this order too.
    for (int i = 0; i + 1 < d->versionCombo->count(); ++i) {
        const QString newer = d->versionCombo->itemText(i);
        const QString older = d->versionCombo->itemText(i + 1);
        QVERIFY2(GameVersion::parse(older) < GameVersion::parse(newer), qPrintable(older + QLatin1Char(' ') + newer));
    }
}

void TestCommandDialog::targetVersionPicksTheForm()
{
    auto d = open();
    QVERIFY(d);
    QComboBox* preset = combo(*d, 3);
    // The preset is found by its value and not by its label or position, so rewording or
    // reordering the presets does not break the test.
    preset->setCurrentIndex(preset->findData(QStringLiteral("ench")));
    // Switches the target version and returns the command shown right after it. The version must
    // be an entry of the control; the form is left as it is.
    const auto commandAt = [&](const char* version) {
        d->versionCombo->setCurrentIndex(d->versionCombo->findText(QLatin1String(version)));
        return d->output->text();
    };
    // Before 1.20.5 the enchantments are NBT in braces with typed numbers such as 5s. From then on
    // they are a component in square brackets, in 1.21.5 as a flat map from id to level.
    QCOMPARE(commandAt("1.20.4"), QStringLiteral("give @s minecraft:diamond_sword{Enchantments:[{id:\"minecraft:sharpness\",lvl:5s},"
                                                 "{id:\"minecraft:unbreaking\",lvl:3s}]} 1"));
    // The syntax line is that of the chosen release: NBT before 1.20.5.
    QVERIFY2(d->infoLabel->text().startsWith(QStringLiteral("语法：give <目标> <物品>{NBT} [数量]\n")),
             qPrintable(d->infoLabel->text()));
    const QString flat =
        QStringLiteral("give @s minecraft:diamond_sword[enchantments={\"minecraft:sharpness\":5,\"minecraft:unbreaking\":3}] 1");
    QCOMPARE(commandAt("1.21.5"), flat);
    QVERIFY(d->infoLabel->text().startsWith(QStringLiteral("语法：give <目标> <物品>[组件] [数量]\n")));
    QVERIFY(d->infoLabel->text().endsWith(QStringLiteral("版本：Java 1.13+")));
    // A release newer than the forms the tools know gets the newest forms,
    // and the note says so.
    QCOMPARE(commandAt("26.2"), flat);
    // The note names both versions, so the player can tell that the command for 26.2 was written
    // in the form of 1.21.11.
    QVERIFY2(d->infoLabel->text().endsWith(
                 QStringLiteral("版本：Java 1.13+（26.2 比工具已知写法的最新版本 1.21.11 更新，按 1.21.11 的写法生成）")),
             qPrintable(d->infoLabel->text()));
    // The form stays as it was typed; only the command follows the version.
    QCOMPARE(d->paramWidgets.size(), 4);
    QVERIFY(choose(*d, QStringLiteral("locate — 定位结构")));
    // The same form value gives four different commands: a capitalised name, a lower-case name, a
    // tag, and the tag after the word "structure".
    QCOMPARE(commandAt("1.13"), QStringLiteral("locate Village"));
    QCOMPARE(commandAt("1.16"), QStringLiteral("locate village"));
    QCOMPARE(commandAt("1.18.2"), QStringLiteral("locate #minecraft:village"));
    QCOMPARE(commandAt("1.19"), QStringLiteral("locate structure #minecraft:village"));
    QVERIFY(d->errorLabel->text().isEmpty());
    // A version without the command says so instead of writing one.
    QVERIFY(choose(*d, QStringLiteral("attribute — 属性")));
    // The attribute template starts with 1.16, so one release earlier the output must be empty.
    // Otherwise the old command would remain and could be copied.
    QCOMPARE(commandAt("1.15.2"), QString());
    QCOMPARE(d->errorLabel->text(), QStringLiteral("此模板适用于 Java 1.16+，所选的 1.15.2 没有这种写法"));
    QVERIFY(d->infoLabel->text().endsWith(QStringLiteral("版本：Java 1.16+")));
}

void TestCommandDialog::preReleaseSpeaksItsReleasesSyntax()
{
    // 1.20.5's pre-releases already write item components (they came in
    // its snapshots); 1.19's pre-release already has "locate structure".
    RiviviziConfig& config = RiviviziConfig::instance();
    // Opens a dialog for one launch version and returns that version and the command in one
    // string. With a preset it stays on give and sets row 3; without one it picks the template by
    // title. Failures return an empty string, because QVERIFY cannot be used in a lambda that
    // returns a value, and the comparison outside then fails.
    const auto commandFor = [&](const QString& launch, const QString& preset, const QString& title) {
        config.lastVersion = launch;
        auto d = open();
        // Reset before the null check, so that a dialog that did not open leaves no launch version
        // behind either.
        config.lastVersion.clear();
        if (!d)
            return QString();
        if (!preset.isEmpty()) {
            QComboBox* presets = combo(*d, 3);
            presets->setCurrentIndex(presets->findData(preset));
        } else if (!choose(*d, title)) {
            return QString();
        }
        return d->versionCombo->currentText() + QLatin1Char(' ') + d->output->text();
    };
    // This is the form between the other two: a component already, but with the enchantments
    // inside a "levels" map, which the 1.21.5 command no longer has.
    QCOMPARE(commandFor(QStringLiteral("1.20.5-pre1"), QStringLiteral("ench"), QString()),
             QStringLiteral("1.20.5-pre1 give @s minecraft:diamond_sword[enchantments={levels:{\"minecraft:sharpness\":5,"
                            "\"minecraft:unbreaking\":3}}] 1"));
    QCOMPARE(commandFor(QStringLiteral("1.19-pre1"), QString(), QStringLiteral("locate — 定位结构")),
             QStringLiteral("1.19-pre1 locate structure #minecraft:village"));
}

void TestCommandDialog::refusedValues_data()
{
    // Values the game would refuse: the row typed, and the reason shown
    // instead of a command (empty: the command is written).
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reason");
    const QString enchant = QStringLiteral("enchant — 附魔手持物");
    // The enchantment itself is left on the template's default, protection. Level 4 is its
    // highest, so the rows test the limit and the first value beyond it.
    QTest::newRow("protection V") << enchant << 2 << QStringLiteral("5") << QStringLiteral("保护（protection）最高 4 级，游戏不接受 5 级");
    QTest::newRow("protection IV") << enchant << 2 << QStringLiteral("4") << QString();
    QTest::newRow("unknown item name") << QStringLiteral("give — 给予物品") << 1 << QStringLiteral("神秘之剑")
                                       << QStringLiteral("第 2 项不是物品 ID：神秘之剑（请从列表选取，或写 minecraft:diamond_sword 这样的 ID）");
    // Ids are lower case, so capitals are refused and not quietly converted.
    QTest::newRow("capital id") << QStringLiteral("clear — 清空物品") << 1 << QStringLiteral("Minecraft:Dirt")
                                << QStringLiteral("第 2 项不是物品 ID：Minecraft:Dirt（请从列表选取，或写 minecraft:diamond_sword 这样的 ID）");
    // An id from another namespace is accepted though the list does not have it: what counts is
    // the shape of an id, not whether the item is known.
    QTest::newRow("mod id") << QStringLiteral("clear — 清空物品") << 1 << QStringLiteral("create:brass_ingot") << QString();
}

void TestCommandDialog::refusedValues()
{
    QFETCH(QString, title);
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QString, reason);
    auto d = open();
    QVERIFY(d);
    QVERIFY(choose(*d, title));
    QWidget* field = d->paramWidgets.value(row);
    // The row decides how the text goes in: item rows are editable combo boxes, and the level row
    // is a plain line edit. The picker starts empty, so its text needs no selecting first.
    if (auto* picker = qobject_cast<QComboBox*>(field)) {
        picker->lineEdit()->setFocus();
        typeText(picker->lineEdit(), typed);
    } else {
        retype(qobject_cast<QLineEdit*>(field), typed);
    }
    QCOMPARE(d->errorLabel->text(), reason);
    // Command and reason exclude each other: with a reason shown, the output must be empty, so
    // that nothing refused can be copied.
    if (reason.isEmpty())
        QVERIFY(d->output->text().contains(typed));
    else
        QCOMPARE(d->output->text(), QString());
}

void TestCommandDialog::pickerTypedNameBecomesItsId()
{
    // A display name typed in full, without taking the entry from the
    // list, still gives the item's id, never the name.
    auto d = open();
    QVERIFY(d);
    QComboBox* picker = combo(*d, 1);
    picker->lineEdit()->setFocus();
    typeText(picker->lineEdit(), QStringLiteral("钻石镐"));
    QCOMPARE(d->output->text(), QStringLiteral("give @s minecraft:diamond_pickaxe 1"));
    QVERIFY(d->errorLabel->text().isEmpty());
    // Another name gives its own item; part of a name is no item.
    QTest::keyClick(picker->lineEdit(), Qt::Key_Backspace);
    // One key less leaves "钻石", which is the full name of the diamond, so the result changes to
    // that item instead of keeping the pickaxe.
    QCOMPARE(d->output->text(), QStringLiteral("give @s minecraft:diamond 1"));
    QTest::keyClick(picker->lineEdit(), Qt::Key_Backspace);
    // "钻" is only the start of several names. Guessing one of them would be wrong, so the command
    // is withheld and the reason quotes the text.
    QCOMPARE(d->output->text(), QString());
    QVERIFY(d->errorLabel->text().startsWith(QStringLiteral("第 2 项不是物品 ID：钻（")));
}

void TestCommandDialog::attributeSetsTheBaseValue()
{
    // The attribute template writes all three forms of the command; only
    // "base set" carries the typed value, in the id form of each version.
    auto d = open();
    QVERIFY(d);
    QVERIFY(choose(*d, QStringLiteral("attribute — 属性")));
    // Row 0 is the target; the attribute, the action and the value follow in rows 1 to 3.
    QComboBox* attribute = combo(*d, 1);
    QComboBox* action = combo(*d, 2);
    QLineEdit* value = edit(*d, 3);
    QVERIFY(attribute && action && value);
    attribute->setFocus();
    // Two steps down from the first entry, maximum health, lead to movement speed.
    QTest::keyClick(attribute, Qt::Key_Down);
    QTest::keyClick(attribute, Qt::Key_Down);
    QCOMPARE(attribute->currentText(), QStringLiteral("移动速度"));
    action->setFocus();
    // The actions are stepped through in their order: get, then "base get", then "base set". The
    // tests after each step rely on that order.
    QTest::keyClick(action, Qt::Key_Down);
    QCOMPARE(d->output->text(), QStringLiteral("attribute @s minecraft:movement_speed base get"));
    QTest::keyClick(action, Qt::Key_Down);
    QCOMPARE(action->currentText(), QStringLiteral("设定基础值"));
    retype(value, QStringLiteral("0.15"));
    QCOMPARE(d->output->text(), QStringLiteral("attribute @s minecraft:movement_speed base set 0.15"));
    // Only the version changes here. The older release gets the attribute id with the "generic."
    // prefix, while the typed 0.15 stays in the command.
    d->versionCombo->setCurrentIndex(d->versionCombo->findText(QStringLiteral("1.20.1")));
    QCOMPARE(d->output->text(), QStringLiteral("attribute @s minecraft:generic.movement_speed base set 0.15"));
    QVERIFY(d->errorLabel->text().isEmpty());
    action->setFocus();
    // Home jumps to the first action, plain get. The value field still holds 0.15, but this form
    // takes no value, so the number must vanish from the command.
    QTest::keyClick(action, Qt::Key_Home);
    QCOMPARE(d->output->text(), QStringLiteral("attribute @s minecraft:generic.movement_speed get"));
}

// The class is declared in a source file, not a header, so the moc output has to be included below
// it; without that the members behind Q_OBJECT would not be defined.
VR_TEST_MAIN(TestCommandDialog)
#include "tst_commanddialog.moc"
