#include "foundation/ArchiveTarget.h"

#include "foundation/SafePath.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

ArchiveTarget::ArchiveTarget(const QString& folder)
    : m_root(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()))
{
}

bool ArchiveTarget::create()
{
    return QDir().mkpath(m_root);
}

bool ArchiveTarget::cleanName(const QString& name, QString* relative)
{
    QString s = name;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    *relative = s;
    if (s.contains(QChar(0)) || s.contains(QLatin1Char(':')))
        return false;
    const QStringList raw = s.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList parts;
    parts.reserve(raw.size());
    for (const QString& part : raw) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return false;
        parts.append(part);
    }
    *relative = parts.join(QLatin1Char('/'));
    return !relative->isEmpty();
}

// Makes sure the first `partCount` parts of `relative` are real folders,
// creating the missing ones. A link among them refuses the path.
ArchiveTarget::Result ArchiveTarget::ensureFolders(const QString& relative, int partCount)
{
    if (partCount <= 0) {
        if (m_folders.contains(QString()))
            return Result::Ok;
        if (!QFileInfo(m_root).isDir() && !create())
            return Result::Failed;
        m_folders.insert(QString());
        return Result::Ok;
    }

    int end = -1;
    for (int i = 0; i < partCount; ++i) {
        end = relative.indexOf(QLatin1Char('/'), end + 1);
        if (end < 0)
            end = relative.size();
    }
    const QString folder = relative.left(end);
    if (m_folders.contains(folder))
        return Result::Ok;

    const Result parent = ensureFolders(relative, partCount - 1);
    if (parent != Result::Ok)
        return parent;

    const QString path = m_root + QLatin1Char('/') + folder;
    const QFileInfo info(path);
    if (info.isSymLink())
        return Result::Refused;
    if (!info.isDir() && !QDir().mkdir(path))
        return Result::Failed;
    m_folders.insert(folder);
    return Result::Ok;
}

ArchiveTarget::Result ArchiveTarget::makeFolder(const QString& relative)
{
    if (safepath::join(m_root, relative).isEmpty())
        return Result::Refused;
    return ensureFolders(relative, relative.count(QLatin1Char('/')) + 1);
}

ArchiveTarget::Result ArchiveTarget::openFile(const QString& relative, QFile* file, QString* absolutePath)
{
    const QString path = safepath::join(m_root, relative);
    *absolutePath = path.isEmpty() ? m_root + QLatin1Char('/') + relative : path;
    if (path.isEmpty())
        return Result::Refused;
    const Result folders = ensureFolders(relative, relative.count(QLatin1Char('/')));
    if (folders != Result::Ok)
        return folders;

#ifdef Q_OS_UNIX
    // Opened first and looked at only when that fails, so a fresh unpack
    // costs one call per file. A link at the name is removed (the link
    // itself, never what it points at), and so is a read-only file left by
    // an earlier unpack, as tar does.
    const QByteArray native = QFile::encodeName(path);
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(native.constData(), flags, 0666);
    if (fd < 0 && (errno == ELOOP || errno == EACCES || errno == EPERM)) {
        struct stat st;
        if (::lstat(native.constData(), &st) == 0 && !S_ISDIR(st.st_mode) && ::unlink(native.constData()) == 0)
            fd = ::open(native.constData(), flags, 0666);
    }
    if (fd < 0)
        return Result::Failed;
    if (file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return Result::Ok;
    ::close(fd);
    return Result::Failed;
#else
    file->setFileName(path);
    const QFileInfo info(path);
    if (info.isSymLink())
        QFile::remove(path);   // the link itself, never what it points at
    if (file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return Result::Ok;
    // A read-only file left by an earlier unpack is replaced, as tar does.
    if (info.exists() && !info.isDir() && QFile::remove(path)
        && file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return Result::Ok;
    return Result::Failed;
#endif
}

// A link target is accepted in the form "../" repeated at most as deep as the
// link's folder, followed by downward parts only. The climbing parts then run
// through real folders of this archive (links are never made through links,
// and never replace a folder), so the link cannot lead outside the root, now
// or after later entries.
bool ArchiveTarget::linkStaysInside(const QString& relative, const QString& linkTarget)
{
    if (linkTarget.isEmpty() || linkTarget.contains(QChar(0)) || linkTarget.contains(QLatin1Char('\\'))
        || linkTarget.startsWith(QLatin1Char('/')))
        return false;
    if (linkTarget.size() >= 2 && linkTarget.at(1) == QLatin1Char(':'))
        return false;
    const int depth = relative.count(QLatin1Char('/'));
    int climbs = 0;
    bool descending = false;
    const QStringList parts = linkTarget.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (descending || ++climbs > depth)
                return false;
        } else {
            descending = true;
        }
    }
    return true;
}

ArchiveTarget::Result ArchiveTarget::makeLink(const QString& relative, const QString& linkTarget)
{
#ifdef Q_OS_UNIX
    const QString path = safepath::join(m_root, relative);
    if (path.isEmpty() || !linkStaysInside(relative, linkTarget))
        return Result::Refused;
    const Result folders = ensureFolders(relative, relative.count(QLatin1Char('/')));
    if (folders != Result::Ok)
        return folders;
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return Result::Refused;
    if (info.exists() || info.isSymLink())
        QFile::remove(path);
    const QByteArray target = QFile::encodeName(linkTarget);
    const QByteArray where = QFile::encodeName(path);
    return ::symlink(target.constData(), where.constData()) == 0 ? Result::Ok : Result::Failed;
#else
    Q_UNUSED(relative);
    Q_UNUSED(linkTarget);
    return Result::Refused;
#endif
}

void ArchiveTarget::applyMode(QFile* file, uint mode)
{
#ifdef Q_OS_UNIX
    if (file->handle() >= 0)
        ::fchmod(file->handle(), static_cast<mode_t>(mode & 0777));
#else
    Q_UNUSED(file);
    Q_UNUSED(mode);
#endif
}

bool ArchiveTarget::writeAll(QFile* file, const char* data, qint64 size)
{
    while (size > 0) {
        const qint64 n = file->write(data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}
