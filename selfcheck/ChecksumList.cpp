/*
 * Turns the raw text of a checksum list into entries and marks for each whether its name may be
 * opened below the folder. parseChecksumList cuts lines at fixed positions, normalises the name,
 * and only then asks isConfinedRelativePath, which looks at the text alone and never touches the
 * disk.
 */
#include "selfcheck/ChecksumList.h"

#include <algorithm>

namespace selfcheck {

namespace {

constexpr std::size_t kHashLength = 64;
// No name of ours comes near this; a longer line is no entry.
constexpr std::size_t kMaxLineLength = 4096;

}  // namespace

bool isConfinedRelativePath(const std::string& name)
{
    if (name.empty() || name.front() == '/')
        return false;
    std::size_t start = 0;
    // The <= lets a trailing "/" yield one last empty segment; empty segments pass, while "a/../b"
    // is refused at its second segment.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string segment = name.substr(start, end - start);
        if (segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::vector<ChecksumEntry> parseChecksumList(const std::string& bytes)
{
    std::vector<ChecksumEntry> entries;
    std::size_t pos = 0;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();

        // After 64 hash characters and the space at least one more character must follow, so
        // line[nameStart] below is in range.
        if (line.size() <= kHashLength + 1 || line.size() > kMaxLineLength || line[kHashLength] != ' ')
            continue;
        std::size_t nameStart = kHashLength + 1;
        if (line[nameStart] == ' ' || line[nameStart] == '*')
            ++nameStart;
        if (nameStart >= line.size())
            continue;

        ChecksumEntry entry;
        entry.hash = line.substr(0, kHashLength);
        entry.name = line.substr(nameStart);
        // Lists made on Windows separate folders with "\".
        std::replace(entry.name.begin(), entry.name.end(), '\\', '/');
        // "find . -type f -exec sha256sum {} +" writes "./name".
        while (entry.name.compare(0, 2, "./") == 0 && entry.name.size() > 2)
            entry.name.erase(0, 2);
        // Checked after "\" became "/", so "..\x" is refused just as "../x" is.
        entry.confined = isConfinedRelativePath(entry.name);
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace selfcheck
