/*
 * Drives the application-wide widget filters (hover tints, focus rings, row fades, scroll bar
 * fades and animated wheel scrolling) through real widgets in one shared window. The filters are
 * installed once, before the first test creates a widget, and each test then builds its own
 * children, sends events and deletes the children again. Fades take time, so end values are
 * awaited with a timeout, while states that must hold at once are compared directly. The theme is
 * fixed for the process, so expectations that depend on it branch on themeDark.
 */
#include "foundation/RiviviziConfig.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/FocusFilter.h"
#include "ui/Motion.h"
#include "ui/RowFadeDelegate.h"
#include "ui/StateFadeFilter.h"
#include "ui/ScrollFader.h"
#include "ui/TesselComboBox.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QListWidget>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Only direct children count. A spin box contains a line edit with a ring of its own, and a
// recursive search would report that one as the spin box's.
FocusRing* ringOf(QWidget* w)
{
    return w->findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly);
}

// The tint is found through a dynamic property of the widget. Where the property is missing the
// cast yields null, which the tests read as "no tint".
HoverTint* tintOf(QWidget* w)
{
    return qobject_cast<HoverTint*>(w->property("hoverTint").value<QObject*>());
}

} // namespace

class TestAppFilters : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void stateRulesStripped_data();
    void stateRulesStripped();
    void frameGetsHoverTint();
    void darkTransformOfWidgetSheets();
    void focusRing();
    void focusRingOnlyOnFields();
    void rowFades();
    void scrollBarsFade();
    void wheelAnimatesTheBar();
    void wheelLeftToQt_data();
    void wheelLeftToQt();

private:
    // Parent of the widgets under test. As a member of the test object it is created after
    // QApplication and destroyed before it, as widgets require.
    QWidget m_window;
};

// The second installSmoothScroll call is deliberate: it must not add another filter. The window is
// activated at the end because a child gets the keyboard focus only in an active window, and the
// focus ring test depends on that.
void TestAppFilters::initTestCase()
{
    Motion::installStateFades();
    Motion::installFocusRings();
    Motion::installRowFades();
    Motion::installScrollFades();
    Motion::installSmoothScroll();
    Motion::installSmoothScroll();
    QCOMPARE(qApp->findChildren<SmoothScrollFilter*>().size(), 1);
    QVERIFY(uitest::showWindow(&m_window, QSize(600, 500)));
    m_window.activateWindow();
}

// In rules with a state word, backgrounds and border colours go, while text colour, radius and
// width stay. A rule left without declarations disappears with its selector, and rules without a
// state are kept whole.
void TestAppFilters::stateRulesStripped_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("light"); // the result in the light theme
    QTest::newRow("hover rule dropped")
        << "QFrame#tile{background:#FFFFFF;border-radius:12px;} QFrame#tile:hover{background:#EAF0FB;}"
        << "QFrame#tile{background:#FFFFFF;border-radius:12px;}";
    QTest::newRow("text colour of a hover rule stays")
        << "QLabel{color:#111111;}QLabel:hover{background:#EEEEEE;color:#222222;}"
        << "QLabel{color:#111111;}QLabel:hover{color:#222222;}";
    QTest::newRow("radius and width stay")
        << "QPushButton:pressed{border:1px solid #000000;border-radius:8px;border-width:2px;}"
        << "QPushButton:pressed{border-radius:8px;border-width:2px;}";
    QTest::newRow("every state word")
        << "A:focus{background:#FFFFFF;}B:on{border-color:#FFFFFF;}C:disabled{background-color:#FFFFFF;}"
           "D:!disabled{border-left:1px solid #FFFFFF;}E{background:#FFFFFF;}"
        << "E{background:#FFFFFF;}";
    QTest::newRow("bare declarations untouched") << "color:#123456;font-size:12px;" << "color:#123456;font-size:12px;";
}

void TestAppFilters::stateRulesStripped()
{
    QFETCH(QString, sheet);
    QFETCH(QString, light);
    const QString out = StateFadeFilter::strippedSheet(sheet);
    // The expected column is written in light colours. In the dark theme the result must instead
    // be the same whether the sheet goes in raw or already passed through themedStyleSheet.
    if (!themeDark)
        QCOMPARE(out, light);
    else
        QCOMPARE(out, StateFadeFilter::strippedSheet(themedStyleSheet(sheet))); // the transform runs first
    // A real widget gets the rewritten sheet one event-loop pass after it is shown.
    auto* w = new QLabel(QStringLiteral("x"), &m_window);
    w->setStyleSheet(sheet);
    w->show();
    QTRY_COMPARE_WITH_TIMEOUT(w->styleSheet(), out, 2000);
    // The property holds the rewritten text, not the sheet the test set.
    QCOMPARE(w->property("stateFadeSrc").toString(), out);
    delete w;
}

