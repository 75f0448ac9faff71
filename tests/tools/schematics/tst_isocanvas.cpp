// The isometric canvas on models made in memory: the picture's geometry and
// shades, culling and thinning, the view drag, zoom and fit, and the brush
// with its history, driven by real mouse and wheel events.
#include "tests/support/TestMain.h"
#include "tests/tools/schematics/CanvasEvents.h"
#include "tests/tools/schematics/SchematicModels.h"
#include "tests/ui/UiEvents.h"
#include "tools/schematics/IsoCanvas.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using schematicmodels::make;
using schematicmodels::solid;
using namespace canvasevents;

namespace {

// The face colour the picture must show: value scaled by factor in HSV,
// saturation raised by 2 %, greys taking hue 0.6.
QRgb expectedShade(QRgb base, double factor)
{
    // getHsvF reports hue -1 for a colour without saturation, which is how greys are recognised
    // two lines on. With saturation 0 the substituted hue does not alter the RGB result.
    qreal h = 0, s = 0, v = 0;
    QColor::fromRgb(base).getHsvF(&h, &s, &v);
    if (h < 0)
        h = 0.6;
    // Both bounds matter because fromHsvF takes only components from 0 to 1. A value of 250/255
    // times 1.16 gives about 1.14 and is held at 1.
    return QColor::fromHsvF(h, qMin(s * 1.02, 1.0), qBound(0.0, v * factor, 1.0)).rgb();
}

// Compares colour only, leaving alpha out, so callers that care about transparency must compare it
// themselves. One step per channel is allowed for rounding between HSV and 8-bit RGB.
bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= 1 && qAbs(qGreen(a) - qGreen(b)) <= 1 && qAbs(qBlue(a) - qBlue(b)) <= 1;
}

} // namespace

// Qt Test runs each private slot as a test and first calls the slot of the same name ending in
// _data, if there is one, for its rows. Every test that needs a canvas builds its own, so no view,
// model or history passes from one test to the next.
class IsoCanvasTest : public QObject {
    Q_OBJECT

private slots:
    // Pins the block geometry the other tests rely on: a top face 14 wide and 8 high, and sides 11
    // high below it. The block starts at x 18 and ends at y 48, which leaves 18 pixels free at the
    // left, right and bottom of a 50 by 66 picture.
    void oneBlockPicture()
    {
        IsoCanvas canvas;
        QVERIFY(uitest::showWindow(&canvas, QSize(720, 460)));
        // The spy has to exist before setModel, since the statistics are emitted during that call.
        QSignalSpy stats(&canvas, &IsoCanvas::stats);
        canvas.setModel(solid(1, 1, 1));
        QCOMPARE(stats.size(), 1);
        QCOMPARE(stats.first().first().toString(), QStringLiteral("1 格可见 · 1×1×1"));

        const QImage& picture = canvas.image();
        QCOMPARE(picture.size(), QSize(50, 66));
        QCOMPARE(canvas.hits().size(), 1);
        const QRectF top = canvas.hits().first().topFace.boundingRect();
        QCOMPARE(top, QRectF(18, 29, 14, 8));
        // The sides reach down to y 48 and no further.
        QVERIFY(qAlpha(picture.pixel(24, 47)) == 255);
        // The top face starts at y 29 and the front corner ends at 29 + 8 + 11 = 48, so y 49 below
        // and y 27 above must both be clear.
        QCOMPARE(qAlpha(picture.pixel(24, 49)), 0);
        QCOMPARE(qAlpha(picture.pixel(25, 27)), 0);

        // The three faces in their shades, as the widget shows them.
        QVERIFY(canvas.zoom() <= IsoCanvas::kMaxFitZoom);
        const QRgb stone = litematic::blockColor(QStringLiteral("minecraft:stone"));
        const QImage shown = canvas.grab().toImage();
        // Sample points are given in picture coordinates and mapped through toWidget, so they hold
        // at whatever zoom the fit chose. (25, 33) is the centre of the top face. At x 21.5 the
        // left face runs from y 35 to 46, so 41 is near its middle, and x 28.5 mirrors it on the
        // right.
        const QPoint topAt = canvas.toWidget(QPointF(25, 33)).toPoint();
        const QPoint leftAt = canvas.toWidget(QPointF(21.5, 41)).toPoint();
        const QPoint rightAt = canvas.toWidget(QPointF(28.5, 41)).toPoint();
        QVERIFY2(near(shown.pixel(topAt), expectedShade(stone, 1.16)), qPrintable(QString::number(shown.pixel(topAt), 16)));
        QVERIFY(near(shown.pixel(leftAt), expectedShade(stone, 0.68)));
        QVERIFY(near(shown.pixel(rightAt), expectedShade(stone, 0.86)));
        // Around the picture: the canvas background.
        QCOMPARE(QColor(shown.pixel(3, 3)), themePick("#222A38", "#EAF0FB"));
    }

