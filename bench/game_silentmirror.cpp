// Silent-mirror benchmark: the public mirror takes connections and never
// answers, the official host (a loopback stand-in with one synthetic version:
// a 4 MB client jar, 20 libraries, 300 assets) answers at once. Each case runs
// in a fresh process of this program, as a player's fresh start would:
//   - the version list (VersionManager::fetchManifest),
//   - a whole install (VersionManager::installVanilla),
// once with the mirror silent and once with it off (the setting off, its
// address refusing), and prints the wall seconds of each, the extra cost of
// the silent mirror and how many requests reached the mirror after a request
// had marked it unreachable. The goal: at most +11 s each, 0 after the mark.
//
//   bench_game_silentmirror
#include "foundation/RiviviziConfig.h"
#include "game/VersionManager.h"
#include "net/DownloadSettings.h"
#include "net/Probe.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/RefusingPort.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

// The manifest, the version description and installVanilla all use this one id, so the lookup by
// id in the served manifest finds its entry.
const QString kId = QStringLiteral("bench-silent-1.0");

// Fills the buffer from a xorshift generator, so the same seed and size give the same bytes and
// hashes in every run. Only whole 4-byte words are written: with size 1421 the last byte keeps its
// initial zero.
QByteArray filler(quint32 seed, int size)
{
    QByteArray out(size, '\0');
    // The "| 1u" keeps the state from being zero; xorshift maps zero to zero, which would fill the
    // whole buffer with zeros.
    quint32 x = seed * 2654435761u | 1u;
    for (int i = 0; i + 4 <= size; i += 4) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        memcpy(out.data() + i, &x, 4);
    }
    return out;
}

// Routes the bytes and describes them in one step, so the advertised sha1 and size match what the
// server sends. Callers add the keys their entry needs on top, such as "path" or "id".
QJsonObject serve(FixtureServer& server, const QString& urlPath, const QByteArray& bytes)
{
    server.route(urlPath, FixtureRoute::bytes(bytes));
    return QJsonObject{{QStringLiteral("url"), server.url(urlPath)},
                       {QStringLiteral("sha1"),
                        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex())},
                       {QStringLiteral("size"), bytes.size()}};
}

// The version on the official host; the manifest is small, as a stand-in's
// is, so the speed probe measures neither source and the mirror is asked first.
void serveVersion(FixtureServer& server)
{
    QJsonArray libs;
    for (int i = 0; i < 20; ++i) {
        const QString path = QStringLiteral("org/bench/lib%1/1.0/lib%1-1.0.jar").arg(i);
        // Sizes climb from 20,000 bytes (i = 0) to 191,000 (i = 19). The seeds 100 to 119 keep
        // clear of the client jar's 1 and the assets' 10000 and up, so no two kinds of file share
        // a seed.
        QJsonObject artifact = serve(server, QStringLiteral("/lib/") + path, filler(100 + i, 20000 + i * 9000));
        artifact.insert(QStringLiteral("path"), path);
        libs.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("org.bench:lib%1:1.0").arg(i)},
                                {QStringLiteral("downloads"), QJsonObject{{QStringLiteral("artifact"), artifact}}}});
    }
    QJsonObject objects;
    for (int i = 0; i < 300; ++i) {
        // Sizes stay between 1,024 and 8,023 bytes; for i = 18, 7146 % 7000 = 146 gives 1,170.
        const QByteArray bytes = filler(10000 + i, 1024 + (i * 397) % 7000);
        const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
        // An asset is addressed by its hash, under a folder named after the first two hex digits.
        // The returned entry is dropped because the index lists only hash and size, not a URL.
        serve(server, QLatin1Char('/') + hash.left(2) + QLatin1Char('/') + hash, bytes);
        objects.insert(QStringLiteral("bench/%1").arg(i),
                       QJsonObject{{QStringLiteral("hash"), hash}, {QStringLiteral("size"), bytes.size()}});
    }
    // Serialised only after the loop has filled objects: serve hashes the bytes it is given, so an
    // object added later would be missing from both the index and its sha1.
    QJsonObject assetIndex = serve(server, QStringLiteral("/v1/packages/bench.json"),
                                   QJsonDocument(QJsonObject{{QStringLiteral("objects"), objects}}).toJson());
    assetIndex.insert(QStringLiteral("id"), QStringLiteral("bench"));
    const QJsonObject description{
        {QStringLiteral("id"), kId},
        {QStringLiteral("assets"), QStringLiteral("bench")},
        {QStringLiteral("downloads"),
         QJsonObject{{QStringLiteral("client"), serve(server, QStringLiteral("/client.jar"), filler(1, 4000000))}}},
        {QStringLiteral("assetIndex"), assetIndex},
        {QStringLiteral("libraries"), libs}};
    server.route(QStringLiteral("/desc.json"), FixtureRoute::json(QJsonDocument(description).toJson()));
    const QJsonObject manifest{
        {QStringLiteral("versions"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), kId},
                                {QStringLiteral("type"), QStringLiteral("release")},
                                {QStringLiteral("url"), server.url(QStringLiteral("/desc.json"))}}}}};
    server.route(QStringLiteral("/mc/game/version_manifest_v2.json"), FixtureRoute::json(QJsonDocument(manifest).toJson()));
}

