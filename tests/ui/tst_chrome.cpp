/*
 * Checks the parts of a custom window frame: the title bar with its blocks, the resize handles,
 * the navigation buttons and the host that slides pages in. Drags are built from single mouse
 * events at global positions, because the window moves or changes size under the pointer while
 * they run. initTestCase first turns system moves off, so that the title bar drag tests see the
 * bar's own handling. Apart from that switch the tests share no state, and each builds the widgets
 * it needs.
 */
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/BarBlock.h"
#include "ui/EdgeHandle.h"
#include "ui/EdgeShadow.h"
#include "ui/LineIcon.h"
#include "ui/NavButton.h"
#include "ui/PageHost.h"
#include "ui/TitleBar.h"

#include <QHBoxLayout>
#include <QSignalSpy>

namespace {

// A mouse event at a global position, as the window system delivers it.
void sendMouse(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // Worked out anew for each event, since the widget travels with its window. If a press at
    // local (300, 20) has moved the window by (40, 25), a pointer 70, 30 from the press is at
    // local (330, 25).
    const QPoint local = w->mapFromGlobal(global);
    QMouseEvent e(type, QPointF(local), QPointF(w->window()->mapFromGlobal(global)), QPointF(global), button, buttons,
                  Qt::NoModifier);
    // Delivery is synchronous, so the window geometry can be compared right after the call.
    QApplication::sendEvent(w, &e);
}

} // namespace

class TestChrome : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void titleAndMaximizeGlyph();
    void dragMovesTheWindow();
    void rightButtonDoesNotDrag();
    void doubleClickAsksToMaximize();
    void buttonsActOnTheWindow();
    void closeGlyphTurnsWhite_data();
    void closeGlyphTurnsWhite();
    void barBlockSizes_data();
    void barBlockSizes();
    void edgeHandleResizes_data();
    void edgeHandleResizes();
    void edgeHandleCursors_data();
    void edgeHandleCursors();
    void navButtonStates();
    void navButtonCompact();
    void pageHostSlides();
    void pageHostWithoutPage();
};

// The switch is static and so holds for every TitleBar created later. With it off, the bar has to
// move the window itself from the mouse moves it receives.
void TestChrome::initTestCase()
{
    TitleBar::setSystemMoveEnabled(false); // offscreen has no window manager move
}

void TestChrome::titleAndMaximizeGlyph()
{
    TitleBar bar;
    QCOMPARE(bar.height(), 48);
    QCOMPARE(bar.titleBlock()->label(), QStringLiteral("VelmarRivivizi"));
    bar.setTitle(QStringLiteral("我的启动器"));
    QCOMPARE(bar.titleBlock()->label(), QStringLiteral("我的启动器"));
    // An empty title brings back the default caption rather than leaving the block blank.
    bar.setTitle(QString());
    QCOMPARE(bar.titleBlock()->label(), QStringLiteral("VelmarRivivizi"));
    QCOMPARE(bar.maximizeButton()->glyph(), int(BarBlock::Maximize));
    // The bar is told about the state and shows what a click would ask for: Restore while
    // maximized, Maximize otherwise.
    bar.setMaximized(true);
    QCOMPARE(bar.maximizeButton()->glyph(), int(BarBlock::Restore));
    bar.setMaximized(false);
    QCOMPARE(bar.maximizeButton()->glyph(), int(BarBlock::Maximize));
    QCOMPARE(bar.downloadButton()->toolTip(), QStringLiteral("下载管理"));
    QVERIFY(bar.centreSlot());
}

