/*
 * Drives the dialog, widget and page animations on real windows and checks both their immediate
 * effects and where they come to rest. Dialog tests show PlainDialogs over a Host and follow the
 * veils, the host property and the final position; the PageSwap tests start transitions directly
 * and either wait for the end or set the animation clock by hand. Two things are shared by the
 * whole process: the veil count, which the dialog tests bring back to 0 by hiding what they
 * showed, and the animations switch, which tests that turn it off must turn on again. End states
 * are polled with generous timeouts, since window systems and timers are not exact.
 */
#include "foundation/RiviviziConfig.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/ModalVeil.h"
#include "ui/Motion.h"
#include "ui/PageSwap.h"
#include "ui/TesselDialog.h"
#include "ui/WindowMargins.h"

#include <QPointer>
#include <QLabel>
#include <QSignalSpy>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <memory>

namespace {

// A main-window stand-in: a page stack of the given size inside it.
struct Host {
    QWidget window;
    // A child of window, which deletes it; the tests read it for the place and size of the page
    // area.
    QWidget* stack;
    Host(QSize size, QSize stackSize)
    {
        window.resize(size);
        stack = new QWidget(&window);
        stack->setObjectName(QStringLiteral("pageStack"));
        // Puts the stack 10 px from the right and bottom edges. A 700 x 500 stack in a 1000 x 700
        // window lands at (290, 190), so its corner differs clearly from the window's.
        stack->setGeometry(QRect(QPoint(size.width() - stackSize.width() - 10, size.height() - stackSize.height() - 10),
                                 stackSize));
        window.show();
        QTest::qWaitForWindowExposed(&window);
    }
};

class PlainDialog : public TesselDialog {
public:
    PlainDialog(QWidget* parent, QSize size)
        : TesselDialog(parent)
    {
        auto* layout = new QVBoxLayout(this);
        // Starting from zero makes the 16 px margins that sheetAtTheLimit expects a sure sign of
        // sheet mode.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QLabel(QStringLiteral("对话框"), this));
        resize(size);
    }
};

ModalVeil* veilOf(QWidget* host)
{
    // The search goes through all descendants, and a dialog parented to the window may hold a veil
    // of its own. findChild prefers the most direct match, so the window's own veil wins. The
    // result is null when there is none.
    return host->findChild<ModalVeil*>(QStringLiteral("modalVeil"));
}

} // namespace

class TestMotion : public QObject {
    Q_OBJECT
private slots:
    void twoDialogsShareOneVeil();
    void sheetAtTheLimit_data();
    void sheetAtTheLimit();
    void centredOnTheHost();
    void parentlessDialogsFollowTheWindow();
    void olderDialogsGoUnderTheVeil();
    void popInRises_data();
    void popInRises();
    void tintAnimatesFromTheSheet();
    void tintSameColourKeepsFirstSheet();
    void stackFadeCoversChanges();
    void contentSwapOverlay();
    void entryAndExitVeils();
    void swapFinishesOnce();
    void swapStopAndRestart();
    void swapShortAndNull();
    void swapPhases();
    void swapSlices();
};

