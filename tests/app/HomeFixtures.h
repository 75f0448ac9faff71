/*
 * Builds a small game version in memory, offers it over a loopback server and can write the same
 * bytes into a game folder, so that sums, sizes and paths agree on both sides. The constructor
 * fills the byte arrays and then sets up the routes; the description and the manifest are worked
 * out from the arrays and the server address whenever they are asked for. The free functions
 * prepare the launching side: one replaces the global settings, the other hands the game process
 * its instructions through a file named in the environment.
 */
#pragma once

#include "foundation/RiviviziConfig.h"
#include "foundation/Zip.h"
#include "game/Natives.h"
#include "game/VersionManager.h"
#include "net/DownloadSettings.h"
#include "tests/game/GameFixtures.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/GameStandIn.h"
#include "tests/support/TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// An installed version that the game stand-in plays, with its files on a
// loopback file host: the stand-in jar as the client jar and one library,
// both with real sizes and SHA-1 sums, so a repair can fetch them again;
// plus a natives archive for this machine that only the disk holds.
class StandInVersion {
public:
    explicit StandInVersion(const QString& id = QStringLiteral("1.20.4-home"),
                            const QString& address = QStringLiteral("127.0.0.31"),
                            FixtureServer::Scheme scheme = FixtureServer::Scheme::Http)
        : server(address, scheme), m_id(id)
    {
        QFile jar(gamestub::jarPath());
        // If the jar cannot be opened, jarBytes stays empty and the description gives size 0 with
        // the SHA-1 of no data.
        if (jar.open(QIODevice::ReadOnly))
            jarBytes = jar.readAll();
        // Left uninitialized because the loop below writes all 65536 bytes.
        libraryBytes = QByteArray(64 * 1024, Qt::Uninitialized);
        quint32 x = 2654435761u;
        for (int i = 0; i < libraryBytes.size(); ++i) {
            // The start value is fixed and quint32 arithmetic wraps at 32 bits, so every run gives
            // the same bytes and the same SHA-1. The top byte is used because the low bits of such
            // a generator repeat after a short cycle.
            x = x * 1664525u + 1013904223u;
            libraryBytes[i] = static_cast<char>(x >> 24);
        }
        // Comes last, since the routes and the sums in the description are made from the bytes
        // filled in above.
        serve();
    }

    FixtureServer server;
    QByteArray jarBytes;
    QByteArray libraryBytes;
    // An index without objects is valid and leaves no asset files to download.
    QByteArray indexBytes = QByteArrayLiteral("{\"objects\":{}}");

    QString id() const { return m_id; }
    // The description, the server route and the file on disk all take the library's path from
    // here, so they cannot drift apart.
    static QString libraryPath() { return QStringLiteral("com/example/alpha/1.0/alpha-1.0.jar"); }
    static QString libraryUrlPath() { return QStringLiteral("/lib/") + libraryPath(); }
    // serve() sets up no route for this path.
    static QString nativesPath() { return QStringLiteral("stand/in/natives/1/natives-1-natives-linux.jar"); }
    QString libraryFile(const QString& gameDir) const { return gameDir + QStringLiteral("/libraries/") + libraryPath(); }
    // The file name has to match the asset index id "home" in description().
    QString indexFile(const QString& gameDir) const { return gameDir + QStringLiteral("/assets/indexes/home.json"); }
    QString jarFile(const QString& gameDir) const
    {
        // arg() replaces both occurrences of %1, which gives versions/1.20.4-home/1.20.4-home.jar
        // for the default id.
        return gameDir + QStringLiteral("/versions/%1/%1.jar").arg(m_id);
    }
    QString descriptionFile(const QString& gameDir) const
    {
        return gameDir + QStringLiteral("/versions/%1/%1.json").arg(m_id);
    }

    static QString sha1Of(const QByteArray& bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    }

