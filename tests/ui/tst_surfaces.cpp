/*
 * Tests the surface and indicator widgets: cards, shadows, spinners, the easing progress bar, the
 * skin avatar and the status dot. Most cases put a widget on the stack as a child of one shared
 * window, change its state, and either read its getters at once or let the event loop run until an
 * animation gets there. That window is shown before the first case, because a child of a hidden
 * window does not become visible. Skin pictures are written to a temporary directory by a helper
 * that the avatar's data rows and its test both use.
 */
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/BusyRow.h"
#include "ui/Card.h"
#include "ui/LoadingBlock.h"
#include "ui/SmoothBar.h"
#include "ui/Spinner.h"
#include "ui/StatusDot.h"
#include "ui/SteveAvatar.h"
#include "ui/Theme.h"

#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariantAnimation>

class TestSurfaces : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cardIsStyledByName();
    void elevation();
    void spinnerSizes_data();
    void spinnerSizes();
    void hiddenSpinnerRunsNoTimer();
    void busyRowSpinner_data();
    void busyRowSpinner();
    void loadingBlockText();
    void smoothBarFollowsTarget_data();
    void smoothBarFollowsTarget();
    void smoothBarJumpsAndFinishesOnHide();
    void smoothBarEmptyRangeIsBusy();
    void avatarFace_data();
    void avatarFace();
    void avatarClicks();
    void statusDotPulse();

private:
    QString writeSkin(const QString& name, QSize size);
    // Parent of the widgets under test. They are locals of the test functions, and a destroyed
    // child takes itself off its parent, so little carries over from case to case.
    QWidget m_window;
    // Deletes its folder and the skins in it when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestSurfaces::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(uitest::showWindow(&m_window, QSize(500, 400)));
}

void TestSurfaces::cardIsStyledByName()
{
    Card card(&m_window);
    QCOMPARE(card.objectName(), QStringLiteral("card"));
    // A QWidget subclass does not paint a style sheet background by itself unless it has this
    // attribute.
    QVERIFY(card.testAttribute(Qt::WA_StyledBackground));
    card.setGeometry(10, 10, 120, 80);
    card.show();
    const QImage img = card.grab().toImage();
    // The pixel is the centre of the 120 x 80 card, away from the border and corners.
    QCOMPARE(QColor(img.pixel(60, 40)).name(), cardSurfaceColor().name());
}

// A widget holds one graphics effect and deletes the old one when another is set. The steps share
// one widget, so each starts from the state the step before it left.
void TestSurfaces::elevation()
{
    QWidget w;
    setElevated(&w, true);
    QCOMPARE(w.property("elevated").toBool(), true);
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(w.graphicsEffect());
    QVERIFY(shadow);
    QCOMPARE(shadow->blurRadius(), 22.0);
    QCOMPARE(shadow->offset(), QPointF(0, 3));
    QCOMPARE(shadow->color(), QColor(0, 0, 0, 34));
    setElevated(&w, true);
    QCOMPARE(w.graphicsEffect(), shadow); // one shadow, kept

    setElevated(&w, false);
    QCOMPARE(w.property("elevated").toBool(), false);
    QVERIFY(!w.graphicsEffect());

    // Off removes any effect, not only a shadow.
    w.setGraphicsEffect(new QGraphicsOpacityEffect(&w));
    setElevated(&w, false);
    QVERIFY(!w.graphicsEffect());

    // With shadows disabled it only records the wish.
    themeShadows = false;
    w.setGraphicsEffect(new QGraphicsOpacityEffect(&w));
    setElevated(&w, true);
    QCOMPARE(w.property("elevated").toBool(), true);
    QVERIFY(!w.graphicsEffect());
    themeShadows = true;

    // Any other effect is replaced by the shadow.
    w.setGraphicsEffect(new QGraphicsOpacityEffect(&w));
    // The elevated property is still true from the step above, so a setElevated() that returned
    // early on an unchanged property would fail here.
    setElevated(&w, true);
    QVERIFY(qobject_cast<QGraphicsDropShadowEffect*>(w.graphicsEffect()));
}

