#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Lays the override folders of an unpacked modpack over the game folder.
// Every file is planned before any is written (a later folder wins where
// two hold one path), so that the player's files the pack would replace
// with other content are first copied to a backup folder,
// <game folder>/backups/<pack>-<yyyyMMdd-HHmmss>/, under the same relative
// paths; a link is backed up and replaced as a link, never followed. The
// game's options and server list are the player's own: they are replaced
// only when the player agreed. A file whose backup could not be made is
// left as it was. Runs on a worker; touches nothing but the files.
class ModpackOverrides {
public:
    struct Outcome {
        int placed = 0;           // files that now hold the pack's content
        QStringList replaced;     // relative paths whose old content is in backupDir
        QStringList kept;         // the player's settings files, left as they were
        QStringList notBackedUp;  // left as they were: their backup failed
        QStringList refused;      // "path（why）" of entries a pack may not write
        QString backupDir;        // empty when nothing needed a backup
    };

    ModpackOverrides(const QString& gameDir, const QString& packName, bool replaceSettings);

    // Plans the files of one override folder; missing folders add nothing.
    void addFolder(const QString& folder);
    // Backs up, then writes what was planned.
    Outcome apply();

    // Whether a pack may write `dest`, a path below gameDir: never the
    // folders the launcher manages nor the launcher's own files.
    static bool mayWrite(const QString& gameDir, const QString& dest);
    // The files of the game folder that hold the player's settings and
    // server list.
    static bool isPlayerSetting(const QString& relative);

private:
    void plan(const QString& folder, const QString& relative);
    bool makeBackupDir();
    bool backUp(const QString& relative, const QString& dest);

    QString m_gameDir;
    QString m_packName;
    bool m_replaceSettings = false;
    bool m_noBackupDir = false;   // tried once and failed: every later backup fails too
    QMap<QString, QString> m_sources;   // relative path -> file in the unpacked pack
    Outcome m_outcome;
};
