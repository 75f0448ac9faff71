#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>

// A vertical slice through a world at one z: terrain from the approximate
// surface heights, caves and lava pockets from a noise of our own, mineral
// veins from a small vein model seeded from the world seed. An illustration,
// not the game's own ore placement.
namespace SeedMap {

struct SectionResult {
    QImage image;            // RGB32; column c is block x + c·blocksPerPixelH, row r block y yHigh − r·blocksPerPixelV
    int x = 0;               // block x of the first column
    int z = 0;               // block z of the slice
    int yLow = -64;
    int yHigh = 320;         // top row; lowered to just above the terrain when 1 block per pixel
    int blocksPerPixelH = 1;
    int blocksPerPixelV = 1;
    QList<QPoint> veinStarts; // (x, y) of veins starting in the x range, within 4 blocks of z
};

// One row of the vein model.
struct VeinRule {
    QString name;
    quint32 colour = 0; // 0xRRGGBB
    int steps = 0;      // blocks walked
    int perChunk = 0;   // veins tried per chunk
    int minY = 0;       // start heights, inclusive
    int maxY = 0;
};

// The vein rules of a dimension, in generation order; none in the end.
QList<VeinRule> veinRules(int dim);

// The largest slice drawn: wider or taller requests give a null image, like
// a width or scale of 0.
constexpr int kMaxSectionWidth = 65536;  // blocks
constexpr int kMaxSectionPixels = 8192;  // columns or rows

// The slice from block x over width blocks at z, from yHigh down to yLow.
SectionResult section(quint64 seed, int mc, int dim, int x, int z, int width, int yHigh, int yLow,
                      int blocksPerPixelH, int blocksPerPixelV);

// A hash of a lattice point and key, uniform in [0, 1).
double latticeNoise(int ix, int iy, int iz, quint64 key);

} // namespace SeedMap
