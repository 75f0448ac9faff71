#pragma once

#include <QFile>
#include <QString>
#include <QThread>

#include <chrono>
#include <future>

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

// Makes a FIFO at `path` (false when that fails).
inline bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Writes to a pipe whose reader may have closed it meanwhile: that write
// raises SIGPIPE, which would end the test program. The signal is blocked on
// this thread for the write and a pending one taken off before unblocking.
inline void writeWithoutSigpipe(int fd, const QByteArray& bytes)
{
    sigset_t pipeOnly, before;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &before);
    if (::write(fd, bytes.constData(), size_t(bytes.size())) < 0 && errno == EPIPE) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipeOnly, nullptr, &now) == SIGPIPE) {
        }
    }
    // otherwise a full pipe or a reader gone: the next round tries again
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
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
            writeWithoutSigpipe(fd, payload);
            ::close(fd);
        }
        QThread::msleep(5);
    }
    return future.get();
}

} // namespace testsupport