// The side is at least 12 and the thickness runs from 1 to a third of the side: 24 / 3 = 8 for a
// request of 100. In the first row the limit has to come from the corrected side, 12 / 3 = 4,
// which lets 3 through; a third of the requested 4 would not.
void TestSurfaces::spinnerSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("thickness");
    QTest::addColumn<int>("wantSide");
    QTest::addColumn<int>("wantThickness");
    QTest::newRow("too small") << 4 << 3 << 12 << 3;
    QTest::newRow("thickness 0 gives 1") << 24 << 0 << 24 << 1;
    QTest::newRow("thickness capped at a third") << 24 << 100 << 24 << 8;
    QTest::newRow("plain") << 30 << 5 << 30 << 5;
}

void TestSurfaces::spinnerSizes()
{
    QFETCH(int, size);
    QFETCH(int, thickness);
    QFETCH(int, wantSide);
    QFETCH(int, wantThickness);
    Spinner s(size);
    s.setThickness(thickness);
    QCOMPARE(s.size(), QSize(wantSide, wantSide));
    QCOMPARE(s.sizeHint(), QSize(wantSide, wantSide));
    QCOMPARE(s.thickness(), wantThickness);
    // Out of range speeds end at the limits, 4.0 at the top and 0.2 at the bottom, so a speed of 0
    // still turns.
    s.setSpeed(100);
    QCOMPARE(s.speed(), 4.0);
    s.setSpeed(0);
    QCOMPARE(s.speed(), 0.2);
}

void TestSurfaces::hiddenSpinnerRunsNoTimer()
{
    Spinner s(24, &m_window);
    s.hide();
    QVERIFY(!s.isRunning());
    s.show();
    QVERIFY(s.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(s.angle() > 0, 5000);
    s.hide();
    QVERIFY(!s.isRunning());
    const double stopped = s.angle();
    // A timer that was still running would have moved the angle in this time.
    QTest::qWait(100);
    QCOMPARE(s.angle(), stopped);
    // A hidden parent stops it too.
    QWidget holder(&m_window);
    // The inner spinner is not shown or hidden directly. It follows its parent, so it has to react
    // to its own show and hide events and not to calls on itself.
    Spinner inner(24, &holder);
    holder.show();
    QVERIFY(inner.isRunning());
    holder.hide();
    QVERIFY(!inner.isRunning());
}

// The rows fit a thickness of an eighth of the size, rounded down: 23 / 8 is 2.875 and gives 2,
// where rounding to nearest would give 3.
void TestSurfaces::busyRowSpinner_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("thickness");
    QTest::newRow("16") << 16 << 2;
    QTest::newRow("23") << 23 << 2;
    QTest::newRow("32") << 32 << 4;
}

void TestSurfaces::busyRowSpinner()
{
    QFETCH(int, size);
    QFETCH(int, thickness);
    BusyRow row(size, &m_window);
    row.show();
    QCOMPARE(row.spinner()->thickness(), thickness);
    QVERIFY(!row.spinner()->isVisible());
    row.setBusy(true);
    QVERIFY(row.spinner()->isVisible());
    QVERIFY(row.spinner()->isRunning());
    row.setText(QStringLiteral("<b>mod.jar</b>"));
    // With plain text, markup in a file name is displayed as typed and not interpreted.
    QCOMPARE(row.label()->textFormat(), Qt::PlainText);
    QVERIFY(row.label()->wordWrap());
    row.setBusy(false);
    QVERIFY(!row.spinner()->isRunning());
}