    // Worked out anew on each call, so the sums follow the current contents of the public byte
    // arrays. A test can change an array to obtain a description that no longer fits the files
    // already on disk.
    QJsonObject description() const
    {
        const QJsonObject client{{QStringLiteral("url"), server.url(QStringLiteral("/client.jar"))},
                                 {QStringLiteral("sha1"), sha1Of(jarBytes)},
                                 {QStringLiteral("size"), jarBytes.size()}};
        const QJsonObject artifact{{QStringLiteral("path"), libraryPath()},
                                   {QStringLiteral("url"), server.url(libraryUrlPath())},
                                   {QStringLiteral("sha1"), sha1Of(libraryBytes)},
                                   {QStringLiteral("size"), libraryBytes.size()}};
        // The natives entry gives a path but no address, size or sum, so there is nothing to fetch
        // it with and layOut() has to supply the archive. ${auth_player_name} is a placeholder for
        // the launcher to fill in and is written out literally here.
        return QJsonObject{
            {QStringLiteral("id"), m_id},
            {QStringLiteral("type"), QStringLiteral("release")},
            {QStringLiteral("releaseTime"), QStringLiteral("2024-01-01T00:00:00+00:00")},
            {QStringLiteral("mainClass"), gamestub::mainClass()},
            {QStringLiteral("minecraftArguments"), QStringLiteral("--username ${auth_player_name}")},
            {QStringLiteral("downloads"), QJsonObject{{QStringLiteral("client"), client}}},
            {QStringLiteral("assets"), QStringLiteral("home")},
            {QStringLiteral("assetIndex"), QJsonObject{{QStringLiteral("id"), QStringLiteral("home")},
                                                       {QStringLiteral("url"), server.url(QStringLiteral("/index.json"))},
                                                       {QStringLiteral("sha1"), sha1Of(indexBytes)},
                                                       {QStringLiteral("size"), indexBytes.size()}}},
            {QStringLiteral("libraries"),
             QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("com.example:alpha:1.0")},
                                    {QStringLiteral("downloads"), QJsonObject{{QStringLiteral("artifact"), artifact}}}},
                        QJsonObject{{QStringLiteral("name"), QStringLiteral("stand.in:natives:1")},
                                    {QStringLiteral("natives"), QJsonObject{{QStringLiteral("linux"), QStringLiteral("natives-linux")}}},
                                    {QStringLiteral("downloads"),
                                     QJsonObject{{QStringLiteral("classifiers"),
                                                  QJsonObject{{QStringLiteral("natives-linux"),
                                                               QJsonObject{{QStringLiteral("path"), nativesPath()}}}}}}}}}}};
    }

    // The manifest entry that a vanilla install of this id starts from.
    QJsonObject manifest() const
    {
        // The version's address leads to /desc.json, where serve() puts the description, so an
        // install can go from the manifest to the files on this one server.
        return QJsonObject{
            {QStringLiteral("latest"), QJsonObject{{QStringLiteral("release"), m_id}}},
            {QStringLiteral("versions"),
             QJsonArray{QJsonObject{{QStringLiteral("id"), m_id},
                                    {QStringLiteral("type"), QStringLiteral("release")},
                                    {QStringLiteral("url"), server.url(QStringLiteral("/desc.json"))},
                                    {QStringLiteral("releaseTime"), QStringLiteral("2024-01-01T00:00:00+00:00")}}}}};
    }

    // The manifest and the description become JSON text at the moment of the call. After a change
    // to one of the byte arrays, the served sums stay as they were until serve() is called again.
    void serve()
    {
        server.route(QStringLiteral("/client.jar"), FixtureRoute::bytes(jarBytes));
        server.route(libraryUrlPath(), FixtureRoute::bytes(libraryBytes));
        server.route(QStringLiteral("/index.json"), FixtureRoute::bytes(indexBytes));
        server.route(QStringLiteral("/mc/game/version_manifest_v2.json"),
                     FixtureRoute::json(QJsonDocument(manifest()).toJson()));
        server.route(QStringLiteral("/desc.json"), FixtureRoute::json(QJsonDocument(description()).toJson()));
    }

    // Every game file service on this server.
    QJsonObject serviceEntries() const
    {
        // All entries share one origin, the mirror's included, so whichever service the code
        // picks, its requests reach this server and can be counted with requestsTo().
        const QString origin = server.origin();
        return QJsonObject{{QStringLiteral("versionManifest"), origin},
                           {QStringLiteral("gameAssets"), origin},
                           {QStringLiteral("gameLibraries"), origin},
                           {QStringLiteral("gameFileHosts"), QJsonArray{origin}},
                           {QStringLiteral("bmclapi"), origin}};
    }

    // The description and both files, as a finished install leaves them.
    void layOut(const QString& gameDir) const
    {
        write(descriptionFile(gameDir), QJsonDocument(description()).toJson());
        write(jarFile(gameDir), jarBytes);
        write(libraryFile(gameDir), libraryBytes);
        write(indexFile(gameDir), indexBytes);
        const QString natives = gameDir + QStringLiteral("/libraries/") + nativesPath();
        // The archive is not written through write(), which makes parent folders itself, so its
        // folder is created here first.
        QDir().mkpath(QFileInfo(natives).path());
        // The library inside the archive gets the ELF class and machine type of the running
        // computer, so a check of natives against this machine finds a match.
        const natives::ElfTarget machine = natives::thisMachine();
        zip::writeStored(natives, {{QStringLiteral("liblwjgl.so"), gamefixtures::elfObject(machine.elfClass, machine.machine, 256)}});
        // Comes after the files are written, so that the next lookup reads them and does not reuse
        // a description resolved before.
        VersionManager::instance()->clearResolvedCache();
    }

    // Creates missing parent folders and replaces an existing file completely, so tests can also
    // use it to damage or swap a single file after layOut().
    static void write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(bytes);
    }

    // Compares the whole path, so the library is counted with libraryUrlPath(), which has the
    // /lib/ prefix, and not with libraryPath(). A count of 0 shows that a file was not fetched.
    int requestsTo(const QString& urlPath) const
    {
        int n = 0;
        for (const FixtureRequest& r : server.requests())
            n += r.path == urlPath ? 1 : 0;
        return n;
    }

