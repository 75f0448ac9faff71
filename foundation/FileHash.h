#pragma once

#include <QCryptographicHash>
#include <QString>

namespace util {

// Lower-case hexadecimal digest of the regular file at path, read in blocks;
// empty (with *error filled, in Chinese) when it cannot be read. A FIFO or
// device at the path fails at once instead of blocking.
QString fileDigest(const QString& path, QCryptographicHash::Algorithm algorithm, QString* error = nullptr);

} // namespace util
