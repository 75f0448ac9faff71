#pragma once

#include <map>
#include <string>

namespace selfcheck {

class ReportFile;

enum class EntryState { Good, Missing, Damaged, Invalid };

struct ManifestResult {
    bool listRead = false;   // false: "SHA256SUMS.txt" could not be opened or read
    int entryCount = 0;
    int badCount = 0;        // missing, damaged and invalid entries
    std::string summary;     // the first three bad entries, one per line
    std::map<std::string, EntryState> states;  // by listed name

    // The verdict's view: -1 without a list, else the bad count.
    int code() const { return listRead ? badCount : -1; }
};

// Checks every file named in the folder's "SHA256SUMS.txt" against its
// listed digest and writes one report line per bad entry and an end line.
ManifestResult checkManifest(const std::string& folder, const ReportFile& report);

}  // namespace selfcheck
