// What dropped paths are taken for, and what importing them writes into a
// temporary game folder: copies that never lose the old file, and save
// archives that land as one playable world or leave nothing behind.
#include "app/DropImport.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/HandZip.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace handzip;

namespace {

// Creates the parent folders first, so callers can name nested paths directly, and WriteOnly
// truncates what was there. A failed QVERIFY or QCOMPARE returns from this helper alone: the
// failure is recorded, but the calling test function carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// The "<missing>" marker keeps an unreadable file apart from an empty one, so a tree comparison
// can't pass by mistaking one for the other.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Everything below `root`, hidden entries and folders included, relative
// path to content ("/" for a folder).
QMap<QString, QByteArray> everything(const QString& root)
{
    QMap<QString, QByteArray> out;
    // Subdirectories makes the walk recursive, and Hidden makes dot-named leftovers count, so
    // comparing with an expected tree also proves that no temporary file or folder stayed behind.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        // Folders and files share one map, so a file holding just "/" would look like a folder.
        // Keep that content out of test data.
        out.insert(rel, it.fileInfo().isDir() ? QByteArray("/") : readFile(path));
    }
    return out;
}

using Tree = QMap<QString, QByteArray>;

} // namespace

// The tests share one path: put input into m_drops, pass it to dropimport::classify(), hand the
// resulting items to dropimport::importItems() with m_game, then compare the messages, the
// counters and the whole folder tree. The messages are compared word for word and in order, so
// changing a text in the importer means changing it here too.
class DropImportTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_box;
    QString m_game;
    QString m_drops;
    // Numbers the folders game-1, drops-1, game-2 and so on. Since no number is reused, files from
    // one row can't influence the next, and m_box removes them together at the end.
    int m_round = 0;

    QString path(const QString& name) const { return m_box.filePath(name); }

