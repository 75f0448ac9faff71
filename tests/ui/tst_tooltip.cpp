/*
 * Exercises the tool-tip overlay by sending synthetic help events to real widgets, then checking
 * the overlay's state and its pane. Each case runs against a fresh window with one child target,
 * built before it and deleted after it. A typical case sets the target's tool tip, calls askTip
 * with a global cursor position, and reads the text, lines, opacity or pane geometry. The overlay
 * itself is installed once and shared by every case, while the pane is looked up inside the window
 * under test. Some cases build their own window to test smaller sizes or a change of window.
 */
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/TooltipOverlay.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QScreen>

namespace {

// A tool-tip request for the widget at the global position; true when consumed.
bool askTip(QWidget* w, QPoint global)
{
    // The event carries the cursor in both local and global coordinates, so the local one is
    // derived from the widget's current position.
    QHelpEvent help(QEvent::ToolTip, w->mapFromGlobal(global), global);
    // Delivery is synchronous, so callers can check the overlay as soon as this returns. The event
    // stays on the stack because sendEvent takes no ownership.
    return QApplication::sendEvent(w, &help);
}

QWidget* paneIn(QWidget* window)
{
    // The search goes by object name and gives null while the window has no pane, so callers that
    // cannot rely on a shown tip must check for it.
    return window->findChild<QWidget*>(QStringLiteral("tooltipOverlay"));
}

} // namespace

// Qt Test runs the private slots as test functions. A slot ending in _data fills the table for its
// namesake, and init and cleanup surround each row, so no row sees another row's window.
class TestTooltip : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void normalisation_data();
    void normalisation();
    void emptyTipsShowNothingButAreConsumed_data();
    void emptyTipsShowNothingButAreConsumed();
    void tipShowsInsideTheWindow();
    void cjkLinesBreakNear150Pixels();
    void lastCharacterCrossingAddsAnEmptyLine();
    void placementKeepsOffTheScreenEdges_data();
    void placementKeepsOffTheScreenEdges();
    void placementKeepsInsideASmallerWindow_data();
    void placementKeepsInsideASmallerWindow();
    void sameTipDoesNotRestartTheFade();
    void tipHides_data();
    void tipHides();
    void windowDestroyedMakesANewPane();

private:
    // Owned by the fixture: deleted in cleanup, or earlier by a test that then sets it to null.
    QWidget* m_window = nullptr;
    // A child of m_window, which deletes it. A test that deletes it first leaves the window
    // without that child, so it is not deleted twice.
    QWidget* m_target = nullptr;
    // Geometry of the primary screen, read once and used for window placement and edge positions.
    QRect m_screen;
};

void TestTooltip::initTestCase()
{
    TooltipOverlay::install();
    // The second call checks that installing is idempotent: the application must still have
    // exactly one overlay among its children.
    TooltipOverlay::install();
    QCOMPARE(qApp->findChildren<TooltipOverlay*>().size(), 1);
    QVERIFY(TooltipOverlay::instance());
    m_screen = QGuiApplication::primaryScreen()->geometry();
}

