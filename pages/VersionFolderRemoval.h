#pragma once

#include <QString>

// Removes one version folder: `folder` must be a single name directly inside
// versionsDir. A folder that is a symbolic link loses only the link, and the
// removal never follows a link below it, so nothing outside the folder is
// touched. True when the folder is gone afterwards.
bool removeVersionFolder(const QString& versionsDir, const QString& folder);
