#pragma once

#include "selfcheck/ManifestCheck.h"

#include <string>
#include <vector>

namespace selfcheck {

// A library the launcher needs at run time.
struct RuntimeLibrary {
    std::string name;        // where a bundled copy lies, relative to the installation folder
    std::string systemName;  // the system's copy: a soname for the loader's own search, or,
                             // with besideOf, a path relative to that library's folder
    std::string besideOf;    // an earlier entry whose loaded copy tells where the system keeps this one
};

enum class LoadState {
    Loaded,
    Missing,    // no copy to load: neither bundled nor on the system
    HeldBack,   // the bundled copy failed the checksum list: never loaded
    Failed,     // the loader refused it
    Crashed,    // loading it ended the probing process
};

struct LoadResult {
    LoadState state = LoadState::Failed;
    bool bundled = false;
    std::string path;   // the file loaded or tried
    std::string error;  // the loader's message, or how the probing process ended
};

// Loads the table in order, each entry staying loaded while the later ones
// are tried, so that bundled copies find the bundled libraries they need. A
// bundled copy is preferred to the system's; one whose checksum-list entry is
// missing or damaged is reported and not loaded. Loading happens in a child
// process, so a library that crashes while loading costs only its own entry.
std::vector<LoadResult> loadLibraries(const std::string& folder,
                                      const std::vector<RuntimeLibrary>& table,
                                      const std::map<std::string, EntryState>& listStates);

}  // namespace selfcheck
