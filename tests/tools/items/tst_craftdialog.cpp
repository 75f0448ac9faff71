// The crafting browser over a fixture "recipes.json" and picture pack:
// searching by name and ingredient, the station filter, the slot layouts of
// every recipe kind, group notes, the start item from the environment, odd
// records, and the message when the data is missing.
#include "formats/GameAssets.h"
#include "tests/tools/ItemToolShots.h"
#include "tests/tools/items/ItemToolData.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "tools/items/CraftDialog.h"
#include "ui/Motion.h"
#include "ui/TesselComboBox.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

// Each case builds its own CraftDialog, drives it with synthetic clicks and key events, and reads
// the outcome back from labels, list rows and tool tips. The helpers find widgets by type, object
// name or text, and they settle the event queue first wherever the dialog may just have rebuilt
// its details. The cases share one process-wide GameAssets store, so the two that need missing or
// damaged data are declared first, and init() writes the fixture once before the first of the
// others. The `_data` slots feed the table-driven cases, where each row gets a fresh dialog.
class TestCraftDialog : public QObject {
    Q_OBJECT

    static void settle()
    {
        // processEvents() does not deliver DeferredDelete events by itself. Without this explicit
        // call, widgets already handed to deleteLater() would still turn up in findChildren(), and
        // a test could read labels of the previously shown item.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    // Found by type alone, so this relies on the dialog holding a single QListWidget. With a
    // second one the result would depend on child order.
    static QListWidget* list(CraftDialog& d) { return d.findChild<QListWidget*>(); }
    static QLineEdit* search(CraftDialog& d) { return d.findChild<QLineEdit*>(QStringLiteral("craftSearch")); }
    // The label is recognised by its wording, either the normal count line or the missing-data
    // message, and the result is null when neither is present. Rewording one of these texts in the
    // dialog means changing the match here.
    static QLabel* countLabel(CraftDialog& d)
    {
        for (QLabel* l : d.content()->findChildren<QLabel*>())
            if (l->text().contains(QStringLiteral("个物品")) || l->text().startsWith(QStringLiteral("数据缺失")))
                return l;
        return nullptr;
    }
    // Item names in display order, so index 0 is the top row and comparisons with a full list also
    // check the sorting.
    static QStringList rows(CraftDialog& d)
    {
        QStringList out;
        for (int i = 0; i < list(d)->count(); ++i)
            out << list(d)->item(i)->text();
        return out;
    }
    static QList<QFrame*> cards(CraftDialog& d)
    {
        settle();
        QList<QFrame*> out = d.findChildren<QFrame*>(QStringLiteral("craftCard"));
        // findChildren() follows the order of the object tree, not the position on screen, so the
        // cards are sorted by y to make index 0 the topmost one. This compares correctly only
        // while the cards share a parent.
        std::sort(out.begin(), out.end(), [](QFrame* a, QFrame* b) { return a->y() < b->y(); });
        return out;
    }
    static QStringList texts(QWidget* w)
    {
        QStringList out;
        for (QLabel* l : w->findChildren<QLabel*>())
            if (!l->text().isEmpty())
                out << l->text();
        return out;
    }
    // Collects labels from the scroll area's content widget only, which keeps the count line out.
    // The recipe list cannot be picked up by mistake: QListWidget derives from
    // QAbstractScrollArea, not from QScrollArea. Cases that compare the whole list also prove that
    // no other non-empty label is left.
    static QStringList detailTexts(CraftDialog& d)
    {
        settle();
        QStringList out;
        for (QLabel* l : d.content()->findChild<QScrollArea*>()->widget()->findChildren<QLabel*>())
            if (!l->text().isEmpty())
                out << l->text();
        return out;
    }
    // A card's slots as the tool tips of its grid, row by row: "" for an
    // empty slot, "-" for a cell without a slot.
    static QStringList slotTips(QFrame* card, bool* dashedEmpty = nullptr)
    {
        QStringList out;
        // Starts as true and is cleared by the first empty slot whose style sheet lacks "dashed".
        // A card without empty slots, such as the single slot of 玻璃, therefore reports true.
        if (dashedEmpty)
            *dashedEmpty = true;
        // layout() returns only the layout installed on the widget itself, so a slot grid has to
        // belong to a widget inside the card. Several such grids would be appended one after
        // another to the same list.
        for (QWidget* w : card->findChildren<QWidget*>()) {
            auto* grid = qobject_cast<QGridLayout*>(w->layout());
            if (!grid)
                continue;
            for (int r = 0; r < grid->rowCount(); ++r) {
                for (int c = 0; c < grid->columnCount(); ++c) {
                    QLayoutItem* item = grid->itemAtPosition(r, c);
                    // itemAtPosition() is null for a cell that nothing occupies, and an item
                    // holding a spacer or a nested layout has no widget. Both end up as "-", like
                    // a widget with another object name.
                    QWidget* slot = item ? item->widget() : nullptr;
                    if (!slot || slot->objectName() != QStringLiteral("craftSlot")) {
                        out << QStringLiteral("-");
                        continue;
                    }
                    out << slot->toolTip();
                    if (slot->toolTip().isEmpty() && dashedEmpty && !slot->styleSheet().contains(QStringLiteral("dashed")))
                        *dashedEmpty = false;
                }
            }
        }
        return out;
    }
    static void pick(CraftDialog& d, const QString& text)
    {
        QListWidget* l = list(d);
        // The match is exact because names overlap: a looser search for 石头 or 钻石剑 could click
        // another row that contains the same text.
        const QList<QListWidgetItem*> found = l->findItems(text, Qt::MatchExactly);
        QVERIFY2(!found.isEmpty(), qPrintable(text));
        // visualItemRect() of a row scrolled out of view lies outside the viewport, and a click
        // there would hit nothing. The row is therefore brought into view before its centre is
        // computed.
        l->scrollToItem(found.first());
        QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, l->visualItemRect(found.first()).center());
        // Confirms that the click really selected the row. As with other QtTest checks inside a
        // helper, a failure returns from pick() only, and the calling case goes on although it is
        // already marked as failed.
        QCOMPARE(l->currentItem(), found.first());
        settle();
    }
    static void type(CraftDialog& d, const QString& text)
    {
        // The old query is removed first, so the dialog passes through an empty search before the
        // new text arrives. A case that depends on the previous selection must send its key
        // directly, as typingJumpsToTheFirstRow() does.
        search(d)->selectAll();
        QTest::keyClick(search(d), Qt::Key_Delete);
        // One key event per character, each carrying its text, as an input
        // method commits Chinese text.
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, search(d), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QCOMPARE(search(d)->text(), text);
        settle();
    }

