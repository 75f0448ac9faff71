// "--dlshow" of the real launcher: 2,000 files of 64 KiB from a loopback
// server onto the download page, the launcher's own "[bench]" line beside
// curl fetching the same files with as many parallel transfers.
//
//   bench_devtools_dlshow [files] [size] [connections]
#include "tests/support/FixtureServer.h"
#include "tests/support/LauncherRun.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// curl over the same files, or a negative figure when it is not there.
double curlSeconds(const FixtureServer& server, int files, int connections)
{
    // The look-up comes before any set-up, so a machine without curl gets -1 at once and the
    // launcher's figure still stands.
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        return -1;
    QTemporaryDir dir;
    QFile list(dir.filePath(QStringLiteral("urls.txt")));
    if (!list.open(QIODevice::WriteOnly))
        return -1;
    // Each file becomes a url/output pair in a curl config file, which keeps thousands of
    // addresses off the command line. The two-argument arg() fills %1 and %2 in one pass, and the
    // second call then fills %3 with the file number.
    for (int i = 0; i < files; ++i)
        list.write(QStringLiteral("url = \"%1\"\noutput = \"%2/f%3.bin\"\n")
                       .arg(server.url(QStringLiteral("/files/f%1.bin").arg(i)), dir.path())
                       .arg(i)
                       .toUtf8());
    // Closing flushes the list to disk before curl, a separate process, reads it.
    list.close();
    QElapsedTimer clock;
    clock.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {"--silent", "--parallel", "--parallel-max", QString::number(connections),
                                        "--config", list.fileName()});
    curl.waitForFinished(600000);
    // The time includes starting the curl process; a nonzero exit gives -1 instead of a time for
    // an incomplete fetch.
    return curl.exitCode() == 0 ? clock.elapsed() / 1000.0 : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int files = args.size() > 1 ? args.at(1).toInt() : 2000;
    const int size = args.size() > 2 ? args.at(2).toInt() : 65536;
    const int connections = args.size() > 3 ? args.at(3).toInt() : 8;

    TestEnv env;
    FixtureServer server;
    // One prefix route serves the numbered file names with the same content, so no file has to be
    // registered by itself.
    server.routePrefix(QStringLiteral("/files/"), FixtureRoute::bytes(QByteArray(size, 'v')));
    writeLauncherConfig(env, QJsonObject{{QStringLiteral("debugMode"), true},
                                         {QStringLiteral("splashAnim"), false},
                                         {QStringLiteral("animations"), false}});
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("MARROW_SERVICES"), TestEnv::writeFenceFile(env.root()));
    // In a build with AddressSanitizer, a leak report at exit would turn the exit code nonzero,
    // and main counts that as a failed run.
    extra.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));

    QElapsedTimer clock;
    clock.start();
    // The call blocks until the launcher is done, so the clock around it covers process start,
    // download and shutdown; the launcher's own line gives the narrower figure.
    const LauncherRun run = runLauncherProgram({QStringLiteral("--dlshow"), server.url(QStringLiteral("/files")),
                                                QString::number(files), QString::number(size),
                                                QString::number(connections)},
                                               600000, extra);
    const double whole = clock.elapsed() / 1000.0;
    QString bench;
    // The last matching line wins. If none was printed, bench stays empty, which also makes the
    // exit code 1.
    for (const QString& line : run.err.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("[bench]")))
            bench = line;
    }
    std::printf("launcher (exit %d, %.2f s with start-up and the 700 ms wait): %s\n", run.exitCode, whole,
                bench.isEmpty() ? "no [bench] line" : bench.toUtf8().constData());
    // curl starts after the launcher has ended, so the two do not compete for the server or the
    // processor.
    const double curl = curlSeconds(server, files, connections);
    // MB here means 1,048,576 bytes: 2,000 files of 65,536 bytes are 125 MB, so 2 seconds give
    // 62.5 MB/s and 1,000 files/s.
    if (curl < 0)
        std::printf("curl --parallel-max %d: not available\n", connections);
    else
        std::printf("curl --parallel-max %d: %.2f s, %.2f MB/s, %.0f files/s\n", connections, curl,
                    double(size) * files / curl / 1048576.0, files / curl);
    std::printf("summary: %s | curl %.2f s\n", bench.toUtf8().constData(), curl);
    // Only the launcher decides the exit code; an absent or failed curl leaves it unchanged.
    return bench.isEmpty() || run.exitCode != 0 ? 1 : 0;
}
