// The dye calculator driven by clicks: selection order and numbering, the
// swatch and its tinted leather pieces, the six closest dye sets, applying
// one, and the target texts it accepts.
#include "formats/GameAssets.h"
#include "tests/tools/ItemToolShots.h"
#include "tests/tools/items/ItemToolData.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "tools/items/DyeDialog.h"
#include "ui/Motion.h"

#include <QColorDialog>
#include <QFrame>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

// Drives a real DyeDialog with mouse and key events and compares the texts, button states and
// styles it shows with fixed expectations. Each test builds and shows its own dialog, so no
// selection or target carries over between tests. The static helpers find widgets by object name,
// text or size and read the rows in screen order. Rows are replaced through deferred deletion, so
// a test calls settleRows() after a change and before it reads or counts rows. Colours and
// distances are written out as text, which ties the dialog to the mixing and distance arithmetic
// underneath.
class TestDyeDialog : public QObject {
    Q_OBJECT

    static QPushButton* dye(DyeDialog& d, int i) { return d.findChild<QPushButton*>(QStringLiteral("dye%1").arg(i)); }
    // The label is recognised by its text, either the nothing-selected message or the sequence
    // prefix. Rewording either one in the dialog makes this return null.
    static QLabel* selectionLabel(DyeDialog& d)
    {
        for (QLabel* l : d.findChildren<QLabel*>())
            if (l->text() == QStringLiteral("尚未选择染料") || l->text().startsWith(QStringLiteral("序列：")))
                return l;
        return nullptr;
    }
    // Only the fixed size of 300 by 116 identifies the swatch, so the dialog must be shown and
    // laid out first, and a resized swatch needs the same change here.
    static QWidget* swatch(DyeDialog& d)
    {
        for (QWidget* w : d.content()->findChildren<QWidget*>())
            if (w->size() == QSize(300, 116))
                return w;
        return nullptr;
    }
    // The result rows' texts, best first.
    static QStringList rows(DyeDialog& d)
    {
        QStringList out;
        QList<QFrame*> frames;
        // QLabel is a QFrame too, so labels turn up in this list; they drop out because they hold
        // no button. Rows flagged "gone" are still in the widget tree but no longer count as
        // results.
        for (QFrame* f : d.content()->findChildren<QFrame*>())
            if (f->findChild<QPushButton*>() && f->findChild<QPushButton*>()->text() == QStringLiteral("应用")
                && !f->property("gone").toBool())
                frames << f;
        // findChildren() follows the object tree, not the screen. The vertical position gives the
        // ranking, and it is only meaningful once the layout has run.
        std::sort(frames.begin(), frames.end(), [](QFrame* a, QFrame* b) { return a->y() < b->y(); });
        for (QFrame* f : frames)
            out << f->findChild<QLabel*>()->text();
        return out;
    }
    // processEvents() alone does not deliver deferred deletions posted outside an event loop, so
    // they are sent explicitly first. The event pass afterwards lets the remaining rows be laid
    // out, which rows() needs for sorting by y.
    static void settleRows()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    static QPushButton* button(DyeDialog& d, const QString& text)
    {
        for (QPushButton* b : d.findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // The swatch's picture at one point, in widget coordinates.
    static QColor swatchPixel(DyeDialog& d, QPoint at) { return swatch(d)->grab().toImage().pixelColor(at); }

private slots:
    void initTestCase()
    {
        itemtooldata::write();
        Motion::installStateFades();
    }
    void cleanupTestCase() { itemtooldata::settle(); }

    void empty()
    {
        DyeDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1100, 680)));
        QCOMPARE(selectionLabel(dialog)->text(), QStringLiteral("尚未选择染料"));
        // The object name and the dyeIndex property must agree for all 16 buttons, since the other
        // tests address dyes by name and expect the mix of that index.
        for (int i = 0; i < 16; ++i) {
            QVERIFY(dye(dialog, i));
            QCOMPARE(dye(dialog, i)->property("dyeIndex").toInt(), i);
            QVERIFY(dye(dialog, i)->text().isEmpty());
        }
        QCOMPARE(dye(dialog, 5)->toolTip(), QStringLiteral("红色"));
        settleRows();
        const QStringList shown = rows(dialog);
        QCOMPARE(shown.size(), 6);
        QCOMPARE(shown.at(0), QStringLiteral("白色\nΔE≈0.00"));
        // The mix is (238, 240, 214) and the target (249, 255, 254), so the differences are 11, 15
        // and 40. With weights 2, 4 and 3 the root of 242 + 900 + 4800 is 77.08, and divided by
        // 2.2 that is 35.04.
        QCOMPARE(shown.at(1), QStringLiteral("白色 + 橙色 + 淡蓝\nΔE≈35.04"));
        // The undyed leather on the tinted pieces: the helmet's middle band
        // is no longer grey.
        QVERIFY(GameAssets::instance()->ready);
        const QColor helmet = swatchPixel(dialog, QPoint(1 + 8 + 33, 11 + 34));
        QVERIFY2(helmet.saturation() > 60, qPrintable(helmet.name()));
        itemshots::save(&dialog, QStringLiteral("dye-mixer-empty"));
    }

    void numberingFollowsTheSelection()
    {
        DyeDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1100, 680)));
        QTest::mouseClick(dye(dialog, 5), Qt::LeftButton);
        QCOMPARE(dye(dialog, 5)->text(), QStringLiteral("1"));
        QCOMPARE(selectionLabel(dialog)->text(), QStringLiteral("序列：红色\n结果：RGB(176, 46, 38)"));
        QTest::mouseClick(dye(dialog, 7), Qt::LeftButton);
        QCOMPARE(dye(dialog, 7)->text(), QStringLiteral("2"));
        // Red (176, 46, 38) and yellow (254, 216, 61) average to (215, 131, 49) in integers. The
        // mean of their largest channels is also 215, so the brightness scaling changes nothing
        // here.
        QCOMPARE(selectionLabel(dialog)->text(), QStringLiteral("序列：红色 → 黄色\n结果：RGB(215, 131, 49)"));
        // Taking out the first dye closes the gap: yellow moves from number 2 to 1. Clicking red
        // again below appends it at the end instead of restoring its old place.
        QTest::mouseClick(dye(dialog, 5), Qt::LeftButton);
        QVERIFY(!dye(dialog, 5)->isChecked());
        QCOMPARE(dye(dialog, 5)->text(), QString());
        QCOMPARE(dye(dialog, 7)->text(), QStringLiteral("1"));
        QCOMPARE(selectionLabel(dialog)->text(), QStringLiteral("序列：黄色\n结果：RGB(254, 216, 61)"));
        // The order changes the sequence, never the colour.
        QTest::mouseClick(dye(dialog, 5), Qt::LeftButton);
        QCOMPARE(selectionLabel(dialog)->text(), QStringLiteral("序列：黄色 → 红色\n结果：RGB(215, 131, 49)"));
        // A toggled dark dye shows its number in white.
        QVERIFY(dye(dialog, 5)->styleSheet().contains(QStringLiteral("color:rgb(255,255,255);font-weight:800")));
        QVERIFY(dye(dialog, 7)->styleSheet().contains(QStringLiteral("color:rgb(26,26,26);font-weight:800")));
    }

    void threeDyes()
    {
        DyeDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1100, 680)));
        for (int i : {0, 3, 5})
            QTest::mouseClick(dye(dialog, i), Qt::LeftButton);
        // The integer averages are (151, 110, 108) and the mean of the largest channels is 464 / 3
        // = 154.67. Scaling by 154.67 / 151 and truncating gives (154, 112, 110).
        QCOMPARE(selectionLabel(dialog)->text(), QStringLiteral("序列：白色 → 黑色 → 红色\n结果：RGB(154, 112, 110)"));
        itemshots::save(&dialog, QStringLiteral("dye-mixer-three-dyes"));
    }

    void applyTakesTheCandidateOver()
    {
        DyeDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1100, 680)));
        QTest::mouseClick(dye(dialog, 9), Qt::LeftButton); // green, to be replaced
        settleRows();
        QList<QPushButton*> applies;
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("应用"))
                applies << b;
        // The buttons are ordered by the y of their parent row, because a button's own y is
        // relative to that row and would not rank them.
        std::sort(applies.begin(), applies.end(), [](QPushButton* a, QPushButton* b) {
            return a->parentWidget()->y() < b->parentWidget()->y();
        });
        QCOMPARE(applies.size(), 6);
        QList<QSignalSpy*> spies;
        // The spies are attached after the click on green, so that toggle is not counted and any
        // count above zero comes from applying.
        for (int i = 0; i < 16; ++i)
            spies << new QSignalSpy(dye(dialog, i), &QAbstractButton::toggled);
        QTest::mouseClick(applies.at(1), Qt::LeftButton); // white + orange + light blue
        for (int i = 0; i < 16; ++i) {
            // indexOf() yields the place in the applied set or -1. Dye 6 is at place 1 and shows
            // "2"; green, dye 9, yields -1 and must be unchecked and blank.
            const int position = QVector<int>{0, 6, 11}.indexOf(i);
            QCOMPARE(dye(dialog, i)->isChecked(), position >= 0);
            QCOMPARE(dye(dialog, i)->text(), position < 0 ? QString() : QString::number(position + 1));
            QCOMPARE(spies.at(i)->count(), 0); // no toggled handler ran
        }
        // Only the player's own toggles restyle a button with its number.
        QVERIFY(!dye(dialog, 6)->styleSheet().contains(QStringLiteral("font-weight:800")));
        // Green keeps the numbered style from its own click although applying has unchecked it and
        // cleared its text.
        QVERIFY(dye(dialog, 9)->styleSheet().contains(QStringLiteral("font-weight:800")));
        QCOMPARE(selectionLabel(dialog)->text(), QStringLiteral("序列：白色 → 橙色 → 淡蓝\n结果：RGB(238, 240, 214)"));
        qDeleteAll(spies);
    }

    void pickedColour_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("picked") << true;
        QTest::newRow("cancelled") << false;
    }

    // The colour dialog opens on the typed colour; a picked colour becomes
    // the target and is searched at once, a cancel changes nothing.
    void pickedColour()
    {
        QFETCH(bool, accept);
        DyeDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1100, 680)));
        auto* target = dialog.findChild<QLineEdit*>();
        target->setText(QStringLiteral("#FED83D"));
        QColor offered;
        QString title;
        // The timer has to be armed before the click, because the click returns only after the
        // modal picker has closed. The callback runs inside the picker's own event loop. If no
        // colour dialog is active it leaves `offered` invalid, and the comparison below fails.
        QTimer::singleShot(300, &dialog, [&] {
            auto* picker = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            if (!picker)
                return;
            offered = picker->currentColor();
            title = picker->windowTitle();
            if (accept) {
                picker->setCurrentColor(QColor(0x3C, 0x44, 0xAA));
                picker->accept();
            } else {
                picker->reject();
            }
        });
        QTest::mouseClick(button(dialog, QStringLiteral("取色")), Qt::LeftButton);
        settleRows();
        QCOMPARE(offered, QColor(0xFE, 0xD8, 0x3D));
        QCOMPARE(title, QStringLiteral("选择目标颜色"));
        QCOMPARE(target->text(), accept ? QStringLiteral("#3C44AA") : QStringLiteral("#FED83D"));
        // On cancel the field still reads #FED83D, a yellow, yet the best row stays white: typed
        // text is not searched until the calculate button is pressed. The picked #3C44AA is
        // exactly the blue dye, hence distance 0.00.
        QCOMPARE(rows(dialog).first(), accept ? QStringLiteral("蓝色\nΔE≈0.00") : QStringLiteral("白色\nΔE≈0.00"));
    }

    void targets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("first"); // empty: the text is no colour
        // Pure white differs from the white dye (249, 255, 254) by 6, 0 and 1. The root of 2·36 +
        // 3·1 is 8.66, and divided by 2.2 that is 3.94.
        QTest::newRow("white with blanks") << QStringLiteral(" #ffffff ") << QStringLiteral("白色\nΔE≈3.94");
        QTest::newRow("not hex") << QStringLiteral("#GGGGGG") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("red") << QStringLiteral("#B02E26") << QStringLiteral("红色\nΔE≈0.00");
    }

    void targets()
    {
        QFETCH(QString, text);
        QFETCH(QString, first);
        DyeDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, QSize(1100, 680)));
        auto* target = dialog.findChild<QLineEdit*>();
        QCOMPARE(target->text(), QStringLiteral("#F9FFFE"));
        target->selectAll();
        // Clearing and retyping goes through key events, so the field's input handling takes part,
        // unlike with setText(). The empty case types nothing and leaves the field blank.
        QTest::keyClick(target, Qt::Key_Delete);
        QTest::keyClicks(target, text);
        settleRows();
        const QStringList before = rows(dialog);
        QCOMPARE(before.first(), QStringLiteral("白色\nΔE≈0.00")); // typing alone starts nothing
        QTest::mouseClick(button(dialog, QStringLiteral("计算最接近的组合")), Qt::LeftButton);
        settleRows();
        const QStringList after = rows(dialog);
        // The label is looked up after the calculation because it exists only when the target was
        // refused; the success path below requires the lookup to return null.
        auto* error = dialog.findChild<QLabel*>(QStringLiteral("dyeTargetError"));
        if (first.isEmpty()) {
            // An error, never a search for some colour the player did not ask for.
            QVERIFY(after.isEmpty());
            QVERIFY(error && error->isVisible());
            QVERIFY2(error->text().contains(QStringLiteral("不是有效的颜色")), qPrintable(error->text()));
            QCOMPARE(target->text(), text);
            if (!text.isEmpty())
                itemshots::save(&dialog, QStringLiteral("dye-mixer-not-a-colour"));
            return;
        }
        QVERIFY(!error);
        QCOMPARE(after.size(), 6);
        QCOMPARE(after.first(), first);
        QCOMPARE(target->text(), text); // the text stays as typed
        // Computing again with the same target rebuilds the same rows.
        QTest::mouseClick(button(dialog, QStringLiteral("计算最接近的组合")), Qt::LeftButton);
        settleRows();
        QCOMPARE(rows(dialog), after);
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its generated moc code has to be included here,
// after the class definition.
VR_UI_TEST_MAIN(TestDyeDialog)
#include "tst_dyedialog.moc"
