#pragma once

#include <QStringList>
#include <optional>

namespace devmode {

// The command line before any window exists: the debug gate, then the
// window-less modes in their fixed order, the first that applies deciding.
// Returns the exit code when the process must end here; nothing when the
// ordinary window start goes on.
std::optional<int> runCommandLine(const QStringList& arguments);

} // namespace devmode