// The child: one case in this fresh process. Prints "ok=<0|1> ms=<wall>
// mark=<monotonic ms of the mark, or -1>".
int runCase(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString what = QString::fromLocal8Bit(argv[2]);
    RiviviziConfig& config = RiviviziConfig::instance();
    config.gameDir = QString::fromLocal8Bit(argv[3]);
    config.useBmclapi = QByteArray(argv[4]) == "1";
    config.threads = 16;
    // Comes after the assignments above, so that the published settings carry this case's values.
    net::publishDownloadSettings(config);
    const QUrl mirror(QString::fromLocal8Bit(argv[5]));
    VersionManager* vm = VersionManager::instance();

    qint64 markMs = -1;
    QTimer look;
    // Polls for the mark and keeps only the first sighting. The time noted can trail the real mark
    // by about a timer tick, or longer if the event loop is busy; a request arriving in that gap
    // counts as before the mark.
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (markMs < 0 && probe::isUnreachable(mirror))
            markMs = FixtureServer::nowMs();
    });
    look.start(2);
    bool ok = false;
    QObject::connect(vm, &VersionManager::manifestReady, &app, [&] { ok = true; app.quit(); });
    // A failed list leaves ok false, so the case ends with ok=0 rather than waiting on.
    QObject::connect(vm, &VersionManager::manifestFailed, &app, [&] { app.quit(); });
    QObject::connect(vm, &VersionManager::installFinished, &app, [&](bool good, QString, QString text, int) {
        ok = good;
        if (!good)
            std::fprintf(stderr, "install failed: %s\n", qUtf8Printable(text));
        app.quit();
    });
    // Started after the setup, so process start and configuration stay out of the measured time.
    QElapsedTimer wall;
    wall.start();
    if (what == QLatin1String("list"))
        vm->fetchManifest();
    else
        vm->installVanilla(kId);
    app.exec();
    // The parent parses this line from stdout; the failure text above goes to stderr so that it
    // can't mix with the fields.
    std::printf("ok=%d ms=%lld mark=%lld\n", ok ? 1 : 0, static_cast<long long>(wall.elapsed()),
                static_cast<long long>(markMs));
    return ok ? 0 : 1;
}

// The defaults describe a child that printed no result: not ok, and -1 seconds.
struct Outcome {
    bool ok = false;
    double seconds = -1;
    int afterMark = -1;   // requests the mirror got after the mark; -1: never marked
};