void TestAppFilters::frameGetsHoverTint()
{
    auto* frame = new QFrame(&m_window);
    frame->setObjectName(QStringLiteral("tile"));
    frame->setGeometry(20, 20, 200, 80);
    frame->setStyleSheet(
        QStringLiteral("QFrame#tile{background:#FFFFFF;border-radius:12px;} QFrame#tile:hover{background:#EAF0FB;}"));
    frame->show();
    // The filter works after the widget is shown, so the vanished hover rule is the sign that the
    // tint can be looked up.
    QTRY_VERIFY_WITH_TIMEOUT(!frame->styleSheet().contains(QStringLiteral(":hover")), 2000);
    HoverTint* tint = tintOf(frame);
    QVERIFY(tint);
    QCOMPARE(tint->geometry(), frame->rect());
    uitest::hover(frame);
    QTRY_COMPARE_WITH_TIMEOUT(tint->value(), 1.0, 2000);
    // This is the middle of the 200 x 80 frame, away from the rounded corners. The same pixel is
    // read again after the fade-out, so the tint must really be painted and not just counted in
    // value().
    const QColor tinted(frame->grab().toImage().pixel(100, 40));
    uitest::unhover(frame);
    QTRY_COMPARE_WITH_TIMEOUT(tint->value(), 0.0, 2000);
    QVERIFY(QColor(frame->grab().toImage().pixel(100, 40)) != tinted);
    // The tint has to follow the frame's size, or part of a larger frame would stay untinted.
    frame->resize(240, 90);
    QApplication::processEvents();
    QCOMPARE(tint->geometry(), frame->rect());
    // Buttons and fields lose their hover rules but get no tint.
    auto* button = new QPushButton(QStringLiteral("b"), &m_window);
    button->setStyleSheet(QStringLiteral("QPushButton{color:#111111;}QPushButton:hover{background:#EEEEEE;}"));
    button->show();
    QTRY_VERIFY_WITH_TIMEOUT(!button->styleSheet().contains(QStringLiteral(":hover")), 2000);
    QVERIFY(!tintOf(button));
    delete button;
    delete frame;
}

// A sheet of bare declarations, without a selector, must be transformed as well. In the light
// theme it is expected unchanged, so the comparison can succeed on its first look.
void TestAppFilters::darkTransformOfWidgetSheets()
{
    auto* label = new QLabel(QStringLiteral("x"), &m_window);
    label->setStyleSheet(QStringLiteral("background:#FFFFFF;color:#16202E;"));
    label->show();
    const QString expected = themeDark ? QStringLiteral("background:#14181e;color:#d3d9e2;")
                                       : QStringLiteral("background:#FFFFFF;color:#16202E;");
    QTRY_COMPARE_WITH_TIMEOUT(label->styleSheet(), expected, 2000);
    delete label;
}

// The outline has three levels: 0 at rest, 0.35 under the pointer and 1.0 with focus, where focus
// outranks hover. The second field exists to take the focus away from the first.
void TestAppFilters::focusRing()
{
    auto* edit = new QLineEdit(&m_window);
    edit->setGeometry(20, 150, 200, 34);
    auto* other = new QLineEdit(&m_window);
    other->setGeometry(240, 150, 200, 34);
    edit->show();
    other->show();
    FocusRing* ring = ringOf(edit);
    QVERIFY(ring);
    QCOMPARE(ring->geometry(), edit->rect());
    uitest::hover(edit);
    QTRY_COMPARE_WITH_TIMEOUT(ring->value(), 0.35, 2000);
    edit->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(ring->value(), 1.0, 2000);
    uitest::unhover(edit); // focused: the outline stays full
    // Nothing should change here, so there is no end value to await; the fixed pause gives a
    // mistaken fade time to show.
    QTest::qWait(250);
    QCOMPARE(ring->value(), 1.0);
    const QImage focused = edit->grab().toImage();
    const QColor edge(focused.pixel(edit->width() / 2, 1));
    // Only the bluish cast of the top edge is checked, not an exact colour, so the check holds in
    // both themes.
    QVERIFY2(edge.blue() > edge.red(), qPrintable(edge.name()));
    // The pointer flag is set by hand so that losing the focus ends at the hover level instead of
    // 0. It is cleared again before hiding, which must bring the outline down to nothing.
    edit->setAttribute(Qt::WA_UnderMouse, true);
    other->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(ring->value(), 0.35, 2000); // still under the pointer
    edit->setAttribute(Qt::WA_UnderMouse, false);
    edit->hide();
    QTRY_COMPARE_WITH_TIMEOUT(ring->value(), 0.0, 2000);
    delete edit;
    delete other;
}

