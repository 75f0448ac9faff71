#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace util {

struct WriteResult {
    bool ok = false;
    bool opened = false; // false: the temporary file could not even be made
    QString error;
};

// Writes bytes to a temporary file beside path, with the given permissions,
// and moves it over path only when every byte reached it. QSaveFile alone is
// not enough: its buffered write reports a short write (a full disk, a size
// limit) as success and would commit a truncated file.
WriteResult writeFileAtomically(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions);

} // namespace util
