#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

// One problem the integrity scan found.
struct IntegrityIssue {
    QString category;        // "游戏文件", "模组", "光影", "资源包" or "运行环境"
    QString versionId;       // empty for archives and Java
    QString name;            // display name
    QString path;            // absolute path (for Java: the setting's text)
    QString problem;
    qint64 expectedSize = -1;
    bool repairable = false; // a new download fixes it (version files only)
};

// The result of one scan: issues in the order found (versions, mods,
// shader packs, resource packs, Java) and what was examined.
struct IntegrityReport {
    QVector<IntegrityIssue> issues;
    int versions = 0;
    int packs = 0;
    QStringList warnings;    // one per version whose file list could not be made
};

Q_DECLARE_METATYPE(IntegrityReport)
