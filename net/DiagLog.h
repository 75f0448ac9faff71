#pragma once

#include <QByteArray>
#include <QString>

// The download diagnostics log: a CSV file the ranged download engine appends
// rows to while it is open. One header line is written per opening.
namespace net {

// Closes the current log and, when enabled and path is not empty, opens path
// for appending. A file that cannot be opened leaves the log closed.
void setDiagLog(bool enabled, const QString& path);

// Whether a log is open; the engine collects diagnostics only then.
bool diagLogOpen();

// Appends one row (without line feed), after the header when it is due.
void writeDiagRow(const QByteArray& row);

} // namespace net
