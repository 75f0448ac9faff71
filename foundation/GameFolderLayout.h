#pragma once

#include <QString>

// Where everything sits inside one game folder. Every part of the launcher
// asks this rather than spelling a folder name itself, so the layout has one
// owner. It lives here, not in game/, because data code (formats) and the
// tools read the game folder too.
//
// Folders are the game folder followed by "/<name>", plain concatenation
// with no normalisation. A place named by outside text (a version id, a
// library path, an asset index id or hash) goes through safepath::join and is
// empty when that refuses it; judging whether an id is a usable version id
// stays with the callers that know the rule (VersionManager, gamefiles).
class GameFolderLayout {
public:
    explicit GameFolderLayout(const QString& gameDir);

    const QString& root() const { return m_root; }

    // --- versions ---
    QString versionsDir() const;
    QString versionDir(const QString& id, QString* error = nullptr) const;
    // versions/<id>/<id><extension>
    QString versionFile(const QString& id, const QString& extension, QString* error = nullptr) const;
    QString versionJson(const QString& id, QString* error = nullptr) const;
    QString versionJar(const QString& id, QString* error = nullptr) const;
    // A file or folder inside versions/<id>/ ("natives", ".classpath").
    QString inVersion(const QString& id, const QString& name) const;
    QString nativesDir(const QString& id) const;
    // The cached version manifest.
    QString versionManifest() const;

    // --- libraries and assets ---
    QString librariesDir() const;
    QString library(const QString& path, QString* error = nullptr) const;
    QString assetsDir() const;
    QString assetIndex(const QString& indexId, QString* error = nullptr) const;
    QString assetObject(const QString& hash, QString* error = nullptr) const;
    QString logConfig(const QString& id, QString* error = nullptr) const;
    // The flat copy of the assets that old versions read.
    QString legacyAssetsDir() const;

    // --- the player's content ---
    QString modsDir() const;
    QString resourcePacksDir() const;
    QString shaderPacksDir() const;
    QString dataPacksDir() const;
    QString modPacksDir() const;
    QString savesDir() const;
    QString schematicsDir() const;
    QString optionsFile() const;
    QString crashReportsDir() const;

    // --- the launcher's own folders inside the game folder ---
    QString runtimeDir() const;
    QString serversDir() const;
    QString backupsDir() const;
    QString downloadsDir() const;
    QString iconCacheDir() const;

private:
    QString sub(const char* name) const;

    QString m_root;
};
