#pragma once

#include "mods/ModGraph.h"
#include "mods/ModJarInfo.h"
#include "ui/ToolDialog.h"

#include <QFuture>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

class GraphCanvas;
struct GraphPaintData;
template <typename T>
class QFutureWatcher;
class QLabel;
class QPainter;
class QPushButton;
class QTimer;
class QWheelEvent;

// The dependency graph of the jars in one mods folder: a box per mod, arrows
// from each mod to what it needs, missing dependencies in red. The player
// pans by dragging, zooms with the wheel or the toolbar and clicks a box to
// look that mod up. The folder is read once, when the dialog is built.
class ModGraphDialog : public ToolDialog {
    Q_OBJECT
public:
    explicit ModGraphDialog(const QString& modsDir, QWidget* parent = nullptr);
    ~ModGraphDialog() override;

    // Nodes, edges and levels from the jar records.
    void buildGraph();
    // Node width and every node's scene position for the canvas's current size.
    void layoutGraph();
    // The node's box in scene coordinates: its position, nodeWidth by 40.
    QRectF nodeRect(int index) const;

    // Zoom and pan that show every node (at most 115 %).
    void fitToView();
    // Zoom clamped to 25 %..300 %, keeping the scene point under anchor (canvas pixels) in place.
    void zoomAt(double newZoom, const QPointF& anchor);
    void updateZoomLabel();
    // Edges, then nodes, of those whose boxes meet visible (scene coordinates).
    void paintGraph(QPainter& painter, const QRectF& visible) const;
    // Highlights the node under the scene point, or none.
    void hoverAt(const QPointF& scenePoint);

    const QList<ModJarInfo>& mods() const { return m_mods; }
    const QVector<ModGraphNode>& nodes() const { return m_nodes; }
    const QList<QPair<int, int>>& edges() const { return m_edges; }
    const QList<modgraph::DuplicateId>& duplicates() const { return m_duplicates; }
    double nodeWidth() const { return m_nodeWidth; }
    double zoom() const { return m_zoom; }
    QPointF pan() const { return m_pan; }
    QString hoveredId() const { return m_hoveredId; }
    bool userAdjusted() const { return m_userAdjusted; }
    QWidget* canvas() const;
    // A worker is drawing the layer of a large graph's new layout or theme.
    bool layerPending() const;
    // Past this many edges a layer takes longer than a frame to draw: for a
    // new layout or theme, a worker draws it and the canvas shows the graph
    // once it is ready. Tests lower or raise it to compare both ways.
    static constexpr int kLayerWorkerEdges = 400;
    void setLayerWorkerEdges(int edges) { m_layerWorkerEdges = edges; }

    static constexpr double kNodeHeight = 40;

signals:
    void nodeClicked(const QString& modid, const QString& label);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* makeGraphButton(const QString& text, const QString& objectName);
    QPointF toScene(const QPointF& canvasPoint) const;
    // Edges and node boxes (hover and labels aside) of those meeting visible.
    void paintItems(QPainter& painter, const QRectF& visible, bool withLabels, bool withHover) const;
    void paintEdge(QPainter& painter, int index, bool withHover) const;
    void paintNode(QPainter& painter, int index, bool withLabel, bool withHover) const;
    // The canvas frame: the cached layer, then what changes between frames
    // (the hovered node with its edges, and the labels in view).
    void paintCanvas(QPainter& painter, const QRect& rect);
    void renderLayer(const QRect& visibleDevice, const QPointF& fraction);
    // Canvas pixels the layer covers for a view (all the scene when small).
    QRect layerCover(const QRect& visibleDevice, const QPointF& fraction) const;
    // Starts the worker on the current view's layer of a large graph.
    void prepareLayer();
    // Makes the worker's finished layer the canvas's.
    void takeFinishedLayer();
    GraphPaintData paintData() const;
    QRectF sceneBounds() const;
    int nodeAt(const QPointF& scenePoint) const;
    void setHovered(const QString& id);
    void repaintCanvas();

    QList<ModJarInfo> m_mods;
    QVector<ModGraphNode> m_nodes;
    QString m_hoveredId;
    GraphCanvas* m_canvas = nullptr;
    QList<QPair<int, int>> m_edges;
    QList<modgraph::DuplicateId> m_duplicates;
    QLabel* m_infoLabel = nullptr;
    QLabel* m_duplicateLabel = nullptr;  // names the jars that share a mod id; hidden when none do
    QLabel* m_zoomLabel = nullptr;
    double m_zoom = 1.0;
    QPointF m_pan;
    bool m_fitPending = true;
    bool m_userAdjusted = false;
    double m_nodeWidth = 176;
    QStringList m_shownLabels;  // labels elided to the node width, one line each

    // Edges and boxes drawn once per layout, theme and zoom step: panning
    // only copies them. covered is in canvas pixels with the scene origin at
    // the whole-pixel part of pan; fraction is pan's part below a pixel.
    struct Layer {
        QPixmap pixmap;
        QRect covered;
        double zoom = 0;
        QPointF fraction;
        int layout = -1;
        bool dark = false;
    };
    Layer m_layer;
    int m_layoutGeneration = 0;
    QTimer* m_layerTimer = nullptr;   // a zoom step redraws the layer once the wheel rests
    QFuture<QImage> m_layerJob;       // the worker's layer, described by m_jobLayer
    Layer m_jobLayer;
    QFutureWatcher<QImage>* m_layerWatcher = nullptr;
    int m_layerWorkerEdges = kLayerWorkerEdges;
};
