/*
 * Drives ModGraphDialog as a user would and checks both what it reports and what it paints. Tests
 * fill a temporary folder with jars, largely through openGraph(), have the graph laid out by
 * showing the window or by sizing the canvas and calling layoutGraph(), and then send mouse and
 * wheel events. Screen positions are worked out from nodeRect(), which is in scene coordinates,
 * through toCanvas(), so they hold for whatever zoom and pan the dialog has at that moment.
 * Painting is checked either by the pixels of a grabbed canvas or by replaying paintGraph() into a
 * recording engine that lists texts and paths.
 */
#include "mods/ModGraphDialog.h"
#include "tests/mods/GraphJars.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/Theme.h"
#include "ui/TooltipOverlay.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPicture>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

// The jars have to be there before the dialog is made, since callers read nodes() straight after.
// A write failure gives a warning and a null pointer, because QVERIFY can't be used in a function
// that returns a value. Empty specs write nothing and give a dialog on an empty folder.
std::unique_ptr<ModGraphDialog> openGraph(QTemporaryDir& dir, const QStringList& specs)
{
    QString error;
    if (!specs.isEmpty() && !graphjars::write(dir.path(), specs, &error)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    return std::make_unique<ModGraphDialog>(dir.path());
}

int indexOf(const ModGraphDialog& d, const QString& id)
{
    for (int i = 0; i < d.nodes().size(); ++i)
        if (d.nodes().at(i).id == id)
            return i;
    return -1;
}

QString zoomText(const ModGraphDialog& d)
{
    return d.findChild<QLabel*>(QStringLiteral("graphZoomLabel"))->text();
}

// A scene point p lands at p * zoom + pan, rounded to a whole pixel; (canvas - pan) / zoom goes
// the other way. The result is stale after a pan or zoom and has to be worked out again.
QPoint toCanvas(const ModGraphDialog& d, const QPointF& scene)
{
    return (scene * d.zoom() + d.pan()).toPoint();
}

// Counts pixels near the colour in a square around the point.
int pixelsNear(const QImage& image, QPoint at, int radius, const QColor& colour, int tolerance)
{
    // The square has 2 * radius + 1 pixels a side, so 7 by 7 for radius 3. Pixels off the image
    // are skipped: near the border a smaller area is searched, and a point far outside gives 0.
    int count = 0;
    for (int y = at.y() - radius; y <= at.y() + radius; ++y)
        for (int x = at.x() - radius; x <= at.x() + radius; ++x) {
            if (!image.rect().contains(x, y))
                continue;
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) <= tolerance && qAbs(c.green() - colour.green()) <= tolerance &&
                qAbs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    return count;
}

// A paint engine that only notes what reaches it: the drawn texts and the
// device-space bounds of every path.
class RecordingEngine : public QPaintEngine {
public:
    // Claiming all features keeps QPainter from replacing shapes with its own emulation before
    // they reach this engine.
    RecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override
    {
        // The transform is kept from the last state change that touched it, since the draw calls
        // bring coordinates from before it is applied.
        if (state.state() & QPaintEngine::DirtyTransform)
            transform = state.transform();
    }
    void drawPath(const QPainterPath& path) override { paths.append(transform.map(path).boundingRect()); }
    // Polygons join the same list as paths, so a count of paths holds whichever way the painter
    // hands a shape over.
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override
    {
        paths.append(transform.map(QPolygonF(QVector<QPointF>(points, points + count))).boundingRect());
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts.append(item.text()); }
    Type type() const override { return QPaintEngine::User; }

    QTransform transform;
    QList<QRectF> paths;
    QStringList texts;
};

// QPainter gets its engine from a device and asks that device for its size and resolution. 4000 by
// 4000 at 96 dpi gives it plain values with no pixels behind them; the tests read the engine's
// lists once the painter is gone.
class RecordingDevice : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &engine; }
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 4000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt asks for this ratio as an integer scaled by a fixed factor, so the 1 has to be
            // multiplied by it.
            return 1 * QPaintDevice::devicePixelRatioFScale();
        default:
            return 0;
        }
    }
    // paintEngine() is const but has to return a pointer through which the engine can be changed.
    mutable RecordingEngine engine;
};

} // namespace

