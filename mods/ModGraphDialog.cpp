/*
 * Shows the installed mods' dependencies as boxes and arrows on a canvas that can be dragged,
 * zoomed, hovered and clicked. The jars are read and turned into a graph once; layoutGraph then
 * gives each node a scene position, and m_zoom and m_pan map the scene to the canvas as point *
 * zoom + pan. Edges and boxes are kept in a cached picture, the layer, while highlights and labels
 * are drawn over it at each paint. A layer is valid only for the layout generation, theme, zoom
 * and sub-pixel offset it was drawn with. For large graphs a worker thread may draw it from a
 * GraphPaintData copy, and paintCanvas picks up the result.
 */
#include "mods/ModGraphDialog.h"

#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QFutureWatcher>
#include <QPainter>
#include <QtConcurrent>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

// The drawing surface: a bare widget that hands its events to the dialog.
class GraphCanvas : public QWidget {
public:
    explicit GraphCanvas(QWidget* parent)
        : QWidget(parent)
    {
    }
    ~GraphCanvas() override = default;

    // Each callback is tested before it is called, so events that arrive before the dialog has set
    // them do nothing.
    std::function<void(QPainter&, const QRect&)> onPaint;
    std::function<void(const QPoint&)> onHover;
    std::function<void()> onResized;
    std::function<void(QWheelEvent*, const QPoint&)> onWheel;
    std::function<void(const QPoint&)> onDrag;
    std::function<void(const QPoint&)> onClick;

    // lastPos is the pointer position at the previous event of a drag, from which the next step is
    // measured; pressPos stays where the button went down.
    QPoint lastPos;
    QPoint pressPos;
    // Set once a press has travelled too far to be a click, and kept until the next press even if
    // the pointer returns.
    bool moved = false;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        QWidget::mousePressEvent(event);
        if (event->button() != Qt::LeftButton)
            return;
        moved = false;
        pressPos = lastPos = event->localPos().toPoint();
        setCursor(Qt::ClosedHandCursor);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QWidget::mouseReleaseEvent(event);
        if (event->button() != Qt::LeftButton)
            return;
        setCursor(Qt::ArrowCursor);
        // Only a press that stayed near its starting point counts as a click, so letting go after
        // a drag does not activate the node underneath.
        if (!moved && onClick)
            onClick(event->localPos().toPoint());
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        QWidget::mouseMoveEvent(event);
        const QPoint pos = event->localPos().toPoint();
        if (event->buttons() & Qt::LeftButton) {
            // Distance is the sum of both axes: 3 across and 2 down is 5 and still a click, one
            // pixel more makes it a drag. Panning does not wait for this limit; it only decides
            // what the release means.
            if (std::abs(pos.x() - pressPos.x()) + std::abs(pos.y() - pressPos.y()) > 5)
                moved = true;
            if (onDrag)
                onDrag(pos - lastPos);
            // Hover is left alone while the left button is down, so the highlight does not jump
            // from node to node during a drag.
            lastPos = pos;
        } else if (onHover) {
            onHover(pos);
        }
    }

    void wheelEvent(QWheelEvent* event) override
    {
        if (onWheel)
            onWheel(event, event->position().toPoint());
        // Accepting the event keeps the wheel from also reaching the parent widgets.
        event->accept();
    }

    // A point outside the canvas points at no node.
    void leaveEvent(QEvent* event) override
    {
        QWidget::leaveEvent(event);
        if (onHover)
            onHover(QPoint(-1, -1));
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The whole canvas is passed on, not just the exposed part, since the dialog derives the
        // visible scene area from this rectangle.
        if (onPaint)
            onPaint(painter, QRect(0, 0, width(), height()));
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (onResized)
            onResized();
    }
};

namespace {

// Distance from the top of one box to the top of the next in a column, the gap between them
// included.
constexpr double kRowStep = 52;
constexpr double kCull = 240;
constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 3.0;
// Fitting enlarges a small graph only this far; zooming by hand can go on up to kMaxZoom.
constexpr double kMaxFitZoom = 1.15;
// A layer over the whole scene up to this many pixels; past it, the view and
// one view's width and height around it.
constexpr qint64 kWholeLayerPixels = 12LL * 1024 * 1024;   // 48 MB at four bytes a pixel
// Labels under this many pixels high are not drawn: they cannot be read.
constexpr double kReadableLabelPixels = 7;

QColor canvasColour()
{
    return themePick("#141B26", "#F8FBFF");
}

QColor plainEdgeColour(bool dark)
{
    return dark ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 54);
}

// Used for measuring and shortening the labels as well as for drawing them. If these differed, the
// shortened labels would no longer fit their boxes.
QFont labelFont()
{
    return uiFont(12, 63);
}

QString grey()
{
    return themeColorName(ThemeRole::TextMuted);
}

QColor missingBorder(bool dark)
{
    return QColor(QLatin1String(dark ? "#F2685C" : "#C5372C"));
}

// One of a (dark, light) pair for the theme the drawing was taken in: the
// layer may be drawn on a worker while the theme changes.
QColor pick(bool dark, const char* darkColour, const char* lightColour)
{
    return QColor(QLatin1String(dark ? darkColour : lightColour));
}

// The colours and border width of one box, chosen by nodeLook.
struct NodeLook {
    QColor fill;
    QColor border;
    double borderWidth;
    QColor text;
};

