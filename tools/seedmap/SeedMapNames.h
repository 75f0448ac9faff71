#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

// The seed map's fixed words, colours and lists: game versions, dimensions,
// biomes and structure types. Pure functions, safe from any thread.
namespace SeedMap {

// One searchable structure type of a dimension.
struct StructType {
    int type = 0;      // the generator's structure number, or 1000 for strongholds
    QString name;      // structureName(type)
    bool dense = false; // found in a great many chunks (the finder marks these)
};

// The game versions the map offers, newest first: (label, rule set).
QList<QPair<QString, int>> versionList();

// The page's standing remark that its biomes and structures come from the
// launcher's own approximation of the world generator, not from the game.
QString approximationNotice();

// "主世界", "下界", and "末地" for every other number.
QString dimensionName(int dim);

QString biomeName(int biome);
QColor biomeColor(int biome);

// structures::typeName, so the map and the structure models share one table.
QString structureName(int type);
QColor structureColor(int type);

// The structure types the finder offers in a dimension (every number other
// than 0 and -1 is the end). Amethyst geodes are features the game's
// /locate cannot find, so they are not offered.
QList<StructType> structureTypes(int dim);

// The region-placed types the map draws in a dimension; strongholds,
// mineshafts and end islands are added by the renderer itself.
QList<int> mapStructureTypes(int dim);

} // namespace SeedMap
