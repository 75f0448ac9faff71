#pragma once

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

// Small event helpers for the widget tests.
namespace uitest {

// Moves the mouse onto the widget's centre; the offscreen platform
// delivers the move but may not cross windows, so an Enter is sent when the
// widget did not get one.
inline void hover(QWidget* w, QPoint at = QPoint(-1, -1))
{
    if (at == QPoint(-1, -1))
        at = w->rect().center();
    QTest::mouseMove(w, at);
    QApplication::processEvents();
    if (!w->underMouse()) {
        QEnterEvent enter(at, w->mapTo(w->window(), at), w->mapToGlobal(at));
        QApplication::sendEvent(w, &enter);
    }
}

inline void unhover(QWidget* w)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

// A mouse move with the left button held, as during a drag.
inline void drag(QWidget* w, QPoint to)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(w->mapTo(w->window(), to)), QPointF(w->mapToGlobal(to)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

// A wheel event with the given vertical angle and pixel deltas, sent to w at pos.
inline bool wheel(QWidget* w, int angleY, int pixelY = 0, QPoint pos = QPoint(-1, -1))
{
    if (pos == QPoint(-1, -1))
        pos = w->rect().center();
    QWheelEvent event(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(0, pixelY), QPoint(0, angleY),
                      Qt::NoButton, Qt::NoModifier, pixelY ? Qt::ScrollUpdate : Qt::NoScrollPhase, false);
    return QApplication::sendEvent(w, &event);
}

// A window of the given size, shown and exposed.
inline bool showWindow(QWidget* w, QSize size)
{
    w->resize(size);
    w->show();
    return QTest::qWaitForWindowExposed(w);
}

} // namespace uitest
