/*
 * Finds the program's folder and describes the system in one line. That line joins the answers of
 * uname with a name from the first os-release file that yields one, and each part has a fallback
 * text, so it comes out complete even when a source fails.
 */
#include "selfcheck/SystemInfo.h"

#include "selfcheck/PosixIo.h"

#include <cerrno>
#include <cstring>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace selfcheck {

bool installationFolder(std::string* folder, std::string* error)
{
    // The link's target can be of any length: grow until it fits.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t got = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (got < 0) {
            if (error)
                *error = std::strerror(errno);
            return false;
        }
        // A full buffer may hold a cut-off path, so only a shorter result counts: 256 bytes in a
        // buffer of 256 lead to another try with 512.
        if (std::size_t(got) < buffer.size()) {
            *folder = folderOf(std::string(buffer.data(), std::size_t(got)));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string prettyNameFromOsRelease(const std::string& text)
{
    static const std::string key = "PRETTY_NAME=";
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        // After a last line without a newline this passes the end of the text and stops the loop.
        pos = end + 1;
        if (line.compare(0, key.size(), key) != 0)
            continue;
        const std::string raw = line.substr(key.size());
        if (raw.empty() || (raw[0] != '"' && raw[0] != '\''))
            return raw;
        // Shell-style quoting: a closing quote ends it, a backslash escapes.
        const char quote = raw[0];
        std::string value;
        for (std::size_t i = 1; i < raw.size(); ++i) {
            if (raw[i] == quote)
                break;
            // Only double quotes know the backslash: it is dropped and the next character kept,
            // even a quote, so "a\"b" gives a"b.
            if (raw[i] == '\\' && quote == '"' && i + 1 < raw.size())
                ++i;
            value += raw[i];
        }
        return value;
    }
    return std::string();
}

std::string distributionName()
{
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::string text;
        if (!readFile(path, &text))
            continue;
        const std::string name = prettyNameFromOsRelease(text);
        // An empty name counts like an unreadable file: the next path is tried.
        if (!name.empty())
            return name;
    }
    return "Linux";
}

std::string architectureName(const std::string& machine)
{
    if (machine == "x86_64")
        return "x64";
    if (machine == "i386" || machine == "i686")
        return "x86";
    if (machine == "aarch64")
        return "ARM64";
    return "未知";
}

std::string systemLine()
{
    struct utsname names;
    std::string kernel = "Linux";
    // Stays empty when uname fails, which architectureName turns into "未知".
    std::string machine;
    if (::uname(&names) == 0) {
        kernel = std::string(names.sysname) + " " + names.release;
        machine = names.machine;
    }
    return "系统: " + distributionName() + "（" + kernel + "），处理器架构 " + architectureName(machine);
}

}  // namespace selfcheck
