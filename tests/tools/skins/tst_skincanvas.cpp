// The skin canvas driven by real mouse events: its geometry, painting,
// erasing, lines of fast drags and colour picks.
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "tools/skins/SkinCanvas.h"

#include <QSignalSpy>

namespace {

// The centre of a cell of a 300 × 300 canvas (4-pixel cells from 22, 22).
QPoint at(int col, int row)
{
    // Cells are four pixels wide, so adding 2 lands inside the cell and off its border: at(5, 6)
    // is (44, 48). Columns beyond 63 give points right of the grid, which the drag test relies on.
    // The result is right only for a canvas resized to 300 × 300.
    return QPoint(22 + col * 4 + 2, 22 + row * 4 + 2);
}

void press(SkinCanvas& c, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::mousePress(&c, button, mods, pos);
}

// The event names no button as its cause and passes the held ones in the buttons mask, as a real
// move does. sendEvent delivers it at once, so the canvas has handled the move when this returns.
void moveTo(SkinCanvas& c, QPoint pos, Qt::MouseButton held = Qt::LeftButton)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(c.mapToGlobal(pos)), Qt::NoButton, held,
                     Qt::NoModifier);
    QApplication::sendEvent(&c, &move);
}

void release(SkinCanvas& c, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseRelease(&c, button, Qt::NoModifier, pos);
}

// The fill keeps the alpha of the colour, so QColor(0, 0, 0, 0) gives a fully transparent image.
QImage opaque(const QColor& colour)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Alpha is not compared. The 24 steps allowed per channel leave room for a faint overlay on the
// expected colour.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24
        && std::abs(a.blue() - b.blue()) <= 24;
}

// The match is exact and includes alpha, so 0 counts only fully transparent black and 0xFFFF0000
// only opaque red.
int countColour(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

} // namespace

