#pragma once

#include <QString>
#include <QStringList>

// One-time copy of the configuration folder of an earlier product name,
// used while no "config.json" of our own exists yet.
namespace legacyconfig {

// Files larger than this are left behind: nothing an earlier version kept
// there is worth a start-up spent copying gigabytes.
inline constexpr qint64 kMaxCopiedFileBytes = 64 * 1024 * 1024;

// The folders that may hold an earlier configuration, in search order: for
// the configuration folder and up to three of its parents, as long as they
// stay inside configRoot (the user's configuration root, "~/.config"), each
// earlier name as folder/name and folder/name/name.
QStringList candidates(const QString& configDir, const QString& configRoot);

// Copies the first candidate whose "config.json" can be copied to target,
// then every other regular file below it whose relative path does not exist
// in configDir yet. Links are never followed or copied; existing files are
// never overwritten; failures are ignored. Returns the candidate taken, or
// an empty string.
QString migrate(const QString& configDir, const QString& configRoot, const QString& target);

} // namespace legacyconfig
