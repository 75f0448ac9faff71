/*
 * Hands work to the application object's thread; the same-thread test is needed because a blocking
 * queued call there would deadlock.
 */
#include "foundation/AppThread.h"

#include <QCoreApplication>
#include <QThread>

namespace util {

void runOnAppThread(const std::function<void()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

} // namespace util
