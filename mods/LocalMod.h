#pragma once

#include <QString>

// One file of a content folder ("mods", "shaderpacks").
struct LocalMod {
    QString fileName;    // with its suffixes, ".disabled" included
    qint64 size = 0;
    bool enabled = false;
};

inline bool operator==(const LocalMod& a, const LocalMod& b)
{
    return a.fileName == b.fileName && a.size == b.size && a.enabled == b.enabled;
}
inline bool operator!=(const LocalMod& a, const LocalMod& b)
{
    return !(a == b);
}
