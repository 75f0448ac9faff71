/*
 * Lays out a fixture version and a loader profile that inherits from it, removes or truncates
 * chosen files, and compares what versioncompleteness::check() reports as missing with the paths
 * the row expects. Rows hold paths below the game folder, which become full paths when the test
 * touches the disk or builds the expected list. Both versions must be laid out before anything is
 * removed, because a removal that finds no file fails the test. A last case covers two
 * descriptions that inherit from each other.
 */
#include "game/VersionCompleteness.h"
#include "game/VersionManager.h"
#include "tests/game/FreshGameDir.h"
#include "tests/game/GameHost.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

// A listed version is complete when the files its launch needs are on disk;
// these cases lay out a finished install and take files away.
class TestVersionCompleteness : public QObject {
    Q_OBJECT

    TestEnv m_env;
    FreshGameDir m_folder;
    GameHost m_host{3, QStringLiteral("127.0.0.2"), QStringLiteral("1.20.4-fixture")};

    static QString loaderId() { return QStringLiteral("1.20.4-fixture-loader"); }
    // Follows from the library name in layOutLoader(): net.example:loader:0.1 becomes
    // net/example/loader/0.1/loader-0.1.jar below libraries. Change both together, or the loader
    // rows remove a file the check does not look for.
    static QString loaderLibrary() { return QStringLiteral("libraries/net/example/loader/0.1/loader-0.1.jar"); }

