#pragma once

#include <QString>
#include <QStringList>

// Which mod loaders a search hit is made for, and whether it runs on the
// loader of the launch version.
namespace modloaders {

// The loader keys among a hit's categories ("fabric", "forge", ...), in the
// order the platform gave them.
QStringList loadersOf(const QStringList& categories);

// "Fabric", "NeoForge", ...; an unknown key as it is.
QString displayName(const QString& key);

// True when a mod made for these loaders loads on gameLoader: one of them is
// that loader, or the game runs Quilt and the mod is for Fabric (Quilt loads
// Fabric mods). A mod that names no loader, or a game without one, is not
// judged here.
bool runsOn(const QStringList& modLoaders, const QString& gameLoader);

} // namespace modloaders
