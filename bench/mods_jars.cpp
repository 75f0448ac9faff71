// Reads the metadata of 500 mod jars and builds their dependency graph, and
// reads the same entries with Python's zipfile for comparison.

#include "foundation/Zip.h"
#include "mods/ModGraph.h"
#include "mods/ModJarInfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kJars = 500;
constexpr int kRuns = 5;

// Each jar: fabric.mod.json with up to 6 dependencies on other jars, the
// game and a missing library, beside some class files and a language file.
bool makeJars(const QString& dir)
{
    QRandomGenerator rng(7);
    for (int i = 0; i < kJars; ++i) {
        QJsonObject depends{{QStringLiteral("minecraft"), QStringLiteral("1.20.4")},
                            {QStringLiteral("fabricloader"), QStringLiteral(">=0.15")}};
        const int count = rng.bounded(7);
        for (int d = 0; d < count; ++d)
            depends.insert(QStringLiteral("mod%1").arg(rng.bounded(kJars + 20)), QStringLiteral("*"));
        const QJsonObject meta{{QStringLiteral("schemaVersion"), 1},
                               {QStringLiteral("id"), QStringLiteral("mod%1").arg(i)},
                               {QStringLiteral("name"), QStringLiteral("Bench Mod %1").arg(i)},
                               {QStringLiteral("version"), QStringLiteral("1.%1.0").arg(i)},
                               {QStringLiteral("description"), QStringLiteral("A mod made for the benchmark.")},
                               {QStringLiteral("authors"), QJsonArray{QStringLiteral("bench")}},
                               {QStringLiteral("depends"), depends}};
        QList<QPair<QString, QByteArray>> entries;
        for (int c = 0; c < 40; ++c)
            entries.append({QStringLiteral("com/example/mod%1/Class%2.class").arg(i).arg(c), QByteArray(2000, 'c')});
        entries.append({QStringLiteral("assets/mod%1/lang/en_us.json").arg(i), QByteArray(4000, 'l')});
        entries.append({QStringLiteral("fabric.mod.json"), QJsonDocument(meta).toJson()});
        if (!zip::writeStored(QStringLiteral("%1/mod%2-1.0.jar").arg(dir).arg(i, 3, 10, QLatin1Char('0')), entries))
            return false;
    }
    return true;
}

double pythonSeconds(const QString& dir)
{
    const QString code = QStringLiteral(
        "import glob, json, sys, time, zipfile\n"
        "best = 1e9\n"
        "for run in range(%1):\n"
        "    t = time.perf_counter()\n"
        "    for p in sorted(glob.glob(sys.argv[1] + '/*.jar')):\n"
        "        json.loads(zipfile.ZipFile(p).read('fabric.mod.json'))\n"
        "    best = min(best, time.perf_counter() - t)\n"
        "print(best)\n").arg(kRuns);
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), code, dir});
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        return -1;
    return python.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !makeJars(dir.path())) {
        std::fprintf(stderr, "could not write the jars\n");
        return 1;
    }

    double readBest = 1e9;
    double buildBest = 1e9;
    int nodes = 0;
    int edges = 0;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        const QList<ModJarInfo> mods = readModJars(dir.path());
        readBest = qMin(readBest, t.nsecsElapsed() / 1e9);
        if (mods.size() != kJars) {
            std::fprintf(stderr, "read %d jars, expected %d\n", int(mods.size()), kJars);
            return 1;
        }
        t.restart();
        const modgraph::Graph graph = modgraph::build(mods);
        buildBest = qMin(buildBest, t.nsecsElapsed() / 1e9);
        nodes = graph.nodes.size();
        edges = graph.edges.size();
    }
    const double python = pythonSeconds(dir.path());

    std::printf("jars %d, nodes %d, edges %d (best of %d runs)\n", kJars, nodes, edges, kRuns);
    std::printf("readModJars %.4f s, modgraph::build %.5f s, python zipfile %.4f s\n", readBest, buildBest, python);
    return 0;
}
