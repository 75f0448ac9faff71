#pragma once

#include <QList>
#include <QSet>
#include <QString>

// The ids each installed vanilla version knows, so a command can be checked
// against the version it is written for. Read from the version's client
// jar by entry names and its English language file:
// - items: the item definitions "assets/minecraft/items/<id>.json" (every
//   item has one from 1.21.4 on); in older jars the item models
//   "assets/minecraft/models/item/<id>.json", which every item has too,
//   beside a few extra models of item states (such as "bow_pulling_0");
// - blocks: the block state files "assets/minecraft/blockstates/<id>.json",
//   one for every block;
// - entities and effects: the language keys "entity.minecraft.<id>" and
//   "effect.minecraft.<id>" (every entity type and effect has its name
//   there; keys with a further dot are not ids).
// They are kept in "ids.json" of the data folder, one record per version,
// newest first, each with the SHA-1 of the jar it came from.
namespace gamedata {

enum class IdKind { Item, Block, Entity, Effect };

struct VersionIds {
    QString version;
    QString jarSha1;
    qint64 jarSize = 0;
    qint64 jarTime = 0;   // the jar's modification time, ms since the epoch
    QSet<QString> items;
    QSet<QString> blocks;
    QSet<QString> entities;
    QSet<QString> effects;

    // Whether the version has `id` ("minecraft:stone" or "stone") of that
    // kind. Only ids of the "minecraft" namespace can be judged; others
    // count as known.
    bool has(IdKind kind, const QString& id) const;
};

// The ids of one client jar; false with `error` when it cannot be read.
bool readJarIds(const QString& jarPath, VersionIds* ids, QString* error);

// The records of "ids.json" at `path`, newest first; empty when there is
// none or it cannot be read.
QList<VersionIds> readIdsFile(const QString& path);

// Brings "ids.json" in `dataFolder` up to the installed vanilla versions of
// `gameDir`: a version whose jar is unchanged keeps its record, a new or
// changed one is read once its jar matches its description, and versions
// no longer installed are dropped. Writes only when something changed;
// nothing without a game folder. Runs on any thread.
void buildIds(const QString& gameDir, const QString& dataFolder);

} // namespace gamedata
