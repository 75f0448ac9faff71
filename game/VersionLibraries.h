#pragma once

#include "game/LibraryEntry.h"
#include "game/VersionRules.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace versionlibs {

// The library files of a description that apply on the platform, in the
// order of its "libraries" array. `defaultBase` is the library host used for
// a library that names neither download data nor its own "url". A library
// whose path is absolute, holds "..", a backslash or a drive prefix is left
// out with a "[versions]" trace line: its file would land outside the
// libraries folder.
QList<LibraryEntry> list(const QJsonObject& description, const RulesPlatform& platform, const QString& defaultBase);

// The path of a Maven coordinate (group:artifact:version[:classifier]) below
// a repository root, always with ".jar"; empty with fewer than three parts.
QString mavenPath(const QString& name);

// The identity of a library across versions: Maven group, artifact and
// classifier (and an "@ext" suffix when given), the version left out; empty
// for a name with fewer than three parts.
QString libraryKey(const QString& name);

// The "libraries" of a child description over its parent's: a child entry
// takes the place of the parent's entries of the same key (so a loader's
// newer copy is the one on the class path), the child's other entries follow.
// Entries without a key are kept as they are.
QJsonArray mergeLibraries(const QJsonArray& parent, const QJsonArray& child);

// The path made relative and clean ("." and empty parts dropped) when it
// stays inside the libraries folder; empty otherwise, with the reason.
QString confinedPath(const QString& path, QString* error = nullptr);

} // namespace versionlibs
