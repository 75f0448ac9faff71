#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

// One library file that a version needs on this machine.
struct LibraryEntry {
    QString path;      // relative to <gameDir>/libraries, "/" separators, never empty, never leaves that folder
    QUrl url;          // may be empty or invalid when the description gives none
    QString sha1;      // hex as the description gives it; empty when not given
    qint64 size = -1;  // -1 when not given
    bool native = false; // a natives archive that the launch unpacks
    QString name;      // Maven coordinate as written (group:artifact:version[:classifier])
};
