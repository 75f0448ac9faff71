// The brewing reference: its opening state, one rebuild per row change,
// ignored indexes and the rows as the game has them.
#include "tests/support/TestMain.h"
#include "tools/items/BrewDialog.h"
#include "ui/Card.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Cards under the pane, those scheduled for deletion included.
int cardsBuilt(BrewDialog& d)
{
    // A card given to deleteLater stays a child of its host until its DeferredDelete event is
    // handled, so one rebuild takes this count from 5 to 10. Searching direct children only keeps
    // a card nested inside another out of the count.
    return d.detailHost->findChildren<Card*>(QString(), Qt::FindDirectChildrenOnly).size();
}

// Walks the layout instead of the host's children, so a card that has left the layout adds no text
// even while it waits for deletion. Layout items without a widget are skipped. Labels are looked
// up below each widget, so one placed straight into the layout would not be found.
QStringList paneTexts(BrewDialog& d)
{
    QStringList out;
    for (int i = 0; i < d.detailLayout->count(); ++i) {
        if (QWidget* w = d.detailLayout->itemAt(i)->widget()) {
            for (QLabel* l : w->findChildren<QLabel*>())
                out << l->text();
        }
    }
    return out;
}

} // namespace

// Each test builds its own dialog, so no row or pending deletion carries over from one to the
// next. The slots ending in _data fill the table from which QtTest runs the slot of the same name
// once per row.
class TestBrewDialog : public QObject {
    Q_OBJECT

private slots:
    void opensOnHealing()
    {
        BrewDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.potionList->count(), kBrewRecipeCount);
        QCOMPARE(d.potionList->currentRow(), 0);
        QCOMPARE(d.potionList->currentItem()->text(), QStringLiteral("治疗药水"));
        QCOMPARE(d.currentPotion, 0);
        QCOMPARE(cardsBuilt(d), 5);   // built once, by the constructor
        // Layout items are counted apart from children: the five cards and one item more.
        QCOMPARE(d.detailLayout->count(), 5 + 1);
        const QStringList texts = paneTexts(d);
        QVERIFY(texts.contains(QStringLiteral("基础：粗制的药水　·　主原料：闪烁的西瓜")));
        QVERIFY(texts.contains(QStringLiteral("酿造步骤")));
        QVERIFY(texts.contains(QStringLiteral("常用变体")));
    }

    void rowChangeRebuildsOnce()
    {
        BrewDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // Handles deletions still pending from the opening, so the counts below start from a known
        // five.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // visualItemRect answers in viewport coordinates, which is why the click goes to the
        // viewport and not to the list itself.
        const QRect row = d.potionList->visualItemRect(d.potionList->item(3));
        QTest::mouseClick(d.potionList->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        QCOMPARE(d.currentPotion, 3);
        // The count tells one rebuild from two: had both the selection and the current row
        // triggered one, it would be 15. That works only while nothing handles deferred deletions
        // between the click and this line.
        QCOMPARE(cardsBuilt(d), 10);   // five old ones waiting for deletion, five new
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(cardsBuilt(d), 5);
        // By keyboard: the same.
        d.potionList->setFocus();
        // The row moves from 3 to 4, so this relies on the click above having set the current row.
        QTest::keyClick(d.potionList, Qt::Key_Down);
        QCOMPARE(d.currentPotion, 4);
        QCOMPARE(cardsBuilt(d), 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Selection changed first (programmatic selection, then current row).
        d.potionList->item(6)->setSelected(true);
        // Selecting item 6 leaves the current row at 4 in Qt; this call moves it. Both signals are
        // now behind us, and the count must still show a single rebuild.
        d.potionList->setCurrentRow(6);
        QCOMPARE(d.currentPotion, 6);
        QCOMPARE(cardsBuilt(d), 10);
    }

    void outOfRangeIgnored()
    {
        BrewDialog d;
        // Without this, a pending deletion from construction could hide in the count below.
        // Nothing is flushed after the two calls, so a rebuild by either would leave at least ten
        // cards.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        d.showRecipe(-1);
        d.showRecipe(kBrewRecipeCount);
        QCOMPARE(d.currentPotion, 0);
        QCOMPARE(cardsBuilt(d), 5);
    }

    // The parts are pieces of the labels' rich text source, markup included, and are searched as
    // substrings. The row is the recipe's index, so reordering the recipes means renumbering here.
    void rows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("parts");
        // Each dash is tied to the label of its own table cell, so a dash for one form cannot
        // satisfy the check for another.
        QTest::newRow("mundane") << 20
                                 << QStringList{QStringLiteral("直接放 <b>闪烁的西瓜、恶魂之泪、红石等（不放下界疣）</b> → 得到 <b>平凡的药水</b>"),
                                                QStringLiteral("<td>普通</td><td><b>—</b></td>"),
                                                QStringLiteral("红石延时</td><td><b>—</b></td>"),
                                                QStringLiteral("荧石强化</td><td><b>—</b></td>"),
                                                QStringLiteral("不能再酿成别的药水")};
        QTest::newRow("slowness") << 5
                                  << QStringList{QStringLiteral("基础：迅捷 / 跳跃提升药水 + 发酵蛛眼　·　主原料：发酵蛛眼"),
                                                 QStringLiteral("先酿出 <b>迅捷药水</b> 或 <b>跳跃提升药水</b>"),
                                                 QStringLiteral("由迅捷或跳跃提升翻转而来；荧石粉可强化为 IV 级。")};
        QTest::newRow("fire resistance") << 9
                                         << QStringList{QStringLiteral("免疫火焰与岩浆伤害，可以在岩浆里游动，只是视野很差。")};
        QTest::newRow("water breathing") << 10 << QStringList{QStringLiteral("在水下不消耗氧气、不会溺水")};
        QTest::newRow("harming") << 1
                                 << QStringList{QStringLiteral("基础：治疗药水 / 剧毒药水 + 发酵蛛眼　·　主原料：发酵蛛眼"),
                                                QStringLiteral("只能由治疗药水或剧毒药水加发酵蛛眼翻转得到。")};
        QTest::newRow("strength") << 3 << QStringList{QStringLiteral("I 级 +3 攻击力，II 级 +6；与锋利附魔叠加。")};
        QTest::newRow("weakness") << 12
                                  << QStringList{QStringLiteral("攻击力 -4；也是治疗僵尸村民（虚弱 + 金苹果）的关键材料。")};
        QTest::newRow("turtle master") << 14
                                       << QStringList{QStringLiteral("荧石强化</td><td><b>0:20（II）</b>"),
                                                      QStringLiteral("缓慢 IV + 抗性提升 III；II 级为缓慢 VI + 抗性提升 IV，持续很短。")};
        QTest::newRow("wind charging") << 15
                                       << QStringList{QStringLiteral("基础：粗制的药水　·　主原料：旋风棒"),
                                                      QStringLiteral("<td>普通</td><td><b>3:00</b></td>"),
                                                      QStringLiteral("红石延时</td><td><b>—</b></td>"),
                                                      QStringLiteral("荧石强化</td><td><b>—</b></td>")};
        QTest::newRow("infestation") << 18 << QStringList{QStringLiteral("基础：粗制的药水　·　主原料：石头")};
    }

    void rows()
    {
        QFETCH(int, row);
        QFETCH(QStringList, parts);
        BrewDialog d;
        // The dialog is never shown here: label texts can be read without a visible window.
        d.showRecipe(row);
        // The newline keeps a part from matching across the end of one label and the start of the
        // next, as no part contains one.
        const QString all = paneTexts(d).join(QLatin1Char('\n'));
        for (const QString& part : parts)
            QVERIFY2(all.contains(part), qPrintable(part));
    }

    // The steps as the game brews each potion: what comes first, what goes
    // in, and only the modifiers that potion has.
    void steps_data()
    {
        QTest::addColumn<int>("row");
        // The complete list in order: steps() compares it whole, so a surplus or misplaced step
        // fails as well as a missing one.
        QTest::addColumn<QStringList>("expected");
        const QString water = QStringLiteral("玻璃瓶右键水源或炼药锅，装满 <b>3 瓶水</b>，放进酿造台。");
        const QString fuel = QStringLiteral("燃料槽放 <b>烈焰粉</b>（每份可酿 20 次）。");
        const QString wart = QStringLiteral("材料槽放 <b>下界疣</b> → 得到 <b>粗制的药水</b>。");
        // This sentence and the two after it exclude each other. A row uses at most one of them,
        // and slowness writes its own because it goes to IV.
        const QString both = QStringLiteral("可选：<b>荧石粉</b> 强化为 II 级，或 <b>红石</b> 延长时长（二选一）。");
        const QString onlyRedstone = QStringLiteral("可选：<b>红石</b> 延长时长（这种药水没有更高等级，荧石粉无效）。");
        const QString onlyGlowstone = QStringLiteral("可选：<b>荧石粉</b> 强化为 II 级（瞬间生效的药水没有时长，红石无效）。");
        const QString thrown = QStringLiteral("可选：<b>火药</b> → 喷溅药水；再用 <b>龙息</b> → 滞留药水。");
        QTest::newRow("strength") << 3
            << QStringList{water, fuel, wart, QStringLiteral("换入 <b>烈焰粉</b> → 得到 <b>力量</b>。"), both, thrown};
        QTest::newRow("healing: no redstone") << 0
            << QStringList{water, fuel, wart, QStringLiteral("换入 <b>闪烁的西瓜</b> → 得到 <b>治疗药水</b>。"), onlyGlowstone,
                           thrown};
        // There is no wart step here: brewing one of the two source potions takes its place, and
        // that sentence also says what the source's stronger or longer form turns into.
        QTest::newRow("harming from healing or poison") << 1
            << QStringList{water, fuel,
                           QStringLiteral("先酿出 <b>治疗药水</b> 或 <b>剧毒药水</b>（用 II 级的得到伤害 II，用延长的剧毒药水得到普通伤害药水）。"),
                           QStringLiteral("换入 <b>发酵蛛眼</b> → 得到 <b>伤害药水</b>。"), onlyGlowstone, thrown};
        QTest::newRow("slowness goes to IV") << 5
            << QStringList{water, fuel,
                           QStringLiteral("先酿出 <b>迅捷药水</b> 或 <b>跳跃提升药水</b>（用红石延长过的得到延长的缓慢药水）。"),
                           QStringLiteral("换入 <b>发酵蛛眼</b> → 得到 <b>缓慢</b>。"),
                           QStringLiteral("可选：<b>荧石粉</b> 强化为 IV 级，或 <b>红石</b> 延长时长（二选一）。"), thrown};
        // Name and ingredient are read from brewRecipes, so these rows check the sentences and the
        // choice of modifier. Row 8 differs in its first step, since it starts from another
        // finished potion.
        for (int row : {7, 8, 9, 10, 13}) {
            const BrewRecipe& r = brewRecipes[row];
            const QString first = row == 8 ? QStringLiteral("先酿出 <b>夜视药水</b>（用红石延长过的得到延长的隐身药水）。") : wart;
            QTest::newRow(qPrintable(QStringLiteral("no stronger form: ") + QString::fromUtf8(r.name)))
                << row
                << QStringList{water, fuel, first,
                               QStringLiteral("换入 <b>%1</b> → 得到 <b>%2</b>。").arg(QString::fromUtf8(r.ingredient), QString::fromUtf8(r.name)),
                               onlyRedstone, thrown};
        }
        QTest::newRow("weakness straight from water") << 12
            << QStringList{water, fuel, QStringLiteral("材料槽直接放 <b>发酵蛛眼</b> → 得到 <b>虚弱</b>。"), onlyRedstone, thrown};
        // A base potion ends after its ingredient: neither a modifier step nor the gunpowder step
        // follows.
        QTest::newRow("awkward") << 19
            << QStringList{water, fuel, QStringLiteral("材料槽直接放 <b>下界疣</b> → 得到 <b>粗制的药水</b>。")};
        QTest::newRow("thick") << 21
            << QStringList{water, fuel, QStringLiteral("材料槽直接放 <b>荧石粉</b> → 得到 <b>浓稠的药水</b>。")};
        // The potions of 1.21, all from an awkward potion, with neither a longer
        // nor a stronger form.
        const struct {
            // Names and ingredients are spelled out here, unlike in the loop above, so these rows
            // also check what brewRecipes holds at 15 to 18.
            int row;
            const char* name;
            const char* ingredient;
        } since121[] = {{15, "蓄风", "旋风棒"}, {16, "盘丝", "蜘蛛网"}, {17, "渗浆", "黏液块"}, {18, "寄生", "石头"}};
        for (const auto& p : since121)
            QTest::newRow(p.name) << p.row
                                  << QStringList{water, fuel, wart,
                                                 QStringLiteral("换入 <b>%1</b> → 得到 <b>%2</b>。")
                                                     .arg(QString::fromUtf8(p.ingredient), QString::fromUtf8(p.name)),
                                                 thrown};
        // One past the last valid index, which must give an empty list.
        QTest::newRow("out of range") << kBrewRecipeCount << QStringList{};
    }

    void steps()
    {
        QFETCH(int, row);
        QFETCH(QStringList, expected);
        QCOMPARE(brewSteps(row), expected);
        // The dialog ignores such a row and goes on showing recipe 0, so there is no matching list
        // to look for.
        if (expected.isEmpty())
            return;
        BrewDialog d;
        d.showRecipe(row);
        const QString list = QStringLiteral("<ol style='margin:0;padding-left:18px;'><li>%1</li></ol>")
                                 .arg(expected.join(QStringLiteral("</li><li>")));
        // On a string list, contains compares whole strings: one label must hold exactly this list
        // and nothing else, which is stricter than the substring search in rows().
        QVERIFY(paneTexts(d).contains(list));
    }
};

// Q_OBJECT stands in a .cpp file, so the moc output has to be included after the class; without it
// the meta-object would be undefined at link time.
VR_TEST_MAIN(TestBrewDialog)
#include "tst_brewdialog.moc"
