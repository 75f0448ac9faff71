/*
 * Ends the process within a set time: a detached thread sleeps, then exits, while the rest winds
 * down.
 */
#include "app/ExitWatchdog.h"

#include <QThreadPool>

#include <cerrno>
#include <ctime>
#include <thread>
#include <unistd.h>

void exitWatchdog(int exitCode)
{
    timespec left{2, 500000000};
    // nanosleep writes back the time left, so a signal does not restart the full sleep.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    ::_exit(exitCode);
}

void startBoundedShutdown(int exitCode)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->clear();
    pool->waitForDone(1200);
    startExitWatchdog(exitCode);
}

void startExitWatchdog(int exitCode)
{
    std::thread(exitWatchdog, exitCode).detach();
}
