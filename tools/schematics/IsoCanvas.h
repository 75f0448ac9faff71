#pragma once

#include "formats/Litematic.h"

#include <QImage>
#include <QPoint>
#include <QPolygonF>
#include <QVector>
#include <QWidget>

// One drawn block of the picture: its top face in picture pixels and where
// it sits in the model.
struct IsoHit {
    QPolygonF topFace;
    int x = 0;
    int y = 0;
    int z = 0;
};

// One visible block while a picture is built.
struct IsoFace {
    int rx = 0; // ground coordinates after the quarter turns
    int rz = 0;
    int x = 0;
    int y = 0;
    int z = 0;
    QRgb color = 0;
};

// The isometric view and editor of one schematic. The model is drawn once
// per rotation into a cached picture (culled, thinned above kMaxDrawn
// blocks, at most kMaxPicture pixels a side) that painting only scales and
// shifts; turning back to a rotation drawn before reuses its picture; a
// horizontal drag turns the model in quarter turns, the right button pans,
// the wheel zooms. In edit mode a click paints or erases the block under
// the cursor, each change undoable. Files are the page's business.
class IsoCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxDrawn = 60000;
    static constexpr int kMaxPicture = 4096;
    static constexpr int kMaxUndo = 40;
    // Drawings of other rotations are kept for turning back while all kept
    // pictures together stay within this many bytes.
    static constexpr qint64 kMaxKeptBytes = qint64(128) << 20;
    static constexpr double kMinZoom = 0.15;
    static constexpr double kMaxZoom = 6.0;
    static constexpr double kMaxFitZoom = 3.5;

    explicit IsoCanvas(QWidget* parent = nullptr);
    ~IsoCanvas() override;

    QSize sizeHint() const override;

    void setModel(const litematic::Loaded& m);
    void clear();
    void setEditMode(bool on);
    void setPaintValue(quint16 v);
    void setRotation(int r);
    void resetView();
    void setZoom(double z);
    void undo();
    void redo();
    bool canUndo() const { return !m_undoStack.isEmpty(); }
    bool canRedo() const { return !m_redoStack.isEmpty(); }

    const litematic::Loaded& model() const { return m_model; }
    bool hasModel() const { return m_hasModel; }
    const QImage& image() const { return m_image; }
    int rotation() const { return m_rotation; }
    double zoom() const { return m_zoom; }
    QPoint pan() const { return m_pan; }
    bool viewAdjusted() const { return m_viewAdjusted; }
    bool editMode() const { return m_editMode; }
    quint16 paintValue() const { return m_paintValue; }
    QPoint lastPaintPos() const { return m_lastPaintPos; }
    const QVector<IsoHit>& hits() const { return m_hits; }
    int undoCount() const { return m_undoStack.size(); }
    int redoCount() const { return m_redoStack.size(); }

    // Where the picture's top-left corner sits in the widget and how large
    // it is drawn there.
    QRect pictureRect() const;
    // A picture point in widget coordinates (painting and hit testing agree).
    QPointF toWidget(const QPointF& picturePoint) const;

    static QColor shade(const QColor& c, double factor);

signals:
    void stats(QString text);
    void editChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The picture and hit faces of the model at one rotation.
    struct Drawing {
        bool made = false;
        QImage image;
        QVector<IsoHit> hits;
        int drawn = 0;
    };

    // Shows the drawing of the current rotation, drawing it if not kept.
    void rebuild();
    Drawing drawModel() const;
    // Called on every change of the model.
    void forgetDrawings();
    void fitView();
    bool hitTest(QPoint pos, int* x, int* y, int* z) const;
    void setBlock(int x, int y, int z, quint16 value);
    void pushUndo();
    void restoreCursor();

    litematic::Loaded m_model;
    bool m_hasModel = false;
    QImage m_image;
    int m_rotation = 0;
    double m_zoom = 1.0;
    QPoint m_pan;
    bool m_viewAdjusted = false;
    bool m_dragging = false;
    QPoint m_pressPos;
    QPoint m_panAtPress;
    QVector<IsoHit> m_hits;
    Drawing m_drawings[4];
    bool m_editMode = false;
    quint16 m_paintValue = 1;
    QPoint m_lastPaintPos;
    QVector<litematic::Loaded> m_undoStack;
    QVector<litematic::Loaded> m_redoStack;
};