    // The picture, blocks stamped from one drawing per colour, is the same
    // as painting every drawn block's faces and outline in drawing order.
    void pictureEqualsFacesPaintedInOrder()
    {
        IsoCanvas canvas;
        canvas.resize(720, 460);
        const litematic::Loaded model = schematicmodels::terrain(23, 9, 17);
        canvas.setRotation(0);
        // The step of 3 visits rotations 0 and 3 only: one with the model's own axes and one with
        // x and z swapped.
        for (int rotation = 0; rotation < 4; rotation += 3) {
            canvas.setModel(model);
            canvas.setRotation(rotation);
            const QImage& picture = canvas.image();
            QImage painted(picture.size(), QImage::Format_ARGB32_Premultiplied);
            painted.fill(Qt::transparent);
            QPainter p(&painted);
            // Without antialiasing each pixel is either inside a face or not, so the two pictures
            // can be compared pixel by pixel.
            p.setRenderHint(QPainter::Antialiasing, false);
            QPen outline(QColor(0, 0, 0, 26), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
            outline.setCosmetic(true);
            // The order of the hits is the drawing order. Later blocks cover earlier ones, so
            // painting them in another order would give a different picture.
            for (const IsoHit& hit : canvas.hits()) {
                // Blocks are stored x fastest, then z, then y. The hit carries model coordinates
                // even when the view is turned, so the unrotated sizes apply. Value 0 is air and
                // value v names palette entry v - 1.
                const quint16 v = model.blocks[(hit.y * model.sizeZ + hit.z) * model.sizeX + hit.x];
                const QColor base = QColor::fromRgb(litematic::blockColor(model.palette[v - 1]));
                // The first point of topFace is its back corner. The other corners follow from
                // fixed offsets: 7 across and 4 down per block edge, and 11 down for a side, which
                // makes 8 + 11 = 19 at the front.
                const QPointF o = hit.topFace[0];
                const QPointF top[4] = {o, o + QPointF(7, 4), o + QPointF(0, 8), o + QPointF(-7, 4)};
                const QPointF left[4] = {o + QPointF(-7, 4), o + QPointF(0, 8), o + QPointF(0, 19), o + QPointF(-7, 15)};
                const QPointF right[4] = {o + QPointF(0, 8), o + QPointF(7, 4), o + QPointF(7, 15), o + QPointF(0, 19)};
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(expectedShade(base.rgb(), 1.16)));
                p.drawPolygon(top, 4, Qt::OddEvenFill);
                p.setBrush(QColor(expectedShade(base.rgb(), 0.68)));
                p.drawPolygon(left, 4, Qt::OddEvenFill);
                p.setBrush(QColor(expectedShade(base.rgb(), 0.86)));
                p.drawPolygon(right, 4, Qt::OddEvenFill);
                // The outline goes on after all three fills, because it is translucent and must
                // darken the finished colours. Only the top face gets one.
                p.setPen(outline);
                p.setBrush(Qt::NoBrush);
                p.drawPolygon(top, 4, Qt::OddEvenFill);
            }
            p.end();
            // Counts differing pixels instead of stopping at the first, so a failure reports how
            // much of the picture is off. Alpha is checked here because near leaves it out.
            int differing = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    differing += near(picture.pixel(x, y), painted.pixel(x, y))
                                         && qAbs(qAlpha(picture.pixel(x, y)) - qAlpha(painted.pixel(x, y))) <= 1
                                     ? 0
                                     : 1;
            QCOMPARE(differing, 0);
        }
    }

