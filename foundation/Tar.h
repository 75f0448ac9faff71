#pragma once

#include <QString>

namespace util {

// Unpacks a ".tar.gz" (or plain ".tar") archive below `destinationFolder`:
// regular files with their permission bits (never setuid or setgid), folders,
// and symbolic links whose target stays inside the folder. Entries whose paths
// would leave the folder are skipped. True when at least one regular file was
// written and nothing stopped the walk.
bool extractTarGz(const QString& archivePath, const QString& destinationFolder, QString* error = nullptr);

} // namespace util
