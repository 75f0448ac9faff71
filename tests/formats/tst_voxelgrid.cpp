/*
 * Checks the voxel grid from its single cells up to the ore profile drawn into it. The first tests
 * fix the rules for clipping, counting and cell order that the later ones rely on when they read
 * cells directly or through toBlocks(). The hash is then compared with values from a Python
 * script, and the profile tests check where ores may appear for several seeds. They assert ranges
 * and shared properties instead of exact cells, so they hold for whichever ores a seed places.
 */
#include "formats/BlockCatalog.h"
#include "formats/BlockRows.h"
#include "formats/VoxelGrid.h"
#include "tests/formats/PythonFixture.h"
#include "tests/support/TestMain.h"

// The voxel grid, the coordinate hash against an independent Python
// implementation, and the underground profile's rules.
class TestVoxelGrid : public QObject {
    Q_OBJECT

    static VoxelGrid profile(quint64 seed, int dimension)
    {
        // The same extent as the underground model, whose bottom lies at world height -64. Row y
        // is therefore world height y - 64, and row 64 is world height 0.
        VoxelGrid grid(32, 80, 32);
        structures::undergroundProfile(grid, seed, dimension);
        return grid;
    }

private slots:
    void writesOutsideChangeNothing_data()
    {
        QTest::addColumn<QVector<int>>("box"); // x, y, z, dx, dy, dz; dx = -99 means one set
        QTest::addColumn<qint64>("skipped");
        QTest::newRow("set x -1") << QVector<int>{-1, 0, 0, -99, 0, 0} << qint64(1);
        QTest::newRow("set x = sizeX") << QVector<int>{4, 0, 0, -99, 0, 0} << qint64(1);
        QTest::newRow("set y = sizeY") << QVector<int>{0, 3, 0, -99, 0, 0} << qint64(1);
        QTest::newRow("set z -1") << QVector<int>{0, 0, -1, -99, 0, 0} << qint64(1);
        QTest::newRow("fill zero extent") << QVector<int>{0, 0, 0, 0, 3, 5} << qint64(0);
        // A negative extent must count as nothing at all; multiplying the sides would give 2 × -1
        // × 2 = -4 skipped cells.
        QTest::newRow("fill negative extent") << QVector<int>{1, 1, 1, 2, -1, 2} << qint64(0);
        QTest::newRow("fill beside the grid") << QVector<int>{4, 0, 0, 2, 2, 2} << qint64(8);
        // Starting at INT_MAX - 1 with a width of 4, the far edge doesn't fit in an int. The count
        // must still be 4 × 4 × 1 = 16, and no wrapped coordinate may land inside the grid.
        QTest::newRow("fill far outside") << QVector<int>{INT_MAX - 1, INT_MIN, 0, 4, 4, 1} << qint64(16);
    }

    void writesOutsideChangeNothing()
    {
        QFETCH(QVector<int>, box);
        QFETCH(qint64, skipped);
        VoxelGrid grid(4, 3, 5);
        const QVector<int> before = grid.cells;
        if (box[3] == -99)
            grid.set(box[0], box[1], box[2], 7);
        else
            grid.fill(box[0], box[1], box[2], box[3], box[4], box[5], 7);
        QCOMPARE(grid.cells, before);
        QCOMPARE(grid.skipped, skipped);
    }

    void fillClipsAtTheEdges()
    {
        VoxelGrid grid(4, 3, 5);
        grid.fill(-2, 1, 3, 4, 5, 4, 9); // x -2..1, y 1..5, z 3..6
        int written = 0;
        for (int y = 0; y < 3; ++y)
            for (int z = 0; z < 5; ++z)
                for (int x = 0; x < 4; ++x) {
                    // What is left of the box after clipping is x 0 to 1, y 1 to 2 and z 3 to 4,
                    // or 8 cells. The other 72 of its 80 cells are counted as skipped.
                    const bool inside = x <= 1 && y >= 1 && z >= 3;
                    QCOMPARE(grid.at(x, y, z), inside ? 9 : 0);
                    written += inside ? 1 : 0;
                }
        QCOMPARE(written, 2 * 2 * 2);
        QCOMPARE(grid.skipped, qint64(4 * 5 * 4 - 8));
        // Cell (x, y, z) is element x + sizeX * (z + sizeZ * y).
        QCOMPARE(grid.cells.at(1 + 4 * (4 + 5 * 2)), 9);
    }

