/*
 * Collects the item, block, entity and effect ids of the installed vanilla client jars and answers
 * whether a version has a given id. buildIds drives the work: it loads the stored records, carries
 * over those whose jar still matches, sends the other jars through verification and readJarIds,
 * and rewrites the file when the set of records differs. Ids are held without a namespace, which
 * VersionIds::has strips before its lookup. toJson and fromJson must agree on the field names,
 * since a record that comes back without a version is dropped.
 */
#include "formats/GameIds.h"

#include "formats/GameDataBuilder.h"
#include "foundation/SafeRead.h"
#include "foundation/SafeWrite.h"
#include "foundation/Trace.h"
#include "foundation/Util.h"
#include "foundation/Zip.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace gamedata {

namespace {

const QString kIdsName = QStringLiteral("ids.json");
constexpr qint64 kMaxLangBytes = 4 * 1024 * 1024;   // the English names are under 1 MiB
constexpr qint64 kMaxIdsFileBytes = 64 * 1024 * 1024;
constexpr QFileDevice::Permissions kFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

const QString kItemFolder = QStringLiteral("assets/minecraft/items/");
const QString kItemModelFolder = QStringLiteral("assets/minecraft/models/item/");
const QString kBlockFolder = QStringLiteral("assets/minecraft/blockstates/");
const QString kEnglish = QStringLiteral("assets/minecraft/lang/en_us.json");

// The path of a "minecraft" id as the game writes it.
bool plainId(const QString& id)
{
    static const QRegularExpression shape(QStringLiteral("^[a-z0-9_.\\-]+$"));
    return shape.match(id).hasMatch();
}

// "<folder><id>.json" directly in the folder gives the id.
QString idIn(const QString& name, const QString& folder)
{
    static const QString json = QStringLiteral(".json");
    if (!name.startsWith(folder) || !name.endsWith(json))
        return QString();
    // "assets/minecraft/items/stone.json" has 33 characters; less 23 for the folder and 5 for
    // ".json" leaves the 5 of "stone". A file in a subfolder keeps a "/" here, which plainId
    // refuses.
    const QString id = name.mid(folder.size(), name.size() - folder.size() - json.size());
    return plainId(id) ? id : QString();
}

QJsonArray sortedArray(const QSet<QString>& set)
{
    // A QSet has no fixed order, so sorting makes equal sets give equal text in the file.
    QStringList list = set.values();
    list.sort();
    return QJsonArray::fromStringList(list);
}

QSet<QString> stringSet(const QJsonValue& value)
{
    // A missing or non-array value gives an empty set.
    QSet<QString> out;
    for (const QJsonValue& v : value.toArray())
        out.insert(v.toString());
    return out;
}

QJsonObject toJson(const VersionIds& ids)
{
    return QJsonObject{{QStringLiteral("version"), ids.version},
                       {QStringLiteral("jarSha1"), ids.jarSha1},
                       {QStringLiteral("jarSize"), ids.jarSize},
                       {QStringLiteral("jarTime"), ids.jarTime},
                       {QStringLiteral("items"), sortedArray(ids.items)},
                       {QStringLiteral("blocks"), sortedArray(ids.blocks)},
                       {QStringLiteral("entities"), sortedArray(ids.entities)},
                       {QStringLiteral("effects"), sortedArray(ids.effects)}};
}

VersionIds fromJson(const QJsonObject& o)
{
    VersionIds ids;
    ids.version = o.value(QLatin1String("version")).toString();
    ids.jarSha1 = o.value(QLatin1String("jarSha1")).toString();
    // Goes through QVariant because toInt() holds 32 bits only, too few for times in milliseconds.
    ids.jarSize = o.value(QLatin1String("jarSize")).toVariant().toLongLong();
    ids.jarTime = o.value(QLatin1String("jarTime")).toVariant().toLongLong();
    ids.items = stringSet(o.value(QLatin1String("items")));
    ids.blocks = stringSet(o.value(QLatin1String("blocks")));
    ids.entities = stringSet(o.value(QLatin1String("entities")));
    ids.effects = stringSet(o.value(QLatin1String("effects")));
    return ids;
}

} // namespace

bool VersionIds::has(IdKind kind, const QString& id) const
{
    // Without a colon the index is -1, so mid(0) below takes the whole id; "minecraft:stone" has
    // it at 9 and mid(10) gives "stone".
    const int colon = id.indexOf(QLatin1Char(':'));
    if (colon >= 0 && id.left(colon) != QLatin1String("minecraft"))
        return true;
    const QString path = id.mid(colon + 1);
    switch (kind) {
    case IdKind::Item:
        return items.contains(path);
    case IdKind::Block:
        return blocks.contains(path);
    case IdKind::Entity:
        return entities.contains(path);
    case IdKind::Effect:
        return effects.contains(path);
    }
    // Reached only by a value outside the enumerators, which counts as known like a foreign
    // namespace.
    return true;
}

