/*
 * Builds the block model of a structure around a world position from one of three sources: an
 * underground profile when asked for, a template that yields blocks, or else terrain and a
 * structure drawn by code. buildModel sets the texts first, then takes the first source that
 * applies. On the drawn route one voxel grid passes through drawTerrain and then drawStructure
 * before it becomes a block list. legend works on such a list afterwards and counts its blocks by
 * id.
 */
#include "formats/StructureBuilder.h"

#include "formats/BlockCatalog.h"
#include "formats/BlockRows.h"
#include "formats/StructureDrawings.h"
#include "formats/StructureTemplate.h"
#include "formats/StructureTexts.h"
#include "formats/VoxelGrid.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace structures {

using namespace blockrow;

namespace {

constexpr int kSurfaceX = 40;
constexpr int kSurfaceY = 34;
constexpr int kSurfaceZ = 40;
// Grid row that lands on groundY: buildModel puts the grid's origin this many blocks lower, and
// drawTerrain keeps the flat middle at this height.
constexpr int kGroundRow = 7;

// World coordinates near the int range stay in it.
qint32 offset(int v, int by)
{
    // The sum is made in 64 bits, since an int sum could overflow before the clamp sees it.
    return qint32(qBound<qint64>(std::numeric_limits<qint32>::min(), qint64(v) + by, std::numeric_limits<qint32>::max()));
}

// Ground flat to radius 13 around the centre, rising into an uneven rim;
// grass over dirt over stone in the overworld, with scattered water on the
// rim, netherrack in the nether, end stone elsewhere.
void drawTerrain(VoxelGrid& grid, quint64 seed, int dimension)
{
    for (int cx = 0; cx < kSurfaceX; ++cx) {
        for (int cz = 0; cz < kSurfaceZ; ++cz) {
            const double d = std::sqrt(double((cx - 20) * (cx - 20) + (cz - 20) * (cz - 20)));
            // Dividing by 3 gives each 3x3 patch of columns one shared height, so the rim rises in
            // steps. A hash value of 0.5 gives 1 + 5 = 6; at corner (0, 0), where d is about 28.3,
            // the slope adds 4 and h becomes 10.
            const int r = int(std::floor(3 * hashColumn(seed, cx / 3, cz / 3, 0x1105D86E349CA74FULL))) + 5;
            int h = kGroundRow;
            if (d >= 13 && d <= 15)
                h = qBound(3, r, 11);
            else if (d > 15)
                h = qBound(3, int(std::floor((d - 15) / 3)) + r, 11);
            // With h = 7 in the overworld, row 7 is grass, rows 5 and 6 are dirt and rows 0 to 4
            // are stone.
            for (int y = 0; y <= h; ++y) {
                int row = EndStone;
                if (dimension == 0)
                    row = y == h ? GrassBlock : y >= h - 2 ? Dirt : Stone;
                else if (dimension == 1)
                    row = Netherrack;
                grid.set(cx, y, cz, row);
            }
            // h is at most 11, so the water lies no higher than row 12, well inside the grid.
            if (dimension == 0 && d > 16 && hashColumn(seed, cx, cz, 0x92B66D9DDFF6239FULL) > 0.88)
                grid.set(cx, h + 1, cz, Water);
        }
    }
}

void drawStructure(VoxelGrid& grid, int type, int dimension)
{
    switch (type) {
    case 1: drawDesertPyramid(grid); return;
    case 2: drawJungleTemple(grid); return;
    case 3: drawSwampHut(grid); return;
    case 4: drawIgloo(grid); return;
    case 5: drawVillage(grid); return;
    case 6: drawOceanRuin(grid); return;
    case 7: drawShipwreck(grid); return;
    case 8: drawMonument(grid); return;
    case 9: drawMansion(grid); return;
    case 10: drawOutpost(grid); return;
    case 11: drawRuinedPortal(grid, false); return;
    case 12: drawRuinedPortal(grid, true); return;
    case 13: drawAncientCity(grid); return;
    case 14: drawBuriedTreasure(grid); return;
    case 15: drawMineshaft(grid); return;
    case 16: drawDesertWell(grid); return;
    case 17: drawGeode(grid); return;
    case 18: drawFortress(grid); return;
    case 19: drawBastion(grid); return;
    case 20: drawEndCity(grid); return;
    case 21: drawEndGateway(grid); return;
    case 22: drawEndIsland(grid); return;
    case 23: drawTrailRuins(grid); return;
    case 24: drawTrialChambers(grid); return;
    case 1000: drawStronghold(grid); return;
    default: break;
    }
    // Types without a drawing of their own get a plain house whose materials follow the dimension.
    const int wall = dimension == 1 ? NetherBricks : dimension == 2 ? PurpurBlock : OakPlanks;
    const int roof = dimension == 1 ? Blackstone : DarkOakStairs;
    drawHouse(grid, 20, 20, 7, 7, 4, wall, roof, false);
}

} // namespace