void TestAppFilters::focusRingOnlyOnFields()
{
    auto* spin = new QDoubleSpinBox(&m_window);
    auto* combo = new TesselComboBox(&m_window);
    auto* label = new QLabel(QStringLiteral("x"), &m_window);
    spin->show();
    combo->show();
    label->show();
    QVERIFY(!ringOf(spin)); // not a QSpinBox
    // The field inside the spin box carries the ring in its place.
    QVERIFY(ringOf(spin->findChild<QLineEdit*>()));
    QVERIFY(ringOf(combo));
    QVERIFY(!ringOf(label));
    delete spin;
    delete combo;
    delete label;
}

void TestAppFilters::rowFades()
{
    auto* list = new QListWidget(&m_window);
    list->setGeometry(20, 200, 260, 200);
    for (int i = 0; i < 6; ++i)
        list->addItem(QStringLiteral("项目 %1").arg(i));
    // The row is chosen before the list is first shown, which is what lets the selection appear
    // complete without a fade.
    list->setCurrentRow(1);
    auto* icons = new QListWidget(&m_window);
    icons->setViewMode(QListView::IconMode);
    list->show();
    icons->show();
    auto* delegate = qobject_cast<RowFadeDelegate*>(list->itemDelegate());
    QVERIFY(delegate);
    QVERIFY(list->property("rowFade").toBool());
    // A view in icon mode keeps its own delegate; only the list with rows gets the fading one.
    QVERIFY(!qobject_cast<RowFadeDelegate*>(icons->itemDelegate()));
    QApplication::processEvents();
    // A paint is forced so that the delegate has drawn the list once before its state is read.
    list->viewport()->repaint();
    QCOMPARE(delegate->currentRow(), 1);
    QCOMPARE(delegate->selectionFade(), 1.0); // present at first show: no fade-in
    const QRect row3 = list->visualItemRect(list->item(3));
    // A plain move: one with the button held would select the row as a drag
    // does, and a selected row shows the selection, not the hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(row3.center()), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    // The hovered row changes with the event itself; only the strength of its colour takes time.
    QCOMPARE(delegate->hoverRow(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(delegate->hoverFade(), 1.0, 2000);
    const QColor hovered(list->viewport()->grab().toImage().pixel(row3.x() + 8, row3.center().y()));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(list->viewport(), &leave);
    QCOMPARE(delegate->hoverRow(), -1);
    // After the leave no row is hovered, and row 3 is remembered as the one fading out. hoverFade
    // is thus the progress of the change, not the strength of the highlight: it ends at 1.0 here
    // too, with the row back in its resting colour.
    QCOMPARE(delegate->previousHoverRow(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(delegate->hoverFade(), 1.0, 2000);
    const QColor rest(list->viewport()->grab().toImage().pixel(row3.x() + 8, row3.center().y()));
    QVERIFY2(hovered != rest, qPrintable(hovered.name()));
    list->setCurrentRow(4);
    QCOMPARE(delegate->currentRow(), 4);
    // Read straight after the change, with no event loop in between; otherwise the fade could
    // already be over.
    QVERIFY(delegate->selectionFade() < 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(delegate->selectionFade(), 1.0, 2000);

    // A table gets one background per row, across the row.
    auto* table = new QTableWidget(4, 3, &m_window);
    table->setGeometry(300, 200, 280, 200);
    table->show();
    auto* tableDelegate = qobject_cast<RowFadeDelegate*>(table->itemDelegate());
    QVERIFY(tableDelegate);
    delete table;
    delete list;
    delete icons;
}

// Forty rows do not fit into 120 pixels, so the list has something to scroll. The bar rests at
// opacity 0.6 from the start, rises to 1.0 while the pointer is on it and falls back afterwards;
// the events go straight to the bar.
void TestAppFilters::scrollBarsFade()
{
    auto* list = new QListWidget(&m_window);
    list->setGeometry(20, 200, 260, 120);
    for (int i = 0; i < 40; ++i)
        list->addItem(QStringLiteral("行 %1").arg(i));
    list->show();
    QApplication::processEvents();
    QScrollBar* bar = list->verticalScrollBar();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(bar->graphicsEffect());
    QVERIFY(effect);
    QCOMPARE(effect->opacity(), 0.6);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(bar, &enter);
    QTRY_COMPARE_WITH_TIMEOUT(effect->opacity(), 1.0, 2000);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar, &leave);
    QTRY_COMPARE_WITH_TIMEOUT(effect->opacity(), 0.6, 2000);
    delete list;
}

void TestAppFilters::wheelAnimatesTheBar()
{
    auto* list = new QListWidget(&m_window);
    list->setGeometry(20, 200, 260, 120);
    for (int i = 0; i < 200; ++i)
        list->addItem(QStringLiteral("行 %1").arg(i));
    // In this mode the bar counts pixels instead of rows, so the targets below can be given as
    // exact numbers.
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->show();
    QApplication::processEvents();
    QScrollBar* bar = list->verticalScrollBar();
    // A fixed step makes the distance known: one wheel notch of 120 scrolls three steps of 20, so
    // the first target is 60.
    bar->setSingleStep(20);
    // The targets go up to 155, so with this range none of them is cut off at the end of the bar.
    QVERIFY(bar->maximum() > 500);
    QVERIFY(uitest::wheel(list->viewport(), -120)); // consumed
    auto* anim = qobject_cast<QPropertyAnimation*>(bar->property("smoothScrollAnim").value<QObject*>());
    QVERIFY(anim);
    QCOMPARE(anim->state(), QAbstractAnimation::Running);
    QCOMPARE(anim->endValue().toInt(), 60);
    uitest::wheel(list->viewport(), -120); // accumulates on the running target
    // The second notch adds to the target, not to the bar's present value: 60 + 60 = 120. Counting
    // from a bar still near 0 would lose most of the first notch.
    QCOMPARE(anim->endValue().toInt(), 120);
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 120, 2000);
    // Pixel deltas are taken one to one, so 120 + 35 gives 155.
    uitest::wheel(list->viewport(), 0, -35); // pixel delta
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 155, 2000);
    delete list;
}

void TestAppFilters::wheelLeftToQt_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("ctrl held") << "ctrl";
    QTest::newRow("horizontal wheel") << "horizontal";
    QTest::newRow("animations off") << "off";
    QTest::newRow("at the top") << "top";
}

// Sends a single wheel event under one condition that rules out the animation, then checks that
// none is running. Whether the bar itself moved is left open, since that is up to Qt.
void TestAppFilters::wheelLeftToQt()
{
    QFETCH(QString, why);
    auto* list = new QListWidget(&m_window);
    list->setGeometry(20, 200, 260, 120);
    for (int i = 0; i < 100; ++i)
        list->addItem(QStringLiteral("行 %1").arg(i));
    list->show();
    QApplication::processEvents();
    QScrollBar* bar = list->verticalScrollBar();
    const QPoint pos = list->viewport()->rect().center();
    // Scrolling up from the top has nowhere to go; the other cases scroll down, where there is
    // room.
    QPoint angle(0, why == QLatin1String("top") ? 120 : -120);
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    if (why == QLatin1String("ctrl"))
        mods = Qt::ControlModifier;
    // A sideways part is enough to leave the event to Qt, even beside an equally large vertical
    // one.
    if (why == QLatin1String("horizontal"))
        angle = QPoint(-120, -120);
    if (why == QLatin1String("off"))
        RiviviziConfig::instance().animations = false;
    // Built by hand because uitest::wheel offers neither modifiers nor a horizontal angle.
    QWheelEvent event(QPointF(pos), QPointF(list->viewport()->mapToGlobal(pos)), QPoint(), angle, Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &event);
    // The setting is shared by the whole process. It is put back before the check, because a
    // failing QVERIFY returns at once and later tests would then run without animations.
    RiviviziConfig::instance().animations = true;
    auto* anim = qobject_cast<QPropertyAnimation*>(bar->property("smoothScrollAnim").value<QObject*>());
    // The property may be empty when no animation was created for this bar, so null counts as not
    // running.
    QVERIFY(!anim || anim->state() != QAbstractAnimation::Running);
    delete list;
}

VR_UI_TEST_MAIN(TestAppFilters)
#include "tst_appfilters.moc"