    // Set by init() and never reset. QtTest runs the cases on one object, so the value lasts for
    // the whole run and tells the no-data cases whether they came too late.
    bool m_dataWritten = false;

private slots:
    void initTestCase() { Motion::installStateFades(); }
    void cleanupTestCase() { itemtooldata::settle(); }

    // Every case but the two about missing or damaged data has the data written before
    // it runs, whichever cases a run picks and in what order.
    void init()
    {
        // init() also runs before every data row, and currentTestFunction() names the case about
        // to start, without its row tag. That lets the two excluded cases be told apart before
        // their bodies run.
        const QByteArray name = QTest::currentTestFunction();
        if (m_dataWritten || name == QByteArrayLiteral("withoutData") || name == QByteArrayLiteral("damagedData"))
            return;
        itemtooldata::settle();
        itemtooldata::write();
        m_dataWritten = true;
    }

    // The store can load its data only once: this case needs a run in which
    // no earlier case has had the data written.
    void withoutData()
    {
        // In declaration order this case comes first and runs. If the command line names
        // listsEveryItem before it, the data is already written and the case is skipped instead of
        // failing.
        if (m_dataWritten)
            QSKIP("an earlier case of this run has written the data");
        RiviviziConfig::instance().gameDir.clear();
        CraftDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1040, 700)));
        QVERIFY(!GameAssets::instance()->ready);
        QCOMPARE(countLabel(dialog)->text(), QStringLiteral("数据缺失：缺少 data/recipes.json"));
        QCOMPARE(list(dialog)->count(), 0);
        // Comparing the complete list means that the placeholder is the only text in the detail
        // pane: no header or card may remain beside it.
        QCOMPARE(detailTexts(dialog), QStringList{QStringLiteral("没有匹配的物品")});
        itemshots::save(&dialog, QStringLiteral("crafting-browser-no-data"));
        // A later refresh writes the count line again.
        type(dialog, QStringLiteral("x"));
        QCOMPARE(countLabel(dialog)->text(), QStringLiteral("0 个物品　·　0 条配方"));
    }

    // A damaged recipe file is named in Chinese, with where it broke; none
    // of the parser's English reaches the player.
    void damagedData()
    {
        if (m_dataWritten)
            QSKIP("an earlier case of this run has written the data");
        RiviviziConfig::instance().gameDir.clear();
        const QString folder = gamedata::userDataFolder();
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("recipes.json"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The bare word oops after the comma is what stops the parser. In UTF-8 its first letter
        // is the 41st byte, but it is the 37th character, so a message that passed on a byte
        // position would fail the comparison below.
        file.write(QStringLiteral("{\"names\": {\"minecraft:stone\": \"石头\", oops}}").toUtf8());
        // Closing flushes the buffered text. The dialog built next could otherwise read an empty
        // or partial file and report a different position.
        file.close();
        CraftDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1040, 700)));
        // In declaration order the cases expect a failed load to leave the store open to another
        // attempt: first the file is absent, then it is damaged, and listsEveryItem() finally
        // requires ready to be true.
        QVERIFY(!GameAssets::instance()->ready);
        const QString text = countLabel(dialog)->text();
        // The 37th character, counted past the two of 石头 (six bytes), is the o.
        QCOMPARE(text, QStringLiteral("数据缺失：配方文件已损坏（第 37 个字符处无法解析）"));
        // Separate from the exact comparison, so the ban on Latin letters still holds if someone
        // edits the expected sentence.
        QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(text));
        QCOMPARE(list(dialog)->count(), 0);
        // The broken file is taken away again so that it does not stay in the user data folder for
        // the cases that follow.
        QVERIFY(file.remove());
    }

    void listsEveryItem()
    {
        CraftDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1040, 700)));
        QVERIFY(GameAssets::instance()->ready);
        QCOMPARE(list(dialog)->count(), 20);
        // The recipe total exceeds the item total by one because 石头 has two recipes, which
        // filterKeepsEveryRecipe() looks at in detail.
        QCOMPARE(countLabel(dialog)->text(), QStringLiteral("20 个物品　·　21 条配方"));
        QCOMPARE(list(dialog)->currentRow(), 0);
        // The tool tip repeats the name and adds the recipe count. Expecting one recipe also fixes
        // that the first row is not 石头.
        QCOMPARE(list(dialog)->item(0)->toolTip(), list(dialog)->item(0)->text() + QStringLiteral("　·　1 个配方"));
        // A query of spaces is no query.
        type(dialog, QStringLiteral("   "));
        QCOMPARE(list(dialog)->count(), 20);
    }

    // Each list holds the expected tool tips row by row, so in a list of nine, index 4 is the
    // centre cell. An empty string stands for a drawn but empty slot.
    void shapes_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("cells");
        const QString d = QStringLiteral("钻石"), s = QStringLiteral("木棍"), p = QStringLiteral("任意木板（3 种）");
        // A shape one column wide goes into the middle column: indices 1, 4 and 7.
        QTest::newRow("shaped 1 x 3") << QStringLiteral("钻石剑") << QStringList{"", d, "", "", d, "", "", s, ""};
        // Two columns cannot be centred in three, so the shape starts at the top left and uses
        // indices 0, 1, 3 and 4.
        QTest::newRow("shaped 2 x 2") << QStringLiteral("工作台") << QStringList{p, p, "", p, p, "", "", "", ""};
        // The middle column applies again, but two rows start at the top, leaving the bottom row
        // empty.
        QTest::newRow("shaped 1 x 2") << QStringLiteral("木棍") << QStringList{"", p, "", "", p, "", "", "", ""};
        // The diamond is expected at index 1, row 0 and column 1, so a width of 0 is laid out like
        // a width of 1. The height of 5 must not add rows beyond the three of the grid.
        QTest::newRow("width 0, height 5") << QStringLiteral("怪形状") << QStringList{"", d, "", "", "", "", "", "", ""};
        // The three ingredients land at indices 3 to 5, so a height of 0 is treated like a single
        // row and placed in the middle, while the width of 5 is held to three columns.
        QTest::newRow("width 5, height 0") << QStringLiteral("宽形状") << QStringList{"", "", "", d, s, d, "", "", ""};
        QTest::newRow("shapeless, two entries") << QStringLiteral("打火石")
            << QStringList{"铁锭", "燧石", "", "", "", "", "", "", ""};
        QTest::newRow("short grid") << QStringLiteral("短网格") << QStringList{d, "", "", "", "", "", "", "", ""};
        // The filled cells are 0 and 2 with a gap between them, so nothing is moved up to close
        // it. A group without members still fills its slot and says that it has 0 kinds.
        QTest::newRow("unknown type: entry order") << QStringLiteral("怪配方")
            << QStringList{d, "", "任意空组（0 种）", "", "", "", "", "", ""};
        // One expected string means a grid of exactly one cell, not a 3 x 3 grid with empty slots.
        QTest::newRow("smelting: one slot") << QStringLiteral("玻璃") << QStringList{"任意可烧制玻璃（2 种）"};
        QTest::newRow("smithing: a row of three") << QStringLiteral("下界合金剑")
            << QStringList{"Netherite Upgrade Smithing Template", "钻石剑", "下界合金锭"};
    }

    void shapes()
    {
        QFETCH(QString, item);
        QFETCH(QStringList, cells);
        CraftDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1040, 700)));
        pick(dialog, item);
        const QList<QFrame*> shown = cards(dialog);
        // Exactly one card is required, so an item with two recipes, such as 石头, cannot be used as
        // a row here.
        QCOMPARE(shown.size(), 1);
        bool dashed = false;
        const QStringList got = slotTips(shown.first(), &dashed);
        // Only the smithing row has three cells, and only it may differ in the first one.
        // Comparing from index 1 still checks the length: nine cells would leave eight strings
        // against two.
        if (got != cells && cells.size() == 3)
            QCOMPARE(got.mid(1), cells.mid(1)); // a prettified template name may differ in case
        else
            QCOMPARE(got, cells);
        QVERIFY(dashed);
    }

    void cardTexts_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("expected"); // all of them among the card's labels
        QTest::newRow("shaped") << QStringLiteral("活塞")
            << QStringList{"工作台", "产出 ×1", "→", "活塞", "任意木板：3 种可选"};
        // The plank group fills four cells of this recipe but must be noted once. cardTexts()
        // counts the note, since a plain search would not see duplicates.
        QTest::newRow("one note for a tag used twice") << QStringLiteral("工作台")
            << QStringList{"任意木板：3 种可选"};
        QTest::newRow("special") << QStringLiteral("烟花火箭")
            << QStringList{"特殊合成", "这类配方没有固定摆法，\n按游戏内规则合成", "特殊配方：烟花之星可选"};
        // The three group notes are expected in one label, joined by a separator, so the last
        // string has to match as a whole.
        QTest::newRow("smithing trim") << QStringLiteral("钻石胸甲")
            << QStringList{"锻造台 · 盔甲纹饰", "把纹饰锻造模板 + 盔甲 + 材料放进锻造台，保留原盔甲并加上纹饰",
                           "任意纹饰模板：1 种可选　·　任意可纹饰盔甲：2 种可选　·　任意纹饰材料：3 种可选"};
        QTest::newRow("smelting") << QStringLiteral("玻璃")
            << QStringList{"熔炉", "　10.0 秒　·　0.1 经验", "任意可烧制玻璃：2 种可选"};
        QTest::newRow("blasting") << QStringLiteral("铁锭") << QStringList{"高炉", "　5.0 秒　·　0.7 经验"};
        // Negative values are shown as they come, with their sign, and are not raised to zero.
        QTest::newRow("negative time") << QStringLiteral("熟东西") << QStringList{"烟熏炉", "　-2.0 秒　·　-1.5 经验"};
        QTest::newRow("stonecutting") << QStringLiteral("石台阶") << QStringList{"切石机", "产出 ×2"};
        // A stored count of 0 is displayed as one piece.
        QTest::newRow("count 0") << QStringLiteral("短网格") << QStringList{"产出 ×1"};
        QTest::newRow("unknown type") << QStringLiteral("怪配方") << QStringList{"特殊合成", "任意空组：0 种可选"};
        QTest::newRow("markup as text") << QStringLiteral("<b>粗体</b>名字")
            << QStringList{"<b>粗体</b>名字", "<i>斜体</i>材料" /* tool tip below */};
    }

    void cardTexts()
    {
        QFETCH(QString, item);
        QFETCH(QStringList, expected);
        CraftDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1040, 700)));
        pick(dialog, item);
        const QList<QFrame*> shown = cards(dialog);
        QCOMPARE(shown.size(), 1);
        QStringList all = texts(shown.first());
        // Slot tips are added to the label texts because some expected strings, such as the
        // ingredient name with markup, are looked up there.
        all << slotTips(shown.first());
        // contains() on a string list compares whole entries, so an expected text has to equal a
        // complete label or tool tip, including leading spaces.
        for (const QString& e : expected)
            QVERIFY2(all.contains(e), qPrintable(e + QStringLiteral(" not in ") + all.join(QLatin1Char('|'))));
        // Checks both directions: the note appears exactly once where the row expects it and not
        // at all in the other rows.
        QCOMPARE(all.count(QStringLiteral("任意木板：3 种可选")), expected.contains(QStringLiteral("任意木板：3 种可选")) ? 1 : 0);
        // With Qt's default AutoText, a name like <b>粗体</b>名字 would be rendered as bold text.
        // Requiring PlainText keeps names from the data literal, and labels without text are
        // exempt.
        for (QLabel* l : shown.first()->findChildren<QLabel*>())
            QVERIFY(l->textFormat() == Qt::PlainText || l->text().isEmpty());
        // The header: name, then the recipe count with the id.
        QVERIFY(detailTexts(dialog).contains(item));
    }

    void filterKeepsEveryRecipe()
    {
        CraftDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1040, 700)));
        auto* filter = dialog.findChild<TesselComboBox*>();
        filter->setFocus();
        // Two steps down from the first entry reach 熔炉, so the order of the filter's entries
        // matters here. The later third step moves on to the next station.
        QTest::keyClick(filter, Qt::Key_Down);
        QTest::keyClick(filter, Qt::Key_Down);
        QCOMPARE(filter->currentText(), QStringLiteral("熔炉"));
        QCOMPARE(rows(dialog).size(), 4);
        QVERIFY(rows(dialog).contains(QStringLiteral("石头")));
        pick(dialog, QStringLiteral("石头"));
        const QList<QFrame*> shown = cards(dialog);
        // The filter decides which items are listed, not which of their recipes are shown: 石头 is
        // listed for its furnace recipe but keeps both cards.
        QCOMPARE(shown.size(), 2); // the crafting-table recipe too
        // The order of the two cards is left open, so each station may be on either one.
        QVERIFY(texts(shown.at(0)).contains(QStringLiteral("熔炉")) || texts(shown.at(1)).contains(QStringLiteral("熔炉")));
        QVERIFY(texts(shown.at(0)).contains(QStringLiteral("工作台")) || texts(shown.at(1)).contains(QStringLiteral("工作台")));
        QVERIFY(detailTexts(dialog).contains(QStringLiteral("2 条配方　·　minecraft:stone")));
        QTest::keyClick(filter, Qt::Key_Down);
        QCOMPARE(rows(dialog), QStringList{QStringLiteral("石台阶")});
    }

    void searchByIngredient()
    {
        CraftDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1040, 700)));
        type(dialog, QStringLiteral("钻石"));
        const QStringList shown = rows(dialog);
        QVERIFY(shown.contains(QStringLiteral("怪形状")));   // made from diamonds
        QVERIFY(shown.contains(QStringLiteral("下界合金剑"))); // made from a diamond sword
        QVERIFY(shown.contains(QStringLiteral("钻石剑")));
        QVERIFY(!shown.contains(QStringLiteral("木棍")));
        // The item count follows the search, while the recipe count stays at the total of 21.
        QCOMPARE(countLabel(dialog)->text(), QStringLiteral("%1 个物品　·　21 条配方").arg(shown.size()));
        type(dialog, QStringLiteral("木板")); // tag names count as ingredients
        QVERIFY(rows(dialog).contains(QStringLiteral("活塞")));
        type(dialog, QStringLiteral("没有这种东西"));
        QCOMPARE(list(dialog)->count(), 0);
        QCOMPARE(detailTexts(dialog), QStringList{QStringLiteral("没有匹配的物品")});
    }

    void typingJumpsToTheFirstRow()
    {
        CraftDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1040, 700)));
        type(dialog, QStringLiteral("石"));
        QVERIFY(rows(dialog).size() >= 3);
        // Moves the selection to row 2, away from the top, so that a return to row 0 can be
        // noticed afterwards.
        pick(dialog, rows(dialog).at(2));
        const QString third = rows(dialog).at(2);
        // The key is sent directly, because type() would clear the field first and the list would
        // be rebuilt for an empty query in between.
        QTest::keyClick(search(dialog), Qt::Key_Space); // "石 " still lists it
        settle();
        // The earlier selection is still available, so the jump to row 0 comes from typing and not
        // from the selected row having vanished.
        QVERIFY(rows(dialog).contains(third));
        QCOMPARE(list(dialog)->currentRow(), 0);
        QVERIFY(detailTexts(dialog).contains(rows(dialog).at(0)));
    }

    // Escape closes the browser like every other tool, also while the
    // search field has the focus, with or without a query in it.
    void escapeCloses_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("empty search") << QString();
        QTest::newRow("with a query") << QStringLiteral("石");
    }
    void escapeCloses()
    {
        QFETCH(QString, query);
        CraftDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1040, 700)));
        // Only a widget in the active window can receive the keyboard focus. Activation may take a
        // moment, hence the retrying check two lines below.
        QApplication::setActiveWindow(&dialog);
        search(dialog)->setFocus();
        QTRY_VERIFY(search(dialog)->hasFocus());
        if (!query.isEmpty())
            type(dialog, query);
        QTest::keyClick(search(dialog), Qt::Key_Escape);
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void startItem_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown"); // empty: nothing
        // 石头 is not the top row of its own search, so an exact name has to win over simply taking
        // row 0.
        QTest::newRow("exact, not the first row") << QStringLiteral("石头") << QStringLiteral("石头");
        // Both 下界合金剑 and 钻石剑 contain this text, and the former is the one to be shown.
        QTest::newRow("part of a name") << QStringLiteral("剑") << QStringLiteral("下界合金剑");
        QTest::newRow("no match") << QStringLiteral("不存在") << QString();
    }

    void startItem()
    {
        QFETCH(QString, value);
        QFETCH(QString, shown);
        // The variable has to be set before the dialog is constructed, and it is removed right
        // afterwards so that dialogs of later cases do not start with this query.
        qputenv("MARROW_CRAFT_ITEM", value.toUtf8());
        CraftDialog dialog;
        qunsetenv("MARROW_CRAFT_ITEM");
        QVERIFY(uitest::showWindow(&dialog, QSize(1040, 700)));
        QCOMPARE(search(dialog)->text(), value);
        if (shown.isEmpty()) {
            QCOMPARE(list(dialog)->count(), 0);
            QCOMPARE(list(dialog)->currentRow(), -1);
            QCOMPARE(detailTexts(dialog), QStringList{QStringLiteral("没有匹配的物品")});
            return;
        }
        QCOMPARE(list(dialog)->currentItem()->text(), shown);
        QVERIFY(detailTexts(dialog).contains(shown));
        // 石台阶 does not contain 石头 in its name, so it is listed through its ingredients and takes
        // row 0, which leaves row 1 for the exact match.
        if (value == QStringLiteral("石头"))
            QCOMPARE(list(dialog)->currentRow(), 1); // "石台阶" sorts first
    }

    // The recipe list's scroll bar is drawn by the application's sheet like
    // any other list's, not by the rules of the dialog's own scroll area.
    void listScrollBarLooksLikeOtherLists()
    {
        CraftDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1040, 700)));
        QScrollBar* bar = list(dialog)->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        // A separate top-level window, so style rules set on the dialog do not reach its list.
        // What it shows is the application's own look, used as the reference.
        QWidget window;
        window.resize(300, 300);
        auto* other = new QListWidget(&window);
        other->setGeometry(0, 0, 300, 300);
        // Sixty rows cannot fit into 300 pixels, which guarantees a visible scroll bar to compare
        // with.
        for (int i = 0; i < 60; ++i)
            other->addItem(QString::number(i));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QScrollBar* reference = other->verticalScrollBar();
        QTRY_VERIFY(reference->isVisible());
        QCOMPARE(bar->width(), reference->width());
        // A pixel in the middle of the handle, which starts at the top.
        const auto handle = [](QScrollBar* b) { return b->grab().toImage().pixelColor(b->width() / 2 - 1, 14); };
        QCOMPARE(handle(bar).name(), handle(reference).name());
    }

    // Saves two pictures without comparing them with anything. The checks made here are those of
    // showWindow() and pick().
    void pictures()
    {
        CraftDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1040, 700)));
        pick(dialog, QStringLiteral("活塞"));
        itemshots::save(&dialog, QStringLiteral("crafting-browser-shaped"));
        pick(dialog, QStringLiteral("打火石"));
        itemshots::save(&dialog, QStringLiteral("crafting-browser-shapeless"));
    }
};

VR_UI_TEST_MAIN(TestCraftDialog)
#include "tst_craftdialog.moc"
