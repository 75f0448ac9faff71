/*
 * Drives TesselComboBox and the list it opens with synthetic clicks, wheel steps and keys, and
 * checks where the list sits, which rows it shows and what changes the current index. Each test
 * starts from a fresh window holding an empty box and a button beside it; most then fill the box,
 * choose an item, move the box and click it open. Table-driven tests take their rows from the slot
 * with the same name plus _data. The plain popup tests measure the view of an ordinary QComboBox
 * after ComboPopupFit and the row fades are installed. The trace test needs MARROW_COMBO_TRACE to
 * be unset when it starts.
 */
#include "foundation/PrivateCacheDir.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/ComboPopupFit.h"
#include "ui/Motion.h"
#include "ui/TesselComboBox.h"

#include <QAbstractItemView>
#include <QFile>
#include <QPushButton>

namespace {

// The trace test deletes this file, checks that it stays absent, and later reads it back, so the
// path must match the one the box writes to.
QString tracePath()
{
    return util::privateCacheDir(QStringLiteral("diagnostics")) + QStringLiteral("/combo_trace.log");
}

// Appends items numbered from 0 and clears nothing, so a second call on the same box would add
// duplicates.
void fill(TesselComboBox* box, int n)
{
    for (int i = 0; i < n; ++i)
        box->addItem(QStringLiteral("1.%1 版本").arg(i));
}

} // namespace

// Qt Test runs init before and cleanup after each test function, and again for each data row, so
// no row sees a list or a selection left by an earlier one.
class TestComboBox : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void emptyBoxOpensNothing();
    void clickTogglesTheList();
    void opensBelowWithNineRowsAtMost();
    void opensAboveWhenSpaceIsShort();
    void chosenRowFitsInBold();
    void currentItemIsCentred_data();
    void currentItemIsCentred();
    void wheelScrollsByRows_data();
    void wheelScrollsByRows();
    void wheelOutsideClosesAndWheelOnClosedBoxIsIgnored();
    void keys_data();
    void keys();
    void returnAndClickSelect();
    void closingEvents_data();
    void closingEvents();
    void listClosesWhenTheBoxMoves();
    void keyboardOpens();
    void plainPopupShowsEveryRow_data();
    void plainPopupShowsEveryRow();
    void plainPopupStaysInWindowWithWholeRows_data();
    void plainPopupStaysInWindowWithWholeRows();
    void disabledBoxStaysClosed();
    void traceOnlyWhenAsked();

private:
    // The position is in window coordinates, and current must be below items for the expected row
    // to be selected.
    void openWith(int items, int current, QPoint at);
    // Parent of the box and the button; those two pointers are valid only between init and
    // cleanup.
    QWidget* m_window = nullptr;
    TesselComboBox* m_box = nullptr;
    QPushButton* m_other = nullptr;
};

void TestComboBox::init()
{
    m_window = new QWidget;
    m_window->resize(420, 720);
    m_box = new TesselComboBox(m_window);
    m_box->setGeometry(20, 20, 200, 34);
    m_other = new QPushButton(QStringLiteral("别处"), m_window);
    m_other->setGeometry(300, 20, 80, 30);
    m_window->show();
    // The clicks and geometry checks need a shown window, and a failure here makes Qt Test skip
    // the test function.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_window->activateWindow();
}

void TestComboBox::cleanup()
{
    // Takes the box, the button and the list with it, since all three are children of the window.
    delete m_window;
    m_window = nullptr;
}

// The item and the position are set before the click because the list takes its first row and its
// place from them on opening. Moving the box afterwards would close the list. The click lands at
// half the box's height of 34 px.
void TestComboBox::openWith(int items, int current, QPoint at)
{
    fill(m_box, items);
    m_box->setCurrentIndex(current);
    m_box->move(at);
    QTest::mouseClick(m_box, Qt::LeftButton, Qt::NoModifier, QPoint(20, 17));
}

void TestComboBox::emptyBoxOpensNothing()
{
    QTest::mouseClick(m_box, Qt::LeftButton, Qt::NoModifier, QPoint(20, 17));
    // The list is created on the first real opening, so a null panel shows that the click did not
    // get that far.
    QVERIFY(!m_box->panel());
    QVERIFY(!m_box->isPopupOpen());
    QCOMPARE(m_box->currentIndex(), -1);
}

