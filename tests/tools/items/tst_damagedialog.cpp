// The damage calculator driven like a player does: radio clicks, box keys,
// slider drags and typing; the whole breakdown is compared.
#include "tests/tools/ItemToolShots.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "tools/items/DamageDialog.h"
#include "ui/Motion.h"
#include "ui/TesselComboBox.h"
#include "ui/TesselRadio.h"
#include "ui/TesselSlider.h"

#include <QButtonGroup>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>
#include <QHeaderView>

using Ints = QVector<int>;
// The test table stores and fetches Ints by its metatype. The macro has to stand at global scope
// and before the first column that uses the type.
Q_DECLARE_METATYPE(Ints)

namespace {

// Button ids for helmet, chestplate, leggings and boots. The helmet group has nine buttons and the
// boots group eight, which is why the same material has a different id in the first place.
const Ints kNetherite = {8, 7, 7, 7};

// Presses the slider where `value` lies and lets go.
void dragTo(TesselSlider* slider, int value)
{
    // The handle's centre travels between 9 pixels from the left and 9 from the right, hence 18
    // less than the width. On a slider 218 wide with a range of 0 to 4, value 2 gives 9 + 200 * 2
    // / 4 + 0.5, cut to x = 109. The range must not be empty, since it is the divisor.
    const double length = slider->width() - 18;
    const int x = int(9 + length * (value - slider->minimum()) / double(slider->maximum() - slider->minimum()) + 0.5);
    const QPoint at(x, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(slider, at);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(slider->value(), value);
}

// Home goes to entry 0 first, so the result does not depend on the earlier selection. After that,
// one Down per step has to reach the index, which the comparison confirms.
void choose(QComboBox* box, int index)
{
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->currentIndex(), index);
}

} // namespace

// Every case starts with a fresh DamageDialog. parts() looks up its controls, setUp() operates
// them through mouse and keyboard events, and the cases then read the two result labels, the rules
// table or a grabbed picture. Armour groups, kind boxes and level sliders are matched by index, in
// the order helmet, chestplate, leggings, boots, so a changed creation order in the dialog would
// mix up the pieces.
class TestDamageDialog : public QObject {
    Q_OBJECT

    struct Parts {
        // Plain pointers into the dialog, which owns the widgets. A Parts must not be used after
        // its dialog is gone.
        QList<QButtonGroup*> groups;
        QList<TesselComboBox*> kinds;
        QList<TesselSlider*> levels;
        TesselSlider* resist = nullptr;
        TesselSlider* breach = nullptr;
        TesselSlider* feather = nullptr;
        QSpinBox* damage = nullptr;
        TesselComboBox* source = nullptr;
        QLabel* result = nullptr;
        QLabel* details = nullptr;
    };

    static Parts parts(DamageDialog& d)
    {
        Parts p;
        p.groups = d.findChildren<QButtonGroup*>();
        p.resist = d.findChild<TesselSlider*>(QStringLiteral("dmgResist"));
        p.breach = d.findChild<TesselSlider*>(QStringLiteral("dmgPierce"));
        p.feather = d.findChild<TesselSlider*>(QStringLiteral("dmgFeather"));
        // The level sliders are recognised by having no object name, unlike the three named ones.
        // Naming one of them, or adding another unnamed slider, changes this list and the indices
        // taken from it.
        for (TesselSlider* s : d.findChildren<TesselSlider*>())
            if (s->objectName().isEmpty())
                p.levels << s;
        const QList<TesselComboBox*> boxes = d.findChildren<TesselComboBox*>();
        for (TesselComboBox* b : boxes) {
            // The source box is told apart by its nine entries. A tenth damage source, or a kind
            // box that grew to nine entries, would put boxes in the wrong place.
            if (b->count() == 9)
                p.source = b;
            else
                p.kinds << b;
        }
        p.damage = d.findChild<QSpinBox*>();
        for (QLabel* l : d.findChildren<QLabel*>()) {
            // The details label is found by how its text begins and the result by its 36-point
            // font, so both depend on the dialog's wording and styling.
            if (l->text().startsWith(QStringLiteral("护甲 ")))
                p.details = l;
            else if (l->font().pointSize() == 36)
                p.result = l;
        }
        return p;
    }

