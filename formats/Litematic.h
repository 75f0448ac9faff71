#pragma once

#include "formats/BlockColor.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// ".litematic" schematics: gzip-compressed NBT with metadata and one or more
// block regions. A file is read into one flat grid that covers every region;
// a grid is written back as a file with a single region.
namespace litematic {

// Grids larger than this many cells are refused.
inline constexpr qint64 kMaxCells = 8000000;

// What a loaded file says of itself beyond its blocks; saving writes it back
// so that the file stays the mod's and the author's: its format and game
// versions, its creation time and the name and corner of its region.
// Fields the model does not edit are kept as the file stores them (whole
// NBT tags, empty when absent), so that their type and value survive even
// where we would read them as something else.
struct FileFields {
    bool fromFile = false;
    QByteArray timeCreated;     // "TimeCreated" of the metadata
    QByteArray version;         // "Version", the mod's format version
    QByteArray subVersion;      // "SubVersion"
    QByteArray dataVersion;     // "MinecraftDataVersion"
    QString regionName;         // of the first region kept (by name order)
    QByteArray regionHeader;    // that region's type and name as stored
    qint64 position[3] = {0, 0, 0}; // lowest corner of the grid in the file's coordinates
};

// A loaded or to-be-saved schematic.
struct Loaded {
    QString name;
    QString author;
    QString description;
    QString error; // message of the last failed load
    int sizeX = 0;
    int sizeY = 0;
    int sizeZ = 0;
    int regionCount = 0; // entries of the file's Regions, skipped ones included
    qint64 nonAir = 0;
    QVector<QString> palette; // block states without air; grid value v is palette[v - 1]
    QVector<quint16> blocks;  // one per cell, 0 = air, index (y * sizeZ + z) * sizeX + x
    FileFields file;          // empty for a schematic made here
};

// One region of a file while loading, after negative sizes were turned around.
struct Region {
    qint64 position[3] = {0, 0, 0};
    qint64 size[3] = {0, 0, 0};
    QVector<QString> palette; // as in the file, air included
    QVector<qint64> states;
    qint64 cells = 0;
};

// Reads a schematic (gzip or plain NBT). On failure out->error says why and
// the other fields are not to be used.
bool load(const QString& path, Loaded* out);

// Writes model as a one-region schematic through a save file; an existing
// file is only replaced on success. A model read from a file keeps that
// file's fields (model.file); only the modification time, sizes and block
// counts are new. A text too long for the format is refused, naming it.
bool save(const QString& path, const Loaded& model, QString* error = nullptr);

} // namespace litematic