void TestComboBox::clickTogglesTheList()
{
    openWith(5, 0, QPoint(20, 20));
    auto* panel = m_box->panel();
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    // The list is a child of the window and not a window of its own, so its position can be
    // compared directly with the box's.
    QCOMPARE(panel->parentWidget(), m_window);
    QVERIFY(m_box->isPopupOpen());
    QCOMPARE(panel->objectName(), QStringLiteral("tesselComboPanel"));
    // openT runs up to 1.0 while the list opens; its position is final only then.
    QTRY_COMPARE_WITH_TIMEOUT(panel->openT(), 1.0, 5000);
    // With the box at y 20 and 34 px high, the list settles at 20 + 34 + 4 = 58.
    QCOMPARE(panel->pos(), QPoint(20, 20 + m_box->height() + 4)); // settled below the box
    QTest::mouseClick(m_box, Qt::LeftButton, Qt::NoModifier, QPoint(20, 17));
    QVERIFY(!panel->isVisible());
    QVERIFY(!m_box->isPopupOpen());
    QTest::mouseClick(m_box, Qt::LeftButton, Qt::NoModifier, QPoint(20, 17));
    QCOMPARE(m_box->panel(), panel); // reused
    QVERIFY(panel->isVisible());
}

void TestComboBox::opensBelowWithNineRowsAtMost()
{
    openWith(20, 0, QPoint(20, 20));
    auto* panel = m_box->panel();
    QVERIFY(!panel->opensAbove());
    QCOMPARE(panel->visibleRows(), 9);
    // The 10 px are the panel's edges above and below the rows. At the least row height of 30 px,
    // nine rows make a panel of 280 px.
    QCOMPARE(panel->height(), 9 * panel->rowHeight() + 10);
    QVERIFY(panel->rowHeight() >= 30);
    QVERIFY(panel->width() >= m_box->width());
    QVERIFY(panel->width() <= 440);
}

// The chosen row is drawn bold; the panel is wide enough for it, so a long
// loader version is not cut.
void TestComboBox::chosenRowFitsInBold()
{
    const QString longest = QStringLiteral("NeoForge 21.1.172-beta · Minecraft 1.21.1");
    m_box->addItem(QStringLiteral("1.20.1"));
    m_box->addItem(longest);
    m_box->setCurrentIndex(1);
    QTest::mouseClick(m_box, Qt::LeftButton, Qt::NoModifier, QPoint(20, 17));
    auto* panel = m_box->panel();
    QVERIFY(panel && panel->isVisible());
    QFont bold = m_box->font();
    // This weight has to match the one the list draws the chosen row with, otherwise the width
    // measured below says nothing about the painted text.
    bold.setWeight(63);
    // The text of a row without an icon starts 15 px into it and keeps 10 px
    // off its end; the rows sit 5.5 px inside the panel.
    const int room = panel->width() - 11 - 15 - 10;
    // The three deductions come to 36 px, so a panel 400 px wide leaves 364 px for the text.
    QVERIFY2(QFontMetrics(bold).horizontalAdvance(longest) <= room,
             qPrintable(QStringLiteral("%1 > %2").arg(QFontMetrics(bold).horizontalAdvance(longest)).arg(room)));
    QVERIFY(panel->rowHeight() >= QFontMetrics(bold).height());
}

void TestComboBox::opensAboveWhenSpaceIsShort()
{
    // 60 px below the box leave room for fewer than three rows.
    openWith(20, 0, QPoint(20, 720 - 40 - 60));
    auto* panel = m_box->panel();
    // The box's top is at y 620, so there is ample room above for all nine rows, and the list
    // flips instead of shrinking.
    QVERIFY(panel->opensAbove());
    QCOMPARE(panel->visibleRows(), 9);
    QTRY_COMPARE_WITH_TIMEOUT(panel->openT(), 1.0, 5000);
    QVERIFY(panel->geometry().bottom() < m_box->y());
    // The same 4 px gap as below the box. With rows of 30 px the panel is 280 px high and starts
    // at 620 - 4 - 280 = 336.
    QCOMPARE(panel->y(), m_box->y() - 4 - panel->height());
}

void TestComboBox::currentItemIsCentred_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("topRow");
    // A current row among the first nine leaves topRow at 0. Further down it takes the fifth of
    // the nine places, current - 4, but topRow never passes count - 9: item 9 gives 5, item 15
    // gives 11, and item 19 would give 15 and is held at 11.
    QTest::newRow("item 15 of 20 shows rows 11..19") << 20 << 15 << 11;
    QTest::newRow("item inside the first page") << 20 << 8 << 0;
    QTest::newRow("item 9 starts the scroll") << 20 << 9 << 5;
    QTest::newRow("last item") << 20 << 19 << 11;
    QTest::newRow("short list") << 4 << 3 << 0;
}