    void greysTakeABlueHue()
    {
        const QColor grey = IsoCanvas::shade(QColor(100, 100, 100), 1.16);
        // toRgb is needed because QColor equality also compares the colour model, and an HSV
        // colour never equals an RGB one. The grey itself becomes 100 × 1.16 = 116.
        QCOMPARE(grey, QColor::fromHsvF(0.6, 0, 100 / 255.0 * 1.16).toRgb());
        // 250 × 1.16 would be 290, so the value stops at 255.
        QCOMPARE(IsoCanvas::shade(QColor(250, 250, 250), 1.16).value(), 255);
    }

    void culling_data()
    {
        QTest::addColumn<int>("sx");
        QTest::addColumn<int>("sy");
        QTest::addColumn<int>("sz");
        QTest::addColumn<int>("visible");
        // A block is hidden only when all six neighbours are there. Blocks on the far sides count
        // as visible although the viewer can't see them; if only the three facing sides counted,
        // this cube would hide 8 blocks instead of 1.
        QTest::newRow("solid 3x3x3 hides its centre") << 3 << 3 << 3 << 26;
        QTest::newRow("column 1x1x5 shows all") << 1 << 5 << 1 << 5;
        // The enclosed core is 2 × 2 × 2, so 64 - 8 = 56 remain.
        QTest::newRow("solid 4x4x4 hides 8") << 4 << 4 << 4 << 56;
    }

    void culling()
    {
        QFETCH(int, sx);
        QFETCH(int, sy);
        QFETCH(int, sz);
        QFETCH(int, visible);
        IsoCanvas canvas;
        canvas.resize(720, 460);
        canvas.setModel(solid(sx, sy, sz));
        QCOMPARE(canvas.hits().size(), visible);
    }

    void rotatedSizes()
    {
        IsoCanvas canvas;
        canvas.resize(720, 460);
        QSignalSpy stats(&canvas, &IsoCanvas::stats);
        canvas.setModel(solid(5, 1, 2));
        // An odd number of quarter turns swaps x and z in the reported size, while the height and
        // the block count stay the same.
        const QStringList expected = {QStringLiteral("10 格可见 · 5×1×2"), QStringLiteral("10 格可见 · 2×1×5"),
                                      QStringLiteral("10 格可见 · 5×1×2"), QStringLiteral("10 格可见 · 2×1×5")};
        QCOMPARE(stats.last().first().toString(), expected[0]);
        for (int r = 1; r < 4; ++r) {
            canvas.setRotation(r);
            QCOMPARE(stats.last().first().toString(), expected[r]);
        }
        // Rotations are kept from 0 to 3, and -1 names the same turn as 3.
        canvas.setRotation(-1);
        QCOMPARE(canvas.rotation(), 3);
    }

    void dragTurns_data()
    {
        QTest::addColumn<QVector<int>>("moves"); // x offsets of successive moves from the press
        QTest::addColumn<int>("rotation");
        QTest::newRow("44 right: no turn") << QVector<int>{20, 44} << 0;
        // A step is 45 pixels measured from the press. The first move of 20 is too short to turn
        // and doesn't shift the starting point, so 45 still counts in full. Dragging right lowers
        // the rotation, and 0 wraps to 3.
        QTest::newRow("45 right: one back") << QVector<int>{20, 45} << 3;
        QTest::newRow("90 right in one move: two") << QVector<int>{90} << 2;
        QTest::newRow("45 left: one forward") << QVector<int>{-45} << 1;
        // The turn at 50 makes 50 the new starting point and drops the 5 pixels beyond the step.
        // From there 94 is only 44 away, so no second turn follows; the next row reaches 95 and
        // gets it.
        QTest::newRow("leftovers dropped") << QVector<int>{50, 94} << 3;
        QTest::newRow("two steps in two moves") << QVector<int>{50, 95} << 2;
    }

    void dragTurns()
    {
        QFETCH(QVector<int>, moves);
        QFETCH(int, rotation);
        IsoCanvas canvas;
        QVERIFY(uitest::showWindow(&canvas, QSize(720, 460)));
        canvas.setModel(solid(5, 1, 2));
        const QPoint start(300, 200);
        press(&canvas, start);
        QCOMPARE(canvas.cursor().shape(), Qt::ClosedHandCursor);
        for (int dx : moves)
            move(&canvas, start + QPoint(dx, 3), Qt::LeftButton);
        QCOMPARE(canvas.rotation(), rotation);
        release(&canvas, start);
        QCOMPARE(canvas.cursor().shape(), Qt::OpenHandCursor);
        // Moves after the release turn nothing.
        move(&canvas, start + QPoint(200, 0), Qt::NoButton);
        QCOMPARE(canvas.rotation(), rotation);
    }