void TestTooltip::init()
{
    m_window = new QWidget;
    // The window covers the whole screen, so the window's edges and the screen's edges coincide in
    // the placement tests.
    m_window->setGeometry(m_screen.adjusted(0, 0, 0, 0));
    m_target = new QWidget(m_window);
    m_target->setGeometry(50, 50, 100, 40);
    m_window->show();
    // Positions are mapped to global coordinates right after this, so the window has to be on
    // screen first.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestTooltip::cleanup()
{
    // Takes the target and any pane inside the window with it. Deleting null is harmless, which
    // lets a test destroy the window itself.
    delete m_window;
    m_window = nullptr;
}

void TestTooltip::normalisation_data()
{
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("text");
    QTest::newRow("break tag") << "甲<br>乙" << "甲\n乙";
    QTest::newRow("upper case with slash") << "甲<BR/>乙" << "甲\n乙";
    QTest::newRow("mixed case with blank") << "甲<Br />乙" << "甲\n乙";
    QTest::newRow("blanks before the bracket") << "甲<br   >乙" << "甲\n乙";
    QTest::newRow("bold pair dropped") << "<b>word</b>" << "word";
    QTest::newRow("other tags dropped") << "<span style='color:red'>红</span><img src=x>" << "红";
    // Only tags are handled; an entity passes through undecoded.
    QTest::newRow("entities stay as written") << "a &amp; b" << "a &amp; b";
    // The outer breaks become newlines first and then go with the surrounding blanks, so trimming
    // has to follow the tag replacement.
    QTest::newRow("trimmed") << "  <br>  text  <br> " << "text";
    QTest::newRow("empty lines kept inside") << "a<br><br>b" << "a\n\nb";
}

void TestTooltip::normalisation()
{
    QFETCH(QString, tip);
    QFETCH(QString, text);
    // The static function is checked alone first, then the same tip goes through a real request,
    // so a failure shows which of the two is at fault.
    QCOMPARE(TooltipOverlay::normalise(tip), text);
    m_target->setToolTip(tip);
    QVERIFY(askTip(m_target, m_target->mapToGlobal(QPoint(10, 10))));
    QCOMPARE(TooltipOverlay::instance()->text(), text);
    // The texts are short enough not to wrap, so the lines are exactly the parts between newlines.
    QCOMPARE(TooltipOverlay::instance()->lines(), text.split(QLatin1Char('\n')));
}

void TestTooltip::emptyTipsShowNothingButAreConsumed_data()
{
    QTest::addColumn<QString>("tip");
    QTest::newRow("none") << "";
    QTest::newRow("blank") << "   ";
    // The break leaves a lone newline, which trimming removes, so this counts as empty too.
    QTest::newRow("only markup") << "<b></b><br/>";
}

void TestTooltip::emptyTipsShowNothingButAreConsumed()
{
    QFETCH(QString, tip);
    m_target->setToolTip(tip);
    // The request must be reported as handled even though nothing is shown.
    QVERIFY(askTip(m_target, m_target->mapToGlobal(QPoint(10, 10))));
    QVERIFY(!TooltipOverlay::instance()->isShown());
    QWidget* pane = paneIn(m_window);
    // Either no pane was ever made for this window, or it exists and is hidden; both are accepted.
    QVERIFY(!pane || !pane->isVisible());
}

void TestTooltip::tipShowsInsideTheWindow()
{
    m_target->setToolTip(QStringLiteral("打开游戏目录<br>~/.minecraft"));
    const QPoint global = m_target->mapToGlobal(QPoint(20, 10));
    QVERIFY(askTip(m_target, global));
    TooltipOverlay* overlay = TooltipOverlay::instance();
    QVERIFY(overlay->isShown());
    QWidget* pane = paneIn(m_window);
    QVERIFY(pane);
    QVERIFY(pane->isVisible());
    QCOMPARE(pane->parentWidget(), m_window);
    // The pane must let the mouse through, or it would take hover and clicks from the widgets
    // beneath it.
    QVERIFY(pane->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QFontMetrics fm(overlay->font());
    // The tip font is 2.5 points smaller than the application's but at least 7: 12 gives 9.5,
    // while 9 would give 6.5 and so becomes 7.
    QCOMPARE(overlay->font().pointSizeF(), std::max(7.0, QApplication::font().pointSizeF() - 2.5));
    // The longer of the two lines sets the width, plus 18 px of padding in all; the height is two
    // lines plus 12 px.
    const int width = std::max(fm.horizontalAdvance(QStringLiteral("打开游戏目录")),
                               fm.horizontalAdvance(QStringLiteral("~/.minecraft")))
        + 18;
    QCOMPARE(pane->size(), QSize(width, 2 * fm.height() + 12));
    // With room on both sides, the tip starts 14 px right of the cursor and 16 px below it.
    QCOMPARE(pane->mapToGlobal(QPoint(0, 0)), global + QPoint(14, 16));
    // Polls while events are processed, since the fade needs a running event loop to reach full
    // opacity.
    QTRY_COMPARE_WITH_TIMEOUT(overlay->opacity(), 1.0, 5000);
    // The bubble is painted: its middle shows the surface colour.
    const QImage img = pane->grab().toImage();
    // Samples near the left edge at mid height. Comparing names compares red, green and blue only,
    // leaving out alpha.
    QCOMPARE(QColor(img.pixel(6, img.height() / 2)).name(), cardSurfaceColor().name());
}

void TestTooltip::cjkLinesBreakNear150Pixels()
{
    const QString text(40, QChar(0x6C49)); // 40 x 汉
    m_target->setToolTip(text);
    QVERIFY(askTip(m_target, m_target->mapToGlobal(QPoint(10, 10))));
    TooltipOverlay* overlay = TooltipOverlay::instance();
    const QFontMetrics fm(overlay->font());
    const QStringList lines = overlay->lines();
    QVERIFY(lines.size() >= 3);
    // Wrapping may only split the text: joined again, no character is lost or added.
    QCOMPARE(lines.join(QString()), text);
    int widest = 0;
    for (int i = 0; i < lines.size() - 1; ++i) {
        const int w = fm.horizontalAdvance(lines[i]);
        // A line breaks after the character that takes it past 150 px, so a full line is slightly
        // wider than 150 and fits again without its last character. With 13 px characters, 11 make
        // 143 and 12 make 156, so 40 characters give lines of 12, 12, 12 and 4.
        QVERIFY2(w > 150, qPrintable(QString::number(w)));
        QVERIFY(fm.horizontalAdvance(lines[i].chopped(1)) <= 150);
        widest = std::max(widest, w);
    }
    QVERIFY(fm.horizontalAdvance(lines.last()) <= 150);
    // The last line is at most 150 px and the others are wider, so leaving it out of the maximum
    // does not change the width.
    QCOMPARE(paneIn(m_window)->width(), widest + 18);
}

void TestTooltip::lastCharacterCrossingAddsAnEmptyLine()
{
    const QFont font = uiFont(10, 50);
    const QFontMetrics fm(font);
    QString text;
    // Stops at the first length past 150 px, so the very last character is the one that crosses.
    // The break after it leaves an empty line before the explicit newline, which gives the blank
    // entry expected below.
    while (fm.horizontalAdvance(text) <= 150)
        text += QLatin1Char('m');
    const QStringList lines = TooltipOverlay::wrapLines(text + QStringLiteral("\nx"), font);
    QCOMPARE(lines, QStringList({text, QString(), QStringLiteral("x")}));
    QCOMPARE(TooltipOverlay::wrapLines(QStringLiteral("a\n\nb"), font), QStringList({"a", "", "b"}));
}

void TestTooltip::placementKeepsOffTheScreenEdges_data()
{
    QTest::addColumn<QPoint>("fromBottomRight"); // cursor offset from the screen's last pixel; negative: from the top left
    QTest::addColumn<QString>("expect");
    QTest::newRow("right edge: opens to the left") << QPoint(20, 300) << "left";
    QTest::newRow("bottom edge: opens above") << QPoint(300, 10) << "above";
    QTest::newRow("corner: both") << QPoint(5, 5) << "left above";
}

void TestTooltip::placementKeepsOffTheScreenEdges()
{
    QFETCH(QPoint, fromBottomRight);
    QFETCH(QString, expect);
    // The target fills the window so that cursor positions right at the screen's edges still lie
    // on it.
    m_target->setGeometry(0, 0, m_screen.width(), m_screen.height());
    m_target->setToolTip(QStringLiteral("边缘提示"));
    // QRect's right and bottom are the last pixel inside. On a screen 800 px wide starting at 0,
    // right is 799, and an offset of 20 puts the cursor at 779; a tip at 793 would not fit, so it
    // must open to the left.
    const QPoint cursor(m_screen.right() - fromBottomRight.x(), m_screen.bottom() - fromBottomRight.y());
    QVERIFY(askTip(m_target, cursor));
    QWidget* pane = paneIn(m_window);
    const QRect tip(pane->mapToGlobal(QPoint(0, 0)), pane->size());
    if (expect.contains(QLatin1String("left")))
        QCOMPARE(tip.x(), cursor.x() - tip.width() - 14);
    else
        QCOMPARE(tip.x(), cursor.x() + 14);
    // The gap above the cursor is 12 px, against 16 px below it.
    if (expect.contains(QLatin1String("above")))
        QCOMPARE(tip.y(), cursor.y() - tip.height() - 12);
    else
        QCOMPARE(tip.y(), cursor.y() + 16);

    // A wide tip near the left edge never starts closer than 4 px to it.
    m_target->setToolTip(QString(12, QChar(0x6C49)) + QStringLiteral("<br>") + QString(12, QChar(0x6C49)));
    const QPoint nearLeft(m_screen.left() + 30, m_screen.bottom() - 5);
    // The first request places the tip at the opposite corner, so the second must move it rather
    // than find it already in place.
    QVERIFY(askTip(m_target, QPoint(m_screen.right() - 5, m_screen.top() + 1)));
    QVERIFY(askTip(m_target, nearLeft));
    QVERIFY(pane->mapToGlobal(QPoint(0, 0)).x() >= m_screen.left() + 4);
}

void TestTooltip::placementKeepsInsideASmallerWindow_data()
{
    QTest::addColumn<QPoint>("cursor");   // in the window
    // Positions are relative to a 400 x 300 window: at x 395 the usual 14 px offset would start
    // the tip at 409, outside the window though still on the screen.
    QTest::newRow("right edge") << QPoint(395, 150);
    QTest::newRow("bottom edge") << QPoint(200, 295);
    QTest::newRow("bottom right corner") << QPoint(398, 298);
    QTest::newRow("top left corner") << QPoint(1, 1);
}

// A window smaller than the screen: the tip, drawn inside the window, stays
// within it near any edge instead of running past it and being cut.
void TestTooltip::placementKeepsInsideASmallerWindow()
{
    QFETCH(QPoint, cursor);
    QWidget window;
    window.setGeometry(QRect(m_screen.topLeft() + QPoint(60, 50), QSize(400, 300)));
    auto* target = new QWidget(&window);
    target->setGeometry(window.rect());
    target->setToolTip(QStringLiteral("把已有的游戏目录接进来<br>或把模组放进对应文件夹"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(askTip(target, target->mapToGlobal(cursor)));
    QWidget* pane = paneIn(&window);
    QVERIFY(pane && pane->isVisible());
    // The pane's geometry is in the window's coordinates, so it can be compared with the window's
    // own rectangle directly.
    QVERIFY2(window.rect().contains(pane->geometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(pane->x()).arg(pane->y()).arg(pane->width()).arg(pane->height())));
}

void TestTooltip::sameTipDoesNotRestartTheFade()
{
    m_target->setToolTip(QStringLiteral("同一提示"));
    QVERIFY(askTip(m_target, m_target->mapToGlobal(QPoint(10, 10))));
    TooltipOverlay* overlay = TooltipOverlay::instance();
    QTRY_COMPARE_WITH_TIMEOUT(overlay->opacity(), 1.0, 5000);
    QVERIFY(askTip(m_target, m_target->mapToGlobal(QPoint(30, 12))));
    // Checked without waiting: a restarted fade would show here as a lower opacity. The tip must
    // still follow the cursor, as the next check shows.
    QCOMPARE(overlay->opacity(), 1.0);
    QCOMPARE(paneIn(m_window)->mapToGlobal(QPoint(0, 0)), m_target->mapToGlobal(QPoint(30 + 14, 12 + 16)));
    // Another text fades in anew.
    m_target->setToolTip(QStringLiteral("另一提示"));
    QVERIFY(askTip(m_target, m_target->mapToGlobal(QPoint(30, 12))));
    // Also read at once, before the event loop can carry the new fade to its end.
    QVERIFY(overlay->opacity() < 1.0);
}

void TestTooltip::tipHides_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("leave") << "leave";
    QTest::newRow("window moved") << "move";
    QTest::newRow("window resized") << "resize";
    QTest::newRow("window hidden") << "hide";
    QTest::newRow("application deactivated") << "deactivate";
    QTest::newRow("target destroyed") << "destroy";
}

void TestTooltip::tipHides()
{
    QFETCH(QString, how);
    m_target->setToolTip(QStringLiteral("会消失"));
    QVERIFY(askTip(m_target, m_target->mapToGlobal(QPoint(10, 10))));
    TooltipOverlay* overlay = TooltipOverlay::instance();
    QVERIFY(overlay->isShown());
    if (how == QLatin1String("leave")) {
        uitest::unhover(m_target);
    } else if (how == QLatin1String("move")) {
        m_window->move(m_window->pos() + QPoint(5, 5));
        // Gives queued window events a chance to arrive before the overlay is checked.
        QApplication::processEvents();
    } else if (how == QLatin1String("resize")) {
        m_window->resize(m_window->size() - QSize(10, 10));
        QApplication::processEvents();
    } else if (how == QLatin1String("hide")) {
        m_window->hide();
    } else if (how == QLatin1String("deactivate")) {
        // Sent straight to the application object, so the case does not depend on the platform
        // really switching applications.
        QEvent deactivate(QEvent::ApplicationDeactivate);
        QApplication::sendEvent(qApp, &deactivate);
    } else {
        // The window outlives its target here, so the pane can still be looked up afterwards and
        // must be hidden.
        delete m_target;
        m_target = nullptr;
    }
    QVERIFY(!overlay->isShown());
    QVERIFY(!paneIn(m_window)->isVisible());
}

void TestTooltip::windowDestroyedMakesANewPane()
{
    m_target->setToolTip(QStringLiteral("第一个窗口"));
    QVERIFY(askTip(m_target, m_target->mapToGlobal(QPoint(10, 10))));
    delete m_window;
    // Set to null so that cleanup does not delete the window a second time.
    m_window = nullptr;
    TooltipOverlay* overlay = TooltipOverlay::instance();
    QVERIFY(!overlay->isShown());
    // The pane was a child of the deleted window and died with it; the overlay must not keep a
    // pointer to it.
    QVERIFY(!overlay->pane());

    QWidget other;
    other.resize(300, 200);
    QWidget* target = new QWidget(&other);
    target->setGeometry(10, 10, 100, 30);
    target->setToolTip(QStringLiteral("第二个窗口"));
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QVERIFY(askTip(target, target->mapToGlobal(QPoint(5, 5))));
    QVERIFY(overlay->isShown());
    // The shared overlay must work on after losing its pane, with a new one parented to the second
    // window.
    QCOMPARE(overlay->pane()->parentWidget(), &other);
}

VR_UI_TEST_MAIN(TestTooltip)
#include "tst_tooltip.moc"