void TestSurfaces::loadingBlockText()
{
    LoadingBlock block(QStringLiteral("正在加载…"), 28, &m_window);
    QCOMPARE(block.label()->text(), QStringLiteral("正在加载…"));
    // 63 is demi-bold on the 0 to 99 weight scale of Qt 5.
    QCOMPARE(block.label()->font().weight(), 63);
    block.setText(QStringLiteral("完成"));
    QCOMPARE(block.label()->text(), QStringLiteral("完成"));
    QVERIFY(block.findChild<Spinner*>());
}

void TestSurfaces::smoothBarFollowsTarget_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("value");
    QTest::newRow("beyond the maximum heads for full") << 1500 << 1000;
    QTest::newRow("below the minimum heads for empty") << -5 << 0;
    QTest::newRow("middle") << 420 << 420;
}

// Covers a whole move: jumpTo() sets the start, setTarget() clamps the goal to the range, and
// timer ticks bring the value there. With the range 0 to 1000, a target of 1500 ends at 1000 and
// -5 at 0.
void TestSurfaces::smoothBarFollowsTarget()
{
    QFETCH(int, target);
    QFETCH(int, value);
    SmoothBar bar(&m_window);
    bar.setGeometry(10, 300, 300, 10);
    bar.show();
    bar.jumpTo(200);
    bar.setTarget(target);
    // No events have been processed since setTarget(), so no tick can have run yet.
    QCOMPARE(bar.value(), 200); // only the ticks move it
    QVERIFY(bar.isFollowing());
    QTRY_VERIFY_WITH_TIMEOUT(!bar.isFollowing(), 10000);
    QCOMPARE(bar.value(), value);
    // The easing has to finish exactly on the target. For the empty bar the expected fraction is
    // 0, and QCOMPARE accepts no small remainder there.
    QCOMPARE(bar.shownFraction(), bar.targetFraction());
}

void TestSurfaces::smoothBarJumpsAndFinishesOnHide()
{
    SmoothBar bar(&m_window);
    bar.setGeometry(10, 320, 300, 10);
    bar.show();
    bar.jumpTo(700);
    QCOMPARE(bar.value(), 700);
    QVERIFY(!bar.isFollowing());
    bar.setTarget(100);
    // Leaves the bar time to set off from 700, so hide() has to finish a move that is under way.
    QTest::qWait(50);
    bar.hide();
    QCOMPARE(bar.value(), 100);
    QVERIFY(!bar.isFollowing());
}

// An empty range has no width to divide by, so the fraction and the easing must cope with a span
// of zero.
void TestSurfaces::smoothBarEmptyRangeIsBusy()
{
    SmoothBar bar(&m_window);
    bar.setRange(0, 0);
    bar.setTarget(0);
    QVERIFY(!bar.isFollowing());
    QCOMPARE(bar.value(), 0);
    bar.resize(200, 10);
    QVERIFY(!bar.grab().isNull()); // painted by QProgressBar as a busy bar
}

// Writes a dark picture whose face square encodes its own coordinates: red is 10 * x and green is
// 10 * y. The scale s is width / 64, so for 128 pixels s is 2 and the face covers 16 to 31 in both
// directions. Pictures narrower than 64 get the plain fill. An existing file of that name is
// replaced, and the path is returned.
QString TestSurfaces::writeSkin(const QString& name, QSize size)
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(QColor(10, 10, 10));
    if (size.width() >= 64) {
        const int s = size.width() / 64;
        for (int y = 0; y < 8 * s; ++y)
            for (int x = 0; x < 8 * s; ++x)
                img.setPixel(8 * s + x, 8 * s + y, qRgb(x * 10 % 256, y * 10 % 256, 200));
    }
    const QString path = m_dir.filePath(name);
    img.save(path, "PNG");
    return path;
}

