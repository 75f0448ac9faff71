#pragma once

#include <QString>

namespace devmode {

// <configuration folder>/<name>, made with its parents (a failure shows when
// a file cannot be written there).
QString configSubdir(const QString& name);

// The local date and time as "yyyyMMdd_hhmmss", for the harness's file names.
QString fileTimeStamp();

} // namespace devmode
