// Reads the metadata of 500 mod jars and builds their dependency graph, and
// reads the same entries with Python's zipfile for comparison.

#include "bench/ModJarsGenerator.h"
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

// main writes kJars jars into a temporary folder, times readModJars and modgraph::build separately
// and keeps the fastest of kRuns passes for each. pythonSeconds then reads the same folder, so
// both sides work on identical files. Failing to write the jars or reading a wrong number of them
// ends the program with 1, while a failed Python run only shows as a negative figure.
constexpr int kJars = 500;
constexpr int kRuns = 5;

double pythonSeconds(const QString& dir)
{
    // The clock runs inside the script, so interpreter start-up and imports stay out of the
    // figure. arg() puts kRuns in place of %1, which gives both sides the same number of passes.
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
    // Waits ten minutes at most. A python3 that cannot be started also ends up here, and main
    // prints the -1 as it is.
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        return -1;
    return python.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !benchjars::makeJars(dir.path(), kJars)) {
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
        // Fewer jars than were written would make both timings look better than they are, so a
        // mismatch stops the benchmark.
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
