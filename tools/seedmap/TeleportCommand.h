#pragma once

#include <QString>
#include <QVector>

namespace SeedMap {

// The game command that teleports the player to block (x, y, z) of a
// dimension: "/tp @s" in the overworld, run through "/execute in" for the
// nether (-1) and the end (1).
QString teleportCommand(int dim, int x, int y, int z);

// The height a mark's teleport command lands at: two blocks above the first
// sampled surface height (truncated), kept inside the dimension's build
// range (-60..318 in the overworld, 2..126 elsewhere); without a sample the
// dimension's default, 80, 64 in the nether and 70 in the end.
int markTeleportY(int dim, const QVector<float>& heights);

} // namespace SeedMap
