#pragma once

#include <QString>

// What every mod platform request is narrowed to. An empty field means no
// restriction.
struct ModFilter {
    QString gameVersion;   // "1.20.1"
    QString loader;        // "fabric", "forge", "quilt", "neoforge"
    QString source;        // "curseforge" in any letter case selects CurseForge, anything else Modrinth
};