    void rightDragPans()
    {
        IsoCanvas canvas;
        QVERIFY(uitest::showWindow(&canvas, QSize(720, 460)));
        canvas.setModel(solid(3, 3, 3));
        const QRect before = canvas.pictureRect();
        press(&canvas, QPoint(100, 100), Qt::RightButton);
        move(&canvas, QPoint(160, 130), Qt::RightButton);
        release(&canvas, QPoint(160, 130), Qt::RightButton);
        // The pan is counted in widget pixels: it equals the mouse travel whatever the zoom, and
        // moves the picture by the same amount.
        QCOMPARE(canvas.pan(), QPoint(60, 30));
        QCOMPARE(canvas.rotation(), 0);
        QCOMPARE(canvas.pictureRect().topLeft(), before.topLeft() + QPoint(60, 30));
        QVERIFY(canvas.viewAdjusted());
        // A resize keeps a view the user moved; resetting fits it again.
        canvas.resize(700, 440);
        QCOMPARE(canvas.pan(), QPoint(60, 30));
        // Turned first so that the reset has a rotation to undo as well as a pan.
        canvas.setRotation(2);
        canvas.resetView();
        QCOMPARE(canvas.pan(), QPoint(0, 0));
        QCOMPARE(canvas.rotation(), 0);
        QVERIFY(!canvas.viewAdjusted());
    }

    void thinning()
    {
        // 350 x 200 floor: 70,000 visible blocks, drawn with step 2.
        IsoCanvas canvas;
        canvas.resize(720, 460);
        QSignalSpy stats(&canvas, &IsoCanvas::stats);
        canvas.setModel(solid(350, 1, 200));
        // Above 60,000 visible blocks only a checkerboard is drawn, the blocks whose x + y + z is
        // even, which is half of this floor. The statistics report the drawn count, not the
        // 70,000.
        QCOMPARE(canvas.hits().size(), 35000);
        QCOMPARE(stats.last().first().toString(), QStringLiteral("35000 格可见 · 350×1×200"));
        for (const IsoHit& hit : canvas.hits())
            QVERIFY((hit.x + hit.z + hit.y) % 2 == 0);
        // 60,000 blocks are all drawn.
        canvas.setModel(solid(300, 1, 200));
        QCOMPARE(canvas.hits().size(), 60000);
    }

    void pictureCap()
    {
        IsoCanvas canvas;
        canvas.resize(720, 460);
        canvas.setModel(solid(400, 1, 400));
        // A flat floor grows 7 pixels across but only 4 down per block, so the width is the side
        // that reaches the cap.
        QCOMPARE(canvas.image().width(), IsoCanvas::kMaxPicture);
        QVERIFY(canvas.image().height() <= IsoCanvas::kMaxPicture);
    }

    void zoomLimits()
    {
        IsoCanvas canvas;
        QVERIFY(uitest::showWindow(&canvas, QSize(720, 460)));
        canvas.setModel(solid(1, 1, 1));
        // The 50 by 66 picture would fit at min(672 / 50, 420 / 66), about 6.4, so the fit limit
        // decides here. Zooming by hand may go beyond it, up to 6.
        QCOMPARE(canvas.zoom(), IsoCanvas::kMaxFitZoom); // a tiny model is not blown up further
        QVERIFY(!canvas.viewAdjusted());
        canvas.setZoom(6);
        uitest::wheel(&canvas, 120);
        QCOMPARE(canvas.zoom(), 6.0);
        uitest::wheel(&canvas, -120);
        QVERIFY(qAbs(canvas.zoom() - 6.0 / 1.12) < 1e-9);
        // Each wheel event is one full step of 1.12 whatever its delta, so even -1 counts. About
        // 32 steps lead from 5.36 down to the minimum; 60 make sure the limit is reached and held.
        for (int i = 0; i < 60; ++i)
            uitest::wheel(&canvas, -1);
        QCOMPARE(canvas.zoom(), IsoCanvas::kMinZoom);
        uitest::wheel(&canvas, 1);
        QVERIFY(qAbs(canvas.zoom() - 0.15 * 1.12) < 1e-9);
        // The picture grows about its centre.
        const QRect r = canvas.pictureRect();
        // Integer halves on both sides: in a widget 720 wide the centre column is 719 / 2 = 359.
        QCOMPARE(r.left() + r.width() / 2, (canvas.width() - 1) / 2);
        QVERIFY(canvas.viewAdjusted());
    }