class ModGraphDialogTest : public QObject {
    Q_OBJECT

private slots:
    // Positions for a canvas of a given size; "id=x" or "id=x,y" per node,
    // and "a-b=d" for the vertical distance from node b down to node a.
    void layout_data()
    {
        QTest::addColumn<QStringList>("specs");
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<int>("nodeCount");
        QTest::addColumn<double>("nodeWidth");
        QTest::addColumn<QStringList>("places");
        QTest::addColumn<QStringList>("gaps");

        // Column k of a band is at 16 + k * pitch. In the 20-level row below the pitch is 229, so
        // c13 is at 16 + 13 * 229 = 2993 and c19, the sixth in its band, at 16 + 5 * 229 = 1161.
        QTest::newRow("empty folder") << QStringList() << QSize(900, 500) << 0 << 176.0 << QStringList()
                                      << QStringList();
        QTest::newRow("one node centred") << QStringList{QStringLiteral("solo")} << QSize(600, 400) << 1 << 176.0
                                          << QStringList{QStringLiteral("solo=16,166")} << QStringList();
        // 20 levels: 14 columns in the first band, the rest below, one band (52 + 12) lower.
        QTest::newRow("20 levels wrap after 14")
            << graphjars::chain(20) << QSize(3200, 700) << 20 << 176.0
            << QStringList{QStringLiteral("c00=16"), QStringLiteral("c01=245"), QStringLiteral("c13=2993"),
                           QStringLiteral("c14=16"), QStringLiteral("c19=1161")}
            << QStringList{QStringLiteral("c14-c00=64"), QStringLiteral("c13-c00=0"), QStringLiteral("c19-c14=0")};
        // 200 pixels don't hold two columns of 176, so each level starts a band of its own at the
        // same x, 64 below the previous one.
        QTest::newRow("narrow canvas, one column per band")
            << graphjars::chain(4) << QSize(200, 300) << 4 << 176.0
            << QStringList{QStringLiteral("c00=16"), QStringLiteral("c01=16"), QStringLiteral("c03=16")}
            << QStringList{QStringLiteral("c01-c00=64"), QStringLiteral("c03-c02=64")};
        // 52 is the node height of 40 plus a gap of 12. The jars are listed as charlie, Alpha,
        // bravo, so the expected order can't come from the listing; lib is at level 0 and gets the
        // left column.
        QTest::newRow("column of three, 52 apart, sorted by label")
            << QStringList{QStringLiteral("lib=Library"), QStringLiteral("c=charlie:lib"),
                           QStringLiteral("a=Alpha:lib"), QStringLiteral("b=bravo:lib")}
            << QSize(1200, 500) << 4 << 176.0 << QStringList{QStringLiteral("lib=16"), QStringLiteral("a=316")}
            << QStringList{QStringLiteral("b-a=52"), QStringLiteral("c-b=52")};
        // Two columns could spread much further over 1200 pixels; the cap holds the second at 16 +
        // 300 = 316.
        QTest::newRow("pitch above 300 becomes 300")
            << QStringList{QStringLiteral("base"), QStringLiteral("top:base")} << QSize(1200, 500) << 2 << 176.0
            << QStringList{QStringLiteral("base=16"), QStringLiteral("top=316")}
            << QStringList{QStringLiteral("top-base=0")};
        // Here the canvas width decides: the second column starts at 16 + 250 = 266, which leaves
        // 466 - 266 - 176 = 24 pixels to its right.
        QTest::newRow("pitch from the area between 202 and 300")
            << QStringList{QStringLiteral("base"), QStringLiteral("top:base")} << QSize(466, 400) << 2 << 176.0
            << QStringList{QStringLiteral("base=16"), QStringLiteral("top=266")} << QStringList();
        const QString longName = QString(200, QLatin1Char('W'));
        // The label would need far more, but the node width stops at 320. The smallest pitch grows
        // with the node, by the same 26 as in 176 + 26 = 202, so 320 + 26 = 346 overrules the 300
        // cap and top is at 16 + 346 = 362.
        QTest::newRow("200-character label, width and pitch from it")
            << QStringList{QStringLiteral("base=") + longName, QStringLiteral("top:base")} << QSize(1600, 500) << 2
            << 320.0 << QStringList{QStringLiteral("base=16"), QStringLiteral("top=362")} << QStringList();
    }

    void layout()
    {
        QFETCH(QStringList, specs);
        QFETCH(QSize, canvas);
        QFETCH(int, nodeCount);
        QFETCH(double, nodeWidth);
        QFETCH(QStringList, places);
        QFETCH(QStringList, gaps);

        QTemporaryDir dir;
        auto dialog = openGraph(dir, specs);
        QVERIFY(dialog);
        QCOMPARE(dialog->nodes().size(), nodeCount);
        // The window isn't shown, so Qt holds the resize event back. The new size is in effect,
        // but the layout for it has to be asked for.
        dialog->canvas()->resize(canvas);
        dialog->layoutGraph();
        QCOMPARE(dialog->nodeWidth(), nodeWidth);
        for (int i = 0; i < dialog->nodes().size(); ++i)
            QCOMPARE(dialog->nodeRect(i).size(), QSizeF(nodeWidth, 40));
        for (const QString& place : places) {
            const int i = indexOf(*dialog, place.section(QLatin1Char('='), 0, 0));
            QVERIFY2(i >= 0, qPrintable(place));
            const QStringList xy = place.section(QLatin1Char('='), 1).split(QLatin1Char(','));
            QCOMPARE(dialog->nodes().at(i).pos.x(), xy.at(0).toDouble());
            if (xy.size() > 1)
                QCOMPARE(dialog->nodes().at(i).pos.y(), xy.at(1).toDouble());
        }
        for (const QString& gap : gaps) {
            const int a = indexOf(*dialog, gap.section(QLatin1Char('-'), 0, 0));
            // The second id ends at "=" and the first at the first "-", so the first id in a gap
            // must have no "-" of its own.
            const int b = indexOf(*dialog, gap.section(QLatin1Char('-'), 1).section(QLatin1Char('='), 0, 0));
            QVERIFY2(a >= 0 && b >= 0, qPrintable(gap));
            QCOMPARE(dialog->nodes().at(a).pos.y() - dialog->nodes().at(b).pos.y(),
                     gap.section(QLatin1Char('='), 1).toDouble());
        }
    }

