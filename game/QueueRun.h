#pragma once

#include "net/DownloadQueue.h"

// Runs a queue on the calling worker thread until its run has ended. A single
// wait() gives up after half an hour, and a slow install or repair must not
// be read as finished while its files are still arriving.
inline void runQueueToEnd(DownloadQueue& queue, int threads)
{
    queue.start(threads);
    while (!queue.wait(0)) {
    }
}