    void fitFollowsTheWidget()
    {
        IsoCanvas canvas;
        QVERIFY(uitest::showWindow(&canvas, QSize(720, 460)));
        canvas.setModel(solid(20, 10, 20));
        const double w = canvas.image().width();
        const double h = canvas.image().height();
        // The fit keeps 48 pixels free across and 40 down, and takes the smaller ratio so that the
        // whole picture shows.
        QCOMPARE(canvas.zoom(), qBound(0.15, qMin((720 - 48) / w, (460 - 40) / h), 3.5));
        // The view hasn't been touched by hand, so a resize fits it again.
        canvas.resize(400, 330);
        QCOMPARE(canvas.zoom(), qBound(0.15, qMin((400 - 48) / w, (330 - 40) / h), 3.5));
    }

    void historyOfFortyEdits()
    {
        IsoCanvas canvas;
        QVERIFY(uitest::showWindow(&canvas, QSize(720, 460)));
        canvas.setModel(make(3, 1, 3, {QStringLiteral("minecraft:stone"), QStringLiteral("minecraft:glass")},
                             [](int, int, int) { return quint16(1); }));
        canvas.setEditMode(true);
        QCOMPARE(canvas.cursor().shape(), Qt::CrossCursor);
        QSignalSpy changed(&canvas, &IsoCanvas::editChanged);
        // One point serves all 41 clicks, because an edit replaces the block in place and leaves
        // the view as it is.
        const QPoint at = topCentre(canvas, 1, 0, 1);
        QVERIFY(at.x() >= 0);
        for (int i = 0; i < 41; ++i) {
            // Alternating values make every click a real change, each with its own signal and
            // snapshot. Even rounds paint 2, so the first and the last edit both leave 2.
            canvas.setPaintValue(quint16(i % 2 == 0 ? 2 : 1));
            press(&canvas, at);
            release(&canvas, at);
        }
        QCOMPARE(changed.size(), 41);
        QCOMPARE(canvas.undoCount(), IsoCanvas::kMaxUndo);
        // Index 4 is (0 × 3 + 1) × 3 + 1, the block at x 1, y 0, z 1.
        QCOMPARE(canvas.model().blocks[4], quint16(2));
        int undone = 0;
        while (canvas.canUndo()) {
            canvas.undo();
            ++undone;
        }
        QCOMPARE(undone, 40);
        QCOMPARE(canvas.model().blocks[4], quint16(2)); // the first edit stays: its snapshot was dropped
        QCOMPARE(canvas.redoCount(), 40);
        canvas.redo();
        QCOMPARE(canvas.redoCount(), 39);
        QCOMPARE(canvas.undoCount(), 1);
        // A new edit after an undo empties redo.
        canvas.setPaintValue(2);
        // The corner still holds 1, so painting 2 is a real change. It adds to the one undo step
        // left by the redo, which makes 2.
        const QPoint corner = topCentre(canvas, 0, 0, 0);
        press(&canvas, corner);
        release(&canvas, corner);
        QVERIFY(!canvas.canRedo());
        QCOMPARE(canvas.undoCount(), 2);
        // Undo and redo leave the view alone.
        canvas.setZoom(2.0);
        canvas.undo();
        QCOMPARE(canvas.zoom(), 2.0);
        QCOMPARE(canvas.rotation(), 0);
        // Another model leaves nothing to undo or redo.
        canvas.setModel(solid(2, 2, 2));
        QVERIFY(!canvas.canUndo());
        QVERIFY(!canvas.canRedo());
    }

