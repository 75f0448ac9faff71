/*
 * Builds a small game version in memory and serves it over a local fixture server, so that install
 * and repair code can run against real sizes and hashes. The constructor fills the file table and
 * the JSON documents that refer to it, then registers a route for each of them. Tests read the
 * table to learn what an install should leave on disk, or write the finished state themselves. A
 * change to a file's bytes has to travel up through its hash and size in the description and then
 * be served again, which the replace methods do in one step. The server's request log shows
 * afterwards what was fetched.
 */
#pragma once

#include "tests/support/FixtureServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

// A loopback stand-in for the game's file hosts with one synthetic version:
// the version manifest, the version description, a client jar, libraries
// (one plain natives jar, one natives classifier, one library for another
// system that must never be fetched), an asset index with its objects and a
// log configuration, all with real sizes and SHA-1 sums. Every file has one
// address on the server and one place below the game folder.
class GameHost {
public:
    // One served file. The four fields belong together: new bytes need a new sha1 here, and the
    // description's copy of the sum and size must follow.
    struct File {
        QString urlPath;   // on the server
        QString diskPath;  // below the game folder
        QByteArray bytes;
        QString sha1;
    };

    // More assets mean more small downloads; with 0 the index is still served, with an empty
    // objects map. The id goes into the jar's path, the description's path and the jar's filler
    // bytes.
    explicit GameHost(int assetCount = 50, const QString& address = QStringLiteral("127.0.0.2"),
                      const QString& id = QStringLiteral("1.20.4-fixture"),
                      FixtureServer::Scheme scheme = FixtureServer::Scheme::Http)
        : server(address, scheme), m_id(id)
    {
        // Must run in the body, once server and m_id exist, because each entry takes its full URL
        // from the server. serveAll comes second since it reads the tables filled here.
        build(assetCount);
        serveAll();
    }

    FixtureServer server;

    // The next three values are shared by the JSON and by the paths, so that a link in the
    // manifest and the route that answers it agree.
    QString id() const { return m_id; }
    QString indexId() const { return QStringLiteral("12"); }
    QString descriptionPath() const { return QStringLiteral("/v1/packages/desc/") + m_id + QStringLiteral(".json"); }
    // Editing manifest or description takes effect at the next serveAll. Editing index alone does
    // not, because the served index comes from its bytes in files; use replaceIndex for that.
    QJsonObject manifest;
    QJsonObject description;
    QJsonObject index;
    // Being a map, it is walked in order of disk path, so the lists made from it are sorted and
    // stable. The foreign library is kept out of it.
    QMap<QString, File> files;   // by disk path

    // Gives 40 lower-case hex digits, the form in which the description and the index carry their
    // sums.
    static QString sha1Of(const QByteArray& bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    }

    // Deterministic filler bytes, different for every name.
    static QByteArray filler(const QString& name, int size)
    {
        QByteArray out(size, Qt::Uninitialized);
        // The name alone seeds the sequence, so the same name and size give the same bytes again
        // within a run.
        quint32 x = qHash(name) | 1u;
        for (int i = 0; i < size; ++i) {
            x = x * 1664525u + 1013904223u;
            // Takes the top byte because the low bits of such a generator repeat after very few
            // steps; the lowest one merely alternates.
            out[i] = static_cast<char>(x >> 24);
        }
        return out;
    }

    // Entries for TestEnv::pointServices: every game service on this server
    // (the public mirror too, which knows none of the files).
    QJsonObject serviceEntries() const
    {
        const QString origin = server.origin();
        return QJsonObject{{QStringLiteral("versionManifest"), origin},
                           {QStringLiteral("gameAssets"), origin},
                           {QStringLiteral("gameLibraries"), origin},
                           {QStringLiteral("gameFileHosts"), QJsonArray{origin}},
                           {QStringLiteral("bmclapi"), origin}};
    }

