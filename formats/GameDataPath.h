#pragma once

#include <QString>

// Where the game data files ("mcassets.pak", "textures.pak", "recipes.json")
// are looked for: "data/" beside the program, "../data/" beside it, the
// per-user data folder (the program folder is read-only once installed, so
// the packs built from the player's own game land there), and last the
// working folder's "data/", which is returned even when the file is absent.
QString gameDataPath(const QString& name);

namespace gamedata {

// The per-user data folder, with a trailing "/":
// "~/.local/share/VelmarRivivizi/data/".
QString userDataFolder();

} // namespace gamedata