    // A turn back to a rotation drawn before shows exactly what drawing it
    // afresh shows, and no drawing outlives a change of the model.
    void turnsReuseOnlyCurrentDrawings()
    {
        // Draws the same model at the same rotation on a canvas with no earlier drawings and
        // compares hits and picture. The order of the hits counts too, and the sizes are compared
        // first so that the loop can't index past the shorter list.
        const auto sameAsFresh = [](const IsoCanvas& canvas) {
            IsoCanvas fresh;
            fresh.resize(canvas.size());
            fresh.setModel(canvas.model());
            fresh.setRotation(canvas.rotation());
            if (fresh.hits().size() != canvas.hits().size())
                return false;
            for (int i = 0; i < fresh.hits().size(); ++i) {
                const IsoHit& a = fresh.hits()[i];
                const IsoHit& b = canvas.hits()[i];
                if (a.topFace != b.topFace || a.x != b.x || a.y != b.y || a.z != b.z)
                    return false;
            }
            return fresh.image() == canvas.image();
        };
        IsoCanvas canvas;
        QVERIFY(uitest::showWindow(&canvas, QSize(720, 460)));
        const litematic::Loaded model = schematicmodels::terrain(23, 9, 17);
        canvas.setModel(model);
        QSignalSpy stats(&canvas, &IsoCanvas::stats);
        // The canvas starts at 0, so 1, 2 and 3 are new, while the last three turns return to
        // rotations already drawn.
        for (int rotation : {1, 2, 3, 0, 1, 0}) {
            canvas.setRotation(rotation);
            QVERIFY2(sameAsFresh(canvas), qPrintable(QString::number(rotation)));
        }
        // A turn back tells the count as a first drawing does.
        QCOMPARE(stats.size(), 6);
        // The last turn and the fourth, at index 3, both go to rotation 0, so they must report the
        // same text.
        QCOMPARE(stats.last(), stats.at(3));

        // An erased block shows at the rotations drawn before the change too.
        canvas.setEditMode(true);
        // The last hit is drawn on top of all others, so the centre of its top face can't be
        // covered by another block.
        const IsoHit top = canvas.hits().last();
        const QPoint at = canvas.toWidget(top.topFace.boundingRect().center()).toPoint();
        press(&canvas, at, Qt::RightButton);
        release(&canvas, at, Qt::RightButton);
        QVERIFY(canvas.canUndo());
        QVERIFY(canvas.model().blocks != model.blocks);
        // Rotations 1 and 2 were drawn with the block still there; using those drawings again
        // would bring it back.
        for (int rotation : {1, 2, 0}) {
            canvas.setRotation(rotation);
            QVERIFY2(sameAsFresh(canvas), qPrintable(QString::number(rotation)));
        }
        canvas.undo();
        QVERIFY(canvas.model().blocks == model.blocks);
        // Rotation 1 was last drawn without the block, so undo has to discard drawings just as an
        // edit does, and redo likewise.
        canvas.setRotation(1);
        QVERIFY(sameAsFresh(canvas));
        canvas.redo();
        canvas.setRotation(2);
        QVERIFY(sameAsFresh(canvas));

        // A new model of the same size starts from no drawing.
        litematic::Loaded other = model;
        // The sizes and palette stay equal and only the blocks differ, so a drawing kept by size
        // or rotation alone would show here.
        other.blocks.fill(0);
        other.blocks[0] = 1;
        canvas.setModel(other);
        canvas.setRotation(2);
        QVERIFY(sameAsFresh(canvas));
        QCOMPARE(canvas.hits().size(), 1);
    }

    void rightClickErasesAndUncovers()
    {
        IsoCanvas canvas;
        QVERIFY(uitest::showWindow(&canvas, QSize(720, 460)));
        canvas.setModel(solid(3, 3, 3));
        canvas.setEditMode(true);
        QVERIFY(!drawn(canvas, 1, 1, 1));
        const QPoint at = topCentre(canvas, 1, 2, 1);
        press(&canvas, at, Qt::RightButton);
        release(&canvas, at, Qt::RightButton);
        QCOMPARE(canvas.model().blocks[(2 * 3 + 1) * 3 + 1], quint16(0));
        QVERIFY(drawn(canvas, 1, 1, 1));
        // The top block goes and the centre, now open above, comes into view: 26 - 1 + 1 = 26.
        QCOMPARE(canvas.hits().size(), 26);
        QCOMPARE(canvas.lastPaintPos(), at);
        QCOMPARE(canvas.cursor().shape(), Qt::CrossCursor);
    }