void TestMotion::twoDialogsShareOneVeil()
{
    Host host(QSize(1000, 700), QSize(700, 500));
    PlainDialog first(&host.window, QSize(400, 300));
    PlainDialog second(&host.window, QSize(300, 200));
    first.show();
    ModalVeil* veil = veilOf(&host.window);
    QVERIFY(veil);
    QCOMPARE(Motion::veilCount(), 1);
    second.show();
    // Limited to direct children because the older dialog is a child of the window too, and its
    // own veil would otherwise be counted here.
    QCOMPARE(host.window.findChildren<ModalVeil*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    QCOMPARE(veilOf(&host.window), veil);
    QTRY_COMPARE_WITH_TIMEOUT(veil->opacity(), 1.0, 5000);
    QCOMPARE(Motion::veilCount(), 2); // the window's and the older dialog's
    first.hide();
    // Leaves time for a wrongly started fade-out to show in the opacity.
    QTest::qWait(250);
    QCOMPARE(veil->opacity(), 1.0); // the second dialog still uses it
    QCOMPARE(Motion::veilCount(), 1);
    second.hide();
    // The count falls as soon as the last dialog hides, although the veil widget still exists and
    // is fading out. It tells how many veils are in use, not how many widgets are alive.
    QCOMPARE(Motion::veilCount(), 0);
    QVERIFY(veil->closing());
    // While it fades, the veil must already let clicks through to the window below.
    QVERIFY(veil->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The pointer turns null when the veil is destroyed, so the wait below sees the deletion
    // without touching a dead object.
    QPointer<ModalVeil> gone(veil);
    QTRY_VERIFY_WITH_TIMEOUT(!gone, 5000);
    const int inset = windowMarginsEnabled() ? 10 : 0;
    first.show();
    // The old veil is gone by now, so this is a new one. With window margins it spans (10, 10) and
    // 980 x 680, without them the full 1000 x 700.
    QCOMPARE(veilOf(&host.window)->geometry(), QRect(inset, inset, 1000 - 2 * inset, 700 - 2 * inset));
    first.hide();
}

void TestMotion::sheetAtTheLimit_data()
{
    QTest::addColumn<QSize>("hostSize");
    QTest::addColumn<QSize>("stackSize");
    QTest::addColumn<QSize>("dialogSize");
    QTest::addColumn<bool>("sheet");
    // int(1200 * 0.92) = 1104, int(780 * 0.92) = 717.
    QTest::newRow("just below 92 %") << QSize(1200, 780) << QSize(900, 600) << QSize(1103, 716) << false;
    // One dimension at its limit is enough: the height of 500 is far below 717.
    QTest::newRow("width at 92 %") << QSize(1200, 780) << QSize(900, 600) << QSize(1104, 500) << true;
    QTest::newRow("height at 92 %") << QSize(1200, 780) << QSize(900, 600) << QSize(600, 717) << true;
    // In this row and the next the dialog is wide enough for a sheet, so only the page area turns
    // it down. Exactly 320 wide or 240 high is still too small, and 321 x 241 is accepted.
    QTest::newRow("page area 320 wide") << QSize(1200, 780) << QSize(320, 600) << QSize(1104, 500) << false;
    QTest::newRow("page area 240 high") << QSize(1200, 780) << QSize(900, 240) << QSize(1104, 500) << false;
    QTest::newRow("page area 321 x 241") << QSize(1200, 780) << QSize(321, 241) << QSize(1104, 500) << true;
    QTest::newRow("host below 200 px") << QSize(199, 780) << QSize(180, 600) << QSize(199, 500) << false;
}

void TestMotion::sheetAtTheLimit()
{
    QFETCH(QSize, hostSize);
    QFETCH(QSize, stackSize);
    QFETCH(QSize, dialogSize);
    QFETCH(bool, sheet);
    Host host(hostSize, stackSize);
    PlainDialog dialog(&host.window, dialogSize);
    dialog.show();
    // Read straight after show(), so the choice must be made while showing and not when the
    // animation ends. A property that was never set also reads as false.
    QCOMPARE(dialog.property("sheetMode").toBool(), sheet);
    if (sheet) {
        // After the pop-in has settled.
        QTRY_COMPARE_WITH_TIMEOUT(dialog.geometry(), QRect(host.stack->mapToGlobal(QPoint(0, 0)), stackSize), 5000);
        QCOMPARE(dialog.layout()->contentsMargins(), QMargins(16, 16, 16, 16));
        // A sheet fills the page area instead of floating over a dimmed window, so it must neither
        // create nor count a veil.
        QVERIFY(!veilOf(&host.window));
        QCOMPARE(Motion::veilCount(), 0);
    } else {
        QVERIFY(veilOf(&host.window));
    }
    dialog.hide();
    QCOMPARE(dialog.property("sheetMode").toBool(), false);
    // Hiding has to remove the property altogether, not just empty it, so that the next show
    // starts without a remembered host.
    QVERIFY(!dialog.property("modalfxHost").isValid());
}

void TestMotion::centredOnTheHost()
{
    // Odd sizes make the integer rounding count. QRect::right() is left + width - 1, so a frame
    // from 0 with width 1001 gives (0 + 1000) / 2 - 150 = 350.
    Host host(QSize(1001, 701), QSize(600, 400));
    PlainDialog dialog(&host.window, QSize(301, 201));
    dialog.show();
    const QRect f = host.window.frameGeometry();
    // Polled because the pop-in moves the dialog before it settles in its place.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.pos(),
                              QPoint((f.left() + f.right()) / 2 - 301 / 2, (f.top() + f.bottom()) / 2 - 201 / 2), 5000);
    QCOMPARE(dialog.property("modalfxHost").value<QPointer<QWidget>>().data(), &host.window);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.windowOpacity(), 1.0, 5000);
    dialog.hide();
}

