#pragma once

#include <QString>

// Version ids come from folder names, descriptions ("id", "inheritsFrom") and
// the manifest, and each one becomes a folder and file name. Only ids that
// are one harmless path segment are ever used.
namespace versionid {

// Not empty, not "." or "..", no "..", "/", "\", ":" and no control characters.
bool isValid(const QString& id);

// Empty when the id is usable, else a message that names it.
QString problem(const QString& id);

} // namespace versionid