// A missing dependency is red, a mod whose id another jar declares too is
// amber, the hovered one blue; the rest take the theme's card colours.
NodeLook nodeLook(const ModGraphNode& node, bool hovered, bool dark)
{
    const QColor text = pick(dark, "#E7EDF7", "#16202E");
    // The order sets the priority: a missing or duplicate node keeps its warning colours while
    // hovered, and the hover then shows only on its edges.
    if (node.missing)
        return {pick(dark, "#3A2024", "#FBEDEB"), missingBorder(dark), 1.6, pick(dark, "#FFB4AB", "#B3261E")};
    if (node.duplicate)
        return {pick(dark, "#3A2F17", "#FFF4DC"), pick(dark, "#E0A93B", "#9A6400"), 1.6, text};
    if (hovered)
        return {pick(dark, "#1C2F4D", "#E3ECFD"), QColor(QStringLiteral("#167cd6")), 1, text};
    return {pick(dark, "#222B38", "#FFFFFF"), pick(dark, "#3A4558", "#DCE5F4"), 1, text};
}

// Labels come from jars: one line, whatever the jar wrote.
QString oneLine(QString text)
{
    // Works on the by-value copy and swaps characters one for one, so the length is unchanged:
    // "a\r\nb" becomes "a" and "b" with two spaces between.
    for (QChar& c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    return text;
}

} // namespace

// What a frame's edges and boxes are drawn from; a copy (sharing its lists)
// is what a worker draws the layer from while the dialog goes on.
struct GraphPaintData {
    QVector<ModGraphNode> nodes;
    QList<QPair<int, int>> edges;
    // Runs parallel to nodes: entry i is the shortened label of node i.
    QStringList shownLabels;
    double nodeWidth = 176;
    bool dark = false;
    // Hover is kept as an id and not an index, so that all jars declaring the same id light up
    // together. Empty means nothing is hovered.
    QString hoveredId;

    QRectF nodeRect(int index) const
    {
        // Must give the same rectangle as ModGraphDialog::nodeRect, because labels and hit tests
        // use that one while the boxes are drawn from this one.
        return QRectF(nodes.at(index).pos, QSizeF(nodeWidth, ModGraphDialog::kNodeHeight));
    }
    void paintItems(QPainter& painter, const QRectF& visible, bool withLabels, bool withHover) const;
    void paintEdge(QPainter& painter, int index, bool withHover) const;
    void paintNode(QPainter& painter, int index, bool withLabel, bool withHover) const;
};

