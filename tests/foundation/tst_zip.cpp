/*
 * Exercises the zip reader and writer against three sources: archives written by zip::writeStored,
 * archives made by the system's zip and jar, and archives built byte by byte with the handzip
 * helpers so that single header fields can be wrong. Most slots save an archive, run one or more
 * readers over it, and compare both the result and the exact error text. The readers are expected
 * to check the layout before they hand out data, and extraction to leave nothing of its own behind
 * when it fails. Slots that count or list what is on disk use their own temporary folder, while
 * the others share one and keep apart by file name.
 */
#include "foundation/Zip.h"
#include "foundation/FreeSpace.h"
#include "tests/foundation/ArchiveSamples.h"
#include "tests/support/HandZip.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <sys/stat.h>
#include <QTextCodec>


namespace {

using namespace handzip;

// Returns the path so that a test can build, save and name an archive in one expression. The QFile
// closes when the function returns, so the bytes are on disk for the reader that follows.
QString saveFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// A file that cannot be opened reads as empty, so a comparison with non-empty expected bytes fails
// for it.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

using Entries = QList<QPair<QString, QByteArray>>;

// QMap iterates in key order, so the entries are written sorted by name. That is what lets a test
// compare listEntries with files.keys() without sorting.
Entries entriesOf(const QMap<QString, QByteArray>& files)
{
    Entries out;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        out.append({it.key(), it.value()});
    return out;
}

// Two stored entries where the second's local header lies inside the
// first's data: each record agrees with its own header, but the bytes of
// the second are also the first's.
QByteArray nestedEntries()
{
    const QByteArray inner = build({stored("b.txt", "hello")});
    // A local header is 30 fixed bytes followed by the name, here 5 bytes, and then 5 bytes of
    // data. The 40 bytes taken are a complete entry without its directory.
    const QByteArray innerLocal = inner.left(30 + 5 + 5);
    QByteArray outer = build({stored("a.txt", innerLocal), stored("b.txt", "hello")});
    // Point b's directory record at the copy inside a's data.
    const int bRecord = outer.lastIndexOf(QByteArray("PK\x01\x02", 4));
    // The data of a.txt starts after its own header and name, at offset 35, and the copied header
    // of b.txt is the first thing in it.
    const quint32 inside = 30 + 5;
    // Offset 42 of a directory record holds the position of the local header as four little-endian
    // bytes, so 35 becomes 23 00 00 00 in hex.
    for (int i = 0; i < 4; ++i)
        outer[bRecord + 42 + i] = char((inside >> (8 * i)) & 0xff);
    return outer;
}

// The name in the archive's first local header, read by hand.
QByteArray firstLocalName(const QByteArray& archive)
{
    // Bytes 26 and 27 hold the name's length, low byte first, and the name starts at 30. The uchar
    // casts keep a byte above 127 from turning negative where char is signed.
    return archive.mid(30, uchar(archive[26]) | (uchar(archive[27]) << 8));
}

} // namespace

