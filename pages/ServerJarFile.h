#pragma once

#include <QString>

// Checks of a downloaded dedicated-server jar against what its build
// publishes. Blocking (the digest reads the whole file): run on a worker.
namespace serverjarfile {

// True when the file exists with the expected size (above 0) and, when a
// SHA-256 is given, that digest (compared ignoring letter case).
bool matches(const QString& path, qint64 size, const QString& sha256);

// The name a jar is downloaded under inside the servers folder until it has
// been checked.
QString temporaryName(const QString& fileName);

// Checks the downloaded temporary file and moves it over dest; a file that
// fails the check is removed. False with the reason in *error.
bool accept(const QString& temporary, const QString& dest, qint64 size, const QString& sha256, QString* error);

} // namespace serverjarfile
