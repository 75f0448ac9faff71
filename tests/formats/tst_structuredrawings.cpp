/*
 * Runs the structure drawings as table-driven Qt tests. A drawing is a function that receives a
 * grid, and it travels through the test table as a column value. The table-driven tests fetch it
 * and pass it to drawn(), which makes a new grid per call, so no cells carry over from one row to
 * the next. The house takes its size and materials as arguments, so it is also called directly
 * with a smaller footprint. Coordinates are x, y, z with y pointing up, and a cell value of 0
 * means empty.
 */
#include "formats/BlockRows.h"
#include "formats/StructureDrawings.h"
#include "tests/support/TestMain.h"

#include <functional>

using namespace blockrow;
using Drawing = std::function<void(VoxelGrid&)>;
// QTest keeps column values by meta type, so std::function has to be declared before addColumn and
// QFETCH can use it.
Q_DECLARE_METATYPE(Drawing)

// The procedural drawings: every write lands inside the 40 × 34 × 40 grid,
// and the cells that show each drawing's shape are where they belong.
class TestStructureDrawings : public QObject {
    Q_OBJECT

    static VoxelGrid drawn(const Drawing& draw)
    {
        VoxelGrid grid(40, 34, 40);
        draw(grid);
        return grid;
    }

    static QVector<QPair<QString, Drawing>> all()
    {
        using namespace structures;
        QVector<QPair<QString, Drawing>> out{
            {"desert pyramid", drawDesertPyramid}, {"jungle temple", drawJungleTemple}, {"swamp hut", drawSwampHut},
            {"igloo", drawIgloo}, {"village", drawVillage}, {"ocean ruin", drawOceanRuin}, {"shipwreck", drawShipwreck},
            {"monument", drawMonument}, {"mansion", drawMansion}, {"outpost", drawOutpost},
            {"ruined portal", [](VoxelGrid& g) { drawRuinedPortal(g, false); }},
            {"nether ruined portal", [](VoxelGrid& g) { drawRuinedPortal(g, true); }},
            {"ancient city", drawAncientCity}, {"buried treasure", drawBuriedTreasure}, {"mineshaft", drawMineshaft},
            {"desert well", drawDesertWell}, {"geode", drawGeode}, {"fortress", drawFortress}, {"bastion", drawBastion},
            {"end city", drawEndCity}, {"end gateway", drawEndGateway}, {"end island", drawEndIsland},
            {"trail ruins", drawTrailRuins}, {"trial chambers", drawTrialChambers}, {"stronghold", drawStronghold},
        };
        // The house is centred on (20, 20) with a 7 × 7 footprint, so it covers 17 to 23 on both
        // axes. The lambda captures wall by value because it is called long after this loop has
        // ended.
        for (int wall : {OakPlanks, NetherBricks, PurpurBlock})
            out.append({QStringLiteral("fallback house %1").arg(wall),
                        [wall](VoxelGrid& g) { drawHouse(g, 20, 20, 7, 7, 4, wall, DarkOakStairs, false); }});
        return out;
    }

private slots:
    void everyWriteInside_data()
    {
        QTest::addColumn<Drawing>("draw");
        for (const auto& drawing : all())
            QTest::newRow(qPrintable(drawing.first)) << drawing.second;
    }

    // The grid drops a write outside its bounds and counts it in skipped, so a drawing that leaves
    // the grid shows up here as a non-zero count instead of a crash.
    void everyWriteInside()
    {
        QFETCH(Drawing, draw);
        const VoxelGrid grid = drawn(draw);
        QCOMPARE(grid.skipped, qint64(0));
        // A drawing that wrote nothing would also have a skipped count of 0, so the grid must hold
        // some blocks as well.
        QVERIFY(!structures::toBlocks(grid).isEmpty());
        QCOMPARE(drawn(draw).cells, grid.cells); // the same cells every time
    }

