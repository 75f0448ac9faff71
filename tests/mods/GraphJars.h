#pragma once

#include "tests/mods/PythonJars.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

// Mods folders for the graph tests: "id=Name:dep1,dep2" per jar (name and
// dependencies optional), each jar holding one fabric.mod.json.
namespace graphjars {

inline QByteArray fabricJson(const QString& id, const QString& name, const QStringList& deps)
{
    QJsonObject depends;
    for (const QString& d : deps)
        depends.insert(d, QStringLiteral("*"));
    QJsonObject meta{{QStringLiteral("schemaVersion"), 1}, {QStringLiteral("id"), id},
                     {QStringLiteral("version"), QStringLiteral("1.0")}, {QStringLiteral("depends"), depends}};
    if (!name.isEmpty())
        meta.insert(QStringLiteral("name"), name);
    return QJsonDocument(meta).toJson(QJsonDocument::Compact);
}

inline bool write(const QString& dir, const QStringList& lines, QString* error = nullptr)
{
    QList<pyjars::Jar> jars;
    int n = 0;
    for (const QString& line : lines) {
        const QString head = line.section(QLatin1Char(':'), 0, 0);
        const QString id = head.section(QLatin1Char('='), 0, 0);
        const QString name = head.section(QLatin1Char('='), 1);
        const QStringList deps = line.section(QLatin1Char(':'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        jars.append({QStringLiteral("%1/m%2.jar").arg(dir).arg(n++, 5, 10, QLatin1Char('0')),
                     {{QStringLiteral("fabric.mod.json"), fabricJson(id, name, deps)}}});
    }
    return pyjars::write(jars, error);
}

// A chain of n mods: mod k depends on mod k - 1, giving n levels.
inline QStringList chain(int n)
{
    QStringList lines{QStringLiteral("c00")};
    for (int k = 1; k < n; ++k)
        lines << QStringLiteral("c%1:c%2").arg(k, 2, 10, QLatin1Char('0')).arg(k - 1, 2, 10, QLatin1Char('0'));
    return lines;
}

// 40 mods over four levels, every fifth one needing a library no jar provides.
inline QStringList forty()
{
    QStringList lines;
    for (int k = 0; k < 40; ++k) {
        QStringList deps;
        if (k >= 10)
            deps << QStringLiteral("mod%1").arg(k % 10 + (k / 10 - 1) * 10, 2, 10, QLatin1Char('0'));
        if (k % 5 == 0)
            deps << QStringLiteral("missing-lib-%1").arg(k / 5);
        lines << QStringLiteral("mod%1=Sample Mod %1:%2").arg(k, 2, 10, QLatin1Char('0')).arg(deps.join(QLatin1Char(',')));
    }
    return lines;
}

} // namespace graphjars
