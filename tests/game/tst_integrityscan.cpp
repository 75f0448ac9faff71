/*
 * Checks that the scan finds damaged or missing files in a game folder and reports them with the
 * right category, text and progress. Samples are written to disk, then integrity::archiveProblem
 * judges one archive or integrity::scan goes through the folder, and the result is compared with
 * fixed values. init() resets the shared folder before each test and each data row, so the counts
 * cover only what that test writes. Tests that need a version lay out a GameHost and point the
 * services at it before they scan.
 */
#include "foundation/RiviviziConfig.h"
#include "foundation/Zip.h"
#include "game/IntegrityScan.h"
#include "game/VersionManager.h"
#include "tests/game/FreshGameDir.h"
#include "tests/game/GameHost.h"
#include "tests/support/TestMain.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestIntegrityScan : public QObject {
    Q_OBJECT

private:
    // Declared ahead of m_folder, so it is built before the folder and destroyed after it.
    TestEnv m_env;
    FreshGameDir m_folder;

    QString game(const QString& rel) const { return m_folder.path(rel); }

    // Returns the bytes of a real archive. Its 5000 bytes of filler are stored, so a cut at half
    // length or at 300 bytes drops the directory at the end. The scratch folder deletes itself on
    // return, which is why the content is handed out and not the path.
    static QByteArray validZip()
    {
        QTemporaryDir scratch;
        const QString path = scratch.path() + QStringLiteral("/valid.zip");
        zip::writeStored(path, {{QStringLiteral("fabric.mod.json"), QByteArrayLiteral("{\"id\":\"x\"}")},
                                {QStringLiteral("a/b.class"), GameHost::filler(QStringLiteral("class"), 5000)}});
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    // A zip without entries is just its end record: 4 signature bytes and 18 zero bytes make 22,
    // the smallest size a zip can have.
    static QByteArray emptyZip()
    {
        QByteArray end("PK\x05\x06", 4);
        end.append(QByteArray(18, '\0'));
        return end;
    }

    // The pointer leads into the report's own list, so it is good only while that report lives
    // unchanged. Null means that no issue has this path.
    static const IntegrityIssue* issueAt(const IntegrityReport& report, const QString& path)
    {
        for (const IntegrityIssue& i : report.issues) {
            if (i.path == path)
                return &i;
        }
        return nullptr;
    }

private slots:
    void init() { QVERIFY(m_folder.reset()); }

    void archiveProblems_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // An empty text means the archive is accepted.
        QTest::addColumn<QString>("problem");
        const QByteArray zip = validZip();
        QTest::newRow("whole zip") << zip << QString();
        QTest::newRow("empty zip of 22 bytes") << emptyZip() << QString();
        QTest::newRow("empty file") << QByteArray() << QStringLiteral("空文件，下载未完成");
        // 4 + 17 = 21 bytes, one short of the smallest zip. The signature is valid, so the row
        // also shows that size is judged before the header.
        QTest::newRow("21 bytes") << QByteArray("PK\x03\x04", 4) + QByteArray(17, 'x') << QStringLiteral("文件过小，不是完整压缩包");
        QTest::newRow("not a zip") << QByteArray(4096, 'a') << QStringLiteral("不是有效的 jar / zip 文件");
        // With 39 bytes the page is past the size check, so the missing signature is what gets
        // reported.
        QTest::newRow("html error page") << QByteArray("<html><body>404 Not Found</body></html>")
                                         << QStringLiteral("不是有效的 jar / zip 文件");
        QTest::newRow("damaged header") << QByteArray("PK\x01\x02", 4) + QByteArray(100, '\0')
                                        << QStringLiteral("压缩包头部损坏");
        QTest::newRow("cut off in the middle") << zip.left(zip.size() / 2)
                                               << QStringLiteral("压缩包不完整（缺结尾目录，多为下载中断）");
        // An end record further back than the 65557-byte tail does not count.
        QTest::newRow("end record too far back") << zip + QByteArray(70000, 'z')
                                                 << QStringLiteral("压缩包不完整（缺结尾目录，多为下载中断）");
    }

    void archiveProblems()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        const QString path = m_folder.root() + QStringLiteral("/sample.jar");
        GameHost::writeFile(path, bytes);
        QCOMPARE(integrity::archiveProblem(path), problem);
    }

    // Eight entries are laid out and five count as packs. Switched-off files are checked like the
    // others, while a zip in mods, a text file and a folder named like a jar give neither a count
    // nor an issue.
    void archiveFoldersAndFilters()
    {
        const QByteArray zip = validZip();
        GameHost::writeFile(game(QStringLiteral("mods/a-good.jar")), zip);
        GameHost::writeFile(game(QStringLiteral("mods/b-cut.jar")), zip.left(300));
        GameHost::writeFile(game(QStringLiteral("mods/c-off.jar.disabled")), QByteArray());
        GameHost::writeFile(game(QStringLiteral("mods/readme.zip")), QByteArray());   // not a mod file
        GameHost::writeFile(game(QStringLiteral("mods/notes.txt")), QByteArray());
        QDir().mkpath(game(QStringLiteral("mods/folder.jar")));
        GameHost::writeFile(game(QStringLiteral("shaderpacks/shader.zip")), QByteArray("nope, not a zip"));
        GameHost::writeFile(game(QStringLiteral("resourcepacks/pack.zip.disabled")), emptyZip());

        const IntegrityReport report = integrity::scan({}, {});
        QCOMPARE(report.versions, 0);
        QCOMPARE(report.packs, 5);
        QVERIFY(report.warnings.isEmpty());
        // The indexes below rely on the order: mods before shaderpacks, and by file name within
        // mods.
        QCOMPARE(report.issues.size(), 3);
        const IntegrityIssue& cut = report.issues.at(0);
        QCOMPARE(cut.category, QStringLiteral("模组"));
        QCOMPARE(cut.name, QStringLiteral("b-cut.jar"));
        QCOMPARE(cut.path, game(QStringLiteral("mods/b-cut.jar")));
        QCOMPARE(cut.problem, QStringLiteral("压缩包不完整（缺结尾目录，多为下载中断）"));
        // No version lists this archive, so there is no size to compare with and nothing to fetch
        // again. -1 marks the unknown size.
        QCOMPARE(cut.expectedSize, qint64(-1));
        QVERIFY(!cut.repairable);
        QVERIFY(cut.versionId.isEmpty());
        QCOMPARE(report.issues.at(1).name, QStringLiteral("c-off.jar.disabled"));
        QCOMPARE(report.issues.at(1).problem, QStringLiteral("空文件，下载未完成"));
        QCOMPARE(report.issues.at(2).category, QStringLiteral("光影"));
        QCOMPARE(report.issues.at(2).problem, QStringLiteral("文件过小，不是完整压缩包"));
    }

    void javaSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("flagged");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blank") << QStringLiteral("   ") << false;
        // The test body fills in %1 after init() has reset the folder. The spaces around the path
        // must be ignored for the file to be found.
        QTest::newRow("existing file with spaces") << QStringLiteral("  %1/bin/java  ") << false;
        QTest::newRow("a folder") << QStringLiteral("%1/bin") << true;
        QTest::newRow("nothing there") << QStringLiteral("%1/bin/javaw") << true;
    }

    void javaSetting()
    {
        QFETCH(QString, setting);
        QFETCH(bool, flagged);
        GameHost::writeFile(m_folder.root() + QStringLiteral("/jdk/bin/java"), QByteArrayLiteral("#!/bin/sh\n"));
        // arg() is called only where a marker is present, because it warns when there is nothing
        // to replace.
        const QString value = setting.contains(QLatin1String("%1")) ? setting.arg(m_folder.root() + QStringLiteral("/jdk"))
                                                                    : setting;
        RiviviziConfig::instance().javaPath = value;
        const IntegrityReport report = integrity::scan({}, {});
        QCOMPARE(report.issues.size(), flagged ? 1 : 0);
        if (flagged) {
            const IntegrityIssue& java = report.issues.first();
            QCOMPARE(java.category, QStringLiteral("运行环境"));
            QCOMPARE(java.name, QStringLiteral("Java 可执行文件"));
            QCOMPARE(java.path, value);
            QCOMPARE(java.problem, QStringLiteral("路径不存在，启动时无法使用"));
            QVERIFY(!java.repairable);
        }
    }

    void versionFiles()
    {
        GameHost host;
        host.layOut(m_folder.dir());
        m_env.pointServices(host.serviceEntries());
        const QString flipped = host.libraryDisks().at(0);
        const QString cut = host.jarDisk();
        const QString gone = host.assetDisks().at(4);
        const QString flippedAsset = host.assetDisks().at(9);
        // Flipping shows up only in the SHA1, truncating as a wrong size and removal as a missing
        // file. host.files still holds the undamaged content, so the expected sizes are taken from
        // there.
        FreshGameDir::damage(game(flipped), QStringLiteral("flip"));
        FreshGameDir::damage(game(flippedAsset), QStringLiteral("flip"));
        FreshGameDir::damage(game(cut), QStringLiteral("truncate"));
        FreshGameDir::damage(game(gone), QStringLiteral("remove"));

        // An id without a description still counts as a scanned version, but it yields a warning
        // and no issue, and the other version is checked as usual.
        const IntegrityReport report = integrity::scan({host.id(), QStringLiteral("ghost")}, {});
        QCOMPARE(report.versions, 2);
        QCOMPARE(report.warnings,
                 QStringList{QStringLiteral("版本 ghost 的描述文件缺失或损坏，无法核对它的文件清单")});
        QCOMPARE(report.issues.size(), 4);
        struct Want {
            QString rel;
            QString problem;
            QString name;
        };
        const QList<Want> wants{{cut, QStringLiteral("大小不符，下载不完整"), QStringLiteral("客户端")},
                                {flipped, QStringLiteral("校验失败，SHA1 不匹配"), QStringLiteral("com.example:alpha:1.0")},
                                {gone, QStringLiteral("文件缺失"), QString()},
                                {flippedAsset, QStringLiteral("校验失败，SHA1 不匹配"), QString()}};
        // Issues are looked up by path, so their order is left open here. An empty name skips the
        // name check.
        for (const Want& w : wants) {
            const IntegrityIssue* issue = issueAt(report, game(w.rel));
            QVERIFY2(issue, qPrintable(w.rel));
            QCOMPARE(issue->category, QStringLiteral("游戏文件"));
            QCOMPARE(issue->versionId, host.id());
            QCOMPARE(issue->problem, w.problem);
            QCOMPARE(issue->expectedSize, qint64(host.files[w.rel].bytes.size()));
            QVERIFY(issue->repairable);
            if (!w.name.isEmpty())
                QCOMPARE(issue->name, w.name);
        }
        // The repair list is the quick one: the asset of the right size with
        // damaged content is not in it.
        QStringList repairDests;
        for (const DownloadJob& j : integrity::repairJobs(host.id()))
            repairDests.append(j.dest);
        // The flipped library is listed, unlike the flipped asset, so content still matters for
        // libraries in the quick check.
        QCOMPARE(repairDests, (QStringList{game(cut), game(flipped), game(gone)}));
    }

    // The total grows as work is found: the version gives {0, 1}, its ten files {2, 2} to {11,
    // 11}, and the three archives {11, 12}, {12, 13} and {13, 14}. For an archive, done leaves out
    // the one being named, so the last pair stops at 13 of 1 + 10 + 3 = 14.
    void counters()
    {
        GameHost host(3);   // 10 candidate files: jar, 4 libraries, index, log, 3 assets
        host.layOut(m_folder.dir());
        m_env.pointServices(host.serviceEntries());
        const QByteArray zip = validZip();
        GameHost::writeFile(game(QStringLiteral("mods/one.jar")), zip);
        GameHost::writeFile(game(QStringLiteral("mods/two.jar")), zip);
        GameHost::writeFile(game(QStringLiteral("resourcepacks/three.zip")), zip);

        QList<QPair<int, int>> seen;
        QStringList texts;
        const IntegrityReport report = integrity::scan({host.id()}, [&](int done, int total, const QString& text) {
            seen.append({done, total});
            texts.append(text);
        });
        QVERIFY(report.issues.isEmpty());
        QCOMPARE(report.packs, 3);
        QList<QPair<int, int>> expected{{0, 1}};
        for (int i = 2; i <= 11; ++i)
            expected.append({i, i});
        expected << qMakePair(11, 12) << qMakePair(12, 13) << qMakePair(13, 14);
        QCOMPARE(seen, expected);
        QCOMPARE(texts.first(), QStringLiteral("版本 %1").arg(host.id()));
        QCOMPARE(texts.at(1), QStringLiteral("核对 %1 的文件").arg(host.id()));
        QCOMPARE(texts.last(), QStringLiteral("three.zip"));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included after it.
VR_TEST_MAIN(TestIntegrityScan)
#include "tst_integrityscan.moc"
