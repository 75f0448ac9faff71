#pragma once

#include "tools/seedmap/MapCanvas.h"
#include "tools/seedmap/ToolsPage.h"

#include <QApplication>
#include <QLineF>
#include <QMouseEvent>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

// Helpers for driving the seed map page in tests.
namespace seedpage {

// True once no render runs, none is queued and none waits on a timer.
inline bool idle(const ToolsPage& page)
{
    return page.launchCount > 0 && page.readyCount == page.launchCount && !page.renderTimer->isActive()
           && !page.renderPending;
}

// Waits (generously: renders are slow under the sanitizers and load) until
// the page rests.
inline bool settle(ToolsPage& page, int ms = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QTest::qWait(20);
        if (idle(page)) {
            QTest::qWait(30); // the queued tile relays
            if (idle(page))
                return true;
        }
    }
    return false;
}

// Tile relays still queued on the application object once the pool is empty.
inline void drainPool()
{
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    QApplication::sendPostedEvents();
}

inline void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(w->mapTo(w->window(), at)), QPointF(w->mapToGlobal(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

inline void click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(w, QEvent::MouseButtonPress, at, button, button);
    sendMouse(w, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}

inline void hover(QWidget* w, QPoint at)
{
    sendMouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}

// A canvas point with no structure or mark within 20 px.
inline QPoint freePoint(const MapCanvas* c)
{
    for (int y = 30; y < c->height() - 30; y += 17) {
        for (int x = 30; x < c->width() - 30; x += 17) {
            bool clear = true;
            for (const StructureHit& h : c->result.structures)
                clear = clear && QLineF(c->toScreen(h.x, h.z), QPointF(x, y)).length() > 20;
            for (const MapMark& m : c->marks)
                clear = clear && QLineF(c->toScreen(m.x, m.z), QPointF(x, y)).length() > 20;
            if (clear)
                return QPoint(x, y);
        }
    }
    return QPoint(-1, -1);
}

} // namespace seedpage
