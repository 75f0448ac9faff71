#pragma once

#include <cstddef>
#include <string>

namespace selfcheck {

struct ManifestResult;
struct LibraryCheckResult;

struct Verdict {
    bool good = false;
    std::string text;
    int exitCode = 1;
};

// The list is looked at first: damaged files explain everything after them.
Verdict decideVerdict(const ManifestResult& manifest, const LibraryCheckResult& libraries,
                      std::size_t libraryCount, const std::string& reportPath);

// Prints the verdict (standard output when good, standard error when not) and,
// when there is no terminal but a desktop, also shows it in a message window.
void showVerdict(const Verdict& verdict);

}  // namespace selfcheck