namespace {

// The layer for a view: edges and boxes of what meets covered (canvas
// pixels, the scene origin at fraction), without labels or hover.
QImage drawLayer(const GraphPaintData& data, const QRect& covered, double zoom, const QPointF& fraction, qreal ratio)
{
    // At least one pixel each way, as a QImage of zero size is null and cannot be painted on. At a
    // ratio of 1.5, a covered area of 900 by 500 needs 1350 by 750 real pixels.
    QImage image(std::max(1, covered.width()) * ratio, std::max(1, covered.height()) * ratio,
                 QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is created, so that the painter works in canvas pixels and the ratio
    // is applied underneath.
    image.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised memory, and the gaps between boxes must let the canvas
    // colour through.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Together with the scaling, a scene point lands at point * zoom + fraction -
    // covered.topLeft(). The next rectangle is the inverse: the covered area in scene units, used
    // to skip what lies outside it.
    painter.translate(-covered.topLeft() + fraction);
    painter.scale(zoom, zoom);
    const QRectF coveredScene((QPointF(covered.topLeft()) - fraction) / zoom, QSizeF(covered.size()) / zoom);
    // The extra scene unit on each side takes in items whose border or smoothed edge just reaches
    // into the picture.
    data.paintItems(painter, coveredScene.adjusted(-1, -1, 1, 1), false, false);
    return image;
}

} // namespace

ModGraphDialog::ModGraphDialog(const QString& modsDir, QWidget* parent)
    : ToolDialog(QStringLiteral("模组依赖图"), parent)
{
    // The canvas does not exist yet at this point, which is why the methods reached from
    // resizeEvent test m_canvas first.
    resize(940, 640);
    m_mods = readModJars(modsDir);
    // Has to come before the labels below, which show the number of edges and the duplicate ids.
    buildGraph();

    auto* layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    m_infoLabel = new QLabel(content());
    m_infoLabel->setWordWrap(true);
    m_infoLabel->setTextFormat(Qt::PlainText);
    m_infoLabel->setStyleSheet(QStringLiteral("color:%1;font-size:11.5px;background:transparent;").arg(grey()));
    m_infoLabel->setText(m_mods.isEmpty()
                             ? QStringLiteral("mods 目录里还没有模组。安装几个模组后再回来看依赖关系。")
                             : QStringLiteral("共 %1 个模组、%2 条依赖。红色节点 = 缺失的前置；加载器、Minecraft、Java 等平台依赖不画出。")
                                   .arg(m_mods.size())
                                   .arg(m_edges.size()));
    layout->addWidget(m_infoLabel);

    m_duplicateLabel = new QLabel(content());
    m_duplicateLabel->setObjectName(QStringLiteral("graphDuplicates"));
    m_duplicateLabel->setWordWrap(true);
    m_duplicateLabel->setTextFormat(Qt::PlainText);
    m_duplicateLabel->setStyleSheet(
        QStringLiteral("color:%1;font-size:11.5px;background:transparent;").arg(themeColor(ThemeRole::Warning).name()));
    QStringList clashes;
    for (const modgraph::DuplicateId& entry : qAsConst(m_duplicates))
        clashes << QStringLiteral("%1（%2）").arg(entry.id, entry.files.join(QStringLiteral("、")));
    m_duplicateLabel->setText(QStringLiteral("重复的模组 id：%1。游戏遇到重复的 id 会拒绝启动，请只留下其中一个 jar。")
                                  .arg(clashes.join(QStringLiteral("；"))));
    m_duplicateLabel->setVisible(!m_duplicates.isEmpty());
    layout->addWidget(m_duplicateLabel);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(6);
    bar->addWidget(new QLabel(QStringLiteral("缩放"), content()));
    QPushButton* zoomOut = makeGraphButton(QStringLiteral("\u2212"), QStringLiteral("graphZoomOut"));
    QPushButton* zoomIn = makeGraphButton(QStringLiteral("+"), QStringLiteral("graphZoomIn"));
    bar->addWidget(zoomOut);
    bar->addWidget(zoomIn);
    m_zoomLabel = new QLabel(QStringLiteral("100%"), content());
    m_zoomLabel->setObjectName(QStringLiteral("graphZoomLabel"));
    m_zoomLabel->setFixedWidth(44);
    m_zoomLabel->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(grey()));
    bar->addWidget(m_zoomLabel);
    auto* fit = new QPushButton(QStringLiteral("适应窗口"), content());
    fit->setObjectName(QStringLiteral("graphFit"));
    fit->setCursor(Qt::PointingHandCursor);
    fit->setFixedSize(76, 26);
    fit->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:1px solid %1;border-radius:7px;"
                                      "color:%2;font-size:11px;padding:0px;}QPushButton:hover{background:%3;}")
                           .arg(themeColor(ThemeRole::Border).name(), themeColor(ThemeRole::TextDim).name(),
                                QStringLiteral("#EAF0FB")));
    bar->addWidget(fit);
    bar->addStretch();
    auto* hint = new QLabel(QStringLiteral("滚轮缩放 · 拖动平移"), content());
    hint->setStyleSheet(QStringLiteral("color:%1;font-size:10px;").arg(grey()));
    bar->addWidget(hint);
    layout->addLayout(bar);

    // Integer division gives a whole pixel as the anchor: a canvas 900 wide yields 449. The canvas
    // is looked up at the time of the click, so the current size counts.
    const auto canvasCentre = [this] {
        return m_canvas ? QPointF((m_canvas->width() - 1) / 2, (m_canvas->height() - 1) / 2) : QPointF();
    };
    connect(zoomOut, &QPushButton::clicked, this, [this, canvasCentre] { zoomAt(m_zoom / 1.2, canvasCentre()); });
    connect(zoomIn, &QPushButton::clicked, this, [this, canvasCentre] { zoomAt(m_zoom * 1.2, canvasCentre()); });
    connect(fit, &QPushButton::clicked, this, &ModGraphDialog::fitToView);

    m_canvas = new GraphCanvas(content());
    m_canvas->setObjectName(QStringLiteral("graphCanvas"));
    // Without tracking, Qt reports moves only while a button is held, and hovering would not work.
    m_canvas->setMouseTracking(true);
    m_canvas->setMinimumHeight(280);
    // paintCanvas fills the whole rectangle itself, rounded card and corners, so no background
    // needs to be erased first.
    m_canvas->setAttribute(Qt::WA_NoSystemBackground);
    m_canvas->onPaint = [this](QPainter& painter, const QRect& rect) { paintCanvas(painter, rect); };
    // zoomAt restarts this single-shot timer at each step. While it runs, paintCanvas scales the
    // old layer; 120 ms after the last step it fires, and the repaint draws a sharp one.
    m_layerTimer = new QTimer(this);
    m_layerTimer->setSingleShot(true);
    m_layerTimer->setInterval(120);
    connect(m_layerTimer, &QTimer::timeout, this, &ModGraphDialog::repaintCanvas);
    m_layerWatcher = new QFutureWatcher<QImage>(this);
    // The repaint is what collects the worker's picture, through takeFinishedLayer.
    connect(m_layerWatcher, &QFutureWatcherBase::finished, this, &ModGraphDialog::repaintCanvas);
    m_canvas->onHover = [this](const QPoint& pos) {
        if (!m_canvas->rect().contains(pos)) {
            setHovered(QString());
            return;
        }
        hoverAt(toScene(pos));
    };
    // Column count and row positions depend on the canvas size, so a resize lays the graph out
    // again. A pending fit is done here once, when the canvas has received a size, and after the
    // layout because it needs the new positions.
    m_canvas->onResized = [this] {
        layoutGraph();
        if (m_fitPending) {
            m_fitPending = false;
            fitToView();
        }
    };
    m_canvas->onWheel = [this](QWheelEvent* event, const QPoint& pos) {
        zoomAt(event->angleDelta().y() > 0 ? m_zoom * 1.15 : m_zoom / 1.15, pos);
    };
    m_canvas->onDrag = [this](const QPoint& delta) {
        // Marks the view as the user's own, so that resizing the dialog no longer refits it.
        m_userAdjusted = true;
        m_pan += delta;
        repaintCanvas();
    };
    m_canvas->onClick = [this](const QPoint& pos) {
        const int hit = nodeAt(toScene(pos));
        if (hit >= 0)
            emit nodeClicked(m_nodes.at(hit).id, m_nodes.at(hit).label);
    };
    layout->addWidget(m_canvas, 1);

    setMinimumSize(760, 520);
    layoutGraph();
}