void TestComboBox::currentItemIsCentred()
{
    QFETCH(int, count);
    QFETCH(int, current);
    QFETCH(int, topRow);
    openWith(count, current, QPoint(20, 20));
    auto* panel = m_box->panel();
    QCOMPARE(panel->topRow(), topRow);
    // The current item is also highlighted on opening. hoverRow counts from the start of the list,
    // not from topRow.
    QCOMPARE(panel->hoverRow(), current);
}

void TestComboBox::wheelScrollsByRows_data()
{
    QTest::addColumn<int>("angle");
    QTest::addColumn<int>("pixelRows"); // pixel delta in rows (+ 5 px); 0: no pixel delta
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("expected");
    QTest::newRow("one notch down moves 3 rows") << -120 << 0 << 0 << 3;
    QTest::newRow("one notch up moves 3 rows") << 120 << 0 << 6 << 3;
    QTest::newRow("small angle moves 1 row") << -40 << 0 << 0 << 1;
    QTest::newRow("never above the top") << 120 << 0 << 0 << 0;
    // An angle of 40 counts as one row, so -960 asks for 24 rows. The list stops at 11, the last
    // topRow that still fills nine places out of 20.
    QTest::newRow("never past the end") << -960 << 0 << 0 << 11;
    QTest::newRow("touchpad: 40 px at rows above 30 px moves 1 row") << 0 << -1 << 0 << 1;
    QTest::newRow("touchpad: three rows of pixels") << 0 << -3 << 0 << 3;
    QTest::newRow("touchpad upwards") << 0 << 3 << 6 << 3;
}

void TestComboBox::wheelScrollsByRows()
{
    QFETCH(int, angle);
    QFETCH(int, pixelRows);
    QFETCH(int, start);
    QFETCH(int, expected);
    openWith(20, 0, QPoint(20, 20));
    auto* panel = m_box->panel();
    // Small wheel steps move one row each.
    for (int i = 0; i < start; ++i)
        uitest::wheel(panel, -40);
    // Makes sure the preparing steps arrived, since the expected row is reckoned from this start.
    QCOMPARE(panel->topRow(), start);
    // A pixelRows of -1 sends a fixed 40 px, a little over one row. Other values send whole rows
    // plus 5 px in the same direction, so that the delta is not a hair short of the last row: -3
    // at 34 px a row gives -107.
    int pixels = 0;
    if (pixelRows == -1)
        pixels = -40;
    else if (pixelRows != 0)
        pixels = pixelRows * panel->rowHeight() + (pixelRows > 0 ? 5 : -5);
    const int index = m_box->currentIndex();
    uitest::wheel(panel, angle, pixels);
    QCOMPARE(panel->topRow(), expected);
    // The list opens with row 0 highlighted, so scrolling to topRow 3 has to carry the highlight
    // along into the visible rows.
    QVERIFY(panel->hoverRow() >= panel->topRow() && panel->hoverRow() < panel->topRow() + panel->visibleRows());
    QCOMPARE(m_box->currentIndex(), index); // scrolling selects nothing
    QVERIFY(panel->isVisible());
}

// A stock QComboBox changes its item when the wheel turns over it while closed; this box must keep
// its index there.
void TestComboBox::wheelOutsideClosesAndWheelOnClosedBoxIsIgnored()
{
    fill(m_box, 6);
    m_box->setCurrentIndex(2);
    uitest::wheel(m_box, -120); // ignored, so the page below may scroll
    QCOMPARE(m_box->currentIndex(), 2);
    QTest::mouseClick(m_box, Qt::LeftButton, Qt::NoModifier, QPoint(20, 17));
    auto* panel = m_box->panel();
    QVERIFY(panel->isVisible());
    // The event goes to the button and not to the panel, so the open list has to notice input
    // meant for other widgets of the window.
    uitest::wheel(m_other, -120);
    QVERIFY(!panel->isVisible());
    QCOMPARE(m_box->currentIndex(), 2);
}