private:
    // Set once by the constructor. It names the version folder, the jar and the JSON file, and is
    // the id in both the description and the manifest, which have to agree.
    QString m_id;
};

// Settings for a launch of the stand-in: its Java, small memory, an offline
// player, the public mirror off, and the game folder of the environment.
inline void useStandInSettings(const QString& gameDir)
{
    // Starts from default settings and not from the current ones, so nothing an earlier test
    // changed is carried over.
    RiviviziConfig fresh;
    fresh.gameDir = gameDir;
    fresh.javaPath = gamestub::javaExecutable();
    fresh.minMemory = 128;
    fresh.maxMemory = 256;
    fresh.threads = 8;
    fresh.useBmclapi = false;
    fresh.animations = false;
    fresh.showNews = false;
    fresh.installId = QStringLiteral("00000000-0000-4000-8000-000000000001");
    Account steve;
    steve.name = QStringLiteral("Steve");
    fresh.accounts = {steve};
    // Replaces the whole shared object. It has to come before the next line, which publishes the
    // download settings from that instance.
    RiviviziConfig::instance() = fresh;
    net::publishDownloadSettings(RiviviziConfig::instance());
    VersionManager::instance()->clearResolvedCache();
}

// Points the stand-in at a control file with these lines (key=value).
inline QString writeStandInControl(const TestEnv& env, const QStringList& lines)
{
    // Each call gets a file of its own, so new instructions do not alter the file that an earlier
    // game process was pointed at.
    static int serial = 0;
    const QString path = env.tempDir() + QStringLiteral("/control-%1.properties").arg(++serial);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    // Sets the variable in this process, so it reaches game processes started after this call and
    // not those already running. A later call points the variable at its own file.
    qputenv("GAMESTUB_CONTROL", path.toUtf8());
    return path;
}
