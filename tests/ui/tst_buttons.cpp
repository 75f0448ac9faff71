/*
 * Checks how buttons look and animate, on two paths. A TesselButton keeps its own hover, press and
 * kind values, while a plain QPushButton gets a StateLayer once ButtonStateFader is installed on
 * the application. initTestCase has to run first, because it installs the fader and shows the
 * window that the later buttons join as children. The tests then send pointer events or set a
 * value directly, wait for the animated value to arrive, and compare it or a grabbed pixel with
 * the theme colours.
 */
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/ButtonStateFader.h"
#include "ui/StateLayer.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Gives null when the property is missing or holds something other than a StateLayer, so callers
// check the result before using it. layerRadius relies on that null to show that a TesselButton
// has no layer.
StateLayer* layerOf(QWidget* button)
{
    return qobject_cast<StateLayer*>(button->property("stateLayer").value<QObject*>());
}

// Renders the widget afresh on each call, so the pixel reflects the values set just before. QColor
// built from a QRgb drops the alpha, which leaves only the colour channels to compare.
QColor pixelAt(QWidget* w, QPoint at)
{
    return QColor(w->grab().toImage().pixel(at));
}

} // namespace

// QTest runs the private slots in declaration order with initTestCase first. A slot named X_data
// fills a table, and X then runs once per row.
class TestButtons : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void paletteByKind_data();
    void paletteByKind();
    void disabledPaletteIsVeiled();
    void setKindFadesFromTheRightKind();
    void hoverAndPressAnimate();
    void disabledButtonIgnoresEnterAndPress();
    void clickEmitsOnce();
    void secondaryFillAppearsOnHover();
    void segmentDrawsOnlyItsTextAtRest();
    void layerRadius_data();
    void layerRadius();
    void layerFollowsPointerAndPress();
    void layerVeilsDisabledButtons();
    void layerPaintsTint();

private:
    // Outlives every button: those on the stack leave their parent when destroyed at the end of
    // their test.
    QWidget m_window;
};

void TestButtons::initTestCase()
{
    ButtonStateFader::install();
    ButtonStateFader::install(); // a second call does nothing
    QCOMPARE(qApp->findChildren<ButtonStateFader*>().size(), 1);
    // A style sheet without a selector also reaches child widgets. The pixel tests take this
    // colour as the look of a button that paints no fill.
    m_window.setStyleSheet(QStringLiteral("background: %1;").arg(windowBackgroundColor().name()));
    QVERIFY(uitest::showWindow(&m_window, QSize(400, 300)));
}

void TestButtons::paletteByKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<bool>("filled");
    const QColor clear(0, 0, 0, 0);
    QTest::newRow("primary") << int(TesselButton::Primary) << accent() << QColor("#FFFFFF") << true;
    QTest::newRow("secondary") << int(TesselButton::Secondary) << cardSurfaceColor() << textLevelColor() << false;
    QTest::newRow("unknown is secondary") << 42 << cardSurfaceColor() << textLevelColor() << false;
    QTest::newRow("ghost") << int(TesselButton::Ghost) << clear << dimTextColor() << false;
    QTest::newRow("danger") << int(TesselButton::Danger) << themePick("#F2685C", "#C5372C") << QColor("#FFFFFF")
                            << true;
    // Seg and Ghost have the same base and text colours, so only the filled flag tells them apart
    // here.
    QTest::newRow("seg") << int(TesselButton::Seg) << clear << dimTextColor() << true;
    QTest::newRow("segOn") << int(TesselButton::SegOn) << tonalFill() << tonalText() << true;
    QTest::newRow("tonal") << int(TesselButton::Tonal) << tonalFill() << tonalText() << true;
}

void TestButtons::paletteByKind()
{
    QFETCH(int, kind);
    QFETCH(QColor, base);
    QFETCH(QColor, text);
    QFETCH(bool, filled);
    const ButtonPalette pal = buttonPalette(kind, true);
    // rgba() compares 8-bit channels including alpha. Without the alpha, a clear base would pass
    // for solid black.
    QCOMPARE(pal.base.rgba(), base.rgba());
    QCOMPARE(pal.text.rgba(), text.rgba());
    QCOMPARE(pal.filled, filled);
}