void TestComboBox::keys_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("clearHover"); // leave the panel first, so no row is highlighted
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("hover");
    QTest::addColumn<int>("topRow");
    // Without a highlight the arrows count as if from row 0: down goes to 1, and up is held at 0.
    QTest::newRow("down without highlight picks the second") << 0 << true << int(Qt::Key_Down) << 1 << 1 << 0;
    QTest::newRow("up without highlight picks the first") << 0 << true << int(Qt::Key_Up) << 1 << 0 << 0;
    // Item 8 opens with rows 0 to 8 visible, so row 9 is just below them and the list scrolls by
    // one row only.
    QTest::newRow("down scrolls into view") << 8 << false << int(Qt::Key_Down) << 1 << 9 << 1;
    // Item 9 opens centred with topRow 5. Six steps up reach row 3, and topRow follows only as far
    // as the highlight needs.
    QTest::newRow("up scrolls into view") << 9 << false << int(Qt::Key_Up) << 6 << 3 << 3;
    QTest::newRow("end") << 3 << false << int(Qt::Key_End) << 1 << 19 << 11;
    QTest::newRow("home") << 15 << false << int(Qt::Key_Home) << 1 << 0 << 0;
    QTest::newRow("down stops at the last") << 19 << false << int(Qt::Key_Down) << 2 << 19 << 11;
    QTest::newRow("up stops at the first") << 1 << false << int(Qt::Key_Up) << 3 << 0 << 0;
}

void TestComboBox::keys()
{
    QFETCH(int, current);
    QFETCH(bool, clearHover);
    QFETCH(int, key);
    QFETCH(int, presses);
    QFETCH(int, hover);
    QFETCH(int, topRow);
    openWith(20, current, QPoint(20, 20));
    auto* panel = m_box->panel();
    if (clearHover) {
        // Sent by hand, because no real pointer leaves the panel during the test.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(panel, &leave);
        QCOMPARE(panel->hoverRow(), -1);
    }
    for (int i = 0; i < presses; ++i)
        QTest::keyClick(panel, Qt::Key(key));
    QCOMPARE(panel->hoverRow(), hover);
    QCOMPARE(panel->topRow(), topRow);
    // Arrow keys, Home and End move the highlight only; the index changes on Return or a click.
    QCOMPARE(m_box->currentIndex(), current);
}

void TestComboBox::returnAndClickSelect()
{
    openWith(20, 2, QPoint(20, 20));
    auto* panel = m_box->panel();
    // The highlight starts at the current item 2, so one step down makes Return choose 3.
    QTest::keyClick(panel, Qt::Key_Down);
    QTest::keyClick(panel, Qt::Key_Return);
    QCOMPARE(m_box->currentIndex(), 3);
    QVERIFY(!panel->isVisible());

    QTest::mouseClick(m_box, Qt::LeftButton, Qt::NoModifier, QPoint(20, 17));
    QTRY_COMPARE_WITH_TIMEOUT(panel->openT(), 1.0, 5000);
    // Row 5 of the visible rows (topRow 0): its middle.
    const QPoint row5(40, 5 + 5 * panel->rowHeight() + panel->rowHeight() / 2);
    // The point is valid only while topRow is 0, which holds because item 3 is on the first page.
    // With rows of 30 px its y is 5 + 150 + 15 = 170.
    QTest::mouseMove(panel, row5);
    QCOMPARE(panel->hoverRow(), 5);
    QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, row5);
    QCOMPARE(m_box->currentIndex(), 5);
    QVERIFY(!panel->isVisible());

    // A release outside every row closes without a change.
    QTest::mouseClick(m_box, Qt::LeftButton, Qt::NoModifier, QPoint(20, 17));
    // The first row starts 5 px down, so y 2 hits the panel but no row.
    QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(40, 2));
    QCOMPARE(m_box->currentIndex(), 5);
    QVERIFY(!panel->isVisible());
}

void TestComboBox::closingEvents_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("escape") << "escape";
    QTest::newRow("click outside") << "outside";
    QTest::newRow("window deactivated") << "deactivate";
    QTest::newRow("box hidden") << "hide";
    QTest::newRow("box disabled") << "disable";
    QTest::newRow("hidePopup") << "hidePopup";
}