// Runs one case in a child process and turns its printed line into an Outcome. The services are
// pointed before the child starts, since its arguments carry only the mirror's address.
Outcome runChild(TestEnv& env, const QString& what, bool silent, FixtureServer& official, FixtureServer& quiet)
{
    const QString mirror = silent ? quiet.origin() : refusingOrigin(QStringLiteral("127.0.0.3"));
    env.pointServices(QJsonObject{{QStringLiteral("versionManifest"), official.origin()},
                                  {QStringLiteral("gameAssets"), official.origin()},
                                  {QStringLiteral("gameLibraries"), official.origin()},
                                  {QStringLiteral("gameFileHosts"), QJsonArray{official.origin()}},
                                  {QStringLiteral("bmclapi"), mirror}});
    // A new folder for each run, so an install never finds files from the run before; it is
    // removed on return, once the child is done with it.
    QTemporaryDir gameDir;
    // Drops requests logged by earlier runs, which would otherwise be counted for this one.
    quiet.clearLog();
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--case"), what, gameDir.path(), silent ? QStringLiteral("1") : QStringLiteral("0"),
                 mirror});
    // Blocks this thread without running its event loop, so the fixture servers have to answer
    // independently of it. A child still running after 300 s has printed no line, and the defaults
    // stand.
    child.waitForFinished(300000);
    const QByteArray line = child.readAllStandardOutput().trimmed();
    Outcome o;
    qint64 markMs = -1;
    // Fields are matched by prefix, so their order is free: "ok=1 ms=2500 mark=7000" gives ok, 2.5
    // s and a mark at 7000.
    for (const QByteArray& field : line.split(' ')) {
        if (field.startsWith("ok="))
            o.ok = field.mid(3) == "1";
        else if (field.startsWith("ms="))
            o.seconds = field.mid(3).toLongLong() / 1000.0;
        else if (field.startsWith("mark="))
            markMs = field.mid(5).toLongLong();
    }
    if (silent && markMs >= 0) {
        o.afterMark = 0;
        // The comparison is strict: with the mark at 7000, arrivals at 6990, 7000 and 7003 count
        // as one.
        for (const FixtureRequest& r : quiet.requests())
            o.afterMark += r.arrivalMs > markMs ? 1 : 0;
    }
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    // Handled before anything else is built, because runCase creates its own QCoreApplication and
    // a process may hold only one. Six arguments are needed since it reads up to argv[5].
    if (argc >= 6 && std::strcmp(argv[1], "--case") == 0)
        return runCase(argc, argv);

    TestEnv env;
    QCoreApplication app(argc, argv);
    FixtureServer official(QStringLiteral("127.0.0.2"));
    serveVersion(official);
    FixtureServer quiet(QStringLiteral("127.0.0.3"));
    // The headers are held back for 600 s, twice the longest wait for a child, so no case lives to
    // see an answer.
    quiet.routePrefix(QStringLiteral("/"), FixtureRoute::bytes("late").delayHeaders(600000));

    bool allOk = true;
    bool goalMet = true;
    QStringList summary;
    for (const QString& what : {QStringLiteral("list"), QStringLiteral("install")}) {
        const Outcome off = runChild(env, what, false, official, quiet);
        const Outcome silent = runChild(env, what, true, official, quiet);
        const double extra = silent.seconds - off.seconds;
        std::printf("%s: mirror off %.2f s (ok=%d), mirror silent %.2f s (ok=%d), +%.2f s, requests after the mark %d\n",
                    qPrintable(what), off.seconds, off.ok ? 1 : 0, silent.seconds, silent.ok ? 1 : 0, extra,
                    silent.afterMark);
        allOk = allOk && off.ok && silent.ok;
        // A mirror that was never marked reports -1 and so misses the goal, however small the
        // extra time.
        goalMet = goalMet && extra <= 11.0 && silent.afterMark == 0;
        summary << QStringLiteral("%1 +%2 s after-mark %3").arg(what).arg(extra, 0, 'f', 2).arg(silent.afterMark);
    }
    std::printf("summary: %s; all ok=%d goal (<= +11 s, 0 after the mark) met=%d\n", qPrintable(summary.join("; ")),
                allOk ? 1 : 0, goalMet ? 1 : 0);
    // The exit code reflects only whether all four runs succeeded; a missed goal shows in the
    // summary line alone.
    return allOk ? 0 : 1;
}