    static void setDamage(QSpinBox* spin, int value)
    {
        spin->setFocus();
        // Selecting everything first makes the typed digits replace the old number instead of
        // being inserted into it.
        QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(spin, QString::number(value));
        QCOMPARE(spin->value(), value);
    }

    static void setUp(DamageDialog& dialog, const Ints& armour, const Ints& kinds, const Ints& levels, int resistance,
                      int breach, int feather, int damage, int source)
    {
        Parts p = parts(dialog);
        // Each piece is set completely, radio first, then kind and level, even when it is not worn
        // or has no kind. The rows about ignored enchantments need those controls to stay usable.
        for (int i = 0; i < 4; ++i) {
            QAbstractButton* radio = p.groups[i]->button(armour[i]);
            QVERIFY(radio);
            // The click goes near the left edge, because the middle of a wide radio button may lie
            // outside the part that reacts to clicks.
            QTest::mouseClick(radio, Qt::LeftButton, Qt::NoModifier, QPoint(8, radio->height() / 2));
            QCOMPARE(p.groups[i]->checkedId(), armour[i]);
            choose(p.kinds[i], kinds[i]);
            dragTo(p.levels[i], levels[i]);
        }
        dragTo(p.resist, resistance);
        dragTo(p.breach, breach);
        dragTo(p.feather, feather);
        setDamage(p.damage, damage);
        choose(p.source, source);
    }

private slots:
    void initTestCase() { Motion::installStateFades(); }