void TestChrome::dragMovesTheWindow()
{
    QWidget window;
    window.setGeometry(100, 100, 600, 400);
    auto* bar = new TitleBar(&window);
    bar->setGeometry(0, 0, 600, 48);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Read back after the window is exposed, since the platform may not place it exactly at (100,
    // 100).
    const QPoint start = window.frameGeometry().topLeft();
    const QPoint grab = bar->mapToGlobal(QPoint(300, 20));
    sendMouse(bar, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseMove, grab + QPoint(40, 25), Qt::NoButton, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseMove, grab + QPoint(70, 30), Qt::NoButton, Qt::LeftButton);
    // Both offsets count from the press point, so the window ends at (70, 30) from its start and
    // not at the sum (110, 55).
    QCOMPARE(window.frameGeometry().topLeft(), start + QPoint(70, 30));
    sendMouse(bar, QEvent::MouseButtonRelease, grab + QPoint(70, 30), Qt::LeftButton, Qt::NoButton);
    // Released: further moves do nothing.
    sendMouse(bar, QEvent::MouseMove, grab + QPoint(200, 200), Qt::NoButton, Qt::LeftButton);
    // The last move still reports the left button as held, so only the release event can have
    // ended the drag. Otherwise the window would now be 200, 200 from its start.
    QCOMPARE(window.frameGeometry().topLeft(), start + QPoint(70, 30));
}

void TestChrome::rightButtonDoesNotDrag()
{
    QWidget window;
    window.setGeometry(100, 100, 600, 400);
    auto* bar = new TitleBar(&window);
    bar->setGeometry(0, 0, 600, 48);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.pos();
    const QPoint grab = bar->mapToGlobal(QPoint(300, 20));
    sendMouse(bar, QEvent::MouseButtonPress, grab, Qt::RightButton, Qt::RightButton);
    sendMouse(bar, QEvent::MouseMove, grab + QPoint(40, 25), Qt::NoButton, Qt::RightButton);
    sendMouse(bar, QEvent::MouseButtonRelease, grab + QPoint(40, 25), Qt::RightButton, Qt::NoButton);
    // The events match the start of dragMovesTheWindow except for the button, so a changed
    // position would mean the bar ignores which button is down.
    QCOMPARE(window.pos(), start);
}

void TestChrome::doubleClickAsksToMaximize()
{
    QWidget window;
    window.resize(600, 400);
    auto* bar = new TitleBar(&window);
    bar->setGeometry(0, 0, 600, 48);
    window.show();
    QSignalSpy maximize(bar, &TitleBar::maximizeClicked);
    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(300, 24));
    QCOMPARE(maximize.count(), 1);
    QTest::mouseDClick(bar, Qt::RightButton, Qt::NoModifier, QPoint(300, 24));
    // The count is cumulative: still 1 means the right double click added nothing. The maximize
    // button then raises the same signal and makes it 2.
    QCOMPARE(maximize.count(), 1);
    QTest::mouseClick(bar->maximizeButton(), Qt::LeftButton);
    QCOMPARE(maximize.count(), 2);
    QCOMPARE(window.isMaximized(), false); // the owner decides
}

void TestChrome::buttonsActOnTheWindow()
{
    QWidget window;
    window.resize(600, 400);
    auto* bar = new TitleBar(&window);
    bar->setGeometry(0, 0, 600, 48);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy download(bar, &TitleBar::downloadClicked);
    QTest::mouseClick(bar->downloadButton(), Qt::LeftButton);
    QCOMPARE(download.count(), 1);
    const QPoint anchor = bar->downloadAnchor();
    // The anchor is a global point, 15 px right of and 59 px below the button's top-left corner.
    QCOMPARE(anchor, bar->downloadButton()->mapToGlobal(QPoint(15, 59)));
    QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
    // Closing acts on the window directly, unlike maximizing, which only emits a signal. The
    // window lives on the stack, so it can still be queried after it has closed.
    QVERIFY(!window.isVisible());
}

void TestChrome::closeGlyphTurnsWhite_data()
{
    QTest::addColumn<double>("hoverT");
    QTest::addColumn<bool>("white");
    QTest::newRow("resting") << 0.0 << false;
    // A value of exactly 0.25 still shows the resting colour; the change begins only above it.
    QTest::newRow("just below a quarter") << 0.25 << false;
    QTest::newRow("above a quarter") << 0.3 << true;
    QTest::newRow("full") << 1.0 << true;
}

void TestChrome::closeGlyphTurnsWhite()
{
    QFETCH(double, hoverT);
    QFETCH(bool, white);
    BarBlock block(0);
    block.setGlyph(BarBlock::Close);
    block.setDanger(true);
    block.setHoverT(hoverT);
    // The white column only means that the glyph has left the resting text colour. At 0.3 it may
    // be partway there, so pure white is required for 1.0 alone.
    QCOMPARE(block.glyphColour() != textLevelColor(), white);
    if (hoverT >= 1.0)
        QCOMPARE(block.glyphColour().name(), QStringLiteral("#ffffff"));
}

void TestChrome::barBlockSizes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("icon");
    QTest::addColumn<int>("extra"); // width beyond the text advance
    QTest::newRow("title") << 2 << "VelmarRivivizi" << false << 0 + 4;
    QTest::newRow("button with icon") << 0 << "下载" << true << 22 + 20;
    // The -1 is a marker, not a width: barBlockSizes then expects a 30 x 30 square instead of
    // adding to the text advance.
    QTest::newRow("glyph only") << 0 << "" << false << -1;
}

void TestChrome::barBlockSizes()
{
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(bool, icon);
    QFETCH(int, extra);
    BarBlock block(mode);
    block.setText(text);
    if (icon)
        block.setIcon(LineIcon::Download);
    // The advance must be measured in the font the block itself uses, which differs for mode 2, or
    // the expected width would be off.
    const QFont font = mode == 2 ? uiFont(13, 63) : uiFont(12, 63);
    const int advance = QFontMetrics(font).horizontalAdvance(text);
    QCOMPARE(block.sizeHint().height(), 30);
    if (extra < 0)
        QCOMPARE(block.sizeHint().width(), 30);
    else
        QCOMPARE(block.sizeHint().width(), advance + extra);
}

