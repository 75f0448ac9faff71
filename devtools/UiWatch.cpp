#include "devtools/UiWatch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <cstdio>

namespace devmode {

void uiWatchTick(QElapsedTimer& sinceLastTick)
{
    const qint64 gap = sinceLastTick.restart();
    if (gap <= 299)
        return;
    QWidget* active = QApplication::activeWindow();
    const QByteArray title = active ? active->windowTitle().toLocal8Bit() : QByteArray("-");
    std::fprintf(stderr, "[uiwatch] 主线程阻塞 %lldms（%s）\n", static_cast<long long>(gap), title.constData());
}

} // namespace devmode