// Tool dialogs made without a parent: each one, the first, one opened after
// it closed and one opened beside it, is centred on the window under the
// window's one veil (not on the older dialog, nor left to the system).
void TestMotion::parentlessDialogsFollowTheWindow()
{
    Host host(QSize(1001, 701), QSize(600, 400));
    host.window.activateWindow();
    const QRect f = host.window.frameGeometry();
    const auto centred = [&f](const QWidget& d) {
        // Same rounding as in centredOnTheHost, but with the size of the dialog passed in, as the
        // three dialogs differ in size.
        return QPoint((f.left() + f.right()) / 2 - d.width() / 2, (f.top() + f.bottom()) / 2 - d.height() / 2);
    };
    auto first = std::make_unique<PlainDialog>(nullptr, QSize(301, 201));
    first->show();
    QCOMPARE(first->property("modalfxHost").value<QPointer<QWidget>>().data(), &host.window);
    QTRY_COMPARE_WITH_TIMEOUT(first->pos(), centred(*first), 5000);
    // Makes the older dialog the active window before the next one opens. The host must still be
    // the main window and not whichever window is active.
    first->activateWindow();
    PlainDialog beside(nullptr, QSize(401, 251));
    beside.show();
    QCOMPARE(beside.property("modalfxHost").value<QPointer<QWidget>>().data(), &host.window);
    QTRY_COMPARE_WITH_TIMEOUT(beside.pos(), centred(beside), 5000);
    // The older dialog has no parent, so its veil is not among the window's descendants; it shows
    // only in the total of 2 below.
    QCOMPARE(host.window.findChildren<ModalVeil*>().size(), 1);
    QCOMPARE(Motion::veilCount(), 2); // the window's and the older dialog's
    beside.hide();
    first->hide();
    // Destroys the first dialog, so the one opened next cannot lean on anything left in it.
    first.reset();
    QCOMPARE(Motion::veilCount(), 0);
    PlainDialog after(nullptr, QSize(351, 221));
    after.show();
    QCOMPARE(after.property("modalfxHost").value<QPointer<QWidget>>().data(), &host.window);
    QTRY_COMPARE_WITH_TIMEOUT(after.pos(), centred(after), 5000);
    QCOMPARE(Motion::veilCount(), 1);
    after.hide();
}

