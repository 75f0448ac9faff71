#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the metadata file inside one mod jar says about the mod.

// One declared dependency: the other mod's id and the version requirement as
// written (the first one when the jar lists several).
struct ModJarDep {
    QString id;
    QString version;
};

struct ModJarInfo {
    QString path;         // the jar's full path
    QString id;           // the mod id; the file's base name when none was found
    QString name;         // display name; the file's base name by default
    QString version;
    QString description;
    QStringList authors;
    QList<ModJarDep> depends;  // in ascending order of their keys
    bool fromModJson = false;  // a fabric.mod.json or quilt.mod.json entry was read
    bool hasMeta = false;      // such an entry was read, or mods.toml gave an id
};

// A metadata entry (fabric.mod.json, quilt.mod.json, mods.toml) larger than
// this is left out with a trace line: real ones are a few kilobytes.
constexpr qint64 kMaxModMetadataBytes = 1LL * 1024 * 1024;

// Reads every "*.jar" file directly in modsDir (sorted by name; disabled
// ".jar.disabled" files are left out). Never fails as a whole: a jar whose
// metadata cannot be read still gives a record named after its file. Empty
// when the folder does not exist.
QList<ModJarInfo> readModJars(const QString& modsDir);

// The record of one jar at path; fileName (without ".disabled") gives the
// default id and name, so a disabled jar reads as the mod it holds.
ModJarInfo readModJar(const QString& path, const QString& fileName);
