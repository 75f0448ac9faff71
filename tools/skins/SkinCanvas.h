#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

// The pixel editor of the skin page: one 64×64 skin, enlarged on a
// checkerboard with 8×8 guide lines. Left button paints, right button
// erases, Alt with the left button takes a colour from the image. It knows
// nothing of files; the page hands it images and reads them back.
class SkinCanvas : public QWidget {
    Q_OBJECT
public:
    explicit SkinCanvas(QWidget* parent = nullptr);

    // Converted to ARGB32 and, when not 64×64, stretched to it without smoothing.
    void setImage(const QImage& image);
    QImage image() const { return m_image; }

    QColor penColor() const { return m_pen; }
    // Also leaves erase mode.
    void setPenColor(const QColor& colour);
    void setErasing(bool on) { m_erasing = on; }
    bool isErasing() const { return m_erasing; }

    QSize sizeHint() const override;

    // Geometry at the current size: whole screen pixels per cell (at least
    // 1), the centred grid, and the cell under a point (may lie outside 0..63).
    int cellSize() const;
    QRect gridRect() const;
    QPoint cellAt(const QPoint& pos) const;

signals:
    void colorPicked(QColor c);
    void edited();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void plot(const QPoint& cell);
    void plotLine(const QPoint& from, const QPoint& to);
    void startStroke(const QPoint& cell, bool erase);

    QImage m_image;
    QColor m_pen = QColor(QStringLiteral("#C08A5F"));
    bool m_erasing = false;
    bool m_stroking = false;
    bool m_strokeErases = false;
    QPoint m_lastCell = QPoint(-1, -1);
};
