#pragma once

#include "formats/AssetPack.h"
#include "formats/GameDataBuilder.h"
#include "formats/GameIds.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <atomic>
#include <memory>

// The process-wide store of game knowledge the tools show: names, item tags,
// recipes, item icons and skin preset pictures. It reads "mcassets.pak"
// (slot 0), "textures.pak" (slot 1) and "recipes.json" from the data folder
// (gameDataPath) once, on demand; a load that lacks a readable
// "recipes.json" is repeated by the next ensureLoaded.
//
// The data is built from the player's installed game on a pool worker,
// without waiting (gamedata::buildInBackground): when the program starts,
// when a version has been installed (buildFromGame), and at the latest with
// the first ensureLoaded of a process. When a build ends the store reads
// what it wrote and says so with stateChanged, so an open tool follows.
//
// GUI thread only; no locks.
class GameAssets : public QObject {
    Q_OBJECT
public:
    using PackEntry = assetpack::Entry;

    struct Recipe {
        QString type;
        int width = 3;
        int height = 3;
        std::array<QString, 9> grid; // row by row, 3 cells a row
        QString result;
        int count = 1;
        int time = 0;
        double xp = 0;
        QString note;
    };

    // The program uses the one instance(); a store of its own (tests) starts
    // empty and loads on its own.
    GameAssets();
    ~GameAssets() override;
    static GameAssets* instance();

    void ensureLoaded();
    // Builds the data from the installed game now, or once more after the
    // build that is running (its game may have changed meanwhile).
    void buildFromGame();
    // A build is running.
    bool building() const { return m_building; }
    // The ids of the installed version `versionId`, else of the newest
    // installed one; null when no version's ids were built.
    const gamedata::VersionIds* idsFor(const QString& versionId);

    // Reads a pack found through gameDataPath into slot 0 or 1. Only slot 0
    // reports problems, into `error`.
    bool readPack(const QString& fileName, int slot);
    // The decoded entry, slot 0 first, then slot 1; null when neither has a
    // decodable one. Successes are cached for the life of the process.
    QImage image(const QString& path);
    // "skin/<variant>/<name>", else "skin/wide/<name>".
    QImage skinImage(const QString& variant, const QString& name);

    QString displayName(const QString& id) const;
    QString tagName(const QString& tag, int* itemCount = nullptr) const;
    QStringList tagItems(const QString& tag) const;
    QVector<int> recipesFor(const QString& itemId) const;
    // Fits in size × size; an outlined transparent placeholder when no
    // picture exists. Cached per name and size.
    QPixmap icon(const QString& id, int size);
    static QColor dyeColor(const QString& dyeName);

    // The loaded data; the tools read these members directly.
    bool loaded = false;
    bool ok = false;
    QString error;
    QString version;
    QVector<Recipe> recipes;
    QStringList items;
    QHash<QString, QString> names;
    QHash<QString, QString> tagNames;
    QHash<QString, QString> icons;
    QHash<QString, QStringList> tagItemsById;
    QHash<QString, QVector<int>> recipesByResult;
    // The game's chest loot tables by their name under "chests/" (such as
    // "village/village_armorer"), as the jar holds them.
    QHash<QString, QJsonObject> chestLoot;
    QHash<QString, QImage> imageCache;
    QStringList packNames[2];
    QHash<QString, PackEntry> packIndex[2];
    QByteArray packData[2];
    QStringList skins;

    // Other names of `ok` and `error` that some callers use.
    const bool& ready = ok;
    const QString& lastError = error;

signals:
    // A build started or ended: building(), ready and the data may differ.
    void stateChanged();

private:
    bool loadRecipes();
    void startBuilderOnce();
    void buildFinished(const gamedata::BuildResult& result);
    QImage decodeFrom(int slot, const QString& path) const;

    bool m_builderStarted = false;
    bool m_building = false;
    bool m_buildAgain = false;
    bool m_idsRead = false;
    QList<gamedata::VersionIds> m_ids;
    // Cleared when the store goes; a build that ends later reports to no one.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    QHash<QPair<QString, int>, QPixmap> m_iconCache;
};
