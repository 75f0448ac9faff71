// The brewing reference: its opening state, one rebuild per row change,
// ignored indexes and the rows as the game has them.
#include "tests/support/TestMain.h"
#include "tools/BrewDialog.h"
#include "ui/Card.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Cards under the pane, those scheduled for deletion included.
int cardsBuilt(BrewDialog& d)
{
    // A card given to deleteLater stays a child until its DeferredDelete event is handled, so this
    // count reveals how often the pane was rebuilt since the last flush. Cards nested deeper are
    // left out.
    return d.detailHost->findChildren<Card*>(QString(), Qt::FindDirectChildrenOnly).size();
}

QStringList paneTexts(BrewDialog& d)
{
    // Goes through the layout instead of the host's children, so a replaced card that has left the
    // layout no longer adds its labels. Items without a widget are skipped.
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

class TestBrewDialog : public QObject {
    Q_OBJECT

private slots:
    void opensOnHealing()
    {
        BrewDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.potionList->count(), 18);
        QCOMPARE(d.potionList->currentRow(), 0);
        QCOMPARE(d.potionList->currentItem()->text(), QStringLiteral("治疗药水"));
        QCOMPARE(d.currentPotion, 0);
        QCOMPARE(cardsBuilt(d), 5);   // built once, by the constructor
        // Five cards and one further item.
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
        // Clears any deletion still pending, so the counts below start from exactly five cards.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The rectangle is in viewport coordinates, which is why the click goes to the viewport
        // and not to the list.
        const QRect row = d.potionList->visualItemRect(d.potionList->item(3));
        QTest::mouseClick(d.potionList->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        QCOMPARE(d.currentPotion, 3);
        QCOMPARE(cardsBuilt(d), 10);   // five old ones waiting for deletion, five new
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(cardsBuilt(d), 5);
        // By keyboard: the same.
        d.potionList->setFocus();
        QTest::keyClick(d.potionList, Qt::Key_Down);
        QCOMPARE(d.currentPotion, 4);
        // Again five old and five new; a second rebuild for the same key press would show fifteen.
        QCOMPARE(cardsBuilt(d), 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Selection changed first (programmatic selection, then current row).
        d.potionList->item(6)->setSelected(true);
        // Selecting and then making current are two changes for one move to row 6. The count of
        // ten shows that only one of them rebuilt the pane.
        d.potionList->setCurrentRow(6);
        QCOMPARE(d.currentPotion, 6);
        QCOMPARE(cardsBuilt(d), 10);
    }

    void outOfRangeIgnored()
    {
        BrewDialog d;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        d.showRecipe(-1);
        // The list has 18 rows, 0 to 17, so this is the first index past the end, as -1 is the
        // last one before the start.
        d.showRecipe(18);
        QCOMPARE(d.currentPotion, 0);
        // Nothing is flushed after the two calls, so a rebuild by either would have left its old
        // cards in the count.
        QCOMPARE(cardsBuilt(d), 5);
    }

    void rows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("parts");
        // The numbers are list rows counted from 0. The parts include tags because QLabel::text
        // returns the source of rich text. A dash stands wherever this potion has no ingredient or
        // duration to show.
        QTest::newRow("mundane") << 16
                                 << QStringList{QStringLiteral("换入 <b>—</b> → 得到 <b>平凡的药水</b>"),
                                                QStringLiteral("<td>普通</td><td><b>—</b></td>"),
                                                QStringLiteral("红石延时</td><td><b>—</b></td>"),
                                                QStringLiteral("荧石强化</td><td><b>—</b></td>")};
        QTest::newRow("slowness") << 5
                                  << QStringList{QStringLiteral("基础：迅捷药水 + 发酵蛛眼　·　主原料：发酵蛛眼"),
                                                 QStringLiteral("得到 <b>粗制的药水</b>"),
                                                 QStringLiteral("由迅捷翻转而来；荧石粉可强化为 IV 级。")};
        QTest::newRow("harming") << 1
                                 << QStringList{QStringLiteral("基础：治疗药水 / 剧毒药水 + 发酵蛛眼　·　主原料：发酵蛛眼"),
                                                QStringLiteral("只能由治疗药水或剧毒药水加发酵蛛眼翻转得到。")};
        QTest::newRow("strength") << 3 << QStringList{QStringLiteral("I 级 +3 攻击力，II 级 +6；与锋利附魔叠加。")};
        QTest::newRow("weakness") << 12
                                  << QStringList{QStringLiteral("攻击力 -4；也是治疗僵尸村民（虚弱 + 金苹果）的关键材料。")};
        // The strengthened duration and the level stand in one cell, so a change to either breaks
        // this part.
        QTest::newRow("turtle master") << 14
                                       << QStringList{QStringLiteral("荧石强化</td><td><b>0:20（II）</b>"),
                                                      QStringLiteral("缓慢 IV + 抗性提升 III；II 级为缓慢 VI + 抗性提升 IV，持续很短。")};
    }

    void rows()
    {
        QFETCH(int, row);
        QFETCH(QStringList, parts);
        BrewDialog d;
        // Called directly, without moving the list's current row; the pane then has to show this
        // row instead of the one the dialog opened on.
        d.showRecipe(row);
        // The line feed keeps labels apart, so a part without one cannot match across the end of
        // one label and the start of the next.
        const QString all = paneTexts(d).join(QLatin1Char('\n'));
        for (const QString& part : parts)
            QVERIFY2(all.contains(part), qPrintable(part));
    }
};

VR_TEST_MAIN(TestBrewDialog)
#include "tst_brewdialog.moc"
