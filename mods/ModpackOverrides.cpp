#include "mods/ModpackOverrides.h"

#include "foundation/GameFolderLayout.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/SafePath.h"
#include "foundation/SafeRead.h"
#include "foundation/SafeWrite.h"
#include "foundation/Trace.h"
#include "foundation/Util.h"
#include "net/FileReplace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Whether a pack may write `relative` (a clean path below the game folder).
// Packs carry mods, configuration, resource and shader packs, saves,
// options and similar game files; the folders the launcher manages hold
// version descriptions (with the JVM's arguments), libraries, assets, Java
// runtimes and natives, and a pack writing there could run its code in the
// launch of any version. The launcher's own cache folder is its own too.
bool packMayWrite(const QString& relative)
{
    static const QStringList kLauncherFolders = {
        QStringLiteral("versions"), QStringLiteral("libraries"), QStringLiteral("assets"),
        QStringLiteral("runtime"),  QStringLiteral("natives"),   QStringLiteral("cache"),
    };
    const QString first = relative.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
    return !first.isEmpty() && !kLauncherFolders.contains(first, Qt::CaseInsensitive);
}

// Whether `path` lies in (or is) one of the launcher's own folders:
// configuration and secrets, data, caches. A game folder set inside one of
// them must not let a pack replace those files.
bool inLauncherFiles(const QString& path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (const QString& own : {RiviviziConfig::configDir(),
                               QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                               QStandardPaths::writableLocation(QStandardPaths::CacheLocation)}) {
        if (own.isEmpty())
            continue;
        const QString root = QDir::cleanPath(own);
        if (clean == root || clean.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
}

// Whether the regular file `existing` holds exactly the bytes of `source`.
bool sameContent(const QString& existing, const QString& source)
{
    QFile a;
    QFile b;
    if (!util::openRegularFile(existing, &a) || !util::openRegularFile(source, &b) || a.size() != b.size())
        return false;
    constexpr qint64 kChunk = 1 << 20;
    while (!a.atEnd()) {
        const QByteArray left = a.read(kChunk);
        if (left.isEmpty() || left != b.read(kChunk))
            return false;
    }
    return true;
}

} // namespace

ModpackOverrides::ModpackOverrides(const QString& gameDir, const QString& packName, bool replaceSettings)
    : m_gameDir(gameDir),
      m_packName(safepath::segmentFrom(packName, QStringLiteral("整合包"))),
      m_replaceSettings(replaceSettings)
{
}

bool ModpackOverrides::mayWrite(const QString& gameDir, const QString& dest)
{
    return packMayWrite(QDir(gameDir).relativeFilePath(dest)) && !inLauncherFiles(dest);
}

bool ModpackOverrides::isPlayerSetting(const QString& relative)
{
    // The game keeps its options in options.txt and the multiplayer server
    // list in servers.dat; servers.txt is the list some players keep beside it.
    static const QStringList kOwn = {QStringLiteral("options.txt"), QStringLiteral("servers.dat"),
                                     QStringLiteral("servers.txt")};
    return kOwn.contains(relative, Qt::CaseInsensitive);
}

void ModpackOverrides::addFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        plan(folder, QString());
}

void ModpackOverrides::plan(const QString& folder, const QString& relative)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString dest = safepath::join(m_gameDir, relative.isEmpty() ? entry.fileName()
                                                                          : relative + QLatin1Char('/') + entry.fileName());
        if (dest.isEmpty())
            continue;
        const QString clean = QDir(m_gameDir).relativeFilePath(dest);
        if (!mayWrite(m_gameDir, dest)) {
            qWarning("[模组] %s", QStringLiteral("整合包不能写入启动器管理的位置，已跳过 %1").arg(clean).toLocal8Bit().constData());
            m_outcome.refused << QStringLiteral("%1（启动器管理的位置）").arg(clean);
            continue;
        }
        if (entry.isDir())
            plan(entry.filePath(), clean);
        else
            m_sources.insert(clean, entry.filePath());
    }
}

