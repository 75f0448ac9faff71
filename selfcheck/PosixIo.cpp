/*
 * Wraps the raw descriptor calls so that callers see a whole transfer or one failure. The read
 * loops append to the caller's string. readFile takes whatever the path names, while
 * readRegularFile goes through openRegularFile and a size cap. Both close their descriptor before
 * returning; openRegularFile leaves that to its caller.
 */
#include "selfcheck/PosixIo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace selfcheck {

bool writeAll(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // write may take only part: if it accepts 4 of 10 bytes, the next round sends the
        // remaining 6 from where p then stands.
        const ssize_t put = ::write(fd, p, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        size -= std::size_t(put);
    }
    return true;
}

bool readAll(int fd, std::string* out)
{
    char piece[8192];
    for (;;) {
        const ssize_t got = ::read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        out->append(piece, std::size_t(got));
    }
}

bool readFile(const std::string& path, std::string* out, int* errorNumber)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errorNumber)
            *errorNumber = errno;
        return false;
    }
    const bool ok = readAll(fd, out);
    // Saved first, since close may change errno.
    const int readError = errno;
    ::close(fd);
    if (!ok && errorNumber)
        *errorNumber = readError;
    return ok;
}

int openRegularFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after close, which may change errno; a failed fstat is reported as EINVAL too.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool readRegularFile(const std::string& path, std::size_t maxBytes, std::string* out, int* errorNumber)
{
    const int fd = openRegularFile(path);
    if (fd < 0) {
        *errorNumber = errno;
        return false;
    }
    char piece[8192];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *errorNumber = errno;
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // Tested before appending, so an oversized file never fills the string past the cap; text
        // already in it counts too.
        if (out->size() + std::size_t(got) > maxBytes) {
            *errorNumber = EFBIG;
            out->clear();
            ok = false;
            break;
        }
        out->append(piece, std::size_t(got));
    }
    ::close(fd);
    return ok;
}

std::string folderOf(const std::string& path)
{
    // "/usr/lib/a.so" gives "/usr/lib", and "/a.so" gives an empty string.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(0, slash);
}

}  // namespace selfcheck
