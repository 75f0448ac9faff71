// Modpack install benchmark: a Modrinth modpack of 300 files (64 KiB to
// 4 MiB) served from the loopback stand-in of the Modrinth CDN, installed through ModManager::install,
// then installed again with every file present (only the SHA-1 re-check
// runs). For comparison, aria2c -j16 fetches the same files from the same
// server (when installed), and sha1sum hashes the installed files.
//
//   bench_mods_install [files]
//
// Prints one line per phase; the last line holds the wall seconds of each.
#include "foundation/RiviviziConfig.h"
#include "foundation/Zip.h"
#include "mods/ModManager.h"
#include "net/DownloadSettings.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/ModPlatformStandIn.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

namespace {

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// Installs the pack project and waits for its result.
bool installPack(const QString& id, QString* message)
{
    QEventLoop loop;
    bool ok = false;
    QObject::connect(ModManager::instance(), &ModManager::modpackInstalled, &loop, [&](bool good, const QString& text) {
        ok = good;
        *message = text;
        loop.quit();
    });
    QTimer::singleShot(30 * 60 * 1000, &loop, &QEventLoop::quit);
    ModManager::instance()->install({id}, QStringLiteral("Bench pack"), QStringLiteral("modpack"), ModFilter());
    loop.exec();
    return ok;
}

// Requests for the pack's files (the file host also serves the pack itself).
int packFileRequests(const FixtureServer& host)
{
    int count = 0;
    for (const FixtureRequest& r : host.requests())
        count += r.path.startsWith(QLatin1String("/f/")) ? 1 : 0;
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestEnv env;
    QApplication app(argc, argv);
    const int count = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 300;

    // The pack files come from the platform's file host, as a real pack's
    // do: a pack's files are fetched only from https public addresses or
    // from a mod platform's file host that the services override names.
    ModPlatformStandIn platforms;
    FixtureServer& files = platforms.cdn;
    env.pointServices(platforms.serviceEntries());
    RiviviziConfig::instance().load();
    net::publishDownloadSettings(RiviviziConfig::instance());

    // Files of 64 KiB to 4 MiB, spread evenly, written once to disk and streamed from there.
    const QString source = env.tempDir() + QStringLiteral("/source");
    QDir().mkpath(source);
    QJsonArray index;
    QStringList relPaths;
    qint64 totalBytes = 0;
    for (int i = 0; i < count; ++i) {
        const int size = 64 * 1024 + int((qint64(4 * 1024 * 1024 - 64 * 1024) * i) / qMax(1, count - 1));
        const QString name = QStringLiteral("file-%1.jar").arg(i, 3, 10, QLatin1Char('0'));
        const QByteArray bytes = ModPlatformStandIn::filler(name, size);
        QFile out(source + QLatin1Char('/') + name);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        out.close();
        files.route(QStringLiteral("/f/") + name, FixtureRoute::file(out.fileName()));
        const QString rel = QStringLiteral("mods/") + name;
        relPaths << rel;
        index.append(QJsonObject{
            {QStringLiteral("path"), rel},
            {QStringLiteral("hashes"), QJsonObject{{QStringLiteral("sha1"), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex())}}},
            {QStringLiteral("downloads"), QJsonArray{files.url(QStringLiteral("/f/") + name)}},
            {QStringLiteral("fileSize"), size}});
        totalBytes += size;
    }
    const QByteArray indexJson = QJsonDocument(QJsonObject{{QStringLiteral("formatVersion"), 1},
                                                           {QStringLiteral("files"), index},
                                                           {QStringLiteral("dependencies"), QJsonObject{{QStringLiteral("minecraft"), QStringLiteral("1.20.1")}}}})
                                     .toJson();
    const QString packPath = env.tempDir() + QStringLiteral("/bench.mrpack");
    zip::writeStored(packPath, {{QStringLiteral("modrinth.index.json"), indexJson}});
    QFile packFile(packPath);
    packFile.open(QIODevice::ReadOnly);
    ModPlatformStandIn::Project project(QStringLiteral("BENCH"), QStringLiteral("bench"), QStringLiteral("Bench"), QStringLiteral("modpack"));
    ModPlatformStandIn::Version version = ModPlatformStandIn::version(QStringLiteral("b1"), {"1.20.1"}, {"fabric"}, QStringLiteral("bench.mrpack"));
    version.files[0].bytes = packFile.readAll();
    project.versions << version;
    platforms.addProject(project);
    std::printf("files=%d bytes=%lld threads=%d\n", count, static_cast<long long>(totalBytes), RiviviziConfig::instance().threads);

    QString message;
    QElapsedTimer t;
    t.start();
    const bool ok = installPack(QStringLiteral("BENCH"), &message);
    const double installSeconds = seconds(t);
    std::printf("install: ok=%d \"%s\" wall=%.3f MiB/s=%.1f\n", ok ? 1 : 0, qPrintable(message), installSeconds,
                double(totalBytes) / 1048576.0 / qMax(installSeconds, 1e-9));

    const int before = packFileRequests(files);
    t.restart();
    const bool again = installPack(QStringLiteral("BENCH"), &message);
    const double recheckSeconds = seconds(t);
    std::printf("re-install: ok=%d requests=%d wall=%.3f\n", again ? 1 : 0, packFileRequests(files) - before, recheckSeconds);

    double ariaSeconds = -1;
    const QString aria = QStandardPaths::findExecutable(QStringLiteral("aria2c"));
    if (!aria.isEmpty()) {
        QFile list(env.tempDir() + QStringLiteral("/aria.txt"));
        list.open(QIODevice::WriteOnly);
        for (const QString& rel : qAsConst(relPaths))
            list.write((files.url(QStringLiteral("/f/") + rel.mid(5)) + QStringLiteral("\n  out=") + rel + QLatin1Char('\n')).toUtf8());
        list.close();
        t.restart();
        const int rc = QProcess::execute(aria, {QStringLiteral("-j16"), QStringLiteral("-q"), QStringLiteral("--dir=") + env.tempDir() + QStringLiteral("/aria"),
                                                QStringLiteral("--file-allocation=none"), QStringLiteral("--allow-overwrite=true"),
                                                QStringLiteral("--auto-file-renaming=false"), QStringLiteral("-i"), list.fileName()});
        ariaSeconds = seconds(t);
        std::printf("aria2c -j16: rc=%d wall=%.3f\n", rc, ariaSeconds);
    } else {
        std::printf("aria2c: not installed\n");
    }

    QStringList paths;
    for (const QString& rel : qAsConst(relPaths))
        paths << env.gameDir() + QLatin1Char('/') + rel;
    QProcess sum;
    sum.setStandardOutputFile(QProcess::nullDevice());
    t.restart();
    sum.start(QStringLiteral("sha1sum"), paths);
    sum.waitForFinished(-1);
    const double shaSeconds = seconds(t);
    std::printf("sha1sum: rc=%d wall=%.3f\n", sum.exitCode(), shaSeconds);
    std::printf("wall install=%.3f recheck=%.3f aria2c=%.3f sha1sum=%.3f\n", installSeconds, recheckSeconds, ariaSeconds, shaSeconds);
    return ok && again ? 0 : 1;
}