// Two dialogs open: the newer is over the window's veil, the older under a
// veil of its own, blurred and dimmed like the page and deaf to the mouse (a
// press brings the newer one forward); it comes back when the newer closes.
// Closing the older first leaves the newer one clear.
void TestMotion::olderDialogsGoUnderTheVeil()
{
    Host host(QSize(1001, 701), QSize(600, 400));
    PlainDialog older(&host.window, QSize(401, 301));
    // Held by pointer so that it can be destroyed while visible at the end of the test.
    auto newer = std::make_unique<PlainDialog>(nullptr, QSize(301, 201));
    older.show();
    QVERIFY(QTest::qWaitForWindowExposed(&older));
    QTRY_COMPARE_WITH_TIMEOUT(older.windowOpacity(), 1.0, 5000);
    QVERIFY(!veilOf(&older));
    // The reference picture, taken only after the fade-in has ended and before any veil lies over
    // the dialog.
    const QImage clear = older.grab().toImage();
    newer->show();
    QVERIFY(QTest::qWaitForWindowExposed(newer.get()));
    ModalVeil* cover = veilOf(&older);
    QVERIFY(cover);
    QVERIFY(!veilOf(newer.get()));
    QTRY_COMPARE_WITH_TIMEOUT(cover->opacity(), 1.0, 5000);
    QCOMPARE(cover->geometry(), older.rect());
    QCOMPARE(Motion::veilCount(), 2);
    // The older dialog's card is drawn darker and its text blurred away.
    const QImage covered = older.grab().toImage();
    // For a 401 x 301 dialog this is (200, 261), low on the card and away from its edges.
    const QPoint inside(older.width() / 2, older.height() - 40);
    // Asks for a drop of at least 3 grey levels, so a clear value of 100 must become 97 or less. A
    // tiny rounding difference does not count as dimming.
    QVERIFY2(qGray(covered.pixel(inside)) + 3 <= qGray(clear.pixel(inside)),
             qPrintable(QStringLiteral("%1 under the veil, %2 clear")
                            .arg(QColor(covered.pixel(inside)).name(), QColor(clear.pixel(inside)).name())));
    QTest::mouseClick(cover, Qt::LeftButton, {}, cover->rect().center());
    // The cast gives both sides the same type, which the compare macro needs.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget*>(newer.get()), 5000);

    newer->hide();
    // Checked at once: the older dialog's veil must start to leave in the hide call itself.
    QVERIFY(cover->closing());
    QPointer<ModalVeil> gone(cover);
    QTRY_VERIFY_WITH_TIMEOUT(!gone, 5000);
    QCOMPARE(Motion::veilCount(), 1); // the window's, under the older dialog

    newer->show();
    QVERIFY(veilOf(&older));
    // The reverse order: with the covered dialog gone, only the window's veil under the newer one
    // stays in use.
    older.hide();
    QCOMPARE(Motion::veilCount(), 1);
    newer->hide();
    QCOMPARE(Motion::veilCount(), 0);

    // One destroyed while shown gives back what it held.
    older.show();
    newer->show();
    QCOMPARE(Motion::veilCount(), 2);
    // Destroyed without a hide() first, so its share of the veils has to be released on
    // destruction as well.
    newer.reset();
    QCOMPARE(Motion::veilCount(), 1);
    // Either state is fine, because the fade may already be over and the veil deleted when this is
    // polled.
    QTRY_VERIFY_WITH_TIMEOUT(!veilOf(&older) || veilOf(&older)->closing(), 5000);
    older.hide();
    QCOMPARE(Motion::veilCount(), 0);
}

void TestMotion::popInRises_data()
{
    QTest::addColumn<int>("rise");
    QTest::addColumn<int>("overshoot");
    QTest::newRow("rise 10 passes 3 above") << 10 << 3;
    QTest::newRow("rise 8 passes 2 above") << 8 << 2;
    QTest::newRow("rise 0 only fades") << 0 << 0;
}

void TestMotion::popInRises()
{
    QFETCH(int, rise);
    QFETCH(int, overshoot);
    QWidget w;
    w.setGeometry(300, 200, 200, 100);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Read after the window is exposed, since the window system may have put it somewhere other
    // than asked.
    const QPoint place = w.pos();
    Motion::popIn(&w, rise);
    // The jump to the starting point happens inside the call. Since y grows downwards, adding rise
    // means starting below the final place.
    QCOMPARE(w.pos(), place + QPoint(0, rise));
    QVERIFY(w.property("motionPopped").toBool());
    // Every position the window takes, also the turning point, which a
    // sampling loop could miss on a busy machine.
    struct MoveWatch : QObject {
        // Smallest y seen so far, that is, the highest point on the screen.
        int highest;
        QWidget* w;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Move)
                highest = std::min(highest, w->y());
            // Returning false lets the window handle the event as usual; the filter only watches.
            return false;
        }
    } watch;
    // The filter is installed after popIn has already moved the window, so the starting height is
    // filled in by hand.
    watch.highest = place.y() + rise;
    watch.w = &w;
    w.installEventFilter(&watch);
    // Finished animations disappear from the window's children, so an empty list means that
    // nothing is still moving or fading it.
    QTRY_VERIFY_WITH_TIMEOUT(w.findChildren<QPropertyAnimation*>().isEmpty(), 5000); // all motions over
    QCOMPARE(w.pos(), place);
    w.removeEventFilter(&watch);
    const int highest = watch.highest;
    // One pixel of slack for rounding: with an overshoot of 3 the turning point may be 3 or 2 px
    // above the place, with an overshoot of 2 it may be 2 or 1.
    if (rise > 0)
        QVERIFY2(highest <= place.y() - overshoot + 1 && highest >= place.y() - overshoot,
                 qPrintable(QString::number(highest - place.y())));
    else
        QCOMPARE(highest, place.y());
    QCOMPARE(w.windowOpacity(), 1.0);
    // Flag still set: a second call does nothing.
    Motion::popIn(&w, 10);
    // An immediate check is enough, because a real second run would put the window 10 px lower
    // within the call.
    QCOMPARE(w.pos(), place);
}

