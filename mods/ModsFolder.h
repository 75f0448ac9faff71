#pragma once

#include "mods/LocalMod.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

// The mods folder of the configured game folder as the launcher shows it:
// the one listing that the mods page's list, its counts and warning bar and
// the home page's mod figures all read. It follows the folder on its own:
// a watcher on the folder (and on the game folder, for a "mods" folder that
// appears or goes) and ModManager's own renames, removals and installs lead,
// after a short quiet time, to a new read and `changed` when the listing
// differs. GUI thread only.
class ModsFolder : public QObject {
    Q_OBJECT
public:
    static ModsFolder* instance();

    // The jars (enabled and disabled), ordered by file name; read again
    // when the folder's stamp moved or a change was reported.
    const QList<LocalMod>& listing();
    int count() { return listing().size(); }

    // Whether a jar in the folder (enabled or not) declares this mod id in
    // its metadata. Platforms name a project by a slug that is, for nearly
    // every mod, its mod id; case and "-" against "_" are not told apart.
    // A jar's metadata is read once per file name and size.
    bool holdsModId(const QString& id);

    // Reads the folder now, whatever the stamp says (some file systems keep
    // a folder's times when files arrive), and emits `changed` when the
    // listing differs from the last one.
    void recheck();

    // The quiet time after a reported change before the folder is read.
    static constexpr int kSettleMs = 250;

signals:
    void changed();

private:
    explicit ModsFolder(QObject* parent);
    void read();
    void watchCurrentFolder();

    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_settle = nullptr;
    QList<LocalMod> m_listing;
    struct JarId {
        qint64 size = -1;
        QString id;   // as holdsModId compares it
    };
    QHash<QString, JarId> m_jarIds;   // by file name
    QByteArray m_stamp;
    bool m_stale = true;
    bool m_unreported = false;   // the listing changed since the last `changed`
};
