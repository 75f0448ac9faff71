/*
 * Writes a folder of stored jars whose metadata forms a random but repeatable dependency graph.
 * One generator runs through all the jars, so the dependencies of a jar depend on the draws made
 * for those before it.
 */
#pragma once

#include "foundation/Zip.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QRandomGenerator>
#include <QString>

namespace benchjars {

// Each jar: fabric.mod.json with up to 6 dependencies on other jars, the
// game and a missing library, beside some class files and a language file.
// The same seed gives the same folder every run.
inline bool makeJars(const QString& dir, int jars)
{
    QRandomGenerator rng(7);
    for (int i = 0; i < jars; ++i) {
        QJsonObject depends{{QStringLiteral("minecraft"), QStringLiteral("1.20.4")},
                            {QStringLiteral("fabricloader"), QStringLiteral(">=0.15")}};
        // Zero to six draws; a repeated id replaces its earlier entry, so fewer dependencies can
        // remain.
        const int count = rng.bounded(7);
        // Ids from mod<jars> up have no jar in the folder: with 100 jars, mod100 to mod119 are the
        // missing ones. A jar can also draw its own id.
        for (int d = 0; d < count; ++d)
            depends.insert(QStringLiteral("mod%1").arg(rng.bounded(jars + 20)), QStringLiteral("*"));
        const QJsonObject meta{{QStringLiteral("schemaVersion"), 1},
                               {QStringLiteral("id"), QStringLiteral("mod%1").arg(i)},
                               {QStringLiteral("name"), QStringLiteral("Bench Mod %1").arg(i)},
                               {QStringLiteral("version"), QStringLiteral("1.%1.0").arg(i)},
                               {QStringLiteral("description"), QStringLiteral("A mod made for the benchmark.")},
                               {QStringLiteral("authors"), QJsonArray{QStringLiteral("bench")}},
                               {QStringLiteral("depends"), depends}};
        QList<QPair<QString, QByteArray>> entries;
        for (int c = 0; c < 40; ++c)
            entries.append({QStringLiteral("com/example/mod%1/Class%2.class").arg(i).arg(c), QByteArray(2000, 'c')});
        entries.append({QStringLiteral("assets/mod%1/lang/en_us.json").arg(i), QByteArray(4000, 'l')});
        // The metadata goes in last, behind 40 class entries and the language file.
        entries.append({QStringLiteral("fabric.mod.json"), QJsonDocument(meta).toJson()});
        // The number is padded to three digits, as in "mod007-1.0.jar", while the id inside stays
        // "mod7".
        if (!zip::writeStored(QStringLiteral("%1/mod%2-1.0.jar").arg(dir).arg(i, 3, 10, QLatin1Char('0')), entries))
            return false;
    }
    return true;
}

} // namespace benchjars