// A worker draws only from its own copy: it needs no waiting for.
ModGraphDialog::~ModGraphDialog() = default;

QWidget* ModGraphDialog::canvas() const
{
    return m_canvas;
}

// Edges and dependency lists refer to nodes by index, so the lists from one build belong together
// and are replaced together. The nodes have no useful position until layoutGraph has run.
void ModGraphDialog::buildGraph()
{
    modgraph::Graph graph = modgraph::build(m_mods);
    m_nodes = std::move(graph.nodes);
    m_edges = std::move(graph.edges);
    m_duplicates = std::move(graph.duplicates);
}

QRectF ModGraphDialog::nodeRect(int index) const
{
    return QRectF(m_nodes.at(index).pos, QSizeF(m_nodeWidth, kNodeHeight));
}

// Places each dependency level in a column of its own, level 0 leftmost, so a mod normally stands
// to the right of what it needs. Levels that do not fit side by side continue in another band of
// columns below. It also sets the common box width and the shortened labels.
void ModGraphDialog::layoutGraph()
{
    double w = 0;
    double h = 0;
    if (m_canvas) {
        w = std::max(400, m_canvas->width() - 24);
        h = std::max(260, m_canvas->height() - 16);
    } else {
        w = std::max(400, width() - 40);
        h = std::max(300, height() - 130);
    }
    // Raised even for an empty graph, so that any layer drawn for the previous positions stops
    // matching.
    ++m_layoutGeneration;
    if (m_nodes.isEmpty())
        return;

    int top = 0;
    for (const ModGraphNode& n : m_nodes)
        top = std::max(top, n.level);
    const int levels = top + 1;

    QVector<QString> keys(m_nodes.size());
    QVector<QVector<int>> groups(levels);
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    double widest = 0;
    for (int i = 0; i < m_nodes.size(); ++i) {
        keys[i] = m_nodes.at(i).label.toLower();
        groups[m_nodes.at(i).level].append(i);
        widest = std::max(widest, metrics.horizontalAdvance(oneLine(m_nodes.at(i).label)));
    }
    // A stable sort keeps nodes with equal labels in graph order, so they do not swap places
    // between layouts.
    for (QVector<int>& group : groups)
        std::stable_sort(group.begin(), group.end(), [&keys](int a, int b) { return keys.at(a) < keys.at(b); });

    // All boxes share one width, that of the longest label plus 26, held between 176 and 320. The
    // shortened labels get 20 less than the box, slightly under the 18 of padding that drawing
    // takes off.
    m_nodeWidth = std::min(320.0, std::max(176.0, widest + 26));
    m_shownLabels.clear();
    m_shownLabels.reserve(m_nodes.size());
    for (const ModGraphNode& n : m_nodes)
        m_shownLabels.append(metrics.elidedText(oneLine(n.label), Qt::ElideRight, m_nodeWidth - 20));

    const double step = m_nodeWidth + 26;
    // With w = 892 and boxes 176 wide, the step is 202 and 872 / 202 gives 4 columns. There are
    // never more columns than levels, and at least one even when the canvas is too narrow.
    int columns = static_cast<int>((w - 20) / step);
    columns = std::max(1, std::min({columns, levels, 14}));
    int pitch = static_cast<int>(step);
    if (columns > 1 && pitch <= 299) {
        // Spreads the columns over spare width, up to 300 from one to the next. With w = 892 and 4
        // columns, 700 / 3 = 233 replaces the pitch of 202; with 2 columns the result of 700 is
        // held at 300.
        const int q = static_cast<int>((w - 192) / (columns - 1));
        pitch = q > 300 ? 300 : std::max(pitch, q);
    }

    // Rounds up: 6 levels in 4 columns make (6 + 3) / 4 = 2 bands, the second holding the last two
    // levels.
    const int bands = (levels + columns - 1) / columns;
    QVector<double> bandHeights(bands);
    double total = 0;
    for (int k = 0; k < bands; ++k) {
        int rows = 1;
        for (int level = k * columns; level < std::min(levels, (k + 1) * columns); ++level)
            rows = std::max(rows, int(groups.at(level).size()));
        // The tallest column of the band decides its height, and 12 more separate it from the next
        // band.
        bandHeights[k] = rows * kRowStep;
        total += bandHeights[k] + 12;
    }
    // Centres the bands when there is room and starts at 10 otherwise. With h = 500 and one band
    // of three rows, total is 168 and the top is at 166.
    double y0 = h - total > 21 ? std::floor((h - total) / 2) : 10;
    for (int k = 0; k < bands; ++k) {
        double x = 16;
        for (int level = k * columns; level < std::min(levels, (k + 1) * columns); ++level) {
            const QVector<int>& group = groups.at(level);
            // A level can be empty when mods depend on each other. For two mods that need one
            // another the cut cycle gives levels 1 and 2, so column 0 has no nodes; x still
            // advances past it.
            if (!group.isEmpty()) {
                // Centres a shorter column in its band, leaving out the gap below its last box:
                // two rows in a band of 260 start (260 - 92) / 2 = 84 down.
                double y = y0 + std::floor((bandHeights[k] - (group.size() * kRowStep - 12)) / 2);
                for (int index : group) {
                    m_nodes[index].pos = QPointF(x, y);
                    y += kRowStep;
                }
            }
            x += pitch;
        }
        y0 += bandHeights[k] + 12;
    }
}

