#include "mods/ModsFolder.h"

#include "foundation/RiviviziConfig.h"
#include "mods/ModJarInfo.h"
#include "mods/ModManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>

#include <algorithm>

ModsFolder* ModsFolder::instance()
{
    // Owned by the application object, so its watcher and timer go while
    // the event loop they are registered with is still there.
    static QPointer<ModsFolder> folder;
    if (!folder)
        folder = new ModsFolder(QCoreApplication::instance());
    return folder;
}

ModsFolder::ModsFolder(QObject* parent) : QObject(parent)
{
    m_watcher = new QFileSystemWatcher(this);
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMs);
    // A copy of hundreds of jars is hundreds of reports: one read after the
    // last of them.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_settle, [this] { m_settle->start(); });
    connect(m_settle, &QTimer::timeout, this, &ModsFolder::recheck);
    // The manager's own changes make the next read a fresh one at once (its
    // callers read the counts right after), and are reported like any other.
    connect(ModManager::instance(), &ModManager::localModsChanged, this, [this] {
        m_stale = true;
        m_settle->start();
    });
    read();
    // What the first readers see is no change.
    m_unreported = false;
    m_settle->stop();
}

const QList<LocalMod>& ModsFolder::listing()
{
    if (m_stale || ModManager::modsFolderStamp() != m_stamp)
        read();
    return m_listing;
}

namespace {

QString comparableId(QString id)
{
    return id.toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
}

} // namespace

bool ModsFolder::holdsModId(const QString& id)
{
    const QString wanted = comparableId(id);
    if (wanted.isEmpty())
        return false;
    const QList<LocalMod>& jars = listing();
    const QString folder = ModManager::modsDir();
    const QString disabled = QStringLiteral(".disabled");
    QHash<QString, JarId> seen;
    bool found = false;
    for (const LocalMod& jar : jars) {
        JarId known = m_jarIds.value(jar.fileName);
        if (known.size != jar.size) {
            QString name = jar.fileName;
            if (name.endsWith(disabled))
                name.chop(disabled.size());
            // Only an id the jar declares: the file-name default names no project.
            const ModJarInfo info = readModJar(folder + QLatin1Char('/') + jar.fileName, name);
            known = {jar.size, info.hasMeta ? comparableId(info.id) : QString()};
        }
        found |= !known.id.isEmpty() && known.id == wanted;
        seen.insert(jar.fileName, known);
    }
    m_jarIds = std::move(seen);   // jars gone from the folder are forgotten
    return found;
}

void ModsFolder::recheck()
{
    m_settle->stop();
    read();
    if (!m_unreported)
        return;
    m_unreported = false;
    emit changed();
}

// A read on the way (a count asked for before the quiet time was over) may
// be the one that sees the change: it is reported all the same, from the
// event loop rather than inside the caller's read.
void ModsFolder::read()
{
    m_stamp = ModManager::modsFolderStamp();
    QList<LocalMod> now = ModManager::localMods();
    m_stale = false;
    if (now != m_listing) {
        m_listing = std::move(now);
        m_unreported = true;
        if (!m_settle->isActive())
            m_settle->start();
    }
    watchCurrentFolder();
}

// The game folder can be switched and "mods" made or removed: the watched
// paths follow on every read.
void ModsFolder::watchCurrentFolder()
{
    QStringList wanted;
    const QString gameDir = RiviviziConfig::instance().gameDir;
    if (!gameDir.isEmpty() && QFileInfo(gameDir).isDir())
        wanted.append(gameDir);
    const QString mods = ModManager::modsDir();
    if (!gameDir.isEmpty() && QFileInfo(mods).isDir())
        wanted.append(mods);
    QStringList watched = m_watcher->directories();
    std::sort(wanted.begin(), wanted.end());
    std::sort(watched.begin(), watched.end());
    if (watched == wanted)
        return;
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
    if (!wanted.isEmpty())
        m_watcher->addPaths(wanted);
}
