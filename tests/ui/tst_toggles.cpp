/*
 * Exercises the check box, radio, switch, slider, pill and badge with simulated input on one
 * shared window. State such as isChecked() or value() changes at once, while the drawn state
 * follows as a fraction from 0 to 1 (onT, pressT, hoverT, knobT), so tests compare the first
 * directly and poll the second for up to 5 seconds. Colours are checked either through the
 * function that computes them or by rendering a widget into an image and reading its pixels.
 */
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/Badge.h"
#include "ui/TesselCheck.h"
#include "ui/TesselPill.h"
#include "ui/TesselRadio.h"
#include "ui/TesselSlider.h"

#include <algorithm>
#include <cmath>
#include "ui/Theme.h"
#include "ui/ToggleSwitch.h"

#include <QButtonGroup>
#include <QSignalSpy>

class TestToggles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void checkToggledByClickAndSpace();
    void checkBorderOnHover_data();
    void checkBorderOnHover();
    void radiosGroupAndFade();
    void switchJumpsFromCodeAndSlidesOnClick();
    void switchKnobStretchesTowardTheCentre();
    void sliderRange_data();
    void sliderRange();
    void sliderSetValueSignals();
    void sliderPositionMapping_data();
    void sliderPositionMapping();
    void sliderDrag();
    void sliderHoverHalo();
    void sliderKeysAfterAClick_data();
    void sliderKeysAfterAClick();
    void pillFades();
    void chosenPillReads();
    void badgeColours();

private:
    // Shared by the tests and never reset. The widgets placed on it are locals of each test, so
    // they remove themselves from it before the next test starts.
    QWidget m_window;
};

void TestToggles::initTestCase()
{
    // Runs once before the other tests; if the window can't be shown, Qt Test skips them all.
    QVERIFY(uitest::showWindow(&m_window, QSize(500, 300)));
}

