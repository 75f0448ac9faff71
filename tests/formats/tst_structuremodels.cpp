/*
 * Checks how structure models are made from three sources: template files, procedural drawings and
 * the underground profile. A Python script first writes the template cases into a folder private
 * to this process, and the tests load them through paths relative to the template root. Template
 * blocks carry a text id and row 0, while procedural blocks carry a catalog row, and the helpers
 * and expectations differ accordingly. The terrain is compared with values the Python side
 * computes for the same seed. The case folder must exist before the template tests run and is
 * removed after the last test.
 */
#include "formats/BlockCatalog.h"
#include "formats/BlockRows.h"
#include "formats/StructureBuilder.h"
#include "formats/StructureTemplate.h"
#include "formats/StructureTexts.h"
#include "foundation/OutsideServices.h"
#include "tests/formats/PythonFixture.h"
#include "tests/support/TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <climits>

// Structure templates written by the independent NBT writer of the NBT
// tests and placed beside this executable, the per-type texts, and the
// model builder with all three kinds of model.
class TestStructureModels : public QObject {
    Q_OBJECT

    QString m_caseFolder; // below the template folder, this process's own
    // The folder that template names are resolved against. initTestCase() sets it first, because
    // m_caseFolder is built from it.
    QString m_templateRoot;

    // Searches the block list for the position and lets the first match decide. Models leave out
    // empty cells, so a position that isn't listed counts as row 0; asking for row 0 therefore
    // succeeds on a missing cell.
    static bool hasCell(const StructureModel& m, int x, int y, int z, int row)
    {
        for (const StructureBlock& b : m.blocks) {
            if (b.x == x && b.y == y && b.z == z)
                return b.row == row;
        }
        return row == 0;
    }

    // Row of every cell of a procedural model, 0 for air.
    static QVector<int> cells(const StructureModel& m)
    {
        // Uses the grid's own cell order, x fastest, then z, then y. Blocks must lie inside the
        // model's extent, which holds for procedural models but not for templates: origin.nbt has
        // a block at x 10 in a model 5 wide.
        QVector<int> out(m.sizeX * m.sizeY * m.sizeZ, 0);
        for (const StructureBlock& b : m.blocks)
            out[b.x + m.sizeX * (b.z + m.sizeZ * b.y)] = b.row;
        return out;
    }

    // Turns a case name into the relative form loadTemplate() takes, for example
    // "cases-123/origin.nbt" for process 123.
    StructureModel load(const QString& name, int x = 0, int z = 0, int ground = 64)
    {
        return structures::loadTemplate(QDir(m_templateRoot).relativeFilePath(m_caseFolder + QLatin1Char('/') + name), x,
                                        z, ground);
    }

private slots:
    void initTestCase()
    {
        m_templateRoot = QCoreApplication::applicationDirPath() + QStringLiteral("/data/structures/1.21.4");
        // The process id keeps two runs of this test at the same time from writing to, or
        // deleting, each other's cases.
        m_caseFolder = m_templateRoot + QStringLiteral("/cases-%1").arg(QCoreApplication::applicationPid());
        const pythonfixture::Run made = pythonfixture::run(QStringLiteral("make_templates.py"), {m_caseFolder});
        // A failure here stops the run, since QTest executes no test functions after a failed
        // initTestCase(). The script's output is shown as the reason.
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
    }

    void cleanupTestCase()
    {
        QDir(m_caseFolder).removeRecursively();
        // Goes from the innermost folder outwards, 1.21.4, then structures, then data, because a
        // parent can't be removed while its child is still there. Folders that hold other
        // templates stay.
        for (const QString& folder : {m_templateRoot, QFileInfo(m_templateRoot).path(),
                                      QFileInfo(QFileInfo(m_templateRoot).path()).path()})
            QDir().rmdir(folder); // only when empty
    }