// Chooses the zoom and pan that show all boxes, centred, and returns the view to automatic fitting
// on resize.
void ModGraphDialog::fitToView()
{
    if (!m_canvas || m_nodes.isEmpty()) {
        m_zoom = 1;
        m_pan = QPointF();
        updateZoomLabel();
        return;
    }
    QRectF box = nodeRect(0);
    for (int i = 1; i < m_nodes.size(); ++i)
        box |= nodeRect(i);
    box.adjust(-22, -22, 22, 22);
    // Nothing sensible can be computed from an empty area; the current view stays as it is.
    if (box.width() < 1 || box.height() < 1 || m_canvas->width() < 1 || m_canvas->height() < 1)
        return;
    // The tighter direction decides. A canvas of 900 by 500 and a box of 1200 by 500 give 0.75 and
    // 1, so the zoom is 0.75.
    m_zoom = std::min(m_canvas->width() / box.width(), m_canvas->height() / box.height());
    m_zoom = std::max(kMinZoom, std::min(kMaxFitZoom, m_zoom));
    m_userAdjusted = false;
    // Puts the centre of the box on the centre of the canvas. It uses the limited zoom, so it has
    // to follow the clamping.
    m_pan = QPointF(m_canvas->width() / 2.0, m_canvas->height() / 2.0) - box.center() * m_zoom;
    updateZoomLabel();
    // The fitted view is the one shown first: its layer is started now,
    // before any paint asks for it.
    prepareLayer();
    repaintCanvas();
}

void ModGraphDialog::zoomAt(double newZoom, const QPointF& anchor)
{
    newZoom = std::max(kMinZoom, std::min(kMaxZoom, newZoom));
    // At either limit nothing changes, and the view is not marked as adjusted.
    if (std::abs(newZoom - m_zoom) < 0.0001)
        return;
    m_userAdjusted = true;
    // Keeps the scene point under the anchor in place, and needs the old m_zoom, so it comes
    // before the assignment. With pan 100, anchor 300 and zoom going from 1 to 2, the pan becomes
    // 300 - 200 * 2 = -100, and scene point 200 is still drawn at 300.
    m_pan = anchor - (anchor - m_pan) / m_zoom * newZoom;
    m_zoom = newZoom;
    if (m_layerTimer)
        m_layerTimer->start();
    updateZoomLabel();
    repaintCanvas();
}

void ModGraphDialog::updateZoomLabel()
{
    if (m_zoomLabel)
        m_zoomLabel->setText(QStringLiteral("%1%").arg(static_cast<int>(100 * m_zoom + 0.5)));
}

// Draws directly, without the layer. The painter must already be set up in scene coordinates, and
// visible is in scene units too.
void ModGraphDialog::paintGraph(QPainter& painter, const QRectF& visible) const
{
    paintItems(painter, visible, true, true);
}

void ModGraphDialog::paintItems(QPainter& painter, const QRectF& visible, bool withLabels, bool withHover) const
{
    paintData().paintItems(painter, visible, withLabels, withHover);
}

void ModGraphDialog::paintEdge(QPainter& painter, int index, bool withHover) const
{
    paintData().paintEdge(painter, index, withHover);
}

void ModGraphDialog::paintNode(QPainter& painter, int index, bool withLabel, bool withHover) const
{
    paintData().paintNode(painter, index, withLabel, withHover);
}

// The Qt lists share their data until one side writes, so taking this snapshot is cheap, and a
// later layout detaches the dialog's own list. The theme flag is read here, on the GUI thread, and
// stays fixed for the drawing.
GraphPaintData ModGraphDialog::paintData() const
{
    GraphPaintData data;
    data.nodes = m_nodes;
    data.edges = m_edges;
    data.shownLabels = m_shownLabels;
    data.nodeWidth = m_nodeWidth;
    data.dark = themeDark;
    data.hoveredId = m_hoveredId;
    return data;
}

void GraphPaintData::paintItems(QPainter& painter, const QRectF& visible, bool withLabels, bool withHover) const
{
    painter.setBrush(Qt::NoBrush);
    for (int e = 0; e < edges.size(); ++e) {
        // Tests the area spanned by both end boxes, so an edge crossing the view is drawn even
        // when both of its boxes are outside.
        if ((nodeRect(edges.at(e).first) | nodeRect(edges.at(e).second)).intersects(visible))
            paintEdge(painter, e, withHover);
    }
    // Fonts are the GUI thread's: a layer (without labels) needs none.
    if (withLabels)
        painter.setFont(labelFont());
    // Boxes come after the edges, so that lines passing behind a box are covered by it.
    for (int i = 0; i < nodes.size(); ++i) {
        if (nodeRect(i).intersects(visible))
            paintNode(painter, i, withLabels, withHover);
    }
}