void TestChrome::edgeHandleResizes_data()
{
    QTest::addColumn<int>("edges");
    QTest::addColumn<QPoint>("drag");
    QTest::addColumn<QRect>("expected"); // start geometry (200, 150, 700, 500), minimum 500 x 400
    QTest::newRow("right wider") << int(EdgeHandle::Right) << QPoint(60, 0) << QRect(200, 150, 760, 500);
    QTest::newRow("bottom lower") << int(EdgeHandle::Bottom) << QPoint(0, 40) << QRect(200, 150, 700, 540);
    // The left edge changes position and width together: x goes from 200 to 300 and the width from
    // 700 to 600, so the right edge stays at 900.
    QTest::newRow("left narrower") << int(EdgeHandle::Left) << QPoint(100, 0) << QRect(300, 150, 600, 500);
    // The drag asks for x 600 and width 300. The width stops at 500, and x follows from the fixed
    // right edge: 900 - 500 = 400.
    QTest::newRow("left past the minimum keeps the right edge")
        << int(EdgeHandle::Left) << QPoint(400, 0) << QRect(400, 150, 500, 500);
    // The same rule applies vertically: the bottom edge stays at 650 and the height stops at 400,
    // so the top ends at 250 instead of 450.
    QTest::newRow("top past the minimum keeps the bottom edge")
        << int(EdgeHandle::Top) << QPoint(0, 300) << QRect(200, 250, 700, 400);
    QTest::newRow("top-left corner") << int(EdgeHandle::Top | EdgeHandle::Left) << QPoint(-50, -30)
                                     << QRect(150, 120, 750, 530);
    // The drag would leave 200 x 0, which is raised to 500 x 400. Neither the left nor the top
    // edge is held, so the origin does not move.
    QTest::newRow("bottom-right below the minimum")
        << int(EdgeHandle::Bottom | EdgeHandle::Right) << QPoint(-500, -500) << QRect(200, 150, 500, 400);
}

void TestChrome::edgeHandleResizes()
{
    QFETCH(int, edges);
    QFETCH(QPoint, drag);
    QFETCH(QRect, expected);
    QWidget window;
    window.setMinimumSize(500, 400);
    window.setGeometry(200, 150, 700, 500);
    auto* handle = new EdgeHandle(edges, &window);
    handle->setGeometry(0, 0, 12, 12);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect start = window.geometry();
    // Fixed once in global coordinates. Dragging a left or top edge moves the handle too, so
    // mapping it again later would give another point.
    const QPoint press = handle->mapToGlobal(QPoint(5, 5));
    sendMouse(handle, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    // The halfway step shows that each move is measured from the press: adding the steps up would
    // end at one and a half times the drag.
    sendMouse(handle, QEvent::MouseMove, press + drag / 2, Qt::NoButton, Qt::LeftButton);
    sendMouse(handle, QEvent::MouseMove, press + drag, Qt::NoButton, Qt::LeftButton);
    sendMouse(handle, QEvent::MouseButtonRelease, press + drag, Qt::LeftButton, Qt::NoButton);
    // The table assumes a start at (200, 150). If the platform put the window at (210, 180), the
    // expected rectangle shifts by (10, 30).
    QCOMPARE(window.geometry(), expected.translated(start.topLeft() - QPoint(200, 150)));
    // Repeats the row on the plain calculation, with no window or events involved, so a failure
    // here points to the arithmetic rather than the mouse handling.
    QCOMPARE(EdgeHandle::resized(QRect(200, 150, 700, 500), drag, edges, QSize(500, 400)), expected);
}

void TestChrome::edgeHandleCursors_data()
{
    QTest::addColumn<int>("edges");
    QTest::addColumn<int>("cursor");
    // Edges are bits: top 1, bottom 2, left 4, right 8. Corners are sums, so 5 is top and left,
    // and 10 is bottom and right. Opposite corners share a diagonal cursor.
    QTest::newRow("top") << 1 << int(Qt::SizeVerCursor);
    QTest::newRow("bottom") << 2 << int(Qt::SizeVerCursor);
    QTest::newRow("left") << 4 << int(Qt::SizeHorCursor);
    QTest::newRow("right") << 8 << int(Qt::SizeHorCursor);
    QTest::newRow("top-left") << 5 << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom-right") << 10 << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom-left") << 6 << int(Qt::SizeBDiagCursor);
    QTest::newRow("top-right") << 9 << int(Qt::SizeBDiagCursor);
}

void TestChrome::edgeHandleCursors()
{
    QFETCH(int, edges);
    QFETCH(int, cursor);
    EdgeHandle handle(edges);
    QCOMPARE(int(handle.cursor().shape()), cursor);
}

