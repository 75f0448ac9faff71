/*
 * Loads names, tags, recipes and pictures from the data folder and answers lookups from memory.
 * ensureLoaded starts the background build once, reads both packs and then the recipes, and only
 * the recipes decide whether the load counts. The build runs on a pool thread and hands its result
 * back to the GUI thread, where buildFinished drops outdated data, loads again and signals.
 * Pictures are decoded from the pack bytes on demand, through one cache for decoded images and
 * another for scaled icons. The lookups do not load anything themselves, so ensureLoaded has to
 * run before they can find data.
 */
#include "formats/GameAssets.h"
#include "foundation/ErrorText.h"
#include "foundation/SafeRead.h"

#include "formats/GameDataBuilder.h"
#include "formats/GameDataPath.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Trace.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>

namespace {

constexpr qint64 kMaxPackBytes = 1024LL * 1024 * 1024;   // the built packs hold the game's textures, tens of MiB

// The order here is the order of the skins list. The names are also the last part of the pack
// paths, so they must match the entries exactly.
const QString kSkinPresets[] = {
    QStringLiteral("steve"), QStringLiteral("alex"), QStringLiteral("ari"), QStringLiteral("efe"),
    QStringLiteral("kai"), QStringLiteral("makena"), QStringLiteral("noor"), QStringLiteral("sunny"),
    QStringLiteral("zuri"),
};

// Without a colon lastIndexOf returns -1, so the cut starts at 0 and the whole id is kept.
QString lastPart(const QString& id)
{
    return id.mid(id.lastIndexOf(QLatin1Char(':')) + 1);
}

QString prettified(const QString& id)
{
    QString text = lastPart(id);
    return text.replace(QLatin1Char('_'), QLatin1Char(' '));
}

QString withoutHash(const QString& tag)
{
    return tag.startsWith(QLatin1Char('#')) ? tag.mid(1) : tag;
}

// Keys are bare tag names without '#' or namespace. tagName consults this table only after the
// loaded names gave nothing better than the id itself.
const QHash<QString, QString>& builtInTagNames()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("planks"), QStringLiteral("木板")},
        {QStringLiteral("logs"), QStringLiteral("原木")},
        {QStringLiteral("logs_that_burn"), QStringLiteral("可燃原木")},
        {QStringLiteral("wooden_slabs"), QStringLiteral("木台阶")},
        {QStringLiteral("wooden_stairs"), QStringLiteral("木楼梯")},
        {QStringLiteral("wool"), QStringLiteral("羊毛")},
        {QStringLiteral("stone"), QStringLiteral("石头")},
        {QStringLiteral("stone_bricks"), QStringLiteral("石砖")},
        {QStringLiteral("coals"), QStringLiteral("煤炭")},
        {QStringLiteral("sand"), QStringLiteral("沙子")},
        {QStringLiteral("flowers"), QStringLiteral("花")},
        {QStringLiteral("saplings"), QStringLiteral("树苗")},
        {QStringLiteral("leaves"), QStringLiteral("树叶")},
        {QStringLiteral("fishes"), QStringLiteral("鱼")},
        {QStringLiteral("boats"), QStringLiteral("船")},
        {QStringLiteral("music_discs"), QStringLiteral("音乐唱片")},
        {QStringLiteral("trimmable_armor"), QStringLiteral("可纹饰盔甲")},
        {QStringLiteral("swords"), QStringLiteral("剑")},
        {QStringLiteral("pickaxes"), QStringLiteral("镐")},
        {QStringLiteral("axes"), QStringLiteral("斧")},
        {QStringLiteral("shovels"), QStringLiteral("锹")},
        {QStringLiteral("hoes"), QStringLiteral("锄")},
        {QStringLiteral("tools"), QStringLiteral("工具")},
    };
    return table;
}

