#pragma once

#include <QString>

// Version ids come from folder names, descriptions ("id", "inheritsFrom") and
// the manifest, and each one becomes a folder and file name. Only ids that
// are one harmless path segment are ever used.
namespace versionid {

// Not empty, not "." or "..", no "..", "/", "\", ":", no control or format
// characters (U+202E would show "gpj.exe" as "exe.jpg") and at most 255
// bytes of UTF-8, the file-name limit.
bool isValid(const QString& id);

// The character and length part of that rule, for other names that become
// file names (asset index ids).
bool isPlainName(const QString& name);

// Empty when the id is usable, else a message that names it.
QString problem(const QString& id);

} // namespace versionid
