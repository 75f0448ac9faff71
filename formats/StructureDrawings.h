#pragma once

#include "formats/VoxelGrid.h"

// Procedural illustrations of the generated structures, drawn into a
// 40 × 34 × 40 grid of catalog rows that already holds a disc of terrain
// with its surface at row 7, centred on the column (20, 20). Each drawing
// is a fixed sequence of writes: the same grid always gets the same cells.
namespace structures {

// A house of w × d cells around (cx, cz) with h wall levels from row 8 on a
// cobblestone foundation at row 7: door on the far wall, windows, a stepped
// roof, and a chest, a table or lectern, a bed or brewing stand and a torch.
void drawHouse(VoxelGrid& grid, int cx, int cz, int w, int d, int h, int wallRow, int roofRow, bool workshop);

void drawDesertPyramid(VoxelGrid& grid);
void drawJungleTemple(VoxelGrid& grid);
void drawSwampHut(VoxelGrid& grid);
void drawIgloo(VoxelGrid& grid);
void drawVillage(VoxelGrid& grid);
void drawOceanRuin(VoxelGrid& grid);
void drawShipwreck(VoxelGrid& grid);
void drawMonument(VoxelGrid& grid);
void drawMansion(VoxelGrid& grid);
void drawOutpost(VoxelGrid& grid);
void drawRuinedPortal(VoxelGrid& grid, bool nether);
void drawAncientCity(VoxelGrid& grid);
void drawBuriedTreasure(VoxelGrid& grid);
void drawMineshaft(VoxelGrid& grid);
void drawDesertWell(VoxelGrid& grid);
void drawGeode(VoxelGrid& grid);
void drawFortress(VoxelGrid& grid);
void drawBastion(VoxelGrid& grid);
void drawEndCity(VoxelGrid& grid);
void drawEndGateway(VoxelGrid& grid);
void drawEndIsland(VoxelGrid& grid);
void drawTrailRuins(VoxelGrid& grid);
void drawTrialChambers(VoxelGrid& grid);
void drawStronghold(VoxelGrid& grid);

} // namespace structures
