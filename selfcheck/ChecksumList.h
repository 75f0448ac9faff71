#pragma once

#include <string>
#include <vector>

namespace selfcheck {

// One line of "SHA256SUMS.txt" that counts as an entry.
struct ChecksumEntry {
    std::string hash;   // the 64 listed characters, as written
    std::string name;   // relative path, "/" as separator
    bool confined = false;  // the name stays inside the folder and may be opened
};

// Splits the list into its entries. A line counts when it holds 64 hash
// characters, a space, and a name: after the space either a second space or
// "*" (the two forms checksum tools write) or the name itself. A byte-order
// mark at the very start is skipped; a CR before LF is dropped; other lines
// are ignored, and so are lines longer than any real entry. A leading "./"
// is dropped from a name.
std::vector<ChecksumEntry> parseChecksumList(const std::string& bytes);

// True for a non-empty relative path whose segments are neither "." nor "..".
bool isConfinedRelativePath(const std::string& name);

}  // namespace selfcheck