// A value that is not an object gives an empty map, and an entry that is not a string gives an
// empty text, which displayName and tagName treat as no name.
QHash<QString, QString> stringMap(const QJsonValue& value)
{
    QHash<QString, QString> out;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

// Absent fields take defaults, so a short grid leaves its last cells empty and a missing, zero or
// negative count becomes 1. The result may be empty here; loadRecipes drops such recipes.
GameAssets::Recipe recipeFrom(const QJsonObject& o)
{
    GameAssets::Recipe r;
    r.type = o.value(QLatin1String("t")).toString();
    r.width = o.value(QLatin1String("w")).toInt(3);
    r.height = o.value(QLatin1String("h")).toInt(3);
    const QJsonArray grid = o.value(QLatin1String("g")).toArray();
    for (int i = 0; i < 9 && i < grid.size(); ++i)
        r.grid[i] = grid.at(i).toString();
    r.result = o.value(QLatin1String("r")).toString();
    r.count = qMax(1, o.value(QLatin1String("c")).toInt(1));
    r.time = o.value(QLatin1String("time")).toInt(0);
    r.xp = o.value(QLatin1String("xp")).toDouble(0);
    r.note = o.value(QLatin1String("note")).toString();
    return r;
}

} // namespace

GameAssets::GameAssets() = default;

GameAssets::~GameAssets()
{
    // The flag is shared with the running job, so it outlives the store and can still be read
    // after the store is gone.
    m_alive->store(false);
}

GameAssets* GameAssets::instance()
{
    static GameAssets store;
    return &store;
}

void GameAssets::ensureLoaded()
{
    if (loaded)
        return;
    // This returns without waiting, so the reads below take whatever files exist now;
    // buildFinished calls ensureLoaded again when the job ends.
    startBuilderOnce();
    readPack(QStringLiteral("mcassets.pak"), 0);
    readPack(QStringLiteral("textures.pak"), 1);
    if (!loadRecipes())
        return;
    skins.clear();
    for (const QString& name : kSkinPresets) {
        // One body shape in slot 0 is enough for a preset to be offered. Slot 1 does not count
        // here, although image() would search it.
        if (packIndex[0].contains(QStringLiteral("skin/wide/") + name)
            || packIndex[0].contains(QStringLiteral("skin/slim/") + name))
            skins.append(name);
    }
    // Icons asked for before the data existed were placeholders; now that
    // it never changes again, they are made anew.
    m_iconCache.clear();
    loaded = true;
    ok = true;
}

void GameAssets::startBuilderOnce()
{
    if (!m_builderStarted)
        buildFromGame();
}

void GameAssets::buildFromGame()
{
    // Set for explicit requests too, so a later ensureLoaded does not start a second build.
    m_builderStarted = true;
    // However many requests arrive during a build, they collapse into one further run, started by
    // buildFinished.
    if (m_building) {
        m_buildAgain = true;
        return;
    }
    // Data the player put beside the program wins over anything built, so
    // no packs are built for it; the ids of the versions still are.
    const QString found = QFileInfo(gameDataPath(QStringLiteral("recipes.json"))).absoluteFilePath();
    // Both paths are made absolute so that the comparison below does not depend on how the folder
    // was spelled.
    const QString built = QFileInfo(gamedata::userDataFolder() + QStringLiteral("recipes.json")).absoluteFilePath();
    const bool packs = !QFileInfo::exists(found) || found == built;
    // The settings are read here on the GUI thread; the worker gets only copies.
    const QString gameDir = RiviviziConfig::instance().gameDir;
    const QString folder = gamedata::userDataFolder();
    m_building = true;
    const std::shared_ptr<std::atomic<bool>> alive = m_alive;
    // The worker itself never follows the captured store pointer. It is used only in the queued
    // call, after the flag has shown that the store still exists.
    QThreadPool::globalInstance()->start([this, alive, gameDir, folder, packs] {
        const gamedata::BuildResult result = gamedata::buildInBackground(gameDir, folder, packs);
        // The check runs on the GUI thread, where the store is destroyed.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, [this, alive, result] {
                if (alive->load())
                    buildFinished(result);
            }, Qt::QueuedConnection);
        }
    });
    emit stateChanged();
}