void TestSurfaces::avatarFace_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("faceSide"); // 0: default head
    QTest::newRow("legacy 64 x 32") << writeSkin("legacy.png", QSize(64, 32)) << 8;
    QTest::newRow("modern 64 x 64") << writeSkin("modern.png", QSize(64, 64)) << 8;
    QTest::newRow("hd 128 x 128") << writeSkin("hd.png", QSize(128, 128)) << 16;
    QTest::newRow("too small") << writeSkin("small.png", QSize(32, 32)) << 0;
    QTest::newRow("side over 4096") << writeSkin("huge.png", QSize(4160, 64)) << 0;
    QTest::newRow("empty path") << QString() << 0;
    QTest::newRow("missing file") << m_dir.filePath("none.png") << 0;
    // Begins like a PNG and goes on with plain text, so the file opens but does not decode.
    const QString broken = m_dir.filePath("broken.png");
    QFile f(broken);
    if (f.open(QIODevice::WriteOnly))
        f.write("\x89PNG\r\n\x1a\nnot really a picture");
    f.close();
    QTest::newRow("broken file") << broken << 0;
}

void TestSurfaces::avatarFace()
{
    QFETCH(QString, path);
    QFETCH(int, faceSide);
    SteveAvatar avatar(40, &m_window);
    // A good skin goes in first, so a path that fails must also clear the old face and not leave
    // it standing.
    avatar.setSkin(writeSkin("previous.png", QSize(64, 64)));
    QVERIFY(!avatar.face().isNull());
    avatar.setSkin(path);
    if (faceSide == 0) {
        QVERIFY(avatar.face().isNull());
        // The default head's eye white sits in row 5, column 2.
        const QImage img = avatar.grab().toImage();
        QCOMPARE(QColor(img.pixel(7, 22)).name(), QStringLiteral("#ffffff"));
        return;
    }
    // The face keeps the resolution of the skin, 16 x 16 for the 128 pixel one, and is not scaled
    // to the 40 pixel avatar.
    QCOMPARE(avatar.face().size(), QSize(faceSide, faceSide));
    const QImage face = avatar.face();
    QCOMPARE(QColor(face.pixel(1, 2)).rgb(), qRgb(10, 20, 200)); // the face region, not the hair around it
    avatar.clearSkin();
    QVERIFY(avatar.face().isNull());
}

void TestSurfaces::avatarClicks()
{
    SteveAvatar avatar(40, &m_window);
    avatar.move(300, 10);
    avatar.show();
    QSignalSpy clicked(&avatar, &SteveAvatar::clicked);
    QTest::mouseClick(&avatar, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QCOMPARE(clicked.count(), 1);
    QTest::mouseClick(&avatar, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    QCOMPARE(clicked.count(), 1);
    // The release at x 60 is outside the 40 pixel wide avatar, so dragging off the widget cancels
    // the click.
    QTest::mousePress(&avatar, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseRelease(&avatar, Qt::LeftButton, Qt::NoModifier, QPoint(60, 20));
    QCOMPARE(clicked.count(), 1);
}

void TestSurfaces::statusDotPulse()
{
    StatusDot dot(&m_window);
    QCOMPARE(dot.size(), QSize(11, 11));
    const QColor green("#2FA84F");
    dot.setState(green, true);
    QVERIFY(dot.isPulsing());
    QCOMPARE(dot.animation()->state(), QAbstractAnimation::Running);
    QTest::qWait(250);
    const int running = dot.animation()->currentTime();
    QVERIFY(running > 0);
    dot.setState(green, true); // same state: the pulse is not restarted
    // currentTime() counts across loops, so it grows for as long as the animation runs. A restart
    // would have put it back near 0, below the value noted before.
    QVERIFY(dot.animation()->currentTime() >= running);
    QTRY_VERIFY_WITH_TIMEOUT(dot.pulse() < 0.8, 5000);
    // Switching the pulse off must restore full strength at once, not leave the dot at the faded
    // value it had just reached.
    dot.setState(green, false);
    QCOMPARE(dot.pulse(), 1.0);
    QCOMPARE(dot.animation()->state(), QAbstractAnimation::Stopped);
    QVERIFY(!dot.isPulsing());
}

VR_UI_TEST_MAIN(TestSurfaces)
#include "tst_surfaces.moc"