private slots:
    void init()
    {
        // A fresh game folder and drop folder for every function and row.
        ++m_round;
        m_game = path(QStringLiteral("game-%1").arg(m_round));
        m_drops = path(QStringLiteral("drops-%1").arg(m_round));
        QVERIFY(QDir().mkpath(m_game));
        QVERIFY(QDir().mkpath(m_drops));
    }

    void classifyFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");

        // The quoted key is 11 bytes long. After 8182 spaces it ends at byte 8193, one too far;
        // after 8181 spaces, as in the row that must match, it ends exactly at 8192. Together the
        // two rows pin the limit to the byte, so change them as a pair.
        const QByteArray pad(8192 - 10, ' ');   // the closing quote is byte 8193
        QTest::newRow("jar") << "a.JAR" << QByteArray("x") << int(DropKind::Mod);
        QTest::newRow("mrpack") << "p.mrpack" << QByteArray("x") << int(DropKind::Modpack);
        QTest::newRow("json mainClass") << "v.json" << QByteArray("{\"mainClass\":\"a\"}") << int(DropKind::VersionFile);
        QTest::newRow("json assetIndex") << "v.json" << QByteArray("{\"assetIndex\":{}}") << int(DropKind::VersionFile);
        QTest::newRow("json key ends at 8192") << "v.json" << (QByteArray(8192 - 11, ' ') + "\"mainClass\"")
                                               << int(DropKind::VersionFile);
        QTest::newRow("json key past 8192") << "v.json" << (pad + "\"mainClass\"") << int(DropKind::Unrecognised);
        QTest::newRow("json key unquoted") << "v.json" << QByteArray("{mainClass: 1}") << int(DropKind::Unrecognised);
        // The archive also holds a level.dat, which alone would make it a save. The index is
        // tested first, and its name is matched without regard to case.
        QTest::newRow("modrinth index wins") << "w.zip"
            << build({stored("level.dat", "L"), stored("MODRINTH.INDEX.JSON", "{}")}) << int(DropKind::Modpack);
        // A manifest.json counts as a modpack when an overrides folder comes with it; the row
        // after this one shows that the manifest alone is not enough.
        QTest::newRow("manifest and overrides") << "m.zip"
            << build({stored("manifest.json", "{}"), stored("Overrides/config/a.txt", "a")}) << int(DropKind::Modpack);
        QTest::newRow("manifest alone") << "m.zip" << build({stored("manifest.json", "{}")})
                                        << int(DropKind::Unrecognised);
        // The content is that of a resource pack, so this row proves that "modpack" in the file
        // name, in whatever case, outranks pack.mcmeta.
        QTest::newRow("name says modpack") << "Cool-ModPack.zip" << build({stored("pack.mcmeta", "{}")})
                                           << int(DropKind::Modpack);
        QTest::newRow("level.dat in a folder") << "s.zip" << build({stored("w/LEVEL.DAT", "L")}) << int(DropKind::Save);
        // Some archives separate folders with a backslash. It has to count as a separator here, or
        // "w\level.dat" would be one odd file name and no world.
        QTest::newRow("level.dat backslash folder") << "s.zip" << build({stored("w\\level.dat", "L")})
                                                    << int(DropKind::Save);
        // A backup is enough to be classified as a save, but not to be imported: saveArchives has
        // a row where such an archive is turned down for lacking a real level.dat.
        QTest::newRow("only a level.dat backup") << "s.zip" << build({stored("level.dat_old", "L")})
                                                 << int(DropKind::Save);
        // Both markers are present, and the shader folder has to win over pack.mcmeta. With the
        // order reversed this pack would be filed under resource packs.
        QTest::newRow("shaders before pack.mcmeta") << "sh.zip"
            << build({stored("pack.mcmeta", "{}"), stored("shaders/a.fsh", "x")}) << int(DropKind::ShaderPack);
        QTest::newRow("resource pack") << "r.zip" << build({stored("pack.mcmeta", "{}"), stored("assets/a", "x")})
                                       << int(DropKind::ResourcePack);
        QTest::newRow("plain zip") << "r.zip" << build({stored("readme.txt", "x")}) << int(DropKind::Unrecognised);
        QTest::newRow("broken zip") << "b.zip" << QByteArray("PK not really") << int(DropKind::Unrecognised);
        // 24 directory records naming one 1 MiB stream: 24 MiB from a few KB
        // (the same build with a 64 MiB stream writes 1.6 GB). The zip
        // reader refuses to list it, so it is never taken for a save.
        QTest::newRow("records sharing one stream") << "shared.zip"
            << withRepeatedRecord(build({stored("w/level.dat", "L"), deflated("w/region/r.0.0.mca", QByteArray(1 << 20, 'A'))}),
                                  1, 23)
            << int(DropKind::Unrecognised);
        // These two bytes are no readable archive, yet the result is a modpack: the name decides
        // even when the content can't be listed. The same kind of broken content under the name
        // b.zip stays unrecognised.
        QTest::newRow("broken zip named modpack") << "bmodpack.zip" << QByteArray("PK") << int(DropKind::Modpack);
        // The content would make a .json file a version file, so this row shows that the suffix
        // decides whether the text is looked at.
        QTest::newRow("other suffix") << "notes.txt" << QByteArray("\"mainClass\"") << int(DropKind::Unrecognised);
        // The whole file name is "jar" without a dot, which must not be read as a suffix.
        QTest::newRow("no suffix") << "jar" << QByteArray("x") << int(DropKind::Unrecognised);
    }

    void classifyFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        const QString file = QDir(m_drops).filePath(name);
        writeFile(file, bytes);
        const QVector<DropItem> items = dropimport::classify({file});
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].path, file);
        QCOMPARE(items[0].kind, kind);
        // The item carries its own copy of the label, which the page can show without asking
        // again; it must agree with kindName() for the same kind.
        QCOMPARE(items[0].kindName, dropimport::kindName(kind));
    }

    void classifyFoldersOrderAndDuplicates()
    {
        // This folder holds a level.dat beside versions and libraries, so it matches both the game
        // folder and the save rule. The expected list below shows that the game folder wins.
        const QString gameLike = QDir(m_drops).filePath(QStringLiteral("dup/gamelike"));
        QDir().mkpath(gameLike + QStringLiteral("/versions"));
        QDir().mkpath(gameLike + QStringLiteral("/libraries"));
        writeFile(gameLike + QStringLiteral("/level.dat"), "L");
        const QString world = QDir(m_drops).filePath(QStringLiteral("dup/world"));
        writeFile(world + QStringLiteral("/level.dat"), "L");
        const QString empty = QDir(m_drops).filePath(QStringLiteral("dup/empty"));
        QDir().mkpath(empty);
        const QString mod = QDir(m_drops).filePath(QStringLiteral("dup/a.jar"));
        writeFile(mod, "jar");

        // The bare "a.jar" below can be resolved from the dup folder alone. The old working
        // directory is put back before the first QCOMPARE, because a failing check returns at once
        // and would leave later tests in the wrong folder.
        const QString before = QDir::currentPath();
        QDir::setCurrent(QDir(m_drops).filePath(QStringLiteral("dup")));
        // Nine paths give five items: the empty string is dropped, three spellings of a.jar become
        // one, world with and without a trailing slash become one, and gamelike, empty and
        // missing.jar stay. No folder x exists, so "dup/./x/../a.jar" has to be cleaned as text,
        // not by asking the file system.
        const QVector<DropItem> items = dropimport::classify(
            {QString(), QStringLiteral("a.jar"), mod, QDir(m_drops).filePath(QStringLiteral("dup/./x/../a.jar")), gameLike, world,
             world + QLatin1Char('/'), empty, QDir(m_drops).filePath(QStringLiteral("dup/missing.jar"))});
        QDir::setCurrent(before);

        QStringList got;
        for (const DropItem& item : items)
            got << QStringLiteral("%1=%2").arg(QFileInfo(item.path).fileName(), item.kindName);
        QCOMPARE(got, (QStringList{"a.jar=模组", "gamelike=游戏目录", "world=存档", "empty=未识别",
                                   "missing.jar=未识别"}));
        // The first spelling given was the relative "a.jar", yet the item holds the full path, so
        // a later change of working directory doesn't affect the import.
        QCOMPARE(items[0].path, mod);
        // A number outside the known kinds falls back to the label for unrecognised files.
        QCOMPARE(dropimport::kindName(42), QStringLiteral("未识别"));
    }

    void hintsAndNoGameFolder()
    {
        const QString pack = QDir(m_drops).filePath(QStringLiteral("p.mrpack"));
        writeFile(pack, "x");
        const QString version = QDir(m_drops).filePath(QStringLiteral("v.json"));
        writeFile(version, "{\"mainClass\":1}");
        const QString gameLike = QDir(m_drops).filePath(QStringLiteral("g"));
        QDir().mkpath(gameLike + QStringLiteral("/versions"));
        QDir().mkpath(gameLike + QStringLiteral("/libraries"));
        const QString world = QDir(m_drops).filePath(QStringLiteral("w"));
        writeFile(world + QStringLiteral("/level.dat"), "L");
        const QString other = QDir(m_drops).filePath(QStringLiteral("o.txt"));
        writeFile(other, "x");
        const QVector<DropItem> items = dropimport::classify({pack, version, gameLike, world, other});

        // Without a game folder each of the three items counts as failed, but the player gets a
        // single line, not one per item.
        const DropImportResult none = dropimport::importItems(items.mid(0, 3), QString());
        QCOMPARE(none.failed, 3);
        QCOMPARE(none.imported + none.needConfirm, 0);
        QCOMPARE(none.lines, QStringList{"游戏目录还没设置，先到设置页选一个。"});

        // None of these five kinds is copied. Each one yields a hint in input order and counts
        // under needConfirm, and the empty tree at the end shows that not even a target folder
        // such as mods was created.
        const DropImportResult result = dropimport::importItems(items, m_game);
        QCOMPARE(result.needConfirm, 5);
        QCOMPARE(result.lines, (QStringList{"整合包 p.mrpack 请到「版本」页走导入流程",
                                            "版本文件 v.json 需要配套的 jar 与依赖库，请走版本安装",
                                            "游戏目录 g 请在「文件 → 导入游戏与资源」里切换",
                                            "存档目录 w 请在「文件」页手动复制",
                                            "没认出 o.txt，支持 jar / zip 资源包 / 光影 / 存档 / mrpack"}));
        QCOMPARE(everything(m_game), Tree());
    }

    void copiesReplaceAndSkip()
    {
        const QString mod = QDir(m_drops).filePath(QStringLiteral("new.jar"));
        writeFile(mod, "new mod");
        const QString pack = QDir(m_drops).filePath(QStringLiteral("res.zip"));
        writeFile(pack, build({stored("pack.mcmeta", "{}")}));
        const QString shader = QDir(m_drops).filePath(QStringLiteral("sh.zip"));
        writeFile(shader, build({stored("shaders/a", "x")}));
        // A colon is legal on Unix file systems but not on Windows. The importer is expected to
        // refuse the name by itself, not to rely on the copy failing.
        const QString badName = QDir(m_drops).filePath(QStringLiteral("a:b.jar"));
        writeFile(badName, "colon");
        writeFile(m_game + QStringLiteral("/mods/new.jar"), "old mod");
        // The dropped file is already the one in mods/. Treating it as a normal replacement could
        // delete the source, so it must be recognised as being in place and left alone.
        const QString inPlace = m_game + QStringLiteral("/mods/here.jar");
        writeFile(inPlace, "here");
        QDir().mkpath(m_game + QStringLiteral("/resourcepacks/res.zip"));   // a folder in the way

        const DropImportResult result =
            dropimport::importItems(dropimport::classify({mod, pack, shader, inPlace, badName}), m_game);
        QCOMPARE(result.lines, (QStringList{"模组  ·  new.jar → mods/", "res.zip 已存在且删不掉，跳过",
                                            "光影  ·  sh.zip → shaderpacks/", "模组  ·  here.jar 已在 mods/，跳过",
                                            "文件名不能用：a:b.jar"}));
        // The three are new.jar, sh.zip and here.jar: a file already in place counts as imported
        // although nothing is copied. The two failures are res.zip, blocked by the folder, and
        // a:b.jar.
        QCOMPARE(result.imported, 3);
        QCOMPARE(result.failed, 2);
        QCOMPARE(everything(m_game), (Tree{{"mods", "/"}, {"mods/new.jar", "new mod"}, {"mods/here.jar", "here"},
                                           {"resourcepacks", "/"}, {"resourcepacks/res.zip", "/"},
                                           {"shaderpacks", "/"}, {"shaderpacks/sh.zip", readFile(shader)}}));
    }

    void failedCopiesKeepTheOldFile()
    {
        const QString mod = QDir(m_drops).filePath(QStringLiteral("big.jar"));
        // At 256 KiB the jar is four times the limit set below, so the copy breaks off partway. It
        // must be written before the limit exists, or this setup would fail instead of the import.
        writeFile(mod, QByteArray(256 * 1024, 'n'));
        writeFile(m_game + QStringLiteral("/mods/big.jar"), "old");
        // A plain file under the folder's name makes creating resourcepacks/ impossible. It must
        // survive with its content unchanged.
        writeFile(m_game + QStringLiteral("/resourcepacks"), "a file where the folder goes");
        const QString pack = QDir(m_drops).filePath(QStringLiteral("r.zip"));
        writeFile(pack, build({stored("pack.mcmeta", "{}")}));
        DropImportResult result;
        {
            testsupport::FileSizeLimit limit(64 * 1024);
            result = dropimport::importItems(dropimport::classify({mod, pack}), m_game);
        }
        QCOMPARE(result.lines, (QStringList{"复制失败：big.jar", "建不了 resourcepacks/，r.zip 没放进去"}));
        QCOMPARE(result.failed, 2);
        // The old jar still reads "old" and nothing lies beside it, so the partial copy was
        // neither written over the target nor left in mods/.
        QCOMPARE(everything(m_game), (Tree{{"mods", "/"}, {"mods/big.jar", "old"},
                                           {"resourcepacks", "a file where the folder goes"}}));
    }

    // The before and after trees are relative to saves/. A row that is refused has an after tree
    // equal to its before tree, which is how "leaves nothing behind" is checked.
    void saveArchives_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<Tree>("before");
        QTest::addColumn<QString>("line");
        QTest::addColumn<Tree>("after");

        const Tree none;
        // With level.dat at the root there is no folder to name the world after, so the archive's
        // base name is used. "Foo Bar!" becomes "Foo Bar_": the space stays and the exclamation
        // mark is replaced.
        QTest::newRow("root world named by the archive") << "Foo Bar!.zip"
            << build({stored("level.dat", "L"), deflated("region/r.0.0.mca", "R")}) << none
            << "存档  ·  Foo Bar!.zip → saves/"
            << Tree{{"Foo Bar_", "/"}, {"Foo Bar_/level.dat", "L"}, {"Foo Bar_/region", "/"},
                    {"Foo Bar_/region/r.0.0.mca", "R"}};
        // Taking ".zip" off "...zip" leaves nothing but dots, which can't name a folder, so the
        // fixed name "world" is used.
        QTest::newRow("dots only become world") << "...zip" << build({stored("level.dat", "L")}) << none
            << "存档  ·  ...zip → saves/" << Tree{{"world", "/"}, {"world/level.dat", "L"}};
        // Three folders hold a level.dat. The one listed first, pack/a, is taken, although other/
        // is less deep, and lands as "a" without its parent. The player's existing world b keeps
        // "B" even though the archive brings a b of its own.
        QTest::newRow("only the level.dat folder lands") << "multi.zip"
            << build({stored("pack/a/level.dat", "A"), stored("pack/a/data/x", "x"), stored("pack/b/level.dat", "B2"),
                      stored("pack/readme.txt", "r"), stored("other/level.dat", "O")})
            << Tree{{"b", "/"}, {"b/level.dat", "B"}} << "存档  ·  multi.zip → saves/"
            << Tree{{"b", "/"}, {"b/level.dat", "B"}, {"a", "/"}, {"a/level.dat", "A"}, {"a/data", "/"},
                    {"a/data/x", "x"}};
        // The outer folders are dropped, since the game looks for level.dat directly inside a
        // folder of saves/.
        QTest::newRow("two folders deep stays playable") << "deep.zip"
            << build({stored("outer/inner/My World/level.dat", "L"), stored("outer/inner/My World/region/r", "R")})
            << none << "存档  ·  deep.zip → saves/"
            << Tree{{"My World", "/"}, {"My World/level.dat", "L"}, {"My World/region", "/"},
                    {"My World/region/r", "R"}};
        // This row and the next reach the same name by different routes, first from the folder in
        // the archive and then from the archive's name. Both have to stop before touching the old
        // world.
        QTest::newRow("existing world in a folder") << "w.zip" << build({stored("w/level.dat", "new")})
            << Tree{{"w", "/"}, {"w/level.dat", "old"}} << "存档 w 已经有同名目录，没覆盖"
            << Tree{{"w", "/"}, {"w/level.dat", "old"}};
        QTest::newRow("existing world at the root") << "w.zip" << build({stored("level.dat", "new")})
            << Tree{{"w", "/"}, {"w/level.dat", "old"}} << "存档 w 已经有同名目录，没覆盖"
            << Tree{{"w", "/"}, {"w/level.dat", "old"}};
        QTest::newRow("only a backup at the root") << "b.zip" << build({stored("level.dat_old", "L")}) << none
            << "b.zip 里没找到 level.dat，没动它" << none;
        // The world prefix "w/" is taken off before the path is judged, which is why the message
        // starts with "../". The harmless level.dat comes first in the archive, so the empty tree
        // also shows that earlier entries don't remain.
        QTest::newRow("zip slip") << "slip.zip"
            << build({stored("w/level.dat", "L"), stored("w/../../../evil.txt", "evil")}) << none
            << "解压失败：slip.zip（压缩包里有非法路径: ../../../evil.txt）" << none;
        // The stream expands to 3 MiB while the entry declares 10 bytes, so unpacking has to stop
        // on the actual output and can't rely on the declared size.
        QTest::newRow("zip bomb") << "bomb.zip"
            << build({stored("w/level.dat", "L"), deflated("w/region/r", QByteArray(3 * 1048576, 'A'), 10)}) << none
            << "解压失败：bomb.zip（条目解压后超过声明大小，疑似压缩炸弹，已拒绝: region/r）" << none;
        // Eight bytes are cut off the compressed data, so the fault shows only while this entry is
        // being unpacked, after the archive has been listed and classified as a save.
        Raw cut = deflated("w/region/r", QByteArray(20000, 'z') + QByteArray::number(12345678));
        cut.payload.chop(8);
        QTest::newRow("truncated entry") << "cut.zip" << build({stored("w/level.dat", "L"), cut}) << none
            << "解压失败：cut.zip（解压失败(数据不完整): region/r）" << none;
    }

    void saveArchives()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, archive);
        QFETCH(Tree, before);
        QFETCH(QString, line);
        QFETCH(Tree, after);
        const QString saves = m_game + QStringLiteral("/saves");
        QDir().mkpath(saves);
        // QMap iterates in key order, so "b" comes before "b/level.dat" and a folder exists before
        // its content is written.
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (it.value() == "/")
                QDir().mkpath(saves + QLatin1Char('/') + it.key());
            else
                writeFile(saves + QLatin1Char('/') + it.key(), it.value());
        }
        const QString file = QDir(m_drops).filePath(name);
        writeFile(file, archive);
        const QVector<DropItem> items = dropimport::classify({file});
        QCOMPARE(items.size(), 1);
        // Guards the row itself: if the archive were classified as something else, the checks
        // below would be testing a different branch of the import.
        QCOMPARE(items[0].kind, int(DropKind::Save));

        const DropImportResult result = dropimport::importItems(items, m_game);
        QCOMPARE(result.lines, QStringList{line});
        // One archive must raise exactly one of the three counters. Which one is left open here;
        // the message tells the cases apart.
        QCOMPARE(result.imported + result.needConfirm + result.failed, 1);
        QCOMPARE(everything(saves), after);
        QVERIFY(!QFileInfo::exists(m_game + QStringLiteral("/evil.txt")));
    }

    // An archive the zip reader refuses tells the player why, not that it
    // was not recognised; a file that is no archive at all still gets the
    // hint.
    void refusedArchivesSayWhy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("failed");

        // The same archive is classified as unrecognised in classifyFiles. Here the reader's
        // reason has to travel with the item from classify() to importItems() for the message to
        // name it.
        QTest::newRow("records sharing one stream") << "shared.zip"
            << withRepeatedRecord(build({stored("w/level.dat", "L"), deflated("w/region/r.0.0.mca", QByteArray(1 << 20, 'A'))}),
                                  1, 23)
            << "解压失败：shared.zip（压缩包「shared.zip」的条目数据相互重叠，疑似压缩炸弹，已拒绝）" << 1;
        QByteArray disagrees = build({stored("w/level.dat", "L")});
        // In a ZIP file the name follows a fixed local header of 30 bytes, so index 30 is its
        // first letter. The central directory still says "w/level.dat", and the two no longer
        // match.
        disagrees[30] = 'x';   // the local header's name: "x/level.dat"
        QTest::newRow("local header disagrees") << "d.zip" << disagrees
            << "解压失败：d.zip（压缩包「d.zip」的条目头与目录不符，已拒绝: w/level.dat）" << 1;
        QTest::newRow("no archive") << "b.zip" << QByteArray("PK not really")
            << "没认出 b.zip，支持 jar / zip 资源包 / 光影 / 存档 / mrpack" << 0;
    }

    void refusedArchivesSayWhy()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, line);
        QFETCH(int, failed);
        const QString file = QDir(m_drops).filePath(name);
        writeFile(file, bytes);
        const DropImportResult result = dropimport::importItems(dropimport::classify({file}), m_game);
        QCOMPARE(result.lines, QStringList{line});
        QCOMPARE(result.failed, failed);
        // Each row imports one item, so it counts either as failed or as needing the player: 1 - 1
        // = 0 for a refused archive, 1 - 0 = 1 for a file that just gets the hint.
        QCOMPARE(result.needConfirm, 1 - failed);
        QCOMPARE(everything(m_game), Tree());
    }

    // The import unpacks the archive classification looked at: a file put
    // at the path in between is not read.
    void importReadsWhatWasClassified()
    {
        const QString file = QDir(m_drops).filePath(QStringLiteral("w.zip"));
        writeFile(file, build({stored("w/level.dat", "classified")}));
        const QVector<DropItem> items = dropimport::classify({file});
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].kind, int(DropKind::Save));

        const QString other = QDir(m_drops).filePath(QStringLiteral("other.zip"));
        writeFile(other, build({stored("w/level.dat", "put there later"), stored("w/extra", "x")}));
        // QFile::rename() refuses to overwrite an existing file, so the C function is used. On
        // POSIX systems it swaps the directory entry in one step, and a handle already open on the
        // first archive keeps reading the first archive.
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()) == 0);

        const DropImportResult result = dropimport::importItems(items, m_game);
        QCOMPARE(result.lines, QStringList{"存档  ·  w.zip → saves/"});
        // The replacement would have written other text into level.dat and added w/extra. Neither
        // is there, so nothing came from the later file.
        QCOMPARE(everything(m_game + QStringLiteral("/saves")), (Tree{{"w", "/"}, {"w/level.dat", "classified"}}));
    }
};

// The class is declared with Q_OBJECT inside a .cpp file, so the moc output has to be included
// after it, or the signal and slot tables would be missing at link time.
VR_TEST_MAIN(DropImportTest)
#include "tst_dropimport.moc"
