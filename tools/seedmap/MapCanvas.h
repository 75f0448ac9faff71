#pragma once

#include "foundation/RiviviziConfig.h"
#include "tools/seedmap/SeedMapRender.h"
#include "tools/seedmap/StructureHit.h"

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QTimer>
#include <QVector>
#include <QWidget>

// A tile of a running render that is still fading in: its pixels in picture
// coordinates and when its fade starts (ms since the epoch).
struct TileFade {
    QRect rect;
    qint64 startMs = 0;
};

// The seed map widget. Shows the picture of the current render while its
// tiles stream in, the structures and marks in view, the pin of the last
// click and a tile progress pill, and turns mouse input into signals. It
// renders nothing itself: the page starts each render with beginRender,
// hands over tiles with addTile and writes the finished result, marks,
// selection and pin straight into the members below, then calls update().
class MapCanvas : public QWidget {
    Q_OBJECT
public:
    explicit MapCanvas(QWidget* parent = nullptr);

    // Starts a render of width × height pixels around (centerX, centerZ).
    // With keepPicture, the old picture (same size and scale) is carried
    // over, shifted to the new centre, until the new tiles cover it.
    void beginRender(int width, int height, int centerX, int centerZ, int scale, qint64 token, bool keepPicture);

    // One finished tile at picture pixel (px, py). Fresh tiles fade in one
    // after another, 45 ms apart; cached ones appear at once.
    void addTile(int px, int py, const QImage& tile, int done, int total, bool cached);

    // World block to widget point.
    QPointF toScreen(double wx, double wz) const;
    // Widget point to world block (x, z).
    QPoint toWorld(const QPoint& p) const;
    // The world block at the middle of the view, pan included.
    QPoint viewCentre() const;
    // Where the picture's top-left pixel lies in the widget, in whole pixels.
    QPoint pictureOrigin() const;

    SeedMap::MapResult result;
    QImage view;
    QVector<MapMark> marks;
    int zoomScale = 4;
    QPoint lastPos;
    QPoint pressPos;
    QPoint pin;
    bool pinVisible = false;
    QPoint panOffset;
    bool dragging = false;
    bool edgeRequested = false;
    bool recenteredThisDrag = false;
    bool showAllLabels = false;
    int selectedIndex = -1;
    int hoveredIndex = -1;
    qint64 renderToken = 0;
    int tilesDone = 0;
    int tilesTotal = 0;
    QVector<TileFade> fades;
    qint64 nextFadeStart = 0;
    QTimer* fadeTimer = nullptr;

signals:
    void posClicked(int wx, int wz);
    void structureClicked(StructureHit hit);
    void viewChanged(int cx, int cz, int scale);
    void recenterRequested(int cx, int cz, int scale);
    void regenerateRequested();
    void hovered(int wx, int wz);
    void tileProgress(int done, int total);
    void markAddAt(int wx, int wz);
    void markClicked(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onFadeTick();
    int scaleOrOne() const;
    QPointF anchor() const;
    // The nearest structure within sqrt(limit2) pixels of p, or -1.
    int structureNear(const QPoint& p, double limit2) const;
    // A structure label drawn once and kept: the pill, or the compact text
    // with its halo. `offset` is where its top-left goes relative to the
    // marker's centre.
    const QPixmap& structureLabel(const QString& name, bool compact, QPointF* offset);

    struct CachedLabel {
        QPixmap pixmap;
        QPointF offset;
    };
    QHash<QString, CachedLabel> m_labels;
    // A structure marker drawn once per colour, state and pixel ratio.
    const QPixmap& structureMarker(const QColor& colour, bool prominent, bool selected);
    QHash<quint64, QPixmap> m_markers;
    qreal m_markersRatio = 0;

public:
    // Where the last paint put each structure label, in widget pixels: no two
    // meet, since a label that would cover another is left out.
    QVector<QRectF> drawnLabels;
};
