/*
 * Most tests write a recipes.json into the per-user data folder, build a new GameAssets, call
 * ensureLoaded() and then check recipes, names, icons or skins. The file must be in place before
 * the load, because a store that has loaded does not read it again. The main pack is put there
 * once for the whole run, while recipes.json is removed after each test. Loading can start work in
 * the global thread pool, so the cleanup waits for that pool before it touches the folder.
 */
#include "formats/GameAssets.h"
#include "formats/GameDataPath.h"
#include "foundation/RiviviziConfig.h"
#include "tests/formats/PythonFixture.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

// The store's loading, lookups and fallbacks over data files placed in the
// per-user data folder. No game folder is configured, so the builder the
// first load starts finds nothing and writes nothing.
class TestGameAssets : public QObject {
    Q_OBJECT

    QString dataFile(const QString& name) const { return gamedata::userDataFolder() + name; }

    // Replaces any earlier file of that name. A failed check returns only from this helper: the
    // test is marked as failed, but its remaining lines still run.
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(gamedata::userDataFolder());
        QFile file(dataFile(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The QFile is closed when the helper returns, which flushes it, so a load that follows
        // sees the full content.
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }

    void writeRecipes(const QJsonObject& root) { writeFile(QStringLiteral("recipes.json"), QJsonDocument(root).toJson()); }

    // JSON written with ' for ", which keeps the fixtures readable here.
    static QJsonObject json(const char* text)
    {
        // Every single quote is replaced, so the texts cannot contain an apostrophe. Text that
        // does not parse gives an empty object and not a failure here.
        return QJsonDocument::fromJson(QByteArray(text).replace('\'', '"')).object();
    }
    static QJsonObject object(const QByteArray& text) { return QJsonDocument::fromJson(text).object(); }

private slots:
    void initTestCase()
    {
        RiviviziConfig::instance().gameDir.clear();
        // The script's packs go to a temporary folder and only slot0.pak is copied, under the name
        // the store looks for. The others never enter the data folder and vanish with the
        // temporary one.
        QTemporaryDir packs;
        const pythonfixture::Run made = pythonfixture::run(QStringLiteral("make_packs.py"), {packs.path()});
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        QDir().mkpath(gamedata::userDataFolder());
        // QFile::copy does not overwrite, so this also fails if a mcassets.pak is already there.
        QVERIFY(QFile::copy(packs.filePath(QStringLiteral("slot0.pak")), dataFile(QStringLiteral("mcassets.pak"))));
    }

    // Runs after every test and after each data row, so each row has to write its own
    // recipes.json.
    void cleanup()
    {
        // A builder started by the finished test must have ended before the next one changes the
        // files.
        QThreadPool::globalInstance()->waitForDone();
        QFile::remove(dataFile(QStringLiteral("recipes.json")));
    }

    // One store goes through an absent, a broken and a good file. A failed load leaves `loaded`
    // false, which is why the next call tries again.
    void retriesUntilRecipesAppear()
    {
        GameAssets store;
        store.ensureLoaded();
        // The repeated call shows that a second failure leaves flags and message the same.
        store.ensureLoaded();
        QVERIFY(!store.ok && !store.loaded && !store.ready);
        QCOMPARE(store.error, QStringLiteral("缺少 data/recipes.json"));
        QCOMPARE(store.lastError, store.error);

        // The text stops after the key, so the file exists but does not parse.
        writeFile(QStringLiteral("recipes.json"), "{\"version\": ");
        store.ensureLoaded();
        QVERIFY(!store.ok);
        // The start of the message sets a broken file apart from an absent one, and the file name
        // must not appear in it.
        QVERIFY2(store.error.startsWith(QStringLiteral("配方文件已损坏（第 ")) && !store.error.contains(QLatin1String("json")),
                 qPrintable(store.error));

        // A version alone is enough for a successful load; recipes, names and icons may all be
        // absent.
        writeRecipes(object("{\"version\": \"1.21.4\"}"));
        store.ensureLoaded();
        QVERIFY(store.ok && store.loaded && store.ready);
        QCOMPARE(store.version, QStringLiteral("1.21.4"));
        // Since the old message stays, `ok` is what tells success, not an empty `error`.
        QVERIFY(!store.error.isEmpty()); // not cleared by the success
        // Presets present in slot 0, in preset order.
        QCOMPARE(store.skins, (QStringList{"steve", "alex", "zuri"}));

        // Loaded: later changes to the file are not read again.
        writeRecipes(object("{\"version\": \"other\"}"));
        store.ensureLoaded();
        QCOMPARE(store.version, QStringLiteral("1.21.4"));
    }

    // Tolerance of odd input: a recipe without a result and an array element that is not an object
    // are dropped, while wrong or absent fields in the others get defaults.
    void recipes()
    {
        writeRecipes(json("{"
            "'names': {'minecraft:torch': '火把', 'minecraft:apple': '', 'minecraft:bread': '面包'},"
            "'recipes': ["
            "{'t': 'shaped', 'w': 1, 'h': 2, 'g': ['minecraft:coal', '', '', 'minecraft:stick'], 'r': 'minecraft:torch', 'c': 4},"
            "{'t': 'shapeless', 'g': ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'], 'r': 'minecraft:apple', 'c': 0},"
            "{'t': 'smelting', 'g': ['minecraft:wheat'], 'r': 'minecraft:bread', 'c': -3, 'time': 200, 'xp': 0.35, 'note': 'n'},"
            "{'t': 'shaped', 'g': ['x']},"
            "{'t': 'shaped', 'w': 'wide', 'h': null, 'g': 'nope', 'r': 'minecraft:torch', 'time': 'long'},"
            "'not an object'"
            "]}"));
        GameAssets store;
        store.ensureLoaded();
        QVERIFY(store.ok);
        // Six elements less the two dropped ones. The indexes close up, so the fifth element
        // becomes recipe 3.
        QCOMPARE(store.recipes.size(), 4);
        const GameAssets::Recipe& torch = store.recipes.at(0);
        QCOMPARE(torch.type, QStringLiteral("shaped"));
        QCOMPARE(torch.width, 1);
        QCOMPARE(torch.height, 2);
        QCOMPARE(torch.grid[0], QStringLiteral("minecraft:coal"));
        // The cells keep their place in a grid three wide: cell 3 lies under cell 0, which makes
        // the column 1 wide and 2 high.
        QCOMPARE(torch.grid[3], QStringLiteral("minecraft:stick"));
        QCOMPARE(torch.count, 4);
        const GameAssets::Recipe& apple = store.recipes.at(1);
        // A count below 1 becomes 1: here from 0, and for the bread from -3.
        QCOMPARE(apple.count, 1);
        // Without w and h, a recipe takes the full 3 by 3 grid.
        QCOMPARE(apple.width, 3);
        QCOMPARE(apple.height, 3);
        QCOMPARE(apple.grid[8], QStringLiteral("i")); // the tenth is ignored
        const GameAssets::Recipe& bread = store.recipes.at(2);
        QCOMPARE(bread.count, 1);
        QCOMPARE(bread.time, 200);
        QCOMPARE(bread.xp, 0.35);
        QCOMPARE(bread.note, QStringLiteral("n"));
        // Text for w, null for h, text for the grid and text for the time each count as absent: 3,
        // 3, empty cells and 0.
        const GameAssets::Recipe& odd = store.recipes.at(3);
        QCOMPARE(odd.width, 3);
        QCOMPARE(odd.height, 3);
        QCOMPARE(odd.time, 0);
        QVERIFY(odd.grid[0].isEmpty());

        // The result holds indexes into `recipes` in file order, not copies; an item that nothing
        // makes gives an empty list.
        QCOMPARE(store.recipesFor(QStringLiteral("minecraft:torch")), (QVector<int>{0, 3}));
        QVERIFY(store.recipesFor(QStringLiteral("minecraft:stone")).isEmpty());
        // By display key: "" (an empty name still counts) < "火把" < "面包".
        QCOMPARE(store.items, (QStringList{"minecraft:apple", "minecraft:torch", "minecraft:bread"}));
    }

    // `display` is expected from displayName(), `tag` from tagName(), and `count` is the number of
    // items listed for the tag.
    void names_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("count");
        QTest::newRow("tag with its own name") << "#minecraft:planks" << QStringLiteral("任意各种木板")
                                               << QStringLiteral("各种木板") << 2;
        // A tag name equal to the id's own path counts as no name. displayName() then builds one
        // from the id with a space after the prefix, and tagName() takes the built-in name.
        QTest::newRow("tag named as its id: built-in") << "#minecraft:logs" << QStringLiteral("任意 logs")
                                                       << QStringLiteral("原木") << 0;
        // The two lookups differ here. "wooden slabs" is not the path "wooden_slabs", so
        // displayName() uses it as a given name, without the space; tagName() sees only the id
        // with its underscores turned to spaces and prefers the built-in name.
        QTest::newRow("tag named prettily: built-in") << "#minecraft:wooden_slabs" << QStringLiteral("任意wooden slabs")
                                                      << QStringLiteral("木台阶") << 0;
        QTest::newRow("built-in tag without entry") << "#minecraft:wool" << QStringLiteral("任意 wool")
                                                    << QStringLiteral("羊毛") << 0;
        QTest::newRow("unknown tag") << "#minecraft:iron_ores" << QStringLiteral("任意 iron ores")
                                     << QStringLiteral("iron ores") << 0;
        // tagName() does not consult the item names: it gives the readable path even where
        // displayName() finds a name.
        QTest::newRow("named item") << "minecraft:torch" << QStringLiteral("火把") << QStringLiteral("torch") << 0;
        QTest::newRow("unnamed item") << "minecraft:oak_log" << QStringLiteral("oak log") << QStringLiteral("oak log") << 0;
        // An empty name is treated as none, so the path is shown.
        QTest::newRow("empty name") << "minecraft:dirt" << QStringLiteral("dirt") << QStringLiteral("dirt") << 0;
    }

