/*
 * Appends lines to a file named by path alone, holding no descriptor between calls, so an append
 * after a clear simply creates the file anew.
 */
#include "selfcheck/ReportFile.h"

#include "selfcheck/PosixIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace selfcheck {

ReportFile::ReportFile(std::string path)
    : m_path(std::move(path))
{
}

void ReportFile::clear() const { ::unlink(m_path.c_str()); }

void ReportFile::appendLine(const std::string& utf8Line) const
{
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    struct stat st;
    std::string bytes;
    // Later lines find a size above zero, so the mark stands only at the start.
    if (::fstat(fd, &st) != 0 || st.st_size == 0)
        bytes = "\xEF\xBB\xBF";
    bytes += utf8Line;
    bytes += "\r\n";
    writeAll(fd, bytes.data(), bytes.size());
    ::close(fd);
}

}  // namespace selfcheck