    // Both markers take the same id: "1.20.4-fixture" gives
    // versions/1.20.4-fixture/1.20.4-fixture.jar.
    QString jarDisk() const { return QStringLiteral("versions/%1/%1.jar").arg(m_id); }
    QString indexDisk() const { return QStringLiteral("assets/indexes/%1.json").arg(indexId()); }
    QString logDisk() const { return QStringLiteral("assets/log_configs/client-1.12.xml"); }
    QStringList assetDisks() const { return disksUnder(QStringLiteral("assets/objects/")); }
    QStringList libraryDisks() const { return disksUnder(QStringLiteral("libraries/")); }
    // Matches by plain text prefix, so pass a folder with its trailing slash. No match gives an
    // empty list.
    QStringList disksUnder(const QString& prefix) const
    {
        QStringList out;
        for (const File& f : files) {
            if (f.diskPath.startsWith(prefix))
                out.append(f.diskPath);
        }
        return out;
    }
    // The library for another system: never fetched, never written.
    QString foreignLibraryDisk() const { return QStringLiteral("libraries/ca/weblite/objc/1.1/objc-1.1.jar"); }

    // Writes the description and every file as a finished install leaves them.
    void layOut(const QString& gameDir) const
    {
        // The description has no entry in files and is written on its own, in the same JSON form
        // that serveAll sends, so disk and server hold equal bytes.
        writeFile(gameDir + QStringLiteral("/versions/%1/%1.json").arg(m_id), QJsonDocument(description).toJson());
        for (const File& f : files)
            writeFile(gameDir + QLatin1Char('/') + f.diskPath, f.bytes);
    }

    // Replaces an existing file completely and creates missing folders first. A path that cannot
    // be opened is skipped without any report to the caller.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(bytes);
    }

    // Serves the description and the index as they are now (after a test
    // changed them).
    void serveAll()
    {
        server.route(QStringLiteral("/mc/game/version_manifest_v2.json"),
                     FixtureRoute::json(QJsonDocument(manifest).toJson()));
        server.route(descriptionPath(), FixtureRoute::json(QJsonDocument(description).toJson()));
        for (const File& f : files)
            server.route(f.urlPath, FixtureRoute::bytes(f.bytes));
        // The foreign library needs its own route because it is not in files. With the route
        // present, a wrong fetch would succeed and show in the request log.
        if (!m_foreign.urlPath.isEmpty())
            server.route(m_foreign.urlPath, FixtureRoute::bytes(m_foreign.bytes));
    }

    // Serves `jar` as the client jar (a real one, such as a jar holding the
    // game's data), with the size and SHA-1 the description names.
    void replaceClientJar(const QByteArray& jar)
    {
        File& f = files[jarDisk()];
        f.bytes = jar;
        f.sha1 = sha1Of(jar);
        // Qt's JSON objects are values, so these are copies. Each changed level has to be inserted
        // back into its parent, from client to downloads to description, or the edit would be
        // lost.
        QJsonObject downloads = description.value(QStringLiteral("downloads")).toObject();
        QJsonObject client = downloads.value(QStringLiteral("client")).toObject();
        client.insert(QStringLiteral("sha1"), f.sha1);
        client.insert(QStringLiteral("size"), jar.size());
        downloads.insert(QStringLiteral("client"), client);
        description.insert(QStringLiteral("downloads"), downloads);
        serveAll();
    }

    // Swaps in another asset index and updates its sum and size in the description, keeping the id
    // and URL. Objects that only the new index names get no file or route from this call.
    void replaceIndex(const QJsonObject& newIndex)
    {
        index = newIndex;
        File& f = files[indexDisk()];
        // The sum must be taken over exactly the bytes that are served, so the index is serialised
        // once and both the hash and the size come from that result.
        f.bytes = QJsonDocument(index).toJson(QJsonDocument::Compact);
        f.sha1 = sha1Of(f.bytes);
        QJsonObject ai = description.value(QStringLiteral("assetIndex")).toObject();
        ai.insert(QStringLiteral("sha1"), f.sha1);
        ai.insert(QStringLiteral("size"), f.bytes.size());
        description.insert(QStringLiteral("assetIndex"), ai);
        serveAll();
    }

    // Adds an index entry whose hash climbs out of the objects folder, and
    // returns the path such a hash would reach if it were joined as given.
    QString addEscapingAsset(const QString& gameDir)
    {
        QJsonObject objects = index.value(QStringLiteral("objects")).toObject();
        // Objects live at the hash's first two characters, a slash, then the whole hash. Here that
        // gives "../../../x" below assets/objects.
        objects.insert(QStringLiteral("evil"), QJsonObject{{QStringLiteral("hash"), QStringLiteral("../../x")},
                                                          {QStringLiteral("size"), 5}});
        replaceIndex(QJsonObject{{QStringLiteral("objects"), objects}});
        // Three steps up leave objects, assets and the game folder itself: for /tmp/t/game the
        // result is /tmp/t/x. The existing assets stay in the index beside this entry.
        return QDir::cleanPath(gameDir + QStringLiteral("/assets/objects/../../../x"));
    }

    // Counts repeats too, so a retried download gives more than 1. The path must match exactly,
    // without the server's origin.
    int requestsTo(const QString& urlPath) const
    {
        int n = 0;
        const QList<FixtureRequest> log = server.requests();
        for (const FixtureRequest& r : log)
            n += r.path == urlPath ? 1 : 0;
        return n;
    }

