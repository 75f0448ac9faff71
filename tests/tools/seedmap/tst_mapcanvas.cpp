// The seed map widget driven by real mouse and wheel events: zoom steps,
// panning bounds and recentre requests, clicks on the press point, marks
// before structures, tile fades, label density and the hover tooltip.
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "tools/seedmap/MapCanvas.h"
#include "tools/worldgen/Structures.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Sends the event straight to the widget and returns after it is handled, so a test can check the
// canvas on the next line. Here "button" is the one that caused the event and "held" are those
// down afterwards.
void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(w->mapTo(w->window(), at)), QPointF(w->mapToGlobal(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void press(QWidget* w, QPoint at, Qt::MouseButton b = Qt::LeftButton)
{
    // The pressed button is also among the held ones, as Qt reports it; on release it no longer
    // is.
    sendMouse(w, QEvent::MouseButtonPress, at, b, b);
}

void release(QWidget* w, QPoint at, Qt::MouseButton b = Qt::LeftButton)
{
    sendMouse(w, QEvent::MouseButtonRelease, at, b, Qt::NoButton);
}

void hoverAt(QWidget* w, QPoint at)
{
    // With no button held the canvas takes the move as hovering, not as a drag.
    sendMouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}

// A canvas of the given size showing a plain picture at 1 block per pixel
// centred on the world origin.
void prepare(MapCanvas* c, QSize widget, QSize picture, QColor fill = QColor(32, 48, 64))
{
    c->resize(widget);
    // The arguments after the size are the centre in blocks, the scale in blocks per pixel, the
    // render token and whether to carry the old picture over. The picture is then filled directly
    // instead of through addTile(), so no fade is running when a test starts.
    c->beginRender(picture.width(), picture.height(), 0, 0, 1, 1, false);
    c->view.fill(fill);
}

// Structures on a grid, 120 px apart across and 90 px down, starting at
// widget point (40, 40).
QList<StructureHit> gridHits(const MapCanvas& c, int count)
{
    // At 1 block per pixel, a widget point minus the place of block (0, 0) is the block position.
    // Example: i = 7 is column 1, row 1, so point (160, 130); with block (0, 0) at (400, 300) that
    // gives block (-240, -170).
    QList<StructureHit> hits;
    for (int i = 0; i < count; ++i) {
        const QPoint at(40 + 120 * (i % 6), 40 + 90 * (i / 6));
        const QPointF origin = c.toScreen(0, 0);
        hits.append({worldgen::kVillage, at.x() - int(origin.x()), at.y() - int(origin.y())});
    }
    return hits;
}

// The values go through the test table as int, so labelDensity() casts them both ways.
enum class Label { None, Pill, Compact };

// What is drawn to the right of a structure marker.
Label labelAt(const QImage& shot, QPointF marker, QRgb background)
{
    // A pill is known by its exact colour 10 px right of the marker. Otherwise, a pixel that
    // differs from the background between 9 and 49 px to the right counts as a compact label. This
    // needs a flat background, an image in RGB32 and neighbours further off than the scanned box,
    // which the 120 px grid gives.
    const QPoint p = marker.toPoint();
    if (shot.pixel(p.x() + 10, p.y()) == QColor(QStringLiteral("#BDC1C6")).rgb())
        return Label::Pill;
    for (int y = p.y() - 8; y <= p.y() + 5; ++y)
        for (int x = p.x() + 9; x < p.x() + 50; ++x)
            if (shot.pixel(x, y) != background)
                return Label::Compact;
    return Label::None;
}

} // namespace

// Each test makes its own canvas and never shows it: events are sent to it directly and grab()
// paints it on request. The tests also read and set the canvas's members, so a change to their
// meaning has to be followed here.
class MapCanvasTest : public QObject {
    Q_OBJECT

private slots:
    void wheelSteps_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("angle");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("emits");
        // A step halves or doubles the blocks per pixel within 1 to 32. At either end the scale
        // stays and no signal may go out, since the view is the same. From 3, halving in whole
        // numbers gives 1.
        QTest::newRow("in at 1") << 1 << 120 << 1 << false;
        QTest::newRow("out at 32") << 32 << -120 << 32 << false;
        QTest::newRow("in from 3") << 3 << 120 << 1 << true;
        QTest::newRow("in from 16") << 16 << 120 << 8 << true;
        QTest::newRow("out from 4") << 4 << -120 << 8 << true;
        // Angle 0 marks the sideways wheel event that wheelSteps() builds by hand, with a delta of
        // 120 across and 0 down. It counts as zooming out, so 4 becomes 8.
        QTest::newRow("horizontal zooms out") << 4 << 0 << 8 << true;
    }

    void wheelSteps()
    {
        QFETCH(int, start);
        QFETCH(int, angle);
        QFETCH(int, expected);
        QFETCH(bool, emits);
        MapCanvas c;
        prepare(&c, QSize(400, 300), QSize(1200, 900));
        // Set after prepare(), which leaves the scale at 1, so that each row starts from its own
        // scale.
        c.zoomScale = start;
        QSignalSpy changed(&c, &MapCanvas::viewChanged);
        QSignalSpy regen(&c, &MapCanvas::regenerateRequested);
        if (angle == 0) {
            QWheelEvent event(QPointF(200, 150), QPointF(200, 150), QPoint(), QPoint(120, 0), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&c, &event);
        } else {
            uitest::wheel(&c, angle);
        }
        QCOMPARE(c.zoomScale, expected);
        QCOMPARE(changed.count(), emits ? 1 : 0);
        QCOMPARE(regen.count(), emits ? 1 : 0);
        if (emits)
            QCOMPARE(changed.first().at(2).toInt(), expected);
    }

    void smallPictureAsksOnceForRecentre()
    {
        MapCanvas c;
        // The picture is exactly as large as the widget, so there is no spare picture to pan into
        // and each real drag runs into the bounds at once.
        prepare(&c, QSize(400, 300), QSize(400, 300));
        QSignalSpy recentre(&c, &MapCanvas::recenterRequested);
        QSignalSpy changed(&c, &MapCanvas::viewChanged);
        press(&c, QPoint(100, 100));
        // The distance is counted as across plus down: 5 + 2 = 7.
        uitest::drag(&c, QPoint(105, 102)); // 7 px: still a click
        QVERIFY(!c.dragging);
        QCOMPARE(recentre.count(), 0);
        uitest::drag(&c, QPoint(130, 100));
        uitest::drag(&c, QPoint(160, 120));
        QVERIFY(c.dragging);
        // Both longer moves want to go past the bounds, yet the pan stays at zero and the request
        // goes out once for the whole drag. The release doesn't repeat it and reports viewChanged
        // instead.
        QCOMPARE(c.panOffset, QPoint(0, 0));
        QCOMPARE(recentre.count(), 1);
        release(&c, QPoint(160, 120));
        QCOMPARE(recentre.count(), 1);
        QCOMPARE(changed.count(), 1);
    }

    void dragLength_data()
    {
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<bool>("recentres");
        // The limit is a fifth of the widget on each axis: 400 / 5 = 80 px across and 300 / 5 = 60
        // px down. From the press at (200, 150) the rows move 60 and 90 px across, then 50 and 65
        // px down.
        QTest::newRow("short across") << QPoint(260, 150) << false;
        QTest::newRow("beyond a fifth across") << QPoint(290, 150) << true;
        QTest::newRow("short down") << QPoint(200, 200) << false;
        QTest::newRow("beyond a fifth down") << QPoint(200, 215) << true;
    }

    void dragLength()
    {
        QFETCH(QPoint, to);
        QFETCH(bool, recentres);
        MapCanvas c;
        // The picture leaves (1200 - 400) / 2 = 400 px to spare on each side and 300 px above and
        // below, so none of the rows reaches the bounds.
        prepare(&c, QSize(400, 300), QSize(1200, 900));
        QSignalSpy recentre(&c, &MapCanvas::recenterRequested);
        QSignalSpy changed(&c, &MapCanvas::viewChanged);
        press(&c, QPoint(200, 150));
        uitest::drag(&c, to);
        QCOMPARE(recentre.count(), 0); // far from the bounds
        // The length of the drag is judged on release: a long one asks for a new centre, a short
        // one just reports the view. Exactly one of the two signals goes out.
        release(&c, to);
        QCOMPARE(recentre.count(), recentres ? 1 : 0);
        QCOMPARE(changed.count(), recentres ? 0 : 1);
        // The reported centre follows the pan, in blocks.
        const QList<QVariant> args = recentres ? recentre.first() : changed.first();
        // The picture follows the mouse, so the centre moves the other way: dragging 90 px right
        // at 1 block per pixel puts it at x = -90.
        QCOMPARE(args.at(0).toInt(), -(to.x() - 200));
        QCOMPARE(args.at(1).toInt(), -(to.y() - 150));
    }

    void clickActsOnPressPoint()
    {
        MapCanvas c;
        prepare(&c, QSize(400, 300), QSize(1200, 900));
        QSignalSpy clicked(&c, &MapCanvas::posClicked);
        const QPoint at(250, 120);
        const QPoint world = c.toWorld(at);
        press(&c, at);
        // The release is 4 + 3 = 7 px away, still a click. Position and pin must both come from
        // the press, or a small slip of the hand would pick another block.
        release(&c, at + QPoint(4, 3));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().at(0).toInt(), world.x());
        QCOMPARE(clicked.first().at(1).toInt(), world.y());
        QVERIFY(c.pinVisible);
        QCOMPARE(c.pin, world);

        QSignalSpy addAt(&c, &MapCanvas::markAddAt);
        press(&c, QPoint(60, 70), Qt::RightButton);
        // The right button follows the same rule, with a slip of 3 + 2 = 5 px.
        release(&c, QPoint(63, 72), Qt::RightButton);
        QCOMPARE(addAt.count(), 1);
        QCOMPARE(QPoint(addAt.first().at(0).toInt(), addAt.first().at(1).toInt()), c.toWorld(QPoint(60, 70)));
        // Still the one click from the left button: a right click must not count as a choice of
        // position as well.
        QCOMPARE(clicked.count(), 1);
    }

    void noPictureIgnoresClicks()
    {
        MapCanvas c;
        // No beginRender() here, so the canvas has a size but no picture.
        c.resize(400, 300);
        QSignalSpy clicked(&c, &MapCanvas::posClicked);
        QSignalSpy hovered(&c, &MapCanvas::hovered);
        press(&c, QPoint(100, 100));
        release(&c, QPoint(100, 100));
        hoverAt(&c, QPoint(120, 100));
        QCOMPARE(clicked.count(), 0);
        QVERIFY(!c.pinVisible);
        // The move is still reported without a picture, while the press and release before it
        // report no hover.
        QCOMPARE(hovered.count(), 1);
        // A tile that arrives before beginRender() has nowhere to go and is dropped, without
        // leaving a fade behind.
        c.addTile(0, 0, QImage(10, 10, QImage::Format_RGB32), 1, 1, false);
        QVERIFY(c.view.isNull());
        QVERIFY(c.fades.isEmpty());
    }

    void markBeatsStructure()
    {
        MapCanvas c;
        prepare(&c, QSize(400, 300), QSize(1200, 900));
        c.result.structures = {{worldgen::kVillage, 30, 20}};
        MapMark mark;
        mark.name = QStringLiteral("家");
        // One block from the structure, so 1 px on screen: a click at the structure is in reach of
        // both, and only the order in which they are tried decides.
        mark.x = 31;
        mark.z = 21;
        c.marks = {mark};
        QSignalSpy markHit(&c, &MapCanvas::markClicked);
        QSignalSpy structHit(&c, &MapCanvas::structureClicked);
        const QPoint at = c.toScreen(30, 20).toPoint();
        press(&c, at);
        release(&c, at);
        QCOMPARE(markHit.count(), 1);
        QCOMPARE(markHit.first().at(0).toInt(), 0);
        QCOMPARE(structHit.count(), 0);

        c.marks.clear();
        // With the mark gone the same spot belongs to the structure, and a click 5 px off in both
        // directions still hits it. The click also selects it.
        press(&c, at + QPoint(5, 5));
        release(&c, at + QPoint(5, 5));
        QCOMPARE(structHit.count(), 1);
        QCOMPARE(c.selectedIndex, 0);
        QCOMPARE(structHit.first().at(0).value<StructureHit>(), (StructureHit{worldgen::kVillage, 30, 20}));
    }

    void freshTilesFadeInTurn()
    {
        MapCanvas c;
        prepare(&c, QSize(400, 300), QSize(1200, 900));
        QSignalSpy progress(&c, &MapCanvas::tileProgress);
        QImage tile(100, 90, QImage::Format_RGB32);
        tile.fill(Qt::red);
        for (int i = 0; i < 10; ++i)
            c.addTile(100 * i, 0, tile, i + 1, 10, false);
        QCOMPARE(c.fades.size(), 10);
        // Tiles that arrive together take turns, each starting 45 ms after the one before. The
        // tenth starts 9 * 45 = 405 ms after the first, which leaves about 260 ms of the 665 ms
        // below for a single fade.
        for (int i = 1; i < 10; ++i)
            QCOMPARE(c.fades.at(i).startMs - c.fades.at(i - 1).startMs, qint64(45));
        QCOMPARE(c.fades.at(3).rect, QRect(300, 0, 100, 90));
        QVERIFY(c.fadeTimer->isActive());
        QCOMPARE(progress.count(), 10);
        // The tile is in the picture at once; the fade is only painted over it and doesn't hold
        // back the data.
        QCOMPARE(c.view.pixelColor(350, 45), QColor(Qt::red));
        // All fades end about 665 ms later and the timer stops by itself.
        QTRY_VERIFY_WITH_TIMEOUT(c.fades.isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!c.fadeTimer->isActive(), 5000);

        // The last argument set to true adds the tiles without a fade, so neither the list nor the
        // timer may come to life again.
        for (int i = 0; i < 10; ++i)
            c.addTile(100 * i, 100, tile, i + 1, 10, true);
        QVERIFY(c.fades.isEmpty());
        QVERIFY(!c.fadeTimer->isActive());
    }

    void fadeVeilsTileUntilDone()
    {
        MapCanvas c;
        prepare(&c, QSize(400, 300), QSize(400, 300));
        QImage tile(100, 100, QImage::Format_RGB32);
        tile.fill(Qt::black);
        c.addTile(0, 0, tile, 1, 2, false);
        const QPoint inside = c.pictureOrigin() + QPoint(50, 50);
        // Taken right after addTile(), since the veil thins with time. The stored tile is black,
        // lightness 0, and the prepared fill has 48, so a value above 100 can only come from the
        // veil.
        const QColor veiled = c.grab().toImage().pixelColor(inside);
        QVERIFY2(veiled.lightness() > 100, qPrintable(veiled.name())); // mostly the blank colour
        QTRY_VERIFY_WITH_TIMEOUT(c.fades.isEmpty(), 10000);
        QCOMPARE(c.grab().toImage().pixelColor(inside), QColor(Qt::black));
    }

    void carriedPictureShifts()
    {
        MapCanvas c;
        c.resize(400, 300);
        c.beginRender(600, 400, 0, 0, 4, 1, false);
        c.view.fill(Qt::black);
        // A single red pixel on black shows exactly where the picture lands. The centre then moves
        // by (40, -20) blocks at 4 blocks per pixel, which is (10, -5) px, and the content shifts
        // the opposite way: (300, 200) goes to (290, 205).
        c.view.setPixelColor(300, 200, Qt::red);
        c.beginRender(600, 400, 40, -20, 4, 2, true); // 10 px left, 5 px down
        QCOMPARE(c.view.pixelColor(290, 205), QColor(Qt::red));
        QCOMPARE(c.renderToken, qint64(2));
        // Pixels drawn at 4 blocks each can't be shifted into place at 8, so the carry flag is
        // ignored and the picture starts from the blank colour.
        c.beginRender(600, 400, 40, -20, 8, 3, true); // another scale: blank
        QCOMPARE(c.view.pixelColor(290, 205), QColor(QStringLiteral("#E8EFFB")));
    }

    void labelDensity_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("showAll");
        QTest::addColumn<int>("plain");
        // The rows sit on both sides of two limits: up to 20 structures each get a pill without
        // asking, and with all labels switched on pills last up to 30, then turn compact. The last
        // column is for structures neither selected nor hovered.
        QTest::newRow("20 get pills") << 20 << false << int(Label::Pill);
        QTest::newRow("21 thinned") << 21 << false << int(Label::None);
        QTest::newRow("30 with all labels") << 30 << true << int(Label::Pill);
        QTest::newRow("31 with all labels") << 31 << true << int(Label::Compact);
    }

    void labelDensity()
    {
        QFETCH(int, count);
        QFETCH(bool, showAll);
        QFETCH(int, plain);
        MapCanvas c;
        const QColor background(32, 48, 64);
        prepare(&c, QSize(800, 600), QSize(800, 600), background);
        c.result.structures = gridHits(c, count);
        c.showAllLabels = showAll;
        // The first two structures are the selected and the hovered one. They keep their pill in
        // each row, however many structures there are.
        c.selectedIndex = 0;
        c.hoveredIndex = 1;
        const QImage shot = c.grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int i = 0; i < count; ++i) {
            const StructureHit& h = c.result.structures.at(i);
            const Label expected = i < 2 ? Label::Pill : Label(plain);
            QCOMPARE(int(labelAt(shot, c.toScreen(h.x, h.z), background.rgb())), int(expected));
        }
    }

    // "全部结构" over a crowd: labels that would meet are left out, the
    // selected and hovered ones keep theirs, and spread-out ones all show.
    void crowdedLabelsNeverMeet_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<bool>("allShown");
        // The rows place 50 markers to a line at 14 px, pile all of them on one point, and place 5
        // to a line at 130 px, where there is room for each label.
        QTest::newRow("600, 14 px apart") << 600 << 14 << false;
        QTest::newRow("6000 on one spot") << 6000 << 0 << false;
        QTest::newRow("24, 130 px apart") << 24 << 130 << true;
    }

    void crowdedLabelsNeverMeet()
    {
        QFETCH(int, count);
        QFETCH(int, spacing);
        QFETCH(bool, allShown);
        MapCanvas c;
        prepare(&c, QSize(800, 600), QSize(800, 600));
        const QPointF origin = c.toScreen(0, 0);
        // Spacing 0 would divide by zero; one column puts each structure at (20, 20).
        const int across = spacing > 0 ? 700 / spacing : 1;
        for (int i = 0; i < count; ++i) {
            const QPoint at(20 + spacing * (i % across), 20 + spacing * (i / across));
            c.result.structures.append({i % 2 ? worldgen::kVillage : worldgen::kDesertPyramid, at.x() - int(origin.x()),
                                        at.y() - int(origin.y())});
        }
        c.showAllLabels = true;
        // The selected structure is last in the list and the hovered one in the middle, so a label
        // placed first owes that to its state and not to its position in the list.
        c.selectedIndex = count - 1;
        c.hoveredIndex = count / 2;
        // The picture itself isn't needed: grab() runs the paint that fills drawnLabels.
        c.grab();
        QVERIFY(!c.drawnLabels.isEmpty());
        for (int a = 0; a < c.drawnLabels.size(); ++a)
            for (int b = a + 1; b < c.drawnLabels.size(); ++b)
                QVERIFY2(!c.drawnLabels.at(a).intersects(c.drawnLabels.at(b)), qPrintable(QStringLiteral("%1 meets %2").arg(a).arg(b)));
        // The selected label is placed first, right of its marker.
        const QPointF selected = c.toScreen(c.result.structures.last().x, c.result.structures.last().z);
        QVERIFY(c.drawnLabels.first().contains(selected + QPointF(14, 0)));
        // Counts markers up to 40 px outside the widget too, as their labels can still reach into
        // it. Spread out, each of these must have a label; in a crowd at least one must have been
        // left out.
        int inView = 0;
        for (const StructureHit& h : c.result.structures)
            inView += c.rect().adjusted(-40, -40, 40, 40).contains(c.toScreen(h.x, h.z).toPoint());
        if (allShown)
            QCOMPARE(c.drawnLabels.size(), inView);
        else
            QVERIFY(c.drawnLabels.size() < inView);
    }

    void tooltipFollowsStructureChanges()
    {
        MapCanvas c;
        prepare(&c, QSize(400, 300), QSize(1200, 900));
        c.result.structures = {{worldgen::kVillage, 100, 50}};
        hoverAt(&c, QPoint(20, 20));
        QVERIFY(c.toolTip().isEmpty()); // no structure before and after: nothing changes
        const QPoint on = c.toScreen(100, 50).toPoint();
        hoverAt(&c, on);
        QVERIFY(c.toolTip().endsWith(QStringLiteral("\n坐标 100, 50")));
        QCOMPARE(c.hoveredIndex, 0);
        // A move of (3, 2) stays on the same structure, so the text must be the same to the
        // letter.
        const QString over = c.toolTip();
        hoverAt(&c, on + QPoint(3, 2));
        QCOMPARE(c.toolTip(), over);
        hoverAt(&c, on + QPoint(40, 0));
        QCOMPARE(c.hoveredIndex, -1);
        // Taken at the point where the mouse leaves the structure, since the text is written at
        // that change and keeps that position.
        const QPoint w = c.toWorld(on + QPoint(40, 0));
        const QString off = QStringLiteral("%1, %2　·　右键添加标记").arg(w.x()).arg(w.y());
        QCOMPARE(c.toolTip(), off);
        hoverAt(&c, on + QPoint(60, 10));
        QCOMPARE(c.toolTip(), off); // still off: the words keep the point where it left
    }
};

VR_UI_TEST_MAIN(MapCanvasTest)
#include "tst_mapcanvas.moc"
