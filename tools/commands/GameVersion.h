#pragma once

#include <QString>
#include <QStringList>

// A release of the game as the command tools tell syntax forms apart:
// "1.20.4", "1.21", "26.1", or one of the pre-releases and release
// candidates that come just before a release ("1.21-pre1", "1.21-rc1").
// Snapshots and other ids do not parse.
struct GameVersion {
    // The last steps towards a release, in the order the game ships them.
    enum Stage { PreRelease, ReleaseCandidate, Release };

    int major = 0;
    int minor = 0;
    int patch = 0;
    Stage stage = Release;
    int build = 0; // of a pre-release or candidate: 2 for "-pre2"

    // The leading release number of an id ("1.20.1-forge-47.2.0" gives
    // 1.20.1) with the pre-release or candidate it names, if any; an invalid
    // version when the id holds none, or when a number does not fit.
    static GameVersion parse(const QString& id);
    bool isValid() const { return major > 0; }
    // "1.21" for patch 0, else "1.21.4"; "-pre1" or "-rc1" after it for
    // a pre-release or candidate. parse() reads it back.
    QString text() const;
    // The release this version leads to. A pre-release or candidate comes
    // after its release's feature freeze and already speaks its syntax
    // (1.20.5-pre1 writes item components), so syntax tables judge this.
    GameVersion syntaxRelease() const { return {major, minor, patch, Release, 0}; }

    // A pre-release or candidate comes after every earlier release and
    // before its own.
    friend bool operator<(const GameVersion& a, const GameVersion& b)
    {
        if (a.major != b.major)
            return a.major < b.major;
        if (a.minor != b.minor)
            return a.minor < b.minor;
        if (a.patch != b.patch)
            return a.patch < b.patch;
        if (a.stage != b.stage)
            return a.stage < b.stage;
        return a.build < b.build;
    }
    friend bool operator==(const GameVersion& a, const GameVersion& b)
    {
        return !(a < b) && !(b < a);
    }
    friend bool operator!=(const GameVersion& a, const GameVersion& b) { return !(a == b); }
    friend bool operator<=(const GameVersion& a, const GameVersion& b) { return !(b < a); }
    friend bool operator>=(const GameVersion& a, const GameVersion& b) { return !(a < b); }
};

// Shorthand for a release number in the tables.
inline GameVersion gameVersion(int major, int minor, int patch = 0) { return {major, minor, patch, GameVersion::Release, 0}; }

// The versions a syntax form holds for: from `first` on, up to and
// including `last` when that is valid.
struct VersionRange {
    GameVersion first;
    GameVersion last;

    bool contains(const GameVersion& v) const { return v >= first && (!last.isValid() || v <= last); }
    // "Java 1.13+" or "Java 1.13–1.21.10".
    QString text() const;
};

// The releases the tools offer as target, newest first: every release from
// 1.13 on that the tools know of, that the game folder's cached version
// manifest lists as a release, or that an installed version runs. Reads
// the game folder: GUI thread.
QStringList targetVersionIds();
// The newest release whose command forms the tools know (1.21.11): a newer
// target is written in its forms, and it stands in where no version is
// named. Reads nothing; any thread.
GameVersion newestKnownFormsVersion();

// The game version of the launch version in the configuration: the id's
// own number, or that of the version it inherits from (a loader version's
// description names its game version); newestKnownFormsVersion when neither
// parses.
GameVersion launchGameVersion();
