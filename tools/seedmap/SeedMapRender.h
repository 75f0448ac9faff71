#pragma once

#include "tools/seedmap/StructureHit.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>

namespace SeedMap {

// A finished map: the picture, the structures in its visible window, where it
// lies in the world and the tiles it computed itself.
struct MapResult {
    QImage image;                   // width × height, RGB32; null when nothing was drawn
    QList<StructureHit> structures; // in the order found, at most 600, no two equal
    quint64 seed = 0;
    int mc = 0;
    int dim = 0;
    int originX = 0;                // world block at the image centre, a multiple of scale
    int originZ = 0;
    int scale = 0;                  // blocks per pixel
    int width = 0;
    int height = 0;
    QString key;                    // "seed|mc|dim|scale|relief"
    QHash<QString, QImage> tiles;   // tiles computed by this render, by tile key
};

// Called after each tile: its top-left pixel in the map (negative or beyond
// the map where the tile overhangs), its size, the tile, tiles done so far
// (this one included), the render's tile count, and whether it came from the
// cache. Runs on the rendering thread.
using TileCallback = std::function<void(int px, int py, int w, int h, const QImage& tile, int done, int total,
                                        bool cached)>;

// The most structures a map lists.
constexpr int kMaxMapHits = 600;

// The largest map side and scale a render accepts; larger requests draw
// nothing, like a size or scale of 0.
constexpr int kMaxMapSide = 8192;
constexpr int kMaxMapScale = 1024;

// Draws the biome map of width × height pixels around (centerX, centerZ) at
// scale blocks per pixel, tile by tile on a grid anchored at the world
// origin (tiles of tileW × tileH pixels, at least 16, reused from cache when
// it holds their key), optionally shaded with relief, and collects the
// structures inside the central viewWidth × viewHeight pixels (0 or the whole
// size: everything). The centre is held inside the world border.
MapResult render(quint64 seed, int mc, int dim, int centerX, int centerZ, int width, int height, int scale,
                 int viewWidth, int viewHeight, bool relief, int tileW, int tileH, const TileCallback& onTile,
                 const QHash<QString, QImage>* cache);

// Without relief, with tiles as large as the image, no callback and no cache.
MapResult render(quint64 seed, int mc, int dim, int centerX, int centerZ, int width, int height, int scale,
                 int viewWidth, int viewHeight);

// Appends {type, x, z} unless the list already holds it or kMaxMapHits hits.
void addHit(QList<StructureHit>* list, int type, int x, int z);

} // namespace SeedMap
