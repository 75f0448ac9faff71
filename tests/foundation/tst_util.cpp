/*
 * Checks the util helpers that format sizes and counts, derive player UUIDs, take version ids
 * apart, name the machine, check files and report free space. Qt Test pairs a slot with the one of
 * the same name ending in _data: the _data slot fills a table, and the test slot runs once per row
 * and fetches the columns by name. A column's name and type must therefore match its QFETCH, or
 * the run aborts. The expected strings are exact, so a change of rounding, unit or spacing in a
 * helper shows up as a failed row.
 */
#include "foundation/Util.h"
#include "foundation/FreeSpace.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

// The class has no data members, so no slot depends on another having run first.
class UtilTest : public QObject {
    Q_OBJECT

private slots:
    // Units step by 1024, and the rows sit on both sides of each rule. Plain bytes carry no
    // decimals (1023 stays "1023 B"), scaled values below 100 carry one (1536 / 1024 = "1.5 KB"),
    // and values from 100 up carry none.
    void formatBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0 B");
        QTest::newRow("512") << qint64(512) << QStringLiteral("512 B");
        QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 B");
        QTest::newRow("1024") << qint64(1024) << QStringLiteral("1.0 KB");
        QTest::newRow("1536") << qint64(1536) << QStringLiteral("1.5 KB");
        // 102400 / 1024 is exactly 100, so the decimal goes. The row after it is 102359 / 1024 =
        // 99.96, still below 100 when the number of decimals is picked, which is why it keeps one
        // and rounds to "100.0".
        QTest::newRow("100 KB") << qint64(102400) << QStringLiteral("100 KB");
        // 99.96 KB: decimals chosen before rounding
        QTest::newRow("99.96 KB") << qint64(102359) << QStringLiteral("100.0 KB");
        QTest::newRow("100 MB") << qint64(104857600) << QStringLiteral("100 MB");
        // The cast on the first factor makes the whole product 64-bit; 5 * 1024 * 1024 * 1024 in
        // int would overflow.
        QTest::newRow("5 GiB") << qint64(5) * 1024 * 1024 * 1024 << QStringLiteral("5.0 GB");
        // TB is the last unit: a value of 2048 TB stays in it and does not move up to another.
        QTest::newRow("2048 TB") << qint64(2048) * 1024 * 1024 * 1024 * 1024 << QStringLiteral("2048 TB");
    }
    void formatBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(util::formatBytes(bytes), text);
    }

    // The fine form keeps four decimals even from 100 up (150 MiB gives "150.0000 MB", where
    // formatBytes would give none), while plain bytes still have no decimals.
    void formatBytesFine()
    {
        QCOMPARE(util::formatBytesFine(512), QStringLiteral("512 B"));
        QCOMPARE(util::formatBytesFine(1536), QStringLiteral("1.5000 KB"));
        QCOMPARE(util::formatBytesFine(qint64(150) * 1024 * 1024), QStringLiteral("150.0000 MB"));
    }

    // Counts below 10000 are printed as they are, then the unit is 万 (10^4) and from 10^8 on 亿,
    // with one decimal. A negative count gets no unit however large its magnitude, so -12345 stays
    // plain.
    void formatCount_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << qint64(-12345) << QStringLiteral("-12345");
        QTest::newRow("9999") << qint64(9999) << QStringLiteral("9999");
        QTest::newRow("10000") << qint64(10000) << QStringLiteral("1.0万");
        QTest::newRow("12345") << qint64(12345) << QStringLiteral("1.2万");
        // 99999 / 10000 = 9.9999, which one decimal rounds up to "10.0".
        QTest::newRow("99999") << qint64(99999) << QStringLiteral("10.0万");
        QTest::newRow("100000000") << qint64(100000000) << QStringLiteral("1.0亿");
        QTest::newRow("123456789") << qint64(123456789) << QStringLiteral("1.2亿");
    }
    void formatCount()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(util::formatCount(count), text);
    }

    // The name is hashed exactly as given: case, outer blanks and an empty name all count. The
    // last two rows hold characters of several UTF-8 bytes, so hashing a narrower encoding would
    // fail them.
    void offlineUuid_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Steve") << QStringLiteral("Steve");
        QTest::newRow("steve") << QStringLiteral("steve");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks kept") << QStringLiteral(" Steve ");
        QTest::newRow("chinese") << QStringLiteral("玩家一号");
        QTest::newRow("emoji") << QStringLiteral("A\U0001F600");
    }
    void offlineUuid()
    {
        QFETCH(QString, name);
        const QString uuid = util::offlineUuid(name);
        QCOMPARE(uuid.size(), 36);
        // Besides lower-case hex and hyphens, the pattern pins the two digits that are not free:
        // the third group starts with version 3 (a name-based MD5 UUID) and the fourth with a
        // variant digit from 8 to b.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-3[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(uuid)
                    .hasMatch());
        QCOMPARE(util::offlineUuid(name), uuid);

        // Every digit but the two fixed ones is the MD5 of the UTF-8 text.
        QString hex = QString::fromLatin1(
            QCryptographicHash::hash("OfflinePlayer:" + name.toUtf8(), QCryptographicHash::Md5).toHex());
        const QString digits = QString(uuid).remove(QLatin1Char('-'));
        // With the hyphens removed, the 32 digits line up with the MD5 hex. Index 12 is the
        // version digit and index 16 the variant digit, so these two are left out here.
        for (int i = 0; i < 32; ++i) {
            if (i != 12 && i != 16)
                QCOMPARE(digits.at(i), hex.at(i));
        }
        // The variant digit keeps 8..b and turns every other digit into 'a'.
        const QChar v = hex.at(16);
        QCOMPARE(digits.at(16), QStringLiteral("89ab").contains(v) ? v : QLatin1Char('a'));
    }

    void offlineUuidKnownValues()
    {
        // Names differing only in case differ; a name whose digest has 'c'
        // at the variant digit gets 'a', not '8' (the worlds' own rule).
        QVERIFY(util::offlineUuid(QStringLiteral("Steve")) != util::offlineUuid(QStringLiteral("steve")));
        // The loop tries p0, p1 and so on until a digest has 'c' at index 16, and ends at the
        // first hit. About one digest in sixteen does, so 200 names are ample.
        int forced = 0;
        for (int i = 0; i < 200 && forced == 0; ++i) {
            const QString name = QStringLiteral("p%1").arg(i);
            const QByteArray hex =
                QCryptographicHash::hash("OfflinePlayer:" + name.toUtf8(), QCryptographicHash::Md5).toHex();
            if (hex.at(16) == 'c') {
                // Index 19 of the full UUID is digit 16 plus the three hyphens before it.
                QCOMPARE(util::offlineUuid(name).at(19), QLatin1Char('a'));
                ++forced;
            }
        }
        // Without this check the test would pass even if no name had reached the comparison above.
        QVERIFY(forced > 0);
    }

    // The base id is the text in front of the loader marker, and the loader name comes back in its
    // display spelling. An id without a marker is its own base and has an empty loader name.
    void versionIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("hasSuffix");
        QTest::addColumn<QString>("loader");
        QTest::newRow("vanilla") << QStringLiteral("1.20.1") << QStringLiteral("1.20.1") << false << QString();
        QTest::newRow("forge") << QStringLiteral("1.20.1-forge-47.2.0") << QStringLiteral("1.20.1") << true
                               << QStringLiteral("Forge");
        QTest::newRow("neoforge") << QStringLiteral("1.20.5-neoforge-20.5.1") << QStringLiteral("1.20.5") << true
                                  << QStringLiteral("NeoForge");
        QTest::newRow("fabric") << QStringLiteral("1.21.4-fabric-0.16.9") << QStringLiteral("1.21.4") << true
                                << QStringLiteral("Fabric");
        QTest::newRow("quilt") << QStringLiteral("1.20.1-quilt-0.26") << QStringLiteral("1.20.1") << true
                               << QStringLiteral("Quilt");
        // Cutting at a marker that starts the id would leave nothing, so the id stays whole as its
        // own base, though the loader is still recognised.
        QTest::newRow("suffix at start") << QStringLiteral("-fabric-1.20") << QStringLiteral("-fabric-1.20") << true
                                         << QStringLiteral("Fabric");
        QTest::newRow("case sensitive") << QStringLiteral("1.20.1-Forge-47") << QStringLiteral("1.20.1-Forge-47")
                                        << false << QString();
        // Fabric is looked for ahead of Forge, not whichever marker comes first in the text. The
        // cut is made at "-fabric-", so the base keeps "-forge-1".
        QTest::newRow("fabric before forge") << QStringLiteral("1.20-forge-1-fabric-2") << QStringLiteral("1.20-forge-1")
                                             << true << QStringLiteral("Fabric");
    }
    void versionIds()
    {
        QFETCH(QString, id);
        QFETCH(QString, base);
        QFETCH(bool, hasSuffix);
        QFETCH(QString, loader);
        QCOMPARE(util::baseVersionId(id), base);
        QCOMPARE(util::hasLoaderSuffix(id), hasSuffix);
        QCOMPARE(util::loaderNameOf(id), loader);
    }

    // The rows mark the edges between Java 8, 16, 17 and 21: 1.16.5 to 1.17, 1.17.1 to 1.18.2, and
    // 1.20.4 to 1.20.5. Snapshot ids such as 21w37a are placed as well, loader suffixes and outer
    // blanks do not matter, and ids that give no version, such as "abc", fall back to 8.
    void requiredJavaMajor_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("major");
        for (const char* id : {"1.16.5", "1.12.2", "1.8.9", "1.7.10", "", "abc", "17w43a", "b1.7.3"})
            QTest::newRow(id) << QString::fromLatin1(id) << 8;
        for (const char* id : {"1.17", "1.17.1"})
            QTest::newRow(id) << QString::fromLatin1(id) << 16;
        for (const char* id : {"1.18.2", "1.20.1", "1.20.4", "21w37a", "1.20.1-forge-47.2.0", " 1.19.4 "})
            QTest::newRow(id) << QString::fromLatin1(id) << 17;
        for (const char* id : {"1.20.5", "1.20.6", "1.21.4", "25.1", "26.4", "23w45a", "1.20.5-neoforge-20.5.1", "25",
                               "26.1-pre1"})
            QTest::newRow(id) << QString::fromLatin1(id) << 21;
        // The first number does not fit in 32 bits. It gets the fallback of 8, not the 21 that
        // other large leading numbers such as 26.4 get.
        QTest::newRow("huge numbers") << QStringLiteral("99999999999.1") << 8;
    }
    void requiredJavaMajor()
    {
        QFETCH(QString, id);
        QFETCH(int, major);
        QCOMPARE(util::requiredJavaMajor(id), major);
    }

    void machineNames()
    {
        // These two values tie the test to Linux; on another platform the slot fails by design of
        // its expectations.
        QCOMPARE(util::osName(), QStringLiteral("linux"));
        QCOMPARE(util::pathListSeparator(), QStringLiteral(":"));
        QVERIFY(QStringList({QStringLiteral("x64"), QStringLiteral("arm64"), QStringLiteral("x86")})
                    .contains(util::archName()));
#if defined(__x86_64__)
        QCOMPARE(util::archName(), QStringLiteral("x64"));
#elif defined(__aarch64__)
        QCOMPARE(util::archName(), QStringLiteral("arm64"));
#endif
        const QStringList popular = util::popularGameVersions();
        QCOMPARE(popular.size(), 25);
        QCOMPARE(popular.first(), QStringLiteral("26.4"));
        // The 2025 releases, newest first, where year numbers never were.
        QCOMPARE(popular.mid(3, 9), QStringList({"26.1", "1.21.11", "1.21.10", "1.21.9", "1.21.8", "1.21.7", "1.21.6",
                                                 "1.21.5", "1.21.4"}));
        QCOMPARE(popular.last(), QStringLiteral("1.7.10"));
    }

    void fileChecks()
    {
        const QString dir = QDir::tempPath();
        const QString path = dir + QStringLiteral("/abc.bin");
        {
            // The inner block closes the file, which flushes the three bytes to disk before they
            // are hashed.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("abc");
        }
        const QString sha = QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d");
        QCOMPARE(util::fileSha1(path), sha);
        // The size and the hash are separate checks: a size of 0 or an empty hash skips its own
        // check, and the hash is compared without regard to case.
        QVERIFY(util::verifyFile(path, sha, 3));
        QVERIFY(util::verifyFile(path, sha.toUpper(), 0));
        QVERIFY(util::verifyFile(path, QString(), 0));
        QVERIFY(!util::verifyFile(path, sha, 4));
        QVERIFY(!util::verifyFile(path, QStringLiteral("0000000000000000000000000000000000000000"), 3));
        // Even with both checks skipped the path must be a regular file, so a folder and a missing
        // path fail.
        QVERIFY(!util::verifyFile(dir, QString(), 0));
        QVERIFY(!util::verifyFile(dir + QStringLiteral("/missing"), QString(), 0));
        QVERIFY(util::fileSha1(dir + QStringLiteral("/missing")).isEmpty());
        QVERIFY(util::fileSha1(dir).isEmpty());

        // Larger than one read chunk, so the streaming path is exercised.
        const QString big = dir + QStringLiteral("/big.bin");
        // 700 * 1024 + 17 = 716817 bytes; the odd 17 makes the last read a partial one for any
        // chunk size that is a multiple of 1024.
        QByteArray bytes(700 * 1024 + 17, 'x');
        {
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        QCOMPARE(util::fileSha1(big),
                 QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
    }

    void ensureDir()
    {
        const QString path = QDir::tempPath() + QStringLiteral("/a/b/c");
        util::ensureDir(path);
        QVERIFY(QFileInfo(path).isDir());
        util::ensureDir(QString()); // nothing happens, nothing breaks
        // Looks in the working directory, where the folders would turn up if the path above had
        // been taken as relative.
        QVERIFY(!QFileInfo::exists(QDir::currentPath() + QStringLiteral("/a")));
    }

    // The free-space figure of a folder still to be made is its nearest
    // existing parent's; a path that names nothing gives "unknown", never 0.
    void bytesAvailableAnswersForFoldersStillToBeMade()
    {
        QTemporaryDir box;
        const qint64 here = util::bytesAvailable(box.path());
        QVERIFY(here > 0);
        const qint64 later = util::bytesAvailable(box.filePath(QStringLiteral("not/yet/made")));
        QVERIFY(later > 0);
        QVERIFY(qAbs(later - here) < (qint64(1) << 30));   // the same file system, give or take other writers
        // Asking for the figure must not create the folders it asks about.
        QVERIFY(!QFileInfo::exists(box.filePath(QStringLiteral("not"))));
        QCOMPARE(util::bytesAvailable(QString()), qint64(-1));
    }
};

// Q_OBJECT in a .cpp file needs its moc output included after the class, as below, or the
// meta-object code is missing at link time.
VR_TEST_MAIN(UtilTest)
#include "tst_util.moc"