StructureModel buildModel(int type, quint64 seed, int dimension, int x, int z, int groundY, bool underground)
{
    StructureModel model;
    model.groundY = groundY;
    model.underground = underground;
    model.title = title(type, underground);
    model.wikiUrl = wikiUrl(type);
    model.notes = notes(type);

    // This route returns before the template lookup, so type affects only the texts here. The 80
    // rows start at -64 and reach y = 15 whatever groundY is.
    if (underground) {
        VoxelGrid grid(32, 80, 32);
        model.sizeX = 32;
        model.sizeY = 80;
        model.sizeZ = 32;
        model.originX = offset(x, -16);
        model.originY = -64;
        model.originZ = offset(z, -16);
        undergroundProfile(grid, seed, dimension);
        model.blocks = toBlocks(grid);
        return model;
    }

    const QString path = templateFile(type);
    if (!path.isEmpty()) {
        const StructureModel loaded = loadTemplate(path, x, z, groundY);
        // A template without blocks falls through to the drawn model; otherwise notes, link and
        // groundY stay as set above and only the title is replaced.
        if (!loaded.blocks.isEmpty()) {
            model.blocks = loaded.blocks;
            model.sizeX = loaded.sizeX;
            model.sizeY = loaded.sizeY;
            model.sizeZ = loaded.sizeZ;
            model.originX = loaded.originX;
            model.originY = loaded.originY;
            model.originZ = loaded.originZ;
            model.title = QStringLiteral("%1 · 官方结构（真实方块）").arg(typeName(type));
            return model;
        }
    }

    VoxelGrid grid(kSurfaceX, kSurfaceY, kSurfaceZ);
    model.sizeX = kSurfaceX;
    model.sizeY = kSurfaceY;
    model.sizeZ = kSurfaceZ;
    // Cell 20, the centre used by drawTerrain, falls on x and z unless offset had to clamp.
    model.originX = offset(x, -20);
    model.originY = offset(groundY, -kGroundRow);
    model.originZ = offset(z, -20);
    drawTerrain(grid, seed, dimension);
    drawStructure(grid, type, dimension);
    model.blocks = toBlocks(grid);
    return model;
}

QVector<QPair<QString, int>> legend(const QVector<StructureBlock>& blocks)
{
    QHash<QString, int> counts;
    const BlockInfo* rows = blocks::catalog();
    for (const StructureBlock& block : blocks) {
        // Blocks without an id are counted under their catalogue row's id, so both kinds merge
        // when the ids match. The clamp keeps a bad row inside the table.
        const QString key = !block.id.isEmpty()
            ? block.id
            : QString::fromLatin1(rows[qBound(0, block.row, blocks::kRowCount - 1)].id);
        ++counts[key];
    }
    QVector<QPair<QString, int>> out;
    out.reserve(counts.size());
    for (auto it = counts.begin(); it != counts.end(); ++it)
        out.append({it.key(), it.value()});
    // QHash has no fixed iteration order; breaking ties by id makes the result repeatable.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return out;
}

} // namespace structures
