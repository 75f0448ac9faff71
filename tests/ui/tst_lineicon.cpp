/*
 * Paints single icons into small transparent images and judges the result by the alpha and colour
 * of chosen pixels. Shapes are probed in the coordinates of a 24 x 24 grid, which alphaAt turns
 * into image pixels, so the same probe points serve more than one icon size. Other tests watch the
 * painter itself: its state must survive a call, and an empty rectangle or an unknown kind must
 * leave the image blank. The last test reads fixed pixels of the placeholder pixmap instead of
 * painting.
 */
#include "tests/ui/UiTestMain.h"
#include "ui/LineIcon.h"

#include <QImage>
#include <QPainter>

namespace {

QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Without this fill the alpha checks would read garbage
    // instead of what the icon painted.
    img.fill(Qt::transparent);
    return img;
}

int alphaAt(const QImage& img, QPointF grid, double scale, QPointF origin)
{
    // The cast drops the fraction, so a probe reads the pixel that contains the point. Home's
    // (5.8, 15) at size 48, scale 2 and origin (7, 5) gives 18.6 and 35, so pixel (18, 35).
    const QPoint px(int(origin.x() + grid.x() * scale), int(origin.y() + grid.y() * scale));
    return qAlpha(img.pixel(px));
}

bool isEmpty(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0)
                return false;
    return true;
}

} // namespace

class TestLineIcon : public QObject {
    Q_OBJECT
private slots:
    void kindsDrawTheirShape_data();
    void kindsDrawTheirShape();
    void unknownKindsDrawNothing_data();
    void unknownKindsDrawNothing();
    void painterStateIsKept_data();
    void painterStateIsKept();
    void emptyRectangleLeavesPainterAlone_data();
    void emptyRectangleLeavesPainterAlone();
    void wideRectangleAnchorsLeft();
    void strokeScalesWithTheIcon();
    void placeholderHasTransparentCorners();
};

void TestLineIcon::kindsDrawTheirShape_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("size");
    QTest::addColumn<QPointF>("onShape");  // grid point on the stroke (or inside the filled play mark)
    QTest::addColumn<QPointF>("offShape"); // grid point the icon leaves empty
    struct Row {
        const char* name;
        int kind;
        QPointF on;
        QPointF off;
    };
    // Each kind has one point that must be painted and one that must stay clear, so neither a
    // blank image nor a filled square can pass.
    const Row rows[] = {
        {"home", LineIcon::Home, {5.8, 15}, {12, 9}},
        {"box", LineIcon::Box, {20.4, 12}, {8, 14}},
        {"grid", LineIcon::Grid, {3.5, 7}, {7.2, 7.2}},
        {"sliders", LineIcon::Sliders, {5, 7}, {6, 3}},
        {"play", LineIcon::Play, {12, 12}, {4, 12}},
        {"search", LineIcon::Search, {10.6, 4.4}, {10.6, 10.6}},
        {"refresh", LineIcon::Refresh, {3.8, 12}, {12, 12}},
        {"folder", LineIcon::Folder, {12, 19}, {12, 14}},
        {"trash", LineIcon::Trash, {12, 6.8}, {12, 18}},
        {"download", LineIcon::Download, {12, 8}, {8, 18}},
        {"check", LineIcon::Check, {7.1, 15.1}, {16, 16}},
        {"chevron", LineIcon::ChevronRight, {12.8, 8.4}, {5, 12}},
        {"person", LineIcon::Person, {12, 4.6}, {12, 8.6}},
        {"chip", LineIcon::Chip, {6.2, 12}, {12, 12}},
        {"bolt", LineIcon::Bolt, {9.3, 7.9}, {16, 4}},
        {"cup", LineIcon::Cup, {4.4, 15}, {10, 14.5}},
        {"link", LineIcon::Link, {3, 10.9}, {7, 10.9}},
    };
    for (const Row& r : rows) {
        for (int size : {24, 48})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(r.name)).arg(size)))
                << r.kind << size << r.on << r.off;
    }
}

void TestLineIcon::kindsDrawTheirShape()
{
    QFETCH(int, kind);
    QFETCH(int, size);
    QFETCH(QPointF, onShape);
    QFETCH(QPointF, offShape);
    // The two offsets are non-zero and differ, so ignoring the rectangle's position or swapping x
    // and y would move the shape off its probe points. The image leaves the same 7 and 5 px free
    // on the far sides.
    const QPointF origin(7, 5);
    QImage img = blank(size + 14, size + 10);
    QPainter p(&img);
    paintLineIcon(&p, kind, QRectF(origin, QSizeF(size, size)), QColor(200, 30, 30), 2.0);
    p.end();
    const double scale = size / 24.0;
    // The limit is well below 255 because an antialiased stroke may cover the probed pixel only in
    // part.
    QVERIFY2(alphaAt(img, onShape, scale, origin) > 100, "the shape is missing where it belongs");
    QCOMPARE(alphaAt(img, offShape, scale, origin), 0);
    // Nothing leaks above or left of the rectangle.
    QCOMPARE(alphaAt(img, QPointF(0, 0), scale, QPointF(origin.x() - 3, origin.y() - 3)), 0);
    // QImage::pixel undoes the premultiplication, so a half-covered pixel still shows roughly the
    // asked hue. Red 200 against green 30 is a ratio above 6, which leaves room for rounding,
    // while black or grey fails.
    const QRgb colour = img.pixel(int(origin.x() + onShape.x() * scale), int(origin.y() + onShape.y() * scale));
    QVERIFY(qRed(colour) > qGreen(colour) * 3);
}

