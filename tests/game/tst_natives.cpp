/*
 * Checks natives::valid, which judges whether a folder holds native libraries usable for an ELF
 * target, and natives::prepare, which unpacks archives into that folder and returns an empty
 * string or a message for the player. Small generated ELF objects stand in for real libraries and
 * are packed into stored zips below the libraries folder. init removes the versions and libraries
 * folders before each test and each data row, so files have to be written in the test body and not
 * in a _data function.
 */
#include "foundation/Zip.h"
#include "game/Natives.h"
#include "tests/game/GameFixtures.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

using Files = QList<QPair<QString, QByteArray>>;

// The first number is the ELF class, 2 for 64-bit, and the second the machine field of the header:
// 62 for x86-64, 183 for AArch64.
const natives::ElfTarget kX64{2, 62};
const natives::ElfTarget kArm64{2, 183};

// The size is adjustable so that tests can cut a header short (60 bytes) or tell two otherwise
// equal libraries apart (100 and 200 bytes).
QByteArray elf(quint8 elfClass, quint16 machine, int size = 4096, bool bigEndian = false)
{
    return gamefixtures::elfObject(elfClass, machine, size, bigEndian);
}

QByteArray lib64() { return elf(2, 62); }
// Class 1 with machine 3 is a 32-bit x86 object, which is intact but foreign to both targets.
QByteArray lib32() { return elf(1, 3); }
QByteArray libArm64() { return elf(2, 183); }

using gamefixtures::writeFile;

} // namespace

// QFETCH and addColumn need these types known to the meta-type system. The macro specialises a Qt
// template and therefore has to stand outside the anonymous namespace, after the alias it names.
Q_DECLARE_METATYPE(Files)
Q_DECLARE_METATYPE(natives::ElfTarget)

class NativesTest : public QObject {
    Q_OBJECT

private:
    QString m_root;

    QString folder() const { return m_root + QStringLiteral("/versions/1.8.9/natives"); }
    QString libraries() const { return m_root + QStringLiteral("/libraries/"); }

    // Writes the zip and returns its entry with the path still relative to the libraries folder,
    // as prepare expects it. A declared size of -2 is replaced by the real file size, 0 leaves the
    // size unchecked, and another value is passed on as it is, which lets a test declare a wrong
    // one. A failed write only warns here and shows up later in the test's own checks.
    natives::Archive archive(const QString& path, const Files& entries, qint64 declared = 0)
    {
        const QString full = libraries() + path;
        QDir().mkpath(QFileInfo(full).path());
        if (!zip::writeStored(full, entries))
            qWarning("could not write %s", qPrintable(full));
        return {path, declared == -2 ? QFileInfo(full).size() : declared};
    }

private slots:
    void init()
    {
        // Everything hangs off the home directory, and the two calls below delete whole folders
        // there, so the tests have to run with a home set aside for them.
        m_root = QDir::homePath() + QStringLiteral("/.minecraft");
        QDir(m_root + QStringLiteral("/versions")).removeRecursively();
        QDir(libraries()).removeRecursively();
    }

    void validity_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<natives::ElfTarget>("target");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("bad");

