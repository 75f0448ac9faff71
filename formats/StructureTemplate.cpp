/*
 * Finds the template file for a structure type and turns its NBT content into a StructureModel.
 * loadTemplate joins the path, reads the file under a size limit, parses it and resolves each
 * block's palette index to a name. A file that fails as a whole yields a default model, while a
 * single bad block entry is only skipped. Extent and origin are filled in last, once at least one
 * block was accepted, so a caller can judge success by the blocks alone.
 */
#include "formats/StructureTemplate.h"

#include "formats/Nbt.h"
#include "foundation/SafePath.h"
#include "foundation/SafeRead.h"

#include <QCoreApplication>
#include <QVariantList>
#include <QVariantMap>

#include <limits>

namespace structures {

namespace {

// A template's integers may be 64-bit tags; they are clamped, never wrapped.
qint32 clampedInt(const QVariant& value)
{
    // toLongLong gives 0 for a value it cannot convert. A number beyond 32 bits stops at the
    // limit: 3000000000 becomes 2147483647.
    const qlonglong v = value.toLongLong();
    return qint32(qBound<qlonglong>(std::numeric_limits<qint32>::min(), v, std::numeric_limits<qint32>::max()));
}

// For sums already formed in 64 bits, such as the origins in loadTemplate.
qint32 clamped(qint64 v)
{
    return qint32(qBound<qint64>(std::numeric_limits<qint32>::min(), v, std::numeric_limits<qint32>::max()));
}

} // namespace

// The numbers are the same structure types that typeName and notes use.
QString templateFile(int type)
{
    switch (type) {
    case 4: return QStringLiteral("igloo/bottom.nbt");
    case 5: return QStringLiteral("village/desert/houses/desert_temple_1.nbt");
    case 6: return QStringLiteral("underwater_ruin/big_brick_1.nbt");
    case 7: return QStringLiteral("shipwreck/rightsideup_full.nbt");
    case 9: return QStringLiteral("woodland_mansion/1x1_a1.nbt");
    case 10: return QStringLiteral("pillager_outpost/watchtower.nbt");
    case 11: return QStringLiteral("ruined_portal/giant_portal_1.nbt");
    case 13: return QStringLiteral("ancient_city/city_center/city_center_1.nbt");
    case 19: return QStringLiteral("bastion/bridge/bridge_pieces/bridge.nbt");
    case 20: return QStringLiteral("end_city/base_floor.nbt");
    case 23: return QStringLiteral("trail_ruins/buildings/group_full_1.nbt");
    case 24: return QStringLiteral("trial_chambers/chamber/assembly.nbt");
    default: return QString();
    }
}

// 16777216 bytes, the limit given to the reader before anything is parsed.
constexpr qint64 kMaxTemplateBytes = 16LL * 1024 * 1024;   // the program's own templates are far smaller

StructureModel loadTemplate(const QString& relativePath, int x, int z, int groundY)
{
    StructureModel model;
    // Qt needs the application object to exist before it can tell this folder.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/data/structures/1.21.4");
    const QString path = safepath::join(folder, relativePath);
    QByteArray bytes;
    // An empty joined path counts as failure and is tested first, so no read is tried with it.
    if (path.isEmpty() || !util::readRegularFile(path, kMaxTemplateBytes, &bytes))
        return model;
    // Data that is not a map at the top converts to an empty one and leaves by the same exit as an
    // empty file.
    const QVariantMap root = nbt::read(bytes).toMap();
    if (root.isEmpty())
        return model;
    const QVariantList size = root.value(QStringLiteral("size")).toList();
    if (size.size() < 3)
        return model;
    const qint32 sx = clampedInt(size.at(0));
    const qint32 sy = clampedInt(size.at(1));
    const qint32 sz = clampedInt(size.at(2));
    if (sx <= 0 || sy <= 0 || sz <= 0)
        return model;
    const QVariantList palette = root.value(QStringLiteral("palette")).toList();
    const QVariantList blocks = root.value(QStringLiteral("blocks")).toList();
    // An upper bound, since entries may be skipped.
    model.blocks.reserve(blocks.size());
    for (const QVariant& entry : blocks) {
        const QVariantMap block = entry.toMap();
        const QVariantList pos = block.value(QStringLiteral("pos")).toList();
        if (pos.size() < 3)
            continue;
        const qlonglong state = block.value(QStringLiteral("state")).toLongLong();
        // Compared in 64 bits before the index is narrowed to int. Otherwise 4294967296 would wrap
        // to 0 and pick the first palette entry.
        if (state < 0 || state >= palette.size())
            continue;
        const QString name = palette.at(int(state)).toMap().value(QStringLiteral("Name")).toString();
        if (name.isEmpty())
            continue;
        StructureBlock out;
        out.x = clampedInt(pos.at(0));
        out.y = clampedInt(pos.at(1));
        out.z = clampedInt(pos.at(2));
        out.id = name;
        model.blocks.append(out);
    }
    if (model.blocks.isEmpty())
        return model;
    model.sizeX = sx;
    model.sizeY = sy;
    model.sizeZ = sz;
    // Computed in 64 bits because x - sx / 2 can leave the 32-bit range near its ends. For x = 100
    // and sx = 5 the origin is 98 and the model covers 98..102.
    model.originX = clamped(qint64(x) - sx / 2);
    model.originY = clamped(qint64(groundY) - sy / 2);
    model.originZ = clamped(qint64(z) - sz / 2);
    return model;
}

} // namespace structures