void TestLineIcon::unknownKindsDrawNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("17") << 17;
    QTest::newRow("100") << 100;
    QTest::newRow("-1") << -1;
}

void TestLineIcon::unknownKindsDrawNothing()
{
    QFETCH(int, kind);
    QImage img = blank(48, 48);
    QPainter p(&img);
    paintLineIcon(&p, kind, QRectF(0, 0, 48, 48), Qt::black, 2.0);
    p.end();
    QVERIFY(isEmpty(img));
}

void TestLineIcon::painterStateIsKept_data()
{
    QTest::addColumn<int>("kind");
    // The cast matters: test data must have exactly the column's type, and an enum value is not an
    // int to QTest.
    QTest::newRow("outline") << int(LineIcon::Refresh);
    QTest::newRow("filled play") << int(LineIcon::Play);
    QTest::newRow("unknown") << 17;
}

void TestLineIcon::painterStateIsKept()
{
    QFETCH(int, kind);
    QImage img = blank(64, 64);
    QPainter p(&img);
    // Colour, width, style, cap and join all differ from a default pen, so a painter put back to
    // defaults instead of to its former state is noticed.
    const QPen pen(QColor(1, 2, 3), 5, Qt::DashLine, Qt::FlatCap, Qt::MiterJoin);
    const QBrush brush(QColor(9, 8, 7), Qt::Dense4Pattern);
    p.setPen(pen);
    p.setBrush(brush);
    p.translate(3, 4);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Taken after the translate, so the comparison needs the caller's own offset back and not just
    // an identity transform.
    const QTransform before = p.transform();
    const QPainter::RenderHints hints = p.renderHints();
    paintLineIcon(&p, kind, QRectF(2, 2, 40, 40), Qt::red, 1.8);
    QCOMPARE(p.pen(), pen);
    QCOMPARE(p.brush(), brush);
    QCOMPARE(p.transform(), before);
    QCOMPARE(p.renderHints(), hints);
    p.end();
}

void TestLineIcon::emptyRectangleLeavesPainterAlone_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::newRow("zero width") << QRectF(0, 0, 0, 24);
    QTest::newRow("zero height") << QRectF(0, 0, 24, 0);
    QTest::newRow("negative") << QRectF(0, 0, -24, 24);
}

void TestLineIcon::emptyRectangleLeavesPainterAlone()
{
    QFETCH(QRectF, rect);
    QImage img = blank(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    paintLineIcon(&p, LineIcon::Play, rect, Qt::black, 2.0);
    // Has to be asked before end(), while the painter is still active. The hint was switched off
    // above, so finding it on would mean the call had changed the painter despite having nothing
    // to draw.
    QVERIFY(!p.testRenderHint(QPainter::Antialiasing));
    p.end();
    QVERIFY(isEmpty(img));
}

void TestLineIcon::wideRectangleAnchorsLeft()
{
    QImage img = blank(48, 24);
    QPainter p(&img);
    paintLineIcon(&p, LineIcon::Box, QRectF(0, 0, 48, 24), Qt::black, 2.0);
    p.end();
    // Guards against an empty pass: on a blank image the x < 24 check would never run.
    bool left = false;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 48; ++x) {
            if (qAlpha(img.pixel(x, y)) == 0)
                continue;
            QVERIFY2(x < 24, "drawn right of the 24 x 24 square");
            left = true;
        }
    }
    QVERIFY(left);
}

void TestLineIcon::strokeScalesWithTheIcon()
{
    // The vertical stroke of Download at x = 12: 2 px wide at 24 px, 4 px at 48 px.
    for (int size : {24, 48}) {
        QImage img = blank(size, size);
        QPainter p(&img);
        paintLineIcon(&p, LineIcon::Download, QRectF(0, 0, size, size), Qt::black, 2.0);
        p.end();
        // A quarter of the height is grid row 6 at both sizes. The stroke is centred on x = 12, so
        // it fills columns 11 and 12 at 24 px and columns 22 to 25 at 48 px, matching size / 12.
        // Alpha above 200 leaves out faint antialiased edges.
        const int y = size / 4;
        int covered = 0;
        for (int x = 0; x < size; ++x)
            covered += qAlpha(img.pixel(x, y)) > 200 ? 1 : 0;
        QCOMPARE(covered, size / 12);
    }
}

void TestLineIcon::placeholderHasTransparentCorners()
{
    const QImage img = placeholderIcon(72).toImage();
    QCOMPARE(img.size(), QSize(72, 72));
    // The extra point (2, 2) demands a corner that is really cut away, not just one clear pixel.
    for (const QPoint& corner : {QPoint(0, 0), QPoint(71, 0), QPoint(0, 71), QPoint(71, 71), QPoint(2, 2)})
        QCOMPARE(qAlpha(img.pixel(corner)), 0);
    // Four pixels in from the middle of an edge the background must already have its full colour.
    QCOMPARE(QColor(img.pixel(36, 4)).name(), QStringLiteral("#3a3f46"));
    QCOMPARE(QColor(img.pixel(4, 36)).name(), QStringLiteral("#3a3f46"));
    // The box's right edge at grid x 20.4 in the square 21.6 .. 50.4.
    const QColor edge(img.pixel(46, 36));
    // The background #3a3f46 has lightness 64, so 140 can only be reached with the lighter stroke.
    // The pixel comes from 21.6 + 20.4 * 1.2 = 46.08.
    QVERIFY2(edge.lightness() > 140, qPrintable(edge.name()));
    // Nothing of the box outside its square.
    QCOMPARE(QColor(img.pixel(18, 36)).name(), QStringLiteral("#3a3f46"));
}

VR_UI_TEST_MAIN(TestLineIcon)
#include "tst_lineicon.moc"
