#pragma once

#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <functional>
#include <new>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// How a child run by runLimited ended.
struct ChildEnd {
    bool exited = false;
    int code = -1;     // the exit code when exited
    int signal = 0;    // the signal that ended it otherwise
    QString text() const
    {
        return exited ? QStringLiteral("exit %1").arg(code) : QStringLiteral("signal %1").arg(signal);
    }
};

// The address space the process has mapped now, from /proc/self/status.
inline qint64 mappedBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// Runs `body` in a forked child that may map at most `extraAddressSpace`
// bytes beyond what this process has mapped already: code that would take
// gigabytes ends there (with bad_alloc, as exit code 99, or a signal) instead
// of taking the machine's memory. The child returns body's value as its
// exit code. Only the calling thread lives in the child, so the body must
// not need the event loop or other threads. With `timeoutSeconds` above 0 a
// body still running after that long is ended by SIGALRM, so code that
// would never end fails instead of hanging the test.
inline ChildEnd runLimited(const std::function<int()>& body, qint64 extraAddressSpace, unsigned timeoutSeconds = 0)
{
    const qint64 base = mappedBytes();
    const pid_t pid = fork();
    if (pid == 0) {
        if (timeoutSeconds > 0) {
            signal(SIGALRM, SIG_DFL);
            alarm(timeoutSeconds);
        }
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = rlim_t(base + extraAddressSpace);
        setrlimit(RLIMIT_AS, &limit);
        int code = 98;
        try {
            code = body();
        } catch (const std::bad_alloc&) {
            code = 99;
        }
        _exit(code);
    }
    ChildEnd end;
    if (pid < 0)
        return end;
    int status = 0;
    pid_t waited = -1;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0)
        return end;
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

} // namespace testsupport