    void toBlocks()
    {
        VoxelGrid empty(3, 3, 3);
        QVERIFY(structures::toBlocks(empty).isEmpty());
        VoxelGrid one(3, 4, 5);
        one.set(2, 3, 1, 42);
        const QVector<StructureBlock> single = structures::toBlocks(one);
        QCOMPARE(single.size(), 1);
        QCOMPARE((QVector<int>{single[0].x, single[0].y, single[0].z, single[0].row}), (QVector<int>{2, 3, 1, 42}));
        // Blocks taken from a grid are identified by row alone; the id is left for template
        // blocks.
        QVERIFY(single[0].id.isEmpty());
        VoxelGrid some(3, 3, 3);
        // Written deliberately out of order. The result must follow the cell positions, which puts
        // row 4 at (0, 0, 0) first and row 2, the one block on level 1, last.
        some.set(2, 0, 0, 1);
        some.set(0, 1, 0, 2);
        some.set(1, 0, 2, 3);
        some.set(0, 0, 0, 4);
        QVector<int> order;
        for (const StructureBlock& b : structures::toBlocks(some))
            order.append(b.row);
        QCOMPARE(order, (QVector<int>{4, 1, 3, 2})); // y, then z, then x
    }

    void hashMatchesIndependentImplementation()
    {
        // Each point is a seed followed by the hash's four int arguments. Negative values and the
        // limits of both types are included because Python's integers don't wrap by themselves, so
        // the two sides could differ there.
        const QVector<QVector<qint64>> points{
            {0, 0, 0, 0, 0},         {1, 1, 2, 3, 4},          {-1, -4096, 0, 4096, 31},
            {123456789, -5, -7, -9, 101}, {-8077431001522147563LL, 31, 79, 31, 106},
            {42, 1000000, -1000000, 7, -3}, {7, -20, -20, 1, 11}, {0, 3, -2, 3, 7},
            {LLONG_MAX, INT_MAX, INT_MIN, 0, INT_MAX},
        };
        QStringList args{QStringLiteral("points")};
        for (const QVector<qint64>& p : points)
            args.append(QStringLiteral("%1,%2,%3,%4,%5").arg(p[0]).arg(p[1]).arg(p[2]).arg(p[3]).arg(p[4]));
        const pythonfixture::Run run = pythonfixture::run(QStringLiteral("structure_hash.py"), args);
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        const QStringList values = run.output.trimmed().split(QLatin1Char('\n'));
        // Checked before the loop, which reads one output line per point by index.
        QCOMPARE(values.size(), points.size());
        for (int i = 0; i < points.size(); ++i) {
            const QVector<qint64>& p = points[i];
            const double got = structures::hash01(quint64(p[0]), int(p[1]), int(p[2]), int(p[3]), int(p[4]));
            QCOMPARE(got, values[i].toDouble());
            QVERIFY(got >= 0 && got < 1);
            // chance() must be true only when the hash is strictly below the probability. Passing
            // the hash itself gives false, and a probability slightly above it gives true.
            QCOMPARE(structures::chance(quint64(p[0]), int(p[1]), int(p[2]), int(p[3]), int(p[4]), got), false);
            QCOMPARE(structures::chance(quint64(p[0]), int(p[1]), int(p[2]), int(p[3]), int(p[4]), got + 1e-9), true);
        }
    }

    void profileRepeatsPerSeed()
    {
        const VoxelGrid a = profile(12345, 0);
        QCOMPARE(profile(12345, 0).cells, a.cells);
        // Neighbouring seeds must already give different cells, otherwise the comparison above
        // would also pass for a profile that ignored its seed.
        QVERIFY(profile(12346, 0).cells != a.cells);
        QVERIFY(structures::toBlocks(profile(12345, 2)).isEmpty()); // the end
        QCOMPARE(profile(12345, 7).cells, a.cells);                 // unknown: overworld
    }

    void overworldRowBands_data()
    {
        QTest::addColumn<quint64>("seed");
        for (quint64 seed : {quint64(1), quint64(987654321), quint64(-42LL)})
            QTest::addRow("%llu", seed) << seed;
    }

