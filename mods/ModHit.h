#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// One search result of a mod platform, the same shape for both platforms.
struct ModHit {
    QString id;          // project id (CurseForge: the numeric id as text)
    QString slug;
    QString title;
    QString summary;
    QString author;      // may be empty
    QString iconUrl;     // may be empty
    QString color;       // Modrinth's colour text; empty otherwise
    qint64 downloads = 0;
    QStringList categories;   // categories, then (CurseForge) loader names
};

Q_DECLARE_METATYPE(ModHit)
Q_DECLARE_METATYPE(QList<ModHit>)