void TestMotion::tintAnimatesFromTheSheet()
{
    QLabel label;
    label.setStyleSheet(QStringLiteral("color: #FF0000; font-size: 12px;"));
    Motion::tint(&label, QColor("#0000FF"), QStringLiteral("font-size:12px;"));
    // Starts from the declared red, ends on blue.
    QVERIFY(!label.styleSheet().startsWith(QStringLiteral("color:#0000ff")));
    // The final sheet is compared as text: the colour in lower case without spaces, followed by
    // the rest exactly as passed in.
    QTRY_COMPARE_WITH_TIMEOUT(label.styleSheet(), QStringLiteral("color:#0000ff;font-size:12px;"), 5000);

    QLabel plain;
    plain.setStyleSheet(QStringLiteral("font-size: 12px;"));
    Motion::tint(&plain, QColor("#00FF00"), QString());
    QCOMPARE(plain.styleSheet(), QStringLiteral("color:#00ff00;")); // no declared colour: at once
}

void TestMotion::tintSameColourKeepsFirstSheet()
{
    QLabel label;
    Motion::tint(&label, QColor("#123456"), QStringLiteral("a:1;"));
    QCOMPARE(label.styleSheet(), QStringLiteral("color:#123456;a:1;"));
    Motion::tint(&label, QColor("#123456"), QStringLiteral("b:2;"));
    // With the colour unchanged the second call is dropped whole, new rest included. A caller who
    // wants only other sheet rules must not rely on tint to apply them.
    QCOMPARE(label.styleSheet(), QStringLiteral("color:#123456;a:1;"));
}

void TestMotion::stackFadeCoversChanges()
{
    QWidget window;
    window.resize(400, 300);
    auto* stack = new QStackedWidget(&window);
    stack->setGeometry(0, 0, 400, 300);
    stack->addWidget(new QLabel(QStringLiteral("第一页")));
    stack->addWidget(new QLabel(QStringLiteral("第二页")));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Motion::stackFade(stack);
    Motion::stackFade(stack, QColor("#FF00FF")); // again: only the background changes
    auto* swap = stack->findChild<PageSwap*>(QStringLiteral("subPageSwap"));
    QVERIFY(swap);
    // The second stackFade call must reuse the first overlay; two of them would both react to a
    // page change.
    QCOMPARE(stack->findChildren<PageSwap*>().size(), 1);
    QCOMPARE(swap->background, QColor("#FF00FF"));
    stack->setCurrentIndex(1);
    QVERIFY(swap->isRunning());
    QVERIFY(swap->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!swap->isVisible(), 5000);
    // The index is already 1, so the stack reports no change and no transition may start.
    stack->setCurrentIndex(1);
    QVERIFY(!swap->isRunning());
    RiviviziConfig::instance().animations = false;
    // A real page change this time, so only the switch keeps the transition from running.
    stack->setCurrentIndex(0);
    QVERIFY(!swap->isRunning());
    RiviviziConfig::instance().animations = true;
}

