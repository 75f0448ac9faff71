#pragma once

#include "selfcheck/LibraryLoader.h"

#include <string>
#include <vector>

namespace selfcheck {

class ReportFile;

struct LibraryCheckResult {
    int failureCount = 0;
    std::string summary;   // the first three failures, one per line
};

// The libraries the launcher loads, in an order where each one's
// dependencies come before it.
const std::vector<RuntimeLibrary>& launcherLibraries();

// Why a load failed, in words a user can act on ("" when the loader's
// message says nothing we recognise).
std::string failureReason(const LoadResult& result);

// Loads the table and writes one report line per library.
LibraryCheckResult checkLibraries(const std::string& folder, const std::vector<RuntimeLibrary>& table,
                                  const std::map<std::string, EntryState>& listStates,
                                  const ReportFile& report);

}  // namespace selfcheck
