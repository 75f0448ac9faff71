/*
 * Tests the unpacking of tar archives, plain or gzip-compressed, by util::extractTarGz. Some
 * archives come from the system tar; the others are put together byte by byte from the small
 * builders below, which allow entries an ordinary tool would hardly write. A test saves its bytes
 * under a fresh name in a shared temporary folder, unpacks them into another fresh folder, and
 * compares the files, links and modes found there, or the exact error text. The cases cover names
 * and links that lead outside, long names, odd sizes, cut archives and failed writes.
 */
#include "foundation/Gzip.h"
#include "foundation/Tar.h"
#include "tests/foundation/ArchiveSamples.h"
#include "tests/support/TestMain.h"

#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Overwrites as many bytes as it inserts, so the block keeps its 512 bytes and later offsets stay
// right. A longer value is cut to the field, and a shorter one leaves the rest as it was.
void putField(QByteArray& header, int offset, int length, const QByteArray& value)
{
    header.replace(offset, qMin(length, value.size()), value.left(length));
}

void putOctal(QByteArray& header, int offset, int length, qint64 value)
{
    // One digit less than the field, so the last byte stays NUL: mode 0644 in 8 bytes becomes
    // 0000644 and a NUL.
    putField(header, offset, length, QByteArray::number(value, 8).rightJustified(length - 1, '0'));
}