void GameAssets::buildFinished(const gamedata::BuildResult& result)
{
    // This must be cleared before buildFromGame is called below, which would otherwise just ask
    // for another run and return.
    m_building = false;
    // The next idsFor reads the file again, which ends the life of pointers it returned earlier.
    m_idsRead = false;
    // With any other outcome the loaded data stays in use. If nothing was loaded yet there is
    // nothing to drop, and ensureLoaded below tries the files anyway.
    if (result.outcome == gamedata::BuildResult::Outcome::Built && loaded) {
        // New files replace what was read from the old ones.
        loaded = false;
        ok = false;
        // readPack adds to the names and the index instead of replacing them, so old entries would
        // survive without this. The icon cache is emptied by ensureLoaded once the new load
        // succeeds.
        for (int slot = 0; slot < 2; ++slot) {
            packNames[slot].clear();
            packIndex[slot].clear();
            packData[slot].clear();
        }
        imageCache.clear();
    }
    if (m_buildAgain) {
        m_buildAgain = false;
        buildFromGame();
    }
    // Returns at once if the data is still loaded. It comes before the signal so that listeners
    // find the new data in place.
    ensureLoaded();
    emit stateChanged();
}

// The pointer leads into m_ids, so callers should use it at once and not keep it across a build.
// The fallback takes the first entry, which makes the order of the entries in the file matter.
const gamedata::VersionIds* GameAssets::idsFor(const QString& versionId)
{
    if (!m_idsRead) {
        m_ids = gamedata::readIdsFile(gameDataPath(QStringLiteral("ids.json")));
        m_idsRead = true;
    }
    for (const gamedata::VersionIds& ids : qAsConst(m_ids)) {
        if (ids.version == versionId)
            return &ids;
    }
    return m_ids.isEmpty() ? nullptr : &m_ids.first();
}

// Nothing loaded earlier is touched until the file has been read and parsed, so a failure changes
// only the error text. After that each table is replaced, and a missing section leaves its table
// empty.
bool GameAssets::loadRecipes()
{
    QByteArray bytes;
    if (!util::readRegularFile(gameDataPath(QStringLiteral("recipes.json")), util::kMaxJsonFileBytes, &bytes)) {
        error = QStringLiteral("缺少 data/recipes.json");
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    // Cutting the bytes at the offset and decoding them turns the position into characters: an
    // error after {"木 is at byte 5 but character 3.
    if (parseError.error != QJsonParseError::NoError) {
        // The parser counts bytes; the player is told characters.
        const int position = QString::fromUtf8(bytes.left(parseError.offset)).size();
        error = util::damagedFileText(QStringLiteral("配方文件"), position);
        util::trace("[assets] recipes.json: %s at byte %d\n", qPrintable(parseError.errorString()),
                     parseError.offset);
        return false;
    }
    const QJsonObject root = doc.object();
    version = root.value(QLatin1String("version")).toString();
    names = stringMap(root.value(QLatin1String("names")));
    tagNames = stringMap(root.value(QLatin1String("tagNames")));
    icons = stringMap(root.value(QLatin1String("icons")));
    tagItemsById.clear();
    const QJsonObject tags = root.value(QLatin1String("tagItems")).toObject();
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        QStringList list;
        for (const QJsonValue& v : it.value().toArray())
            list.append(v.toString());
        tagItemsById.insert(it.key(), list);
    }
    chestLoot.clear();
    const QJsonObject loot = root.value(QLatin1String("chestLoot")).toObject();
    for (auto it = loot.begin(); it != loot.end(); ++it) {
        // Entries that are not objects are skipped, so a name found in chestLoot has a JSON object
        // behind it, possibly an empty one.
        if (it.value().isObject())
            chestLoot.insert(it.key(), it.value().toObject());
    }
    recipes.clear();
    recipesByResult.clear();
    for (const QJsonValue& v : root.value(QLatin1String("recipes")).toArray()) {
        Recipe r = recipeFrom(v.toObject());
        if (r.result.isEmpty())
            continue;
        // The size before the append is the index the recipe is about to get. Skipped recipes use
        // up no index: if the second of three has no result, the others get 0 and 1. Reordering
        // recipes later would break these indexes.
        recipesByResult[r.result].append(recipes.size());
        recipes.append(r);
    }
    // The keys of a hash come in no useful order, hence the sort. Items without a loaded name are
    // sorted by their id, and the comparison goes by character code, not by language rules.
    items = recipesByResult.keys();
    const auto key = [this](const QString& id) {
        const auto it = names.constFind(id);
        return it != names.constEnd() ? it.value() : id;
    };
    std::sort(items.begin(), items.end(), [&key](const QString& a, const QString& b) { return key(a) < key(b); });
    return true;
}

