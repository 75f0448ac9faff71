/*
 * Runs the game data builder end to end: a test lays out a game folder with a Python script or a
 * hand-made zip, passes it to gamedata::buildPacks, and checks the outcome, the files left on disk
 * and, in many tests, what GameAssets loads from them. Many tests share the per-user data folder,
 * the configured game folder and the global thread pool. So init and cleanup empty that folder
 * around each test, and cleanup first drops the build hook and waits for the pool. Tests about
 * failed, refused or stray writes build into temporary folders instead, where a full file listing
 * shows exactly what was written.
 */
#include "formats/AssetPack.h"
#include "formats/GameAssets.h"
#include "formats/GameDataBuilder.h"
#include "formats/GameDataPath.h"
#include "foundation/RiviviziConfig.h"
#include "tests/formats/HeldBuild.h"
#include "tests/formats/PythonFixture.h"
#include "tests/support/FifoBeside.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/HandZip.h"
#include "tests/support/LimitedChild.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

using Outcome = gamedata::BuildResult::Outcome;
using Cells = std::array<QString, 9>;
// The alias is needed as well as the macro: the comma in std::array<QString, 9> would split the
// macro's argument. Without the declaration, addColumn and QFETCH could not carry a Cells value.
Q_DECLARE_METATYPE(Cells)

// The builder on a game folder made by an independent Python script (a
// zipfile jar, its description, an asset index), its output read back by an
// independent Python reader and by the store.
class TestGameDataBuild : public QObject {
    Q_OBJECT

    static QString jarOf(const QString& game) { return game + QStringLiteral("/versions/1.21.4/1.21.4.jar"); }

    // The folder goes first on the script's command line and the options follow it. The script's
    // output is printed only when it fails, so the cause stands in the log before the caller's
    // QVERIFY stops the test.
    static bool makeGame(const QString& folder, const QStringList& options = {})
    {
        const pythonfixture::Run made = pythonfixture::run(QStringLiteral("make_game.py"), QStringList{folder} + options);
        if (made.exitCode != 0)
            qWarning("%s", qPrintable(made.output));
        return made.exitCode == 0;
    }