// Each way of closing must leave the list hidden, the box reporting it closed, and the index as it
// was. A name without a branch of its own ends in the hidePopup call.
void TestComboBox::closingEvents()
{
    QFETCH(QString, how);
    openWith(10, 1, QPoint(20, 20));
    auto* panel = m_box->panel();
    QVERIFY(panel->isVisible());
    if (how == QLatin1String("escape")) {
        QTest::keyClick(panel, Qt::Key_Escape);
    } else if (how == QLatin1String("outside")) {
        QTest::mouseClick(m_other, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    } else if (how == QLatin1String("deactivate")) {
        // Delivered straight to the window, so the test does not depend on the platform really
        // moving the activation elsewhere.
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(m_window, &deactivate);
    } else if (how == QLatin1String("hide")) {
        m_box->hide();
    } else if (how == QLatin1String("disable")) {
        m_box->setEnabled(false);
    } else {
        m_box->hidePopup();
    }
    QVERIFY(!panel->isVisible());
    QVERIFY(!m_box->isPopupOpen());
    QCOMPARE(m_box->currentIndex(), 1);
}

void TestComboBox::listClosesWhenTheBoxMoves()
{
    openWith(10, 1, QPoint(20, 20));
    auto* panel = m_box->panel();
    m_box->move(20, 200); // as when the page under it scrolls
    // Polled, since the list may close on a later turn of the event loop and not inside move.
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 5000);
    // A move of the window itself keeps it open.
    QTest::mouseClick(m_box, Qt::LeftButton, Qt::NoModifier, QPoint(20, 17));
    QVERIFY(panel->isVisible());
    m_window->move(m_window->pos() + QPoint(30, 10));
    // A fixed wait gives a delayed close time to happen. A polling check would pass at once and
    // prove nothing.
    QTest::qWait(400);
    QVERIFY(panel->isVisible());
}

void TestComboBox::keyboardOpens()
{
    fill(m_box, 5);
    m_box->setFocus();
    QTest::keyClick(m_box, Qt::Key_F4);
    // The pointer is tested first because panel is null until the list has been opened once.
    QVERIFY(m_box->panel() && m_box->panel()->isVisible());
    QTest::keyClick(m_box->panel(), Qt::Key_Escape);
    QVERIFY(!m_box->panel()->isVisible());
    m_box->setFocus();
    QTest::keyClick(m_box, Qt::Key_Down, Qt::AltModifier);
    QVERIFY(m_box->panel()->isVisible());
}

void TestComboBox::disabledBoxStaysClosed()
{
    fill(m_box, 5);
    m_box->setEnabled(false);
    QTest::mouseClick(m_box, Qt::LeftButton, Qt::NoModifier, QPoint(20, 17));
    // A null panel says more than a hidden one: neither the click nor F4 got as far as creating
    // the list.
    QVERIFY(!m_box->panel());
    QTest::keyClick(m_box, Qt::Key_F4);
    QVERIFY(!m_box->panel());
}

void TestComboBox::traceOnlyWhenAsked()
{
    // A file left by an earlier run would make the check for no trace fail.
    QFile::remove(tracePath());
    openWith(20, 0, QPoint(20, 20));
    uitest::wheel(m_box->panel(), -120);
    QVERIFY(!QFile::exists(tracePath()));
    m_box->hidePopup();

    // Set only after the box has already opened once, so the box must look the variable up at the
    // time of an event and not just at its creation.
    qputenv("MARROW_COMBO_TRACE", "1");
    QTest::mouseClick(m_box, Qt::LeftButton, Qt::NoModifier, QPoint(20, 17));
    uitest::wheel(m_box->panel(), -120);
    // Cleared before the checks below, which may leave the function early, so that later tests run
    // without the trace.
    qunsetenv("MARROW_COMBO_TRACE");
    QFile file(tracePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 5); // four lines and the final line break
    // The lines follow the order of events. The panel already exists from the first opening,
    // maxTop is 20 - 9 = 11, and top is still 0 because the wheel line gives the state before the
    // list scrolls.
    QVERIFY(lines[0].startsWith("press btn=1 editable=0 enabled=1 count=20"));
    QVERIFY(lines[1].startsWith("showPopup count=20 panel=exists"));
    QVERIFY(lines[2].startsWith("openPanel n=20 rows=9 host=QWidget"));
    QVERIFY(lines[3].startsWith("panelWheel total=20 visRows=9 maxTop=11 top=0 angle=-120"));
    QCOMPARE(QFileInfo(tracePath()).absolutePath(), util::privateCacheDir(QStringLiteral("diagnostics")));
    QVERIFY(!tracePath().startsWith(QDir::tempPath() + QStringLiteral("/combo")));
}


void TestComboBox::plainPopupShowsEveryRow_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("three") << 3;
    QTest::newRow("five") << 5;
    // Ten is the default maxVisibleItems of QComboBox, which this test leaves unchanged.
    QTest::newRow("ten, the visible count") << 10;
}