    void layout()
    {
        DamageDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1120, 820)));
        Parts p = parts(dialog);
        QCOMPARE(p.groups.size(), 4);
        QCOMPARE(p.kinds.size(), 4);
        QCOMPARE(p.levels.size(), 4);
        // Checks that parts() found its controls before the lines below dereference them.
        QVERIFY(p.resist && p.breach && p.feather && p.damage && p.source && p.result && p.details);
        QCOMPARE(p.groups[0]->buttons().size(), 9);
        QCOMPARE(p.groups[3]->buttons().size(), 8);
        QCOMPARE(p.resist->maximum(), 5);
        QCOMPARE(p.damage->maximum(), 1000);
        QCOMPARE(p.kinds[0]->itemData(2, Qt::ToolTipRole).toString(),
                 QStringLiteral("火焰保护：仅对着火·熔岩·岩浆块·小火球生效，权重 2"));
        auto* table = dialog.findChild<QTableWidget*>();
        QVERIFY(table);
        // As many rows as the source box has entries, the number by which parts() recognises that
        // box.
        QCOMPARE(table->rowCount(), 9);
        QCOMPARE(table->columnCount(), 8);
        QCOMPARE(table->item(1, 7)->text(), QStringLiteral("不影响"));
        QCOMPARE(table->item(8, 6)->text(), QStringLiteral("减免"));
        QCOMPARE(table->item(8, 6)->background().color(), QColor("#DCF2E3"));
        QCOMPARE(table->item(0, 0)->toolTip(), QStringLiteral("除下列项外的所有伤害类型"));
        // Comparing the complete flags means that a cell is enabled but can be neither selected
        // nor edited.
        QCOMPARE(table->item(3, 2)->flags(), Qt::ItemIsEnabled);
        QVERIFY(table->height() >= 300);
    }

    // The first eight columns are the inputs in the order of setUp()'s parameters, and the last
    // two are the exact label texts. The details follow the calculation: armour, enchantments,
    // then resistance, each working on the damage left by the one before.
    void breakdown_data()
    {
        QTest::addColumn<Ints>("armour");
        QTest::addColumn<Ints>("kinds");
        QTest::addColumn<Ints>("levels");
        QTest::addColumn<int>("resistance");
        QTest::addColumn<int>("breach");
        QTest::addColumn<int>("feather");
        QTest::addColumn<int>("damage");
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("details");
        const Ints none = {0, 0, 0, 0};
        const Ints four = {4, 4, 4, 4};
        const Ints prot = {1, 1, 1, 1};
        QTest::newRow("defaults") << none << none << none << 0 << 0 << 0 << 20 << 0 << "20.00"
            << "护甲 0（韧性 0）减免 0.0%　·　原始 20.0 → 护甲后 20.00\n附魔 EPF 0/20 减免 0.0%　→　保护后 20.00\n"
               "无生效附魔\n抗性 0 级减免 0%　→　最终 20.00";
        // Worked out: 20 armour points less 4 * 20 / (12 + 8) = 4 leave 16, and 16 / 25 is 64%. Of
        // 20 damage, 7.20 remain.
        QTest::newRow("full netherite") << kNetherite << none << none << 0 << 0 << 0 << 20 << 0 << "7.20"
            << "护甲 20（韧性 12）减免 64.0%　·　原始 20.0 → 护甲后 7.20\n附魔 EPF 0/20 减免 0.0%　→　保护后 7.20\n"
               "无生效附魔\n抗性 0 级减免 0%　→　最终 7.20";
        // Breach 4 takes 60% off the armour points before the reduction is computed: 20 become 8,
        // less 4 for the hit leaves 4, and 4 / 25 is 16%. The text still names the full 20 points.
        QTest::newRow("breach 4") << kNetherite << none << none << 0 << 4 << 0 << 20 << 0 << "16.80"
            << "护甲 20（韧性 12）减免 16.0%　·　原始 20.0 → 护甲后 16.80\n附魔 EPF 0/20 减免 0.0%　→　保护后 16.80\n"
               "无生效附魔\n抗性 0 级减免 0%　→　最终 16.80";
        // Four pieces with 4 points each give 16, at 4% per point 64%. 7.20 * 0.36 is 2.592, shown
        // as 2.59.
        QTest::newRow("protection 4 x4") << kNetherite << prot << four << 0 << 0 << 0 << 20 << 0 << "2.59"
            << "护甲 20（韧性 12）减免 64.0%　·　原始 20.0 → 护甲后 7.20\n附魔 EPF 16/20 减免 64.0%　→　保护后 2.59\n"
               "盔保护·4=4  甲保护·4=4  腿保护·4=4  靴保护·4=4\n抗性 0 级减免 0%　→　最终 2.59";
        // Shows that rounding happens only in the display: 2.592 * 0.6 is 1.5552, shown as 1.56,
        // whereas the rounded 2.59 would have led to 1.55.
        QTest::newRow("and resistance 2") << kNetherite << prot << four << 2 << 0 << 0 << 20 << 0 << "1.56"
            << "护甲 20（韧性 12）减免 64.0%　·　原始 20.0 → 护甲后 7.20\n附魔 EPF 16/20 减免 64.0%　→　保护后 2.59\n"
               "盔保护·4=4  甲保护·4=4  腿保护·4=4  靴保护·4=4\n抗性 2 级减免 40%　→　最终 1.56";
        // Fire protection counts double, so three pieces bring 3 * 8 = 24 points, which are capped
        // at 20 and give 80%. Armour does nothing against this source, although its points are
        // still listed.
        QTest::newRow("fire protection x3 on fire") << kNetherite << Ints{2, 2, 2, 0} << Ints{4, 4, 4, 0} << 0 << 0
            << 0 << 10 << 4 << "2.00"
            << "护甲 20（韧性 12）减免 0.0%　·　原始 10.0 → 护甲后 10.00\n附魔 EPF 20/20 减免 80.0%　→　保护后 2.00\n"
               "盔火焰保护·4=8  甲火焰保护·4=8  腿火焰保护·4=8\n抗性 0 级减免 0%　→　最终 2.00";
        // Protection 4 on the boots adds 4 points and feather falling 4 adds 12, together 16 and
        // so 64%.
        QTest::newRow("fall with feather falling") << kNetherite << Ints{0, 0, 0, 1} << Ints{0, 0, 0, 4} << 0 << 0
            << 4 << 20 << 8 << "7.20"
            << "护甲 20（韧性 12）减免 0.0%　·　原始 20.0 → 护甲后 20.00\n附魔 EPF 16/20 减免 64.0%　→　保护后 7.20\n"
               "靴保护·4=4  摔落缓冲4·12\n抗性 0 级减免 0%　→　最终 7.20";
        // Enchantments sit on armour: a piece not worn brings none, and
        // Feather Falling needs boots.
        QTest::newRow("feather falling without boots") << Ints{0, 0, 0, 0} << none << none << 0 << 0 << 4 << 20 << 8
            << "20.00"
            << "护甲 0（韧性 0）减免 0.0%　·　原始 20.0 → 护甲后 20.00\n附魔 EPF 0/20 减免 0.0%　→　保护后 20.00\n"
               "无生效附魔\n抗性 0 级减免 0%　→　最终 20.00";
        QTest::newRow("feather falling on leather boots") << Ints{0, 0, 0, 1} << none << none << 0 << 0 << 4 << 20 << 8
            << "10.40"
            << "护甲 1（韧性 0）减免 0.0%　·　原始 20.0 → 护甲后 20.00\n附魔 EPF 12/20 减免 48.0%　→　保护后 10.40\n"
               "摔落缓冲4·12\n抗性 0 级减免 0%　→　最终 10.40";
        // Only the worn chestplate counts, with 4 points. Its 6 armour points fall to the lower
        // limit of a fifth, 1.2 / 25 = 4.8%, leaving 19.04, and 19.04 * 0.84 is shown as 15.99.
        QTest::newRow("protection on a helmet not worn") << Ints{0, 5, 0, 0} << Ints{1, 1, 0, 0} << Ints{4, 4, 0, 0} << 0
            << 0 << 0 << 20 << 0 << "15.99"
            << "护甲 6（韧性 0）减免 4.8%　·　原始 20.0 → 护甲后 19.04\n附魔 EPF 4/20 减免 16.0%　→　保护后 15.99\n"
               "甲保护·4=4\n抗性 0 级减免 0%　→　最终 15.99";
        // Source 1 passes through everything: the enchantments count 0 points and even resistance
        // 2 is shown as 0%.
        QTest::newRow("starvation, void, kill") << kNetherite << prot << four << 2 << 0 << 4 << 20 << 1 << "20.00"
            << "护甲 20（韧性 12）减免 0.0%　·　原始 20.0 → 护甲后 20.00\n附魔 EPF 0/20 减免 0.0%　→　保护后 20.00\n"
               "无生效附魔\n抗性 2 级减免 0%　→　最终 20.00";
        // Source 2 ignores armour and enchantments but not resistance, so 40% off 20 leaves 12.
        QTest::newRow("warden sonic boom") << kNetherite << prot << four << 2 << 0 << 4 << 20 << 2 << "12.00"
            << "护甲 20（韧性 12）减免 0.0%　·　原始 20.0 → 护甲后 20.00\n附魔 EPF 0/20 减免 0.0%　→　保护后 20.00\n"
               "无生效附魔\n抗性 2 级减免 40%　→　最终 12.00";
        QTest::newRow("resistance 5") << none << none << none << 5 << 0 << 0 << 20 << 0 << "0.00"
            << "护甲 0（韧性 0）减免 0.0%　·　原始 20.0 → 护甲后 20.00\n附魔 EPF 0/20 减免 0.0%　→　保护后 20.00\n"
               "无生效附魔\n抗性 5 级减免 100%　→　最终 0.00";
        // The helmet has a level but no kind, the chestplate a kind but level 0. Neither adds
        // points or an entry to the list of effects.
        QTest::newRow("level without kind, kind without level") << kNetherite << Ints{0, 1, 0, 0} << Ints{4, 0, 0, 0}
            << 0 << 0 << 0 << 20 << 0 << "7.20"
            << "护甲 20（韧性 12）减免 64.0%　·　原始 20.0 → 护甲后 7.20\n附魔 EPF 0/20 减免 0.0%　→　保护后 7.20\n"
               "无生效附魔\n抗性 0 级减免 0%　→　最终 7.20";
        // With no damage the armour keeps its full 20 / 25 = 80%, and the result is a plain zero.
        QTest::newRow("damage 0") << kNetherite << none << none << 0 << 0 << 0 << 0 << 0 << "0.00"
            << "护甲 20（韧性 12）减免 80.0%　·　原始 0.0 → 护甲后 0.00\n附魔 EPF 0/20 减免 0.0%　→　保护后 0.00\n"
               "无生效附魔\n抗性 0 级减免 0%　→　最终 0.00";
        // Breach leaves 8 armour points, and so large a hit pushes them to the lower limit of a
        // fifth: 1.6 / 25 is 6.4%. 936 * 0.36 gives 336.96 before resistance 5 removes the rest.
        QTest::newRow("1000 with every slider at its maximum") << kNetherite << prot << four << 5 << 4 << 4 << 1000
            << 0 << "0.00"
            << "护甲 20（韧性 12）减免 6.4%　·　原始 1000.0 → 护甲后 936.00\n附魔 EPF 16/20 减免 64.0%　→　保护后 336.96\n"
               "盔保护·4=4  甲保护·4=4  腿保护·4=4  靴保护·4=4\n抗性 5 级减免 100%　→　最终 0.00";
    }

    void breakdown()
    {
        QFETCH(Ints, armour);
        QFETCH(Ints, kinds);
        QFETCH(Ints, levels);
        QFETCH(int, resistance);
        QFETCH(int, breach);
        QFETCH(int, feather);
        QFETCH(int, damage);
        QFETCH(int, source);
        QFETCH(QString, result);
        QFETCH(QString, details);
        DamageDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1120, 820)));
        setUp(dialog, armour, kinds, levels, resistance, breach, feather, damage, source);
        Parts p = parts(dialog);
        QCOMPARE(p.result->text(), result);
        QCOMPARE(p.details->text(), details);
        for (int i = 0; i < 4; ++i) {
            QLabel* levelLabel = nullptr;
            // The number beside a level slider has no name, so it is found by geometry: 14 pixels
            // wide, on the same vertical centre, and starting less than 12 pixels past the
            // slider's right end. This needs a dialog that is shown and laid out.
            for (QLabel* l : dialog.findChildren<QLabel*>())
                if (l->width() == 14 && l->geometry().center().y() == p.levels[i]->geometry().center().y()
                    && l->x() > p.levels[i]->x() && l->x() - p.levels[i]->geometry().right() < 12)
                    levelLabel = l;
            QVERIFY(levelLabel);
            QCOMPARE(levelLabel->text(), QString::number(levels[i]));
        }
    }

    void netherite()
    {
        DamageDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1120, 820)));
        setUp(dialog, kNetherite, {1, 1, 1, 1}, {4, 4, 4, 4}, 1, 0, 0, 20, 0);
        itemshots::save(&dialog, QStringLiteral("damage-calculator-netherite"));
    }

    // Nearly as tall as the launcher's window, the calculator is laid over
    // the page area as a sheet; its margin shows the page's colour, never
    // the system's light window colour (a bright frame in the dark theme).
    void sheetOverThePageArea()
    {
        QWidget window;
        auto* pages = new QWidget(&window);
        pages->setObjectName(QStringLiteral("pageStack"));
        pages->setGeometry(80, 60, 1180, 640);
        QVERIFY(uitest::showWindow(&window, QSize(1280, 720)));
        // No parent is passed and no size is requested, so the sheet mode and the size checked
        // below have to come from the dialog itself and the visible page area.
        DamageDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.property("sheetMode").toBool());
        QCOMPARE(dialog.size(), pages->size());
        // Gives an opening transition time to finish, since the pixels are compared with the exact
        // background colour.
        QTest::qWait(400);
        const QImage picture = dialog.grab().toImage();
        // The points lie 4 or 5 pixels inside the left, top and bottom-right edges, where only the
        // margin is expected and no control.
        for (const QPoint& margin : {QPoint(4, picture.height() / 2), QPoint(picture.width() / 2, 4),
                                     QPoint(picture.width() - 5, picture.height() - 5)})
            QCOMPARE(QColor(picture.pixel(margin)).name(), windowBackgroundColor().name());
        itemshots::save(&dialog, QStringLiteral("damage-calculator-sheet"));
    }
};

VR_UI_TEST_MAIN(TestDamageDialog)
#include "tst_damagedialog.moc"