        // Having no library at all is invalid, but there is no file to blame, so the list of bad
        // files stays empty.
        QTest::newRow("empty folder") << Files{} << kX64 << false << QStringList{};
        QTest::newRow("no library among other files")
            << Files{{"MANIFEST.MF", "Manifest-Version: 1.0\n"}, {"liblwjgl.so.sha1", "abc"}} << kX64 << false
            << QStringList{};
        QTest::newRow("x86-64 library") << Files{{"liblwjgl.so", lib64()}} << kX64 << true << QStringList{};
        // The machine field has to be read in the byte order the header declares: 62 is 0x003E and
        // would come out as 0x3E00, or 15872, if read the wrong way round.
        QTest::newRow("big-endian field order") << Files{{"libx.so", elf(2, 62, 4096, true)}} << kX64 << true
                                                << QStringList{};
        // One library for the target is enough. Intact libraries for another architecture are
        // tolerated beside it and not reported.
        QTest::newRow("32- and 64-bit side by side")
            << Files{{"liblwjgl.so", lib32()}, {"liblwjgl64.so", lib64()}, {"libopenal.so", lib32()}} << kX64 << true
            << QStringList{};
        // With no usable library in the folder, the foreign ones are reported as bad.
        QTest::newRow("only 32-bit") << Files{{"liblwjgl.so", lib32()}} << kX64 << false
                                     << QStringList{"liblwjgl.so"};
        QTest::newRow("x86-64 on arm64") << Files{{"liblwjgl.so", lib64()}} << kArm64 << false
                                         << QStringList{"liblwjgl.so"};
        QTest::newRow("arm64 on arm64") << Files{{"liblwjgl.so", libArm64()}, {"liblwjgl64.so", lib64()}} << kArm64
                                        << true << QStringList{};
        // 64 bytes is exactly the length of a 64-bit ELF header, so this is the lower limit that
        // still passes.
        QTest::newRow("smallest 64-bit header") << Files{{"libtiny.so", elf(2, 62, 64)}} << kX64 << true
                                                << QStringList{};
        // Damage weighs more than foreign architecture: 60 bytes are 4 short of the header, and
        // that one file spoils the folder despite the good library beside it. Only the damaged
        // file is named.
        QTest::newRow("truncated header") << Files{{"liblwjgl64.so", lib64()}, {"libcut.so", elf(2, 62, 60)}}
                                          << kX64 << false << QStringList{"libcut.so"};
        // The upper-case suffix still counts as a library, so the content is examined and fails
        // for lack of an ELF header.
        QTest::newRow("windows library renamed")
            << Files{{"liblwjgl64.so", lib64()}, {"libwin.SO", QByteArray("MZ") + QByteArray(200, '\0')}} << kX64
            << false << QStringList{"libwin.SO"};
    }

    void validity()
    {
        QFETCH(Files, files);
        QFETCH(natives::ElfTarget, target);
        QFETCH(bool, valid);
        QFETCH(QStringList, bad);
        QVERIFY(QDir().mkpath(folder()));
        for (const auto& file : files)
            QVERIFY(writeFile(folder() + QLatin1Char('/') + file.first, file.second));
        QStringList found;
        QCOMPARE(natives::valid(folder(), &found, target), valid);
        QCOMPARE(found, bad);
    }

    void missingFolderIsInvalid()
    {
        QStringList bad;
        QVERIFY(!natives::valid(folder(), &bad, kX64));
        QVERIFY(bad.isEmpty());
    }

    void mixedArchivePrepares()
    {
        // A damaged leftover makes the folder unusable: it is removed whole.
        QVERIFY(writeFile(folder() + QStringLiteral("/libstale.so"), "garbage"));
        QVERIFY(writeFile(folder() + QStringLiteral("/notes.txt"), "left by someone"));
        // The real size is declared here, so this archive also passes the size check.
        const natives::Archive legacy = archive(
            QStringLiteral("org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-linux.jar"),
            {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
             {"liblwjgl.so", lib32()},
             {"liblwjgl64.so", lib64()},
             {"libopenal.so", lib32()},
             {"libopenal64.so", lib64()}},
            -2);
        QCOMPARE(natives::prepare(folder(), libraries(), {legacy}, kX64), QString());
        QStringList names = QDir(folder()).entryList(QDir::Files);
        names.sort();
        // Entries land directly in the folder: META-INF/MANIFEST.MF arrives as MANIFEST.MF.
        // Neither libstale.so nor notes.txt is left.
        QCOMPARE(names, (QStringList{"MANIFEST.MF", "liblwjgl.so", "liblwjgl64.so", "libopenal.so", "libopenal64.so"}));
    }

    // A natives folder that is (or holds) a link to somewhere else: the link
    // goes, the folder it named keeps every file.
    void linkedFolderIsReplacedNotEmptied_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::newRow("link to a folder of damaged libraries") << false;
        QTest::newRow("link to a folder of usable libraries") << true;
    }

    // With usable libraries behind the link the folder would pass the validity check and be
    // unpacked into, writing libx.so into the other folder. With damaged ones it would be emptied.
    // Both rows therefore need the link itself to be noticed first.
    void linkedFolderIsReplacedNotEmptied()
    {
        QFETCH(bool, valid);
        const QString precious = QDir::homePath() + QStringLiteral("/precious");
        QVERIFY(writeFile(precious + QStringLiteral("/libsaved.so"), valid ? lib64() : QByteArray("garbage")));
        QVERIFY(writeFile(precious + QStringLiteral("/world/level.dat"), "level"));
        // Only the parent is created, since the link has to take the place of the natives folder
        // itself.
        QDir().mkpath(QFileInfo(folder()).path());
        QVERIFY(QFile::link(precious, folder()));
        const natives::Archive a = archive(QStringLiteral("a/a-natives-linux.jar"), {{"libx.so", lib64()}});
        QCOMPARE(natives::prepare(folder(), libraries(), {a}, kX64), QString());
        QVERIFY(!QFileInfo(folder()).isSymLink());
        QVERIFY(QFileInfo::exists(folder() + QStringLiteral("/libx.so")));
        QVERIFY(!QFileInfo::exists(precious + QStringLiteral("/libx.so")));
        QCOMPARE(gamefixtures::readFile(precious + QStringLiteral("/world/level.dat")), QByteArray("level"));
        QVERIFY(QFileInfo(precious + QStringLiteral("/libsaved.so")).isFile());
        // This folder lies outside those that init clears, so it is removed here before the next
        // row.
        QDir(precious).removeRecursively();
    }

    // Both archives hold a libx.so, the second one inside a folder x. Since folders are dropped on
    // unpacking, the two collide and the later one in the list must win; the sizes 100 and 200
    // tell them apart.
    void laterArchiveWins()
    {
        const QByteArray first = elf(2, 62, 100);
        const QByteArray second = elf(2, 62, 200);
        const QList<natives::Archive> archives{archive(QStringLiteral("a/a-natives-linux.jar"), {{"libx.so", first}}),
                                               archive(QStringLiteral("b/b-natives-linux.jar"), {{"x/libx.so", second}})};
        QCOMPARE(natives::prepare(folder(), libraries(), archives, kX64), QString());
        QCOMPARE(QFileInfo(folder() + QStringLiteral("/libx.so")).size(), qint64(200));
        // A usable folder is kept and unpacked over again.
        QVERIFY(writeFile(folder() + QStringLiteral("/kept.txt"), "x"));
        QCOMPARE(natives::prepare(folder(), libraries(), archives, kX64), QString());
        QVERIFY(QFile::exists(folder() + QStringLiteral("/kept.txt")));
    }

    // Each text is the expected beginning of the message, not the whole. The %1 stands for the
    // natives folder and is filled in by the test.
    void messages_data()
    {
        QTest::addColumn<QString>("expected");
        const QString third = QStringLiteral("运行库（natives）内容异常：没有找到可用的 so。请删除 %1 后重新启动游戏。");
        QTest::newRow("missing archive") << QStringLiteral(
            "缺少运行库（natives），请重新下载该版本。缺失 2 个文件，例如：gone-natives-linux.jar");
        QTest::newRow("damaged archive") << QStringLiteral("运行库解压失败，文件可能已损坏。请删除后重装该版本。\nbroken.jar（");
        QTest::newRow("no archives") << third;
        QTest::newRow("only foreign libraries") << third;
    }

    // The archives are chosen by the row's tag and built here, because init runs between
    // messages_data and this body and would delete files written there.
    void messages()
    {
        QFETCH(QString, expected);
        QList<natives::Archive> archives;
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        if (tag == QLatin1String("missing archive")) {
            archives << natives::Archive{QStringLiteral("x/gone-natives-linux.jar"), 10}
                     << archive(QStringLiteral("y/wrong-size.jar"), {{"libx.so", lib64()}}, 5)
                     << archive(QStringLiteral("z/foreign.jar"), {{"liby.so", lib32()}});
            // A path that would leave the libraries folder is never opened.
            writeFile(m_root + QStringLiteral("/outside.jar"), "x");
            archives << natives::Archive{QStringLiteral("../outside.jar"), 0};
            // The three are the absent archive, the one whose size is not the declared 5 bytes,
            // and the path leading outside. foreign.jar is present and is not counted, though its
            // 32-bit library is no use for the target.
            expected.replace(QStringLiteral("缺失 2"), QStringLiteral("缺失 3"));
        } else if (tag == QLatin1String("damaged archive")) {
            writeFile(libraries() + QStringLiteral("broken.jar"), "PK\x03\x04 not really a zip");
            // A declared size of 0 skips the size check, so the fault is met only when the file is
            // unpacked.
            archives << natives::Archive{QStringLiteral("broken.jar"), 0};
        } else if (tag == QLatin1String("only foreign libraries")) {
            archives << archive(QStringLiteral("w/win.jar"), {{"liby.so", lib32()}, {"lwjgl.dll", "MZ"}});
        }
        const QString message = natives::prepare(folder(), libraries(), archives, kX64);
        // For texts without a %1, arg() returns them unchanged and Qt merely prints a warning.
        QVERIFY2(message.startsWith(expected.arg(QDir::toNativeSeparators(folder()))), qPrintable(message));
        if (tag == QLatin1String("damaged archive"))
            QVERIFY(message.size() > expected.size() + 1); // the extraction error follows
    }

    // A missing archive alone is no failure: ok.jar supplies a usable library, so prepare
    // succeeds. In the "missing archive" row of messages nothing usable is unpacked, and there the
    // missing files are reported.
    void validFolderBeatsMissingArchive()
    {
        const QList<natives::Archive> archives{natives::Archive{QStringLiteral("gone.jar"), 0},
                                               archive(QStringLiteral("ok.jar"), {{"libok.so", lib64()}})};
        QCOMPARE(natives::prepare(folder(), libraries(), archives, kX64), QString());
    }
};

VR_TEST_MAIN(NativesTest)
#include "tst_natives.moc"
