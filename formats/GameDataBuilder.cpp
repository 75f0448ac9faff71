/*
 * Turns the client jar of an installed game into a texture pack and a JSON file in the data
 * folder. buildPacks takes the newest jar that matches its description, stops early if the data
 * folder shows that this jar was built or refused before, reads it in one walk into a JarData,
 * converts that in memory and writes the pack before the JSON. The JSON carries the jar's SHA-1,
 * so it is also the stamp that upToDate checks at the next start. buildInBackground wraps this for
 * a worker: hook, packs, trace line, then the id lists. What changes between calls is the hook,
 * under its mutex, and the files in the data folder.
 */
#include "formats/GameDataBuilder.h"

#include "formats/AssetPack.h"
#include "formats/GameDataConvert.h"
#include "formats/GameIds.h"
#include "foundation/GameFolderLayout.h"
#include "foundation/SafePath.h"
#include "foundation/SafeRead.h"
#include "foundation/SafeWrite.h"
#include "foundation/Trace.h"
#include "foundation/Util.h"
#include "foundation/Zip.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>

namespace gamedata {

namespace {

const QString kPackName = QStringLiteral("mcassets.pak");
const QString kRecipesName = QStringLiteral("recipes.json");
const QString kJarKey = QStringLiteral("jarSha1");
// Written even when the jar has no chest loot, because upToDate takes a missing key as a reason to
// build again.
const QString kChestLootKey = QStringLiteral("chestLoot");
// The SHA-1 of a jar an earlier build refused, so later starts leave it be.
const QString kRefusedName = QStringLiteral("refused-jar.sha1");
// What one jar entry and the whole jar may give. The game's own are far
// below: its textures are a few KiB each, its largest JSON (the English
// names) under 1 MiB, all it gives here some tens of MiB.
constexpr qint64 kMaxTextureBytes = 1024 * 1024;
// Also the cap for a ".png.mcmeta" entry.
constexpr qint64 kMaxJsonBytes = 4 * 1024 * 1024;
constexpr qint64 kMaxJarDataBytes = 128 * 1024 * 1024;
constexpr QFileDevice::Permissions kFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// Held just long enough to copy or replace g_hook, which is set on one thread and called on
// another.
QMutex g_hookLock;
std::function<void()> g_hook;

using Source = InstalledVanilla;

// A description or index from the game folder; an empty object for
// anything that is not a regular file within the cap (a FIFO there must
// not hold the pool thread that builds at start-up).
QJsonObject readJsonFile(const QString& path)
{
    QByteArray bytes;
    if (path.isEmpty() || !util::readRegularFile(path, util::kMaxJsonFileBytes, &bytes))
        return QJsonObject();
    // Broken JSON, or JSON whose top level is not an object, also ends as an empty object, so
    // callers have one failure case to test.
    return QJsonDocument::fromJson(bytes).object();
}

// A version id or an asset index id is one harmless path segment.
bool usableId(const QString& id)
{
    // ".." is refused anywhere in the id, so "1..2" fails as well.
    if (!safepath::isSegment(id) || id.contains(QLatin1String("..")))
        return false;
    return std::none_of(id.begin(), id.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The newest installed vanilla version whose client jar is the one its
// description names.
bool chooseSource(const QString& gameDir, Source* chosen)
{
    // The list is newest first, so the first jar that verifies wins and older ones are not hashed.
    // With a damaged newest jar the next older version is used instead. *chosen stays untouched
    // when none verifies.
    for (const InstalledVanilla& candidate : installedVanilla(gameDir)) {
        if (util::verifyFile(candidate.jarPath, candidate.sha1, candidate.size)) {
            *chosen = candidate;
            return true;
        }
        util::trace("[游戏数据] %s 的客户端校验不符，跳过\n", qUtf8Printable(candidate.id));
    }
    return false;
}

// The installed Chinese language file, through the version's asset index,
// its hash checked; empty when it is not there.
QJsonObject installedChinese(const QString& gameDir, const QJsonObject& description)
{
    const QString indexId = description.value(QLatin1String("assetIndex")).toObject().value(QLatin1String("id")).toString();
    if (!usableId(indexId))
        return QJsonObject();
    const GameFolderLayout layout(gameDir);
    const QJsonObject index = readJsonFile(layout.assetIndex(indexId));
    // A missing index, a missing key or a value of the wrong type all end as an empty hash, which
    // the pattern below turns away.
    const QJsonObject object = index.value(QLatin1String("objects")).toObject().value(QLatin1String("minecraft/lang/zh_cn.json")).toObject();
    const QString hash = object.value(QLatin1String("hash")).toString().toLower();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{40}$"));
    // The hash is used to build a path, so its form is checked before that.
    if (!hex.match(hash).hasMatch())
        return QJsonObject();
    const QString path = layout.assetObject(hash);
    if (!util::verifyFile(path, hash, object.value(QLatin1String("size")).toVariant().toLongLong()))
        return QJsonObject();
    return readJsonFile(path);
}

// What the jar gives, sorted by the entry path it is kept under.
struct JarData {
    // A QMap keeps its keys sorted, so the same jar gives the pack entries in the same order.
    QMap<QString, QByteArray> textures;   // pack path -> PNG bytes
    QSet<QString> animated;                // pack paths with a ".mcmeta"
    // The key leaves out the folder, so a recipe found under both folder spellings is kept once,
    // the later entry replacing the earlier.
    QMap<QString, QJsonObject> recipes;    // file name -> recipe
    QHash<QString, QJsonArray> tags;       // tag id -> values
    QHash<QString, QJsonObject> models;    // model path -> model
    QMap<QString, QJsonObject> chestLoot;  // name under "chests/" -> loot table
    QJsonObject english;
};

// The part of `name` after `prefix` when it ends in `suffix` and is made of
// plain segments (no "..", nothing empty).
QString relativeName(const QString& name, const QString& prefix, const QString& suffix, bool nested)
{
    // The size test rules out an empty middle, such as "item/.png", and a prefix and suffix that
    // overlap.
    if (!name.startsWith(prefix) || !name.endsWith(suffix) || name.size() <= prefix.size() + suffix.size())
        return QString();
    const QString rest = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
    const QStringList parts = rest.split(QLatin1Char('/'));
    // Without `nested` a subfolder is refused: after the prefix "item/", "item/b.png" gives "b"
    // but "item/a/b.png" gives nothing.
    if (!nested && parts.size() != 1)
        return QString();
    for (const QString& part : parts) {
        if (!safepath::isSegment(part) || part.contains(QLatin1String("..")))
            return QString();
    }
    return rest;
}

// Pack path of a texture entry of the jar, or empty.
QString texturePath(const QString& name, const QString& suffix)
{
    static const QString textures = QStringLiteral("assets/minecraft/textures/");
    static const QPair<QString, QString> folders[] = {
        {QStringLiteral("item/"), QStringLiteral("item/")},
        {QStringLiteral("block/"), QStringLiteral("block/")},
        {QStringLiteral("entity/player/wide/"), QStringLiteral("skin/wide/")},
        {QStringLiteral("entity/player/slim/"), QStringLiteral("skin/slim/")},
    };
    // The suffix is cut off, so "item/clock.png" and "item/clock.png.mcmeta" both give
    // "item/clock" and can be matched later. For the player skins the folder changes too:
    // "entity/player/wide/alex.png" gives "skin/wide/alex".
    for (const auto& folder : folders) {
        const QString rest = relativeName(name, textures + folder.first, suffix, false);
        if (!rest.isEmpty())
            return folder.second + rest;
    }
    return QString();
}

// Fills `data` in one walk over the jar: `allowance` says by name how many bytes an entry may
// give, or -1 for one that is not wanted, and `take` sorts the bytes by folder. When this returns
// false `data` may be half filled, so the caller must not use it.
bool readJar(const QString& jarPath, JarData* data, QString* error)
{
    // Newer game versions use the singular folder names and older ones the plural. Both are looked
    // for, so the version need not be known here.
    static const QString recipeFolders[] = {QStringLiteral("data/minecraft/recipe/"), QStringLiteral("data/minecraft/recipes/")};
    static const QString tagFolders[] = {QStringLiteral("data/minecraft/tags/item/"), QStringLiteral("data/minecraft/tags/items/")};
    static const QString lootFolders[] = {QStringLiteral("data/minecraft/loot_table/chests/"),
                                          QStringLiteral("data/minecraft/loot_tables/chests/")};
    static const QString modelFolder = QStringLiteral("assets/minecraft/models/");
    static const QString english = QStringLiteral("assets/minecraft/lang/en_us.json");
    const QString png = QStringLiteral(".png");
    const QString meta = QStringLiteral(".png.mcmeta");
    const QString json = QStringLiteral(".json");

    // Has to cover each folder that `take` looks for below, since `allowance` answers -1 for a
    // name that starts with none of these.
    static const QString wantedFolders[] = {
        QStringLiteral("assets/minecraft/textures/item/"), QStringLiteral("assets/minecraft/textures/block/"),
        QStringLiteral("assets/minecraft/textures/entity/player/"), modelFolder, recipeFolders[0],
        recipeFolders[1], tagFolders[0], tagFolders[1], lootFolders[0], lootFolders[1],
    };
    const auto allowance = [&](const QString& name) -> qint64 {
        const bool wanted = name == english
            || std::any_of(std::begin(wantedFolders), std::end(wantedFolders),
                           [&name](const QString& folder) { return name.startsWith(folder); });
        if (!wanted)
            return -1;
        // A ".png.mcmeta" name does not end in ".png", so it goes on to the JSON cap.
        if (name.endsWith(png))
            return kMaxTextureBytes;
        return name.endsWith(json) || name.endsWith(meta) ? kMaxJsonBytes : -1;
    };
    // What the jar gives is kept whole until the files are written, so all
    // of it together has a cap as well.
    qint64 kept = 0;
    // Tells the total cap apart from the walk's own failures, so the message at the end can name
    // it.
    bool overTotal = false;
    const auto take = [&](const QString& name, const QByteArray& bytes) {
        // Counted before the entry is stored, so the one that crosses the cap is not kept. Bytes
        // of entries that are then dropped count as well.
        kept += bytes.size();
        if (kept > kMaxJarDataBytes) {
            overTotal = true;
            return false;
        }
        // Only the name of a ".mcmeta" matters; its content is not looked at. It may come before
        // or after its texture, because frames are cut once the walk is over.
        if (name.endsWith(meta)) {
            const QString path = texturePath(name, meta);
            if (!path.isEmpty())
                data->animated.insert(path);
            return true;
        }
        if (name.endsWith(png)) {
            const QString path = texturePath(name, png);
            if (!path.isEmpty())
                data->textures.insert(path, bytes);
            return true;
        }
        if (!name.endsWith(json))
            return true;
        if (name == english) {
            data->english = QJsonDocument::fromJson(bytes).object();
            return true;
        }
        for (const QString& folder : recipeFolders) {
            const QString rest = relativeName(name, folder, json, true);
            if (!rest.isEmpty())
                data->recipes.insert(rest, QJsonDocument::fromJson(bytes).object());
        }
        // "data/minecraft/tags/item/logs.json" is kept as "minecraft:logs", the form in which
        // other tags refer to it after their "#", so expandTags can look it up directly.
        for (const QString& folder : tagFolders) {
            const QString rest = relativeName(name, folder, json, true);
            if (!rest.isEmpty())
                data->tags.insert(QStringLiteral("minecraft:") + rest,
                                  QJsonDocument::fromJson(bytes).object().value(QLatin1String("values")).toArray());
        }
        for (const QString& folder : lootFolders) {
            const QString rest = relativeName(name, folder, json, true);
            const QJsonObject table = QJsonDocument::fromJson(bytes).object();
            // A table that does not parse, or is empty, is left out rather than stored as an empty
            // object.
            if (!rest.isEmpty() && !table.isEmpty())
                data->chestLoot.insert(rest, table);
        }
        // The key keeps its "item/" or "block/" part: itemIcons picks the item models by it and
        // finds parents under the same form. Models in other folders are dropped.
        const QString model = relativeName(name, modelFolder, json, true);
        if (model.startsWith(QLatin1String("item/")) || model.startsWith(QLatin1String("block/")))
            data->models.insert(model, QJsonDocument::fromJson(bytes).object());
        return true;
    };
    if (zip::forEachEntryWithin(jarPath, allowance, take, error))
        return true;
    // Replaces the walk's message only when the total cap was passed; 134217728 / 1048576 puts 128
    // in the text. Other failures keep the reason they came with.
    if (overTotal)
        *error = QStringLiteral("要读取的游戏数据超过 %1 MiB，已拒绝").arg(kMaxJarDataBytes / 1048576);
    return false;
}

// An animated texture is a strip of square frames (or of the frame size its
// ".mcmeta" would give); the tools show only the first one.
QByteArray firstFrame(const QByteArray& png)
{
    QImage strip = QImage::fromData(png, "PNG");
    // A 16x64 strip is cut to its top 16x16 square. An image that does not decode, or is no taller
    // than it is wide, keeps its bytes as they are, and so does one that cannot be encoded again.
    if (strip.isNull() || strip.height() <= strip.width())
        return png;
    const QImage frame = strip.copy(0, 0, strip.width(), strip.width());
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!frame.save(&buffer, "PNG"))
        return png;
    return out;
}

// Needs the pack to exist but does not open it; which jar the data came from is read from the JSON
// alone.
bool upToDate(const QString& dataFolder, const Source& source)
{
    if (!QFileInfo::exists(dataFolder + kPackName))
        return false;
    const QJsonObject old = readJsonFile(dataFolder + kRecipesName);
    // The version id counts beside the hash, so the same jar under another id is built again and
    // the stored id stays right.
    return old.value(kJarKey).toString() == source.sha1 && old.value(QLatin1String("version")).toString() == source.id
        && old.contains(kChestLootKey);
}

bool refusedBefore(const QString& dataFolder, const Source& source)
{
    // The file holds 40 digits and a newline, 41 bytes, which fits in 64; trimmed() drops the
    // newline. A file that is missing or cannot be read counts as not refused.
    QByteArray sha1;
    return util::readRegularFile(dataFolder + kRefusedName, 64, &sha1) && sha1.trimmed() == source.sha1.toLatin1();
}

// A jar whose content was refused stays refused: its SHA-1 was checked, so
// the next start would read the same bytes and refuse them again.
void rememberRefused(const QString& dataFolder, const Source& source)
{
    util::ensureDir(dataFolder);
    // There is room for one hash, so refusing another jar replaces the earlier one. A failed write
    // is only traced: its cost is that the next start reads the jar again.
    const util::WriteResult written =
        util::writeFileAtomically(dataFolder + kRefusedName, source.sha1.toLatin1() + '\n', kFilePermissions);
    if (!written.ok)
        util::trace("[游戏数据] 无法记下被拒绝的客户端：%s\n", qUtf8Printable(written.error));
}

BuildResult failed(const Source& source, const QString& error)
{
    BuildResult result;
    result.outcome = BuildResult::Outcome::Failed;
    result.versionId = source.id;
    result.error = error;
    return result;
}

} // namespace

QList<InstalledVanilla> installedVanilla(const QString& gameDir)
{
    const GameFolderLayout layout(gameDir);
    QList<QPair<QDateTime, InstalledVanilla>> candidates;
    const QStringList folders = QDir(layout.versionsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& folder : folders) {
        // The folder name becomes part of a path, so it is tested before the description is
        // opened.
        if (!usableId(folder))
            continue;
        const QJsonObject json = readJsonFile(layout.versionJson(folder));
        const QJsonValue idValue = json.value(QLatin1String("id"));
        // The id inside the description goes before the folder name, which stands in only when
        // there is no string id. When the two differ, the jar is looked for under the id.
        const QString id = idValue.isString() ? idValue.toString() : folder;
        if (json.isEmpty() || !usableId(id) || json.contains(QLatin1String("inheritsFrom")))
            continue;
        const QJsonObject client = json.value(QLatin1String("downloads")).toObject().value(QLatin1String("client")).toObject();
        InstalledVanilla source;
        source.id = id;
        source.sha1 = client.value(QLatin1String("sha1")).toString().toLower();
        // toInt would fall back to its default beyond the range of int, so the size is read as 64
        // bits through QVariant. A missing size becomes 0 and is dropped below.
        source.size = client.value(QLatin1String("size")).toVariant().toLongLong();
        source.jarPath = layout.versionJar(id);
        source.description = json;
        // Without a hash and a size chooseSource would have nothing to verify the jar against, so
        // the version is left out.
        if (source.sha1.size() != 40 || source.size <= 0 || source.jarPath.isEmpty())
            continue;
        const QDateTime released = QDateTime::fromString(json.value(QLatin1String("releaseTime")).toString(), Qt::ISODate);
        candidates.append({released, source});
    }
    // A stable sort keeps versions with the same time in the order of their folder names, so the
    // choice between them does not vary.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<InstalledVanilla> out;
    for (const auto& candidate : candidates)
        out.append(candidate.second);
    return out;
}

BuildResult buildPacks(const QString& gameDir, const QString& dataFolderIn)
{
    BuildResult result;
    Source source;
    if (gameDir.isEmpty() || !chooseSource(gameDir, &source))
        return result; // NoGame: nothing to build from, nothing written
    result.versionId = source.id;
    // File names are appended straight to this string, here and in the helpers, so it has to end
    // in a slash.
    const QString dataFolder = dataFolderIn.endsWith(QLatin1Char('/')) ? dataFolderIn : dataFolderIn + QLatin1Char('/');
    if (upToDate(dataFolder, source)) {
        result.outcome = BuildResult::Outcome::UpToDate;
        return result;
    }

    // Asked only about the chosen jar: when that one was refused, no older version is tried in its
    // place.
    if (refusedBefore(dataFolder, source)) {
        result.outcome = BuildResult::Outcome::Refused;
        return result;
    }

    JarData jar;
    QString error;
    if (!readJar(source.jarPath, &jar, &error)) {
        // Only a failed read marks the jar. The failures further down leave no mark, so the next
        // call tries them again.
        rememberRefused(dataFolder, source);
        return failed(source, QStringLiteral("读取 %1 失败：%2").arg(source.id, error));
    }

    QList<QPair<QString, QByteArray>> entries;
    QSet<QString> packPaths;
    for (auto it = jar.textures.begin(); it != jar.textures.end(); ++it) {
        entries.append({it.key(), jar.animated.contains(it.key()) ? firstFrame(it.value()) : it.value()});
        // Holds the same keys as the pack, so itemIcons can name only textures that are in it.
        packPaths.insert(it.key());
    }
    QByteArray pack;
    if (!assetpack::write(entries, &pack))
        return failed(source, QStringLiteral("材质包超过 4GB，无法写入"));

    QJsonArray recipes;
    // Goes by file name, as the map is sorted. compactRecipe gives an empty object for a recipe it
    // cannot use, which is skipped here.
    for (const QJsonObject& recipe : jar.recipes) {
        const QJsonObject compact = compactRecipe(recipe);
        if (!compact.isEmpty())
            recipes.append(compact);
    }
    // The Chinese file is used whole or not at all: the English names step in only when it gives
    // nothing, and the two are not merged.
    QJsonObject lang = installedChinese(gameDir, source.description);
    if (lang.isEmpty())
        lang = jar.english;
    QJsonObject root;
    root.insert(QStringLiteral("version"), source.id);
    root.insert(kJarKey, source.sha1);
    root.insert(QStringLiteral("names"), langNames(lang));
    root.insert(QStringLiteral("icons"), itemIcons(jar.models, packPaths));
    root.insert(QStringLiteral("tagItems"), expandTags(jar.tags));
    root.insert(QStringLiteral("recipes"), recipes);
    QJsonObject chestLoot;
    for (auto it = jar.chestLoot.begin(); it != jar.chestLoot.end(); ++it)
        chestLoot.insert(it.key(), it.value());
    root.insert(kChestLootKey, chestLoot);

    util::ensureDir(dataFolder);
    // Goes before the JSON that carries the jar's hash. If the build stops between the two writes,
    // a JSON left from another jar still fails upToDate, so the next start builds again; the other
    // way round, the new hash would stand beside an old pack.
    const util::WriteResult packWrite = util::writeFileAtomically(dataFolder + kPackName, pack, kFilePermissions);
    if (!packWrite.ok)
        return failed(source, QStringLiteral("无法写入 %1：%2").arg(kPackName, packWrite.error));
    const util::WriteResult recipesWrite = util::writeFileAtomically(
        dataFolder + kRecipesName, QJsonDocument(root).toJson(QJsonDocument::Compact), kFilePermissions);
    if (!recipesWrite.ok)
        return failed(source, QStringLiteral("无法写入 %1：%2").arg(kRecipesName, recipesWrite.error));
    result.outcome = BuildResult::Outcome::Built;
    return result;
}

BuildResult buildInBackground(const QString& gameDir, const QString& dataFolder, bool packs)
{
    // Copied under the lock and called outside it, so a hook that blocks does not keep
    // setBuildHook waiting.
    std::function<void()> hook;
    {
        QMutexLocker lock(&g_hookLock);
        hook = g_hook;
    }
    if (hook)
        hook();
    const BuildResult result = packs ? buildPacks(gameDir, dataFolder) : BuildResult();
    // Each case only traces and breaks, never returns, because the id lists below are made
    // whatever became of the packs.
    switch (result.outcome) {
    case BuildResult::Outcome::Built:
        util::trace("[游戏数据] 已从 %s 生成游戏数据\n", qUtf8Printable(result.versionId));
        break;
    case BuildResult::Outcome::UpToDate:
    case BuildResult::Outcome::Refused:   // said when it was refused
        break;
    case BuildResult::Outcome::NoGame:
        // NoGame is also the default of a result nobody built. With `packs` false it says nothing
        // about the game folder, so it is not traced.
        if (packs)
            util::trace("[游戏数据] 没有找到可用的原版游戏，未生成游戏数据\n");
        break;
    case BuildResult::Outcome::Failed:
        util::trace("[游戏数据] 生成失败：%s\n", qUtf8Printable(result.error));
        break;
    }
    // The packs first: every tool waits for them, only the command
    // generator for the ids.
    buildIds(gameDir, dataFolder);
    return result;
}

void setBuildHook(std::function<void()> hook)
{
    // A worker that has already copied the old hook still calls that one; the new hook counts from
    // the next build.
    QMutexLocker lock(&g_hookLock);
    g_hook = std::move(hook);
}

} // namespace gamedata
