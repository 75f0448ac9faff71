/*
 * Builds each structure from boxes, layers, rings and columns of catalog rows, written straight
 * into the caller's VoxelGrid. A later write replaces an earlier one, so order matters: walls come
 * first as solid boxes, an Air box hollows them, and furniture goes in last. Moving the hollowing
 * step to the end would erase what stands in the room. The helpers in the unnamed namespace turn
 * centred or inclusive coordinates into calls of fill and set. The drawings never read a cell back
 * and share no state beyond the grid, and only drawVillage builds on another drawing, drawHouse.
 */
#include "formats/StructureDrawings.h"

#include "formats/BlockRows.h"

#include <cstdlib>

namespace structures {

using namespace blockrow;

namespace {

// Cells run from 0 to 39, so 20 leaves twenty cells below and nineteen above. Most drawings write
// 20 and its mirrored pairs as plain numbers, so changing this constant alone would shift the
// layers away from the rest.
constexpr int kCentre = 20;

// A square layer of side s at one row, centred on the grid's centre column.
void layer(VoxelGrid& g, int side, int row, int block)
{
    // Half the side is cut to a whole number, so an odd side is centred exactly: 15 covers 13..27.
    // An even side leans to the low end: 4 would cover 18..21.
    const int from = kCentre - side / 2;
    g.fill(from, row, from, side, 1, side, block);
}

// The border cells of the rectangle [x0, x1] × [z0, z1] at one row.
void ring(VoxelGrid& g, int x0, int z0, int x1, int z1, int row, int block)
{
    // These two runs include both ends, so they own the four corner cells.
    for (int x = x0; x <= x1; ++x) {
        g.set(x, row, z0, block);
        g.set(x, row, z1, block);
    }
    // Starts one cell in and stops one short because the corners are already written.
    for (int z = z0 + 1; z < z1; ++z) {
        g.set(x0, row, z, block);
        g.set(x1, row, z, block);
    }
}

// A vertical run of one block, rows y0..y1.
void column(VoxelGrid& g, int x, int y0, int y1, int z, int block)
{
    // Both ends belong to the run, hence the added one: rows 8..10 give a height of 3. y1 must not
    // lie below y0.
    g.fill(x, y0, z, 1, y1 - y0 + 1, 1, block);
}

// The four columns (a or b, b or a) of a symmetric layout.
template <typename Draw>
void corners(int a, int b, Draw draw)
{
    // The calls here pass pairs that mirror each other around column 20 and so add up to 40, such
    // as 12 and 28. The callback gets only the column and picks its own rows.
    draw(a, a);
    draw(a, b);
    draw(b, a);
    draw(b, b);
}

} // namespace

void drawHouse(VoxelGrid& g, int cx, int cz, int w, int d, int h, int wallRow, int roofRow, bool workshop)
{
    // The halves are cut to whole numbers, so cx is the exact middle for an odd width: w = 7 at cx
    // = 10 covers 7..13. z1 is the last row of the house, the wall that gets the door.
    const int x0 = cx - w / 2;
    const int z0 = cz - d / 2;
    const int z1 = z0 + d - 1;
    g.fill(x0, 7, z0, w, 1, d, Cobblestone);
    // Level 0 is a solid floor, the next one or two are hollow rooms, the
    // rest is solid.
    const int hollowUntil = h == 3 ? 2 : 3;
    // Level i lies at row 8 + i. With h = 4, row 8 is the floor, 9 and 10 are hollow and 11 is
    // solid; with h = 3 only row 9 is hollow.
    for (int i = 0; i < h; ++i) {
        for (int l = 0; l < w; ++l) {
            for (int k = 0; k < d; ++k) {
                const bool interior = l > 0 && l < w - 1 && k > 0 && k < d - 1;
                // Skipped cells keep what the grid held before; no Air is written here, so the
                // room is empty only where the terrain left it empty.
                if (interior && i >= 1 && i < hollowUntil)
                    continue;
                g.set(x0 + l, 8 + i, z0 + k, wallRow);
            }
        }
    }
    // The doorway is cut after the wall loop, which would otherwise fill it again. The opening is
    // two cells high at cx and the door stands beside it at cx - 1.
    g.set(cx, 8, z1, Air);
    g.set(cx, 9, z1, Air);
    g.set(cx - 1, 8, z1, OakDoor);
    if (w > 2) {
        for (int x = x0 + 1; x <= x0 + w - 2; ++x) {
            // One loop writes the front and back panes, so the back wall also stays closed behind
            // the two doorway columns. For w = 7 and cx = 10 the panes land at x = 8, 11 and 12.
            if (x == cx - 1 || x == cx)
                continue;
            g.set(x, 9, z0, GlassPane);
            g.set(x, 9, z1, GlassPane);
        }
    }
    // The roof drops one row for each cell away from the middle, by the larger of the two
    // distances. For a 7 × 7 house with h = 4 the peak is row 14 and the outermost cells sit at 14
    // - 3 = 11, where they replace the rim of the top wall level.
    const int peak = 7 + h + qMax(w, d) / 2;
    for (int l = 0; l < w; ++l) {
        for (int k = 0; k < d; ++k)
            g.set(x0 + l, peak - qMax(std::abs(l - w / 2), std::abs(k - d / 2)), z0 + k, roofRow);
    }
    // Furniture takes the place of floor cells in row 8, so it must follow the wall loop. The
    // fixed offsets need an inside of at least 3 × 3 cells, which the smallest house drawn here, 5
    // × 5, just provides.
    g.set(x0 + 1, 8, z0 + 1, Chest);
    g.set(x0 + w - 2, 8, z0 + 1, workshop ? Lectern : CraftingTable);
    g.set(cx, 8, z0 + 2, workshop ? BrewingStand : RedBed);
    g.set(cx + 1, 8, z0 + 2, Torch);
}

// Places four houses around a crossing of two gravel paths, then adds the well, a field and loose
// blocks in the space between them.
void drawVillage(VoxelGrid& g)
{
    drawHouse(g, 10, 12, 7, 7, 4, OakPlanks, OakStairs, false);
    drawHouse(g, 29, 13, 9, 7, 4, OakPlanks, DarkOakStairs, true);
    drawHouse(g, 14, 29, 7, 9, 4, OakPlanks, OakStairs, false);
    drawHouse(g, 28, 29, 5, 5, 3, SprucePlanks, SpruceStairs, false);
    // The paths share row 7 with the house foundations and would replace them, so all four houses
    // keep clear of x and z = 20 and 21.
    for (int i = 3; i <= 37; ++i) {
        g.set(i, 7, 20, Gravel);
        g.set(i, 7, 21, Gravel);
        g.set(20, 7, i, Gravel);
        g.set(21, 7, i, Gravel);
    }
    ring(g, 18, 18, 22, 22, 11, Cobblestone);
    g.fill(19, 8, 19, 3, 1, 3, Water);
    // The two posts stand inside the 3 × 3 water and replace a cell of it each, so the water has
    // to be filled first.
    column(g, 19, 8, 10, 20, OakLog);
    column(g, 21, 8, 10, 20, OakLog);
    g.set(20, 12, 20, Bell);
    for (int x = 4; x <= 9; ++x) {
        for (int z = 23; z <= 29; ++z) {
            // The middle row of the field is a water channel; leaving the loop early keeps
            // farmland and crops off it.
            if (z == 26) {
                g.set(x, 7, z, Water);
                continue;
            }
            g.set(x, 7, z, Farmland);
            // Crops alternate like a chessboard: (4, 23) adds up to 27, odd, and gets wheat, while
            // (5, 23) gets carrots.
            g.set(x, 8, z, (x + z) % 2 == 0 ? Carrots : Wheat);
        }
    }
    g.fill(33, 8, 18, 2, 2, 2, HayBlock);
    g.set(32, 8, 20, Composter);
    g.set(17, 8, 17, Furnace);
}

void drawDesertPyramid(VoxelGrid& g)
{
    layer(g, 21, 7, Sandstone);
    // Sides 15, 13, 11, 9, 7 and 5 on rows 8..13: taking 2 off the side moves each edge in by one
    // cell.
    for (int i = 0; i < 6; ++i)
        layer(g, 15 - 2 * i, 8 + i, Sandstone);
    // Each tower is three cells wide around its column, 11..13 on the low side, and cuts into the
    // lowest step, which covers 13..27. Drawn earlier, it would lose that corner to the step.
    corners(12, 28, [&](int x, int z) {
        g.fill(x - 1, 8, z - 1, 3, 7, 3, ChiseledSandstone);
        g.set(x, 15, z, SandstoneSlab);
    });
    g.fill(19, 14, 19, 3, 1, 3, OrangeTerracotta);
    g.set(20, 14, 20, BlueTerracotta);
    g.set(20, 15, 20, Torch);
    for (int y = 1; y <= 7; ++y)
        ring(g, 19, 23, 22, 26, y, Sandstone);
    column(g, 19, 1, 7, 24, OakFence);
    // The chamber has its floor at row 0 and its ceiling at row 3. Between them the walls run
    // around 16..24 and leave a 7 × 7 room at 17..23.
    g.fill(16, 0, 16, 9, 1, 9, Sandstone);
    g.fill(16, 3, 16, 9, 1, 9, Sandstone);
    for (int y = 1; y <= 2; ++y)
        ring(g, 16, 16, 24, 24, y, Sandstone);
    // Clears whatever terrain or shaft wall lies in the room, and must come before the chests and
    // torches set in its corners.
    g.fill(17, 1, 17, 7, 2, 7, Air);
    corners(18, 22, [&](int x, int z) {
        g.set(x, 1, z, Chest);
        g.set(x, 2, z, Torch);
    });
    g.fill(19, 0, 19, 3, 1, 3, Tnt);
    g.set(20, 1, 20, StonePressurePlate);
    g.set(20, 2, 20, StonePressurePlate);
    for (int x = 17; x <= 23; ++x) {
        for (int z = 17; z <= 23; ++z) {
            if ((std::abs(x - 20) + std::abs(z - 20)) % 2 == 0)
                g.set(x, 0, z, BlueTerracotta);
        }
    }
}

// A stepped mound above ground and a separate room below it, at rows 2..6.
void drawJungleTemple(VoxelGrid& g)
{
    layer(g, 13, 7, MossyCobblestone);
    for (int i = 0; i < 4; ++i)
        layer(g, 11 - 2 * i, 8 + i, MossyCobblestone);
    g.fill(18, 8, 25, 5, 4, 2, Cobblestone);
    g.set(20, 12, 20, ChiseledStoneBricks);
    for (int x : {18, 20, 22})
        g.set(x, 9, 17, Lever);
    g.set(18, 9, 16, RedstoneWire);
    g.set(22, 9, 16, RedstoneWire);
    g.set(20, 9, 16, Piston);
    // The shell is solid on rows 2..5 and the Air box below takes out rows 3..5, its top included,
    // so the 7 × 7 layer at row 6 is what closes the room.
    g.fill(17, 2, 17, 7, 4, 7, Cobblestone);
    g.fill(18, 3, 18, 5, 3, 5, Air);
    g.fill(17, 6, 17, 7, 1, 7, MossyCobblestone);
    g.set(19, 3, 21, Chest);
    g.set(21, 3, 21, TrappedChest);
    g.set(20, 3, 19, Dispenser);
    g.set(19, 3, 19, TripwireHook);
    g.set(21, 3, 19, TripwireHook);
    g.set(20, 3, 20, RedstoneWire);
    g.set(20, 4, 19, Cobweb);
    g.set(20, 4, 20, Torch);
}

void drawSwampHut(VoxelGrid& g)
{
    // The posts start two rows below the surface and end at row 9, right under the platform at row
    // 10. That platform has side 7 and so covers the same 17..23 as the posts.
    corners(17, 23, [&](int x, int z) { column(g, x, 5, 9, z, OakLog); });
    layer(g, 7, 10, OakPlanks);
    layer(g, 9, 11, DarkOakPlanks);
    layer(g, 7, 12, DarkOakStairs);
    g.set(20, 8, 20, Cauldron);
    g.set(21, 8, 20, BrewingStand);
    g.set(19, 8, 20, FlowerPot);
    g.set(20, 8, 19, CraftingTable);
    g.fill(18, 9, 18, 5, 1, 1, OakFence);
    g.set(20, 9, 22, Torch);
}

void drawIgloo(VoxelGrid& g)
{
    for (int i = 0; i < 4; ++i)
        layer(g, 9 - 2 * i, 7 + i, SnowBlock);
    g.fill(18, 8, 18, 5, 2, 5, Air);
    g.set(20, 7, 20, OakTrapdoor);
    g.set(20, 8, 23, Air);
    g.set(19, 8, 23, OakDoor);
    g.set(22, 8, 20, GlassPane);
    g.set(20, 8, 19, Furnace);
    g.set(21, 8, 19, RedBed);
    g.set(19, 8, 19, CraftingTable);
    g.set(20, 8, 21, Torch);
    // The basement is hollowed up to row 5, the top of its walls, and the snow layer at row 6
    // serves as its ceiling.
    g.fill(18, 1, 18, 5, 5, 5, StoneBricks);
    g.fill(19, 2, 19, 3, 4, 3, Air);
    g.fill(18, 6, 18, 5, 1, 5, SnowBlock);
    // The fence runs through the snow ceiling up to row 6, so it has to be set after that layer.
    column(g, 19, 2, 6, 19, OakFence);
    g.set(20, 2, 20, BrewingStand);
    g.set(21, 2, 20, Chest);
    g.set(20, 2, 21, Cauldron);
    g.set(19, 4, 20, Torch);
}

void drawOceanRuin(VoxelGrid& g)
{
    g.fill(16, 7, 19, 2, 5, 2, Sandstone);
    g.fill(23, 7, 19, 2, 5, 2, Sandstone);
    // Nine cells from x = 16 reach 24, the outer edge of the second pillar, so the beam lies flush
    // across both.
    g.fill(16, 12, 19, 9, 1, 2, CutSandstone);
    g.fill(18, 7, 23, 5, 3, 5, Prismarine);
    // The hollow takes rows 8 and 9 of a box that ends at row 9, which leaves this chamber open at
    // the top.
    g.fill(19, 8, 24, 3, 2, 3, Air);
    g.set(20, 8, 25, Chest);
    g.set(20, 10, 24, SeaLantern);
    g.fill(17, 7, 17, 7, 1, 1, Sand);
    g.set(21, 9, 19, SuspiciousSand);
}

void drawShipwreck(VoxelGrid& g)
{
    g.fill(10, 5, 17, 21, 2, 7, OakPlanks);
    // Only row 6 is cleared, one cell in from each side, so row 5 stays as the keel and the hull
    // keeps walls one cell thick. The three chests later stand in this hold.
    g.fill(11, 6, 18, 19, 1, 5, Air);
    g.fill(10, 7, 17, 21, 1, 1, DarkOakPlanks);
    g.fill(10, 7, 23, 21, 1, 1, DarkOakPlanks);
    for (int x = 10; x <= 30; ++x) {
        // Raises the sides at bow and stern only: x = 10..12 and 28..30.
        if (std::abs(x - 20) > 7) {
            g.set(x, 8, 17, DarkOakStairs);
            g.set(x, 8, 23, DarkOakStairs);
        }
    }
    column(g, 19, 8, 16, 20, OakLog);
    for (int z = 17; z <= 23; ++z) {
        // The crossbeam leaves out z = 20 so that the mast is not broken at row 15.
        if (z != 20)
            g.set(19, 15, z, DarkOakPlanks);
    }
    g.set(19, 16, 20, WhiteWool);
    g.set(19, 17, 20, WhiteWool);
    g.set(30, 8, 20, OakStairs);
    g.set(15, 6, 20, Chest);
    g.set(22, 6, 20, Chest);
    g.set(27, 6, 20, TrappedChest);
    g.set(12, 8, 20, Lantern);
    g.set(28, 8, 20, Lantern);
    g.set(20, 7, 17, OakTrapdoor);
}

void drawMonument(VoxelGrid& g)
{
    g.fill(9, 7, 9, 23, 2, 23, Prismarine);
    corners(11, 29, [&](int x, int z) { g.fill(x - 1, 9, z - 1, 3, 8, 3, PrismarineBricks); });
    g.fill(14, 9, 14, 13, 6, 13, PrismarineBricks);
    // Rows 9 and 14 of the core remain as floor and ceiling around the hollow at rows 10..13. The
    // lanterns, sponges and water inside depend on this being done first.
    g.fill(15, 10, 15, 11, 4, 11, Air);
    g.fill(14, 15, 14, 13, 1, 13, DarkPrismarine);
    g.fill(18, 16, 18, 5, 1, 5, DarkPrismarine);
    g.set(20, 17, 20, SeaLantern);
    g.set(20, 11, 20, SeaLantern);
    g.set(17, 10, 17, SeaLantern);
    g.set(23, 10, 23, SeaLantern);
    // Columns 12 and 28 are the inner edges of the towers, which cover 10..12 and 28..30, so these
    // lanterns are set into the tower corners that face the core.
    corners(12, 28, [&](int x, int z) { g.set(x, 14, z, SeaLantern); });
    g.fill(18, 10, 23, 5, 1, 1, WetSponge);
    g.set(20, 10, 20, Water);
}

void drawMansion(VoxelGrid& g)
{
    g.fill(10, 7, 12, 21, 1, 17, Cobblestone);
    // s is the lowest open row of a storey. Each storey takes five rows from s - 1, so 9, 14 and
    // 19 give 8..12, 13..17 and 18..22, stacked without a gap; other values would leave holes or
    // cut into the storey below.
    for (int s : {9, 14, 19}) {
        g.fill(10, s - 1, 12, 21, 5, 17, DarkOakPlanks);
        g.fill(11, s, 13, 19, 3, 15, Air);
        for (int x : {12, 16, 20, 24, 28})
            column(g, x, s, s + 2, 20, DarkOakPlanks);
        // Opens the foot of the middle pillar, which the loop above has just filled.
        g.set(20, s, 20, Air);
    }
    g.fill(9, 23, 11, 23, 1, 19, DarkOakStairs);
    // Width and depth of the upper roof steps, each two smaller than the last. They are centred on
    // column 20 like the house itself: 19 × 15 covers x = 11..29 and z = 13..27 at row 24.
    const int roof[][2] = {{19, 15}, {17, 13}, {15, 11}};
    for (int i = 0; i < 3; ++i)
        g.fill(kCentre - roof[i][0] / 2, 24 + i, kCentre - roof[i][1] / 2, roof[i][0], 1, roof[i][1], DarkOakStairs);
    g.fill(12, 8, 14, 3, 3, 3, Bookshelf);
    // Replaces one corner of the bookshelf block, which covers x = 12..14 and z = 14..16, so it
    // must follow it.
    g.set(14, 8, 16, EnchantingTable);
    g.set(27, 8, 25, Chest);
    g.set(26, 8, 25, BrownBed);
    g.set(20, 8, 27, RedCarpet);
    g.set(21, 8, 27, RedCarpet);
    g.set(13, 13, 24, ArmorStand);
    g.set(23, 18, 18, Chest);
    g.set(16, 18, 22, Lectern);
    for (int y : {9, 14, 19})
        g.set(20, y, 13, Torch);
}

void drawOutpost(VoxelGrid& g)
{
    g.fill(15, 7, 15, 11, 1, 11, Cobblestone);
    // The tower covers rows 8..17 and is hollowed on 9..16, which keeps a floor and a ceiling. The
    // platform above has side 9 and sticks out one cell on each side.
    g.fill(17, 8, 17, 7, 10, 7, DarkOakPlanks);
    g.fill(18, 9, 18, 5, 8, 5, Air);
    layer(g, 9, 18, DarkOakPlanks);
    corners(16, 24, [&](int x, int z) { g.set(x, 19, z, OakFence); });
    layer(g, 9, 20, OakSlab);
    g.set(20, 19, 20, Chest);
    g.set(20, 8, 23, OakDoor);
    g.set(18, 8, 19, Lectern);
    g.set(22, 8, 19, CraftingTable);
    g.fill(27, 8, 26, 3, 3, 3, OakFence);
    // The centre of the 3 × 3 × 3 fence block, so the wool is enclosed all round.
    g.set(28, 9, 27, WhiteWool);
    g.fill(11, 8, 25, 3, 2, 3, HayBlock);
    g.set(12, 10, 26, Campfire);
    g.fill(26, 8, 12, 5, 1, 5, WhiteWool);
    g.set(28, 9, 14, Torch);
}

// Draws an upright frame, four wide and five high, with two gaps. The nether flag changes only the
// ground slab and one loose block beside it.
void drawRuinedPortal(VoxelGrid& g, bool nether)
{
    g.fill(16, 6, 17, 9, 1, 7, nether ? Netherrack : Cobblestone);
    g.fill(18, 7, 20, 4, 1, 1, Obsidian);
    for (int y = 8; y <= 10; ++y) {
        g.set(18, y, 20, Obsidian);
        // Leaves a gap in the right side at row 9; the top row below likewise leaves out x = 20.
        if (y != 9)
            g.set(21, y, 20, Obsidian);
    }
    for (int x = 18; x <= 21; ++x) {
        if (x != 20)
            g.set(x, 11, 20, CryingObsidian);
    }
    g.set(20, 7, 21, Chest);
    g.set(22, 7, 22, GoldBlock);
    g.set(17, 7, 18, Lava);
    g.set(23, 7, 19, nether ? MagmaBlock : Gravel);
    for (int x : {17, 19, 21, 23})
        g.set(x, 8, 18, Obsidian);
}

void drawAncientCity(VoxelGrid& g)
{
    g.fill(9, 3, 9, 23, 2, 23, Deepslate);
    g.fill(11, 4, 11, 19, 1, 19, ReinforcedDeepslate);
    // Overwrites only the rim of the 19 × 19 floor, so the reinforced part that stays visible is
    // 12..28.
    ring(g, 11, 11, 29, 29, 4, Sculk);
    // The posts and the two horizontal bars form an upright frame at z = 18; the sculk goes
    // between them and leaves their blocks as they are.
    column(g, 17, 5, 11, 18, ReinforcedDeepslate);
    column(g, 23, 5, 11, 18, ReinforcedDeepslate);
    g.fill(17, 5, 18, 7, 1, 1, ReinforcedDeepslate);
    g.fill(17, 12, 18, 7, 1, 1, ReinforcedDeepslate);
    g.fill(18, 6, 18, 5, 5, 1, Sculk);
    corners(12, 28, [&](int x, int z) {
        g.fill(x - 1, 5, z - 1, 3, 6, 3, Deepslate);
        g.set(x, 6, z, SoulLantern);
        g.set(x, 11, z, SculkShrieker);
    });
    g.set(14, 5, 20, SculkSensor);
    g.set(26, 5, 20, SculkCatalyst);
    g.set(20, 5, 26, Chest);
    g.set(19, 5, 26, SculkShrieker);
    g.set(15, 5, 15, SoulLantern);
    g.set(25, 5, 15, SoulLantern);
}

void drawBuriedTreasure(VoxelGrid& g)
{
    for (int x = 18; x <= 22; ++x) {
        for (int z = 18; z <= 22; ++z)
            g.set(x, 7, z, (x + z) % 2 == 0 ? Sandstone : Sand);
    }
    // These three cells replace parts of the chequered patch: (20, 20) was sandstone, (21, 20)
    // sand and (19, 21) sandstone.
    g.set(20, 7, 20, Chest);
    g.set(21, 7, 20, Gravel);
    g.set(19, 7, 21, Sand);
}

void drawMineshaft(VoxelGrid& g)
{
    g.fill(11, 6, 11, 19, 1, 19, Air);
    // The same five values serve as x and as z, which gives a square grid of 25 posts four cells
    // apart.
    const int lines[] = {12, 16, 20, 24, 28};
    for (int x : lines) {
        for (int z : lines)
            column(g, x, 7, 10, z, OakLog);
    }
    for (int z : lines)
        g.fill(12, 11, z, 20, 1, 1, OakPlanks);
    // The two rail lines run along x = 20 and z = 20, where nine of the posts stand, and take the
    // lowest cell of each. The posts must be drawn first or they would break the track.
    for (int i = 11; i <= 29; ++i) {
        g.set(i, 7, 20, Rail);
        g.set(20, 7, i, Rail);
    }
    g.set(23, 7, 20, ChestMinecart);
    g.set(20, 7, 24, ChestMinecart);
    corners(15, 25, [&](int x, int z) { g.set(x, 10, z, Cobweb); });
    g.set(20, 8, 15, Torch);
    g.set(25, 8, 20, Torch);
    g.set(14, 7, 14, Spawner);
}

void drawDesertWell(VoxelGrid& g)
{
    g.fill(18, 7, 18, 5, 1, 5, Sandstone);
    // The water replaces the middle of the sandstone base, which leaves a rim one cell wide at
    // terrain level.
    g.fill(19, 7, 19, 3, 1, 3, Water);
    ring(g, 18, 18, 22, 22, 8, SandstoneSlab);
    // The pillars replace the corner slabs of the ring at row 8 and reach row 9, directly below
    // the roof.
    corners(18, 22, [&](int x, int z) { column(g, x, 8, 9, z, Sandstone); });
    g.fill(18, 10, 18, 5, 1, 5, SandstoneSlab);
    g.set(20, 10, 20, SmoothSandstone);
}

void drawGeode(VoxelGrid& g)
{
    // Draws the geode as horizontal slices, one for each offset i from row 7. Doubling i * i makes
    // the body flatter than a sphere. At i = -4, r is 6 and 32 of the allowed 36 are used up, so
    // only cells with a * a + b * b up to 4 remain; at -5 and -6 nothing passes the test.
    for (int i = -6; i <= 3; ++i) {
        const int m = i < 0 ? (-i - 1) / 2 : (i + 1) / 2;
        const int r = 7 - m;
        const auto square = [](int v) { return v * v; };
        for (int a = -r; a <= r; ++a) {
            for (int b = -r; b <= r; ++b) {
                const int f = a * a + b * b + 2 * i * i;
                if (f > r * r)
                    continue;
                // The first match wins, so the tests must go from the outer shell inwards. At i =
                // 0 and b = 0, r is 7: a = 7 gives tuff, 5 and 6 calcite, 3 and 4 amethyst, and 0
                // to 2 air. The slices keep r at 5 or more; below that r - 5 would turn negative
                // and its square would grow again.
                const int cell = f > square(r - 1) ? Tuff
                    : f > square(r - 3)            ? Calcite
                    : f > square(r - 5)            ? AmethystBlock
                                                   : Air;
                g.set(kCentre + a, 7 + i, kCentre + b, cell);
            }
        }
    }
    for (int x = 17; x <= 23; ++x) {
        for (int z = 17; z <= 23; ++z) {
            // The inputs are the cell's offset from the centre and fixed numbers, with no seed
            // among them, so the scatter does not vary from one model to the next.
            if (hash01(0, x - 20, z - 20, 1, 11) > 0.6)
                g.set(x, 6, z, AmethystCluster);
        }
    }
    g.set(20, 2, 20, BuddingAmethyst);
    g.set(21, 3, 20, AmethystCluster);
    g.set(19, 4, 21, AmethystCluster);
}

void drawFortress(VoxelGrid& g)
{
    g.fill(8, 7, 19, 25, 2, 3, NetherBricks);
    for (int x = 9; x <= 31; x += 2) {
        g.set(x, 9, 19, NetherBrickFence);
        g.set(x, 9, 21, NetherBrickFence);
    }
    // The towers are drawn over the ends of the bridge and replace the railing posts there. Each
    // is hollow on rows 10..14, and its spawner goes in after the hollowing.
    for (int x0 : {8, 28}) {
        g.fill(x0, 9, 18, 5, 7, 5, NetherBricks);
        g.fill(x0 + 1, 10, 19, 3, 5, 3, Air);
        g.set(x0 + 2, 10, 20, Spawner);
        g.set(x0 + 2, 16, 20, NetherBrickFence);
    }
    g.set(11, 9, 20, Chest);
    g.set(29, 9, 20, Chest);
    g.set(14, 10, 20, Lava);
    g.set(26, 10, 20, Lava);
    g.fill(17, 9, 12, 7, 3, 3, NetherBricks);
    // Sand and wart take the middle row of the three-deep brick block at z = 13, with the wart one
    // row above the sand.
    g.fill(17, 9, 13, 7, 1, 1, SoulSand);
    g.fill(17, 10, 13, 7, 1, 1, NetherWart);
    for (int x : {8, 32}) {
        g.set(x, 9, 19, NetherBrickStairs);
        g.set(x, 10, 19, NetherBrickFence);
    }
}

void drawBastion(VoxelGrid& g)
{
    g.fill(11, 7, 11, 19, 2, 19, PolishedBlackstone);
    // Towers three cells wide on rows 9..17. The gilded block replaces the middle of the top row,
    // and the gold block stands on it at row 18.
    corners(13, 27, [&](int x, int z) {
        g.fill(x - 1, 9, z - 1, 3, 9, 3, Blackstone);
        g.set(x, 17, z, GildedBlackstone);
        g.set(x, 18, z, GoldBlock);
    });
    g.fill(16, 9, 16, 9, 5, 9, Blackstone);
    // Cleared from row 10 up through the top of the box, so row 9 stays as the floor and the layer
    // at row 14 forms the ceiling. The lava is then let into that floor.
    g.fill(17, 10, 17, 7, 4, 7, Air);
    g.fill(16, 14, 16, 9, 1, 9, ChiseledPolishedBlackstone);
    g.fill(18, 9, 18, 5, 1, 5, Lava);
    g.set(20, 10, 20, GoldBlock);
    g.set(19, 10, 20, Chest);
    g.set(21, 10, 20, Chest);
    corners(15, 25, [&](int x, int z) { g.set(x, 13, z, Shroomlight); });
    g.set(20, 15, 20, MagmaBlock);
}

void drawEndCity(VoxelGrid& g)
{
    // The tower shell covers rows 7..21 and is hollowed on 8..20, so it keeps its floor and its
    // ceiling under the wider platform at row 22.
    g.fill(16, 7, 16, 9, 15, 9, PurpurBlock);
    g.fill(17, 8, 17, 7, 13, 7, Air);
    g.fill(14, 22, 14, 13, 1, 13, PurpurBlock);
    corners(15, 25, [&](int x, int z) {
        g.set(x, 23, z, EndRod);
        g.set(x, 24, z, PurpurStairs);
    });
    g.fill(19, 23, 19, 3, 4, 3, PurpurPillar);
    g.set(20, 27, 20, EndRod);
    // The bridge starts at x = 25, next to the tower wall at 24, and its last cells, 29 and 30,
    // lie in the roof row of the box drawn next.
    g.fill(25, 21, 20, 6, 1, 1, PurpurBlock);
    g.fill(29, 17, 18, 5, 5, 5, PurpurBlock);
    g.fill(30, 18, 19, 3, 3, 3, Air);
    // Chest, frame and rod fill the middle column of the 3 × 3 × 3 hollow from bottom to top.
    g.set(31, 18, 20, Chest);
    g.set(31, 19, 20, ItemFrame);
    g.set(31, 20, 20, EndRod);
    g.set(20, 9, 22, EndRod);
    g.set(18, 13, 18, EndStoneBricks);
    g.set(22, 16, 22, ChorusFlower);
    g.set(20, 21, 20, PurpurStairs);
}

// Two obsidian posts on a base just below the surface, with the portal cell between them at row 8.
void drawEndGateway(VoxelGrid& g)
{
    g.fill(17, 6, 17, 7, 1, 7, Obsidian);
    column(g, 19, 7, 9, 20, Obsidian);
    column(g, 21, 7, 9, 20, Obsidian);
    g.set(20, 8, 20, EndPortal);
    g.set(20, 10, 20, EndRod);
    corners(18, 22, [&](int x, int z) { g.set(x, 7, z, PurpurBlock); });
}

void drawEndIsland(VoxelGrid& g)
{
    // Widest at row 3 with side 17 and narrowing to side 9 at row 7; the extra layer at row 2
    // rounds off the underside.
    for (int i = 0; i < 5; ++i)
        layer(g, 17 - 2 * i, 3 + i, EndStone);
    layer(g, 15, 2, EndStone);
    // Column (24, 24) is a corner of the top layer, which covers 16..24, so the plant has ground
    // under it.
    column(g, 24, 8, 13, 24, ChorusPlant);
    g.set(24, 14, 24, ChorusFlower);
    g.set(17, 8, 20, EndRod);
    g.set(23, 8, 20, EndRod);
}

void drawTrailRuins(VoxelGrid& g)
{
    // Six wall stumps four cells apart in x, alternating between z = 20 and 24, with heights 2, 3,
    // 4, 2, 3, 4. The cap goes at row 6 + height, the first row above the bricks.
    for (int i = 0; i < 6; ++i) {
        const int x = 11 + 4 * i;
        const int z = i % 2 == 0 ? 20 : 24;
        const int height = 2 + i % 3;
        g.fill(x, 6, z, 2, height, 2, MudBricks);
        g.set(x, 6 + height, z, Terracotta);
    }
    // Laid after the stumps, so the bottom of the one at x = 19 turns to gravel.
    g.fill(16, 6, 17, 9, 1, 7, Gravel);
    for (int x = 17; x <= 23; ++x) {
        for (int z = 18; z <= 22; ++z) {
            // As in drawGeode, the choice depends on the cell alone. The higher the threshold, the
            // fewer suspicious cells.
            if (hash01(0, x - 20, z - 20, 3, 7) > 0.72)
                g.set(x, 7, z, (x + z) % 2 == 0 ? SuspiciousGravel : SuspiciousSand);
        }
    }
    g.set(20, 7, 20, GlazedTerracotta);
    g.set(22, 7, 21, Terracotta);
}

void drawTrialChambers(VoxelGrid& g)
{
    g.fill(11, 7, 11, 19, 7, 19, TuffBricks);
    // Hollows rows 8..12, which leaves row 7 as the floor and row 13 as the ceiling below the
    // copper layer. The wall blocks, pillars and furniture follow.
    g.fill(12, 8, 12, 17, 5, 17, Air);
    g.fill(11, 14, 11, 19, 1, 19, CutCopper);
    for (int p : {13, 16, 19, 22, 25}) {
        g.set(p, 10, 11, WaxedCutCopper);
        g.set(p, 10, 29, WaxedCutCopper);
        g.set(11, 10, p, CopperBlock);
        g.set(29, 10, p, CopperBlock);
    }
    corners(14, 26, [&](int x, int z) { g.fill(x - 1, 8, z - 1, 3, 4, 3, TuffBricks); });
    g.set(20, 9, 20, TuffBricks);
    g.set(20, 10, 20, TrialSpawner);
    for (int x : {15, 25}) {
        g.set(x, 8, 20, Vault);
        g.set(x, 9, 20, CopperBlock);
    }
    g.set(17, 8, 25, Chest);
    g.set(23, 8, 15, Dispenser);
    corners(16, 24, [&](int x, int z) { g.set(x, 11, z, Lantern); });
}

void drawStronghold(VoxelGrid& g)
{
    g.fill(10, 3, 10, 21, 7, 21, StoneBricks);
    // The hall keeps its floor at row 3 and its ceiling at row 9; all its furniture is set
    // afterwards.
    g.fill(11, 4, 11, 19, 5, 19, Air);
    g.fill(10, 10, 10, 21, 1, 21, MossyStoneBricks);
    for (int x = 11; x <= 29; x += 3) {
        g.set(x, 4, 11, ChiseledStoneBricks);
        g.set(x, 4, 29, ChiseledStoneBricks);
    }
    g.fill(17, 3, 23, 7, 1, 7, Lava);
    // The frame is a square ring at x = 18..22 and z = 21..25. This loop writes two full sides
    // with their corners, and the next fills in the three cells between them on the other two.
    for (int x = 18; x <= 22; ++x) {
        g.set(x, 4, 21, EndPortalFrame);
        g.set(x, 4, 25, EndPortalFrame);
    }
    for (int z = 22; z <= 24; ++z) {
        g.set(18, 4, z, EndPortalFrame);
        g.set(22, 4, z, EndPortalFrame);
    }
    g.set(20, 4, 22, EndPortalFrame);
    g.set(20, 4, 23, EndPortal);
    // Two bookshelf walls at z = 12 and 15 leave two rows between them, which hold the table and
    // the chest.
    g.fill(12, 4, 12, 4, 3, 1, Bookshelf);
    g.fill(12, 4, 15, 4, 3, 1, Bookshelf);
    g.set(13, 4, 13, EnchantingTable);
    g.set(14, 4, 14, Chest);
    g.set(28, 8, 28, Cobweb);
    g.set(27, 4, 13, Spawner);
    g.set(26, 4, 26, Chest);
    corners(13, 27, [&](int x, int z) { g.set(x, 5, z, Torch); });
}

} // namespace structures