void TestMotion::contentSwapOverlay()
{
    QWidget w;
    w.resize(300, 200);
    auto* label = new QLabel(QStringLiteral("之前"), &w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Motion::contentSwap(&w, [label] { label->setText(QStringLiteral("之后")); });
    // The change runs inside the call, so callers can use the new content immediately while the
    // overlay is still fading.
    QCOMPARE(label->text(), QStringLiteral("之后"));
    QCOMPARE(w.findChildren<PageSwap*>(QStringLiteral("contentSwap")).size(), 1);
    // A second swap replaces the running one before it takes its picture.
    Motion::contentSwap(&w, [label] { label->setText(QStringLiteral("再之后")); });
    QCOMPARE(w.findChildren<PageSwap*>(QStringLiteral("contentSwap")).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(w.findChildren<PageSwap*>(QStringLiteral("contentSwap")).size(), 0, 5000);

    RiviviziConfig::instance().animations = false;
    bool ran = false;
    Motion::contentSwap(&w, [&ran] { ran = true; });
    // With animations off the change must still be carried out; only the overlay is left out.
    QVERIFY(ran);
    QCOMPARE(w.findChildren<PageSwap*>().size(), 0);
    RiviviziConfig::instance().animations = true;
}

void TestMotion::entryAndExitVeils()
{
    QWidget w;
    w.resize(300, 200);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The veil is detected by the number of child objects, so nothing else may be added to the
    // widget during this test.
    const int before = w.children().size();
    Motion::entryVeil(&w, 0);
    QCOMPARE(w.children().size(), before);
    Motion::entryVeil(&w, 260, 10);
    QCOMPARE(w.children().size(), before + 1);
    QTRY_COMPARE_WITH_TIMEOUT(w.children().size(), before, 2000);

    bool done = false;
    QWidget hidden;
    // This widget was never shown. Waiting for an animation would be pointless there, so the
    // callback must run before the call returns.
    Motion::exitVeil(&hidden, 300, [&done] { done = true; });
    QVERIFY(done); // a hidden window: at once
    done = false;
    Motion::exitVeil(&w, 120, [&done] { done = true; }, 0);
    QVERIFY(!done);
    // The callback writes to a local variable by reference, so the test has to wait for it before
    // leaving.
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
}

void TestMotion::swapFinishesOnce()
{
    QWidget w;
    w.resize(200, 100);
    w.show();
    PageSwap swap(&w);
    swap.setGeometry(0, 0, 200, 100);
    QSignalSpy finished(&swap, &PageSwap::finished);
    QPixmap a(200, 100);
    a.fill(Qt::red);
    QPixmap b(200, 100);
    b.fill(Qt::blue);
    swap.start(a, b, 1, 150);
    QVERIFY(swap.isVisible());
    // While running, the swap gives out the incoming picture, which lets a caller continue from
    // it, as swapStopAndRestart does.
    QCOMPARE(swap.targetPixmap().toImage(), b.toImage());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    QVERIFY(!swap.isVisible());
    // The pictures are dropped at the end, so targetPixmap is only useful during a run.
    QVERIFY(swap.targetPixmap().isNull());
    swap.stop(); // after the natural end: nothing
    // Gives a late second signal the chance to arrive before the count is checked.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
}

void TestMotion::swapStopAndRestart()
{
    QWidget w;
    w.resize(200, 100);
    w.show();
    PageSwap swap(&w);
    QSignalSpy finished(&swap, &PageSwap::finished);
    QPixmap a(200, 100);
    a.fill(Qt::red);
    QPixmap b(200, 100);
    b.fill(Qt::blue);
    // Long enough that the run cannot end by itself during the short waits below, so each signal
    // counted comes from a call made here.
    swap.start(a, b, 0, 5000);
    QTest::qWait(50);
    // Restarted mid-run: the interrupted transition emits nothing.
    swap.start(swap.targetPixmap(), a, 0, 5000);
    QCOMPARE(finished.count(), 0);
    QTest::qWait(50);
    swap.stop();
    // Unlike a restart, stop() ends the transition for good and reports it once, without waiting
    // for the event loop.
    QCOMPARE(finished.count(), 1);
    QVERIFY(!swap.isVisible());
    QTest::qWait(300); // the stopped animation never ends a second time
    QCOMPARE(finished.count(), 1);
    swap.start(a, b, 0, 120);
    // The object stays usable after a stop: a new run adds exactly one signal, from 1 to 2.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 5000);
    QTest::qWait(200);
    QCOMPARE(finished.count(), 2);
}

void TestMotion::swapShortAndNull()
{
    PageSwap swap;
    QSignalSpy finished(&swap, &PageSwap::finished);
    QPixmap a(50, 50);
    a.fill(Qt::red);
    // With no incoming picture there is nothing to show, yet finished is still emitted, so code
    // waiting for it is not left hanging.
    swap.start(a, QPixmap(), 0, 200);
    QCOMPARE(finished.count(), 1); // synchronously
    QVERIFY(!swap.isVisible());
    swap.start(a, a, 0, 50);
    // Durations have a floor: the 50 ms asked for become 120.
    QCOMPARE(swap.duration(), 120);
    swap.stop();
    RiviviziConfig::instance().animations = false;
    swap.start(a, a, 0, 200);
    // One signal each from the null picture, the stop and the start with animations off.
    QCOMPARE(finished.count(), 3);
    QVERIFY(!swap.isRunning());
    RiviviziConfig::instance().animations = true;
}

void TestMotion::swapPhases()
{
    // Paint frames at chosen progress values by stopping the clock there.
    QWidget w;
    w.resize(100, 200);
    w.show();
    PageSwap swap(&w);
    swap.setGeometry(0, 0, 100, 200);
    swap.background = QColor("#000000");
    QPixmap to(100, 200);
    to.fill(QColor("#FFFFFF"));
    // A missing outgoing picture is allowed, unlike a missing incoming one. At 100000 ms one
    // percent of progress is a full second, so real time hardly disturbs the positions set below.
    swap.start(QPixmap(), to, 0, 100000);
    QVERIFY(swap.isRunning());
    auto* anim = swap.findChild<QVariantAnimation*>();
    QVERIFY(anim);
    anim->setCurrentTime(54000); // progress 0.54: incoming 92 px low at opacity 0
    QCOMPARE(QColor(swap.grab().toImage().pixel(50, 150)).name(), QStringLiteral("#000000"));
    anim->setCurrentTime(77000); // half way in: moved, half visible
    const QImage mid = swap.grab().toImage();
    QVERIFY(QColor(mid.pixel(50, 150)).lightness() > 60);
    // At 0.77, half way between 0.54 and 1, the incoming page is still shifted down, so the top
    // rows show only the background.
    QCOMPARE(QColor(mid.pixel(50, 2)).name(), QStringLiteral("#000000"));
    // Just short of the end, because reaching it would hide the swap and drop its pictures.
    anim->setCurrentTime(99990);
    QVERIFY(QColor(swap.grab().toImage().pixel(50, 2)).lightness() >= 250);
    swap.stop();
}

void TestMotion::swapSlices()
{
    // Three slices at eased progress 0.5: slice 0 gone, slice 1 81 px down at
    // opacity 0.75, slice 2 in place.
    QWidget w;
    w.resize(300, 300);
    w.show();
    PageSwap swap(&w);
    swap.setGeometry(0, 0, 300, 300);
    swap.background = QColor("#000000");
    QPixmap from(300, 300);
    from.fill(QColor("#FFFFFF"));
    QPixmap to(300, 300);
    to.fill(QColor("#00FF00"));
    // Three equal slices side by side, so one frame shows three stages of the staggered exit, and
    // the area below them tests what lies outside the slices.
    swap.slices = {QRect(0, 0, 100, 50), QRect(100, 0, 100, 50), QRect(200, 0, 100, 50)};
    swap.start(from, to, 0, 100000);
    auto* anim = swap.findChild<QVariantAnimation*>();
    // The outgoing part lasts until 0.54, so 0.27 is half of it.
    anim->setCurrentTime(27000); // t = 0.27: u = 0.5, s = 0.5
    const QImage img = swap.grab().toImage();
    QCOMPARE(QColor(img.pixel(50, 25)).name(), QStringLiteral("#000000"));   // slice 0 gone
    QCOMPARE(QColor(img.pixel(150, 25)).name(), QStringLiteral("#000000"));  // slice 1 moved away
    // Row 106 is the middle of slice 1 after its 81 px shift; it now covers rows 81 to 130.
    const QColor moved(img.pixel(150, 81 + 25));
    // White at 75 % over black gives 0.75 * 255 = 191.
    QVERIFY2(qAbs(moved.lightness() - 191) <= 3, qPrintable(moved.name()));  // at 75 %
    QCOMPARE(QColor(img.pixel(250, 25)).name(), QStringLiteral("#ffffff"));  // slice 2 in place
    QCOMPARE(QColor(img.pixel(150, 200)).name(), QStringLiteral("#000000")); // outside every slice
    swap.stop();
    // A slice wholly outside the picture is skipped.
    swap.slices = {QRect(400, 400, 10, 10), QRect(0, 0, 100, 50)};
    swap.start(from, to, 0, 100000);
    // The animation object found earlier is reused, as it outlives stop() and a new start. At
    // progress 0.01 the slice inside the picture has barely begun to leave, so its middle is still
    // white.
    anim->setCurrentTime(1000);
    QCOMPARE(QColor(swap.grab().toImage().pixel(50, 25)).name(), QStringLiteral("#ffffff"));
    swap.stop();
}

VR_UI_TEST_MAIN(TestMotion)
#include "tst_motion.moc"