    void spotCells_data()
    {
        QTest::addColumn<Drawing>("draw");
        QTest::addColumn<QVector<QVector<int>>>("cells"); // x, y, z, row
        using namespace structures;
        // The explicit Drawing(...) matters: QTest matches the streamed type against the column
        // type, and a plain function pointer is a different type. Entries whose last number is 0
        // assert an empty cell, such as the one at the village's (20, 11, 20), directly below the
        // bell.
        QTest::newRow("village") << Drawing(drawVillage)
                                 << QVector<QVector<int>>{{3, 7, 20, Gravel}, {37, 7, 21, Gravel}, {20, 7, 3, Gravel},
                                                          {20, 12, 20, Bell}, {32, 8, 11, Lectern},
                                                          {29, 8, 12, BrewingStand}, {4, 8, 24, Carrots},
                                                          {5, 8, 23, Carrots}, {4, 8, 23, Wheat}, {5, 8, 24, Wheat},
                                                          {4, 7, 26, Water}, {20, 11, 18, Cobblestone},
                                                          {20, 11, 20, 0}, {19, 10, 20, OakLog}};
        // At y 13 the corners 18 and 22 are filled while 17 and 23 are empty on the middle line,
        // which fixes that layer at five cells wide. Below it, four Tnt cells surround the centre
        // (20, 0, 20), with the pressure plate one cell above that centre.
        QTest::newRow("pyramid") << Drawing(drawDesertPyramid)
                                 << QVector<QVector<int>>{{18, 13, 18, Sandstone}, {22, 13, 22, Sandstone},
                                                          {17, 13, 20, 0}, {23, 13, 20, 0},
                                                          {20, 14, 20, BlueTerracotta}, {19, 14, 19, OrangeTerracotta},
                                                          {20, 15, 20, Torch}, {12, 15, 12, SandstoneSlab},
                                                          {19, 0, 20, Tnt}, {21, 0, 20, Tnt}, {20, 0, 19, Tnt},
                                                          {20, 0, 21, Tnt}, {20, 0, 20, BlueTerracotta},
                                                          {19, 0, 19, BlueTerracotta}, {20, 1, 20, StonePressurePlate}};
        // The roof edge steps inwards: x 17 is filled at y 15 but empty at y 16, where the layer
        // starts at 18.
        QTest::newRow("monument roof") << Drawing(drawMonument)
                                       << QVector<QVector<int>>{{18, 16, 18, DarkPrismarine},
                                                                {22, 16, 22, DarkPrismarine},
                                                                {20, 16, 20, DarkPrismarine},
                                                                {20, 17, 20, SeaLantern}, {17, 16, 20, 0},
                                                                {17, 15, 20, DarkPrismarine}};
        QTest::newRow("ruined portal gaps") << Drawing([](VoxelGrid& g) { drawRuinedPortal(g, false); })
                                            << QVector<QVector<int>>{{21, 9, 20, 0}, {20, 11, 20, 0},
                                                                     {21, 10, 20, Obsidian}, {19, 11, 20, CryingObsidian},
                                                                     {23, 7, 19, Gravel}, {20, 6, 20, Cobblestone}};
        QTest::newRow("stronghold portal") << Drawing(drawStronghold)
                                           << QVector<QVector<int>>{{20, 4, 23, EndPortal}, {20, 4, 22, EndPortalFrame},
                                                                    {18, 4, 24, EndPortalFrame}};
    }

    void spotCells()
    {
        QFETCH(Drawing, draw);
        QFETCH(QVector<QVector<int>>, cells);
        const VoxelGrid grid = drawn(draw);
        for (const QVector<int>& c : cells) {
            const int got = grid.at(c[0], c[1], c[2]);
            // QVERIFY2 is used so that a failure names the cell and the row found there; a bare
            // comparison would give two numbers without a position.
            QVERIFY2(got == c[3], qPrintable(QStringLiteral("(%1, %2, %3) holds %4").arg(c[0]).arg(c[1]).arg(c[2]).arg(got)));
        }
    }

    void smallHouse()
    {
        // A 5 × 5 house around (20, 20) reaches two cells each way, so its walls stand at 18 and
        // 22 and its interior is 19 to 21.
        VoxelGrid grid(40, 34, 40);
        structures::drawHouse(grid, 20, 20, 5, 5, 3, SprucePlanks, SpruceStairs, false);
        // One hollow level (row 9): interior cells empty there, solid at rows 8 and 10.
        for (int x = 19; x <= 21; ++x) {
            for (int z = 19; z <= 21; ++z) {
                // Solid here means no more than non-zero: row 8 also contains furniture, such as
                // the bed and crafting table checked below.
                QVERIFY(grid.at(x, 8, z) != 0);
                QCOMPARE(grid.at(x, 9, z), 0);
                QVERIFY(grid.at(x, 10, z) != 0);
            }
        }
        // Windows only at x = cx + 1, on both long walls.
        for (int x = 18; x <= 22; ++x) {
            // Both sides are booleans, so a missing window at x 21 fails just as an extra one
            // elsewhere along the wall does.
            QCOMPARE(grid.at(x, 9, 18) == GlassPane, x == 21);
            QCOMPARE(grid.at(x, 9, 22) == GlassPane, x == 21);
        }
        QCOMPARE(grid.at(20, 8, 22), 0); // the door opening
        QCOMPARE(grid.at(20, 9, 22), 0);
        QCOMPARE(grid.at(19, 8, 22), int(OakDoor));
        QCOMPARE(grid.at(20, 8, 20), int(RedBed));
        QCOMPARE(grid.at(21, 8, 19), int(CraftingTable));
        QCOMPARE(grid.at(20, 12, 20), int(SpruceStairs)); // roof peak 7 + 3 + 2
        // The ring sits at row 10 = 7 + 3, level with the solid layer over the room; the peak is
        // two cells further in and two rows higher. The 7 × 7 house of height 4 follows the same
        // sum: 7 + 4 + 3 = 14.
        QCOMPARE(grid.at(18, 10, 18), int(SpruceStairs)); // its outer ring
    }
};

VR_TEST_MAIN(TestStructureDrawings)
#include "tst_structuredrawings.moc"
