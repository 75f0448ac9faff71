#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

// Builds "mcassets.pak" and "recipes.json" from the player's installed game,
// so the launcher ships no game data of its own. The source is the installed
// vanilla version with the newest "releaseTime" whose client jar matches the
// size and SHA-1 its description gives:
// - the pack holds the jar's item, block and player-skin textures as
//   "item/<name>", "block/<name>" and "skin/wide|slim/<name>", their bytes
//   unchanged except animated ones, which are cut to their first frame;
// - "recipes.json" holds the version id, the recipes in the compact form the
//   store reads, the item tags with nested tags expanded, the names from the
//   installed Chinese language file (else the jar's English one) and the
//   texture each item model shows, and the jar's chest loot tables
//   unchanged under "chestLoot". It also records the jar's SHA-1, so a
//   later start with the same jar builds nothing (unless the file was built
//   before it held the loot tables).
// Both files are written under temporary names and renamed into place, the
// pack first.
//
// The jar is read within caps (1 MiB per texture, 4 MiB per JSON file, 128
// MiB in all) and through the checked zip walk; a jar that breaks them, or
// that cannot be read, is refused with the reason and remembered by its
// SHA-1 in the data folder, so later starts do not read it again.
namespace gamedata {

struct BuildResult {
    // Refused: the chosen jar is one an earlier build refused; nothing was
    // read or written.
    enum class Outcome { Built, UpToDate, NoGame, Failed, Refused };
    Outcome outcome = Outcome::NoGame;
    QString versionId; // the version the data comes (or came) from
    QString error;     // for Failed
};

// An installed vanilla version and the client jar its description names.
struct InstalledVanilla {
    QString id;
    QString jarPath;
    QString sha1;   // lower case, as the description gives it
    qint64 size = 0;
    QJsonObject description;
};

// The installed vanilla versions (no "inheritsFrom") whose description
// names a client jar by SHA-1 and size, newest "releaseTime" first. The
// jars themselves are not looked at.
QList<InstalledVanilla> installedVanilla(const QString& gameDir);

// Runs on any thread; reads the game folder and writes only into
// `dataFolder`.
BuildResult buildPacks(const QString& gameDir, const QString& dataFolder);

// The pool task GameAssets starts: the build hook, then buildPacks (unless
// `packs` is false: data beside the program stands in for them) and the id
// lists of every installed version (gamedata::buildIds), with a trace line
// of the outcome. Returns buildPacks' result (NoGame when it did not run).
BuildResult buildInBackground(const QString& gameDir, const QString& dataFolder, bool packs);

// Called on the worker before it builds; tests hold the builder with it.
// An empty function removes the hook.
void setBuildHook(std::function<void()> hook);

} // namespace gamedata
