#pragma once

#include <QHash>
#include <QMetaType>

// One structure on the seed map: its type number (1000 for a stronghold) and
// block position. Two hits are the same when all three are equal.
struct StructureHit {
    int type = 0;
    int x = 0;
    int z = 0;

    bool operator==(const StructureHit& other) const
    {
        return type == other.type && x == other.x && z == other.z;
    }
    bool operator!=(const StructureHit& other) const { return !(*this == other); }
};

inline uint qHash(const StructureHit& hit, uint seed = 0)
{
    return qHash(qMakePair(hit.type, qMakePair(hit.x, hit.z)), seed);
}

Q_DECLARE_METATYPE(StructureHit)