    void emptyFolder()
    {
        QTemporaryDir dir;
        auto dialog = openGraph(dir, {});
        QVERIFY(uitest::showWindow(dialog.get(), QSize(940, 640)));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("toolTitle"))->text(), QStringLiteral("模组依赖图"));
        bool found = false;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            found |= label->text() == QStringLiteral("mods 目录里还没有模组。安装几个模组后再回来看依赖关系。");
        QVERIFY(found);
        QCOMPARE(zoomText(*dialog), QStringLiteral("100%"));
        // With no nodes there is nothing to fit, and the zoom must stay at 1.
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("graphFit")), Qt::LeftButton);
        QCOMPARE(dialog->zoom(), 1.0);
        QCOMPARE(zoomText(*dialog), QStringLiteral("100%"));
        QCOMPARE(dialog->minimumSize(), QSize(760, 520));
    }

    void summaryAndZoom()
    {
        QTemporaryDir dir;
        // The 3 mods are a, b and lib2; the missing lib isn't counted. The 3 dependencies are a to
        // lib, b to a and b to lib, as minecraft is a platform id and gives no edge.
        auto dialog = openGraph(dir, {QStringLiteral("a=Alpha:lib,minecraft"), QStringLiteral("b:a,lib"),
                                      QStringLiteral("lib2")});
        QVERIFY(uitest::showWindow(dialog.get(), QSize(940, 640)));
        bool found = false;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            found |= label->text().startsWith(QStringLiteral("共 3 个模组、3 条依赖。"));
        QVERIFY(found);
        QVERIFY(dialog->zoom() <= 1.15);
        QWidget* canvas = dialog->canvas();
        // Halved in whole numbers, as QRect::center() does it. If the point were half a pixel off
        // the one the buttons zoom about, the scene point would move by about 0.08 in a step of
        // 1.2 and fail the 1e-6 checks below.
        const QPointF centre((canvas->width() - 1) / 2, (canvas->height() - 1) / 2);
        // The fitted zoom depends on the window, so this starts from exactly 1: five notches of
        // 1.15 then give 1.15^5 = 2.011, shown as 201%.
        dialog->zoomAt(1.0, centre);
        for (int i = 0; i < 5; ++i)
            QVERIFY(uitest::wheel(canvas, 120));
        QCOMPARE(zoomText(*dialog), QStringLiteral("201%"));
        // Twenty more notches would multiply the zoom by about 16. It has to stop at exactly 3
        // instead, and likewise at 0.25 on the way down.
        for (int i = 0; i < 20; ++i)
            uitest::wheel(canvas, 120, 0, QPoint(30, 40));
        QCOMPARE(dialog->zoom(), 3.0);
        QCOMPARE(zoomText(*dialog), QStringLiteral("300%"));
        for (int i = 0; i < 40; ++i)
            uitest::wheel(canvas, -120, 0, QPoint(200, 100));
        QCOMPARE(dialog->zoom(), 0.25);
        QCOMPARE(zoomText(*dialog), QStringLiteral("25%"));

        // The buttons step by 1.2 about the canvas centre: the scene point there stays.
        dialog->zoomAt(1.0, centre);
        const QPointF before = (centre - dialog->pan()) / dialog->zoom();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("graphZoomIn")), Qt::LeftButton);
        QVERIFY(qAbs(dialog->zoom() - 1.2) < 1e-9);
        QCOMPARE(zoomText(*dialog), QStringLiteral("120%"));
        QVERIFY(((centre - dialog->pan()) / dialog->zoom() - before).manhattanLength() < 1e-6);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("graphZoomOut")), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("graphZoomOut")), Qt::LeftButton);
        // One step in and two out leave 1.2 / 1.2 / 1.2 = 0.833.
        QVERIFY(qAbs(dialog->zoom() - 1 / 1.2) < 1e-9);
        QCOMPARE(zoomText(*dialog), QStringLiteral("83%"));
        QVERIFY(((centre - dialog->pan()) / dialog->zoom() - before).manhattanLength() < 1e-6);
    }

    void fitNeverAbove115_data()
    {
        QTest::addColumn<QStringList>("specs");
        // A single node could be enlarged far beyond 1.15 before it filled a window of 1400 by
        // 1000, so this row tries the upper limit.
        QTest::newRow("one node") << QStringList{QStringLiteral("alone")};
        QTest::newRow("forty mods") << graphjars::forty();
    }

    void fitNeverAbove115()
    {
        QFETCH(QStringList, specs);
        QTemporaryDir dir;
        auto dialog = openGraph(dir, specs);
        QVERIFY(uitest::showWindow(dialog.get(), QSize(1400, 1000)));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("graphFit")), Qt::LeftButton);
        QVERIFY(dialog->zoom() <= 1.15);
        QVERIFY(dialog->zoom() >= 0.25);
        // A fit hands the view back to the dialog, which is what lets a later resize fit it again.
        QVERIFY(!dialog->userAdjusted());
        // Every node is on the canvas after a fit.
        for (int i = 0; i < dialog->nodes().size(); ++i) {
            const QRectF r = dialog->nodeRect(i);
            QVERIFY(dialog->canvas()->rect().contains(toCanvas(*dialog, r.topLeft())));
            QVERIFY(dialog->canvas()->rect().contains(toCanvas(*dialog, r.bottomRight())));
        }
    }

    // 3 + 2 pixels stay under the 5-pixel threshold: a click, and a pan by that much.
    void smallDragIsClickAndPan()
    {
        QTemporaryDir dir;
        auto dialog = openGraph(dir, {QStringLiteral("a=Alpha:lib")});
        QVERIFY(uitest::showWindow(dialog.get(), QSize(940, 640)));
        QSignalSpy clicked(dialog.get(), &ModGraphDialog::nodeClicked);
        QWidget* canvas = dialog->canvas();
        const int a = indexOf(*dialog, QStringLiteral("a"));
        const QPoint at = toCanvas(*dialog, dialog->nodeRect(a).center());
        const QPointF panBefore = dialog->pan();
        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, at);
        // Two moves, so the pan has to add up to exactly (3, 2), neither losing the first step nor
        // counting it twice. The canvas pans even when the release still counts as a click.
        uitest::drag(canvas, at + QPoint(3, 0));
        uitest::drag(canvas, at + QPoint(3, 2));
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, at + QPoint(3, 2));
        QCOMPARE(dialog->pan() - panBefore, QPointF(3, 2));
        QVERIFY(dialog->userAdjusted());
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toString(), QStringLiteral("a"));
        QCOMPARE(clicked.at(0).at(1).toString(), QStringLiteral("Alpha"));

        // Six pixels are a drag only.
        const QPoint again = toCanvas(*dialog, dialog->nodeRect(a).center());
        // The node moved with the first pan, hence the new point. 4 + 2 = 6 is over the limit, so
        // this release gives no second signal.
        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, again);
        uitest::drag(canvas, again + QPoint(4, 2));
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, again + QPoint(4, 2));
        QCOMPARE(clicked.size(), 1);
    }

    void clicks()
    {
        QTemporaryDir dir;
        // No jar provides absent-lib, so its node has no display name and the signal carries the
        // id in both arguments.
        auto dialog = openGraph(dir, {QStringLiteral("a=Alpha:absent-lib")});
        QVERIFY(uitest::showWindow(dialog.get(), QSize(940, 640)));
        QSignalSpy clicked(dialog.get(), &ModGraphDialog::nodeClicked);
        QWidget* canvas = dialog->canvas();
        const int missing = indexOf(*dialog, QStringLiteral("absent-lib"));
        QVERIFY(dialog->nodes().at(missing).missing);
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier,
                          toCanvas(*dialog, dialog->nodeRect(missing).center()));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toString(), QStringLiteral("absent-lib"));
        QCOMPARE(clicked.at(0).at(1).toString(), QStringLiteral("absent-lib"));
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(clicked.size(), 1);
    }

    void hoverHighlights()
    {
        QTemporaryDir dir;
        auto dialog = openGraph(dir, {QStringLiteral("lib=Library"), QStringLiteral("a=Alpha:lib")});
        QVERIFY(uitest::showWindow(dialog.get(), QSize(940, 640)));
        QWidget* canvas = dialog->canvas();
        const int a = indexOf(*dialog, QStringLiteral("a"));
        const int lib = indexOf(*dialog, QStringLiteral("lib"));
        // The edge's midpoint: the curve is symmetric about it.
        const QRectF ra = dialog->nodeRect(a);
        const QRectF rl = dialog->nodeRect(lib);
        // The edge runs from the left side of a to the right side of lib, because dependencies sit
        // in the columns further left.
        const QPoint mid = toCanvas(*dialog, (QPointF(ra.left(), ra.center().y()) + QPointF(rl.right(), rl.center().y())) / 2);
        const QColor accentBlue(QStringLiteral("#167cd6"));
        // None of the accent colour may be there beforehand, or finding it after the hover would
        // prove nothing.
        QCOMPARE(pixelsNear(canvas->grab().toImage(), mid, 3, accentBlue, 40), 0);

        uitest::hover(canvas, toCanvas(*dialog, ra.center()));
        QCOMPARE(dialog->hoveredId(), QStringLiteral("a"));
        QCOMPARE(dialog->toolTip(), QStringLiteral("Alpha\na"));
        QImage hovered = canvas->grab().toImage();
        QVERIFY(pixelsNear(hovered, mid, 3, accentBlue, 40) > 0);
        // 20 right and 3 down from the corner is inside the box but above the label, so the pixels
        // show the fill alone. themePick() takes the dark theme's colour first.
        QVERIFY(pixelsNear(hovered, toCanvas(*dialog, ra.topLeft() + QPointF(20, 3)), 1, themePick("#1C2F4D", "#E3ECFD"), 6) > 0);

        // Off the nodes, then out of the canvas: both clear.
        uitest::hover(canvas, QPoint(3, 3));
        QVERIFY(dialog->hoveredId().isEmpty());
        QVERIFY(dialog->toolTip().isEmpty());
        // Hovering the other end has to light the same edge: incoming and outgoing ones both
        // count.
        uitest::hover(canvas, toCanvas(*dialog, rl.center()));
        QCOMPARE(dialog->toolTip(), QStringLiteral("Library\nlib"));
        QVERIFY(pixelsNear(canvas->grab().toImage(), mid, 3, accentBlue, 40) > 0);
        uitest::unhover(canvas);
        QVERIFY(dialog->hoveredId().isEmpty());
        QVERIFY(dialog->toolTip().isEmpty());
        QCOMPARE(pixelsNear(canvas->grab().toImage(), mid, 3, accentBlue, 40), 0);
    }

    // Two jars declaring one id: the summary names both files, both nodes
    // are framed in the warning colour and the tip says what clashes.
    void duplicateIdsWarn()
    {
        QTemporaryDir dir;
        // The jars are written as m00000.jar, m00001.jar and so on in the order given, which is
        // where the names in the warning come from.
        auto dialog = openGraph(dir, {QStringLiteral("sodium=Sodium"), QStringLiteral("sodium=Sodium"),
                                      QStringLiteral("lithium")});
        QVERIFY(uitest::showWindow(dialog.get(), QSize(940, 640)));
        auto* warning = dialog->findChild<QLabel*>(QStringLiteral("graphDuplicates"));
        QVERIFY(warning);
        QVERIFY(warning->isVisible());
        QCOMPARE(warning->text(), QStringLiteral("重复的模组 id：sodium（m00000.jar、m00001.jar）。"
                                                 "游戏遇到重复的 id 会拒绝启动，请只留下其中一个 jar。"));
        QWidget* canvas = dialog->canvas();
        const QImage image = canvas->grab().toImage();
        const QColor amber = themePick("#E0A93B", "#9A6400");
        // Goes by index, as indexOf() would return node 0 for both. The frame is sampled at the
        // middle of the top side.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(dialog->nodes().at(i).duplicate);
            const QRectF r = dialog->nodeRect(i);
            QVERIFY2(pixelsNear(image, toCanvas(*dialog, QPointF(r.center().x(), r.top())), 2, amber, 40) > 0,
                     qPrintable(QString::number(i)));
        }
        const int plain = indexOf(*dialog, QStringLiteral("lithium"));
        const QRectF r = dialog->nodeRect(plain);
        QCOMPARE(pixelsNear(image, toCanvas(*dialog, QPointF(r.center().x(), r.top())), 2, amber, 40), 0);

        uitest::hover(canvas, toCanvas(*dialog, dialog->nodeRect(1).center()));
        QCOMPARE(dialog->toolTip(), QStringLiteral("Sodium\nsodium\n重复：m00000.jar、m00001.jar"));

        QTemporaryDir clean;
        auto fine = openGraph(clean, {QStringLiteral("a"), QStringLiteral("b:a")});
        QVERIFY(uitest::showWindow(fine.get(), QSize(940, 640)));
        QVERIFY(!fine->findChild<QLabel*>(QStringLiteral("graphDuplicates"))->isVisible());
    }

    // The tip bubble asks the widget under the pointer: the canvas carries
    // the hovered node's tip, and it goes with the hover.
    void hoverTipShowsOverTheCanvas()
    {
        TooltipOverlay::install();
        QTemporaryDir dir;
        auto dialog = openGraph(dir, {QStringLiteral("lib=Library"), QStringLiteral("a=Alpha:lib")});
        QVERIFY(uitest::showWindow(dialog.get(), QSize(940, 640)));
        QWidget* canvas = dialog->canvas();
        const QPoint at = toCanvas(*dialog, dialog->nodeRect(indexOf(*dialog, QStringLiteral("a"))).center());
        uitest::hover(canvas, at);
        // Qt sends this event itself once the pointer has rested for a while; sending it by hand
        // saves the wait.
        QHelpEvent ask(QEvent::ToolTip, at, canvas->mapToGlobal(at));
        QApplication::sendEvent(canvas, &ask);
        QVERIFY(TooltipOverlay::instance()->isShown());
        QCOMPARE(TooltipOverlay::instance()->lines(), (QStringList{"Alpha", "a"}));
        uitest::hover(canvas, QPoint(3, 3));
        QVERIFY(canvas->toolTip().isEmpty());
        QHelpEvent again(QEvent::ToolTip, QPoint(3, 3), canvas->mapToGlobal(QPoint(3, 3)));
        QApplication::sendEvent(canvas, &again);
        QTRY_VERIFY(!TooltipOverlay::instance()->isShown());
    }

    void escapeCloses()
    {
        QTemporaryDir dir;
        // On the heap and without a smart pointer, since WA_DeleteOnClose makes the dialog delete
        // itself on closing and a second owner would delete it again. The QPointer turns null when
        // that happens.
        auto* dialog = new ModGraphDialog(dir.path());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<ModGraphDialog> alive(dialog);
        QVERIFY(uitest::showWindow(dialog, QSize(940, 640)));
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        // A click on bare canvas comes first, so that Escape is also shown to work after the
        // canvas was used.
        QTest::mouseClick(dialog->canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Escape);
        QTRY_VERIFY(!alive || !alive->isVisible());
        // Closing hides the window at once, but the deletion comes later from the event loop, so
        // it gets a wait of its own.
        QTRY_VERIFY(!alive);
    }

    // A frame panned from the cached layer is the frame drawn afresh, and
    // the canvas behind the boxes follows the theme. Zoomed in, the layer
    // holds only the view's surroundings, so a long drag passes its edge.
    void pannedFrameMatchesAFreshOne_data()
    {
        QTest::addColumn<QStringList>("specs");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPoint>("drag");
        QStringList column;   // one tall level: at 300 % more than the layer holds
        for (int i = 0; i < 200; ++i)
            column << QStringLiteral("m%1=Mod %1").arg(i, 3, 10, QLatin1Char('0'));
        // A zoom of 0 keeps the fitted view; the test zooms only for values above it.
        QTest::newRow("fitted") << graphjars::forty() << 0.0 << QPoint(37, 23);
        // 200 mods without dependencies share level 0: 200 * 52 = 10400 scene units, or about
        // 31200 pixels at 300 %, against a drag of 4000.
        QTest::newRow("zoomed in, past the layer") << column << 3.0 << QPoint(0, -4000);
    }

    void pannedFrameMatchesAFreshOne()
    {
        QFETCH(QStringList, specs);
        QFETCH(double, zoom);
        QFETCH(QPoint, drag);
        QTemporaryDir dir;
        auto dialog = openGraph(dir, specs);
        QVERIFY(uitest::showWindow(dialog.get(), QSize(940, 640)));
        QWidget* canvas = dialog->canvas();
        if (zoom > 0) {
            dialog->zoomAt(zoom, QPointF(canvas->width() / 2, 0));
            dialog->layoutGraph();   // drawn at the new step at once
        }
        const QPoint at(canvas->width() / 2, canvas->height() / 2);
        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, at);
        for (int step = 1; step <= 20; ++step) {
            // The offset is counted from the press each time and multiplied before it is divided,
            // so rounding doesn't add up and step 20 is the whole drag.
            uitest::drag(canvas, at + drag * step / 20);
            // update() could merge the moves into one frame; repaint() paints at each of the 20
            // steps.
            canvas->repaint();
        }
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, at + drag);
        const QImage panned = canvas->grab().toImage();
        dialog->layoutGraph();   // the same places, but the layer is drawn again
        const QImage fresh = canvas->grab().toImage();
        QCOMPARE(panned.size(), fresh.size());
        int differ = 0;
        for (int y = 0; y < fresh.height(); ++y)
            for (int x = 0; x < fresh.width(); ++x)
                differ += panned.pixel(x, y) != fresh.pixel(x, y);
        QCOMPARE(differ, 0);
        int boxPixels = 0;   // the frame shows boxes, not only the canvas
        const QRgb boxFill = themePick("#222B38", "#FFFFFF").rgb();
        for (int y = 0; y < fresh.height(); y += 2)
            for (int x = 0; x < fresh.width(); x += 2)
                boxPixels += fresh.pixel(x, y) == boxFill;
        QVERIFY2(boxPixels > 200, qPrintable(QString::number(boxPixels)));
        // 12 pixels in from the lower right corner there should be bare canvas, with a grey value
        // below 60 in the dark theme and only there.
        const QColor back = fresh.pixelColor(canvas->width() - 12, canvas->height() - 12);
        QCOMPARE(qGray(back.rgb()) < 60, themeDark);
    }

    // A large graph's layer comes from a worker once laid out; the canvas
    // then shows what drawing it on the paint path shows.
    void workerLayerMatchesThePaintPath()
    {
        QTemporaryDir dir;
        auto painted = openGraph(dir, graphjars::forty());
        QVERIFY(painted);
        // The forty mods stay within the limit, so this dialog draws its layer while painting and
        // nothing may be pending once it is shown.
        QVERIFY(painted->edges().size() <= ModGraphDialog::kLayerWorkerEdges);
        QVERIFY(uitest::showWindow(painted.get(), QSize(940, 640)));
        QVERIFY(!painted->layerPending());
        const QImage direct = painted->canvas()->grab().toImage();
        painted.reset();

        auto worked = std::make_unique<ModGraphDialog>(dir.path());
        // Set before the window is shown, as showing it lays out and paints. With the limit at 0 a
        // single edge is enough for the worker to be used.
        worked->setLayerWorkerEdges(0);
        QVERIFY(uitest::showWindow(worked.get(), QSize(940, 640)));
        QTRY_VERIFY(!worked->layerPending());
        QApplication::processEvents();
        const QImage fromWorker = worked->canvas()->grab().toImage();
        QCOMPARE(fromWorker.size(), direct.size());
        QVERIFY(fromWorker == direct);

        // A new layout is drawn aside again and shows the same.
        worked->layoutGraph();
        // Paints at once, so that the wait below follows a frame of the new layout instead of
        // ending on the old state.
        worked->canvas()->repaint();
        QTRY_VERIFY(!worked->layerPending());
        QApplication::processEvents();
        QVERIFY(worked->canvas()->grab().toImage() == direct);
    }

    // A normal node's label stands out from its fill: dark on white in the
    // light theme, light on a dark box in the dark one.
    void labelReadable()
    {
        QTemporaryDir dir;
        auto dialog = openGraph(dir, {QStringLiteral("wide=WWWWWWWWWW")});
        QVERIFY(uitest::showWindow(dialog.get(), QSize(940, 640)));
        const QImage image = dialog->canvas()->grab().toImage();
        const QRectF r = dialog->nodeRect(0);
        const QPoint from = toCanvas(*dialog, r.topLeft() + QPointF(10, 8));
        const QPoint to = toCanvas(*dialog, r.bottomRight() - QPointF(8, 8));
        int ink = 0;
        int paper = 0;
        for (int y = from.y(); y <= to.y(); ++y)
            for (int x = from.x(); x <= to.x(); ++x) {
                const int v = qGray(image.pixel(x, y));
                // Grey values between the two limits, such as smoothed letter edges, count as
                // neither ink nor paper.
                ink += themeDark ? v > 200 : v < 90;
                paper += themeDark ? v < 60 : v > 245;
            }
        QVERIFY2(ink > 20, qPrintable(QString::number(ink)));
        QVERIFY(paper > ink);
    }

    void resizeKeepsZoomUntilFit()
    {
        QTemporaryDir dir;
        auto dialog = openGraph(dir, graphjars::forty());
        QVERIFY(uitest::showWindow(dialog.get(), QSize(940, 640)));
        const double fitted = dialog->zoom();
        // This fit has to lie below the cap of 1.15, or the larger window further down couldn't
        // give a larger zoom.
        QVERIFY(fitted < 1.15);
        // Zooming by hand makes the view the user's own, so the resize that follows may not fit it
        // again.
        dialog->zoomAt(1.7, QPointF(100, 100));
        dialog->resize(1200, 800);
        QTRY_COMPARE(dialog->canvas()->width() > 1000, true);
        QCOMPARE(dialog->zoom(), 1.7);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("graphFit")), Qt::LeftButton);
        const double bigFit = dialog->zoom();
        QVERIFY(bigFit > fitted);
        dialog->resize(940, 640);
        QTRY_COMPARE(dialog->canvas()->width() < 1000, true);
        QVERIFY(qAbs(dialog->zoom() - fitted) < 1e-9);
        QVERIFY(!dialog->userAdjusted());
    }

    // Items whose boxes lie wholly outside the visible rectangle are not drawn.
    void culling()
    {
        QTemporaryDir dir;
        auto dialog = openGraph(dir, graphjars::forty());
        QVERIFY(dialog);
        dialog->canvas()->resize(1600, 900);
        dialog->layoutGraph();
        // The first level column only, with the margin the canvas adds.
        const QRectF column = dialog->nodeRect(indexOf(*dialog, QStringLiteral("mod00")));
        // 20 wide, starting 5 left of the nodes: the next column is at least 202 further on and
        // stays out.
        const QRectF visible(column.left() - 5, -1000, 20, 4000);
        // The drawing is recorded first and then replayed into the engine. Each painter lives in a
        // block of its own, because what it drew is complete only once it has ended.
        QPicture picture;
        {
            QPainter painter(&picture);
            dialog->paintGraph(painter, visible);
        }
        RecordingDevice device;
        {
            QPainter painter(&device);
            picture.play(&painter);
        }
        QSet<QString> expectedTexts;
        int expectedNodes = 0;
        for (int i = 0; i < dialog->nodes().size(); ++i)
            if (dialog->nodeRect(i).intersects(visible)) {
                expectedTexts.insert(dialog->nodes().at(i).label);
                ++expectedNodes;
            }
        int expectedEdges = 0;
        // An edge is judged by the box around both its nodes, so it is expected even where that
        // box meets the rectangle and the curve itself does not.
        for (const auto& e : dialog->edges())
            expectedEdges += (dialog->nodeRect(e.first) | dialog->nodeRect(e.second)).intersects(visible);
        // If nothing or everything were expected, the counts below could match without any
        // culling.
        QVERIFY(expectedNodes > 0 && expectedNodes < dialog->nodes().size());
        QVERIFY(expectedEdges > 0 && expectedEdges < dialog->edges().size());
        // The set tells which labels were drawn; the size after it catches a label drawn twice.
        QCOMPARE(QSet<QString>(device.engine.texts.begin(), device.engine.texts.end()), expectedTexts);
        QCOMPARE(device.engine.texts.size(), expectedNodes);
        // A node is one path, an edge a curve and an arrowhead.
        QCOMPARE(device.engine.paths.size(), expectedNodes + 2 * expectedEdges);
    }

    void hostileJars()
    {
        QTemporaryDir dir;
        // A 70 KiB id with no name beside it: the node width must still end at 320.
        const QString hugeId = QString(70 * 1024, QLatin1Char('x'));
        QList<pyjars::Jar> jars{
            {dir.filePath(QStringLiteral("huge.jar")),
             {{QStringLiteral("fabric.mod.json"), graphjars::fabricJson(hugeId, QString(), {})}}},
            {dir.filePath(QStringLiteral("dots.jar")),
             {{QStringLiteral("fabric.mod.json"), graphjars::fabricJson(QStringLiteral("dots"), QStringLiteral("../../etc/passwd"), {})}}},
            {dir.filePath(QStringLiteral("markup.jar")),
             {{QStringLiteral("fabric.mod.json"),
               graphjars::fabricJson(QStringLiteral("markup"), QStringLiteral("<b>Bold</b><img src=x>"), {})}}}};
        // Each of these asks for a different absent id, so they add 2000 mods and 2000 missing
        // nodes: 3 + 2000 = 2003 mods and 2003 + 2000 = 4003 nodes.
        for (int i = 0; i < 2000; ++i)
            jars.append({dir.filePath(QStringLiteral("bulk%1.jar").arg(i)),
                         {{QStringLiteral("fabric.mod.json"),
                           graphjars::fabricJson(QStringLiteral("bulk%1").arg(i), QString(),
                                                 {QStringLiteral("gone%1").arg(i)})}}});
        QString error;
        QVERIFY2(pyjars::write(jars, &error), qPrintable(error));
        ModGraphDialog dialog(dir.path());
        QCOMPARE(dialog.mods().size(), 2003);
        QVERIFY(uitest::showWindow(&dialog, QSize(940, 640)));
        QCOMPARE(dialog.nodes().size(), 4003);
        QVERIFY(dialog.nodeWidth() >= 176 && dialog.nodeWidth() <= 320);
        QVERIFY(!dialog.canvas()->grab().isNull());
        const int markup = indexOf(dialog, QStringLiteral("markup"));
        QVERIFY(markup >= 0);
        dialog.zoomAt(1.0, QPointF());
        dialog.hoverAt(dialog.nodeRect(markup).center());
        QCOMPARE(dialog.toolTip(), QStringLiteral("<b>Bold</b><img src=x>\nmarkup"));
        // Drawn as text: the recorded label keeps its tags.
        QPicture picture;
        {
            QPainter painter(&picture);
            // Passing the node's own box as the visible rectangle keeps the thousands of other
            // nodes out of the recording.
            dialog.paintGraph(painter, dialog.nodeRect(markup));
        }
        RecordingDevice device;
        {
            QPainter painter(&device);
            picture.play(&painter);
        }
        QVERIFY(device.engine.texts.contains(QStringLiteral("<b>Bold</b><img src=x>")));
    }
};

VR_UI_TEST_MAIN(ModGraphDialogTest)
#include "tst_modgraphdialog.moc"
