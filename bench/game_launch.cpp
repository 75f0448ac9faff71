// Times GameRivivizi::launch from the call until the child process has
// started, for a version with 200 libraries: once cold (no class-path cache,
// no resolved description, no natives folder) and then repeatedly with the
// cache. The "Java" is /bin/true, so the figures are the launcher's own
// preparation and process start, not a JVM's start-up.
//
// Usage: bench_game_launch [runs]

#include "foundation/RiviviziConfig.h"
#include "foundation/Zip.h"
#include "game/GameRivivizi.h"
#include "game/Natives.h"
#include "game/VersionManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kLibraries = 200;
const char* const kVersion = "bench-1.0";

// Creates the parent folders first, since QFile does not. Returns false if the file cannot be
// opened or fewer bytes are accepted than given.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Makes a 4096-byte stub with only the leading ELF fields set: magic, class, little-endian data,
// version, shared-object type and machine. Class and machine come from the running system, so the
// stub matches it. The machine number is stored low byte first: 62 for x86-64 becomes 0x3e, 0x00.
QByteArray nativeLibrary()
{
    const natives::ElfTarget t = natives::thisMachine();
    QByteArray b(4096, '\0');
    // The literal is split because a hex escape takes every hex digit that follows, so the E of
    // ELF would otherwise become part of it.
    b.replace(0, 4, "\x7f" "ELF");
    b[4] = char(t.elfClass);
    b[5] = 1;
    b[6] = 1;
    b[16] = 3;
    b[18] = char(t.machine & 0xff);
    b[19] = char(t.machine >> 8);
    return b;
}

// A modern description with 198 plain libraries and two natives archives.
bool makeVersion(const QString& gameDir)
{
    const QString id = QLatin1String(kVersion);
    QJsonArray libraries;
    for (int i = 0; i < kLibraries; ++i) {
        // The last two indexes, 198 and 199, are the natives. Their classifier has to appear in
        // both forms: lib198:1.0:natives-linux in the name, lib198-1.0-natives-linux.jar in the
        // path.
        const bool native = i >= kLibraries - 2;
        const QString name = QStringLiteral("org.bench:lib%1:1.0%2").arg(i).arg(native ? ":natives-linux" : "");
        const QString path = QStringLiteral("org/bench/lib%1/1.0/lib%1-1.0%2.jar").arg(i).arg(native ? "-natives-linux" : "");
        const QString file = gameDir + QStringLiteral("/libraries/") + path;
        QDir().mkpath(QFileInfo(file).path());
        QJsonObject artifact{{"path", path}};
        if (native) {
            if (!zip::writeStored(file, {{QStringLiteral("liblib%1.so").arg(i), nativeLibrary()}}))
                return false;
        } else {
            const QByteArray body(4096, 'j');
            if (!writeFile(file, body))
                return false;
            // Must equal the length of the file just written. The natives entries carry no size,
            // as the length of their finished archive is not known here.
            artifact.insert(QStringLiteral("size"), body.size());
        }
        libraries.append(QJsonObject{{"name", name}, {"downloads", QJsonObject{{"artifact", artifact}}}});
    }
    const QJsonObject description{
        {"id", id},
        {"type", "release"},
        {"mainClass", "net.minecraft.client.main.Main"},
        {"assetIndex", QJsonObject{{"id", "5"}}},
        {"arguments", QJsonObject{{"game", QJsonArray{"--username", "${auth_player_name}", "--version", "${version_name}"}},
                                  {"jvm", QJsonArray{"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}}}},
        {"libraries", libraries}};
    const QString dir = gameDir + QStringLiteral("/versions/") + id;
    // The jar needs no real content, because the program started in Java's place does not open it.
    // It is written only if the description was.
    return writeFile(dir + QLatin1Char('/') + id + QStringLiteral(".json"), QJsonDocument(description).toJson())
        && writeFile(dir + QLatin1Char('/') + id + QStringLiteral(".jar"), "PK");
}

// One launch: milliseconds until the process has started, or -1.
double timedLaunch(GameRivivizi* game)
{
    QEventLoop loop;
    const auto done = QObject::connect(game, &GameRivivizi::exited, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    QString error;
    const bool ok = game->launch(QLatin1String(kVersion), &error);
    // The clock is read as soon as launch returns, so waiting for the child to end is not part of
    // the figure.
    const double ms = clock.nsecsElapsed() / 1e6;
    if (!ok) {
        std::fprintf(stderr, "launch failed: %s\n", qPrintable(error));
        QObject::disconnect(done);
        return -1;
    }
    // Waits for the exited signal, so one launch is over before the next is timed.
    loop.exec(); // the stand-in ends at once
    QObject::disconnect(done);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    // Set before the application and the configuration singleton exist, so that paths derived from
    // these variables lead into the fresh temporary folder. The first launch therefore finds no
    // cache, and the user's own folders stay out of the measurement.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    QCoreApplication app(argc, argv);
    // At least one run, also for 0 or text that is not a number; the minimum, median and maximum
    // below need a non-empty list.
    const int runs = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 20;

    RiviviziConfig& config = RiviviziConfig::instance();
    config.gameDir = home.path() + QStringLiteral("/.minecraft");
    config.javaPath = QStringLiteral("/bin/true");
    if (!makeVersion(config.gameDir)) {
        std::fprintf(stderr, "could not write the version\n");
        return 1;
    }
    GameRivivizi* game = GameRivivizi::instance();
    // Passes on only the launcher's log lines that contain "ms", which lets its own timings
    // through.
    QObject::connect(game, &GameRivivizi::logLine, [](const QString& line) {
        if (line.contains(QLatin1String("ms")))
            std::printf("  %s\n", qPrintable(line));
    });

    // Has to come first: this launch meets the empty folders, and the ones in the loop reuse what
    // it leaves behind.
    const double cold = timedLaunch(game);
    std::vector<double> cached;
    for (int i = 0; i < runs; ++i)
        cached.push_back(timedLaunch(game));
    // A failed launch is recorded as -1 and would sort to the front as the fastest, so a single
    // failure ends the benchmark without figures.
    if (cold < 0 || std::any_of(cached.begin(), cached.end(), [](double v) { return v < 0; }))
        return 1;
    std::sort(cached.begin(), cached.end());
    // For an even count this is the upper of the two middle values: with 20 runs, index 10, the
    // eleventh smallest.
    const double median = cached[cached.size() / 2];
    std::printf("cold: %.1f ms\n", cold);
    std::printf("cached: min %.1f ms, median %.1f ms, max %.1f ms over %d runs\n", cached.front(), median,
                cached.back(), runs);
    std::printf("launch to process start, %d libraries: cold %.1f ms, cached median %.1f ms (aim under 50 ms)\n",
                kLibraries, cold, median);
    return 0;
}
