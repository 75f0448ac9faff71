#pragma once

#include <QString>

// One update found by the update check, waiting to be applied.
struct UpdateItem {
    QString currentFileName;   // the installed jar as listed (may end in ".disabled")
    QString newFileName;       // one path segment
    QString url;
    QString newVersionNumber;
    QString sha1;              // may be empty
    qint64 size = 0;           // 0 when not given
};
