/*
 * Measures the time between GUI-thread ticks and traces the long ones.
 */
#include "devtools/UiWatch.h"

#include "foundation/Trace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

namespace devmode {

void uiWatchTick(QElapsedTimer& sinceLastTick)
{
    // restart() returns the elapsed time and starts again at zero, so short gaps never add up.
    const qint64 gap = sinceLastTick.restart();
    if (gap <= 299)
        return;
    QWidget* active = QApplication::activeWindow();
    const QByteArray title = active ? active->windowTitle().toLocal8Bit() : QByteArray("-");
    util::trace("[uiwatch] 主线程阻塞 %lldms（%s）\n", static_cast<long long>(gap), title.constData());
}

} // namespace devmode
