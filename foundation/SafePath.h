#pragma once

#include <QString>

// The one place where a root folder is joined with a relative path that came
// from outside (a version id, a library path, a file name from a service or an
// archive). Anything that could leave the root is refused, so callers never
// build such paths by string concatenation.
namespace safepath {

// Joins `root` (made absolute and clean) with `relative`. Empty and "." parts
// are dropped. Refused, with an empty result and a text in `error`: an empty
// result, a NUL character, a backslash, a leading "/", a drive prefix such as
// "C:", and any ".." part.
QString join(const QString& root, const QString& relative, QString* error = nullptr);

// True when `name` is usable as one file or folder name from outside: not
// empty, not "." or "..", and free of "/", "\", ":" and NUL.
bool isSegment(const QString& name);

// `name` made into one such name for a file or folder the launcher names
// after outside text (a pack's title): "/", "\", ":", NUL and other control
// characters become "_", the ends are trimmed, at most 64 characters are
// kept; `fallback` when nothing usable is left.
QString segmentFrom(const QString& name, const QString& fallback);

} // namespace safepath