// A failed read leaves the slot as it was. On success the whole file stays in memory, because the
// index holds only offsets and lengths into it.
bool GameAssets::readPack(const QString& fileName, int slot)
{
    if (slot < 0 || slot > 1)
        return false;
    QByteArray bytes;
    if (!util::readRegularFile(gameDataPath(fileName), kMaxPackBytes, &bytes)) {
        if (slot == 0)
            error = QStringLiteral("缺少 %1").arg(fileName);
        return false;
    }
    assetpack::Table table;
    if (!assetpack::readTable(bytes, &table)) {
        if (slot == 0)
            error = QStringLiteral("%1 格式不正确").arg(fileName);
        return false;
    }
    packNames[slot].append(table.names);
    for (auto it = table.index.begin(); it != table.index.end(); ++it)
        packIndex[slot].insert(it.key(), it.value());
    packData[slot] = bytes;
    return true;
}

// An unknown path, an entry reaching past the end of the pack and data that is not a PNG all give
// a null image, which lets image() try the next slot.
QImage GameAssets::decodeFrom(int slot, const QString& path) const
{
    const auto it = packIndex[slot].constFind(path);
    if (it == packIndex[slot].constEnd())
        return QImage();
    const PackEntry entry = it.value();
    // A pack read again may be shorter than the one an old index entry
    // came from.
    if (qint64(entry.offset) + qint64(entry.length) > packData[slot].size())
        return QImage();
    return QImage::fromData(reinterpret_cast<const uchar*>(packData[slot].constData()) + entry.offset,
                            static_cast<int>(entry.length), "PNG");
}

QImage GameAssets::image(const QString& path)
{
    const auto cached = imageCache.constFind(path);
    if (cached != imageCache.constEnd())
        return cached.value();
    QImage result = decodeFrom(0, path);
    if (result.isNull())
        result = decodeFrom(1, path);
    // Failures are not cached, so a path asked for before the packs were read can still be found
    // later.
    if (!result.isNull())
        imageCache.insert(path, result);
    return result;
}

QImage GameAssets::skinImage(const QString& variant, const QString& name)
{
    const QImage picture = image(QStringLiteral("skin/") + variant + QLatin1Char('/') + name);
    return picture.isNull() ? image(QStringLiteral("skin/wide/") + name) : picture;
}

// The id is looked up exactly as given, namespace included. For a tag, a loaded name equal to the
// last part of its id counts as untranslated: "#minecraft:oak_logs" without a better name becomes
// "任意 oak logs".
QString GameAssets::displayName(const QString& id) const
{
    if (id.startsWith(QLatin1Char('#'))) {
        const QString tag = id.mid(1);
        const QString name = tagNames.value(tag);
        if (!name.isEmpty() && name != lastPart(tag))
            return QStringLiteral("任意") + name;
        return QStringLiteral("任意 ") + prettified(tag);
    }
    const QString name = names.value(id);
    return name.isEmpty() ? prettified(id) : name;
}

// A loaded name that merely repeats the id, with underscores or spaces, is passed over for the
// built-in one. If "wooden_slabs" is loaded as "wooden slabs", the result is "木台阶"; a tag in
// neither table gets its id with spaces. The item count is 0 for an unknown tag.
QString GameAssets::tagName(const QString& tag, int* itemCount) const
{
    const QString t = withoutHash(tag);
    if (itemCount)
        *itemCount = tagItemsById.value(t).size();
    const QString last = lastPart(t);
    const QString pretty = prettified(t);
    const QString name = tagNames.value(t);
    if (!name.isEmpty() && name != last && name != pretty)
        return name;
    return builtInTagNames().value(last, pretty);
}

