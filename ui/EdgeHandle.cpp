/*
 * Turns a left-button drag on the grip into a resize of its top-level window. A press first offers
 * the resize to the window system; if that is disabled, refused or the window is maximized, the
 * press position and geometry are stored and each move works out the new geometry from them
 * through resized().
 */
#include "ui/EdgeHandle.h"

#include "ui/TitleBar.h"

#include <QMouseEvent>
#include <QWindow>

#include <algorithm>

EdgeHandle::EdgeHandle(int edges, QWidget* parent)
    : QWidget(parent)
    , m_edges(edges)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_MouseTracking);
    setMouseTracking(true);
    // Corners are compared exactly and first, since a corner's bits would also match the
    // single-edge tests below.
    if (edges == (Top | Left) || edges == (Bottom | Right))
        setCursor(Qt::SizeFDiagCursor);
    else if (edges == (Bottom | Left) || edges == (Top | Right))
        setCursor(Qt::SizeBDiagCursor);
    else if (edges & (Top | Bottom))
        setCursor(Qt::SizeVerCursor);
    else if (edges & (Left | Right))
        setCursor(Qt::SizeHorCursor);
    else
        setCursor(Qt::ArrowCursor);
}

QRect EdgeHandle::resized(const QRect& r, QPoint delta, int edges, QSize minimum)
{
    int left = r.left();
    int top = r.top();
    int width = r.width();
    int height = r.height();
    if (edges & Right)
        width = std::max(r.width() + delta.x(), minimum.width());
    if (edges & Left) {
        width = std::max(r.width() - delta.x(), minimum.width());
        // QRect::right() is left + width - 1, hence the + 1. With left 100, width 400 and minimum
        // 200, a drag of 250 to the right gives width 200 and left 499 - 200 + 1 = 300, so the
        // right edge stays at 499.
        left = r.right() - width + 1;
    }
    if (edges & Bottom)
        height = std::max(r.height() + delta.y(), minimum.height());
    if (edges & Top) {
        height = std::max(r.height() - delta.y(), minimum.height());
        top = r.bottom() - height + 1;
    }
    return QRect(left, top, width, height);
}

void EdgeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QWindow* handle = window()->windowHandle();
    if (systemMoveResizeEnabled() && handle && !window()->isMaximized()) {
        Qt::Edges qtEdges;
        if (m_edges & Top)
            qtEdges |= Qt::TopEdge;
        if (m_edges & Bottom)
            qtEdges |= Qt::BottomEdge;
        if (m_edges & Left)
            qtEdges |= Qt::LeftEdge;
        if (m_edges & Right)
            qtEdges |= Qt::RightEdge;
        if (qtEdges && handle->startSystemResize(qtEdges)) {
            event->accept();
            return;
        }
    }
    m_dragging = true;
    m_pressPos = event->globalPos();
    m_startGeometry = window()->geometry();
    event->accept();
}

void EdgeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    QWidget* win = window();
    if (win->isMaximized())
        win->showNormal();
    // The offset is taken from the press, not from the last move, so a window held at its minimum
    // size grows again only once the pointer has come back to the edge.
    win->setGeometry(resized(m_startGeometry, event->globalPos() - m_pressPos, m_edges, win->minimumSize()));
    event->accept();
}

void EdgeHandle::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
