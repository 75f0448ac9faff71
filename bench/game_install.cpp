// Install benchmark: a full-size synthetic version (a 25 MB client jar, 60
// libraries of 0.1-5 MB, 4,000 assets of 1-64 KiB) served from a loopback
// host, installed through VersionManager::installVanilla, then checked by the
// quick and the full missing-file check. For comparison, aria2c -j64 fetches
// the same files from the same server and checks each SHA-1 as the install
// does, and the installed tree is hashed by sha1sum and by as many parallel
// `sha1sum` and `openssl dgst -sha1` processes as the full check has threads
// (xargs -P N).
//
//   bench_game_install [assets]
//
// Prints one line per phase, then the wall seconds of each, then the ratios
// (ours / reference; below 1 is faster).
#include "foundation/RiviviziConfig.h"
#include "game/VersionManager.h"
#include "net/DownloadSettings.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// One file of the synthetic version. The same record drives the server route, the JSON entries,
// aria2c's list, the size check after the install and the paths given to the hashing tools.
struct Served {
    QString urlPath;
    QString rel;      // below the game folder
    QByteArray bytes;
    QString sha1;
};

// Fills whole 4-byte words from a xorshift generator, so a seed and size reproduce the same bytes.
// The "| 1u" keeps the state from being zero, where xorshift would stay for good. Up to three
// bytes at the end remain zero: a size of 1027 gets 1024 generated bytes and 3 zeros.
QByteArray filler(quint32 seed, int size)
{
    QByteArray out(size, '\0');
    quint32 x = seed * 2654435761u | 1u;
    char* p = out.data();
    for (int i = 0; i + 4 <= size; i += 4) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        memcpy(p + i, &x, 4);
    }
    return out;
}

QString sha1Of(const QByteArray& b)
{
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha1).toHex());
}

// The url, sha1 and size fields that the client jar, the libraries and the asset index have in
// common. Callers add what is particular to theirs: path for a library, id for the index.
QJsonObject entry(const FixtureServer& server, const Served& f)
{
    return QJsonObject{{QStringLiteral("url"), server.url(f.urlPath)},
                       {QStringLiteral("sha1"), f.sha1},
                       {QStringLiteral("size"), f.bytes.size()}};
}

