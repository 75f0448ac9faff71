#pragma once

#include <QString>

// One downloadable file of a mod version.
struct ModPackage {
    QString fileName;    // one path segment: the name in the target folder
    QString url;
    QString sha1;        // lowercase hex as the platform gives it; may be empty
    qint64 size = -1;    // -1 when not given
    QString projectId;   // set by whoever parsed the package
};
