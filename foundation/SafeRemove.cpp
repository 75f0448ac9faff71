/*
 * Deletes a path depth first, working from open folder descriptors below the top. removeTree
 * examines the top entry and hands a folder to emptyFolder, which calls itself to empty a
 * subfolder before removing its name. A failed removal does not stop the walk: the remaining
 * entries are still tried, and the first errno travels back up to become the message.
 */
#include "foundation/SafeRemove.h"

#include "foundation/ErrorText.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace util {
namespace {

// Empties the folder open as dirFd (which this call closes); returns the
// first errno that stopped a removal, 0 when all went.
int emptyFolder(int dirFd)
{
    // On success the stream owns dirFd, and closedir closes it; on failure it is still ours to
    // close.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        const int code = errno;
        ::close(dirFd);
        return code;
    }
    int failure = 0;
    for (;;) {
        // readdir returns null both at the end and on an error, so only an errno cleared
        // beforehand tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0 && failure == 0)
                failure = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT && failure == 0)
                failure = errno;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                if (failure == 0)
                    failure = errno;
                continue;
            }
            const int inner = emptyFolder(child);
            if (inner != 0 && failure == 0)
                failure = inner;
            // Tried even when the subfolder could not be emptied; the ENOTEMPTY that follows does
            // not hide the inner cause, since failure is already set.
            if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && failure == 0)
                failure = errno;
        } else if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT && failure == 0) {
            failure = errno;
        }
    }
    ::closedir(dir);
    return failure;
}

} // namespace

bool removeTree(const QString& path, QString* error)
{
    if (path.isEmpty())
        return true;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat also finds a link whose target is gone, which would otherwise pass for a missing path
    // and stay behind.
    if (::lstat(native.constData(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        setError(error, QStringLiteral("无法删除 %1：%2").arg(path, fileFailureReason(errno)));
        return false;
    }
    int failure = 0;
    if (S_ISDIR(st.st_mode)) {
        const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        failure = fd < 0 ? errno : emptyFolder(fd);
        if (::rmdir(native.constData()) != 0 && errno != ENOENT && failure == 0)
            failure = errno;
    } else if (::unlink(native.constData()) != 0 && errno != ENOENT) {
        failure = errno;
    }
    if (failure != 0) {
        setError(error, QStringLiteral("无法删除 %1：%2").arg(path, fileFailureReason(failure)));
        return false;
    }
    return true;
}

} // namespace util
