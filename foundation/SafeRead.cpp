#include "foundation/SafeRead.h"

#include "foundation/ErrorText.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace util {

namespace {

// A descriptor of the regular file at `path`, opened without blocking; -1
// (with *error filled) for anything else. *size gets its size.
int openRegular(const QString& path, qint64* size, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, QStringLiteral("无法读取 %1：%2").arg(path, fileFailureReason(errno)));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setError(error, QStringLiteral("无法读取 %1：它不是普通文件").arg(path));
        return -1;
    }
    *size = st.st_size;
    return fd;
}

// Reads from fd until its end or until `limit` bytes, growing the buffer
// from the size the file had when opened (it can change under us); closes
// fd. False with the errno value in *code on a read error.
bool readUpTo(int fd, qint64 sizeHint, qint64 limit, QByteArray* out, int* code)
{
    QByteArray data(static_cast<int>(qBound<qint64>(0, qMin(sizeHint, limit), limit)), Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        if (done == data.size()) {
            if (done >= limit)
                break;
            data.resize(static_cast<int>(qMin<qint64>(limit, done + 64 * 1024)));
        }
        const ssize_t n = ::read(fd, data.data() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *code = errno;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        done += n;
    }
    ::close(fd);
    data.resize(static_cast<int>(done));
    *out = data;
    return true;
}

} // namespace

bool readRegularFileHead(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error)
{
    bytes->clear();
    qint64 size = 0;
    const int fd = openRegular(path, &size, error);
    if (fd < 0)
        return false;
    int code = 0;
    if (!readUpTo(fd, size, maxBytes, bytes, &code)) {
        setError(error, QStringLiteral("无法读取 %1：%2").arg(path, fileFailureReason(code)));
        return false;
    }
    return true;
}

bool openRegularFile(const QString& path, QFile* file, QString* error)
{
    qint64 size = 0;
    const int fd = openRegular(path, &size, error);
    if (fd < 0)
        return false;
    // Blocking again for the reads: a regular file never waits.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setError(error, QStringLiteral("无法读取 %1").arg(path));
        return false;
    }
    return true;
}

bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error)
{
    bytes->clear();
    qint64 fileSize = 0;
    const int fd = openRegular(path, &fileSize, error);
    if (fd < 0)
        return false;
    if (fileSize > maxBytes) {
        ::close(fd);
        setError(error, QStringLiteral("无法读取 %1：文件过大").arg(path));
        return false;
    }
    // One byte past the cap tells a file that grew beyond it.
    QByteArray data;
    int code = 0;
    if (!readUpTo(fd, fileSize, maxBytes + 1, &data, &code)) {
        setError(error, QStringLiteral("无法读取 %1：%2").arg(path, fileFailureReason(code)));
        return false;
    }
    const qint64 done = data.size();
    if (done > maxBytes) {
        setError(error, QStringLiteral("无法读取 %1：文件过大").arg(path));
        return false;
    }
    data.resize(static_cast<int>(done));
    *bytes = data;
    return true;
}

} // namespace util
