#include "foundation/SafeRead.h"

#include "foundation/ErrorText.h"

#include <QFile>

#include <cerrno>
#include <cstring>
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
        setError(error, QStringLiteral("无法读取 %1：%2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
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

} // namespace

bool readRegularFileHead(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error)
{
    bytes->clear();
    qint64 size = 0;
    const int fd = openRegular(path, &size, error);
    if (fd < 0)
        return false;
    QByteArray data(static_cast<int>(qBound<qint64>(0, qMin(size, maxBytes), 64LL * 1024 * 1024)), Qt::Uninitialized);
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(fd, data.data() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    data.resize(static_cast<int>(done));
    *bytes = data;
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
    // The size can change under us; never read more than the cap.
    QByteArray data;
    data.resize(static_cast<int>(fileSize));
    qint64 done = 0;
    for (;;) {
        if (done == data.size()) {
            if (data.size() > maxBytes)
                break;
            data.resize(static_cast<int>(qMin<qint64>(maxBytes + 1, done + 64 * 1024)));
        }
        const ssize_t n = ::read(fd, data.data() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            setError(error, QStringLiteral("无法读取 %1：%2").arg(path, QString::fromLocal8Bit(std::strerror(code))));
            return false;
        }
        if (n == 0)
            break;
        done += n;
    }
    ::close(fd);
    if (done > maxBytes) {
        setError(error, QStringLiteral("无法读取 %1：文件过大").arg(path));
        return false;
    }
    data.resize(static_cast<int>(done));
    *bytes = data;
    return true;
}

} // namespace util