    // Lists files only, so an empty folder and a missing one both give an empty list; a test that
    // cares about the folder itself has to check it apart. Hidden and system entries are included
    // so that a leftover temporary file would show up. The iterator promises no order, hence the
    // sort before lists are compared.
    static QStringList filesBelow(const QString& root)
    {
        QStringList out;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QDir(root).relativeFilePath(it.next()));
        out.sort();
        return out;
    }

    // A file that is missing, is not valid JSON or holds an array at the top gives an empty
    // object, so callers notice it by the key they then fail to find.
    static QJsonObject readJson(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

    // A store that loads what was built into the per-user folder; no game is
    // configured, so the builder it starts writes nothing.
    static void load(GameAssets& store)
    {
        RiviviziConfig::instance().gameDir.clear();
        store.ensureLoaded();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Builds from a fresh fixture game into the per-user folder and loads it.
    static bool buildAndLoad(GameAssets& store)
    {
        // The outcome must be Built, so the per-user folder has to be empty beforehand, as init
        // leaves it: data already up to date would count as a failure. The game folder is deleted
        // on return, so whatever the caller asks of the store afterwards has to come from the
        // built files.
        QTemporaryDir game;
        if (!makeGame(game.path())
            || gamedata::buildPacks(game.path(), gamedata::userDataFolder()).outcome != Outcome::Built)
            return false;
        load(store);
        return store.ok;
    }

    // Removes everything below the folder, not just the two built files, so a mark left by a
    // refused jar does not reach the next test either.
    static void clearUserData() { QDir(gamedata::userDataFolder()).removeRecursively(); }

    // A game folder whose one vanilla version, 1.21.4, has `jar` as its
    // client jar, with the size and SHA-1 its description names.
    static bool makeGameWithJar(const QString& folder, const QByteArray& jar)
    {
        // Both files are named after their version folder, the layout that jarOf also relies on.
        const QString version = folder + QStringLiteral("/versions/1.21.4/");
        if (!QDir().mkpath(version))
            return false;
        QFile jarFile(version + QStringLiteral("1.21.4.jar"));
        // A short write counts as a failure. The jar is not closed by hand: jarFile flushes it on
        // return, before a caller can start a build.
        if (!jarFile.open(QIODevice::WriteOnly) || jarFile.write(jar) != jar.size())
            return false;
        // Size and hash are taken from the very bytes written, so the jar matches its description.
        // A jar that did not match would be passed over, and the tests would never reach what is
        // inside it.
        const QJsonObject client{
            {QStringLiteral("sha1"), QString::fromLatin1(QCryptographicHash::hash(jar, QCryptographicHash::Sha1).toHex())},
            {QStringLiteral("size"), jar.size()}};
        const QJsonObject description{{QStringLiteral("id"), QStringLiteral("1.21.4")},
                                      {QStringLiteral("releaseTime"), QStringLiteral("2024-12-03T10:12:57+00:00")},
                                      {QStringLiteral("downloads"), QJsonObject{{QStringLiteral("client"), client}}}};
        QFile json(version + QStringLiteral("1.21.4.json"));
        return json.open(QIODevice::WriteOnly) && json.write(QJsonDocument(description).toJson()) > 0;
    }

    // `count` block textures, each a directory record of its own, all
    // pointing at one local entry: `zeros` deflated, under the first name.
    static QByteArray texturesSharing(const QByteArray& zeros, int count)
    {
        // Numbers are padded to two digits, so i = 1 gives b01.png, and a count of 40 runs from
        // b00 to b39.
        QList<QByteArray> names;
        for (int i = 0; i < count; ++i)
            names << QByteArray("assets/minecraft/textures/block/b") + QByteArray::number(i).rightJustified(2, '0') + ".png";
        // The single local entry carries the name b00.png, so the first directory record agrees
        // with it and b01.png is the first that does not. The refusal text in
        // hostileJarIsRefused_data names b01.png for that reason.
        return handzip::sharedStream(handzip::deflated(names.first(), zeros), names);
    }

private slots:
    // Cleared before a test as well as after it, since a run that was killed never got to its
    // cleanup, and its leftovers would turn an expected Built into UpToDate.
    void init() { clearUserData(); }
    void cleanup()
    {
        // Runs after a failed test too. The hook goes first so that no later build is held, then
        // the pool is drained, and only then is the folder removed: a worker still running could
        // otherwise write its files back after the removal.
        gamedata::setBuildHook({});
        QThreadPool::globalInstance()->waitForDone();
        clearUserData();
    }

    // The worker is held while the tools ask for data: they get the
    // fallbacks at once; released, the next load finds the built files.
    void workerServesFallbacksUntilBuilt()
    {
        QTemporaryDir game;
        QVERIFY(makeGame(game.path()));
        // Has to exist before the first ensureLoaded, which starts the builder; a build that began
        // earlier could finish before the fallbacks are looked at.
        HeldBuild held;
        RiviviziConfig::instance().gameDir = game.path();
        GameAssets store;
        store.ensureLoaded();
        QVERIFY(held.entered.tryAcquire(1, 60000)); // the builder started and is held
        // The held build keeps the folder it was started with, as the 1.21.4 data further down
        // shows. With the setting cleared, the later ensureLoaded calls have no game to build
        // from.
        RiviviziConfig::instance().gameDir.clear();
        store.ensureLoaded();
        QVERIFY(!store.ok);
        // Without data, an item's name is its id without the namespace, a tag can still have a
        // Chinese name, and an icon is transparent at its centre. The same pixel is checked for
        // full opacity once the data is there.
        QCOMPARE(store.error, QStringLiteral("缺少 data/recipes.json"));
        QVERIFY(store.items.isEmpty());
        QCOMPARE(store.displayName(QStringLiteral("minecraft:apple")), QStringLiteral("apple"));
        QCOMPARE(store.tagName(QStringLiteral("#minecraft:planks")), QStringLiteral("木板"));
        QCOMPARE(store.icon(QStringLiteral("minecraft:apple"), 16).toImage().pixelColor(8, 8).alpha(), 0);
        QVERIFY(store.skins.isEmpty());
        QVERIFY(!QFileInfo::exists(gamedata::userDataFolder() + QStringLiteral("recipes.json")));

        // Waiting for the pool is not enough: the store picks up the new files only when
        // ensureLoaded is called again. The time limit turns a stuck worker into a failure instead
        // of a hang.
        held.release();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(120000));
        store.ensureLoaded();
        QVERIFY2(store.ok, qPrintable(store.error));
        QCOMPARE(store.version, QStringLiteral("1.21.4"));
        QCOMPARE(store.displayName(QStringLiteral("minecraft:apple")), QStringLiteral("苹果"));
        QCOMPARE(store.skins, (QStringList{"steve", "alex"}));
        QVERIFY(store.icon(QStringLiteral("minecraft:apple"), 16).toImage().pixelColor(8, 8).alpha() == 255);
    }

    void packHoldsTheJarTextures()
    {
        QTemporaryDir game;
        QVERIFY(makeGame(game.path()));
        const gamedata::BuildResult built = gamedata::buildPacks(game.path(), gamedata::userDataFolder());
        QCOMPARE(built.outcome, Outcome::Built);
        QCOMPARE(built.versionId, QStringLiteral("1.21.4"));
        // The script gets both the pack and the jar it was built from. Its exit code is checked
        // first so that a failure prints all of its output, and the text is trimmed because of the
        // closing line break.
        const pythonfixture::Run check = pythonfixture::run(
            QStringLiteral("check_pack.py"), {gamedata::userDataFolder() + QStringLiteral("mcassets.pak"), jarOf(game.path())});
        QVERIFY2(check.exitCode == 0, qPrintable(check.output));
        QCOMPARE(check.output.trimmed(), QStringLiteral("ok 12"));

        GameAssets store;
        load(store);
        QVERIFY2(store.ok, qPrintable(store.error));
        const QImage magma = store.image(QStringLiteral("block/magma"));
        QCOMPARE(magma.size(), QSize(16, 16)); // the first of three frames
        // Row 15 is the last row of the first frame, right above the second one, so a crop that is
        // off by a row or an image squeezed from all three frames would be likely to show here.
        QCOMPARE(magma.pixelColor(8, 15), QColor(255, 0, 0));
        // A texture in a subfolder of block is left out, so asking for it gives a null image.
        QVERIFY(store.image(QStringLiteral("block/nested/deep")).isNull());
        QCOMPARE(store.skinImage(QStringLiteral("slim"), QStringLiteral("steve")).pixelColor(0, 0), QColor(40, 90, 200));
        QCOMPARE(store.skinImage(QStringLiteral("slim"), QStringLiteral("alex")).pixelColor(0, 0), QColor(250, 150, 60));
    }

    // The grid is always three cells wide, whatever the recipe's own width: a cell's index is row
    // * 3 + column. The lower left cell of a 2x2 recipe is therefore 1 * 3 + 0 = 3, and the stick
    // of the 1x2 torch also lands in cell 3. Cells not listed in a row are null strings, which
    // compare equal to empty ones.
    void recipes_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Cells>("grid");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("time");
        const QString planks = QStringLiteral("#minecraft:planks");
        QTest::newRow("1.20 shaped 2x2 fills 0 1 3 4")
            << "minecraft:crafting_table" << "shaped" << QSize(2, 2)
            << Cells{planks, planks, "", planks, planks} << 1 << 0;
        // A shapeless recipe is given the full 3x3 size even with a single ingredient, which goes
        // into cell 0.
        QTest::newRow("1.20 shapeless with a tag") << "minecraft:oak_planks" << "shapeless" << QSize(3, 3)
                                                   << Cells{"#minecraft:oak_logs"} << 4 << 0;
        QTest::newRow("1.20 smelting, plain result") << "minecraft:stone" << "smelting" << QSize(1, 1)
                                                     << Cells{"minecraft:cobblestone"} << 1 << 200;
        QTest::newRow("1.20 stonecutting, count beside") << "minecraft:stone_slab" << "stonecutting" << QSize(1, 1)
                                                         << Cells{"minecraft:stone"} << 2 << 0;
        QTest::newRow("1.21 shaped 1x2, choice list") << "minecraft:torch" << "shaped" << QSize(1, 2)
                                                      << Cells{"minecraft:coal", "", "", "minecraft:stick"}
                                                      << 4 << 0;
        QTest::newRow("1.21 shaped 3x3 with a hole")
            << "minecraft:chest" << "shaped" << QSize(3, 3)
            << Cells{planks, planks, planks, planks, "", planks, planks, planks, planks} << 1 << 0;
        // The three smithing inputs lie in one row, in the order template, base item, added
        // material.
        QTest::newRow("1.21 smithing")
            << "minecraft:netherite_sword" << "smithing" << QSize(3, 1)
            << Cells{"minecraft:netherite_upgrade_smithing_template", "minecraft:diamond_sword",
                                      "#minecraft:netherite_tool_materials"}
            << 1 << 0;
        QTest::newRow("1.21 blasting") << "minecraft:iron_ingot" << "blasting" << QSize(1, 1)
                                       << Cells{"minecraft:iron_ore"} << 1 << 100;
        QTest::newRow("1.21 stonecutting") << "minecraft:stone_bricks" << "stonecutting" << QSize(1, 1)
                                           << Cells{"minecraft:stone"} << 1 << 0;
    }

    void recipes()
    {
        QFETCH(QString, result);
        QFETCH(QString, type);
        QFETCH(QSize, size);
        QFETCH(Cells, grid);
        QFETCH(int, count);
        QFETCH(int, time);
        GameAssets store;
        QVERIFY(buildAndLoad(store));
        // There are nine data rows, each with a different result, and each result is found exactly
        // once below. So every recipe in the store is covered by a row, and a new recipe in the
        // fixture needs a new row and a new count here.
        QCOMPARE(store.recipes.size(), 9); // special recipes and trims left out
        const QVector<int> found = store.recipesFor(result);
        // Checked before first() is used, which must not be called on an empty list.
        QCOMPARE(found.size(), 1);
        const GameAssets::Recipe& recipe = store.recipes.at(found.first());
        QCOMPARE(recipe.type, type);
        QCOMPARE(QSize(recipe.width, recipe.height), size);
        // All nine cells are compared, so an ingredient that strays outside the recipe's own width
        // and height is caught too.
        for (int i = 0; i < 9; ++i)
            QCOMPARE(recipe.grid[i], grid[i]);
        QCOMPARE(recipe.count, count);
        QCOMPARE(recipe.time, time);
    }

    void tagsNamesIcons()
    {
        GameAssets store;
        QVERIFY(buildAndLoad(store));
        // The lists are compared in order, not as sets. A tag may be asked for with or without the
        // leading #.
        QCOMPARE(store.tagItems(QStringLiteral("#minecraft:logs")),
                 (QStringList{"minecraft:oak_log", "minecraft:oak_wood", "minecraft:birch_log"}));
        // Two tags that form a cycle still come to an end and give each item once; the order
        // depends on which of them was asked for.
        QCOMPARE(store.tagItems(QStringLiteral("minecraft:cycle_a")), (QStringList{"minecraft:b", "minecraft:c", "minecraft:a"}));
        QCOMPARE(store.tagItems(QStringLiteral("minecraft:cycle_b")), (QStringList{"minecraft:a", "minecraft:b", "minecraft:c"}));
        QCOMPARE(store.tagItems(QStringLiteral("minecraft:old_form")),
                 (QStringList{"minecraft:apple", "minecraft:oak_planks", "minecraft:spruce_planks"}));

        QCOMPARE(store.displayName(QStringLiteral("minecraft:apple")), QStringLiteral("苹果"));
        QCOMPARE(store.displayName(QStringLiteral("minecraft:torch")), QStringLiteral("火把")); // item over block
        QCOMPARE(store.displayName(QStringLiteral("minecraft:oak_planks")), QStringLiteral("橡木木板"));
        // The language file also names things that are neither items nor blocks, and those keys
        // must not turn into item ids.
        QVERIFY(!store.names.contains(QStringLiteral("minecraft:potion.effect.water")));

        // Each pair is an item and the texture its model leads to, directly or through parent
        // models. For far and loop_a the search gives up. A missing key reads as a null string,
        // which equals "", so these two rows accept an absent entry as well as an empty one.
        const QList<QPair<QString, QString>> icons{
            {"apple", "item/apple"}, {"stone", "block/stone"}, {"grass_block", "block/grass_block_side"},
            {"oak_log", "block/oak_log"}, {"near", "item/torch"}, {"far_1", "item/torch"},
            {"far", ""},    // 17 parents up
            {"loop_a", ""}, // a parent cycle
        };
        for (const auto& icon : icons)
            QCOMPARE(store.icons.value(icon.first), icon.second);
        QCOMPARE(store.icon(QStringLiteral("minecraft:oak_log"), 16).toImage().pixelColor(3, 3), QColor(110, 80, 40));
    }

    void chestLootTables()
    {
        GameAssets store;
        QVERIFY(buildAndLoad(store));
        // Both folder names, nested names kept; no other table kind, nothing unreadable.
        QStringList names = store.chestLoot.keys();
        // Sorted so that the order in which the container hands out its keys does not matter.
        names.sort();
        QCOMPARE(names, (QStringList{"abandoned_mineshaft", "igloo_chest", "village/village_armorer"}));
        // A missing step in this chain gives an empty value instead of a crash, so a table that
        // was not kept whole fails at the comparisons below.
        const QJsonObject pool = store.chestLoot.value(QStringLiteral("abandoned_mineshaft"))
                                     .value(QLatin1String("pools")).toArray().first().toObject();
        QCOMPARE(pool.value(QLatin1String("rolls")).toInt(), 3);
        QCOMPARE(pool.value(QLatin1String("entries")).toArray().size(), 2);
        QCOMPARE(pool.value(QLatin1String("entries")).toArray().at(1).toObject().value(QLatin1String("weight")).toInt(), 30);
    }

    // Data built before it held the loot tables is built again once, even
    // from the same jar.
    void dataWithoutLootIsRebuilt()
    {
        QTemporaryDir game;
        QVERIFY(makeGame(game.path()));
        const QString data = gamedata::userDataFolder();
        QCOMPARE(gamedata::buildPacks(game.path(), data).outcome, Outcome::Built);
        QJsonObject old = readJson(data + QStringLiteral("recipes.json"));
        // Only this key is taken out; the version, the pack and the jar stay as they were, so its
        // absence alone has to cause the second build.
        old.remove(QStringLiteral("chestLoot"));
        QFile file(data + QStringLiteral("recipes.json"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(old).toJson());
        // Closed before the next build, which could otherwise read a file that is still partly in
        // the buffer.
        file.close();
        QCOMPARE(gamedata::buildPacks(game.path(), data).outcome, Outcome::Built);
        QVERIFY(readJson(data + QStringLiteral("recipes.json")).contains(QLatin1String("chestLoot")));
        // The rebuilt file has the key again, so a third call finds nothing to do. Without this
        // check, a builder that started over at every launch would pass.
        QCOMPARE(gamedata::buildPacks(game.path(), data).outcome, Outcome::UpToDate);
    }

    void variants_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("appleName");
        QTest::newRow("no Chinese installed: English names") << QStringList{"--no-zh"} << "1.21.4" << "Apple";
        // The older version is still named in Chinese, which shows that the fallback changes the
        // version and not the language.
        QTest::newRow("newest jar with a wrong SHA-1 skipped") << QStringList{"--wrong-sha"} << "1.20.1" << "苹果";
    }

    void variants()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, version);
        QFETCH(QString, appleName);
        QTemporaryDir game;
        QVERIFY(makeGame(game.path(), options));
        const gamedata::BuildResult built = gamedata::buildPacks(game.path(), gamedata::userDataFolder());
        QCOMPARE(built.outcome, Outcome::Built);
        QCOMPARE(built.versionId, version);
        GameAssets store;
        load(store);
        QCOMPARE(store.version, version);
        QCOMPARE(store.displayName(QStringLiteral("minecraft:apple")), appleName);
        // The texture exists only in 1.20.1, so the image must be null for the other version. This
        // ties the textures to the chosen jar, where the version string alone would not.
        QCOMPARE(store.image(QStringLiteral("item/old_only")).isNull(), version != QLatin1String("1.20.1"));
    }

    void hostileGameWritesOnlyTheDataFolder()
    {
        QTemporaryDir root;
        // The data folder lies four levels below the temporary root, so a path that climbs up to
        // four levels out of it still ends inside the root, where the file listing sees it.
        const QString game = root.filePath(QStringLiteral("a/b/c/game"));
        const QString data = root.filePath(QStringLiteral("a/b/c/data/"));
        QVERIFY(makeGame(game, {QStringLiteral("--hostile")}));
        // Taken after the game is made and before the build, so the difference between the two
        // listings is what the build wrote.
        const QStringList before = filesBelow(root.path());
        const gamedata::BuildResult built = gamedata::buildPacks(game, data);
        QCOMPARE(built.outcome, Outcome::Built);
        QCOMPARE(built.versionId, QStringLiteral("1.21.4"));
        QStringList expected = before + QStringList{"a/b/c/data/mcassets.pak", "a/b/c/data/recipes.json"};
        expected.sort();
        QCOMPARE(filesBelow(root.path()), expected);
        // An absolute path would land outside the root, where the listing cannot see it.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/evil-abs.png")));
        QFile pack(data + QStringLiteral("mcassets.pak"));
        QVERIFY(pack.open(QIODevice::ReadOnly));
        assetpack::Table table;
        QVERIFY(assetpack::readTable(pack.readAll(), &table));
        // The names inside the pack are checked too: an entry can be kept there under a bad name
        // without any stray file on disk.
        for (const QString& name : table.names)
            QVERIFY2(!name.contains(QLatin1String("..")) && !name.contains(QLatin1String("evil")), qPrintable(name));
    }

    // A version description that is a FIFO is not read (the build runs on a
    // pool thread at start-up, where a blocked read would hold it for good):
    // that version is passed over and the older one is built. A reader that
    // read the FIFO would take the newer description it is fed with.
    void fifoDescriptionIsNotRead()
    {
        QTemporaryDir game;
        QVERIFY(makeGame(game.path()));
        const QString description = game.filePath(QStringLiteral("versions/1.21.4/1.21.4.json"));
        QFile real(description);
        QVERIFY(real.open(QIODevice::ReadOnly));
        const QByteArray bytes = real.readAll();
        real.close();
        // Keeps the text below the 64 KiB that a pipe holds by default on Linux, so it can be fed
        // in whole without waiting for a reader to drain it.
        QVERIFY(bytes.size() < 60000);
        // A FIFO cannot be made under a name that is still taken, so the real file, already read
        // into bytes, goes first.
        QVERIFY(QFile::remove(description));
        QVERIFY(testsupport::makeFifo(description));
        QTemporaryDir data;
        const gamedata::BuildResult built = testsupport::runBesideFifo(description, bytes, [&] {
            return gamedata::buildPacks(game.path(), data.path() + QLatin1Char('/'));
        });
        QCOMPARE(built.outcome, Outcome::Built);
        // The version decides the test: a builder that read the FIFO would also report Built, but
        // with 1.21.4.
        QCOMPARE(built.versionId, QStringLiteral("1.20.1"));
    }

    void emptyGameWritesNothing()
    {
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("game/versions"))));
        const gamedata::BuildResult built = gamedata::buildPacks(root.filePath(QStringLiteral("game")),
                                                                 root.filePath(QStringLiteral("data/")));
        QCOMPARE(built.outcome, Outcome::NoGame);
        QVERIFY(filesBelow(root.path()).isEmpty());
        // filesBelow lists no folders, so an empty data folder would pass the check above; the
        // builder must not create even that.
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("data"))));
    }

    void sameJarDoesNotRebuild()
    {
        QTemporaryDir game;
        QVERIFY(makeGame(game.path()));
        const QString data = gamedata::userDataFolder();
        QCOMPARE(gamedata::buildPacks(game.path(), data).outcome, Outcome::Built);
        const QDateTime packTime = QFileInfo(data + QStringLiteral("mcassets.pak")).lastModified();
        // A second sign beside the time stamp: a pack written anew would normally be writable by
        // its owner again, even if the clock had not visibly moved on.
        QFile::setPermissions(data + QStringLiteral("mcassets.pak"), QFileDevice::ReadOwner);
        QCOMPARE(gamedata::buildPacks(game.path(), data).outcome, Outcome::UpToDate);
        QCOMPARE(QFileInfo(data + QStringLiteral("mcassets.pak")).lastModified(), packTime);
        QCOMPARE(QFileInfo(data + QStringLiteral("mcassets.pak")).permissions() & QFileDevice::WriteOwner,
                 QFileDevice::Permissions());
        // The newest jar no longer matches its description: built again from
        // the next one.
        QFile jar(jarOf(game.path()));
        QVERIFY(jar.open(QIODevice::WriteOnly));
        // Both the length and the hash now differ from what the description names.
        jar.write("not the jar the description names");
        jar.close();
        // The old pack is still read-only at this point, so the build also has to get past a file
        // it could not simply open and overwrite.
        QCOMPARE(gamedata::buildPacks(game.path(), data).outcome, Outcome::Built); // 1.20.1 now
        QCOMPARE(readJson(data + QStringLiteral("recipes.json")).value(QLatin1String("version")).toString(),
                 QStringLiteral("1.20.1"));
    }

    // Jars whose data would take gigabytes are refused with the reason,
    // within bounded memory, and later builds leave them unread. The bombs
    // run in a child that may map only 320 MiB more: a builder that kept
    // what they hold fails there, not on the machine.
    void hostileJarIsRefused_data()
    {
        // The bomb column says whether a row runs in the limited child. The small rows take the
        // same paths within the test process, which also makes them easier to debug.
        QTest::addColumn<QByteArray>("jar");
        QTest::addColumn<bool>("bomb");
        QTest::addColumn<QString>("reason");
        const QString refused = QStringLiteral("读取 1.21.4 失败：");
        const QString disagrees = refused
            + QStringLiteral("压缩包「1.21.4.jar」的条目头与目录不符，已拒绝: assets/minecraft/textures/block/b01.png");
        const QByteArray zeros(64 * 1024, '\0');
        QTest::newRow("40 textures sharing one 64 KiB stream") << texturesSharing(zeros, 40) << false << disagrees;
        // 64 KiB repeated 1024 times is 64 MiB, and 40 records pointing at it claim 2560 MiB in
        // all, while the jar holds the packed stream once.
        QTest::newRow("40 textures sharing one 64 MiB stream")
            << texturesSharing(zeros.repeated(1024), 40) << true << disagrees;

        const QByteArray chests = "data/minecraft/loot_table/chests/";
        const QString overJsonCap = refused + QStringLiteral("条目超过 4 MiB，已拒绝: data/minecraft/loot_table/chests/huge.json");
        // Spaces after the closing brace are valid JSON, so only the size can be the reason for
        // refusing this table. They also pack down to very little.
        const QByteArray table = QByteArray("{\"pools\":[]}") + QByteArray(5 * 1024 * 1024, ' ');
        QTest::newRow("a 5 MiB loot table")
            << handzip::build({handzip::deflated(chests + "huge.json", table)}) << false << overJsonCap;
        QTest::newRow("a 300 MiB loot table")
            << handzip::build({handzip::repeated(chests + "huge.json", QByteArray(1 << 20, ' '), 300)}) << true
            << overJsonCap;

        // 200 textures of 1 MiB each, every one within its own cap.
        const handzip::Raw mebibyte = handzip::deflated("x", QByteArray(1 << 20, '\0'));
        QList<handzip::Raw> textures;
        for (int i = 0; i < 200; ++i)
            textures << handzip::Raw{"assets/minecraft/textures/item/i" + QByteArray::number(i) + ".png", 8,
                                     mebibyte.payload, mebibyte.declaredSize};
        QTest::newRow("200 MiB of textures")
            << handzip::build(textures) << true << refused + QStringLiteral("要读取的游戏数据超过 128 MiB，已拒绝");
    }

    void hostileJarIsRefused()
    {
        QFETCH(QByteArray, jar);
        QFETCH(bool, bomb);
        QFETCH(QString, reason);
        // Guards the data rows: these jars have to be small on disk and large only when unpacked.
        QVERIFY2(jar.size() < 1024 * 1024, qPrintable(QString::number(jar.size())));
        QTemporaryDir root;
        const QString game = root.filePath(QStringLiteral("game"));
        const QString data = root.filePath(QStringLiteral("data/"));
        QVERIFY(makeGameWithJar(game, jar));
        // The error text has to travel through a file, since a child process cannot set variables
        // in this one. The file lies beside the data folder, not in it, so the listing at the end
        // does not count it.
        const QString said = root.filePath(QStringLiteral("said.txt"));
        // Both builds in one body: a builder that read the jar again would
        // take the memory a second time.
        const auto body = [&] {
            // The first build fails with the reason and the second is refused because of the mark
            // the first one left. The results are 0 when both are right, 1 when the first is wrong
            // and 2 when the second is; the text is written before either is judged.
            const gamedata::BuildResult first = gamedata::buildPacks(game, data);
            QFile out(said);
            if (out.open(QIODevice::WriteOnly))
                out.write(first.error.toUtf8());
            out.close();
            if (first.outcome != Outcome::Failed || first.error != reason)
                return 1;
            return gamedata::buildPacks(game, data).outcome == Outcome::Refused ? 0 : 2;
        };
        int code = 0;
        if (bomb) {
#if defined(__SANITIZE_ADDRESS__)
            // Skips only the rows marked as bombs; the others still run in such a build.
            QSKIP("AddressSanitizer reserves more address space than the child's limit allows; the Release build runs the bombs");
#endif
            const testsupport::ChildEnd end = testsupport::runLimited(body, 320LL * 1024 * 1024);
            QVERIFY2(end.exited, qPrintable(end.text()));
            code = end.code;   // 99: out of memory
        } else {
            code = body();
        }
        QFile saidFile(said);
        // The file is missing if the child ended before it could write, for example when memory
        // ran out, so the message gives the exit code instead.
        QVERIFY2(saidFile.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("the build ended with %1").arg(code)));
        const QString first = QString::fromUtf8(saidFile.readAll());
        // Compared before the code, so a wrong reason is shown as text and not just as a 1.
        QCOMPARE(first, reason);
        QCOMPARE(code, 0);
        // The mark is all that remains: no pack, no recipes.json and no temporary file.
        QCOMPARE(filesBelow(data), QStringList{"refused-jar.sha1"});
    }

    void cutShortWriteLeavesNoHalfFile_data()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("in the pack") << 600;
        QTest::newRow("in recipes.json") << -1; // just above the pack
    }

    void cutShortWriteLeavesNoHalfFile()
    {
        QFETCH(int, limit);
        QTemporaryDir game;
        QVERIFY(makeGame(game.path()));
        QTemporaryDir probe;
        // A build without a limit measures both files. The limited build uses the same game, so
        // its files are expected to have the same sizes.
        QCOMPARE(gamedata::buildPacks(game.path(), probe.path()).outcome, Outcome::Built);
        const qint64 packSize = QFileInfo(probe.filePath(QStringLiteral("mcassets.pak"))).size();
        const qint64 recipesSize = QFileInfo(probe.filePath(QStringLiteral("recipes.json"))).size();
        // Checks that the fixture still suits the row. For the first, the pack must be larger than
        // 600 bytes; for the second, recipes.json must be larger than the pack, or a limit that
        // lets the pack through would let both through.
        QVERIFY(limit < 0 ? recipesSize > packSize : packSize > limit);
        // In the second row the limit is exactly the pack's size: the pack just fits, and
        // recipes.json is cut off.
        const rlim_t bytes = limit > 0 ? rlim_t(limit) : rlim_t(packSize);

        QTemporaryDir root;
        const QString data = root.filePath(QStringLiteral("data/"));
        gamedata::BuildResult built;
        {
            // The inner block ends the limit right after the build, so the checks and the test log
            // are not held to it. The result is declared outside to outlive the block.
            testsupport::FileSizeLimit cap(bytes);
            built = gamedata::buildPacks(game.path(), data);
        }
        QCOMPARE(built.outcome, Outcome::Failed);
        QVERIFY(!built.error.isEmpty());
        const QStringList left = filesBelow(data);
        if (limit > 0)
            QCOMPARE(left, QStringList());
        else
            QCOMPARE(left, QStringList{"mcassets.pak"});
        if (!left.isEmpty())
            QCOMPARE(QFileInfo(data + QStringLiteral("mcassets.pak")).size(), packSize);
    }
};

// The class is declared in this source file, so the code that moc generates for it has to be
// included here, after the class.
VR_TEST_MAIN(TestGameDataBuild)
#include "tst_gamedatabuild.moc"