void TestButtons::disabledPaletteIsVeiled()
{
    // A kind numbered 7 or higher stays unchecked here until this bound is raised.
    for (int kind = 0; kind <= 6; ++kind) {
        const ButtonPalette on = buttonPalette(kind, true);
        const ButtonPalette off = buttonPalette(kind, false);
        QCOMPARE(off.base.rgba(), lerpColor(on.base, windowBackgroundColor(), 0.72).rgba());
        // With all three fills equal, a hover or press value left over from before disabling
        // cannot change the colour.
        QCOMPARE(off.hover.rgba(), off.base.rgba());
        QCOMPARE(off.pressed.rgba(), off.base.rgba());
        QCOMPARE(off.text.name(), themePick("#647086", "#97A3B8").name());
        QCOMPARE(off.filled, on.filled);
        // Disabled text must not read like the enabled text of its kind.
        const auto lum = [](const QColor& c) {
            // Undoes the sRGB curve, with a straight segment near black. A channel of 0.5 becomes
            // ((0.5 + 0.055) / 1.055) ^ 2.4, about 0.21.
            auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
        };
        const double a = lum(on.text);
        const double b = lum(off.text);
        // max and min put the lighter colour on top, so the check works whichever text is lighter.
        // White against #97A3B8 has luminances 1 and about 0.36, which gives 1.05 / 0.41, roughly
        // 2.5.
        QVERIFY2((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05) >= 1.5, qPrintable(on.text.name()));
    }
    // A transparent base becomes a partly opaque tint of the background.
    QVERIFY(buttonPalette(TesselButton::Ghost, false).base.alpha() > 150);
}

void TestButtons::setKindFadesFromTheRightKind()
{
    TesselButton b(QStringLiteral("切换"), TesselButton::Primary, &m_window);
    b.setKind(TesselButton::Primary);
    QCOMPARE(b.kindT(), 1.0); // same kind: no fade

    b.setKind(TesselButton::Ghost);
    QCOMPARE(b.kindT(), 0.0);
    QCOMPARE(b.previousKind(), int(TesselButton::Primary));
    // Still in the first half of the fade: keeps fading from Primary.
    b.setKind(TesselButton::Danger);
    // No event loop runs between these calls, so the fade has not moved yet. A wait before
    // setKind(Danger) could carry it past the middle and make this Ghost.
    QCOMPARE(b.previousKind(), int(TesselButton::Primary));
    // The fade must finish here, or the next setKind would still count from Primary.
    QTRY_COMPARE_WITH_TIMEOUT(b.kindT(), 1.0, 5000);
    // After the fade passed its middle the kind in between is the one faded from.
    b.setKind(TesselButton::Tonal);
    QCOMPARE(b.previousKind(), int(TesselButton::Danger));
}

void TestButtons::hoverAndPressAnimate()
{
    TesselButton b(QStringLiteral("开始"), TesselButton::Primary, &m_window);
    b.setGeometry(20, 20, 120, 36);
    b.show();
    uitest::hover(&b);
    QTRY_COMPARE_WITH_TIMEOUT(b.hoverT(), 1.0, 5000);
    QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, b.rect().center());
    QTRY_COMPARE_WITH_TIMEOUT(b.pressT(), 1.0, 5000);
    QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, b.rect().center());
    QTRY_COMPARE_WITH_TIMEOUT(b.pressT(), 0.0, 5000);
    // Release ends only the press. The pointer is still over the button, so hover stays full until
    // unhover.
    QCOMPARE(b.hoverT(), 1.0);
    uitest::unhover(&b);
    QTRY_COMPARE_WITH_TIMEOUT(b.hoverT(), 0.0, 5000);
}

