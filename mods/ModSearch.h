#pragma once

#include "mods/ModFilter.h"
#include "mods/ModHit.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// One blocking search on the platform the filter names; run on a worker.
namespace modsearch {

struct Answer {
    bool ok = false;
    QList<ModHit> hits;
    int total = 0;
    QString error;   // when not ok: the reply's text or the platform's fallback text
};

Answer run(const QString& query, int offset, int limit, const QString& kind, const ModFilter& filter);

// The message of a failed search: the reply's error, else the platform's own text.
QString failureText(bool curseForge, const QString& replyError);

ModHit modrinthHit(const QJsonObject& hit);
ModHit curseForgeHit(const QJsonObject& hit);

} // namespace modsearch