    void overworldRowBands()
    {
        QFETCH(quint64, seed);
        const VoxelGrid grid = profile(seed, 0);
        const BlockInfo* rows = blocks::catalog();
        QHash<int, int> found;
        for (const StructureBlock& b : structures::toBlocks(grid)) {
            // The profile holds ores and no surrounding rock; a filler block would fail this
            // category check.
            QCOMPARE(rows[b.row].category, BlockCategory::Mineral);
            ++found[b.row];
            using namespace blockrow;
            switch (b.row) {
            // Limits are grid rows, not world heights: row 19 is world height -45. Row 64, world
            // height 0, separates the deepslate ores from the plain ones.
            case DeepslateDiamondOre: QVERIFY(b.y <= 19); break;
            case DeepslateEmeraldOre: QVERIFY(b.y >= 48 && b.y < 64); break;
            case EmeraldOre: QVERIFY(b.y >= 64); break;
            case CoalOre: QVERIFY(b.y >= 64); break;
            case DeepslateRedstoneOre: QVERIFY(b.y <= 56); break;
            case DeepslateCopperOre: QVERIFY(b.y >= 48); break;
            case DeepslateIronOre: QVERIFY(b.y >= 40); break;
            case GoldOre: case IronOre: case CopperOre: case LapisOre: QVERIFY(b.y >= 64); break;
            case DeepslateLapisOre: QVERIFY(b.y < 64); break;
            default: break;
            }
        }
        QVERIFY(found.value(blockrow::CoalOre) > 0);
        QVERIFY(found.value(blockrow::DeepslateRedstoneOre) > 0);
        // Rows 0-1 hold mostly nothing.
        int low = 0;
        // y is the slowest index, so the first 2 × 32 × 32 = 2048 elements are exactly rows 0 and
        // 1. The limit is 2048 / 50 = 40 in whole numbers, so at most 39 cells may be filled.
        for (int i = 0; i < 2 * 32 * 32; ++i)
            low += grid.cells.at(i) != 0 ? 1 : 0;
        QVERIFY(low < 2 * 32 * 32 / 50);
    }

    void netherDebrisBand()
    {
        for (quint64 seed : {quint64(3), quint64(77), quint64(-1LL)}) {
            int debris = 0;
            for (const StructureBlock& b : structures::toBlocks(profile(seed, 1))) {
                QVERIFY(b.y > 13);
                QVERIFY(b.row == blockrow::AncientDebris || b.row == blockrow::NetherGoldOre
                        || b.row == blockrow::NetherQuartzOre);
                if (b.row == blockrow::AncientDebris) {
                    QVERIFY2(b.y >= 50 && b.y <= 70, qPrintable(QString::number(b.y)));
                    ++debris;
                }
            }
            // Without this, a profile with no debris at all would pass the band check above.
            QVERIFY(debris > 0);
        }
    }

    // Within a 3 × 3 × 3 vein block and one row band, the ore cells that
    // remain share their kind.
    void veinsShareTheirOre()
    {
        const VoxelGrid grid = profile(2024, 0);
        // The band is part of the key because a vein block can cross a limit. Rows 18 to 20 form
        // one block, but 18 and 19 are in band 0 and 20 is in band 1, so their ores may differ.
        const auto band = [](int y) { return y <= 19 ? 0 : y < 40 ? 1 : y < 48 ? 2 : y <= 56 ? 3 : y < 64 ? 4 : 5; };
        QHash<QString, int> kinds;
        int shared = 0;
        for (const StructureBlock& b : structures::toBlocks(grid)) {
            const QString key = QStringLiteral("%1,%2,%3,%4").arg(b.x / 3).arg(b.y / 3).arg(b.z / 3).arg(band(b.y));
            const auto it = kinds.constFind(key);
            // The first ore met in a block and band sets the kind, and later ones are compared
            // with it. The shared count at the end proves that such comparisons took place.
            if (it == kinds.constEnd()) {
                kinds.insert(key, b.row);
                continue;
            }
            QCOMPARE(b.row, it.value());
            ++shared;
        }
        QVERIFY(shared > 0);
    }
};

VR_TEST_MAIN(TestVoxelGrid)
#include "tst_voxelgrid.moc"
