// Times structures::buildModel for every structure type (procedural and
// underground) and structures::loadTemplate on a 48 × 48 × 48 template.

#include "formats/Nbt.h"
#include "formats/StructureBuilder.h"
#include "formats/StructureTemplate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <functional>

namespace {

// Returns the shortest of five runs in milliseconds, since interruptions by other work can only
// lengthen a run. The starting value merely has to exceed a real time.
double bestMs(const std::function<void()>& run)
{
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        best = qMin(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// Writes an uncompressed template in memory: the size, a palette of names, then one compound for
// each cell of the cube, air included. A side of 48 gives 110,592 entries.
QByteArray templateOf(int side)
{
    const QStringList names{"minecraft:stone", "minecraft:air", "minecraft:oak_planks", "minecraft:glass"};
    QByteArray out;
    nbt::beginCompound(out, QString());
    nbt::beginList(out, "size", nbt::TagInt, 3);
    for (int i = 0; i < 3; ++i)
        nbt::writeU32(out, side);
    nbt::beginList(out, "palette", nbt::TagCompound, names.size());
    for (const QString& name : names) {
        // Elements of a compound list have no type or name of their own; each is its tags followed
        // by an end tag, which is why there is an endCompound here without a beginCompound.
        nbt::writeString(out, "Name", name);
        nbt::endCompound(out);
    }
    nbt::beginList(out, "blocks", nbt::TagCompound, side * side * side);
    for (int y = 0; y < side; ++y)
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x) {
                nbt::beginList(out, "pos", nbt::TagInt, 3);
                nbt::writeU32(out, x);
                nbt::writeU32(out, y);
                nbt::writeU32(out, z);
                // The state is an index into the palette and cycles through it: x = 1, y = 2, z =
                // 3 gives 6 % 4 = 2, oak planks.
                nbt::writeInt(out, "state", (x + y + z) % names.size());
                nbt::endCompound(out);
            }
    nbt::endCompound(out);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> types;
    for (int type = 1; type <= 24; ++type)
        types.append(type);
    types << 1000 << 0;
    double worst = 0;
    for (int type : types) {
        // Filled from inside the timed lambda, so it holds the count of the last of the five runs.
        int blocks = 0;
        const double surface =
            bestMs([&] { blocks = structures::buildModel(type, 42, 0, 100, 200, 64, false).blocks.size(); });
        const double profile = bestMs([&] { structures::buildModel(type, 42, 0, 100, 200, 64, true); });
        worst = qMax(worst, qMax(surface, profile));
        std::printf("type %4d: surface %6.2f ms (%d blocks), underground %6.2f ms\n", type, surface, blocks, profile);
    }

    // loadTemplate is given only a relative path, so the file goes into the data folder beside the
    // program. The process id keeps two benchmarks running at once from sharing a folder.
    const QString folder = QCoreApplication::applicationDirPath()
        + QStringLiteral("/data/structures/1.21.4/bench-%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(folder);
    QFile file(folder + "/t.nbt");
    if (!file.open(QIODevice::WriteOnly) || file.write(templateOf(48)) <= 0)
        return 1;
    // Flushes QFile's buffer, so the loader reads a complete file.
    file.close();
    int loaded = 0;
    const QString relative = QStringLiteral("bench-%1/t.nbt").arg(QCoreApplication::applicationPid());
    const double load = bestMs([&] { loaded = structures::loadTemplate(relative, 0, 0, 64).blocks.size(); });
    QDir(folder).removeRecursively();
    std::printf("loadTemplate 48x48x48: %.2f ms (%d blocks)\n", load, loaded);
    std::printf("slowest model %.2f ms (aim < 20), template %.2f ms\n", worst, load);
    return 0;
}