void GraphPaintData::paintEdge(QPainter& painter, int index, bool withHover) const
{
    const auto& edge = edges.at(index);
    const QRectF a = nodeRect(edge.first);
    const QRectF b = nodeRect(edge.second);
    const ModGraphNode& from = nodes.at(edge.first);
    const ModGraphNode& to = nodes.at(edge.second);
    // The edge leaves the side facing the dependency. Dependencies usually stand to the left,
    // giving -1: out of the left side of the mod and into the right side of what it needs. Boxes
    // in the same column also take -1.
    const double dir = b.center().x() > a.center().x() ? 1 : -1;
    const QPointF start = dir > 0 ? QPointF(a.right(), a.center().y()) : QPointF(a.left(), a.center().y());
    const QPointF end = dir > 0 ? QPointF(b.left(), b.center().y()) : QPointF(b.right(), b.center().y());
    // Half the horizontal distance plus 18, at most 64: a gap of 57 bends by 46.5, one of 100 by
    // the full 64. The 18 keeps some curve even when the ends are close together.
    const double bend = std::min(64.0, std::abs(end.x() - start.x()) / 2 + 18) * dir;
    QColor colour = plainEdgeColour(dark);
    double penWidth = 1.3;
    // The highlight takes precedence over the red of a missing dependency.
    if (withHover && !hoveredId.isEmpty() && (hoveredId == from.id || hoveredId == to.id)) {
        colour = QColor(QStringLiteral("#167cd6"));
        penWidth = 2;
    } else if (to.missing) {
        colour = missingBorder(dark);
    }
    QPainterPath curve(start);
    // Both control points lie level with their end of the edge, so the curve leaves and arrives
    // horizontally, in line with the arrowhead.
    curve.cubicTo(QPointF(start.x() + bend, start.y()), QPointF(end.x() - bend, end.y()), end);
    painter.setPen(QPen(colour, penWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(curve);
    QPainterPath head;
    head.moveTo(end);
    head.lineTo(end.x() - 8 * dir, end.y() - 5);
    head.lineTo(end.x() - 8 * dir, end.y() + 5);
    head.closeSubpath();
    painter.fillPath(head, colour);
}

void GraphPaintData::paintNode(QPainter& painter, int index, bool withLabel, bool withHover) const
{
    const QRectF rect = nodeRect(index);
    const ModGraphNode& node = nodes.at(index);
    const NodeLook look = nodeLook(node, withHover && !hoveredId.isEmpty() && node.id == hoveredId, dark);
    painter.setPen(QPen(look.border, look.borderWidth));
    painter.setBrush(look.fill);
    painter.drawRoundedRect(rect, 8, 8);
    // The layer stops here. Labels are drawn at each paint instead, which keeps them sharp while
    // the layer is being scaled.
    if (!withLabel)
        return;
    painter.setPen(look.text);
    const QString shown = index < shownLabels.size() ? shownLabels.at(index) : node.label;
    painter.drawText(rect.adjusted(10, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

QRectF ModGraphDialog::sceneBounds() const
{
    QRectF box;
    for (int i = 0; i < m_nodes.size(); ++i)
        box |= nodeRect(i);
    // Edge bends and arrowheads stay within a node height of the boxes.
    return box.adjusted(-kNodeHeight, -kNodeHeight, kNodeHeight, kNodeHeight);
}

// Works in canvas pixels with the whole-pixel part of the pan taken out, so the result stays valid
// while the graph is dragged by whole pixels.
QRect ModGraphDialog::layerCover(const QRect& visibleDevice, const QPointF& fraction) const
{
    const QRectF scene = sceneBounds();
    const QRect sceneDevice = QRectF(scene.topLeft() * m_zoom + fraction, scene.size() * m_zoom).toAlignedRect();
    QRect covered = sceneDevice;
    // The product is computed in 64 bits because a large graph at high zoom can exceed an int:
    // 50000 by 50000 is 2.5 billion.
    if (qint64(covered.width()) * covered.height() > kWholeLayerPixels) {
        // Three times the view in each direction: a view of 900 by 500 gives at most 2700 by 1500
        // pixels and leaves room to drag before a new layer is needed.
        covered = visibleDevice.adjusted(-visibleDevice.width(), -visibleDevice.height(), visibleDevice.width(),
                                         visibleDevice.height())
                      .intersected(sceneDevice);
    }
    return covered;
}

// Draws the layer at once on the GUI thread and stores with it the values that paintCanvas
// compares to decide whether it can be used again.
void ModGraphDialog::renderLayer(const QRect& visibleDevice, const QPointF& fraction)
{
    const QRect covered = layerCover(visibleDevice, fraction);
    m_layer.pixmap = QPixmap::fromImage(drawLayer(paintData(), covered, m_zoom, fraction, m_canvas->devicePixelRatioF()));
    m_layer.covered = covered;
    m_layer.zoom = m_zoom;
    m_layer.fraction = fraction;
    m_layer.layout = m_layoutGeneration;
    m_layer.dark = themeDark;
}

bool ModGraphDialog::layerPending() const
{
    return m_layerJob.isRunning();
}

void ModGraphDialog::prepareLayer()
{
    // Graphs up to this number of edges are left to renderLayer, which draws them during the paint
    // itself.
    if (!m_canvas || m_nodes.isEmpty() || m_edges.size() <= m_layerWorkerEdges)
        return;
    const QRect rect(0, 0, m_canvas->width(), m_canvas->height());
    // Rounding down and not towards zero keeps the fraction between 0 and 1 for negative pans too:
    // -3.25 splits into -4 and 0.75.
    const QPoint whole(int(std::floor(m_pan.x())), int(std::floor(m_pan.y())));
    const QPointF fraction = m_pan - QPointF(whole);
    const QRect covered = layerCover(rect.translated(-whole), fraction);
    // paintCanvas asks again at each repaint while it waits, so a running job for exactly this
    // view is left to finish instead of being started over.
    if (m_layerJob.isRunning() && m_jobLayer.layout == m_layoutGeneration && m_jobLayer.dark == themeDark
        && m_jobLayer.zoom == m_zoom && m_jobLayer.fraction == fraction && m_jobLayer.covered == covered)
        return;
    // A job for another view is not stopped. Its future is replaced below, so its picture is no
    // longer collected.
    m_jobLayer = Layer();
    m_jobLayer.covered = covered;
    m_jobLayer.zoom = m_zoom;
    m_jobLayer.fraction = fraction;
    m_jobLayer.layout = m_layoutGeneration;
    m_jobLayer.dark = themeDark;
    // The worker draws from its own copy; the dialog may lay out again
    // meanwhile, and then takes no layer from an older layout.
    const GraphPaintData data = paintData();
    const double zoom = m_zoom;
    const qreal ratio = m_canvas->devicePixelRatioF();
    // All captures are by value and the dialog itself is not among them, so the worker can finish
    // after the dialog is gone.
    m_layerJob = QtConcurrent::run([data, covered, zoom, fraction, ratio] { return drawLayer(data, covered, zoom, fraction, ratio); });
    m_layerWatcher->setFuture(m_layerJob);
}

void ModGraphDialog::takeFinishedLayer()
{
    // A default-constructed QFuture reports itself finished and cancelled, so this also returns
    // when no job has been started.
    if (!m_layerJob.isFinished() || m_layerJob.isCanceled() || m_jobLayer.layout < 0)
        return;
    // The worker delivers a QImage because QPixmap belongs to the GUI thread; the conversion is
    // therefore made here.
    m_jobLayer.pixmap = QPixmap::fromImage(m_layerJob.result());
    m_layer = m_jobLayer;
    // Clearing both the record and the future ensures that one result is taken only once.
    m_jobLayer = Layer();
    m_layerJob = QFuture<QImage>();
}

void ModGraphDialog::paintCanvas(QPainter& painter, const QRect& rect)
{
    QPainterPath card;
    card.addRoundedRect(QRectF(rect), 8, 8);
    painter.fillPath(card, canvasColour());
    painter.setClipRect(rect);
    if (!m_nodes.isEmpty()) {
        // Comes before the checks below, so that a picture just finished by the worker can be used
        // in this same paint.
        takeFinishedLayer();
        const QPoint whole(int(std::floor(m_pan.x())), int(std::floor(m_pan.y())));
        const QPointF fraction = m_pan - QPointF(whole);
        const QRect visibleDevice = rect.translated(-whole);
        const bool sameStep = m_layer.layout == m_layoutGeneration && m_layer.dark == themeDark && !m_layer.pixmap.isNull();
        const bool sameZoom = sameStep && m_layer.zoom == m_zoom;
        bool waiting = false;
        // The layer can be reused when zoom and sub-pixel offset match and it covers the visible
        // part of the scene; empty canvas beyond the graph need not be covered. Drags move by
        // whole pixels, so they normally pass this test and only shift the picture.
        if (sameZoom && m_layer.fraction == fraction && m_layer.covered.contains(visibleDevice.intersected(
                QRectF(sceneBounds().topLeft() * m_zoom + fraction, sceneBounds().size() * m_zoom).toAlignedRect()))) {
            painter.drawPixmap(m_layer.covered.topLeft() + whole, m_layer.pixmap);
        } else if (sameStep && !sameZoom && m_layerTimer->isActive()) {
            // Mid-zoom: the last layer scaled, until the wheel rests.
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.translate(m_pan);
            // Scales from the zoom the layer was drawn at, not from the previous step, so blur
            // does not build up. A layer drawn at 1.0 and shown at 1.15 is scaled by 1.15; its own
            // fraction is taken out first so that it lines up with m_pan.
            painter.scale(m_zoom / m_layer.zoom, m_zoom / m_layer.zoom);
            painter.translate(-m_layer.fraction);
            painter.drawPixmap(m_layer.covered.topLeft(), m_layer.pixmap);
            painter.restore();
        } else if (!sameStep && m_edges.size() > m_layerWorkerEdges) {
            // A new layout or theme with a large graph: the worker draws the
            // layer, and the graph shows once it is ready.
            prepareLayer();
            waiting = true;
        } else {
            // Reached when a zoom has come to rest, when a drag leaves the covered area, or when a
            // smaller graph has a new layout or theme.
            renderLayer(visibleDevice, fraction);
            painter.drawPixmap(m_layer.covered.topLeft() + whole, m_layer.pixmap);
        }
        painter.save();
        // From here to the restore, everything is drawn in scene coordinates.
        painter.translate(m_pan);
        painter.scale(m_zoom, m_zoom);
        const QRectF visible(-m_pan / m_zoom, QSizeF(rect.size()) / m_zoom);
        if (waiting) {
            // Nothing over the boxes before they are there.
        } else if (!m_hoveredId.isEmpty()) {
            // Highlighted edges go over the layer and would cross the boxes at their ends, so
            // those boxes are painted again afterwards. An index may be listed twice, which only
            // repeats the same drawing.
            QVector<int> touched;
            for (int e = 0; e < m_edges.size(); ++e) {
                const auto& edge = m_edges.at(e);
                if (m_nodes.at(edge.first).id == m_hoveredId || m_nodes.at(edge.second).id == m_hoveredId) {
                    paintEdge(painter, e, true);
                    touched << edge.first << edge.second;
                }
            }
            // Adds the hovered nodes themselves, as one without edges would not be found above.
            for (int i = 0; i < m_nodes.size(); ++i)
                if (m_nodes.at(i).id == m_hoveredId)
                    touched << i;
            painter.setFont(labelFont());
            for (int i : qAsConst(touched))
                paintNode(painter, i, false, true);
        }
        // Labels come last, since the boxes repainted for the highlight cover the area where they
        // stand. With a font 16 pixels high, a zoom of 0.4 gives 6.4 and no labels, while 0.45
        // gives 7.2 and draws them.
        if (!waiting && QFontMetricsF(labelFont()).height() * m_zoom >= kReadableLabelPixels) {
            painter.setFont(labelFont());
            for (int i = 0; i < m_nodes.size(); ++i) {
                const QRectF box = nodeRect(i);
                if (!box.intersects(visible))
                    continue;
                const ModGraphNode& node = m_nodes.at(i);
                painter.setPen(nodeLook(node, false, themeDark).text);
                painter.drawText(box.adjusted(10, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                 i < m_shownLabels.size() ? m_shownLabels.at(i) : node.label);
            }
        }
        painter.restore();
    }
    // A clip to the rounded shape would make every copy go through a mask;
    // instead the four corners outside it get the card's back.
    painter.setClipping(false);
    // The rectangle minus the rounded card leaves just the four corner pieces.
    QPainterPath corners;
    corners.addRect(QRectF(rect));
    painter.fillPath(corners.subtracted(card), cardSurfaceColor());
}

QPointF ModGraphDialog::toScene(const QPointF& canvasPoint) const
{
    // The inverse of the mapping used for painting: scene point * zoom + pan.
    return (canvasPoint - m_pan) / m_zoom;
}

int ModGraphDialog::nodeAt(const QPointF& scenePoint) const
{
    const QPointF p(std::trunc(scenePoint.x()), std::trunc(scenePoint.y()));
    for (int i = 0; i < m_nodes.size(); ++i)
        if (nodeRect(i).contains(p))
            return i;
    return -1;
}

void ModGraphDialog::hoverAt(const QPointF& scenePoint)
{
    const int hit = nodeAt(scenePoint);
    setHovered(hit >= 0 ? m_nodes.at(hit).id : QString());
}

void ModGraphDialog::setHovered(const QString& id)
{
    // Moving within one node, or between jars of the same id, ends here without a repaint or a new
    // tooltip.
    if (id == m_hoveredId)
        return;
    m_hoveredId = id;
    QString tip;
    // Takes the label of the first node with this id; further jars declaring it appear by file
    // name in the duplicate line.
    for (const ModGraphNode& node : m_nodes)
        if (!id.isEmpty() && node.id == id) {
            tip = node.label + QLatin1Char('\n') + node.id;
            for (const modgraph::DuplicateId& entry : qAsConst(m_duplicates))
                if (entry.id == id)
                    tip += QStringLiteral("\n重复：%1").arg(entry.files.join(QStringLiteral("、")));
            break;
        }
    setToolTip(tip);
    // The tip bubble asks the widget under the pointer, which is the canvas.
    if (m_canvas)
        m_canvas->setToolTip(tip);
    repaintCanvas();
}

void ModGraphDialog::repaintCanvas()
{
    // update() only schedules a paint, and Qt merges several requests into one, so callers may use
    // this freely.
    if (m_canvas)
        m_canvas->update();
}

void ModGraphDialog::resizeEvent(QResizeEvent* event)
{
    ToolDialog::resizeEvent(event);
    // The layout runs first because fitting measures the new box positions. A view the user has
    // moved or zoomed is kept and only drawn again.
    layoutGraph();
    if (!m_userAdjusted)
        fitToView();
    else
        repaintCanvas();
}

QPushButton* ModGraphDialog::makeGraphButton(const QString& text, const QString& objectName)
{
    // The content widget owns the button; the caller places it in a layout and connects it.
    auto* button = new QPushButton(text, content());
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(30, 26);
    button->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:1px solid %1;border-radius:7px;"
                                         "color:%2;font-size:13px;padding:0px;}QPushButton:hover{background:%3;}")
                              .arg(themeColor(ThemeRole::Border).name(), themeColor(ThemeRole::TextDim).name(),
                                   QStringLiteral("#EAF0FB")));
    return button;
}
