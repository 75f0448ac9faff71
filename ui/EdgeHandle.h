#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

// An invisible grip along an edge or corner of a frameless window that
// resizes it; edges is a bit set: 1 top, 2 bottom, 4 left, 8 right. The
// opposite edge stays where it was, and the window never gets smaller than
// its minimum size.
class EdgeHandle : public QWidget {
    Q_OBJECT
public:
    enum Edge { Top = 1, Bottom = 2, Left = 4, Right = 8 };

    explicit EdgeHandle(int edges, QWidget* parent = nullptr);
    int edges() const { return m_edges; }

    // The window geometry for a drag by delta from start.
    static QRect resized(const QRect& start, QPoint delta, int edges, QSize minimum);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_edges;
    bool m_dragging = false;
    QPoint m_pressPos;
    QRect m_startGeometry;
};
