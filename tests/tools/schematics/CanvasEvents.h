#pragma once

#include "tools/schematics/IsoCanvas.h"

#include <QApplication>
#include <QMouseEvent>

// Mouse events for the canvas with explicit held buttons, and where its
// drawn blocks sit on screen.
namespace canvasevents {

inline void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(w->mapTo(w->window(), at)), QPointF(w->mapToGlobal(at)), button,
                      held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

inline void press(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    mouse(w, QEvent::MouseButtonPress, at, button, button);
}

inline void release(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    mouse(w, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}

inline void move(QWidget* w, QPoint at, Qt::MouseButtons held)
{
    mouse(w, QEvent::MouseMove, at, Qt::NoButton, held);
}

// The widget point of a drawn block's top face centre.
inline QPoint topCentre(const IsoCanvas& canvas, int x, int y, int z)
{
    for (const IsoHit& hit : canvas.hits()) {
        if (hit.x == x && hit.y == y && hit.z == z)
            return canvas.toWidget(hit.topFace.boundingRect().center()).toPoint();
    }
    return QPoint(-1, -1);
}

inline bool drawn(const IsoCanvas& canvas, int x, int y, int z)
{
    for (const IsoHit& hit : canvas.hits())
        if (hit.x == x && hit.y == y && hit.z == z)
            return true;
    return false;
}

} // namespace canvasevents