    void names()
    {
        QFETCH(QString, id);
        QFETCH(QString, display);
        QFETCH(QString, tag);
        QFETCH(int, count);
        writeRecipes(json("{"
            "'names': {'minecraft:torch': '火把', 'minecraft:dirt': ''},"
            "'tagNames': {'minecraft:planks': '各种木板', 'minecraft:logs': 'logs', 'minecraft:wooden_slabs': 'wooden slabs'},"
            "'tagItems': {'minecraft:planks': ['minecraft:oak_planks', 'minecraft:spruce_planks']}}"));
        GameAssets store;
        store.ensureLoaded();
        QVERIFY(store.ok);
        QCOMPARE(store.displayName(id), display);
        // Starting at -1 shows that the count is written even when it is 0.
        int items = -1;
        QCOMPARE(store.tagName(id, &items), tag);
        QCOMPARE(items, count);
        // The count pointer is optional and does not affect the name.
        QCOMPARE(store.tagName(id), tag);
    }

    void icons()
    {
        // Icon keys carry no namespace. The apple's entry leads to a picture in the pack; the
        // ghost's leads to a path that no pack holds.
        writeRecipes(json("{'icons': {'apple': 'item/both', 'ghost': 'item/nowhere'},"
            "'tagItems': {'minecraft:grassy': ['minecraft:grass_block']}}"));
        GameAssets store;
        store.ensureLoaded();
        QVERIFY(store.ok);
        // Neither item/ nor block/grass_block: block/grass_block_side.
        const QPixmap grass = store.icon(QStringLiteral("minecraft:grass_block"), 16);
        QCOMPARE(grass.size(), QSize(16, 16));
        QCOMPARE(grass.toImage().pixelColor(8, 8), QColor(Qt::green));
        // Equal cache keys mean the same pixmap was handed out again, not an equal one drawn anew.
        // The namespace plays no part in finding the picture, and a tag shows the icon of its
        // item.
        QCOMPARE(store.icon(QStringLiteral("othermod:grass_block"), 16).cacheKey(), grass.cacheKey());
        QCOMPARE(store.icon(QStringLiteral("#minecraft:grassy"), 16).cacheKey(), grass.cacheKey());
        QCOMPARE(store.icon(QStringLiteral("minecraft:apple"), 8).toImage().pixelColor(0, 0), QColor(Qt::red));
        // The size belongs to the cached result, so a size of 32 gets a pixmap of its own.
        QVERIFY(store.icon(QStringLiteral("minecraft:grass_block"), 32).cacheKey() != grass.cacheKey());

        // An id without any icon entry and one whose entry leads nowhere end in the same
        // placeholder.
        for (const QString& unknown : {QStringLiteral("minecraft:nothing"), QStringLiteral("minecraft:ghost")}) {
            const QPixmap placeholder = store.icon(unknown, 24);
            QCOMPARE(placeholder.size(), QSize(24, 24));
            const QImage pixels = placeholder.toImage().convertToFormat(QImage::Format_ARGB32);
            // The placeholder is a frame one pixel wide in faint white. At size 24 the last row
            // and column are 23, so 0 and 23 lie on the frame, and 1 and 22 already lie inside and
            // are fully transparent.
            for (const QPoint& edge : {QPoint(0, 0), QPoint(23, 0), QPoint(0, 23), QPoint(23, 23), QPoint(12, 0), QPoint(0, 12)})
                QCOMPARE(pixels.pixelColor(edge), QColor(255, 255, 255, 40));
            for (const QPoint& inside : {QPoint(1, 1), QPoint(12, 12), QPoint(22, 22)})
                QCOMPARE(pixels.pixelColor(inside).alpha(), 0);
            // The placeholder is cached as well, so an unknown id does not get a new one on each
            // call.
            QCOMPARE(store.icon(unknown, 24).cacheKey(), placeholder.cacheKey());
        }
    }

