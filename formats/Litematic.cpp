#include "formats/Litematic.h"

#include "formats/BlockStatePacking.h"
#include "foundation/Gzip.h"
#include "foundation/SafeRead.h"
#include "foundation/SafeWrite.h"
#include "formats/Nbt.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QVariantMap>

#include <algorithm>

namespace litematic {

namespace {

const QString kAir = QStringLiteral("minecraft:air");

// What we write into the root so that the mod opens our files: its format
// version and the data version of the game release the block names follow.
constexpr int kFormatVersion = 6;
constexpr int kDataVersion = 4189; // 1.21.4

// Distinct block states a grid can tell apart (its values are 16 bits).
constexpr int kMaxStates = 65535;
constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;   // far above any schematic, gzipped

// Cell counts of absurd sizes do not fit 64 bits; they are only compared and
// printed, so 128 bits are enough for any three 34-bit extents.
using Wide = unsigned __int128;

Wide cellCount(qint64 x, qint64 y, qint64 z)
{
    if (x <= 0 || y <= 0 || z <= 0)
        return 0;
    return Wide(quint64(x)) * quint64(y) * quint64(z);
}

QString wideToString(Wide v)
{
    QString digits;
    do {
        digits.prepend(QChar('0' + int(v % 10)));
        v /= 10;
    } while (v != 0);
    return digits;
}

// Fields filled before the failure stay (regionCount tells how many regions
// the file listed); the grid and palette are released.
bool fail(Loaded* out, const QString& message)
{
    out->blocks = QVector<quint16>();
    out->palette = QVector<QString>();
    out->nonAir = 0;
    out->error = message;
    return false;
}

QString stringEntry(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    return v.type() == QVariant::String ? v.toString() : QString();
}

void readXyz(const QVariant& v, qint64 xyz[3])
{
    const QVariantMap m = v.toMap();
    xyz[0] = qint32(m.value(QStringLiteral("x")).toLongLong());
    xyz[1] = qint32(m.value(QStringLiteral("y")).toLongLong());
    xyz[2] = qint32(m.value(QStringLiteral("z")).toLongLong());
}

// Reads one entry of Regions; false when the region is to be skipped.
bool readRegion(const QVariant& value, Region* region)
{
    if (value.type() != QVariant::Map)
        return false;
    const QVariantMap m = value.toMap();
    if (m.isEmpty())
        return false;
    readXyz(m.value(QStringLiteral("Position")), region->position);
    readXyz(m.value(QStringLiteral("Size")), region->size);
    for (int a = 0; a < 3; ++a) {
        qint64& s = region->size[a];
        if (s == 0)
            return false;
        if (s < 0) {
            region->position[a] += s + 1;
            s = -s;
        }
    }
    const QVariantList palette = m.value(QStringLiteral("BlockStatePalette")).toList();
    region->palette.reserve(palette.size());
    for (const QVariant& e : palette)
        region->palette.append(e.type() == QVariant::Map ? stringEntry(e.toMap(), QStringLiteral("Name"))
                                                         : QString());
    const QVariant states = m.value(QStringLiteral("BlockStates"));
    if (states.userType() == qMetaTypeId<QVector<qint64>>()) {
        region->states = states.value<QVector<qint64>>();
    } else {
        const QVariantList list = states.toList(); // another kind of integer list
        region->states.reserve(list.size());
        for (const QVariant& e : list)
            region->states.append(e.toLongLong());
    }
    return !region->palette.isEmpty() && !region->states.isEmpty();
}

// The width the region's states were packed with: the mod's rule for files
// with a version entry, the earlier writer's otherwise. Only when the word
// count fits the other rule and not this one is the other rule taken.
int regionBits(const Region& r, bool versioned)
{
    const qint64 n = r.palette.size();
    const int bits = bitsPerEntry(n, versioned);
    const int other = bitsPerEntry(n, !versioned);
    auto fits = [&](int b) {
        return r.states.size() == packedWords(r.cells, b, Packing::Tight)
            || r.states.size() == packedWords(r.cells, b, Packing::Padded);
    };
    return (other != bits && !fits(bits) && fits(other)) ? other : bits;
}

// Copies a decoded region into the grid, leaving cells where the region has
// air. Returns how many cells turned from air into a block.
qint64 placeRegion(const Region& r, const quint16* src, const qint64 boxMin[3], const qint64 ext[3], quint16* grid)
{
    qint64 added = 0;
    const qint64 ox = r.position[0] - boxMin[0];
    const qint64 oy = r.position[1] - boxMin[1];
    const qint64 oz = r.position[2] - boxMin[2];
    for (qint64 y = 0; y < r.size[1]; ++y) {
        for (qint64 z = 0; z < r.size[2]; ++z, src += r.size[0]) {
            quint16* row = grid + ((oy + y) * ext[2] + (oz + z)) * ext[0] + ox;
            for (qint64 x = 0; x < r.size[0]; ++x) {
                if (src[x] != 0) {
                    added += row[x] == 0 ? 1 : 0;
                    row[x] = src[x];
                }
            }
        }
    }
    return added;
}

// The whole tag of a number or string entry as the file stores it (the last
// of equal names, as in the read values); left empty when there is none.
void keepStored(const QVector<nbt::StoredTag>& stored, const QString& parent, const QString& name, QByteArray* out)
{
    for (const nbt::StoredTag& t : stored) {
        if (t.parent == parent && t.name == name)
            *out = t.hasValue ? t.bytes : QByteArray();
    }
}

// The stored header of the region read under `name`: its name's own bytes,
// which may not survive being read as text and written again.
QByteArray regionHeader(const QVector<nbt::StoredTag>& stored, const QString& name)
{
    QByteArray header;
    for (const nbt::StoredTag& t : stored) {
        if (t.parent == QLatin1String("Regions") && t.name == name)
            header = t.type == nbt::TagCompound ? t.bytes : QByteArray();
    }
    return header;
}

// The texts the model gives the file, each with the name a player knows it
// by; the format counts each one's bytes in 16 bits.
QString textTooLong(const Loaded& model)
{
    const QString tooLong = QStringLiteral("%1太长，超出 .litematic 格式一段文字最多 65535 字节的上限，无法保存");
    if (!nbt::fitsString(model.name))
        return tooLong.arg(QStringLiteral("投影名称"));
    if (!nbt::fitsString(model.author))
        return tooLong.arg(QStringLiteral("作者名"));
    if (!nbt::fitsString(model.description))
        return tooLong.arg(QStringLiteral("投影说明"));
    for (int i = 0; i < model.palette.size(); ++i) {
        if (!nbt::fitsString(model.palette.at(i)))
            return tooLong.arg(QStringLiteral("第 %1 种方块的名称").arg(i + 1));
    }
    // A region name from the file goes back as stored; only one without
    // its stored bytes is written from the text.
    if (model.file.fromFile && model.file.regionHeader.isEmpty() && !nbt::fitsString(model.file.regionName))
        return tooLong.arg(QStringLiteral("区域名称"));
    return QString();
}

// Appends a tag the file stored, as it was; false when there is none.
bool appendKept(QByteArray& doc, const FileFields& kept, const QByteArray& tag)
{
    if (!kept.fromFile || tag.isEmpty())
        return false;
    doc.append(tag);
    return true;
}

} // namespace

bool load(const QString& path, Loaded* out)
{
    if (!out)
        return false;
    *out = Loaded();

    // Only a regular file within the cap: a FIFO or device named like a
    // schematic must fail at once, not block or stream without end.
    QByteArray data;
    if (!util::readRegularFile(path, kMaxFileBytes, &data))
        return fail(out, QStringLiteral("打不开文件"));
    if (data.isEmpty())
        return fail(out, QStringLiteral("文件是空的"));
    if (data.size() >= 2 && uchar(data.at(0)) == 0x1f && uchar(data.at(1)) == 0x8b) {
        QByteArray raw;
        if (!util::gunzip(data, raw, nullptr) || raw.isEmpty())
            return fail(out, QStringLiteral("解压失败（不是有效的 .litematic）"));
        data.swap(raw);
    }

    QVector<nbt::StoredTag> stored;
    const QVariant parsed = nbt::read(data, nbt::LongArrays::AsVector, &stored);
    data.clear();
    const QVariantMap root = parsed.toMap();
    if (parsed.type() != QVariant::Map || root.isEmpty())
        return fail(out, QStringLiteral("NBT 解析失败"));

    const QVariantMap meta = root.value(QStringLiteral("Metadata")).toMap();
    out->name = stringEntry(meta, QStringLiteral("Name"));
    out->author = stringEntry(meta, QStringLiteral("Author"));
    out->description = stringEntry(meta, QStringLiteral("Description"));

    const QVariant regionsValue = root.value(QStringLiteral("Regions"));
    const QVariantMap regions = regionsValue.toMap();
    if (regionsValue.type() != QVariant::Map || regions.isEmpty())
        return fail(out, QStringLiteral("文件里没有区域（Regions 为空）"));
    out->regionCount = regions.size();
    const bool versioned = root.contains(QStringLiteral("Version"));
    FileFields& file = out->file;
    file.fromFile = true;
    keepStored(stored, QString(), QStringLiteral("Version"), &file.version);
    keepStored(stored, QString(), QStringLiteral("SubVersion"), &file.subVersion);
    keepStored(stored, QString(), QStringLiteral("MinecraftDataVersion"), &file.dataVersion);
    keepStored(stored, QStringLiteral("Metadata"), QStringLiteral("TimeCreated"), &file.timeCreated);

    QVector<Region> kept;
    qint64 boxMin[3] = {0, 0, 0};
    qint64 boxMax[3] = {0, 0, 0};
    for (auto it = regions.cbegin(); it != regions.cend(); ++it) {
        Region r;
        if (!readRegion(it.value(), &r))
            continue;
        if (kept.isEmpty())
            file.regionName = it.key();
        for (int a = 0; a < 3; ++a) {
            const qint64 lo = r.position[a];
            const qint64 hi = r.position[a] + r.size[a] - 1;
            boxMin[a] = kept.isEmpty() ? lo : qMin(boxMin[a], lo);
            boxMax[a] = kept.isEmpty() ? hi : qMax(boxMax[a], hi);
        }
        kept.append(std::move(r));
    }
    if (kept.isEmpty())
        return fail(out, QStringLiteral("区域里没有可用的方块数据"));
    file.regionHeader = regionHeader(stored, file.regionName);

    const qint64 ext[3] = {boxMax[0] - boxMin[0] + 1, boxMax[1] - boxMin[1] + 1, boxMax[2] - boxMin[2] + 1};
    const Wide total = cellCount(ext[0], ext[1], ext[2]);
    if (total < 1 || total > Wide(kMaxCells))
        return fail(out, QStringLiteral("体积太大（%1 格），只支持 800 万格以内").arg(wideToString(total)));

    for (int a = 0; a < 3; ++a)
        file.position[a] = boxMin[a];
    out->sizeX = int(ext[0]);
    out->sizeY = int(ext[1]);
    out->sizeZ = int(ext[2]);
    out->blocks = QVector<quint16>(int(total), 0);

    // Grid value of each palette name, so that a name is looked up once per
    // region and not once per block.
    QHash<QString, quint16> gridValue;
    QVector<quint16> decoded;
    for (Region& r : kept) {
        r.cells = r.size[0] * r.size[1] * r.size[2]; // within the box, so at most kMaxCells

        QVector<quint16> map(r.palette.size(), 0);
        for (int i = 0; i < r.palette.size(); ++i) {
            const QString& n = r.palette.at(i);
            if (n.isEmpty() || n == kAir)
                continue;
            auto found = gridValue.constFind(n);
            if (found == gridValue.cend()) {
                if (out->palette.size() >= kMaxStates)
                    return fail(out, QStringLiteral("方块种类太多（超过 %1 种），无法打开").arg(kMaxStates));
                out->palette.append(n);
                found = gridValue.insert(n, quint16(out->palette.size()));
            }
            map[i] = found.value();
        }

        // A first region that fills the whole box is decoded straight into
        // the grid, which is still all air; others go through a buffer.
        const bool wholeGrid = &r == kept.data() && Wide(r.cells) == total;
        if (!wholeGrid)
            decoded.resize(int(r.cells));
        quint16* target = wholeGrid ? out->blocks.data() : decoded.data();
        const int bits = regionBits(r, versioned);
        if (!unpackStates(r.states, bits, Packing::Tight, r.cells, map, target)
            && !unpackStates(r.states, bits, Packing::Padded, r.cells, map, target))
            return fail(out, QStringLiteral("方块数据解码失败（调色板下标越界）"));
        if (wholeGrid)
            out->nonAir = std::count_if(target, target + r.cells, [](quint16 v) { return v != 0; });
        else
            out->nonAir += placeRegion(r, decoded.constData(), boxMin, ext, out->blocks.data());
    }
    if (out->nonAir == 0)
        return fail(out, QStringLiteral("这文件里全是空气"));
    return true;
}

bool save(const QString& path, const Loaded& model, QString* error)
{
    auto failWith = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (model.sizeX <= 0 || model.sizeY <= 0 || model.sizeZ <= 0 || model.blocks.isEmpty())
        return failWith(QStringLiteral("模型为空"));
    if (cellCount(model.sizeX, model.sizeY, model.sizeZ) != Wide(model.blocks.size()))
        return failWith(QStringLiteral("体素数据与尺寸不匹配"));
    const QString tooLong = textTooLong(model);
    if (!tooLong.isEmpty())
        return failWith(tooLong);

    const int written = model.palette.size() + 1; // air first, then the model's palette
    const int bits = bitsPerEntry(written, true);
    const QVector<qint64> words = packStates(model.blocks, bits, quint32(written));
    int totalBlocks = 0;
    for (const quint16 v : model.blocks)
        totalBlocks += (v != 0 && v < written) ? 1 : 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const FileFields& kept = model.file;

    QByteArray doc;
    doc.reserve(words.size() * 8 + model.palette.size() * 32 + 1024);
    bool ok = nbt::beginCompound(doc, QString());
    ok &= nbt::beginCompound(doc, QStringLiteral("Metadata"));
    ok &= nbt::writeString(doc, QStringLiteral("Name"),
                           model.name.isEmpty() ? QStringLiteral("Created") : model.name);
    ok &= nbt::writeString(doc, QStringLiteral("Author"),
                           model.author.isEmpty() ? QStringLiteral("Velmar") : model.author);
    ok &= nbt::writeString(doc, QStringLiteral("Description"), model.description);
    ok &= nbt::beginCompound(doc, QStringLiteral("EnclosingSize"));
    ok &= nbt::writeInt(doc, QStringLiteral("x"), model.sizeX);
    ok &= nbt::writeInt(doc, QStringLiteral("y"), model.sizeY);
    ok &= nbt::writeInt(doc, QStringLiteral("z"), model.sizeZ);
    nbt::endCompound(doc);
    ok &= nbt::writeInt(doc, QStringLiteral("RegionCount"), 1);
    ok &= nbt::writeInt(doc, QStringLiteral("TotalBlocks"), totalBlocks);
    ok &= nbt::writeInt(doc, QStringLiteral("TotalVolume"), model.blocks.size());
    if (!appendKept(doc, kept, kept.timeCreated))
        ok &= nbt::writeLong(doc, QStringLiteral("TimeCreated"), quint64(now));
    ok &= nbt::writeLong(doc, QStringLiteral("TimeModified"), quint64(now));
    nbt::endCompound(doc);

    ok &= nbt::beginCompound(doc, QStringLiteral("Regions"));
    // A file's region keeps its name, with the bytes it was stored as.
    const bool ownRegion = kept.fromFile && !kept.regionName.isEmpty();
    if (!ownRegion || !appendKept(doc, kept, kept.regionHeader))
        ok &= nbt::beginCompound(doc, ownRegion ? kept.regionName : QStringLiteral("region"));
    ok &= nbt::beginCompound(doc, QStringLiteral("Position"));
    ok &= nbt::writeInt(doc, QStringLiteral("x"), kept.fromFile ? int(kept.position[0]) : 0);
    ok &= nbt::writeInt(doc, QStringLiteral("y"), kept.fromFile ? int(kept.position[1]) : 0);
    ok &= nbt::writeInt(doc, QStringLiteral("z"), kept.fromFile ? int(kept.position[2]) : 0);
    nbt::endCompound(doc);
    ok &= nbt::beginCompound(doc, QStringLiteral("Size"));
    ok &= nbt::writeInt(doc, QStringLiteral("x"), model.sizeX);
    ok &= nbt::writeInt(doc, QStringLiteral("y"), model.sizeY);
    ok &= nbt::writeInt(doc, QStringLiteral("z"), model.sizeZ);
    nbt::endCompound(doc);
    ok &= nbt::beginList(doc, QStringLiteral("BlockStatePalette"), nbt::TagCompound, written);
    ok &= nbt::writeString(doc, QStringLiteral("Name"), kAir);
    nbt::endCompound(doc);
    for (const QString& n : model.palette) {
        ok &= nbt::writeString(doc, QStringLiteral("Name"), n);
        nbt::endCompound(doc);
    }
    ok &= nbt::writeLongArray(doc, QStringLiteral("BlockStates"), words);
    nbt::endCompound(doc); // region
    nbt::endCompound(doc); // Regions
    // The block states are packed by the mod's rule, which every format
    // version of the mod reads; a file without a version entry gets ours.
    if (!appendKept(doc, kept, kept.dataVersion))
        ok &= nbt::writeInt(doc, QStringLiteral("MinecraftDataVersion"), kDataVersion);
    if (!appendKept(doc, kept, kept.version))
        ok &= nbt::writeInt(doc, QStringLiteral("Version"), kFormatVersion);
    appendKept(doc, kept, kept.subVersion);
    nbt::endCompound(doc); // root
    if (!ok) // every text was measured above; this is a fault of ours
        return failWith(QStringLiteral("写入不完整"));

    QByteArray packed;
    if (!util::gzip(doc, &packed))
        return failWith(QStringLiteral("压缩失败"));
    doc.clear();

    util::AtomicFile file;
    if (!file.open(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                             | QFileDevice::ReadOther))
        return failWith(QStringLiteral("无法写入文件"));
    if (!file.write(packed)) {
        file.cancel();
        return failWith(QStringLiteral("写入不完整"));
    }
    if (!file.commit())
        return failWith(QStringLiteral("保存失败"));
    return true;
}

} // namespace litematic