void TestButtons::disabledButtonIgnoresEnterAndPress()
{
    TesselButton b(QStringLiteral("不可用"), TesselButton::Secondary, &m_window);
    b.setGeometry(20, 80, 120, 36);
    b.show();
    b.setHoverT(0.5);
    // Halfway values show a wrong reaction in either direction: a handled enter or press would
    // raise them, and disabling must not reset them.
    b.setPressT(0.5);
    b.setEnabled(false);
    uitest::hover(&b);
    QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, b.rect().center());
    // Gives an animation started by mistake time to move the values before they are compared.
    QTest::qWait(300);
    QCOMPARE(b.hoverT(), 0.5);
    QCOMPARE(b.pressT(), 0.5);
    // Leave and release still bring both back.
    QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, b.rect().center());
    uitest::unhover(&b);
    QTRY_COMPARE_WITH_TIMEOUT(b.hoverT(), 0.0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(b.pressT(), 0.0, 5000);
}

void TestButtons::clickEmitsOnce()
{
    TesselButton b(QStringLiteral("确定"), TesselButton::Primary, &m_window);
    b.setGeometry(20, 140, 120, 36);
    b.show();
    QSignalSpy clicked(&b, &QPushButton::clicked);
    QTest::mouseClick(&b, Qt::LeftButton, Qt::NoModifier, b.rect().center());
    QCOMPARE(clicked.count(), 1);
    b.setFocus();
    QTest::keyClick(&b, Qt::Key_Space);
    // The spy is not cleared in between, so 2 means one click from the mouse and one from the
    // space key.
    QCOMPARE(clicked.count(), 2);
}

void TestButtons::secondaryFillAppearsOnHover()
{
    TesselButton b(QString(), TesselButton::Secondary, &m_window);
    b.setGeometry(200, 20, 120, 36);
    b.show();
    // Lies inside the 120 x 36 button, 10 px below the top edge and so away from the outline.
    const QPoint inside(60, 10);
    const QColor rest = pixelAt(&b, inside);
    QCOMPARE(rest.name(), windowBackgroundColor().name()); // only the hairline outline at rest
    // Sets the value without an animation, so the next grab can follow at once.
    b.setHoverT(1);
    const QColor hovered = pixelAt(&b, inside);
    QCOMPARE(hovered.name(), themePick("#222A38", "#EAF0FB").name());
}

void TestButtons::segmentDrawsOnlyItsTextAtRest()
{
    TesselButton b(QString(), TesselButton::Seg, &m_window);
    b.setGeometry(200, 80, 100, 30);
    b.show();
    const QImage rest = b.grab().toImage();
    // Scans the whole image rather than one point, so an outline along the edge would fail too,
    // although this kind counts as filled in its palette.
    for (int y = 0; y < rest.height(); ++y)
        for (int x = 0; x < rest.width(); ++x)
            QCOMPARE(QColor(rest.pixel(x, y)).name(), windowBackgroundColor().name());
    b.setHoverT(1);
    QCOMPARE(pixelAt(&b, QPoint(50, 15)).name(), themePick("#222A38", "#EAF0FB").name());
}

void TestButtons::layerRadius_data()
{
    QTest::addColumn<int>("height");
    // An invalid QVariant stands for a button on which the property is never set.
    QTest::addColumn<QVariant>("fadeRadius");
    QTest::addColumn<int>("radius");
    // These two rows sit on both sides of the step: a height of 28 gives radius 8, and one pixel
    // more gives 12.
    QTest::newRow("28 px high") << 28 << QVariant() << 8;
    QTest::newRow("29 px high") << 29 << QVariant() << 12;
    QTest::newRow("property wins") << 40 << QVariant(5) << 5;
}

