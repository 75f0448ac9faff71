// Loads and saves an 8,000,000-cell schematic and compares the load with
// inflating the same file alone (gzip -dc, and zlib in this process).

#include "foundation/Gzip.h"
#include "formats/Litematic.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

namespace {

constexpr int kRuns = 5;

// Returns the shortest of kRuns runs in seconds, or -1 as soon as one run reports failure, so a
// partial series never passes for a measurement.
double bestSeconds(const std::function<bool()>& run)
{
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        if (!run())
            return -1;
        best = qMin(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

// Linux reports ru_maxrss in KiB, hence the division by 1024. It is the high-water mark of the
// whole process so far, including the model and the file buffers, but not the gzip child process.
double peakMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

// A terrain-like grid: stone with scattered ores, dirt, grass, some trees
// and air above, 200 x 200 x 200.
litematic::Loaded makeModel()
{
    litematic::Loaded m;
    m.name = QStringLiteral("bench");
    m.sizeX = m.sizeY = m.sizeZ = 200;
    // Cell values are palette positions plus one, with 0 for air: 1 is stone, 15 deepslate and 16
    // tuff.
    m.palette = {"minecraft:stone", "minecraft:dirt", "minecraft:grass_block", "minecraft:oak_log",
                 "minecraft:oak_leaves", "minecraft:coal_ore", "minecraft:iron_ore", "minecraft:gold_ore",
                 "minecraft:diamond_ore", "minecraft:gravel", "minecraft:andesite", "minecraft:granite",
                 "minecraft:water", "minecraft:sand", "minecraft:deepslate", "minecraft:tuff"};
    // The fixed seed gives the same grid, and so comparable figures, on every run.
    QRandomGenerator rng(42);
    m.blocks.resize(200 * 200 * 200);
    for (int y = 0; y < 200; ++y)
        for (int z = 0; z < 200; ++z)
            for (int x = 0; x < 200; ++x) {
                // The surface height varies from 100 to 110: x = 1, z = 1 gives 100 + 10 = 110.
                const int ground = 100 + (x * 7 + z * 3) % 11;
                // The branches go from the bottom up and the first match wins. Ore values 6 to 11
                // run from coal ore to andesite. The trunk test precedes the leaves, so the trunk
                // is kept where both match, at ground + 5. Cells that match nothing stay air.
                quint16 v = 0;
                if (y < 40)
                    v = rng.bounded(20) == 0 ? 16 : 15;
                else if (y < ground - 4)
                    v = rng.bounded(12) == 0 ? quint16(6 + rng.bounded(6)) : 1;
                else if (y < ground)
                    v = 2;
                else if (y == ground)
                    v = (x / 10 + z / 10) % 7 == 0 ? 13 : 3;
                else if (y < ground + 6 && x % 17 == 3 && z % 13 == 5)
                    v = 4;
                else if (y < ground + 9 && (x % 17 - 3) * (x % 17 - 3) + (z % 13 - 5) * (z % 13 - 5) < 9 && y > ground + 4)
                    v = 5;
                // x runs fastest, then z, then y: x = 1, y = 2, z = 3 lands at (2 * 200 + 3) * 200
                // + 1 = 80601.
                m.blocks[(y * 200 + z) * 200 + x] = v;
            }
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // An optional argument names where to keep the file; otherwise it goes
    // into a private temporary folder.
    QTemporaryDir dir;
    const QStringList args = app.arguments();
    const QString path = args.size() > 1 ? args.at(1) : dir.filePath(QStringLiteral("bench.litematic"));
    const litematic::Loaded model = makeModel();

    // Saving has to come first, because all later measurements read the file it leaves at path;
    // each run writes the same path again.
    const double save = bestSeconds([&] { return litematic::save(path, model); });
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray file = f.readAll();
    QByteArray raw;
    // The unpacked data is needed only for the size printed next.
    util::gunzip(file, raw, nullptr);
    std::printf("file: %.2f MiB gzip, %.2f MiB NBT, %d cells\n", file.size() / 1048576.0, raw.size() / 1048576.0,
                model.blocks.size());

    litematic::Loaded loaded;
    const double load = bestSeconds([&] { return litematic::load(path, &loaded); });
    // Guards the timing against a wrong result: a grid that differs from the model, also after a
    // failed load, ends the run with 1. Only the cells are compared, not the name or palette.
    if (loaded.blocks != model.blocks) {
        std::printf("loaded grid differs from the saved one\n");
        return 1;
    }
    // The compressed bytes are already in memory, so no file reading is timed; the fresh output
    // buffer puts its allocation into every run.
    const double inflateOnly = bestSeconds([&] {
        QByteArray out;
        return util::gunzip(file, out, nullptr);
    });
    // Output goes to the null device, so no pipe to this process slows gzip down. Its time does
    // include process start and reading the file.
    const double gzipDc = bestSeconds([&] {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
        return p.waitForFinished(60000) && p.exitCode() == 0;
    });

    std::printf("save: %.3f s\n", save);
    std::printf("load: %.3f s\n", load);
    std::printf("inflate in process: %.3f s\n", inflateOnly);
    std::printf("gzip -dc: %.3f s\n", gzipDc);
    std::printf("peak memory: %.0f MiB\n", peakMiB());
    // The ratio is load time over gzip time, 0.30 s against 0.20 s giving 1.50x; when gzip failed
    // and returned -1, it prints as 0.00x.
    std::printf("summary: load %.3f s = %.2fx gzip -dc (%.3f s), save %.3f s, peak %.0f MiB\n", load,
                gzipDc > 0 ? load / gzipDc : 0.0, gzipDc, save, peakMiB());
    return 0;
}