// One tar header block in ustar layout with a valid check sum.
QByteArray header(const QByteArray& name, char type, qint64 size, uint mode = 0644,
                  const QByteArray& link = {}, const QByteArray& prefix = {}, bool base256 = false)
{
    QByteArray h(512, '\0');
    putField(h, 0, 100, name);
    putOctal(h, 100, 8, mode);
    putOctal(h, 108, 8, 0);
    putOctal(h, 116, 8, 0);
    if (base256) {
        // The high bit of the first byte marks a binary size. The number stands in the last eight
        // bytes of the field with the highest byte first: 70000 is 0x11170, so bytes 133 to 135
        // become 01, 11 and 70.
        h[124] = char(0x80);
        for (int i = 0; i < 8; ++i)
            h[135 - i] = char((size >> (8 * i)) & 0xff);
    } else {
        putOctal(h, 124, 12, size);
    }
    putOctal(h, 136, 12, 0);
    h[156] = type;
    putField(h, 157, 100, link);
    // The literal is split so that the zeros after the NUL are not read as part of its octal
    // escape. The length is given because the text would otherwise end at that NUL.
    putField(h, 257, 8, QByteArray("ustar\0" "00", 8));
    putField(h, 345, 155, prefix);
    // The sum is taken with its own field filled with spaces, so this must come after all other
    // fields and before the loop.
    putField(h, 148, 8, "        ");
    int sum = 0;
    for (const char c : h)
        sum += uchar(c);
    // Six digits are enough: 512 bytes of 255 add up to 130560, which is 377000 in octal.
    putField(h, 148, 8, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    return h;
}

QByteArray padded(const QByteArray& data)
{
    // The outer remainder turns a full 512 into 0, so data that already ends on a block gets no
    // padding. Three bytes get 509.
    return data + QByteArray((512 - data.size() % 512) % 512, '\0');
}

QByteArray file(const QByteArray& name, const QByteArray& data, uint mode = 0644)
{
    return header(name, '0', data.size(), mode) + padded(data);
}

QByteArray folder(const QByteArray& name)
{
    return header(name, '5', 0, 0755);
}

QByteArray linkEntry(const QByteArray& name, const QByteArray& target)
{
    // The target is kept in the header and the size is 0, so no body follows.
    return header(name, '2', 0, 0777, target);
}

// A GNU long-name ("L") or long-link ("K") entry, or a pax header ("x").
QByteArray special(char type, const QByteArray& data)
{
    return header("././@LongLink", type, data.size()) + padded(data);
}

QByteArray end()
{
    // Two blocks of zeros mark the end of a tar archive.
    return QByteArray(1024, '\0');
}

QByteArray readFile(const QString& path)
{
    // A file that cannot be opened reads as empty, so callers compare with content that is not
    // empty.
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

uint modeOf(const QString& path)
{
    // lstat looks at a link itself, not at its target. The mask keeps the setuid, setgid and
    // sticky bits, so one that should have been dropped shows up. If the call fails, the zeroed
    // structure gives mode 0.
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

class TarTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers both archives and output folders, because all tests share m_dir and must not meet
    // each other's files.
    int m_count = 0;

    QString save(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("a%1.tar").arg(++m_count));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    // Gives only a path. The folder is not created, so the unpacking has to do it.
    QString freshFolder() { return m_dir.filePath(QStringLiteral("out%1").arg(++m_count)); }

private slots:
    // Archives made by the system tar, gzip-compressed or not, in the GNU and
    // pax formats, with what Java runtimes ship: executables, read-only
    // files, long names and links between their folders.
    void readsSystemTar_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("longNames");
        QTest::newRow("gnu tar.gz") << QStringList{"--format=gnu", "-czf"} << true;
        QTest::newRow("pax tar.gz") << QStringList{"--format=pax", "-czf"} << true;
        QTest::newRow("plain tar") << QStringList{"--format=gnu", "-cf"} << true;
    }

    void readsSystemTar()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, longNames);
        QTemporaryDir source;
        QTemporaryDir outside;
        const QString root = source.filePath(QStringLiteral("jdk-17"));
        auto files = samples::tree();
        // The file name alone has 124 bytes in UTF-8 (5 characters of 3 bytes, 8 times, plus
        // .txt), more than the 100 of the name field, so tar has to use its long-name form.
        const QString longName = QStringLiteral("lib/") + QStringLiteral("很长的名字").repeated(8) + QStringLiteral(".txt");
        if (longNames)
            files.insert(longName, "long");
        files.insert(QStringLiteral("bin/java"), "#!/bin/sh\necho java\n");
        files.insert(QStringLiteral("legal/java.base/LICENSE"), "license text");
        QVERIFY(samples::writeTree(root, files));
        QVERIFY(QFile::setPermissions(root + QStringLiteral("/bin/java"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther));
        ::chmod(QFile::encodeName(root + QStringLiteral("/readme.txt")).constData(), 04755);
        ::chmod(QFile::encodeName(root + QStringLiteral("/legal/java.base/LICENSE")).constData(), 0444);
        QVERIFY(QDir().mkpath(root + QStringLiteral("/legal/java.net")));
        // Steps from java.net to its neighbour java.base, so it stays in the tree and must be
        // kept.
        QVERIFY(QFile::link(QStringLiteral("../java.base/LICENSE"), root + QStringLiteral("/legal/java.net/LICENSE")));
        // From jdk-17 the first step up reaches the output folder and the second leaves it, so
        // this link must not be made.
        QVERIFY(QFile::link(QStringLiteral("../../outside"), root + QStringLiteral("/escape")));
        QVERIFY(QFile::link(outside.path(), root + QStringLiteral("/absolute")));

        const QString archive = m_dir.filePath(QStringLiteral("system%1.tar").arg(++m_count));
        QByteArray log;
        // Run inside the source folder, so the names in the archive begin with jdk-17.
        QVERIFY2(samples::run(QStringLiteral("tar"), args + QStringList{archive, QStringLiteral("jdk-17")},
                              source.path(), &log) == 0,
                 log.constData());

        const QString out = freshFolder();
        QString error;
        QVERIFY2(util::extractTarGz(archive, out, &error), qPrintable(error));
        const QString top = out + QStringLiteral("/jdk-17");
        QCOMPARE(samples::readTree(top), files);
        QCOMPARE(modeOf(top + QStringLiteral("/bin/java")), 0755u);
        QCOMPARE(modeOf(top + QStringLiteral("/readme.txt")), 0755u);   // setuid dropped
        QCOMPARE(modeOf(top + QStringLiteral("/legal/java.base/LICENSE")), 0444u);
        // Reads through the link, so its target must be right as well.
        QCOMPARE(readFile(top + QStringLiteral("/legal/java.net/LICENSE")), QByteArray("license text"));
        QVERIFY(QFileInfo(top + QStringLiteral("/legal/java.net/LICENSE")).isSymLink());
        QVERIFY(!QFileInfo(top + QStringLiteral("/escape")).isSymLink());
        QVERIFY(!QFileInfo(top + QStringLiteral("/absolute")).isSymLink());

        // Unpacking again over the read-only files of the first run works.
        QVERIFY2(util::extractTarGz(archive, out, &error), qPrintable(error));
    }

    void hostileNamesAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("landsAt");   // empty: skipped
        QTest::newRow("parent") << QByteArray("../evil") << "";
        QTest::newRow("parent deeper") << QByteArray("a/../../b") << "";
        QTest::newRow("parent backslash") << QByteArray("..\\evil") << "";
        QTest::newRow("drive") << QByteArray("C:/x") << "";
        // Not skipped: the leading slash is dropped and the rest lands below the output folder.
        QTest::newRow("absolute") << QByteArray("/etc/x") << "etc/x";
        QTest::newRow("dots and slashes") << QByteArray("./a//b") << "a/b";
    }

    void hostileNamesAreSkipped()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, landsAt);
        QTemporaryDir box;
        // Two levels deep, so a name that climbs out by one step would land in t, where the last
        // check looks.
        const QString out = box.filePath(QStringLiteral("t/u"));
        // The good entry comes after the bad one: skipping must not stop the run or make it fail.
        const QString archive = save(file(name, "payload") + file("ok.txt", "ok") + end());
        QString error;
        QVERIFY2(util::extractTarGz(archive, out, &error), qPrintable(error));
        QCOMPARE(readFile(out + QStringLiteral("/ok.txt")), QByteArray("ok"));
        QMap<QString, QByteArray> expected{{QStringLiteral("ok.txt"), "ok"}};
        if (!landsAt.isEmpty())
            expected.insert(landsAt, "payload");
        QCOMPARE(samples::readTree(out), expected);
        // Only u may be in t. A file written beside the output folder would appear here.
        QCOMPARE(QDir(box.filePath(QStringLiteral("t"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("u")});
    }

    void longNamesAndPaxHeaders()
    {
        // 158 bytes, too long for the name field.
        const QByteArray longName = QByteArray("deep/").repeated(30) + "file.txt";
        // A long name or pax path holds for the next entry only, so second.txt keeps its own name.
        // A pax record begins with its full length: 3 for the number and space, 5 for path=, 18
        // for the value and 1 for the line end make 27. The record that claims 99 bytes has just 8
        // and is ignored, so its entry keeps the header name. In the last entry the prefix field
        // goes before the name with a slash.
        const QByteArray bytes = special('L', longName + '\0') + file("short-1", "one")
            + file("second.txt", "two")
            + special('x', "27 path=somewhere/else.txt\n") + file("pax.txt", "three")
            + special('x', "11 mtime=1\n") + file("plain-pax.txt", "five")
            + special('x', "99 oops\n") + file("bad-record.txt", "six")
            + header("name.txt", '0', 4, 0644, {}, "with/prefix") + padded("four") + end();
        const QString out = freshFolder();
        QString error;
        QVERIFY2(util::extractTarGz(save(bytes), out, &error), qPrintable(error));
        QCOMPARE(samples::readTree(out), (QMap<QString, QByteArray>{{QString::fromLatin1(longName), "one"},
                                                                    {QStringLiteral("second.txt"), "two"},
                                                                    {QStringLiteral("somewhere/else.txt"), "three"},
                                                                    {QStringLiteral("plain-pax.txt"), "five"},
                                                                    {QStringLiteral("bad-record.txt"), "six"},
                                                                    {QStringLiteral("with/prefix/name.txt"), "four"}}));
    }

    void sizesAndEndings()
    {
        // Base-256 size, and a last entry whose data ends the archive with
        // neither padding nor end blocks.
        const QByteArray data = samples::noise(70000);
        const QByteArray bytes = header("big.bin", '0', data.size(), 0644, {}, {}, true) + padded(data)
            + header("last.txt", '0', 3) + "end";
        const QString out = freshFolder();
        QString error;
        QVERIFY2(util::extractTarGz(save(bytes), out, &error), qPrintable(error));
        QCOMPARE(readFile(out + QStringLiteral("/big.bin")), data);
        QCOMPARE(readFile(out + QStringLiteral("/last.txt")), QByteArray("end"));

        // The header promises 5000 bytes but 600 follow. In last.txt above only the padding was
        // absent, which is accepted.
        QVERIFY(!util::extractTarGz(save(header("cut.bin", '0', 5000) + QByteArray(600, 'c')), freshFolder(), &error));
        QCOMPARE(error, QStringLiteral("压缩包数据被截断"));
        QByteArray negative = header("neg.bin", '0', 0, 0644, {}, {}, true);
        // The high bit marks a binary size, and with all bits set the number is negative. It must
        // end in an error and not be used as a length.
        negative.replace(124, 12, QByteArray(12, char(0xff)));
        QVERIFY(!util::extractTarGz(save(negative + end()), freshFolder(), &error));
        QCOMPARE(error, QStringLiteral("压缩包数据被截断"));
    }

    void linksStayInside_data()
    {
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("made");
        QTest::newRow("sibling") << QByteArray("a/b/l") << QByteArray("c") << true;
        // The link lies in a/b, two levels down, so two steps up end exactly at the root. The next
        // row takes a third and is refused.
        QTest::newRow("up to the root") << QByteArray("a/b/l") << QByteArray("../../x") << true;
        QTest::newRow("up past the root") << QByteArray("a/b/l") << QByteArray("../../../x") << false;
        // By its text this ends at x in the root, yet it is refused: if b were a link itself, the
        // steps up would start from wherever it leads.
        QTest::newRow("up after down") << QByteArray("a/l") << QByteArray("b/../../x") << false;
        QTest::newRow("absolute") << QByteArray("l") << QByteArray("/etc/passwd") << false;
        QTest::newRow("backslash") << QByteArray("a/l") << QByteArray("..\\..\\x") << false;
        // Here the target is harmless and the link's own name leads outside.
        QTest::newRow("hostile name") << QByteArray("../l") << QByteArray("x") << false;
    }

    void linksStayInside()
    {
        QFETCH(QByteArray, link);
        QFETCH(QByteArray, target);
        QFETCH(bool, made);
        const QString out = freshFolder();
        QString error;
        QVERIFY2(util::extractTarGz(save(linkEntry(link, target) + file("ok.txt", "ok") + end()), out, &error),
                 qPrintable(error));
        // The targets do not exist, which does not matter, as isSymLink looks at the link itself.
        QCOMPARE(QFileInfo(out + QLatin1Char('/') + QString::fromLatin1(link)).isSymLink(), made);
        // symLinkTarget gives an absolute path, so the expected one is built from the link's
        // folder and the target, then cleaned.
        if (made)
            QCOMPARE(QFileInfo(out + QLatin1Char('/') + QString::fromLatin1(link)).symLinkTarget(),
                     QDir::cleanPath(QFileInfo(out + QLatin1Char('/') + QString::fromLatin1(link)).path()
                                     + QLatin1Char('/') + QString::fromLatin1(target)));
    }

    // A link made by one entry is never written through by a later one.
    void neverWritesThroughLinks()
    {
        QTemporaryDir outside;
        // 121 bytes, more than the 100 of the link field, so it needs a K entry.
        const QByteArray longTarget = QByteArray("inner/").repeated(20) + "f";
        // Three cases in one archive. The path sub/x runs through a link to inner, so inner/x must
        // not appear. The file f meets a link of the same name and must replace it, leaving
        // inner/f unwritten. The K entry supplies the target of the next link in place of the one
        // in its header.
        const QByteArray bytes = folder("inner") + linkEntry("sub", "inner") + file("sub/x", "through")
            + linkEntry("f", "inner/f") + file("f", "replaced") + special('K', longTarget + '\0')
            + linkEntry("long", "ignored") + file("ok.txt", "ok") + end();
        const QString out = freshFolder();
        QString error;
        QVERIFY2(util::extractTarGz(save(bytes), out, &error), qPrintable(error));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/inner/x")));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/inner/f")));
        QVERIFY(!QFileInfo(out + QStringLiteral("/f")).isSymLink());
        QCOMPARE(readFile(out + QStringLiteral("/f")), QByteArray("replaced"));
        QCOMPARE(QFileInfo(out + QStringLiteral("/long")).symLinkTarget(),
                 out + QLatin1Char('/') + QString::fromLatin1(longTarget));

        // A link that an earlier unpack left pointing outside is not followed either.
        QVERIFY(QFile::link(outside.path(), out + QStringLiteral("/old")));
        // The good entry gives the run a file to write, so it can succeed without old/x.
        QVERIFY2(util::extractTarGz(save(file("old/x", "evil") + file("ok.txt", "ok") + end()), out, &error),
                 qPrintable(error));
        QVERIFY(QDir(outside.path()).isEmpty());
    }

    void nothingToWrite_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("folders only") << QByteArray(folder("a") + folder("a/b") + end());
        QTest::newRow("links only") << QByteArray(linkEntry("l", "x") + end());
        QTest::newRow("end blocks only") << end();
        // Less than one header block, and expected to count as an archive without files, not as a
        // cut one.
        QTest::newRow("too short") << QByteArray(100, '\0');
    }

    void nothingToWrite()
    {
        QFETCH(QByteArray, bytes);
        const QString out = freshFolder();
        QString error;
        QVERIFY(!util::extractTarGz(save(bytes), out, &error));
        QCOMPARE(error, QStringLiteral("压缩包里没有文件"));
        // The call fails for want of files, but the folders it met have been made by then.
        if (QByteArray(QTest::currentDataTag()) == "folders only")
            QVERIFY(QFileInfo(out + QStringLiteral("/a/b")).isDir());
    }

    void failures()
    {
        QString error;
        QVERIFY(!util::extractTarGz(m_dir.filePath(QStringLiteral("missing.tar.gz")), freshFolder(), &error));
        QCOMPARE(error, QStringLiteral("无法读取压缩包"));
        // Starts as gzip but stops after 4 of the 10 header bytes. Either message will do,
        // depending on which step notices.
        QVERIFY(!util::extractTarGz(save(QByteArray("\x1f\x8b\x08\x00", 4)), freshFolder(), &error));
        QVERIFY2(error.startsWith(QStringLiteral("gzip 解压失败")) || error.startsWith(QStringLiteral("压缩包不完整")),
                 qPrintable(error));

        const QString plain = save(file("x", "x") + end());
        // The target lies below a regular file, so the folder cannot be made.
        QVERIFY(!util::extractTarGz(plain, plain + QStringLiteral("/below-a-file"), &error));
        QCOMPARE(error, QStringLiteral("无法创建目标目录"));

        const QString out = freshFolder();
        // A folder already holds the entry's name, so the file cannot be written and the message
        // must name the entry.
        QVERIFY(QDir().mkpath(out + QStringLiteral("/taken")));
        QVERIFY(!util::extractTarGz(save(file("taken", "x") + end()), out, &error));
        QCOMPARE(error, QStringLiteral("写入失败：taken"));
        // The same failure without an error string: the pointer may be null.
        QVERIFY(util::extractTarGz(save(file("taken", "x") + end()), out, nullptr) == false);
    }

    // Unpacked as a stream: entries and their bodies cross every chunk and
    // gzip buffer boundary and still arrive whole; a stream cut inside a body
    // is an error; a FIFO in the archive's place is refused at once.
    void streamedAcrossBoundaries_data()
    {
        QTest::addColumn<bool>("compressed");
        QTest::newRow("tar.gz") << true;
        QTest::newRow("plain tar") << false;
    }

    void streamedAcrossBoundaries()
    {
        QFETCH(bool, compressed);
        QByteArray bytes;
        QList<QPair<QByteArray, QByteArray>> files;
        // Every fourth body is 262124 to 262160 bytes long, on both sides of 262144; the others
        // have 1 to 70000. Headers and bodies therefore begin at ever-changing places within a
        // chunk.
        for (int i = 0; i < 40; ++i) {
            // Sizes around the 256 KiB chunk and the 512-byte block.
            const int size = (i % 4 == 0) ? 256 * 1024 + i - 20 : (i * 7919) % 70000 + 1;
            // The seed changes with i, so a body that ended up in another file would not compare
            // equal.
            files.append({QByteArray("d") + QByteArray::number(i % 3) + "/f" + QByteArray::number(i), samples::noise(size, quint32(i + 2))});
        }
        // A name of 154 bytes and a body that spans more than two chunks.
        files.append({QByteArray(150, 'n') + ".bin", samples::noise(600 * 1024)});
        for (const auto& f : files) {
            // Longer names go ahead in an L entry, and the header then carries just the first 99
            // bytes.
            if (f.first.size() > 99)
                bytes += special('L', f.first + '\0');
            bytes += file(f.first.left(99), f.second);
        }
        bytes += end();
        QByteArray packed = bytes;
        if (compressed)
            QVERIFY(util::gzip(bytes, &packed));
        const QString out = freshFolder();
        QString error;
        QVERIFY2(util::extractTarGz(save(packed), out, &error), qPrintable(error));
        for (const auto& f : files)
            QCOMPARE(readFile(out + QLatin1Char('/') + QString::fromLatin1(f.first)), f.second);

        // Cut in the middle of the large last body.
        const QByteArray cut = packed.left(packed.size() - (compressed ? packed.size() / 4 : 400 * 1024));
        QVERIFY(!util::extractTarGz(save(cut), freshFolder(), &error));
        QVERIFY2(error == QStringLiteral("压缩包数据被截断") || error.startsWith(QStringLiteral("压缩包不完整"))
                     || error.startsWith(QStringLiteral("gzip 解压失败")),
                 qPrintable(error));
    }

    void fifoInPlaceOfTheArchive()
    {
        const QString fifo = m_dir.filePath(QStringLiteral("pipe.tar.gz"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QString error;
        // Gives the same message as a missing file.
        QVERIFY(!util::extractTarGz(fifo, freshFolder(), &error)); // would wait for a writer if opened plainly
        QCOMPARE(error, QStringLiteral("无法读取压缩包"));
    }

    // A full disk is reported, never taken for success.
    void writeErrorsAreReported()
    {
        // Saved before the limit is set, as the archive itself is larger than 65536 bytes. The
        // first entry fits under the limit and the second does not.
        const QString archive = save(file("small.txt", "s") + file("dir/big.bin", samples::noise(300000)) + end());
        const QString out = freshFolder();
        QString error;
        bool ok = true;
        {
            // Lives only in the inner block, so the checks below run without the limit.
            samples::FileSizeLimit limit(65536);
            ok = util::extractTarGz(archive, out, &error);
        }
        QVERIFY(!ok);
        // Names the entry that failed, not the one written before it.
        QCOMPARE(error, QStringLiteral("写入失败：dir/big.bin"));
    }
};

VR_TEST_MAIN(TarTest)
#include "tst_tar.moc"
