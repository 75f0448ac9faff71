#pragma once

#include <string>

namespace selfcheck {

// One whole run over an installation folder: report header, checksum list,
// runtime libraries, verdict. Returns the exit code (0 good, 1 bad).
int runSelfCheck(const std::string& folder);

}  // namespace selfcheck
