#pragma once

#include <QFile>
#include <QString>
#include <QThread>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

// Makes a FIFO at `path` (false when that fails).
inline bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Runs `work` on a thread of its own while a FIFO at `fifoPath` can never hold it:
// whenever a reader has the FIFO open (or waits in open), a writer opens it,
// writes `payload` (at most the pipe's 64 KiB) and closes it, so that reader
// reads the payload and goes on. A reader that reads from FIFOs thus shows
// up as one that took the payload, instead of hanging the test.
template <typename Work>
auto runBesideFifo(const QString& fifoPath, const QByteArray& payload, Work work) -> decltype(work())
{
    auto future = std::async(std::launch::async, work);
    const QByteArray name = QFile::encodeName(fifoPath);
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            if (::write(fd, payload.constData(), size_t(payload.size())) < 0) {
                // a full pipe or a reader gone: the next round tries again
            }
            ::close(fd);
        }
        QThread::msleep(5);
    }
    return future.get();
}

} // namespace testsupport