    void templateBlocks()
    {
        // The model is centred on the given position by subtracting half the size, rounded down:
        // 100 - 5 / 2 = 98, 70 - 3 / 2 = 69 and -40 - 7 / 2 = -43. The ground value of 70 goes
        // into originY alone; groundY keeps its default of 64, as checked at the end.
        const StructureModel m = load(QStringLiteral("origin.nbt"), 100, -40, 70);
        QCOMPARE(m.sizeX, 5);
        QCOMPARE(m.sizeY, 3);
        QCOMPARE(m.sizeZ, 7);
        QCOMPARE(m.originX, 98);
        QCOMPARE(m.originY, 69);
        QCOMPARE(m.originZ, -43);
        QCOMPARE(m.blocks.size(), 4);
        const QStringList ids{"minecraft:air", "minecraft:oak_stairs", "minecraft:stone", "minecraft:stone"};
        // The last block lies at x 10 although the template is 5 wide: positions are taken from
        // the file as they are, not clipped to its size.
        const QVector<QVector<int>> positions{{0, 0, 0}, {1, 0, 0}, {2, 1, 3}, {10, 0, 0}};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(m.blocks.at(i).id, ids.at(i));
            QCOMPARE(m.blocks.at(i).row, 0);
            QCOMPARE((QVector<int>{m.blocks.at(i).x, m.blocks.at(i).y, m.blocks.at(i).z}), positions.at(i));
        }
        // Only the blocks, extent and origin are filled.
        QCOMPARE(m.groundY, 64);
        QVERIFY(m.title.isEmpty() && m.notes.isEmpty() && !m.underground);
    }

    void templateFailures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("all blocks fail") << "allbad.nbt";
        QTest::newRow("no palette") << "nopalette.nbt";
        QTest::newRow("gzip-compressed") << "gzip.nbt";
        QTest::newRow("negative size") << "negative.nbt";
        QTest::newRow("zero size") << "zero.nbt";
        QTest::newRow("two-entry size") << "shortsize.nbt";
        QTest::newRow("missing") << "nothere.nbt";
        // The four steps up lead from the case folder through 1.21.4, structures and data to the
        // executable's folder, which is outside the template root.
        QTest::newRow("leaves the folder") << "../../../../escape.nbt";
    }

    void templateFailures()
    {
        QFETCH(QString, file);
        const StructureModel m = load(file, 100, -40, 70);
        QVERIFY(m.blocks.isEmpty());
        // A failed load must return an untouched model. The position passed in isn't zero, so an
        // origin computed before the failure was noticed would show up here.
        QCOMPARE(QVector<int>({m.sizeX, m.sizeY, m.sizeZ, m.originX, m.originY, m.originZ}), QVector<int>(6, 0));
    }

    void templateExtremes()
    {
        // Sizes and positions at the limits of int. The first origin still fits: 100 - 1073741823
        // = -1073741723.
        const StructureModel huge = load(QStringLiteral("huge.nbt"), 100, 0, 64);
        QCOMPARE(huge.blocks.size(), 1);
        QCOMPARE(huge.sizeX, INT_MAX);
        QCOMPARE(huge.originX, 100 - INT_MAX / 2);
        // Here x and the ground are at or next to INT_MIN, so subtracting half the size could
        // leave the range of int. The results must stop at INT_MIN and not jump to large positive
        // numbers.
        const StructureModel far = load(QStringLiteral("nearmax.nbt"), INT_MIN + 1, INT_MAX, INT_MIN);
        QCOMPARE(far.blocks.size(), 1);
        QCOMPARE(far.blocks.first().x, INT_MAX);
        QCOMPARE(far.blocks.first().z, INT_MIN);
        QCOMPARE(far.originX, INT_MIN);
        QCOMPARE(far.originY, INT_MIN); // clamped, not wrapped
        QCOMPARE(far.originZ, INT_MAX - 1);
        const StructureModel cut = load(QStringLiteral("truncated.nbt"), 0, 0, 64);
        // A file that ends early may give no blocks or just some of them; both are accepted. If
        // there are blocks, the size must have been read correctly too.
        QVERIFY(cut.blocks.size() <= 4);
        if (!cut.blocks.isEmpty())
            QCOMPARE(cut.sizeX, 5);
    }

    void templateFiles()
    {
        QCOMPARE(structures::templateFile(11), QStringLiteral("ruined_portal/giant_portal_1.nbt"));
        QCOMPARE(structures::templateFile(4), QStringLiteral("igloo/bottom.nbt"));
        // Type 12 is listed because it shares its texts with type 11 but has no template file; 0,
        // 1, 25 and 1000 have none either.
        for (int type : {0, 1, 12, 1000, 25})
            QVERIFY(structures::templateFile(type).isEmpty());
    }

    void texts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("noteCount");
        QTest::addColumn<QString>("firstNote");
        // Types 0, 25 and 999 have no texts of their own and must all get the same general page
        // and single note.
        QTest::newRow("0") << 0 << "Chest_loot" << 1 << QStringLiteral("箱子 / 结构方块");
        QTest::newRow("25") << 25 << "Chest_loot" << 1 << QStringLiteral("箱子 / 结构方块");
        QTest::newRow("999") << 999 << "Chest_loot" << 1 << QStringLiteral("箱子 / 结构方块");
        QTest::newRow("11") << 11 << "Ruined_Portal" << 5 << QStringLiteral("金锭、金块、金苹果");
        QTest::newRow("12") << 12 << "Ruined_Portal" << 5 << QStringLiteral("金锭、金块、金苹果");
        QTest::newRow("1") << 1 << "Desert_Pyramid" << 5 << QStringLiteral("钻石、绿宝石、铁锭、金锭");
        QTest::newRow("14") << 14 << "Buried_Treasure" << 5 << QStringLiteral("藏宝图 → 埋藏的宝藏地图");
        QTest::newRow("1000") << 1000 << "Stronghold" << 4 << QStringLiteral("末地之眼");
    }

    void texts()
    {
        // Kept alive for the whole test because wikiUrl() reads its base address from the services
        // table, and the expected address below is the built-in one.
        const BuiltInServices builtIn;
        QFETCH(int, type);
        QFETCH(QString, page);
        QFETCH(int, noteCount);
        QFETCH(QString, firstNote);
        const auto notes = structures::notes(type);
        QCOMPARE(notes.size(), noteCount);
        QCOMPARE(notes.first().first, firstNote);
        if (type == 0 || type == 25 || type == 999)
            QCOMPARE(notes.first().second, QStringLiteral("该结构暂无固定战利品表"));
        QCOMPARE(structures::wikiUrl(type), QStringLiteral("https://minecraft.wiki/w/") + page);
        QCOMPARE(structures::title(type, false), structures::typeName(type) + QStringLiteral(" · 地表结构"));
        QCOMPARE(structures::title(type, true), structures::typeName(type) + QStringLiteral(" · 地下剖面"));
    }

    void wikiFollowsTheServicesTable()
    {
        TestEnv env;
        env.pointServices(QJsonObject{{"gameWiki", "https://127.0.0.1:1"}});
        QCOMPARE(structures::wikiUrl(5), QStringLiteral("https://127.0.0.1:1/w/Village"));
        // The table is shared by the tests in this process, so the defaults are put back before
        // leaving.
        services::resetToDefaults();
        QCOMPARE(structures::notes(11), structures::notes(12));
    }

    void underground_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("ground");
        // Mixes types that have their own drawing, a template or neither, since the underground
        // profile must have the same frame for all of them.
        for (int type : {1, 5, 11, 12, 24, 1000, 0, 999})
            for (int ground : {-60, 64, 200})
                QTest::addRow("type %d ground %d", type, ground) << type << ground;
    }

    void underground()
    {
        QFETCH(int, type);
        QFETCH(int, ground);
        // The profile is 32 × 80 × 32 and centred horizontally: 1000 - 16 = 984 and -300 - 16 =
        // -316. Its bottom stays at -64 for each ground value, so it spans world heights -64 to
        // 15; the ground is merely recorded in groundY.
        const StructureModel m = structures::buildModel(type, 99, 0, 1000, -300, ground, true);
        QCOMPARE(QVector<int>({m.sizeX, m.sizeY, m.sizeZ}), QVector<int>({32, 80, 32}));
        QCOMPARE(QVector<int>({m.originX, m.originY, m.originZ}), QVector<int>({984, -64, -316}));
        QVERIFY(m.title.endsWith(QStringLiteral("地下剖面")));
        QVERIFY(m.underground);
        QCOMPARE(m.groundY, ground);
        QCOMPARE(m.wikiUrl, structures::wikiUrl(type));
    }

    void templateModel()
    {
        const QString path = m_templateRoot + QStringLiteral("/ruined_portal/giant_portal_1.nbt");
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // QFile::copy doesn't overwrite, so this also fails if a file already exists at that path.
        QVERIFY(QFile::copy(m_caseFolder + QStringLiteral("/portal.nbt"), path));
        const StructureModel portal = structures::buildModel(11, 5, 0, 10, 20, 70, false);
        const StructureModel nether = structures::buildModel(12, 5, 1, 10, 20, 70, false);
        // Both models are built first and the file is deleted before any check on them. A failing
        // QCOMPARE returns at once, and a template left behind would change what later builds of
        // type 11 produce.
        QFile::remove(path);
        QDir().rmdir(QFileInfo(path).path());
        QCOMPARE(portal.title, QStringLiteral("废弃传送门 · 官方结构（真实方块）"));
        QCOMPARE(portal.blocks.size(), 3);
        QCOMPARE(QVector<int>({portal.sizeX, portal.sizeY, portal.sizeZ}), QVector<int>({6, 8, 2}));
        // Half of 6 × 8 × 2 is taken off the position: 10 - 3 = 7, 70 - 4 = 66 and 20 - 1 = 19.
        QCOMPARE(QVector<int>({portal.originX, portal.originY, portal.originZ}), QVector<int>({7, 66, 19}));
        QCOMPARE(structures::legend(portal.blocks),
                 (QVector<QPair<QString, int>>{{"minecraft:obsidian", 2}, {"minecraft:air", 1}}));
        // Type 12 never uses a template: netherrack base and a magma block.
        QCOMPARE(nether.sizeX, 40);
        QVERIFY(hasCell(nether, 20, 6, 20, blockrow::Netherrack));
        QVERIFY(hasCell(nether, 23, 7, 19, blockrow::MagmaBlock));
        QCOMPARE(nether.title, QStringLiteral("下界传送门遗迹 · 地表结构"));
    }

    void procedural()
    {
        const StructureModel village = structures::buildModel(5, 1, 0, 500, 600, 72, false);
        QCOMPARE(QVector<int>({village.sizeX, village.sizeY, village.sizeZ}), QVector<int>({40, 34, 40}));
        // Procedural models place grid cell (20, 7, 20) at the requested position, so the origin
        // is 500 - 20, 72 - 7 and 600 - 20. Row 7 is thus the ground level, whereas a template is
        // centred vertically.
        QCOMPARE(QVector<int>({village.originX, village.originY, village.originZ}), QVector<int>({480, 65, 580}));
        QCOMPARE(village.title, QStringLiteral("村庄 · 地表结构"));
        QVERIFY(hasCell(village, 20, 12, 20, blockrow::Bell));
        const StructureModel stronghold = structures::buildModel(1000, 1, 0, 0, 0, 64, false);
        QVERIFY(structures::templateFile(1000).isEmpty());
        QVERIFY(hasCell(stronghold, 20, 4, 23, blockrow::EndPortal));
    }

    void fallbackHouse_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("dimension");
        QTest::addColumn<int>("wall");
        QTest::addColumn<int>("roof");
        QTest::addColumn<int>("ground");
        // These types have neither a template nor a drawing, so buildModel() falls back to a house
        // whose materials depend on the dimension.
        for (int type : {0, 25, 999, 1001}) {
            QTest::addRow("%d overworld", type) << type << 0 << blockrow::OakPlanks << blockrow::DarkOakStairs
                                                << blockrow::GrassBlock;
            QTest::addRow("%d nether", type) << type << 1 << blockrow::NetherBricks << blockrow::Blackstone
                                             << blockrow::Netherrack;
            QTest::addRow("%d end", type) << type << 2 << blockrow::PurpurBlock << blockrow::DarkOakStairs
                                          << blockrow::EndStone;
        }
    }

    void fallbackHouse()
    {
        QFETCH(int, type);
        QFETCH(int, dimension);
        QFETCH(int, wall);
        QFETCH(int, roof);
        QFETCH(int, ground);
        const StructureModel m = structures::buildModel(type, 7, dimension, 0, 0, 64, false);
        // The house covers 17 to 23 on both axes, so (17, 17) is a wall corner and (18, 18) the
        // corner of the room. Column (10, 20) is ten cells from the centre, clear of the house but
        // within the flat part of the disc, and shows the ground block.
        QVERIFY(hasCell(m, 17, 8, 17, wall));
        QVERIFY(hasCell(m, 20, 14, 20, roof)); // the roof's peak
        QVERIFY(hasCell(m, 18, 8, 18, blockrow::Chest));
        QVERIFY(hasCell(m, 10, 7, 20, ground));
        QCOMPARE(m.title, structures::typeName(type) + QStringLiteral(" · 地表结构"));
    }

    // The rim follows the independent hash without its y term; untouched
    // columns inside radius 13 are flat grass at row 7 with nothing above.
    void terrainDisc_data()
    {
        QTest::addColumn<quint64>("seed");
        QTest::newRow("0") << quint64(0);
        QTest::newRow("42") << quint64(42);
        QTest::newRow("negative") << quint64(-8077431001522147563LL);
    }

    void terrainDisc()
    {
        QFETCH(quint64, seed);
        // The script is given the seed as a signed number, so the unsigned value is converted
        // back; the bits stay the same.
        const pythonfixture::Run disc = pythonfixture::run(
            QStringLiteral("structure_hash.py"), {QStringLiteral("disc"), QString::number(qint64(seed))});
        QVERIFY2(disc.exitCode == 0, qPrintable(disc.output));
        const QJsonObject expected = QJsonDocument::fromJson(disc.output.toUtf8()).object();
        // Type 0 builds the fallback house, whose footprint is known and can be left out of the
        // flat-ground check below.
        const StructureModel house = structures::buildModel(0, seed, 0, 0, 0, 64, false);
        const QVector<int> grid = cells(house);
        const auto at = [&](int x, int y, int z) { return grid.at(x + 40 * (z + 40 * y)); };
        QSet<QString> water;
        for (const QJsonValue& v : expected.value("water").toArray()) {
            const QJsonArray c = v.toArray();
            water.insert(QStringLiteral("%1,%2,%3").arg(c[0].toInt()).arg(c[1].toInt()).arg(c[2].toInt()));
        }
        int waterCells = 0;
        for (const QJsonValue& v : expected.value("heights").toArray()) {
            const QJsonArray c = v.toArray();
            // Each entry is a column's x and z and the height of its top grass cell; below that
            // come dirt and, at row 0, stone. Water, where expected, sits one cell above the
            // grass.
            const int cx = c[0].toInt(), cz = c[1].toInt(), h = c[2].toInt();
            QCOMPARE(at(cx, h, cz), int(blockrow::GrassBlock));
            QCOMPARE(at(cx, h - 1, cz), int(blockrow::Dirt));
            QCOMPARE(at(cx, 0, cz), int(blockrow::Stone));
            const bool wet = water.contains(QStringLiteral("%1,%2,%3").arg(cx).arg(h + 1).arg(cz));
            QCOMPARE(at(cx, h + 1, cz), wet ? int(blockrow::Water) : 0);
            waterCells += wet ? 1 : 0;
            for (int y = h + 2; y < 34; ++y)
                QCOMPARE(at(cx, y, cz), 0);
        }
        // Shows that each expected water cell belongs to a listed column; one lying elsewhere
        // would never have been looked at in the loop.
        QCOMPARE(waterCells, water.size());
        for (int cx = 0; cx < 40; ++cx) {
            for (int cz = 0; cz < 40; ++cz) {
                const bool house = cx >= 17 && cx <= 23 && cz >= 17 && cz <= 23;
                // 169 is 13 squared, and the edge itself is left out: column (32, 20) gives 144
                // and is checked, (33, 20) gives 169 and is skipped.
                if (house || (cx - 20) * (cx - 20) + (cz - 20) * (cz - 20) >= 169)
                    continue;
                QCOMPARE(at(cx, 7, cz), int(blockrow::GrassBlock));
                for (int y = 8; y < 34; ++y)
                    QCOMPARE(at(cx, y, cz), 0);
            }
        }
    }

    void legend()
    {
        QVector<StructureBlock> blocks;
        // These blocks have row 0, which alone would mean air, so the legend must prefer the id
        // when there is one. All share one position, because entries are counted and not cells.
        for (int i = 0; i < 3; ++i)
            blocks.append(StructureBlock{0, 0, 0, 0, QStringLiteral("minecraft:stone")});
        for (int i = 0; i < 3; ++i)
            blocks.append(StructureBlock{0, 0, 0, 0, QStringLiteral("minecraft:andesite")});
        for (int i = 0; i < 5; ++i)
            blocks.append(StructureBlock{0, 0, 0, blockrow::Dirt, QString()});
        blocks.append(StructureBlock{0, 0, 0, 9999, QString()}); // clamped to the last row
        blocks.append(StructureBlock{0, 0, 0, -3, QString()});   // clamped to air
        // Sorted by count, highest first, with ties ordered by name: andesite precedes stone at 3
        // each although stone was added first, and air precedes observer at 1 each.
        QCOMPARE(structures::legend(blocks), (QVector<QPair<QString, int>>{{"minecraft:dirt", 5},
                                                                            {"minecraft:andesite", 3},
                                                                            {"minecraft:stone", 3},
                                                                            {"minecraft:air", 1},
                                                                            {"minecraft:observer", 1}}));
        QVERIFY(structures::legend({}).isEmpty());
    }
};

VR_TEST_MAIN(TestStructureModels)
#include "tst_structuremodels.moc"