QStringList GameAssets::tagItems(const QString& tag) const
{
    return tagItemsById.value(withoutHash(tag));
}

// The numbers are indexes into recipes and hold only until the recipes are loaded again; an
// unknown item gives an empty list.
QVector<int> GameAssets::recipesFor(const QString& itemId) const
{
    return recipesByResult.value(itemId);
}

QPixmap GameAssets::icon(const QString& id, int size)
{
    // A tag is shown by its first member. A tag without known members goes on under its own name
    // and usually ends as a placeholder.
    QString s = id;
    if (s.startsWith(QLatin1Char('#'))) {
        const QStringList members = tagItems(s);
        if (!members.isEmpty())
            s = members.first();
    }
    const QString base = lastPart(s);
    // The namespace is not part of the key, so ids that differ only there share one icon.
    const QPair<QString, int> key(base, size);
    const auto cached = m_iconCache.constFind(key);
    if (cached != m_iconCache.constEnd())
        return cached.value();

    QImage picture;
    // The icons table has the first say. If it names nothing, or its picture cannot be decoded,
    // the usual paths are tried in order, the item picture before the block faces.
    const QString named = icons.value(base);
    if (!named.isEmpty())
        picture = image(named);
    const QString block = QStringLiteral("block/") + base;
    const QString candidates[] = {
        QStringLiteral("item/") + base, block, block + QStringLiteral("_side"),
        block + QStringLiteral("_front"), block + QStringLiteral("_top"),
    };
    for (const QString& path : candidates) {
        if (!picture.isNull())
            break;
        picture = image(path);
    }

    QPixmap result;
    if (!picture.isNull() && size > 0) {
        // Fast scaling keeps the hard pixel edges of the textures. The aspect ratio is kept, so a
        // 16 × 32 picture at size 32 stays 16 wide.
        result = QPixmap::fromImage(picture.scaled(size, size, Qt::KeepAspectRatio, Qt::FastTransformation));
    } else {
        // At least one pixel each way, since a painter cannot work on a null pixmap; a size of
        // zero or less ends here even when a picture was found.
        result = QPixmap(qMax(size, 1), qMax(size, 1));
        result.fill(Qt::transparent);
        QPainter painter(&result);
        painter.setPen(QColor(255, 255, 255, 40));
        // A one-pixel outline covers one pixel more than the given width, so size - 1 keeps the
        // right and bottom edges inside: at size 16 the lines lie at 0 and 15.
        painter.drawRect(0, 0, size - 1, size - 1);
    }
    // Placeholders are cached as well, which is why ensureLoaded has to empty this cache after a
    // load.
    m_iconCache.insert(key, result);
    return result;
}

QColor GameAssets::dyeColor(const QString& dyeName)
{
    static const QHash<QString, QColor> table = {
        {QStringLiteral("white"), QColor(249, 255, 254)},
        {QStringLiteral("orange"), QColor(249, 128, 29)},
        {QStringLiteral("magenta"), QColor(199, 78, 189)},
        {QStringLiteral("light_blue"), QColor(58, 179, 218)},
        {QStringLiteral("yellow"), QColor(254, 216, 61)},
        {QStringLiteral("lime"), QColor(128, 199, 31)},
        {QStringLiteral("pink"), QColor(243, 139, 170)},
        {QStringLiteral("gray"), QColor(71, 79, 82)},
        {QStringLiteral("light_gray"), QColor(157, 157, 151)},
        {QStringLiteral("cyan"), QColor(22, 156, 156)},
        {QStringLiteral("purple"), QColor(137, 50, 184)},
        {QStringLiteral("blue"), QColor(60, 68, 170)},
        {QStringLiteral("brown"), QColor(131, 84, 50)},
        {QStringLiteral("green"), QColor(94, 124, 22)},
        {QStringLiteral("red"), QColor(176, 46, 38)},
        {QStringLiteral("black"), QColor(29, 29, 33)},
    };
    // Names are matched exactly and without a namespace; any other text, an empty one included,
    // gets this fallback colour.
    return table.value(dyeName, QColor(160, 101, 64));
}
