#pragma once

#include "tests/support/FixtureServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

// Loopback stand-ins for the mod platforms, each service on its own address:
// the Modrinth API (v2) and its CDN, and the CurseForge API mirror, which
// also serves the files of the two CurseForge CDN origins (those origins are
// rewritten to the mirror and never contacted). They serve a small catalogue
// in the services' JSON shapes, extra fields included:
//
//   ModPlatformStandIn platforms;
//   env.pointServices(platforms.serviceEntries());
//   ModPlatformStandIn::Project sodium{"AANobbMI", "sodium", "Sodium"};
//   sodium.versions << ModPlatformStandIn::version("v2", {"1.20.1"}, {"fabric"}, "sodium-0.5.jar");
//   platforms.addProject(sodium);
//
// Routes that a test adds itself (an exact path on one of the servers) win
// over the catalogue's prefix routes, which is how faults are put in.
class ModPlatformStandIn {
public:
    struct File {
        QString name;
        QByteArray bytes;
        bool primary = true;
        QString sha1() const;
    };
    struct Dependency {
        QString projectId;   // empty: sent as null
        QString versionId;   // empty: sent as null
        QString type = QStringLiteral("required");
        Dependency() = default;
        Dependency(const QString& project, const QString& version, const QString& kind = QStringLiteral("required"))
            : projectId(project), versionId(version), type(kind) {}
    };
    struct Version {
        QString id;
        QString number;
        QStringList gameVersions;
        QStringList loaders;
        QList<File> files;
        QList<Dependency> dependencies;
        QString projectId;   // filled by addProject
    };
    struct Project {
        Project() = default;
        Project(const QString& id_, const QString& slug_, const QString& title_, const QString& type_ = QStringLiteral("mod"))
            : id(id_), slug(slug_), title(title_), type(type_) {}
        QString id;
        QString slug;
        QString title;
        QString type = QStringLiteral("mod");
        QList<Version> versions;   // newest first, as the service lists them
    };

    struct CurseForgeFile {
        qint64 id = 0;
        QString name;
        QByteArray bytes;
        int releaseType = 1;        // 1 release, 2 beta, 3 alpha
        QStringList gameVersions;   // "1.20.1", "Fabric", "Client", ...
        bool available = true;
        bool nullUrl = false;
        bool mediaHost = false;     // address on the media-files origin instead of the edge
        QList<qint64> requiredMods; // relationType 3
        QList<qint64> optionalMods; // relationType 2
        QString sha1() const;
    };
    struct CurseForgeMod {
        CurseForgeMod() = default;
        CurseForgeMod(qint64 id_, const QString& slug_, const QString& name_) : id(id_), slug(slug_), name(name_) {}
        qint64 id = 0;
        QString slug;
        QString name;
        QList<CurseForgeFile> files;   // newest first
    };

    ModPlatformStandIn();

private:
    // Declared before the servers, so they outlive the server threads that
    // read them (members are destroyed in reverse order).
    mutable QMutex m_lock;
    QList<Project> m_projects;
    QList<CurseForgeMod> m_mods;

public:
    FixtureServer modrinth{QStringLiteral("127.0.0.5")};
    FixtureServer cdn{QStringLiteral("127.0.0.6")};
    FixtureServer curseforge{QStringLiteral("127.0.0.7")};

    // The two CurseForge CDN origins (addresses nothing listens on).
    static QString curseForgeEdge() { return QStringLiteral("http://127.0.0.8:9"); }
    static QString curseForgeMedia() { return QStringLiteral("http://127.0.0.9:9"); }

    // Entries for TestEnv::pointServices.
    QJsonObject serviceEntries() const;

    // A version with one primary file of deterministic bytes (size bytes).
    static Version version(const QString& id, const QStringList& gameVersions, const QStringList& loaders,
                           const QString& fileName, int size = 2048);
    static QByteArray filler(const QString& name, int size);

    void addProject(const Project& project);
    void addCurseForgeMod(const CurseForgeMod& mod);
    void clearCatalogue();
    // Back to the catalogue's own routes: drops the routes tests added, the
    // catalogue and the request logs.
    void reset();

    // The CDN path of a Modrinth file, and the mirror path of a CurseForge file.
    static QString filePath(const Version& version, const File& file);
    static QString curseForgeFilePath(const CurseForgeFile& file);

    // JSON of the catalogue, as the services answer.
    QJsonObject versionJson(const Version& version) const;
    QJsonObject curseForgeFileJson(const CurseForgeMod& mod, const CurseForgeFile& file) const;

    // Every logged request on all three servers.
    QList<FixtureRequest> allRequests() const;
    void clearLogs();

private:
    FixtureResponse answerModrinth(const FixtureRequest& request);
    FixtureResponse answerCurseForge(const FixtureRequest& request);
    FixtureResponse answerCdn(const FixtureRequest& request);
    const Project* findProject(const QString& idOrSlug) const;
};
