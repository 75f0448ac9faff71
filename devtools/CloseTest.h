#pragma once

#include "app/Startup.h"

#include <memory>

class DownloadQueue;
class QTcpServer;

// MARROW_CLOSE_TEST: releasing a queue whose downloads hang must neither
// block nor stall the event loop. A loopback server accepts every connection
// and never answers; 24 downloads of it run on 8 connections from 100 ms on;
// at 1800 ms the queue is released and the time of the release call and the
// delay of the next event-loop turn are measured. Prints one "[close]" line
// and ends the process at once: 0 for PASS (a connection hangs, both times
// at most 199 ms), 3 for FAIL; 2 when the server cannot listen, 1 when the
// test folder cannot be had.
namespace devmode {

WindowModeOutcome runCloseTest();

void wireCloseTestServer(QTcpServer* server, std::shared_ptr<int> hanging);
void wireCloseTestQueue(DownloadQueue* queue);
void wireCloseTestResult(DownloadQueue* queue, std::shared_ptr<int> hanging);

} // namespace devmode
