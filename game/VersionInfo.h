#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// One game version as a list shows it: from the version manifest or from a
// version folder of the game folder.
struct VersionInfo {
    QString id;
    QString type;          // "release", "snapshot", "old_beta", "old_alpha", or a loader's own value
    QDateTime releaseTime; // invalid when the text was missing or unparsable
    QString folder;        // installed versions: the folder's name inside "versions"; empty for manifest entries
};

Q_DECLARE_METATYPE(VersionInfo)
Q_DECLARE_METATYPE(QList<VersionInfo>)
