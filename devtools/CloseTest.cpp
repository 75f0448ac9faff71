/*
 * Measures how a download queue lets go of connections that never get an answer, with server and
 * client in one process. runCloseTest builds both and hands a shared connection count to the
 * wiring functions: one raises it, one starts the queue, one reads it and gives the verdict. All
 * of this needs the event loop that runs after modeRuns is returned.
 */
#include "devtools/CloseTest.h"

#include "devtools/ModeOutcome.h"
#include "devtools/TestFolder.h"
#include "foundation/Trace.h"
#include "net/DownloadQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

namespace devmode {

void wireCloseTestServer(QTcpServer* server, std::shared_ptr<int> hanging)
{
    QObject::connect(server, &QTcpServer::newConnection, server, [server, hanging] {
        // Accepted and kept: never read, answered or closed until the end.
        while (server->hasPendingConnections()) {
            // The socket is a child of the server, so dropping the returned pointer leaves the
            // connection open.
            server->nextPendingConnection();
            ++*hanging;
        }
    });
}

void wireCloseTestQueue(DownloadQueue* queue)
{
    QTimer::singleShot(100, [queue] { queue->start(8); });
}

void wireCloseTestResult(DownloadQueue* queue, std::shared_ptr<int> hanging)
{
    QTimer::singleShot(1800, QCoreApplication::instance(), [queue, hanging] {
        // Taken before the release, so a connection accepted later cannot change the verdict.
        const int count = *hanging;
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        queue->releaseAsync();
        const qint64 release = clock->elapsed();
        // A zero timer fires on the next turn of the loop. If the release took 3 ms and this runs
        // at 5 ms, the delay is 2 ms.
        QTimer::singleShot(0, QCoreApplication::instance(), [clock, release, count] {
            const qint64 delay = clock->elapsed() - release;
            const bool pass = count > 0 && release <= 199 && delay <= 199;
            util::trace("[close] hanging=%d releaseAsync=%lldms eventloop=%lldms %s\n", count,
                         static_cast<long long>(release), static_cast<long long>(delay), pass ? "PASS" : "FAIL");
            // _exit flushes no stdio buffers and runs no destructors, so the line is pushed out by
            // hand.
            std::fflush(stderr);
            ::_exit(pass ? 0 : 3);
        });
    });
}

WindowModeOutcome runCloseTest()
{
    auto* server = new QTcpServer(QCoreApplication::instance());
    // Port 0 lets the system pick a free port, which serverPort() reports below.
    if (!server->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        util::trace("[close] FAIL: cannot listen\n");
        return modeEnded(2);
    }
    auto hanging = std::make_shared<int>(0);
    wireCloseTestServer(server, hanging);

    const QString folder = testSubfolder(QStringLiteral("tolvin_closetest"));
    if (folder.isEmpty())
        return modeEnded(1);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server->serverPort());
    auto* queue = new DownloadQueue();   // lives until the process ends or the release takes it
    queue->title = QStringLiteral("关闭测试");
    for (int i = 0; i < 24; ++i) {
        DownloadJob job;
        job.url = QUrl(base + QStringLiteral("/f%1.bin").arg(i));
        job.dest = folder + QStringLiteral("/f%1.bin").arg(i);
        job.size = 1048576;
        queue->addJob(job);
    }
    wireCloseTestQueue(queue);
    wireCloseTestResult(queue, hanging);
    return modeRuns();
}

} // namespace devmode
