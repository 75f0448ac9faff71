#pragma once

#include "formats/Litematic.h"

#include <functional>

// Schematic models made in memory for the canvas and page tests.
namespace schematicmodels {

// A model of the given size whose cell (x, y, z) holds value(x, y, z).
inline litematic::Loaded make(int sx, int sy, int sz, const QVector<QString>& palette,
                              const std::function<quint16(int, int, int)>& value)
{
    litematic::Loaded m;
    m.name = QStringLiteral("model");
    m.sizeX = sx;
    m.sizeY = sy;
    m.sizeZ = sz;
    m.regionCount = 1;
    m.palette = palette;
    m.blocks = QVector<quint16>(sx * sy * sz, 0);
    for (int y = 0; y < sy; ++y)
        for (int z = 0; z < sz; ++z)
            for (int x = 0; x < sx; ++x) {
                const quint16 v = value(x, y, z);
                m.blocks[(y * sz + z) * sx + x] = v;
                m.nonAir += v != 0 ? 1 : 0;
            }
    return m;
}

inline litematic::Loaded solid(int sx, int sy, int sz, const QString& id = QStringLiteral("minecraft:stone"))
{
    return make(sx, sy, sz, {id}, [](int, int, int) { return quint16(1); });
}

// Rolling hills: every column filled up to a height that varies with x and z,
// in three block kinds by depth.
inline litematic::Loaded terrain(int sx, int sy, int sz)
{
    return make(sx, sy, sz, {QStringLiteral("minecraft:stone"), QStringLiteral("minecraft:dirt"),
                             QStringLiteral("minecraft:grass_block")},
                [sy](int x, int y, int z) {
                    const int top = sy / 2 + int((sy / 4) * (((x * 7 + z * 3) % 29) / 29.0 - 0.5))
                                    + ((x / 9 + z / 11) % 3);
                    if (y > top)
                        return quint16(0);
                    return quint16(y == top ? 3 : y > top - 3 ? 2 : 1);
                });
}

} // namespace schematicmodels
