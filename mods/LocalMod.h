#pragma once

#include <QString>

// One file of a content folder ("mods", "shaderpacks").
struct LocalMod {
    QString fileName;    // with its suffixes, ".disabled" included
    qint64 size = 0;
    bool enabled = false;
};