    // A loader profile on top of the fixture version with one library of its own.
    void layOutLoader(const QString& parent) const
    {
        // Gives neither a size nor a hash, so the four bytes written as the jar are enough for the
        // row that expects a complete loader.
        const QJsonObject library{{QStringLiteral("name"), QStringLiteral("net.example:loader:0.1")},
                                  {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/")}};
        const QJsonObject description{{QStringLiteral("id"), loaderId()},
                                      {QStringLiteral("inheritsFrom"), parent},
                                      {QStringLiteral("type"), QStringLiteral("fabric")},
                                      {QStringLiteral("libraries"), QJsonArray{library}}};
        GameHost::writeFile(m_folder.path(QStringLiteral("versions/%1/%1.json").arg(loaderId())),
                            QJsonDocument(description).toJson());
        GameHost::writeFile(m_folder.path(loaderLibrary()), QByteArrayLiteral("PK\x05\x06"));
    }

private slots:
    // Runs ahead of each data row too, so what one row removes does not carry over to the next.
    void init() { QVERIFY(m_folder.reset()); }

    void judgesByTheFilesOnDisk_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("removed");   // below the game folder; "cut:" truncates instead
        QTest::addColumn<QStringList>("missing");   // what the check names, below the game folder

        // Only names are worked out here: the data function runs before init() and before any
        // version is laid out.
        const QString id = m_host.id();
        const QString jar = m_host.jarDisk();
        const QString alpha = QStringLiteral("libraries/com/example/alpha/1.0/alpha-1.0.jar");
        const QString beta = QStringLiteral("libraries/com/example/beta/2.1/beta-2.1.jar");
        // This path and the next end in natives-linux, so their rows expect the check to choose
        // the Linux natives.
        const QString natives = QStringLiteral("libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar");
        const QString classifier = QStringLiteral("libraries/org/lwjgl/lwjgl-glfw/3.2.2/lwjgl-glfw-3.2.2-natives-linux.jar");
        const QString index = m_host.indexDisk();

        QTest::newRow("all present, no install marker") << id << QStringList() << QStringList();
        QTest::newRow("jar missing") << id << QStringList{jar} << QStringList{jar};
        QTest::newRow("a library missing") << id << QStringList{alpha} << QStringList{alpha};
        QTest::newRow("a library cut short") << id << QStringList{"cut:" + beta} << QStringList{beta};
        QTest::newRow("natives jar missing") << id << QStringList{natives} << QStringList{natives};
        QTest::newRow("natives classifier missing") << id << QStringList{classifier} << QStringList{classifier};
        QTest::newRow("asset index missing") << id << QStringList{index} << QStringList{index};
        // The order counts, because the lists are compared element by element: the version's jar
        // first, then the libraries, then the asset index.
        QTest::newRow("only the description left")
            << id << QStringList{jar, alpha, beta, natives, classifier, index}
            << QStringList{jar, alpha, beta, natives, classifier, index};
        // The repair before a launch fetches these; they do not make a version unusable.
        QStringList assets = m_host.assetDisks();
        assets << m_host.logDisk();
        QTest::newRow("assets and log configuration missing") << id << assets << QStringList();
        // The loader's folder gets a description but no jar, and that is complete: the jar it
        // needs is the parent's, as the next row shows.
        QTest::newRow("loader, all present") << loaderId() << QStringList() << QStringList();
        QTest::newRow("loader, parent jar missing") << loaderId() << QStringList{jar} << QStringList{jar};
        QTest::newRow("loader, own library missing") << loaderId() << QStringList{loaderLibrary()}
                                                     << QStringList{loaderLibrary()};
        // One entry is expected: the description that could not be followed, and no guesses about
        // what it would have asked for.
        QTest::newRow("loader, parent description missing")
            << loaderId() << QStringList{QStringLiteral("versions/%1/%1.json").arg(id)}
            << QStringList{QStringLiteral("versions/%1/%1.json").arg(id)};
    }

    void judgesByTheFilesOnDisk()
    {
        QFETCH(QString, version);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, missing);
        m_host.layOut(m_folder.dir());
        layOutLoader(m_host.id());
        // Rules out the marker as the reason for a complete verdict.
        QVERIFY(!QFileInfo::exists(m_folder.path(QStringLiteral("versions/%1/tessel_installed.json").arg(m_host.id()))));
        for (const QString& rel : removed) {
            // mid(4) drops the mark, so "cut:libraries/x.jar" damages libraries/x.jar. The file
            // stays in place, which a check for mere existence would accept.
            if (rel.startsWith(QLatin1String("cut:")))
                FreshGameDir::damage(m_folder.path(rel.mid(4)), QStringLiteral("truncate"));
            else
                QVERIFY2(QFile::remove(m_folder.path(rel)), qPrintable(rel));
        }
        QStringList expected;
        for (const QString& rel : missing)
            expected << m_folder.path(rel);

        const versioncompleteness::Report report = versioncompleteness::check(version);
        QCOMPARE(report.missing, expected);
        QCOMPARE(report.complete(), missing.isEmpty());
        QCOMPARE(report.missingCount(), missing.size());
        // Listed either way: the integrity check and removal need the folder.
        bool listed = false;
        // No row takes away the tested version's own description, so it has to be listed even when
        // its jar or its parent's description is gone.
        for (const VersionInfo& v : VersionManager::localVersions())
            listed = listed || v.id == version;
        QVERIFY(listed);
    }

    // Following a leads to b and back to a. The check has to come to an end and call the version
    // incomplete; which files it names is left open.
    void loopingDescriptionsAreIncomplete()
    {
        GameHost::writeFile(m_folder.path(QStringLiteral("versions/a/a.json")), R"({"id":"a","inheritsFrom":"b"})");
        GameHost::writeFile(m_folder.path(QStringLiteral("versions/b/b.json")), R"({"id":"b","inheritsFrom":"a"})");
        // With both jars on disk, a missing jar cannot be what makes the version incomplete.
        GameHost::writeFile(m_folder.path(QStringLiteral("versions/a/a.jar")), "PK");
        GameHost::writeFile(m_folder.path(QStringLiteral("versions/b/b.jar")), "PK");
        QVERIFY(!versioncompleteness::check(QStringLiteral("a")).complete());
    }
};

VR_TEST_MAIN(TestVersionCompleteness)
#include "tst_versioncompleteness.moc"
