/*
 * Builds teleport command text and picks a landing height from sampled ground, falling back to a
 * fixed height per dimension when the first sample is absent or not finite.
 */
#include "tools/seedmap/TeleportCommand.h"

#include <algorithm>
#include <cmath>

namespace SeedMap {

QString teleportCommand(int dim, int x, int y, int z)
{
    QString form;
    if (dim == -1)
        form = QStringLiteral("/execute in minecraft:the_nether run tp @s %1 %2 %3");
    else if (dim == 1)
        form = QStringLiteral("/execute in minecraft:the_end run tp @s %1 %2 %3");
    else
        form = QStringLiteral("/tp @s %1 %2 %3");
    return form.arg(x).arg(y).arg(z);
}

int markTeleportY(int dim, const QVector<float>& heights)
{
    const bool overworld = dim != -1 && dim != 1;
    if (heights.isEmpty() || !std::isfinite(heights.first()))
        return dim == -1 ? 64 : dim == 1 ? 70 : 80;
    // Truncating a float outside int's range is undefined; clamp first.
    const double h = std::clamp(double(heights.first()), -1.0e6, 1.0e6);
    // The cast drops the fraction towards zero: 70.9 gives 72, and -3.5 gives -1.
    const int y = int(h) + 2;
    return overworld ? std::clamp(y, -60, 318) : std::clamp(y, 2, 126);
}

} // namespace SeedMap
