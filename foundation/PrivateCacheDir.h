#pragma once

#include <QString>

namespace util {

// A folder of this user's own for diagnostics and cached pictures: the
// per-user cache location + "/" + sub (one path segment), created with mode
// 0700. An existing folder must be a real folder (not a link) owned by this
// user; its mode is narrowed to 0700 when it is wider. Returns the absolute
// path, or an empty string when no such folder can be had (callers then
// write nothing).
QString privateCacheDir(const QString& sub);

} // namespace util
