/*
 * Generates repeatable input for language-file benchmarks: makeJars gives each key a number that
 * runs on across the jars, and sampleText turns that number into words, so equal arguments give
 * equal texts.
 */
#pragma once

#include "foundation/Zip.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// Jars with an English language file each ("assets/mod<j>/lang/en_us.json"
// with keysPerJar short texts of mod-like words), stored without compression.
namespace langjars {

const char* const kWords[] = {"Iron", "Sword", "of", "the", "Ancient", "Diamond", "Block", "Energy", "Cable",
                              "Speed", "%s", "Reactor", "Frame", "Turn", "on", "Config", "Mana", "Crystal"};

// The text depends on i alone, which must not be negative. For i = 1 there are three words, from
// entries 7, 10 and 13: "Energy %s Turn".
inline QString sampleText(int i)
{
    QString out;
    const int words = 2 + i % 6;
    for (int w = 0; w < words; ++w) {
        if (w)
            out += QLatin1Char(' ');
        out += QLatin1String(kWords[(i * 7 + w * 3) % int(sizeof(kWords) / sizeof(kWords[0]))]);
    }
    return out;
}

inline bool makeJars(const QString& modsDir, int jars, int keysPerJar)
{
    for (int j = 0; j < jars; ++j) {
        QJsonObject en;
        // Word sequences repeat every 18 numbers, so the appended k keeps the texts within one jar
        // distinct.
        for (int k = 0; k < keysPerJar; ++k)
            en.insert(QStringLiteral("item.mod%1.key%2").arg(j).arg(k), sampleText(j * keysPerJar + k) +
                                                                            QStringLiteral(" %1").arg(k));
        if (!zip::writeStored(QStringLiteral("%1/mod%2.jar").arg(modsDir).arg(j),
                              {{QStringLiteral("assets/mod%1/lang/en_us.json").arg(j), QJsonDocument(en).toJson()}}))
            return false;
    }
    return true;
}

} // namespace langjars