double seconds(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    TestEnv env;
    QCoreApplication app(argc, argv);
    // An argument that is not a number becomes 0, which gives a version without assets.
    const int assetCount = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 4000;
    const QString id = QStringLiteral("bench-1.0");

    FixtureServer server(QStringLiteral("127.0.0.2"));
    QList<Served> files;
    qint64 totalBytes = 0;
    // Registers a file in the list, on the server and in the byte total together, so the three
    // agree. It returns a copy, not a reference into the list, so the result stays valid when
    // later calls make the list grow.
    auto serve = [&](const QString& urlPath, const QString& rel, const QByteArray& bytes) {
        files.append({urlPath, rel, bytes, sha1Of(bytes)});
        server.route(urlPath, FixtureRoute::bytes(bytes));
        totalBytes += bytes.size();
        return files.last();
    };

    const Served jar = serve(QStringLiteral("/v1/objects/client.jar"), QStringLiteral("versions/%1/%1.jar").arg(id),
                             filler(1, 25 * 1000 * 1000));
    QJsonArray libs;
    for (int i = 0; i < 60; ++i) {
        // Spreads the sizes over 100,000 to just under 5,000,000 bytes without a random source: i
        // = 1 gives 7,919,000 % 4,900,000 + 100,000 = 3,119,000.
        const int size = 100 * 1000 + static_cast<int>((static_cast<qint64>(i) * 7919 * 1000) % (4900 * 1000));
        const QString path = QStringLiteral("org/bench/lib%1/1.0/lib%1-1.0.jar").arg(i);
        const Served lib = serve(QStringLiteral("/lib/") + path, QStringLiteral("libraries/") + path, filler(100 + i, size));
        QJsonObject artifact = entry(server, lib);
        artifact.insert(QStringLiteral("path"), path);
        libs.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("org.bench:lib%1:1.0").arg(i)},
                                {QStringLiteral("downloads"), QJsonObject{{QStringLiteral("artifact"), artifact}}}});
    }
    QJsonObject objects;
    for (int i = 0; i < assetCount; ++i) {
        // Sizes run from 1,024 to 65,535 bytes: i = 1 gives 104,729 % 64,512 + 1,024 = 41,241. The
        // 64-bit product matters for large counts from the command line, as an int would overflow
        // from i = 20,506 on.
        const int size = 1024 + static_cast<int>((static_cast<qint64>(i) * 104729) % (63 * 1024));
        const QByteArray bytes = filler(10000 + i, size);
        const QString hash = sha1Of(bytes);
        // An asset is addressed by its content: the first two hex digits of its hash name the
        // folder and the full hash names the file, both on the server and below assets/objects.
        const QString rel = hash.left(2) + QLatin1Char('/') + hash;
        serve(QLatin1Char('/') + rel, QStringLiteral("assets/objects/") + rel, bytes);
        objects.insert(QStringLiteral("bench/%1").arg(i), QJsonObject{{QStringLiteral("hash"), hash}, {QStringLiteral("size"), size}});
    }
    // Built after the loop because its bytes list every asset. It passes through serve like the
    // other files, so it is downloaded by aria2c and checked after the install as well.
    const Served index = serve(QStringLiteral("/v1/packages/bench.json"), QStringLiteral("assets/indexes/bench.json"),
                               QJsonDocument(QJsonObject{{QStringLiteral("objects"), objects}}).toJson(QJsonDocument::Compact));
    QJsonObject assetIndex = entry(server, index);
    assetIndex.insert(QStringLiteral("id"), QStringLiteral("bench"));
    const QJsonObject description{{QStringLiteral("id"), id},
                                  {QStringLiteral("assets"), QStringLiteral("bench")},
                                  {QStringLiteral("downloads"), QJsonObject{{QStringLiteral("client"), entry(server, jar)}}},
                                  {QStringLiteral("assetIndex"), assetIndex},
                                  {QStringLiteral("libraries"), libs}};
    // The description and the manifest are routed directly and not through serve, so they count
    // neither in the file and byte totals nor in the comparison download.
    server.route(QStringLiteral("/desc.json"), FixtureRoute::json(QJsonDocument(description).toJson()));
    const QJsonObject manifest{
        {QStringLiteral("versions"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("url"), server.url(QStringLiteral("/desc.json"))}}}}};
    server.route(QStringLiteral("/mc/game/version_manifest_v2.json"), FixtureRoute::json(QJsonDocument(manifest).toJson()));
    // Assets have only a hash and a size in the index, no URL, which is why their routes lie
    // directly below the origin given here.
    env.pointServices(QJsonObject{{QStringLiteral("versionManifest"), server.origin()},
                                  {QStringLiteral("gameAssets"), server.origin()},
                                  {QStringLiteral("gameLibraries"), server.origin()},
                                  {QStringLiteral("bmclapi"), server.origin()}});
    std::printf("files=%d bytes=%lld\n", files.size(), static_cast<long long>(totalBytes));

    // aria2c over the same files and server.
    double ariaSeconds = -1;
    // Without aria2c the time stays at -1, and the ratio at the end is then printed as -1 too.
    const QString aria = QStandardPaths::findExecutable(QStringLiteral("aria2c"));
    if (!aria.isEmpty()) {
        const QString dir = env.tempDir() + QStringLiteral("/aria");
        QFile list(env.tempDir() + QStringLiteral("/aria.txt"));
        list.open(QIODevice::WriteOnly);
        // In aria2c's input format a URL stands on its own line and the indented lines below it
        // are options for that download. The checksum option makes it hash every file, so both
        // sides do that work.
        for (const Served& f : qAsConst(files))
            list.write((server.url(f.urlPath) + QStringLiteral("\n  out=") + f.rel + QStringLiteral("\n  checksum=sha-1=")
                        + f.sha1 + QLatin1Char('\n')).toUtf8());
        list.close();
        QElapsedTimer t;
        t.start();
        const int rc = QProcess::execute(aria, {QStringLiteral("-j64"), QStringLiteral("-q"), QStringLiteral("--dir=") + dir,
                                                QStringLiteral("--file-allocation=none"), QStringLiteral("--allow-overwrite=true"),
                                                QStringLiteral("--auto-file-renaming=false"), QStringLiteral("-i"), list.fileName()});
        ariaSeconds = seconds(t);
        std::printf("aria2c -j64: rc=%d wall=%.3f\n", rc, ariaSeconds);
    } else {
        std::printf("aria2c: not installed\n");
    }

    RiviviziConfig& config = RiviviziConfig::instance();
    // The settings must be filled in before they are published for the download code and before
    // the install starts.
    config.gameDir = env.gameDir();
    config.useBmclapi = false;
    net::publishDownloadSettings(config);
    VersionManager* vm = VersionManager::instance();

    bool ok = false;
    QString message;
    QElapsedTimer install;
    install.start();
    // Connected before the install starts. The slot stores the outcome and quits the event loop,
    // which is what lets app.exec() return and the install clock be read.
    QObject::connect(vm, &VersionManager::installFinished, &app, [&](bool good, QString, QString text, int) {
        ok = good;
        message = text;
        app.quit();
    });
    vm->installVanilla(id);
    app.exec();
    const double installSeconds = seconds(install);
    int verified = 0;
    for (const Served& f : qAsConst(files)) {
        QFile on(config.gameDir + QLatin1Char('/') + f.rel);
        // Compares sizes only; a file that cannot be opened counts as 0. The contents are left to
        // the full check below.
        verified += on.open(QIODevice::ReadOnly) && on.size() == f.bytes.size() ? 1 : 0;
    }
    std::printf("install: ok=%d \"%s\" files=%d/%d wall=%.3f MiB/s=%.1f\n", ok ? 1 : 0, qPrintable(message), verified,
                files.size(), installSeconds, totalBytes / 1048576.0 / installSeconds);

    QElapsedTimer quick;
    quick.start();
    // The last argument selects the check: false here for the quick one, true below for the full
    // one that is compared with the hashing tools.
    const int quickMissing = vm->missingFiles(id, config.gameDir, {}, false).size();
    const double quickSeconds = seconds(quick);
    std::printf("quick check: missing=%d wall=%.3f\n", quickMissing, quickSeconds);

    QElapsedTimer full;
    full.start();
    // Keeps the last number handed to the progress callback, printed below as the candidates.
    int lastCount = 0;
    const int fullMissing = vm->missingFiles(id, config.gameDir, [&](int n) { lastCount = n; }, true).size();
    const double fullSeconds = seconds(full);
    std::printf("full check: missing=%d candidates=%d wall=%.3f\n", fullMissing, lastCount, fullSeconds);

    QStringList paths;
    for (const Served& f : qAsConst(files))
        paths.append(config.gameDir + QLatin1Char('/') + f.rel);
    // A single process hashes the tree file after file. Its output is discarded so that printing
    // does not weigh on the time, and the wait has no limit because hashing may outlast QProcess's
    // default of 30 seconds.
    QProcess sum;
    sum.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer sha;
    sha.start();
    sum.start(QStringLiteral("sha1sum"), paths);
    sum.waitForFinished(-1);
    const double shaSeconds = seconds(sha);
    std::printf("sha1sum: rc=%d wall=%.3f\n", sum.exitCode(), shaSeconds);

    // The same tree over as many processes as the full check has threads.
    const int threads = std::max(1, QThread::idealThreadCount());
    // Paths end in a NUL byte to suit xargs -0, so spaces or quotes in a folder name do not split
    // them.
    QByteArray list;
    for (const QString& p : qAsConst(paths))
        list += QFile::encodeName(p) + '\0';
    // About four batches per thread, so that a process with small files can be followed by another
    // while large ones are still being hashed. With the default 4,062 files and 8 threads this is
    // 4062 / 32 = 126 files per process.
    const int perProcess = std::max(1, static_cast<int>(paths.size() / (4 * threads)));
    auto parallel = [&](const QStringList& tool) {
        QProcess xargs;
        xargs.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        xargs.start(QStringLiteral("xargs"), QStringList{QStringLiteral("-0"), QStringLiteral("-P"), QString::number(threads),
                                                         QStringLiteral("-n"), QString::number(perProcess)} + tool);
        xargs.waitForStarted(-1);
        xargs.write(list);
        // xargs reads until end of input. Without closing the channel it would go on waiting for
        // paths, and the unlimited wait below would not return.
        xargs.closeWriteChannel();
        xargs.waitForFinished(-1);
        const double s = seconds(t);
        std::printf("xargs -P %d %s: rc=%d wall=%.3f\n", threads, qPrintable(tool.join(QLatin1Char(' '))), xargs.exitCode(), s);
        // A failed run yields -1, which ratio treats as no reference.
        return xargs.exitCode() == 0 ? s : -1.0;
    };
    const double parallelSha1sum = parallel({QStringLiteral("sha1sum")});
    const double parallelOpenssl = parallel({QStringLiteral("openssl"), QStringLiteral("dgst"), QStringLiteral("-sha1")});

    std::printf("wall install=%.3f aria2c=%.3f quick=%.3f full=%.3f sha1sum=%.3f xargs-sha1sum=%.3f xargs-openssl=%.3f\n",
                installSeconds, ariaSeconds, quickSeconds, fullSeconds, shaSeconds, parallelSha1sum, parallelOpenssl);
    auto ratio = [](double ours, double theirs) { return theirs > 0 ? ours / theirs : -1.0; };
    std::printf("ratio install/aria2c=%.2f full/xargs-sha1sum=%.2f full/xargs-openssl=%.2f\n",
                ratio(installSeconds, ariaSeconds), ratio(fullSeconds, parallelSha1sum), ratio(fullSeconds, parallelOpenssl));
    // Success depends on the install's own report, every file having its expected size and the
    // full check finding nothing missing. Timings, the quick check and the outside tools do not
    // affect the exit code.
    return ok && verified == files.size() && fullMissing == 0 ? 0 : 1;
}