// A plain combo box whose style sheet makes its rows taller than Qt reckons
// shows all of them (up to its visible-item count) once the filter runs.
void TestComboBox::plainPopupShowsEveryRow()
{
    QFETCH(int, rows);
    // The row fades' delegate is what the launcher's lists are drawn with.
    Motion::installRowFades();
    // Runs again for each data row and in the next test, so repeated installs must not add up.
    ComboPopupFit::install();
    // A local with m_window as its parent: it is destroyed at the end of the function, before
    // cleanup deletes the window, and so is not deleted twice.
    QComboBox plain(m_window);
    for (int i = 0; i < rows; ++i)
        plain.addItem(QStringLiteral("预设 %1").arg(i + 1));
    plain.setGeometry(10, 60, 200, 30);
    plain.show();
    plain.showPopup();
    QAbstractItemView* view = plain.view();
    QTRY_VERIFY(view->window()->isVisible());
    const QRect last = view->visualRect(view->model()->index(rows - 1, 0));
    // The bottom of a QRect is its last pixel row, so a fully visible row ends at height - 1; the
    // check tolerates one pixel more.
    QVERIFY2(last.bottom() < view->viewport()->height() + 1,
             qPrintable(QStringLiteral("%1 of %2").arg(last.bottom()).arg(view->viewport()->height())));
    plain.hidePopup();
}

void TestComboBox::plainPopupStaysInWindowWithWholeRows_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("boxY");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("above");
    QTest::newRow("long list at the top: the visible count") << 40 << 20 << 30 << 10 << false;
    QTest::newRow("long list near the bottom: opens above") << 40 << 440 << 0 << 10 << true;
    // A rows value of -1 means that the exact number depends on the row height: the test then
    // accepts 1 to 9.
    QTest::newRow("long list in the middle: the rows that fit") << 40 << 200 << 5 << -1 << false;
    QTest::newRow("short list near the bottom") << 3 << 440 << 2 << 3 << true;
}

// A plain list (which the style shows as a menu as tall as the screen) keeps
// inside its window, shows whole rows only, no more than its visible count,
// and scrolls its current item into view.
void TestComboBox::plainPopupStaysInWindowWithWholeRows()
{
    QFETCH(int, items);
    QFETCH(int, boxY);
    QFETCH(int, current);
    QFETCH(int, rows);
    QFETCH(bool, above);
    Motion::installRowFades();
    ComboPopupFit::install();
    // A window of known size replaces m_window here. It is declared before the combo box, so the
    // box is destroyed first.
    QWidget window;
    window.setGeometry(40, 40, 360, 500);
    QComboBox plain(&window);
    for (int i = 0; i < items; ++i)
        plain.addItem(QStringLiteral("1.21.%1").arg(i));
    plain.setCurrentIndex(current);
    plain.setGeometry(20, boxY, 160, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    plain.showPopup();
    QAbstractItemView* view = plain.view();
    QWidget* popup = view->window();
    QTRY_VERIFY(popup->isVisible());
    QTest::qWait(50);
    // The popup is a top-level window, so everything is compared in screen coordinates.
    const QRect inWindow(window.mapToGlobal(QPoint(0, 0)), window.size());
    QVERIFY2(inWindow.contains(popup->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(popup->x()).arg(popup->y()).arg(popup->width()).arg(popup->height())));
    const QRect box(plain.mapToGlobal(QPoint(0, 0)), plain.size());
    QCOMPARE(popup->geometry().bottom() < box.top(), above);
    // The distance between two row tops includes any spacing, and a scroll offset cancels out. It
    // needs at least two items.
    const int pitch = view->visualRect(view->model()->index(1, 0)).top() - view->visualRect(view->model()->index(0, 0)).top();
    QVERIFY(pitch > 0);
    const int shown = view->viewport()->height() / pitch;
    // No remainder means that the last row is not cut, and the next check does the same for the
    // first. At a pitch of 30 px, a height of 300 passes with ten rows while 310 would show a
    // sliver of an eleventh.
    QCOMPARE(view->viewport()->height() % pitch, 0);
    QCOMPARE(view->visualRect(view->indexAt(QPoint(4, 1))).top(), 0);
    if (rows > 0)
        QCOMPARE(shown, rows);
    else
        QVERIFY(shown >= 1 && shown < 10);
    // Item 30 of 40 is beyond the first ten rows, so this passes only if the list has scrolled to
    // it.
    QVERIFY(view->viewport()->rect().contains(view->visualRect(view->model()->index(current, 0))));
    plain.hidePopup();
}

VR_UI_TEST_MAIN(TestComboBox)
#include "tst_combobox.moc"
