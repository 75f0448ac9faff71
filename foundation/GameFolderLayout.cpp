/*
 * Turns a game folder into the paths of its parts by building strings on m_root. Fixed places are
 * put together by sub; paths that contain an id, hash or library path from the caller go through
 * safepath::join, which gets the base folder separately and, from the methods that take one, the
 * error pointer.
 */
#include "foundation/GameFolderLayout.h"

#include "foundation/SafePath.h"

GameFolderLayout::GameFolderLayout(const QString& gameDir) : m_root(gameDir) {}

// Plain concatenation with no check of name, so pass literals here and send outside text through
// safepath::join.
QString GameFolderLayout::sub(const char* name) const
{
    return m_root + QLatin1Char('/') + QLatin1String(name);
}

QString GameFolderLayout::versionsDir() const { return sub("versions"); }

QString GameFolderLayout::versionDir(const QString& id, QString* error) const
{
    return safepath::join(versionsDir(), id, error);
}

// Folder and file share the id: "1.20.1" with ".jar" gives versions/1.20.1/1.20.1.jar. The
// extension must bring its own dot.
QString GameFolderLayout::versionFile(const QString& id, const QString& extension, QString* error) const
{
    return safepath::join(versionsDir(), id + QLatin1Char('/') + id + extension, error);
}

QString GameFolderLayout::versionJson(const QString& id, QString* error) const
{
    return versionFile(id, QStringLiteral(".json"), error);
}

QString GameFolderLayout::versionJar(const QString& id, QString* error) const
{
    return versionFile(id, QStringLiteral(".jar"), error);
}

// Takes no error pointer, so callers, nativesDir among them, get the joined result without a
// reason beside it.
QString GameFolderLayout::inVersion(const QString& id, const QString& name) const
{
    return safepath::join(versionsDir(), id + QLatin1Char('/') + name);
}

QString GameFolderLayout::nativesDir(const QString& id) const { return inVersion(id, QStringLiteral("natives")); }

// The name may hold slashes, as sub just appends it to the root.
QString GameFolderLayout::versionManifest() const { return sub("versions/version_manifest_v2.json"); }

QString GameFolderLayout::librariesDir() const { return sub("libraries"); }

QString GameFolderLayout::library(const QString& path, QString* error) const
{
    return safepath::join(librariesDir(), path, error);
}

QString GameFolderLayout::assetsDir() const { return sub("assets"); }

QString GameFolderLayout::assetIndex(const QString& indexId, QString* error) const
{
    return safepath::join(m_root, QStringLiteral("assets/indexes/") + indexId + QStringLiteral(".json"), error);
}

// Objects are spread over folders named by the first two characters of the hash: "ab12cd" lands in
// assets/objects/ab/ab12cd.
QString GameFolderLayout::assetObject(const QString& hash, QString* error) const
{
    return safepath::join(m_root, QStringLiteral("assets/objects/") + hash.left(2) + QLatin1Char('/') + hash, error);
}

QString GameFolderLayout::logConfig(const QString& id, QString* error) const
{
    return safepath::join(m_root, QStringLiteral("assets/log_configs/") + id, error);
}

QString GameFolderLayout::legacyAssetsDir() const { return sub("assets/virtual/legacy"); }

// These and the places below are names under the root; nothing here creates them or tests that
// they exist.
QString GameFolderLayout::modsDir() const { return sub("mods"); }
QString GameFolderLayout::resourcePacksDir() const { return sub("resourcepacks"); }
QString GameFolderLayout::shaderPacksDir() const { return sub("shaderpacks"); }
QString GameFolderLayout::dataPacksDir() const { return sub("datapacks"); }
QString GameFolderLayout::modPacksDir() const { return sub("modpacks"); }
QString GameFolderLayout::savesDir() const { return sub("saves"); }
QString GameFolderLayout::schematicsDir() const { return sub("schematics"); }
QString GameFolderLayout::optionsFile() const { return sub("options.txt"); }
QString GameFolderLayout::crashReportsDir() const { return sub("crash-reports"); }

QString GameFolderLayout::runtimeDir() const { return sub("runtime"); }
QString GameFolderLayout::serversDir() const { return sub("servers"); }
QString GameFolderLayout::backupsDir() const { return sub("backups"); }
QString GameFolderLayout::downloadsDir() const { return sub("downloads"); }
QString GameFolderLayout::iconCacheDir() const { return sub("cache/icons"); }