private:
    // Records the file and returns the url, sha1 and size object that descriptions use for a
    // download. Nothing is served until serveAll runs, and a second file with the same disk path
    // replaces the first.
    QJsonObject addFile(const QString& urlPath, const QString& diskPath, const QByteArray& bytes)
    {
        File f{urlPath, diskPath, bytes, sha1Of(bytes)};
        files.insert(diskPath, f);
        return QJsonObject{{QStringLiteral("url"), server.url(urlPath)},
                           {QStringLiteral("sha1"), f.sha1},
                           {QStringLiteral("size"), bytes.size()}};
    }

    // The same relative path is used below /lib/ on the server and below libraries/ on disk, and
    // is repeated in the artifact's "path". The name only seeds the filler bytes.
    QJsonObject library(const QString& name, const QString& path, int size)
    {
        QJsonObject artifact = addFile(QStringLiteral("/lib/") + path, QStringLiteral("libraries/") + path,
                                       filler(name, size));
        artifact.insert(QStringLiteral("path"), path);
        return artifact;
    }

    static QJsonObject artifactOnly(const QJsonObject& artifact)
    {
        return QJsonObject{{QStringLiteral("artifact"), artifact}};
    }
    static QJsonObject libEntry(const QString& name, const QJsonObject& downloads)
    {
        return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("downloads"), downloads}};
    }
    // A single allow rule bound to one system: on any other system no rule matches, which leaves
    // the library out.
    static QJsonArray allowOnly(const QString& os)
    {
        QJsonObject rule;
        rule.insert(QStringLiteral("action"), QStringLiteral("allow"));
        rule.insert(QStringLiteral("os"), QJsonObject{{QStringLiteral("name"), os}});
        return QJsonArray{rule};
    }

    // Works from the leaves up, since each document holds the sums of what it names: assets first,
    // then the index, then the description. The manifest comes last and holds just the
    // description's URL.
    void build(int assetCount)
    {
        QJsonObject objects;
        for (int i = 0; i < assetCount; ++i) {
            const QString name = QStringLiteral("minecraft/sounds/fixture/%1.ogg").arg(i);
            // Sizes run from 1024 to 4095 bytes and vary between neighbours: asset 0 has 1024,
            // asset 1 has 1421, and asset 8 wraps round to 1128.
            const QByteArray bytes = filler(name, 1024 + (i * 397) % 3072);
            const QString hash = sha1Of(bytes);
            // Assets are stored by content: a hash starting with "ab" goes into the folder ab,
            // with the same relative path on the server and below assets/objects.
            const QString rel = hash.left(2) + QLatin1Char('/') + hash;
            addFile(QLatin1Char('/') + rel, QStringLiteral("assets/objects/") + rel, bytes);
            objects.insert(name, QJsonObject{{QStringLiteral("hash"), hash}, {QStringLiteral("size"), bytes.size()}});
        }
        index = QJsonObject{{QStringLiteral("objects"), objects}};
        QJsonObject assetIndex = addFile(QStringLiteral("/v1/packages/index/12.json"), indexDisk(),
                                         QJsonDocument(index).toJson(QJsonDocument::Compact));
        assetIndex.insert(QStringLiteral("id"), indexId());

        QJsonObject client = addFile(QStringLiteral("/v1/objects/client.jar"), jarDisk(), filler(m_id, 300 * 1024));
        QJsonObject logFile = addFile(QStringLiteral("/v1/objects/client-1.12.xml"), logDisk(),
                                      QByteArrayLiteral("<Configuration status=\"WARN\"></Configuration>\n"));
        logFile.insert(QStringLiteral("id"), QStringLiteral("client-1.12.xml"));

        QJsonArray libs;
        libs.append(libEntry(QStringLiteral("com.example:alpha:1.0"),
                             artifactOnly(library(QStringLiteral("alpha"), QStringLiteral("com/example/alpha/1.0/alpha-1.0.jar"), 2048))));
        libs.append(libEntry(QStringLiteral("com.example:beta:2.1"),
                             artifactOnly(library(QStringLiteral("beta"), QStringLiteral("com/example/beta/2.1/beta-2.1.jar"), 150 * 1024))));
        QJsonObject natives = libEntry(
            QStringLiteral("org.lwjgl:lwjgl:3.3.1:natives-linux"),
            artifactOnly(library(QStringLiteral("lwjgl-natives"),
                                 QStringLiteral("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar"), 40 * 1024)));
        natives.insert(QStringLiteral("rules"), allowOnly(QStringLiteral("linux")));
        libs.append(natives);
        QJsonObject classifiers;
        classifiers.insert(QStringLiteral("natives-linux"),
                           library(QStringLiteral("glfw-natives"),
                                   QStringLiteral("org/lwjgl/lwjgl-glfw/3.2.2/lwjgl-glfw-3.2.2-natives-linux.jar"), 20 * 1024));
        // This is the older natives form: no main artifact, only classifiers. The value in the
        // "natives" map must equal the key in classifiers, or the Linux file could not be looked
        // up.
        QJsonObject glfw = libEntry(QStringLiteral("org.lwjgl:lwjgl-glfw:3.2.2"),
                                    QJsonObject{{QStringLiteral("classifiers"), classifiers}});
        glfw.insert(QStringLiteral("natives"), QJsonObject{{QStringLiteral("linux"), QStringLiteral("natives-linux")}});
        libs.append(glfw);
        // Only for another system: its file is served but must not be fetched.
        QJsonObject foreign = libEntry(
            QStringLiteral("ca.weblite:objc:1.1"),
            artifactOnly(library(QStringLiteral("objc"), QStringLiteral("ca/weblite/objc/1.1/objc-1.1.jar"), 1024)));
        foreign.insert(QStringLiteral("rules"), allowOnly(QStringLiteral("osx")));
        libs.append(foreign);
        // Taken out only after library() has built its entry, so the description still names it
        // while disksUnder and layOut leave it out.
        m_foreign = files.take(foreignLibraryDisk());

        description = QJsonObject{
            {QStringLiteral("id"), m_id},
            {QStringLiteral("type"), QStringLiteral("release")},
            {QStringLiteral("mainClass"), QStringLiteral("net.minecraft.client.main.Main")},
            {QStringLiteral("assets"), indexId()},
            {QStringLiteral("downloads"), QJsonObject{{QStringLiteral("client"), client}}},
            {QStringLiteral("assetIndex"), assetIndex},
            {QStringLiteral("logging"),
             QJsonObject{{QStringLiteral("client"),
                          QJsonObject{{QStringLiteral("argument"), QStringLiteral("-Dlog4j.configurationFile=${path}")},
                                      {QStringLiteral("file"), logFile},
                                      {QStringLiteral("type"), QStringLiteral("log4j2-xml")}}}}},
            {QStringLiteral("libraries"), libs}};

        manifest = QJsonObject{
            {QStringLiteral("latest"), QJsonObject{{QStringLiteral("release"), m_id}}},
            {QStringLiteral("versions"),
             QJsonArray{QJsonObject{{QStringLiteral("id"), m_id},
                                    {QStringLiteral("type"), QStringLiteral("release")},
                                    {QStringLiteral("url"), server.url(descriptionPath())},
                                    {QStringLiteral("releaseTime"), QStringLiteral("2024-01-01T00:00:00+00:00")}}}}};
    }

public:
    // Pass this to requestsTo after an install; a count of 0 shows that the rule for the other
    // system was obeyed.
    QString foreignUrlPath() const { return m_foreign.urlPath; }

private:
    QString m_id;
    File m_foreign;
};
