#pragma once

#include "formats/StructureModel.h"

#include <QVector>

// A dense box of catalog rows (0 = air) that procedural structure models are
// drawn into. Cell (x, y, z) is cells[x + sizeX * (z + sizeZ * y)]; y is up.
struct VoxelGrid {
    qint32 sizeX = 0;
    qint32 sizeY = 0;
    qint32 sizeZ = 0;
    QVector<int> cells;
    // Writes that fell outside the grid and were skipped, one per cell.
    qint64 skipped = 0;

    VoxelGrid() = default;
    VoxelGrid(int x, int y, int z);

    bool contains(qint64 x, qint64 y, qint64 z) const
    {
        return x >= 0 && y >= 0 && z >= 0 && x < sizeX && y < sizeY && z < sizeZ;
    }
    int at(int x, int y, int z) const { return contains(x, y, z) ? cells.at(index(x, y, z)) : 0; }
    // Nothing happens outside the grid.
    void set(int x, int y, int z, int row);
    // Every cell of the box [x0, x0 + dx) × [y0, y0 + dy) × [z0, z0 + dz)
    // inside the grid; a non-positive extent writes nothing.
    void fill(int x0, int y0, int z0, int dx, int dy, int dz, int row);

private:
    int index(int x, int y, int z) const { return x + sizeX * (z + sizeZ * y); }
};

namespace structures {

// One block per non-zero cell, ordered by y, then z, then x.
QVector<StructureBlock> toBlocks(const VoxelGrid& grid);

// The deterministic coordinate hash every procedural decision draws on, in
// [0, 1), with the stream's own mixing constant.
double hash01(quint64 seed, int x, int y, int z, int stream);
bool chance(quint64 seed, int x, int y, int z, int stream, double p);
// The same hash with an explicit mixing constant, and without its y term.
double hashMixed(quint64 seed, int x, int y, int z, quint64 mix);
double hashColumn(quint64 seed, int x, int z, quint64 mix);

// Fills a zeroed grid with the ores and minerals of the world column below a
// position, floating in empty space with cave holes cut through them.
// Dimension 1 is the nether, 2 the end, anything else the overworld.
void undergroundProfile(VoxelGrid& grid, quint64 seed, int dimension);

} // namespace structures