    void brushStrokeSamplesEveryEightPixels()
    {
        IsoCanvas canvas;
        QVERIFY(uitest::showWindow(&canvas, QSize(720, 460)));
        canvas.setModel(make(6, 1, 1, {QStringLiteral("minecraft:stone"), QStringLiteral("minecraft:glass")},
                             [](int, int, int) { return quint16(1); }));
        canvas.setEditMode(true);
        canvas.setPaintValue(2);
        const QPoint from = topCentre(canvas, 0, 0, 0);
        const QPoint to = topCentre(canvas, 5, 0, 0);
        press(&canvas, QPoint(5, 5)); // on empty ground: nothing painted
        QCOMPARE(canvas.undoCount(), 0);
        press(&canvas, from);
        // Forty moves over five blocks make eight per block, so no block is skipped. Multiplying
        // before dividing keeps the rounding of each point from adding up along the row.
        for (int i = 1; i <= 40; ++i)
            move(&canvas, from + (to - from) * i / 40, Qt::LeftButton);
        release(&canvas, to);
        for (int x = 0; x < 6; ++x)
            QCOMPARE(canvas.model().blocks[x], quint16(2));
        // Moving with only the right button held erases nothing.
        press(&canvas, to, Qt::RightButton);
        move(&canvas, from, Qt::RightButton);
        release(&canvas, from, Qt::RightButton);
        QCOMPARE(canvas.model().blocks[0], quint16(2));
        QCOMPARE(canvas.model().blocks[5], quint16(0));
    }

    void clickOnEmptyAreaOnlyMovesTheSample()
    {
        IsoCanvas canvas;
        QVERIFY(uitest::showWindow(&canvas, QSize(720, 460)));
        canvas.setModel(solid(3, 3, 3));
        canvas.setEditMode(true);
        const QVector<quint16> before = canvas.model().blocks;
        const double zoom = canvas.zoom();
        QSignalSpy changed(&canvas, &IsoCanvas::editChanged);
        press(&canvas, QPoint(10, 10));
        // With a model in edit mode the left button is the brush. A drag far beyond one turning
        // step therefore leaves rotation, zoom and pan alone, and over empty ground it emits no
        // edit.
        move(&canvas, QPoint(200, 10), Qt::LeftButton);
        release(&canvas, QPoint(200, 10));
        QCOMPARE(canvas.lastPaintPos(), QPoint(200, 10));
        QCOMPARE(canvas.model().blocks, before);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(canvas.rotation(), 0);
        QCOMPARE(canvas.zoom(), zoom);
        QCOMPARE(canvas.pan(), QPoint(0, 0));
    }

    void valuesBeyondThePaletteAndEmptyModels()
    {
        IsoCanvas canvas;
        QVERIFY(uitest::showWindow(&canvas, QSize(720, 460)));
        QSignalSpy stats(&canvas, &IsoCanvas::stats);
        // The second block has value 9 while the palette has one entry. It must still be drawn,
        // not skipped or looked up past the end.
        canvas.setModel(make(2, 1, 1, {QStringLiteral("minecraft:stone")}, [](int x, int, int) { return quint16(x ? 9 : 1); }));
        QCOMPARE(canvas.hits().size(), 2);
        // Only air: the hint look, no statistics, the model still held.
        stats.clear();
        canvas.setModel(make(2, 2, 2, {}, [](int, int, int) { return quint16(0); }));
        QVERIFY(canvas.image().isNull());
        QVERIFY(canvas.hasModel());
        QCOMPARE(stats.size(), 0);
        canvas.clear();
        QVERIFY(!canvas.hasModel());
        // With no model a drag still turns the (empty) view in edit mode.
        canvas.setEditMode(true);
        // 46 pixels to the right is one step of 45, so the rotation goes from 0 back to 3.
        press(&canvas, QPoint(100, 100));
        move(&canvas, QPoint(146, 100), Qt::LeftButton);
        release(&canvas, QPoint(146, 100));
        QCOMPARE(canvas.rotation(), 3);
    }
};

// The class is declared in this source file with Q_OBJECT, so the moc output is included at the
// end; without it the meta-object code would be missing when linking.
VR_TEST_MAIN(IsoCanvasTest)
#include "tst_isocanvas.moc"