bool readJarIds(const QString& jarPath, VersionIds* ids, QString* error)
{
    // Filled as a side effect while the jar's entries are walked, so the choice between the two
    // sets has to wait until the walk is over. Blocks go straight into the result, which the
    // caller must therefore pass in empty; after a failure it may be partly filled.
    QSet<QString> definitions;
    QSet<QString> models;
    QJsonObject english;
    // Only the English names are read; the other ids are entry names.
    const auto allowance = [&](const QString& name) -> qint64 {
        if (name == kEnglish)
            return kMaxLangBytes;
        QString id = idIn(name, kItemFolder);
        if (!id.isEmpty())
            definitions.insert(id);
        else if (!(id = idIn(name, kItemModelFolder)).isEmpty())
            models.insert(id);
        else if (!(id = idIn(name, kBlockFolder)).isEmpty())
            ids->blocks.insert(id);
        return -1;
    };
    const auto take = [&](const QString&, const QByteArray& bytes) {
        // Text that does not parse gives an empty object: entities and effects then stay empty,
        // yet the jar still counts as read.
        english = QJsonDocument::fromJson(bytes).object();
        return true;
    };
    if (!zip::forEachEntryWithin(jarPath, allowance, take, error))
        return false;
    // Jars with item definitions still carry models of items, some under
    // names that are no item any more.
    ids->items = definitions.isEmpty() ? models : definitions;
    static const QString entity = QStringLiteral("entity.minecraft.");
    static const QString effect = QStringLiteral("effect.minecraft.");
    for (auto it = english.begin(); it != english.end(); ++it) {
        const QString& key = it.key();
        // plainId lets dots through, so they need their own test: "entity.minecraft.zombie" gives
        // "zombie", while "entity.minecraft.villager.farmer" leaves "villager.farmer" and is
        // skipped.
        if (key.startsWith(entity) && plainId(key.mid(entity.size())) && !key.mid(entity.size()).contains(QLatin1Char('.')))
            ids->entities.insert(key.mid(entity.size()));
        else if (key.startsWith(effect) && plainId(key.mid(effect.size())) && !key.mid(effect.size()).contains(QLatin1Char('.')))
            ids->effects.insert(key.mid(effect.size()));
    }
    return true;
}

QList<VersionIds> readIdsFile(const QString& path)
{
    QList<VersionIds> out;
    QByteArray bytes;
    if (!util::readRegularFile(path, kMaxIdsFileBytes, &bytes))
        return out;
    for (const QJsonValue& v : QJsonDocument::fromJson(bytes).object().value(QLatin1String("versions")).toArray()) {
        VersionIds ids = fromJson(v.toObject());
        // An element that is not an object also ends up here with an empty version.
        if (!ids.version.isEmpty())
            out.append(ids);
    }
    return out;
}

void buildIds(const QString& gameDir, const QString& dataFolderIn)
{
    if (gameDir.isEmpty())
        return;
    const QString dataFolder = dataFolderIn.endsWith(QLatin1Char('/')) ? dataFolderIn : dataFolderIn + QLatin1Char('/');
    const QList<VersionIds> old = readIdsFile(dataFolder + kIdsName);
    QList<VersionIds> fresh;
    bool changed = false;
    for (const InstalledVanilla& version : installedVanilla(gameDir)) {
        const QFileInfo jar(version.jarPath);
        const qint64 time = jar.lastModified().toMSecsSinceEpoch();
        // Size and time are cheap to compare and spare hashing and reading an unchanged jar; a
        // difference in any of the four values means a new read.
        const auto kept = std::find_if(old.begin(), old.end(), [&](const VersionIds& ids) {
            return ids.version == version.id && ids.jarSha1 == version.sha1 && ids.jarSize == jar.size() && ids.jarTime == time;
        });
        if (kept != old.end()) {
            fresh.append(*kept);
            continue;
        }
        // Set before the checks below, so a jar that fails them still causes a write, which
        // removes its former record. With no record left, the next run tries that jar again.
        changed = true;
        if (!util::verifyFile(version.jarPath, version.sha1, version.size))
            continue;   // not the jar the description names: its ids could be anything
        VersionIds ids;
        ids.version = version.id;
        ids.jarSha1 = version.sha1;
        ids.jarSize = jar.size();
        ids.jarTime = time;
        QString error;
        if (!readJarIds(version.jarPath, &ids, &error)) {
            util::trace("[游戏数据] 读取 %s 的 ID 失败：%s\n", qUtf8Printable(version.id), qUtf8Printable(error));
            continue;
        }
        fresh.append(ids);
    }
    // With nothing changed, each fresh record was copied from an old one, so a differing count
    // reveals removed versions: 3 old records with 2 still installed give 2 against 3, and the
    // file is written.
    if (!changed && fresh.size() == old.size())
        return;
    QJsonArray versions;
    for (const VersionIds& ids : fresh)
        versions.append(toJson(ids));
    util::ensureDir(dataFolder);
    const util::WriteResult written = util::writeFileAtomically(
        dataFolder + kIdsName, QJsonDocument(QJsonObject{{QStringLiteral("versions"), versions}}).toJson(QJsonDocument::Compact),
        kFilePermissions);
    // A failed write is only traced; the caller gets no result, and the next run starts from
    // whatever records the file then holds.
    if (!written.ok)
        util::trace("[游戏数据] 无法写入 %s：%s\n", qUtf8Printable(kIdsName), qUtf8Printable(written.error));
}

} // namespace gamedata
