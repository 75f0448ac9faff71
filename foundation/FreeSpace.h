#pragma once

#include <QString>

namespace util {

// Bytes an unprivileged writer may still put on the file system holding
// `path` (or, when `path` does not exist yet, its nearest existing parent);
// -1 when that cannot be told. Asks the file system itself, so it also
// answers where the mount table does not cover the folder (a chroot whose
// root is no mount point of its own), where QStorageInfo knows nothing.
qint64 bytesAvailable(const QString& path);

}  // namespace util