void TestButtons::layerRadius()
{
    QFETCH(int, height);
    QFETCH(QVariant, fadeRadius);
    QFETCH(int, radius);
    // Size and property are set before the button joins the window and is shown, so they are in
    // place whenever the layer is created.
    auto* b = new QPushButton(QStringLiteral("按钮"));
    b->setFixedSize(90, height);
    if (fadeRadius.isValid())
        b->setProperty("fadeRadius", fadeRadius);
    b->setParent(&m_window);
    b->show();
    StateLayer* layer = layerOf(b);
    QVERIFY(layer);
    QCOMPARE(layer->radius(), radius);
    QCOMPARE(layer->geometry(), b->rect());
    b->setFixedSize(120, height + 4);
    QApplication::processEvents();
    QCOMPARE(layer->geometry(), b->rect());

    TesselButton own(QStringLiteral("自绘"), TesselButton::Primary, &m_window);
    own.show();
    // A TesselButton animates its own states, so the fader must leave it without a layer.
    QVERIFY(!layerOf(&own));
    // A failed check returns earlier and skips this line. The window then still owns the button
    // and deletes it.
    delete b;
}

void TestButtons::layerFollowsPointerAndPress()
{
    QPushButton b(QStringLiteral("普通"), &m_window);
    b.setGeometry(20, 200, 120, 34);
    b.show();
    StateLayer* layer = layerOf(&b);
    QVERIFY(layer);
    uitest::hover(&b);
    // Hovering alone stops at 0.9, which leaves pressing room to deepen the tint to 1.0. pressT
    // itself peaks at 0.9.
    QTRY_COMPARE_WITH_TIMEOUT(layer->hoverT(), 0.9, 5000);
    QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, b.rect().center());
    QTRY_COMPARE_WITH_TIMEOUT(layer->hoverT(), 1.0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(layer->pressT(), 0.9, 5000);
    // Released outside: tint and press inset fade back to nothing.
    uitest::unhover(&b);
    // underMouse() reads this attribute. Once it is cleared, code that asks during the release
    // finds the pointer outside, so the tint can fall to 0 instead of back to 0.9.
    b.setAttribute(Qt::WA_UnderMouse, false);
    QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    QTRY_COMPARE_WITH_TIMEOUT(layer->pressT(), 0.0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(layer->hoverT(), 0.0, 5000);
}

void TestButtons::layerVeilsDisabledButtons()
{
    QPushButton b(QStringLiteral("稍后"), &m_window);
    b.setGeometry(160, 200, 120, 34);
    b.show();
    StateLayer* layer = layerOf(&b);
    QVERIFY(layer);
    QCOMPARE(layer->disabledT(), 0.0);
    b.setEnabled(false);
    QVERIFY(layer->disabledT() < 1.0); // fades in over 190 ms, not at once
    QTRY_COMPARE_WITH_TIMEOUT(layer->disabledT(), 1.0, 5000);
    b.setEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(layer->disabledT(), 0.0, 5000);

    // Disabled before it has a parent or is shown, so there is no enabled look to fade from and
    // the veil starts at full strength.
    auto* born = new QPushButton(QStringLiteral("已禁用"));
    born->setEnabled(false);
    born->setParent(&m_window);
    born->show();
    QVERIFY(layerOf(born));
    QCOMPARE(layerOf(born)->disabledT(), 1.0); // at once
    delete born;
}

void TestButtons::layerPaintsTint()
{
    QPushButton b(QString(), &m_window);
    b.setGeometry(20, 250, 120, 34);
    b.show();
    StateLayer* layer = layerOf(&b);
    QVERIFY(layer);
    // The untinted reference has to be taken before hovering. The point is the centre of the 120 x
    // 34 button.
    const QColor rest = pixelAt(&b, QPoint(60, 17));
    uitest::hover(&b);
    QTRY_COMPARE_WITH_TIMEOUT(layer->hoverT(), 0.9, 5000);
    const QColor tinted = pixelAt(&b, QPoint(60, 17));
    QVERIFY2(tinted != rest, qPrintable(rest.name() + " " + tinted.name()));
    QVERIFY(tinted.blue() >= tinted.red()); // toward the blue accent
    uitest::unhover(&b);
}

// The Q_OBJECT class is defined in this .cpp, so its moc output must be included below it.
VR_UI_TEST_MAIN(TestButtons)
#include "tst_buttons.moc"