ModpackOverrides::Outcome ModpackOverrides::apply()
{
    struct Write {
        QString relative;
        QString source;
        QString dest;
        bool replaces = false;
    };
    QList<Write> writes;
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it) {
        const QString dest = safepath::join(m_gameDir, it.key());
        const QFileInfo there(dest);
        const bool link = there.isSymLink();
        if (!link && there.exists() && !there.isFile())
            continue;   // a folder or device there is no file a pack replaces
        const bool present = link || there.exists();
        if (present && !link && sameContent(dest, it.value())) {
            ++m_outcome.placed;   // already the pack's content: nothing to keep
            continue;
        }
        if (present && isPlayerSetting(it.key()) && !m_replaceSettings) {
            m_outcome.kept << it.key();
            continue;
        }
        writes.append({it.key(), it.value(), dest, present});
    }

    for (const Write& write : qAsConst(writes)) {
        if (write.replaces && !backUp(write.relative, write.dest)) {
            m_outcome.notBackedUp << write.relative;
            continue;
        }
        // The backup folder is the player's now, whatever the pack names.
        if (!m_outcome.backupDir.isEmpty() && write.dest.startsWith(m_outcome.backupDir + QLatin1Char('/')))
            continue;
        util::ensureDir(QFileInfo(write.dest).absolutePath());
        const QString staging = write.dest + QStringLiteral(".vr-copy");
        QFile::remove(staging);
        if (!QFile::copy(write.source, staging) || !net::replaceFile(staging, write.dest)) {
            QFile::remove(staging);
            continue;
        }
        ++m_outcome.placed;
        if (write.replaces)
            m_outcome.replaced << write.relative;
    }
    return m_outcome;
}

bool ModpackOverrides::makeBackupDir()
{
    if (!m_outcome.backupDir.isEmpty())
        return true;
    if (m_noBackupDir)
        return false;
    m_noBackupDir = true;   // until one is made
    // Absolute and clean: the outcome names the backup folder this way.
    const QString root = m_gameDir.isEmpty()
                             ? QString()
                             : QDir::cleanPath(QFileInfo(GameFolderLayout(m_gameDir).backupsDir()).absoluteFilePath());
    const QFileInfo rootInfo(root);
    // A link here would carry the player's files to wherever it points.
    if (root.isEmpty() || rootInfo.isSymLink() || (rootInfo.exists() && !rootInfo.isDir()) || !QDir().mkpath(root)) {
        util::trace("[mods] no backup folder at %s\n", qUtf8Printable(root));
        return false;
    }
    const QString base = m_packName + QLatin1Char('-')
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    // A second install within the same second gets its own folder.
    for (int n = 2; !QDir(root).mkdir(name); ++n) {
        const QFileInfo taken(root + QLatin1Char('/') + name);
        if (!taken.exists() && !taken.isSymLink()) {
            util::trace("[mods] cannot make backup folder %s\n", qUtf8Printable(taken.filePath()));
            return false;
        }
        name = QStringLiteral("%1-%2").arg(base).arg(n);
    }
    m_outcome.backupDir = root + QLatin1Char('/') + name;
    m_noBackupDir = false;
    return true;
}

bool ModpackOverrides::backUp(const QString& relative, const QString& dest)
{
    if (!makeBackupDir())
        return false;
    const QString copy = m_outcome.backupDir + QLatin1Char('/') + relative;
    if (!QDir().mkpath(QFileInfo(copy).absolutePath()))
        return false;
    const QFileInfo there(dest);
    if (there.isSymLink()) {
        const QString target = there.symLinkTarget();
        return !target.isEmpty() && QFile::link(target, copy);
    }
    QString error;
    if (!util::copyFileAtomically(dest, copy, &error)) {
        util::trace("[mods] backup of %s: %s\n", qUtf8Printable(relative), qUtf8Printable(error));
        return false;
    }
    return true;
}
