/*
 * Builds a list of folders where an earlier configuration may lie and takes over the first one
 * that yields its config.json. migrate walks the list from candidates, requires realFolder of
 * each, copies config.json first and then lets copyRest fill in the other files. A file that
 * cannot be copied there is passed over and the walk goes on.
 */
#include "foundation/LegacyConfig.h"

#include "foundation/SafePath.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

namespace legacyconfig {
namespace {

// Their order is the search order within one level.
const char* const kEarlierNames[] = {"BraskRivivizi", "TolvinRivivizi", "VoriviZovirevo", "DezuzoDozezoda"};
constexpr int kLevels = 4;

bool inside(const QString& path, const QString& root)
{
    // The added slash keeps a sibling such as /a/conf2 from counting as inside /a/conf.
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// A plain file of ours to take: no link, not too large.
bool copyable(const QFileInfo& info)
{
    return info.isFile() && !info.isSymLink() && info.size() <= kMaxCopiedFileBytes;
}

void copyRest(const QString& candidate, const QString& configDir)
{
    const QDir from(candidate);
    QDirIterator it(candidate, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = from.relativeFilePath(info.filePath());
        if (relative == QLatin1String("config.json"))
            continue;
        if (!copyable(info)) {
            if (info.size() > kMaxCopiedFileBytes)
                qWarning().noquote() << QStringLiteral("[配置] 旧配置中的大文件未复制：%1").arg(relative);
            continue;
        }
        const QString dest = safepath::join(configDir, relative);
        // exists() follows links and is false for a dangling one, so a link at dest is asked for
        // separately.
        if (dest.isEmpty() || QFileInfo::exists(dest) || QFileInfo(dest).isSymLink())
            continue;
        QDir().mkpath(QFileInfo(dest).path());
        QFile::copy(info.filePath(), dest);
    }
}

} // namespace

QStringList candidates(const QString& configDir, const QString& configRoot)
{
    const QString root = QDir::cleanPath(configRoot);
    QStringList out;
    QString level = QDir::cleanPath(configDir);
    // The first level is searched even outside the root. With /a/conf/x/y and the root /a/conf the
    // loop goes through y, x and conf, and stops at /a.
    for (int i = 0; i < kLevels; ++i) {
        // Never above the user's configuration root (it would reach /home).
        if (i > 0 && (root.isEmpty() || !inside(level, root)))
            break;
        for (const char* name : kEarlierNames) {
            const QString folder = level + QLatin1Char('/') + QLatin1String(name);
            out << folder << folder + QLatin1Char('/') + QLatin1String(name);
        }
        const QString parent = QFileInfo(level).path();
        // The top of the file system is its own parent.
        if (parent == level)
            break;
        level = parent;
    }
    return out;
}

// The folders a candidate adds below its level must be real folders, so a
// link cannot pull files from elsewhere into our configuration.
bool realFolder(const QString& candidate)
{
    const QFileInfo folder(candidate);
    if (!folder.isDir() || folder.isSymLink())
        return false;
    const QFileInfo parent(folder.path());
    const bool nested = parent.fileName() == folder.fileName(); // level/name/name
    return !nested || !parent.isSymLink();
}

QString migrate(const QString& configDir, const QString& configRoot, const QString& target)
{
    for (const QString& candidate : candidates(configDir, configRoot)) {
        if (!realFolder(candidate))
            continue;
        const QFileInfo source(candidate + QStringLiteral("/config.json"));
        // QFile::copy refuses an existing target, so target must not exist yet; otherwise each
        // candidate fails and the result is empty.
        if (!copyable(source) || !QFile::copy(source.filePath(), target))
            continue;
        // An earlier file may hold tokens in clear until our first save.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        copyRest(candidate, configDir);
        return candidate;
    }
    return {};
}

} // namespace legacyconfig
