#include "foundation/SafeRead.h"

#include "foundation/ErrorText.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace util {

bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error)
{
    bytes->clear();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, QStringLiteral("无法读取 %1：%2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setError(error, QStringLiteral("无法读取 %1：它不是普通文件").arg(path));
        return false;
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        setError(error, QStringLiteral("无法读取 %1：文件过大").arg(path));
        return false;
    }
    // The size can change under us; never read more than the cap.
    QByteArray data;
    data.resize(static_cast<int>(st.st_size));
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
