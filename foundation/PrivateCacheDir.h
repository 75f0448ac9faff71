#pragma once

#include <QString>

namespace util {

// A folder of the user's own below the per-user cache location
// (QStandardPaths::CacheLocation + "/" + sub), for diagnostics and test files
// that must not lie under fixed names in the shared temporary folder. It is
// created with mode 0700; an existing one is used only when it is a real
// folder (no link) owned by this user, and is then tightened to 0700.
// Returns the path, or an empty string with the reason in `error`.
QString privateCacheDir(const QString& sub, QString* error = nullptr);

} // namespace util