void TestChrome::navButtonStates()
{
    QWidget window;
    window.resize(300, 100);
    auto* nav = new NavButton(LineIcon::Home, QStringLiteral("启动"), &window);
    nav->setGeometry(10, 10, 120, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(nav->isCheckable());
    QCOMPARE(nav->height(), 30);
    QCOMPARE(nav->minimumWidth(), QFontMetrics(uiFont(12, 75)).horizontalAdvance(QStringLiteral("启动")) + 44);
    // The button is checkable, so one click checks it, and activeT then fades up to follow.
    QTest::mouseClick(nav, Qt::LeftButton);
    QVERIFY(nav->isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(nav->activeT(), 1.0, 5000);
    uitest::hover(nav);
    QTRY_COMPARE_WITH_TIMEOUT(nav->hoverT(), 1.0, 5000);
    uitest::unhover(nav);
    QTRY_COMPARE_WITH_TIMEOUT(nav->hoverT(), 0.0, 5000);
    // Disabled: no hover animation, painted at 40 %.
    const QImage enabled = nav->grab().toImage();
    nav->setEnabled(false);
    uitest::hover(nav);
    // Leaves a hover animation time to start, so that a value of 0 afterwards means the enter was
    // ignored.
    QTest::qWait(250);
    QCOMPARE(nav->hoverT(), 0.0);
    QVERIFY(nav->grab().toImage() != enabled);
}

void TestChrome::navButtonCompact()
{
    NavButton nav(2, QStringLiteral("模组"));
    nav.setCompact(true);
    QCOMPARE(nav.size(), QSize(46, 46));
    // The hint is 2 px wider than the compact button. The normal mode keeps the same gap: the text
    // advance + 46 against a minimum width of the advance + 44.
    QCOMPARE(nav.sizeHint(), QSize(48, 46));
    // The compact form shows its label as a tooltip, and leaving it clears the tooltip again.
    QCOMPARE(nav.toolTip(), QStringLiteral("模组"));
    // Setting the same mode twice must not change the size a second time.
    nav.setCompact(true);
    QCOMPARE(nav.size(), QSize(46, 46));
    nav.setCompact(false);
    QCOMPARE(nav.toolTip(), QString());
    QCOMPARE(nav.height(), 30);
    QCOMPARE(nav.sizeHint(), QSize(QFontMetrics(uiFont(12, 75)).horizontalAdvance(QStringLiteral("模组")) + 46, 30));
}

void TestChrome::pageHostSlides()
{
    QWidget window;
    window.resize(400, 300);
    auto* page = new QWidget;
    auto* host = new PageHost(page, &window);
    host->setGeometry(0, 0, 400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The page was created without a parent and the host adopts it, so destroying the window
    // deletes both.
    QCOMPARE(page->parentWidget(), host);
    QCOMPARE(page->geometry(), QRect(0, 0, 400, 300));
    QElapsedTimer clock;
    // Started before the slide, so the elapsed time covers its whole length.
    clock.start();
    host->slideIn(true, 40, 60);
    // The offset applies at once, before the first animation step, so the page does not show at
    // its final place first. Only y changes; the size stays.
    QCOMPARE(host->slide(), 40);
    QCOMPARE(page->geometry(), QRect(0, 40, 400, 300));
    QTRY_VERIFY_WITH_TIMEOUT(!host->isSliding(), 5000);
    // The limit of 110 leaves 10 ms of slack for coarse timers.
    QVERIFY(clock.elapsed() >= 110); // 60 ms is raised to 120
    QCOMPARE(host->slide(), 0);

    host->slideIn(true, 40, 400);
    QTest::qWait(30);
    // Hidden about 30 ms into a 400 ms slide: the slide must stop and drop its offset, or the page
    // would still be displaced when shown again.
    host->hide();
    QCOMPARE(host->slide(), 0);
    QVERIFY(!host->isSliding());
    host->show();
    // With false as the first argument the page goes straight to its place, whatever distance and
    // duration are given.
    host->slideIn(false, 40, 300);
    QCOMPARE(host->slide(), 0);
    host->resize(300, 200);
    // With no slide running, the page fills the host from (0, 0) at the new size.
    QCOMPARE(page->geometry(), QRect(0, 0, 300, 200));
}

// Without a page the host falls back to fixed size hints, and slideIn has nothing to move, so the
// requested 40 px offset is never taken up.
void TestChrome::pageHostWithoutPage()
{
    PageHost host(nullptr);
    QCOMPARE(host.sizeHint(), QSize(640, 480));
    QCOMPARE(host.minimumSizeHint(), QSize(320, 240));
    host.slideIn(true, 40, 200);
    QCOMPARE(host.slide(), 0);
    QVERIFY(!host.isSliding());
}

VR_UI_TEST_MAIN(TestChrome)
#include "tst_chrome.moc"
