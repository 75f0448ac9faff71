#include "foundation/SafeWrite.h"

#include "foundation/ErrorText.h"
#include "foundation/SafeRead.h"

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace util {
namespace {

mode_t modeOf(QFileDevice::Permissions p)
{
    mode_t m = 0;
    // Qt's owner bits are the ones that describe the file on Unix.
    if (p & QFileDevice::ReadOwner)
        m |= S_IRUSR;
    if (p & QFileDevice::WriteOwner)
        m |= S_IWUSR;
    if (p & QFileDevice::ExeOwner)
        m |= S_IXUSR;
    if (p & QFileDevice::ReadGroup)
        m |= S_IRGRP;
    if (p & QFileDevice::WriteGroup)
        m |= S_IWGRP;
    if (p & QFileDevice::ExeGroup)
        m |= S_IXGRP;
    if (p & QFileDevice::ReadOther)
        m |= S_IROTH;
    if (p & QFileDevice::WriteOther)
        m |= S_IWOTH;
    if (p & QFileDevice::ExeOther)
        m |= S_IXOTH;
    return m;
}

// The umask as the process started, read before main and so before any
// thread: umask(2) can only be read by setting it, which would race with a
// file another thread creates at that moment.
mode_t maskAtStart()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}
const mode_t kMaskAtStart = maskAtStart();

// The umask now, from the "Umask:" line the kernel reports for the process;
// the one it started with where /proc cannot tell.
mode_t creationMask()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kMaskAtStart;
    char text[4096];
    ssize_t got = 0;
    ssize_t n = 0;
    while (got < ssize_t(sizeof text) - 1 && (n = ::read(fd, text + got, sizeof text - 1 - got)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        got += n;
    }
    ::close(fd);
    text[got] = '\0';
    const char* line = std::strstr(text, "\nUmask:");
    if (!line)
        return kMaskAtStart;
    char* end = nullptr;
    const long mask = std::strtol(line + 7, &end, 8);
    return end != line + 7 ? mode_t(mask) & 0777 : kMaskAtStart;
}

} // namespace

QString refuseSpecialDestination(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
        return {};
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("无法写入 %1：该位置是一个文件夹").arg(path);
    return QStringLiteral("无法写入 %1：该位置是设备、管道或套接字等特殊文件").arg(path);
}

AtomicFile::~AtomicFile()
{
    cancel();
}

bool AtomicFile::open(const QString& path, QFileDevice::Permissions permissions)
{
    cancel();
    m_failed = false;
    m_error.clear();
    m_path = path;
    const QString refusal = refuseSpecialDestination(path);
    if (!refusal.isEmpty()) {
        m_error = refusal;
        return false;
    }
    const QFileInfo info(path);
    QByteArray pattern =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    // mkstemp makes the file with O_EXCL and mode 0600: nobody else can have
    // it open or have planted a link under the name.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        m_error = QStringLiteral("无法创建临时文件 %1：%2").arg(path, fileFailureReason(errno));
        return false;
    }
    m_fd = fd;
    m_temporary = QFile::decodeName(pattern);
    // The player's umask applies, as to any file a program creates.
    if (::fchmod(fd, modeOf(permissions) & ~creationMask()) != 0) {
        m_error = QStringLiteral("无法设置 %1 的权限：%2").arg(path, fileFailureReason(errno));
        cancel();
        return false;
    }
    return true;
}

bool AtomicFile::write(const QByteArray& bytes)
{
    return write(bytes.constData(), bytes.size());
}

bool AtomicFile::write(const char* data, qint64 size)
{
    if (m_fd < 0 || m_failed)
        return false;
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = QStringLiteral("写入 %1 失败：%2").arg(m_path, fileFailureReason(n < 0 ? errno : ENOSPC));
            m_failed = true;
            return false;
        }
        done += n;
    }
    return true;
}

bool AtomicFile::commit()
{
    if (m_fd < 0) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("无法写入 %1").arg(m_path);
        return false;
    }
    if (m_failed) {
        cancel();
        return false;
    }
    const bool synced = ::fsync(m_fd) == 0;
    const int syncError = errno;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    if (!synced || !closed) {
        m_error = QStringLiteral("写入 %1 失败：%2").arg(m_path, fileFailureReason(synced ? errno : syncError));
        cancel();
        return false;
    }
    // Checked again just before the move: a special file may have appeared.
    const QString refusal = refuseSpecialDestination(m_path);
    if (!refusal.isEmpty()) {
        m_error = refusal;
        cancel();
        return false;
    }
    struct stat st {};
    const QByteArray dest = QFile::encodeName(m_path);
    if (::lstat(dest.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        qInfo().noquote() << QStringLiteral("[文件] 目标是链接，以新文件替换链接本身：%1").arg(m_path);
    if (std::rename(QFile::encodeName(m_temporary).constData(), dest.constData()) != 0) {
        m_error = QStringLiteral("无法保存 %1：%2").arg(m_path, fileFailureReason(errno));
        cancel();
        return false;
    }
    m_temporary.clear();
    return true;
}

void AtomicFile::cancel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(QFile::encodeName(m_temporary).constData());
        m_temporary.clear();
    }
}

WriteResult writeFileAtomically(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    WriteResult result;
    AtomicFile file;
    if (!file.open(path, permissions)) {
        result.error = file.errorString();
        return result;
    }
    result.opened = true;
    if (!file.write(bytes) || !file.commit()) {
        result.error = file.errorString();
        return result;
    }
    result.ok = true;
    return result;
}

bool copyFileAtomically(const QString& source, const QString& destination, QString* error)
{
    // A FIFO or device at the source would block the copy or never end.
    QFile in;
    if (!openRegularFile(source, &in, error))
        return false;
    AtomicFile out;
    if (!out.open(destination, QFile::permissions(source))) {
        setError(error, out.errorString());
        return false;
    }
    QByteArray chunk;
    while (!in.atEnd()) {
        chunk = in.read(1048576);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            setError(error, QStringLiteral("无法读取 %1：%2").arg(source, fileFailureReason(errno)));
            return false;
        }
        if (!out.write(chunk))
            break;
    }
    if (!out.commit()) {
        setError(error, out.errorString());
        return false;
    }
    return true;
}

} // namespace util