    void dyeColor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("light_gray") << "light_gray" << QColor(157, 157, 151);
        QTest::newRow("white") << "white" << QColor(249, 255, 254);
        QTest::newRow("black") << "black" << QColor(29, 29, 33);
        // Any name that is not a dye, the empty one included, gets this brown instead of an
        // invalid colour.
        QTest::newRow("teal is not a dye") << "teal" << QColor(160, 101, 64);
        QTest::newRow("empty") << "" << QColor(160, 101, 64);
    }

    void dyeColor()
    {
        QFETCH(QString, name);
        QFETCH(QColor, colour);
        // A static call, so no store and no data file are needed.
        QCOMPARE(GameAssets::dyeColor(name), colour);
    }

    // Without the main pack, the load still succeeds but reports the pack's absence, so `ok` and a
    // filled `error` occur together.
    void missingMainPack()
    {
        QVERIFY(QFile::rename(dataFile(QStringLiteral("mcassets.pak")), dataFile(QStringLiteral("aside.pak"))));
        writeRecipes(object("{}"));
        GameAssets store;
        store.ensureLoaded();
        // Put back before the checks, because a failed check leaves the function at once and the
        // pack would stay renamed for any test that runs after it.
        QVERIFY(QFile::rename(dataFile(QStringLiteral("aside.pak")), dataFile(QStringLiteral("mcassets.pak"))));
        QVERIFY(store.ok); // the load goes on without it
        QCOMPARE(store.error, QStringLiteral("缺少 mcassets.pak"));
        // Skins are listed only if their pictures are in slot 0, which stayed empty here.
        QVERIFY(store.skins.isEmpty());
        // A transparent centre means the placeholder; with the pack loaded, the same pixel is
        // green.
        QCOMPARE(store.icon(QStringLiteral("minecraft:grass_block"), 16).toImage().pixelColor(8, 8).alpha(), 0);
    }
};

VR_TEST_MAIN(TestGameAssets)
#include "tst_gameassets.moc"