// Each test builds its own canvas, so no mode, pen or picture carries over. Those that aim with
// at() must first lower the minimum size and resize to 300 × 300.
class SkinCanvasTest : public QObject {
    Q_OBJECT

private slots:
    void geometry_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("cell");
        QTest::addColumn<QRect>("grid");
        // The cell is the shorter side divided by 64, rounded down, and the grid is centred: 300 /
        // 64 gives 4, 4 × 64 is 256, and (300 - 256) / 2 leaves a margin of 22.
        QTest::newRow("300") << QSize(300, 300) << 4 << QRect(22, 22, 256, 256);
        QTest::newRow("100") << QSize(100, 100) << 1 << QRect(18, 18, 64, 64);
        QTest::newRow("wide 500x330") << QSize(500, 330) << 5 << QRect(90, 5, 320, 320);
        // 40 / 64 rounds down to 0, yet a cell never gets smaller than one pixel. The 64-pixel
        // grid then overhangs the widget on both sides: (40 - 64) / 2 is -12.
        QTest::newRow("tiny") << QSize(40, 40) << 1 << QRect(-12, -12, 64, 64);
    }
    void geometry()
    {
        QFETCH(QSize, size);
        QFETCH(int, cell);
        QFETCH(QRect, grid);
        SkinCanvas c;
        // The canvas starts with a minimum of 320 × 320, and resize() cannot go below the minimum,
        // so the smaller rows need it lowered first.
        c.setMinimumSize(1, 1);
        c.resize(size);
        QCOMPARE(c.cellSize(), cell);
        QCOMPARE(c.gridRect(), grid);
        QCOMPARE(c.cellAt(grid.topLeft()), QPoint(0, 0));
        // 63 cells on from the corner is the first pixel of the last cell: for the 300 row 22 +
        // 252 = 274, which must still map to 63.
        QCOMPARE(c.cellAt(grid.topLeft() + QPoint(cell * 63, cell * 63)), QPoint(63, 63));
        QCOMPARE(c.sizeHint(), QSize(448, 448));
    }

    void startsBlankWithItsPen()
    {
        SkinCanvas c;
        QCOMPARE(c.image().size(), QSize(64, 64));
        QCOMPARE(c.image().format(), QImage::Format_ARGB32);
        QCOMPARE(countColour(c.image(), 0), 64 * 64);
        QCOMPARE(c.penColor(), QColor("#C08A5F"));
        QVERIFY(c.minimumSize() == QSize(320, 320));
        QCOMPARE(c.cursor().shape(), Qt::CrossCursor);
    }

    void imagesBecome64Square_data()
    {
        // No 64 × 32 row here: that size goes through the old-skin conversion instead of a plain
        // stretch.
        QTest::addColumn<QSize>("size");
        QTest::newRow("32x16") << QSize(32, 16);
        QTest::newRow("128x128") << QSize(128, 128);
        QTest::newRow("64x64 rgb32") << QSize(64, 64);
    }
    void imagesBecome64Square()
    {
        QFETCH(QSize, size);
        QImage source(size, QImage::Format_RGB32);
        source.fill(QColor("#102030"));
        // A marked top-left quarter, to see the picture stretched, not cropped.
        for (int y = 0; y < size.height() / 2; ++y)
            for (int x = 0; x < size.width() / 2; ++x)
                source.setPixelColor(x, y, QColor("#FF0000"));
        SkinCanvas c;
        c.setImage(source);
        const QImage image = c.image();
        QCOMPARE(image.size(), QSize(64, 64));
        QCOMPARE(image.format(), QImage::Format_ARGB32);
        // The red quarter must end exactly at the middle whatever the source size. From 32 × 16 it
        // grows from 16 × 8 to 32 × 32; cropping 128 × 128 would leave red at (32, 32) too.
        QCOMPARE(image.pixelColor(31, 31), QColor("#FF0000"));
        QCOMPARE(image.pixelColor(32, 32), QColor("#102030"));
    }

    void altPick()
    {
        SkinCanvas c;
        c.setMinimumSize(0, 0);
        c.resize(300, 300);
        QImage image = opaque(QColor(0, 0, 0, 0));
        image.setPixelColor(5, 6, QColor(10, 200, 30, 128));
        c.setImage(image);
        // Erasing is switched on before the pick because setPenColor() ends that mode, while a
        // pick changes the pen and must not.
        c.setErasing(true);
        QSignalSpy picked(&c, &SkinCanvas::colorPicked);
        QSignalSpy edited(&c, &SkinCanvas::edited);

        press(c, at(4, 6), Qt::LeftButton, Qt::AltModifier);   // transparent
        release(c, at(4, 6));
        QCOMPARE(picked.count(), 0);
        QCOMPARE(c.penColor(), QColor("#C08A5F"));

        press(c, at(5, 6), Qt::LeftButton, Qt::AltModifier);
        moveTo(c, at(9, 9));   // no stroke started, so nothing is painted
        release(c, at(9, 9));
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.at(0).at(0).value<QColor>(), QColor(10, 200, 30, 128));
        QCOMPARE(c.penColor(), QColor(10, 200, 30, 128));
        QCOMPARE(edited.count(), 0);
        QVERIFY(c.isErasing());   // a pick leaves the mode alone
        QCOMPARE(c.image(), image);

        // (3, 3) lies before the grid's start at 22, so there is no cell to pick from and the
        // count stays at 1.
        press(c, QPoint(3, 3), Qt::LeftButton, Qt::AltModifier);   // the margin
        QCOMPARE(picked.count(), 1);
    }

    void strokeFromTheMarginPaintsOnlyInside()
    {
        SkinCanvas c;
        c.setMinimumSize(0, 0);
        c.resize(300, 300);
        QSignalSpy edited(&c, &SkinCanvas::edited);
        c.setPenColor(QColor("#FF0000"));
        press(c, QPoint(10, at(0, 5).y()));   // left of the grid, row 5
        // A press in the margin already counts as an edit although it paints no cell; the stroke
        // has begun.
        QCOMPARE(edited.count(), 1);
        QCOMPARE(countColour(c.image(), 0xFFFF0000), 0);
        moveTo(c, at(3, 5));
        release(c, at(3, 5));
        // One signal for the press and one for the move; the release adds none.
        QCOMPARE(edited.count(), 2);
        QCOMPARE(countColour(c.image(), 0xFFFF0000), 4);
        for (int x = 0; x <= 3; ++x)
            QCOMPARE(c.image().pixel(x, 5), 0xFFFF0000u);
    }

    void fastDragLeavesNoGaps()
    {
        SkinCanvas c;
        c.setMinimumSize(0, 0);
        c.resize(300, 300);
        c.setPenColor(QColor("#00FF00"));
        press(c, at(2, 3));
        moveTo(c, at(40, 20));   // one sampled move across the grid
        // at(70, 60) has x = 22 + 280 + 2 = 304, outside even the 300-pixel widget, so the line
        // must be cut at column 63.
        moveTo(c, at(70, 60));   // past the right edge
        release(c, at(70, 60));
        const QImage image = c.image();
        // Every painted cell but the ends touches the next by edge or corner,
        // and the line stays within the grid.
        int painted = countColour(image, 0xFF00FF00);
        // A lower bound: 38 column steps from 2 to 40 and 23 more to 63. The second line is
        // steeper than it is wide, so it fills some columns more than once.
        QVERIFY2(painted >= 38 + 23, qPrintable(QString::number(painted)));
        QCOMPARE(image.pixel(2, 3), 0xFF00FF00u);
        QCOMPARE(image.pixel(40, 20), 0xFF00FF00u);
        bool reachesTheEdge = false;
        for (int y = 0; y < 64; ++y)
            reachesTheEdge |= image.pixel(63, y) == 0xFF00FF00u;
        QVERIFY(reachesTheEdge);
        for (int x = 2; x <= 40; ++x) {
            int inColumn = 0;
            // Rows below 20 belong to the second line, which starts at (40, 20); leaving them out
            // keeps this a check of the first.
            for (int y = 0; y < 64; ++y)
                inColumn += image.pixel(x, y) == 0xFF00FF00u && y <= 20;
            QVERIFY2(inColumn >= 1, qPrintable(QStringLiteral("gap at column %1").arg(x)));
        }
        // A stroke ended with the release: moves paint nothing more.
        moveTo(c, at(10, 40), Qt::NoButton);
        QCOMPARE(countColour(c.image(), 0xFF00FF00), painted);
    }

    void halfTransparentPenReplaces()
    {
        SkinCanvas c;
        c.setMinimumSize(0, 0);
        c.resize(300, 300);
        c.setImage(opaque(QColor("#0000FF")));
        c.setPenColor(QColor(255, 0, 0, 128));
        press(c, at(7, 7));
        release(c, at(7, 7));
        // Blending over the blue would give an opaque mix. The cell must hold the pen's own value,
        // alpha included.
        QCOMPARE(c.image().pixelColor(7, 7), QColor(255, 0, 0, 128));
        QCOMPARE(c.image().pixelColor(8, 7), QColor("#0000FF"));
    }

    void rightDragErasesAndLeavesTheMode_data()
    {
        QTest::addColumn<bool>("erasing");
        QTest::newRow("pen") << false;
        QTest::newRow("eraser") << true;
    }
    void rightDragErasesAndLeavesTheMode()
    {
        QFETCH(bool, erasing);
        SkinCanvas c;
        c.setMinimumSize(0, 0);
        c.resize(300, 300);
        c.setImage(opaque(QColor("#FFFFFF")));
        c.setErasing(erasing);
        QSignalSpy edited(&c, &SkinCanvas::edited);
        press(c, at(10, 10), Qt::RightButton);
        moveTo(c, at(20, 10), Qt::RightButton);
        release(c, at(20, 10), Qt::RightButton);
        QCOMPARE(edited.count(), 2);
        for (int x = 10; x <= 20; ++x)
            QCOMPARE(c.image().pixel(x, 10), 0u);
        // Columns 10 to 20 inclusive are 11 cells, so nothing beside the line was erased.
        QCOMPARE(countColour(c.image(), 0), 11);
        QCOMPARE(c.isErasing(), erasing);
        // The next left stroke follows the mode again.
        press(c, at(30, 30));
        release(c, at(30, 30));
        QCOMPARE(c.image().pixel(30, 30), erasing ? 0u : QColor("#C08A5F").rgba());
    }

    void eraseModeKeepsThePen()
    {
        SkinCanvas c;
        c.setMinimumSize(0, 0);
        c.resize(300, 300);
        c.setImage(opaque(QColor("#FFFFFF")));
        // The pen is set before erase mode, since setting it afterwards would switch erasing off.
        c.setPenColor(QColor("#123456"));
        c.setErasing(true);
        press(c, at(1, 1));
        moveTo(c, at(1, 4));
        release(c, at(1, 4));
        for (int y = 1; y <= 4; ++y)
            QCOMPARE(c.image().pixel(1, y), 0u);
        QCOMPARE(c.penColor(), QColor("#123456"));
        c.setErasing(false);
        press(c, at(2, 2));
        release(c, at(2, 2));
        QCOMPARE(c.image().pixelColor(2, 2), QColor("#123456"));
        // Choosing a colour leaves erase mode.
        c.setErasing(true);
        c.setPenColor(QColor("#654321"));
        QVERIFY(!c.isErasing());
    }

    void paintsCheckerboardImageAndGuides()
    {
        SkinCanvas c;
        c.setMinimumSize(0, 0);
        c.resize(300, 300);
        QImage image = opaque(QColor(0, 0, 0, 0));
        image.setPixelColor(1, 1, QColor("#FF0000"));
        image.setPixelColor(2, 1, QColor(255, 0, 0, 128));
        c.setImage(image);
        // The shot is read with widget coordinates, which match its pixels at a device pixel ratio
        // of 1.
        const QImage shot = c.grab().toImage();
        QCOMPARE(shot.pixelColor(at(0, 0) + QPoint(1, 0)), QColor("#232323"));
        QCOMPARE(shot.pixelColor(at(1, 0) + QPoint(1, 0)), QColor("#2A2A2A"));
        QCOMPARE(shot.pixelColor(at(1, 1)), QColor("#FF0000"));
        // Half transparent: the checkerboard shows through.
        const QColor half = shot.pixelColor(at(2, 1));
        // Red at alpha 128 over a grey of 0x2A comes to about 128 + 21 = 149, and blue keeps only
        // about 21 of the grey.
        QVERIFY(half.red() > 120 && half.red() < 160 && half.blue() < 40);
        // The face outline in the accent (under the faint guide line) at cell (8, 8).
        QVERIFY(near(shot.pixelColor(22 + 33, 22 + 32), accentRef()));
        // A guide line between blocks is a faint white over the checkerboard.
        const QColor guide = shot.pixelColor(22 + 16 * 4, 22 + 40 * 4 + 1);
        // The lower bound is the lighter of the two checkerboard greys, so the line stands out
        // from both; the upper one keeps it faint.
        QVERIFY(guide.red() > 0x2A && guide.red() < 0x40);
    }
};

VR_UI_TEST_MAIN(SkinCanvasTest)
#include "tst_skincanvas.moc"