// The tests that use path() share m_dir, so their archives and output folders need distinct names.
// "missing.zip" must not be created by any of them, because several tests rely on its absence.
class ZipTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void endRecordAndNumbers()
    {
        // An end record takes at least 22 bytes, so 21 bytes cannot hold one and the answer is -1.
        QCOMPARE(zip::findEndRecord(QByteArray(21, '\0')), -1);
        QByteArray end = build({});
        QCOMPARE(end.size(), 22);
        QCOMPARE(zip::findEndRecord(end), 0);
        // A signature closer than 22 bytes to the end is not an end record.
        QCOMPARE(zip::findEndRecord(end + QByteArray("PK\x05\x06", 4)), 0);
        // Neither ten bytes in front nor five bytes behind hide the record; the result is the
        // offset where its signature starts.
        QCOMPARE(zip::findEndRecord(QByteArray(10, 'x') + end + QByteArray(5, 'c')), 10);
        // Numbers are read low byte first, and a read that would run past the end gives 0 instead
        // of touching bytes outside the array.
        QCOMPARE(zip::readU32(QByteArray("\x01\x02\x03\x04", 4), 0), 0x04030201u);
        QCOMPARE(zip::readU32(QByteArray("\x01\x02\x03", 3), 0), 0u);
    }

    void decodeName_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("name");
        QTest::newRow("ascii") << QByteArray("a/b.txt") << "a/b.txt";
        QTest::newRow("utf-8") << QStringLiteral("模组/说明.txt").toUtf8() << "模组/说明.txt";
        // 0xd6 opens a two-byte UTF-8 sequence, but 0xd0 cannot continue it. The bytes are thus
        // not valid UTF-8 and are decoded as GB18030.
        QTest::newRow("gb18030") << QByteArray("\xd6\xd0\xce\xc4.txt") << "中文.txt";
        // The length of 11 is given because the array would otherwise end at the NUL inside the
        // literal.
        QTest::newRow("cut at nul") << QByteArray("lib.so\0.txt", 11) << "lib.so";
    }

    void decodeName()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, name);
        QCOMPARE(zip::decodeName(raw), name);
    }

    // The limit is twice the declared size plus 1 MiB, capped at 512 MiB: 100 gives 200 + 1048576
    // = 1048776, and 267911168 gives exactly 536870912. The largest row needs 64-bit arithmetic,
    // since doubling 0xffffffff does not fit in 32 bits.
    void entryOutputLimit_data()
    {
        QTest::addColumn<quint32>("declared");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("zero") << 0u << qint64(1048576);
        QTest::newRow("small") << 100u << qint64(1048776);
        QTest::newRow("exactly the cap") << 267911168u << qint64(536870912);
        QTest::newRow("above the cap") << 300000000u << qint64(536870912);
        QTest::newRow("largest") << 0xffffffffu << qint64(536870912);
    }

    void entryOutputLimit()
    {
        QFETCH(quint32, declared);
        QFETCH(qint64, limit);
        QCOMPARE(zip::entryOutputLimit(declared), limit);
    }

    void writeStoredRoundTrip()
    {
        const auto files = samples::tree();
        const QString archive = path(QStringLiteral("own.zip"));
        QString error;
        QVERIFY2(zip::writeStored(archive, entriesOf(files), &error), qPrintable(error));
        QCOMPARE(zip::listEntries(archive), QStringList(files.keys()));
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QByteArray data;
            QVERIFY2(zip::readEntry(archive, it.key(), &data, &error), qPrintable(error));
            QCOMPARE(data, it.value());
        }
        // The same archive goes through util::extractZip as well, so that route must give the same
        // tree as reading entry by entry.
        const QString out = path(QStringLiteral("own-out"));
        QVERIFY2(util::extractZip(archive, out, false, &error), qPrintable(error));
        QCOMPARE(samples::readTree(out), files);
    }

    // Local headers are read ahead in windows of 16 KiB from the first
    // one: a second header cut by the window's end, its name cut, or one
    // starting right at the end is read whole all the same.
    void headersAcrossTheReadAheadWindow_data()
    {
        QTest::addColumn<int>("firstSize");   // the second header starts at 31 + firstSize
        // The first header takes 30 bytes plus a one-letter name. With 16343 bytes of data the
        // second header starts at 16374, which leaves 10 of its bytes in the window.
        QTest::newRow("header cut") << 16384 - 31 - 10;
        // Here the second header starts at 16349: its 30 fixed bytes fit, but only 5 of the 16
        // bytes of its name do.
        QTest::newRow("name cut") << 16384 - 31 - 30 - 5;
        QTest::newRow("header at the end") << 16384 - 31;
    }

    void headersAcrossTheReadAheadWindow()
    {
        QFETCH(int, firstSize);
        const QString archive = saveFile(path(QStringLiteral("window.zip")),
                                         build({stored("a", QByteArray(firstSize, 'a')),
                                                stored("second-entry.txt", "second"), stored("c", "third")}));
        QCOMPARE(zip::listEntries(archive), (QStringList{"a", "second-entry.txt", "c"}));
        QByteArray data;
        QString error;
        // The listing alone could come from the directory. Reading the data shows that the local
        // header past the window was found and understood as well.
        QVERIFY2(zip::readEntry(archive, QStringLiteral("second-entry.txt"), &data, &error), qPrintable(error));
        QCOMPARE(data, QByteArray("second"));
    }

    void writeStoredOnAFullDiskKeepsTheOldFile()
    {
        const QString archive = path(QStringLiteral("full-disk.zip"));
        // Puts a good archive in place first, since the point is what remains of it after the
        // failed write.
        QVERIFY(zip::writeStored(archive, {{QStringLiteral("old.txt"), "old"}}));
        const QByteArray before = readFile(archive);
        QString error;
        {
            // Small entries: the short write happens in the last flush, at commit.
            samples::FileSizeLimit limit(64 * 1024);
            QList<QPair<QString, QByteArray>> entries;
            // 70 entries of 1000 bytes come to 70000 bytes before any headers, more than the 65536
            // allowed.
            for (int i = 0; i < 70; ++i)
                entries.append({QStringLiteral("f%1.txt").arg(i), QByteArray(1000, 'x')});
            QVERIFY(!zip::writeStored(archive, entries, &error));
        }
        QVERIFY2(error.startsWith(QStringLiteral("无法写入: ")), qPrintable(error));
        // The old bytes survive because the new archive replaces the file only once it has been
        // written completely.
        QCOMPARE(readFile(archive), before);
    }

    void writeStoredEmptyIsOnlyTheEndRecord()
    {
        const QString archive = path(QStringLiteral("empty.zip"));
        QVERIFY(zip::writeStored(archive, {}));
        // With no entries there are no local headers and no directory, which leaves the 22-byte
        // end record. The readers must take that as a valid empty archive and not as damage.
        QCOMPARE(readFile(archive), build({}));
        QVERIFY(zip::listEntries(archive).isEmpty());
        QVERIFY(zip::extractAll(archive, path(QStringLiteral("empty-out")), false));
    }

    // Archives written here are read by unzip and by Java's jar, non-ASCII
    // names included.
    void writtenArchiveIsReadBySystemTools_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::newRow("unzip") << "unzip";
        QTest::newRow("jar") << "jar";
    }

    void writtenArchiveIsReadBySystemTools()
    {
        QFETCH(QString, tool);
        const auto files = samples::tree();
        const QString archive = path(QStringLiteral("for-") + tool + QStringLiteral(".zip"));
        QVERIFY(zip::writeStored(archive, entriesOf(files)));
        const QString out = path(QStringLiteral("by-") + tool);
        // Both tools extract into their working directory, so the folder has to exist before it is
        // passed to run.
        QVERIFY(QDir().mkpath(out));
        QByteArray log;
        const int rc = tool == QLatin1String("unzip")
            ? samples::run(QStringLiteral("unzip"), {QStringLiteral("-q"), archive}, out, &log)
            : samples::run(QStringLiteral("jar"), {QStringLiteral("xf"), archive}, out, &log);
        QVERIFY2(rc == 0, log.constData());
        QCOMPARE(samples::readTree(out), files);
        if (tool == QLatin1String("unzip")) {
            // The -t option makes unzip check the stored CRC of the entries as well, which a
            // comparison of extracted files does not show as directly.
            QVERIFY2(samples::run(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive}, out, &log) == 0,
                     log.constData());
        }
    }

    // Archives made by zip (deflated and stored) and by jar are listed, read
    // and extracted.
    void readsArchivesOfSystemTools_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        // ARCHIVE is a placeholder, swapped for the real path in the test. -9 forces the best
        // compression and -0 stores the data, so both reading methods are covered with the same
        // tree.
        QTest::newRow("zip deflate") << "zip" << QStringList{"-q", "-r", "-9", "ARCHIVE", "."};
        QTest::newRow("zip stored") << "zip" << QStringList{"-q", "-r", "-0", "ARCHIVE", "."};
        QTest::newRow("jar") << "jar" << QStringList{"--create", "--file", "ARCHIVE", "--no-manifest", "."};
    }

    void readsArchivesOfSystemTools()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        const auto files = samples::tree();
        const QString source = path(QStringLiteral("src-") + QTest::currentDataTag());
        QVERIFY(samples::writeTree(source, files));
        const QString archive = path(QStringLiteral("made-by-") + QString::number(qHash(QTest::currentDataTag())) + ".zip");
        // The program runs inside the source folder so that "." packs its contents; the archive's
        // path must lead out of it, or the archive would become part of its own input.
        args.replaceInStrings(QStringLiteral("ARCHIVE"), archive);
        QByteArray log;
        QVERIFY2(samples::run(program, args, source, &log) == 0, log.constData());

        QStringList listed = zip::listEntries(archive);
        // A tool may record "./a" where another records "a". The prefix is removed from this copy
        // for the comparison alone.
        for (QString& name : listed) {
            if (name.startsWith(QLatin1String("./")))
                name.remove(0, 2);
        }
        // The order in the archive follows the tool's walk over the disk, so both lists are
        // sorted. Folder entries, which zip -r also records, must be missing from the listing for
        // the two to be equal.
        listed.sort();
        QStringList expected = files.keys();
        expected.sort();
        QCOMPARE(listed, expected);

        QByteArray data;
        QString error;
        // Takes the name from a fresh listing, because readEntry needs it as recorded, with "./"
        // if the tool wrote it.
        const QString bigName = zip::listEntries(archive).filter(QStringLiteral("data.bin")).value(0);
        QVERIFY2(zip::readEntry(archive, bigName, &data, &error), qPrintable(error));
        QCOMPARE(data, files.value(QStringLiteral("bin/data.bin")));

        const QString out = path(QStringLiteral("out-") + QTest::currentDataTag());
        QVERIFY2(zip::extractAll(archive, out, false, &error), qPrintable(error));
        QCOMPARE(samples::readTree(out), files);

        // Flattening drops the folders of each name, so natives/libglfw.so lands as libglfw.so
        // directly in the target and no natives folder appears.
        const QString flat = path(QStringLiteral("flat-") + QTest::currentDataTag());
        QVERIFY2(zip::extractAll(archive, flat, true, &error), qPrintable(error));
        QCOMPARE(samples::readTree(flat).value(QStringLiteral("libglfw.so")),
                 files.value(QStringLiteral("natives/libglfw.so")));
        QVERIFY(!QFileInfo::exists(flat + QStringLiteral("/natives")));
    }

    void pathRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("landsAt");   // empty: the extraction fails
        QTest::newRow("parent") << "../x" << "";
        QTest::newRow("parent deeper") << "a/../../b" << "";
        QTest::newRow("parent backslash") << "..\\x" << "";
        QTest::newRow("drive") << "C:\\x" << "";
        QTest::newRow("colon inside") << "a/b:c" << "";
        // decodeName cuts a name at the NUL, yet extraction refuses such an entry and does not
        // write it as lib.so.
        QTest::newRow("nul") << QStringLiteral("lib.so") + QChar(0) + QStringLiteral("../x") << "";
        // A leading slash is dropped, so the entry lands below the target and not at the root of
        // the file system.
        QTest::newRow("absolute") << "/etc/x" << "etc/x";
        QTest::newRow("dots and slashes") << "./a//b" << "a/b";
        QTest::newRow("backslash folders") << "a\\b\\c" << "a/b/c";
    }

    void pathRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, landsAt);
        QTemporaryDir box;
        const QString archive = box.filePath(QStringLiteral("a.zip"));
        QVERIFY(zip::writeStored(archive, {{QStringLiteral("first.txt"), "1"}, {name, "payload"}}));
        // The target lies two levels down on purpose: an escaping "../x" would become t/x, where
        // the listing at the end of the test can see it.
        const QString target = box.filePath(QStringLiteral("t/u"));
        QString error;
        const bool ok = zip::extractAll(archive, target, false, &error);
        if (landsAt.isEmpty()) {
            QVERIFY(!ok);
            QVERIFY2(error.startsWith(QStringLiteral("压缩包里有非法路径: ")), qPrintable(error));
        } else {
            QVERIFY2(ok, qPrintable(error));
            QCOMPARE(readFile(target + QLatin1Char('/') + landsAt), QByteArray("payload"));
        }
        // Nothing ever lands beside the target folder.
        QCOMPARE(QDir(box.filePath(QStringLiteral("t"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("u")});
    }

    void neverWritesThroughLinks()
    {
        QTemporaryDir box;
        QTemporaryDir outside;
        const QString target = box.filePath(QStringLiteral("t"));
        QVERIFY(QDir().mkpath(target));
        // The target already holds two links that lead out of it, one to a folder and one to a
        // file. The three archives below each meet a link in a different way.
        QVERIFY(QFile::link(outside.path(), target + QStringLiteral("/sub")));
        saveFile(outside.filePath(QStringLiteral("f")), "keep");
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("f")), target + QStringLiteral("/f")));

        const QString linked = box.filePath(QStringLiteral("linked.zip"));
        QVERIFY(zip::writeStored(linked, {{QStringLiteral("sub/x"), "evil"}}));
        QString error;
        QVERIFY(!zip::extractAll(linked, target, false, &error));
        QCOMPARE(error, QStringLiteral("压缩包里有非法路径: sub/x"));
        QVERIFY(!QFileInfo::exists(outside.filePath(QStringLiteral("x"))));

        // A zip link entry is only a file holding the target's name, so a
        // later entry cannot reach through it.
        const QString zipLink = box.filePath(QStringLiteral("ziplink.zip"));
        // The first entry is written as an ordinary file whose content is a path. For the second,
        // "ln" would have to be a folder, so opening ln/x fails as a write error and not as an
        // illegal path.
        QVERIFY(zip::writeStored(zipLink, {{QStringLiteral("ln"), outside.path().toUtf8()},
                                           {QStringLiteral("ln/x"), "evil"}}));
        QVERIFY(!zip::extractAll(zipLink, target, false, &error));
        QCOMPARE(error, QStringLiteral("无法写入: ") + target + QStringLiteral("/ln/x"));
        QVERIFY(!QFileInfo::exists(outside.filePath(QStringLiteral("x"))));

        // A link where the file goes is replaced by the file.
        const QString replace = box.filePath(QStringLiteral("replace.zip"));
        QVERIFY(zip::writeStored(replace, {{QStringLiteral("f"), "new"}}));
        QVERIFY2(zip::extractAll(replace, target, false, &error), qPrintable(error));
        // The file behind the link keeps its text, which shows that the link was removed before
        // writing and not opened.
        QCOMPARE(readFile(outside.filePath(QStringLiteral("f"))), QByteArray("keep"));
        QVERIFY(!QFileInfo(target + QStringLiteral("/f")).isSymLink());
        QCOMPARE(readFile(target + QStringLiteral("/f")), QByteArray("new"));
    }

    void flattenLaterEntryWins()
    {
        const QString archive = path(QStringLiteral("flat.zip"));
        // Both names reduce to lib.so, the second only if its backslash counts as a separator, and
        // the later entry's "two" replaces "one". The two folder entries must leave nothing in a
        // flattened target.
        saveFile(archive, build({stored("a/lib.so", "one"), deflated("b\\lib.so", "two"), stored("c/", ""),
                                 stored("META-INF/x/", "")}));
        const QString out = path(QStringLiteral("flat-out"));
        QString error;
        QVERIFY2(zip::extractAll(archive, out, true, &error), qPrintable(error));
        QCOMPARE(samples::readTree(out), (QMap<QString, QByteArray>{{QStringLiteral("lib.so"), "two"}}));
    }

    // Only entries below the prefix are written, with the prefix removed;
    // a name that merely begins like the prefix stays outside.
    void prefixExtractsOneFolder()
    {
        const QString archive = path(QStringLiteral("prefix.zip"));
        // The second name mixes separators, so it matches the prefix only after backslashes have
        // been turned into slashes. The entry equal to the prefix has nothing left once the prefix
        // is removed, and "pack/worldly.txt" lacks the slash after "world".
        saveFile(archive, build({stored("pack/world/level.dat", "L"), deflated("pack\\world\\region/r.0.0.mca", "RR"),
                                 stored("pack/world/", ""), stored("pack/other/level.dat", "X"),
                                 stored("pack/worldly.txt", "no"), stored("top.txt", "no")}));
        const QString out = path(QStringLiteral("prefix-out"));
        QString error;
        QVERIFY2(zip::extractAll(archive, out, false, &error, QStringLiteral("pack/world/")), qPrintable(error));
        QCOMPARE(samples::readTree(out), (QMap<QString, QByteArray>{{QStringLiteral("level.dat"), "L"},
                                                                     {QStringLiteral("region/r.0.0.mca"), "RR"}}));
        // With the prefix the sum is 1 for "L" plus 2 for "RR". Without it, "X" adds 1 and the two
        // "no" files add 2 each, which makes 8.
        QCOMPARE(zip::declaredSize(archive, QStringLiteral("pack/world/")), qint64(3));
        QCOMPARE(zip::declaredSize(archive), qint64(8));
        // -1 separates an archive that cannot be read from one whose entries add up to 0 bytes.
        QCOMPARE(zip::declaredSize(path(QStringLiteral("missing.zip"))), qint64(-1));
    }

    // Every reader stops an entry at its declared size: extraction fails,
    // readEntry fails and forEachEntry skips the entry.
    void bombIsRefusedAtItsLimit_data()
    {
        QTest::addColumn<int>("declared");
        QTest::addColumn<int>("inflated");
        QTest::addColumn<bool>("ok");
        QTest::newRow("1000 as declared") << 1000 << 1000 << true;
        QTest::newRow("empty as declared") << 0 << 0 << true;
        // One byte too many is enough for a refusal. entryOutputLimit(1000) would leave more than
        // 1 MiB of room, so the readers must hold to the declared size itself.
        QTest::newRow("1000 one past declared") << 1000 << 1001 << false;
        QTest::newRow("0, one byte") << 0 << 1 << false;
        QTest::newRow("0, 1 MiB") << 0 << 1048576 << false;
        // entryOutputLimit(100) is 1048776, so this row goes one byte past even that wider limit.
        QTest::newRow("100, past twice plus 1 MiB") << 100 << 1048777 << false;
        QTest::newRow("1 MiB far over") << 1048576 << 64 * 1048576 << false;
    }

    void bombIsRefusedAtItsLimit()
    {
        QFETCH(int, declared);
        QFETCH(int, inflated);
        QFETCH(bool, ok);
        QTemporaryDir box;
        // deflated() takes the size to declare as its third argument, so the headers say one thing
        // and the stream inflates to another.
        const QString archive = saveFile(box.filePath(QStringLiteral("bomb.zip")),
                                         build({deflated("bomb.bin", QByteArray(inflated, 'A'), declared),
                                                stored("after.txt", "after")}));
        const QString bomb = QStringLiteral("条目解压后超过声明大小，疑似压缩炸弹，已拒绝: bomb.bin");
        const QString out = box.filePath(QStringLiteral("out"));
        QString error;
        QCOMPARE(zip::extractAll(archive, out, false, &error), ok);
        if (ok) {
            QCOMPARE(QFileInfo(out + QStringLiteral("/bomb.bin")).size(), qint64(inflated));
        } else {
            QCOMPARE(error, bomb);
            // The bytes written before the limit was reached must not stay behind as a partial
            // file.
            QVERIFY(!QFileInfo::exists(out + QStringLiteral("/bomb.bin")));
        }

        QByteArray data;
        // The message is cleared between readers, so that one left by extractAll cannot satisfy
        // the next comparison.
        error.clear();
        QCOMPARE(zip::readEntry(archive, QStringLiteral("bomb.bin"), &data, &error), ok);
        if (ok) {
            QCOMPARE(data.size(), inflated);
        } else {
            QCOMPARE(error, bomb);
            QVERIFY(data.isEmpty());
        }
        // The cap of 1 GiB is far above every row, so TooLarge can come only from passing the
        // declared size.
        QCOMPARE(zip::readEntryWithin(archive, QStringLiteral("bomb.bin"), 1 << 30, &data),
                 ok ? zip::EntryRead::Ok : zip::EntryRead::TooLarge);

        QMap<QString, int> taken;
        // The walk as a whole succeeds in every row: an entry that passes its size is left out
        // without ending the walk or counting as an error.
        QVERIFY2(zip::forEachEntry(archive, [](const QString&) { return true; },
                                   [&](const QString& name, const QByteArray& bytes) {
                                       taken.insert(name, bytes.size());
                                       return true;
                                   }, &error), qPrintable(error));
        QCOMPARE(taken.contains(QStringLiteral("bomb.bin")), ok);
        QCOMPARE(taken.value(QStringLiteral("after.txt")), 5);   // the walk goes on after it
    }

    void lyingCountAndBrokenDirectory()
    {
        const QList<Raw> entries{stored("a.txt", "a"), deflated("b.txt", "bbbb")};
        // The end record claims three entries while the directory holds two. The readers go by the
        // records they find, so the wrong count does no harm.
        const QString lying = saveFile(path(QStringLiteral("lying.zip")), build(entries, 3));
        QString error;
        QVERIFY2(zip::extractAll(lying, path(QStringLiteral("lying-out")), false, &error), qPrintable(error));
        QCOMPARE(samples::readTree(path(QStringLiteral("lying-out"))).size(), 2);
        QCOMPARE(zip::listEntries(lying), (QStringList{"a.txt", "b.txt"}));

        // A record with a wrong signature inside the directory is damage.
        QByteArray bytes = build(entries);
        // lastIndexOf finds the second and last directory record. Changing its third byte breaks
        // the signature and leaves the rest of the record as it was.
        const int second = bytes.lastIndexOf(QByteArray("PK\x01\x02", 4));
        bytes[second + 2] = 'X';
        const QString broken = saveFile(path(QStringLiteral("broken.zip")), bytes);
        QVERIFY(!zip::extractAll(broken, path(QStringLiteral("broken-out")), false, &error));
        QCOMPARE(error, QStringLiteral("zip 目录损坏"));
        QVERIFY(zip::listEntries(broken).isEmpty());
        // The directory is checked whole before any entry is read, so the
        // record before the damage is refused too.
        QByteArray data;
        for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("b.txt")}) {
            error.clear();
            QVERIFY(!zip::readEntry(broken, name, &data, &error));
            QCOMPARE(error, QStringLiteral("zip 目录损坏"));
        }
    }

    void damagedEntries_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("error");

        QByteArray badLocal = build({stored("x.txt", "data")});
        // Byte 3 is the last one of the local header's signature, so the reader finds no header
        // where the directory says there is one.
        badLocal[3] = 9;
        QTest::newRow("bad local header") << badLocal << "zip 条目头损坏: x.txt";
        QTest::newRow("unsupported method") << build({{"x.bz2", 12, "BZh", 3}}) << "不支持的压缩方式 12";

        // A stored entry whose data runs past the end of the file.
        QByteArray shortStored = build({stored("x.txt", "0123456789")});
        // In a directory record the compressed size is at offset 20 and the full size at 24; in a
        // local header they are at 18 and 22.
        const int sizeAt = shortStored.lastIndexOf(QByteArray("PK\x01\x02", 4)) + 20;
        // The low byte goes from 10 to 200 in all four places. Changing only some of them would
        // make the header and the directory disagree, and the archive would be refused for that
        // before the short data was noticed.
        for (const int at : {sizeAt, sizeAt + 4, 18, 22})   // both sizes, in the directory and the local header
            shortStored[at] = char(200);
        QTest::newRow("stored cut short") << shortStored << "解压失败(数据不完整): x.txt";

        // The content has to be noise: 5000 equal letters deflate to fewer than 100 bytes, and
        // chopping 100 would leave an empty stream instead of a cut one.
        Raw cut = deflated("x.txt", samples::noise(5000));
        cut.payload.chop(100);
        QTest::newRow("deflate cut short") << build({cut}) << "解压失败(数据不完整): x.txt";
        Raw corrupt = deflated("x.txt", QByteArray(5000, 'z'));
        // The low three bits of the first byte announce the last block and its type. 0xff sets the
        // type to the reserved value 3, so inflating fails at once.
        corrupt.payload[0] = char(0xff);
        QTest::newRow("deflate corrupt") << build({corrupt}) << "解压失败(数据不完整): x.txt";
    }

    void damagedEntries()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, error);
        const QString file = saveFile(path(QStringLiteral("damaged.zip")), archive);
        QString got;
        QVERIFY(!zip::extractAll(file, path(QStringLiteral("damaged-out")), false, &got));
        QCOMPARE(got, error);
        QByteArray data;
        got.clear();
        // The damaged entry is the only one in each archive, so the first local header gives the
        // name to ask for. readEntry must report the same text as extractAll.
        QVERIFY(!zip::readEntry(file, QString::fromUtf8(firstLocalName(archive)), &data, &got));
        QCOMPARE(got, error);
    }

    // One pass over the archive: wanted entries are handed over, damaged or
    // unsupported ones skipped, and the walk stops when the receiver says so.
    void forEachEntry()
    {
        // The archive mixes three entries that can be read with an unsupported method, a broken
        // stream, one that outgrows its declared size of 0, and one the caller turns down.
        Raw corrupt = deflated("corrupt.txt", QByteArray(5000, 'z'));
        corrupt.payload[0] = char(0xff);
        const QString file = saveFile(path(QStringLiteral("each.zip")),
                                      build({stored("a.txt", "alpha"), deflated("b.txt", samples::noise(3000)),
                                             {"x.bz2", 12, "BZh", 3}, corrupt,
                                             deflated("bomb.bin", QByteArray(2 * 1048576, 'A'), 0),
                                             stored("skip.txt", "not wanted"), stored("d.txt", "delta")}));
        QStringList asked;
        QMap<QString, QByteArray> taken;
        const auto wanted = [&](const QString& name) {
            asked.append(name);
            return name != QLatin1String("skip.txt");
        };
        QString error;
        QVERIFY2(zip::forEachEntry(file, wanted, [&](const QString& name, const QByteArray& data) {
            taken.insert(name, data);
            return true;
        }, &error), qPrintable(error));
        // QMap sorts its keys, so this shows which entries arrived but not in what order.
        QCOMPARE(taken.keys(), (QStringList{"a.txt", "b.txt", "d.txt"}));
        QCOMPARE(taken.value("a.txt"), QByteArray("alpha"));
        QCOMPARE(taken.value("b.txt"), samples::noise(3000));
        QVERIFY(!asked.contains(QStringLiteral("x.bz2"))); // never offered: it cannot be read

        int calls = 0;
        // The receiver returns true for the first entry and false for the second. The walk must
        // stop there, after exactly two calls, and a walk stopped by its receiver returns false
        // just as a failed one does.
        QVERIFY(!zip::forEachEntry(file, wanted, [&](const QString&, const QByteArray&) { return ++calls < 2; }, &error));
        QCOMPARE(calls, 2);
        QVERIFY(!zip::forEachEntry(path(QStringLiteral("missing.zip")), wanted,
                                   [](const QString&, const QByteArray&) { return true; }, &error));
        QVERIFY(error.startsWith(QStringLiteral("无法打开")));
    }

    // Each entry within the cap its name is given; one that declares more
    // ends the walk before a byte of it is read.
    void forEachEntryWithinCaps()
    {
        const QString file = saveFile(path(QStringLiteral("caps.zip")),
                                      build({stored("small.json", "{}"), stored("skipped.bin", QByteArray(5000, 's')),
                                             repeated("big.json", QByteArray(1024, ' '), 5 * 1024),
                                             stored("later.json", "[]")}));
        const auto allowance = [](const QString& name) -> qint64 {
            // A negative allowance means the entry is passed over, so skipped.bin neither reaches
            // the receiver nor ends the walk.
            return name.endsWith(QLatin1String(".json")) ? 4 * 1048576 : -1;
        };
        QStringList taken;
        QString error;
        QVERIFY(!zip::forEachEntryWithin(file, allowance, [&](const QString& name, const QByteArray&) {
            taken.append(name);
            return true;
        }, &error));
        QCOMPARE(error, QStringLiteral("条目超过 4 MiB，已拒绝: big.json"));
        // small.json was handed over before the walk ended, and later.json was not reached. A
        // caller may thus have received entries even though the result is false.
        QCOMPARE(taken, QStringList{"small.json"});

        taken.clear();
        // 5 << 20 equals the size of big.json, so the cap is inclusive and the walk goes on to
        // later.json.
        const auto roomy = [](const QString& name) -> qint64 { return name.endsWith(QLatin1String(".json")) ? 5 << 20 : -1; };
        QVERIFY2(zip::forEachEntryWithin(file, roomy, [&](const QString& name, const QByteArray& data) {
            taken.append(name + QLatin1Char(':') + QString::number(data.size()));
            return true;
        }, &error), qPrintable(error));
        QCOMPARE(taken, (QStringList{"small.json:2", "big.json:5242880", "later.json:2"}));
    }

    void readEntryFailures()
    {
        const QString archive = saveFile(path(QStringLiteral("r.zip")),
                                         build({stored("dir/", ""), deflated("dir/a.txt", "alpha")}));
        QByteArray data;
        QString error;
        QVERIFY(zip::readEntry(archive, QStringLiteral("dir/a.txt"), &data, &error));
        QCOMPARE(data, QByteArray("alpha"));
        // Names are compared exactly, case included.
        QVERIFY(!zip::readEntry(archive, QStringLiteral("DIR/A.TXT"), &data, &error));
        QCOMPARE(error, QStringLiteral("条目不存在: DIR/A.TXT"));

        const QString notZip = saveFile(path(QStringLiteral("not.zip")), QByteArray(100, 'n'));
        // The two readers word this differently: for a file without an end record readEntry
        // reports the entry as absent, while extractAll says the file is no zip.
        QVERIFY(!zip::readEntry(notZip, QStringLiteral("a"), &data, &error));
        QCOMPARE(error, QStringLiteral("条目不存在: a"));
        QVERIFY(!zip::extractAll(notZip, path(QStringLiteral("n-out")), false, &error));
        QCOMPARE(error, QStringLiteral("不是有效的 zip 文件"));

        const QString missing = path(QStringLiteral("missing.zip"));
        QVERIFY(!zip::readEntry(missing, QStringLiteral("a"), &data, &error));
        QCOMPARE(error, QStringLiteral("无法打开: ") + missing);
        QVERIFY(!zip::extractAll(missing, path(QStringLiteral("m-out")), false, &error));
        QCOMPARE(error, QStringLiteral("无法打开 zip: ") + missing);
        QVERIFY(zip::listEntries(missing).isEmpty());

        // A stored entry that claims more than 512 MiB is refused, not allocated.
        QByteArray huge = build({stored("huge.bin", "x")});
        const int sizeAt = huge.lastIndexOf(QByteArray("PK\x01\x02", 4)) + 20;
        // Setting the top byte of the four-byte size to 0x30 turns 1 into 0x30000001, about 768
        // MiB. All four size fields are changed together so that the header still agrees with the
        // directory.
        for (const int at : {sizeAt, sizeAt + 4, 18, 22})   // both sizes, in the directory and the local header
            huge[at + 3] = char(0x30);
        const QString hugeFile = saveFile(path(QStringLiteral("huge.zip")), huge);
        QVERIFY(!zip::readEntry(hugeFile, QStringLiteral("huge.bin"), &data, &error));
        QCOMPARE(error, QStringLiteral("条目解压后超过 512MB，疑似压缩炸弹，已拒绝"));
    }

    // Archives whose records share bytes, or whose local headers say
    // something else than the directory, are refused by every reader before
    // anything is read or written: one stream listed N times would be
    // inflated N times.
    void hostileLayoutsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("error");
        // With 24 records pointing at one stream of 1 MiB, reading them all would inflate 24 MiB
        // from the data of a single entry.
        const QByteArray mebibyte(1 << 20, 'A');
        QList<QByteArray> sameName;
        QList<QByteArray> otherNames;
        for (int i = 0; i < 24; ++i) {
            sameName << QByteArray("a.bin");
            otherNames << QByteArray("world/region/r.") + QByteArray::number(i) + ".mca";
        }
        const QString overlap = QStringLiteral("压缩包「hostile.zip」的条目数据相互重叠，疑似压缩炸弹，已拒绝");
        // All records carry the name in the shared local header, so names do not give this one
        // away; the shared byte range does.
        QTest::newRow("24 records, one stream, one name")
            << sharedStream(deflated(sameName.first(), mebibyte), sameName) << overlap;
        // The one local header names r.0.mca. The first record agrees with it and the second does
        // not, so the message names r.1.mca.
        QTest::newRow("24 records, one stream, 24 names")
            << sharedStream(deflated(otherNames.first(), mebibyte), otherNames)
            << QStringLiteral("压缩包「hostile.zip」的条目头与目录不符，已拒绝: world/region/r.1.mca");
        QTest::newRow("a header inside another entry's data") << nestedEntries() << overlap;

        QByteArray otherMethod = build({deflated("x.txt", QByteArray(5000, 'x'))});
        // Offset 8 of the local header is the low byte of the method; 0 stands for stored, while
        // the directory still says deflated.
        otherMethod[8] = 0;   // the local header says stored
        QTest::newRow("local header names another method")
            << otherMethod << QStringLiteral("压缩包「hostile.zip」的条目头与目录不符，已拒绝: x.txt");
        QByteArray otherSize = build({deflated("x.txt", QByteArray(5000, 'x'))});
        // Offset 22 is the low byte of the full size: 5000 is 0x1388, so 0x88 becomes 0x89 and the
        // header says 5001.
        otherSize[22] = char(otherSize[22] + 1);   // the local header's size
        QTest::newRow("local header names another size")
            << otherSize << QStringLiteral("压缩包「hostile.zip」的条目头与目录不符，已拒绝: x.txt");
        QByteArray otherName = build({stored("x.txt", "data")});
        // Offset 30 is the first letter of the name, so the header says y.txt. The message still
        // names x.txt, the name in the directory.
        otherName[30] = 'y';
        QTest::newRow("local header names another file")
            << otherName << QStringLiteral("压缩包「hostile.zip」的条目头与目录不符，已拒绝: x.txt");
    }

    void hostileLayoutsAreRefused()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, error);
        QTemporaryDir box;
        // The file name matters, because the expected messages quote "hostile.zip".
        const QString file = saveFile(box.filePath(QStringLiteral("hostile.zip")), archive);
        const QString out = box.filePath(QStringLiteral("out"));
        QString got;
        QVERIFY(!zip::extractAll(file, out, false, &got));
        QCOMPARE(got, error);
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
        // The listing above covers files only, so the folder that the region names would create is
        // checked on its own.
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/world")));

        // In the last row this is y.txt, which the directory does not list. The layout error is
        // still expected, so the check must come before the search for the name.
        const QString name = QString::fromUtf8(firstLocalName(archive));
        QByteArray data;
        got.clear();
        QVERIFY(!zip::readEntry(file, name, &data, &got));
        QCOMPARE(got, error);
        got.clear();
        // The cap of 1 MiB is as large as the largest entry here, so the outcome must be Failed,
        // for the layout, and not TooLarge.
        QCOMPARE(zip::readEntryWithin(file, name, 1 << 20, &data, &got), zip::EntryRead::Failed);
        QCOMPARE(got, error);
        QVERIFY(data.isEmpty());
        got.clear();
        int taken = 0;
        // The receiver returns true whenever it is called, so it cannot be what ends the walk; a
        // count of 0 means no entry was handed over.
        QVERIFY(!zip::forEachEntry(file, [](const QString&) { return true; },
                                   [&taken](const QString&, const QByteArray&) { return ++taken > 0; }, &got));
        QCOMPARE(got, error);
        QCOMPARE(taken, 0);
        QCOMPARE(zip::listEntries(file), QStringList());
        QCOMPARE(zip::declaredSize(file), qint64(-1));
    }

    // An archive that is a FIFO fails at once instead of waiting for a writer.
    void archiveThatIsAFifoFailsAtOnce()
    {
        QTemporaryDir box;
        const QString fifo = box.filePath(QStringLiteral("pack.zip"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QString error;
        QByteArray data;
        // Opening a FIFO for reading normally blocks until a writer appears, so the readers run in
        // another thread. The || reaches readEntry only after extractAll has returned false, so a
        // false result means that both refused.
        QFuture<bool> run = QtConcurrent::run([&] {
            return zip::extractAll(fifo, box.filePath(QStringLiteral("out")), false, &error)
                || zip::readEntry(fifo, QStringLiteral("a"), &data);
        });
        const bool finished = QTest::qWaitFor([&] { return run.isFinished(); }, 10000);
        // The worker holds references to local variables. Opening the other end releases it before
        // those go out of scope.
        if (!finished) {   // a reader still waiting is let go, so the test can end
            QFile writer(fifo);
            writer.open(QIODevice::WriteOnly);
        }
        QVERIFY(finished);
        QVERIFY(!run.result());
        // readEntry is called without an error argument, so this text comes from extractAll.
        QCOMPARE(error, QStringLiteral("无法打开 zip: ") + fifo);
    }

    // An archive whose declared sizes add up to more than the disk holds is
    // refused before a byte is written, however small it really inflates.
    void declaredSizesBeyondTheFreeSpace()
    {
        QTemporaryDir box;
        const qint64 free = util::bytesAvailable(box.path());
        QVERIFY(free > 0);
        // Each entry claims 0xffffffff bytes, one short of 4 GiB. Rounding the division down and
        // adding 2 puts the total above the free space by more than one such claim: 100 GiB free
        // gives 25 + 2 = 27 entries, which claim nearly 108 GiB. The margin allows for space freed
        // by other programs meanwhile.
        const qint64 count = free / 0xffffffffLL + 2;
        // The entry count in a plain end record has 16 bits and ends at 65535, so the test gives
        // up on a disk that would need more records than fit.
        QVERIFY2(count < 60000, qPrintable(QString::number(free)));
        QList<Raw> entries;
        for (qint64 i = 0; i < count; ++i)
            entries << deflated(QByteArray("f") + QByteArray::number(i), "tiny", 0xffffffffLL);
        const QString file = saveFile(box.filePath(QStringLiteral("claims.zip")), build(entries));
        const QString out = box.filePath(QStringLiteral("out"));
        QString got;
        QVERIFY(!zip::extractAll(file, out, false, &got));
        QVERIFY2(got.startsWith(QStringLiteral("磁盘空间不足：解压「claims.zip」需要 ")), qPrintable(got));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    }

    // A failure part way removes every file the extraction had written.
    void failureRemovesWhatWasWritten()
    {
        QTemporaryDir box;
        // The third entry declares 100 bytes and inflates to 5000, so the failure comes after two
        // good entries have been written.
        const QString file = saveFile(box.filePath(QStringLiteral("half.zip")),
                                      build({stored("a.txt", "alpha"), deflated("dir/b.txt", "beta"),
                                             deflated("dir/c.bin", QByteArray(5000, 'c'), 100)}));
        const QString out = box.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        // This file was in the target before the extraction. The cleanup has to remove what it
        // wrote itself, not empty the folder.
        saveFile(out + QStringLiteral("/kept.txt"), "mine");
        QString got;
        QVERIFY(!zip::extractAll(file, out, false, &got));
        QCOMPARE(got, QStringLiteral("条目解压后超过声明大小，疑似压缩炸弹，已拒绝: dir/c.bin"));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/a.txt")));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/dir/b.txt")));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/dir/c.bin")));
        QCOMPARE(readFile(out + QStringLiteral("/kept.txt")), QByteArray("mine"));
    }

    void writeErrorsAreReported()
    {
        QTemporaryDir box;
        const QByteArray big = samples::noise(400000);
        const QString archive = box.filePath(QStringLiteral("big.zip"));
        QVERIFY(zip::writeStored(archive, {{QStringLiteral("big.bin"), big}}));
        // 400000 equal letters deflate to a small archive, so the input is easily read while its
        // output passes the limit. Together with the stored archive this covers both ways of
        // writing an entry.
        const QString deflatedArchive = saveFile(box.filePath(QStringLiteral("big8.zip")),
                                                 build({deflated("big.bin", QByteArray(400000, 'q'))}));
        QString extractError;
        QString extract8Error;
        QString writeError;
        bool extracted = true;
        bool extracted8 = true;
        bool written = true;
        const QString full = box.filePath(QStringLiteral("full.zip"));
        {
            // The limit is in force for these three calls alone. The results are kept in variables
            // and checked after the block, when files can grow again.
            samples::FileSizeLimit limit(65536);
            extracted = zip::extractAll(archive, box.filePath(QStringLiteral("out")), false, &extractError);
            extracted8 = zip::extractAll(deflatedArchive, box.filePath(QStringLiteral("out8")), false, &extract8Error);
            written = zip::writeStored(full, {{QStringLiteral("big.bin"), big}}, &writeError);
        }
        QVERIFY(!extracted);
        QCOMPARE(extractError, QStringLiteral("写入失败：") + box.filePath(QStringLiteral("out/big.bin")));
        QVERIFY(!extracted8);
        QCOMPARE(extract8Error, QStringLiteral("写入失败：") + box.filePath(QStringLiteral("out8/big.bin")));
        QVERIFY(!written);
        QCOMPARE(writeError, QStringLiteral("无法写入: ") + full);
        // No archive existed here before, so a failed write must leave none behind, not even a
        // partial one.
        QVERIFY(!QFileInfo::exists(full));
    }

    void writeStoredMarksUtf8Names()
    {
        const QString archive = path(QStringLiteral("flags.zip"));
        QVERIFY(zip::writeStored(archive, {{QStringLiteral("plain.txt"), "a"}, {QStringLiteral("中文.txt"), "b"}}));
        const QByteArray bytes = readFile(archive);
        int at = 0;
        QList<quint16> flags;
        while ((at = bytes.indexOf(QByteArray("PK\x03\x04", 4), at)) >= 0) {
            // Offset 6 of a local header holds the flags, low byte first.
            flags.append(quint16(uchar(bytes[at + 6]) | (uchar(bytes[at + 7]) << 8)));
            // Moves past the signature just found, since indexOf would otherwise return the same
            // position again and the loop would not end.
            at += 4;
        }
        // 0x0800 is bit 11, which marks a name as UTF-8. It is set for the Chinese name and left
        // clear for the plain ASCII one.
        QCOMPARE(flags, (QList<quint16>{0, 0x0800}));
        // writeStored does not create missing parent folders; it fails, even with nothing to
        // store.
        QVERIFY(!zip::writeStored(path(QStringLiteral("no/such/folder.zip")), {}));
    }
};

// As in any .cpp with a Q_OBJECT class, the moc output must follow the class definition, because
// the generated code uses the complete class.
VR_TEST_MAIN(ZipTest)
#include "tst_zip.moc"