void TestToggles::checkToggledByClickAndSpace()
{
    TesselCheck check(&m_window);
    check.move(10, 10);
    check.show();
    QCOMPARE(check.size(), QSize(20, 20));
    QVERIFY(check.isCheckable());
    QSignalSpy toggled(&check, &QAbstractButton::toggled);
    QTest::mouseClick(&check, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QVERIFY(check.isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(check.onT(), 1.0, 5000);
    check.setFocus();
    QTest::keyClick(&check, Qt::Key_Space);
    QVERIFY(!check.isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(check.onT(), 0.0, 5000);
    // One signal for the click and one for the space key; the animation in between must not add
    // any.
    QCOMPARE(toggled.count(), 2);
}

void TestToggles::checkBorderOnHover_data()
{
    QTest::addColumn<double>("onT");
    QTest::addColumn<double>("hovered");
    QTest::addColumn<QColor>("expected");
    const QColor grey = themePick("#3B475C", "#C4D2E8");
    QTest::newRow("off, resting") << 0.0 << 0.0 << grey;
    // Hovering an unchecked toggle shifts its border 45 % of the way to the dim text colour, so
    // full hover still does not reach that colour.
    QTest::newRow("off, hovered moves 45 % to dim text") << 0.0 << 1.0 << lerpColor(grey, dimTextColor(), 0.45);
    QTest::newRow("on, hovered unchanged") << 1.0 << 1.0 << accent();
    QTest::newRow("on, resting") << 1.0 << 0.0 << accent();
}

void TestToggles::checkBorderOnHover()
{
    QFETCH(double, onT);
    QFETCH(double, hovered);
    QFETCH(QColor, expected);
    // rgba() rounds to 8 bits per channel, which hides tiny differences in the wider values QColor
    // stores.
    QCOMPARE(toggleBorderColor(onT, hovered).rgba(), expected.rgba());
}

void TestToggles::radiosGroupAndFade()
{
    TesselRadio a(QStringLiteral("原版"), &m_window);
    TesselRadio b(QStringLiteral("Fabric"), &m_window);
    // QButtonGroup is exclusive by default, which is why checking one radio below unchecks the
    // other.
    QButtonGroup group;
    group.addButton(&a);
    group.addButton(&b);
    a.move(10, 50);
    b.move(10, 80);
    a.show();
    b.show();
    QCOMPARE(a.height(), 20);
    QCOMPARE(a.sizeHint(), QSize(a.fontMetrics().horizontalAdvance(QStringLiteral("原版")) + 20, 20));
    QCOMPARE(a.focusPolicy(), Qt::NoFocus);
    // Press and release are sent apart, so that the press animation can be seen reaching its end
    // before the button is checked.
    QTest::mousePress(&a, Qt::LeftButton, Qt::NoModifier, QPoint(8, 10));
    QTRY_COMPARE_WITH_TIMEOUT(a.pressT(), 1.0, 5000);
    QTest::mouseRelease(&a, Qt::LeftButton, Qt::NoModifier, QPoint(8, 10));
    QVERIFY(a.isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(a.onT(), 1.0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(a.pressT(), 0.0, 5000);
    QTest::mouseClick(&b, Qt::LeftButton, Qt::NoModifier, QPoint(8, 10));
    QVERIFY(b.isChecked());
    QVERIFY(!a.isChecked());
    // The radio that lost its mark fades out as well, although it was never clicked the second
    // time.
    QTRY_COMPARE_WITH_TIMEOUT(a.onT(), 0.0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(b.onT(), 1.0, 5000);
}

void TestToggles::switchJumpsFromCodeAndSlidesOnClick()
{
    ToggleSwitch sw(&m_window);
    sw.move(100, 10);
    sw.show();
    QCOMPARE(sw.size(), QSize(46, 24));
    sw.setChecked(true);
    QCOMPARE(sw.knobT(), 1.0); // at once, no animation
    sw.setChecked(false);
    QCOMPARE(sw.knobT(), 0.0);

    QTest::mouseClick(&sw, Qt::LeftButton, Qt::NoModifier, QPoint(23, 12));
    QVERIFY(sw.isChecked());
    // Read straight after the click, while the slide has only begun: isChecked() is already true,
    // but the knob lags behind.
    QVERIFY(sw.knobT() < 1.0); // slides over 150 ms
    QTRY_COMPARE_WITH_TIMEOUT(sw.knobT(), 1.0, 5000);
    sw.setFocus();
    QTest::keyClick(&sw, Qt::Key_Space);
    QVERIFY(!sw.isChecked());
    QVERIFY(sw.knobT() > 0.0);
    QTRY_COMPARE_WITH_TIMEOUT(sw.knobT(), 0.0, 5000);
    // The setter clamps to 0..1, so 3 becomes 1 and -1 becomes 0.
    sw.setKnobT(3);
    QCOMPARE(sw.knobT(), 1.0);
    sw.setKnobT(-1);
    QCOMPARE(sw.knobT(), 0.0);
}

void TestToggles::switchKnobStretchesTowardTheCentre()
{
    ToggleSwitch sw(&m_window);
    sw.move(160, 10);
    sw.show();
    sw.setChecked(true);
    const QRectF resting = sw.knobRect();
    // In the 46x24 switch this leaves 5 px above, below and to the right of the knob, as 27 + 14 =
    // 41.
    QCOMPARE(resting, QRectF(27, 5, 14, 14));
    QTest::mousePress(&sw, Qt::LeftButton, Qt::NoModifier, QPoint(23, 12));
    QTRY_COMPARE_WITH_TIMEOUT(sw.pressT(), 1.0, 5000);
    const QRectF pressed = sw.knobRect();
    QCOMPARE(pressed.width(), 20.0);
    // The pressed knob grows from 14 to 20 px with its outer edge fixed at 41, so its left edge
    // moves from 27 to 21.
    QCOMPARE(pressed.right(), resting.right());
    // Released outside: no click, the switch stays on.
    QTest::mouseRelease(&sw, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    QTRY_COMPARE_WITH_TIMEOUT(sw.pressT(), 0.0, 5000);
    QVERIFY(sw.isChecked());
    // Off: the knob stretches to the right from the left end.
    sw.setChecked(false);
    // Sets the press fraction directly, with no mouse or waiting; setChecked() from code has
    // already put the knob at the left end.
    sw.setPressT(1);
    QCOMPARE(sw.knobRect().left(), 5.0);
}

void TestToggles::sliderRange_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("wantMin");
    QTest::addColumn<int>("wantMax");
    QTest::addColumn<int>("wantValue");
    // A maximum not above the minimum is replaced by minimum + 1, so 5..5 becomes 5..6 and 8..2
    // becomes 8..9. The range is thus never empty, and the value is pulled up to the new minimum.
    QTest::newRow("empty range widened") << 0 << 5 << 5 << 5 << 6 << 5;
    QTest::newRow("inverted range widened") << 0 << 8 << 2 << 8 << 9 << 8;
    QTest::newRow("value clamped down") << 50 << 0 << 10 << 0 << 10 << 10;
    QTest::newRow("value kept") << 7 << 0 << 10 << 0 << 10 << 7;
}

void TestToggles::sliderRange()
{
    QFETCH(int, start);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, wantMin);
    QFETCH(int, wantMax);
    QFETCH(int, wantValue);
    TesselSlider s;
    s.setValue(start);
    // Attached after setValue(), so the starting value is not counted.
    QSignalSpy changed(&s, &TesselSlider::valueChanged);
    s.setRange(min, max);
    QCOMPARE(s.minimum(), wantMin);
    QCOMPARE(s.maximum(), wantMax);
    QCOMPARE(s.value(), wantValue);
    // setRange() stays silent even when it changes the value, as with 50 clamped to 10; a caller
    // that needs the new value has to read it.
    QCOMPARE(changed.count(), 0);
}

void TestToggles::sliderSetValueSignals()
{
    TesselSlider s;
    s.setRange(0, 100);
    QSignalSpy changed(&s, &TesselSlider::valueChanged);
    // Already the current value, so nothing is emitted.
    s.setValue(0);
    QCOMPARE(changed.count(), 0);
    s.setValue(150);
    QCOMPARE(s.value(), 100);
    QCOMPARE(changed.count(), 1);
    // The signal carries the clamped value, not the 150 that was asked for.
    QCOMPARE(changed.at(0).at(0).toInt(), 100);
    // Clamping comes before the comparison: 120 turns into 100, which is already set, so there is
    // no second signal.
    s.setValue(120);
    QCOMPARE(changed.count(), 1);
    s.setValue(-4);
    QCOMPARE(s.value(), 0);
    QCOMPARE(changed.count(), 2);
}

void TestToggles::sliderPositionMapping_data()
{
    // Width 218: usable track 200 px from x = 9.
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("value");
    QTest::newRow("left end") << 9 << 0;
    QTest::newRow("left of the track") << 0 << 0;
    QTest::newRow("middle") << 109 << 50;
    // (110 - 9) / 200 of the default range 0..100 is 50.5, which rounds up to 51.
    QTest::newRow("rounded") << 110 << 51;
    QTest::newRow("right end") << 209 << 100;
    QTest::newRow("right of the track") << 217 << 100;
}

void TestToggles::sliderPositionMapping()
{
    QFETCH(int, x);
    QFETCH(int, value);
    TesselSlider s(&m_window);
    s.setGeometry(10, 150, 218, 22);
    s.show();
    // None of the rows expects 37, so a press that did nothing could not pass.
    s.setValue(37);
    QTest::mousePress(&s, Qt::LeftButton, Qt::NoModifier, QPoint(x, 11));
    // Checked before the release: the press alone moves the handle.
    QCOMPARE(s.value(), value);
    QTest::mouseRelease(&s, Qt::LeftButton, Qt::NoModifier, QPoint(x, 11));
}

void TestToggles::sliderDrag()
{
    TesselSlider s(&m_window);
    s.setGeometry(10, 180, 218, 22);
    s.setRange(10, 30);
    s.show();
    QSignalSpy changed(&s, &TesselSlider::valueChanged);
    QTest::mousePress(&s, Qt::LeftButton, Qt::NoModifier, QPoint(9, 11));
    QVERIFY(s.isDragging());
    QCOMPARE(s.value(), 10);
    // Halfway along the track: 10 + 20 * 100 / 200 = 20.
    uitest::drag(&s, QPoint(109, 11));
    QCOMPARE(s.value(), 20);
    // Far outside the widget, yet the drag goes on and the value stops at the maximum.
    uitest::drag(&s, QPoint(400, 11));
    QCOMPARE(s.value(), 30);
    QTest::mouseRelease(&s, Qt::LeftButton, Qt::NoModifier, QPoint(400, 11));
    QVERIFY(!s.isDragging());
    uitest::drag(&s, QPoint(9, 11));
    QCOMPARE(s.value(), 30); // released: moves no longer drag
    // Only the steps to 20 and 30 count. The press at the left end gave 10, the value that
    // setRange() had already set without a signal.
    QCOMPARE(changed.count(), 2);
}

void TestToggles::sliderKeysAfterAClick_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("value");
    // Clicked at 20 in 0..40: a step is 1, a page 4.
    QTest::newRow("right") << int(Qt::Key_Right) << 21;
    QTest::newRow("up") << int(Qt::Key_Up) << 21;
    QTest::newRow("left") << int(Qt::Key_Left) << 19;
    QTest::newRow("down") << int(Qt::Key_Down) << 19;
    QTest::newRow("page up") << int(Qt::Key_PageUp) << 24;
    QTest::newRow("page down") << int(Qt::Key_PageDown) << 16;
    QTest::newRow("home") << int(Qt::Key_Home) << 0;
    QTest::newRow("end") << int(Qt::Key_End) << 40;
    // A key the slider has no use for must leave the value alone.
    QTest::newRow("other key") << int(Qt::Key_A) << 20;
}

// A click on the handle gives the slider the keyboard.
void TestToggles::sliderKeysAfterAClick()
{
    QFETCH(int, key);
    QFETCH(int, value);
    // hasFocus() is true only in the active window, and other tests or windows may have left this
    // one inactive.
    m_window.activateWindow();
    TesselSlider s(&m_window);
    s.setGeometry(10, 260, 218, 22);
    s.setRange(0, 40);
    s.show();
    QTest::mouseClick(&s, Qt::LeftButton, Qt::NoModifier, QPoint(109, 11));
    QCOMPARE(s.value(), 20);
    QVERIFY(s.hasFocus());
    QTest::keyClick(&s, Qt::Key(key));
    QCOMPARE(s.value(), value);
}

void TestToggles::sliderHoverHalo()
{
    TesselSlider s(&m_window);
    s.setGeometry(10, 220, 218, 22);
    s.show();
    uitest::hover(&s);
    // Waits for the full halo first, so the second wait covers a complete fade and can't pass on a
    // halo that never appeared.
    QTRY_COMPARE_WITH_TIMEOUT(s.hoverT(), 1.0, 5000);
    uitest::unhover(&s);
    QTRY_COMPARE_WITH_TIMEOUT(s.hoverT(), 0.0, 5000);
}

void TestToggles::pillFades()
{
    TesselPill on(QStringLiteral("已安装"), true, &m_window);
    QCOMPARE(on.onT(), 1.0); // shown at once
    on.setOn(true);
    // Setting the state it already has must not start a fade.
    QVERIFY(!on.isAnimating());
    QCOMPARE(on.height(), 26);
    // With this attribute Qt passes mouse events by the pill to what lies beneath it.
    QVERIFY(on.testAttribute(Qt::WA_TransparentForMouseEvents));
    // The hint is the text width plus 34, measured with a different font for each state: uiFont
    // gets 63 while on and 50 once off. The width can therefore change with the state, and a
    // layout has to allow for it.
    QCOMPARE(on.sizeHint().width(), QFontMetrics(uiFont(12, 63)).horizontalAdvance(QStringLiteral("已安装")) + 34);
    on.setOn(false);
    QVERIFY(on.isAnimating());
    QTRY_COMPARE_WITH_TIMEOUT(on.onT(), 0.0, 5000);
    QCOMPARE(on.sizeHint().width(), QFontMetrics(uiFont(12, 50)).horizontalAdvance(QStringLiteral("已安装")) + 34);
}

// The chosen pill's text stands out from its fill in either theme (white
// under the dark theme's light text did not).
void TestToggles::chosenPillReads()
{
    TesselPill pill(QStringLiteral("离线"), true, &m_window);
    pill.resize(pill.sizeHint());
    QImage img(pill.size(), QImage::Format_ARGB32);
    // Gives translucent and smoothed pixels the window's colour to blend with, as on screen.
    // DrawChildren alone keeps render() from painting the widget's background over it.
    img.fill(windowBackgroundColor());
    pill.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    // Sampled near the top edge at mid-width and taken as the plain fill.
    const QColor fill = img.pixelColor(pill.width() / 2, 3);
    // Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted. The
    // ratio below adds 0.05 to both sides, so white on black gives 1.05 / 0.05 = 21 and equal
    // colours give 1.
    const auto lum = [](const QColor& c) {
        auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    double best = 1;
    // Inside the rounded ends, where only the fill and the text are.
    for (int y = 4; y < img.height() - 4; ++y)
        for (int x = pill.height() / 2; x < img.width() - pill.height() / 2; ++x) {
            const double a = lum(img.pixelColor(x, y));
            const double b = lum(fill);
            // Keeps the strongest contrast found, because the smoothed edges of the letters are
            // blends with the fill and would understate the text colour.
            best = std::max(best, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
        }
    QVERIFY2(best >= 3.0, qPrintable(QString::number(best)));
}

void TestToggles::badgeColours()
{
    Badge badge(QStringLiteral("正式版"), QColor("#167cd6"), &m_window);
    QCOMPARE(badge.height(), 22);
    QCOMPARE(badge.sizeHint().width(), QFontMetrics(uiFont(11, 63)).horizontalAdvance(QStringLiteral("正式版")) + 20);
    badge.resize(badge.sizeHint());
    QImage img(badge.size(), QImage::Format_ARGB32);
    // A transparent start means that any alpha read back comes from the badge's own painting.
    img.fill(Qt::transparent);
    badge.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    // Left of the text at half the height of 22, where only the fill is expected.
    const QColor fill = QColor::fromRgba(img.pixel(3, 11));
    QCOMPARE(fill.alpha(), 24);
    // At alpha 24 a premultiplied channel has few steps, each worth about 255 / 24 = 10.6 once
    // converted back, so a tolerance of 12 is needed.
    QVERIFY(qAbs(fill.red() - 0x16) <= 12 && qAbs(fill.blue() - 0xd6) <= 12);
    // The text is a 12 % darker shade of the colour.
    const QColor darker = QColor("#167cd6").darker(112);
    bool found = false;
    for (int y = 0; y < img.height() && !found; ++y)
        for (int x = 0; x < img.width() && !found; ++x) {
            const QColor c = QColor::fromRgba(img.pixel(x, y));
            // Only fully opaque pixels can show the pure text colour; those at the edges of the
            // letters are mixed with the faint fill. One match is enough, and both loops stop
            // there.
            found = c.alpha() == 255 && qAbs(c.red() - darker.red()) <= 2 && qAbs(c.blue() - darker.blue()) <= 2;
        }
    QVERIFY(found);
}

VR_UI_TEST_MAIN(TestToggles)
#include "tst_toggles.moc"
