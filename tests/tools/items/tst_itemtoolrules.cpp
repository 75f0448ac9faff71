// The rules behind the item tools, without widgets: chest loot
// expectations, damage reduction and leather dye mixing.
#include "formats/GameAssets.h"
#include "tests/support/TestMain.h"
#include "tools/items/CraftRecipeRules.h"
#include "tools/items/DamageRules.h"
#include "tools/items/DyeMixing.h"
#include "tools/items/LootTable.h"

#include <QJsonDocument>
#include <QtTest>

#include <algorithm>
#include <cmath>

// Calls the loot, damage, recipe-tag and dye functions directly and compares their results with
// values worked out by hand, so a failure here points at the arithmetic and not at a widget. Slots
// ending in _data fill the table from which the slot of the same name fetches one row per run. The
// tests share no fixture: inputs such as loot tables, GameAssets and DamageInput are built
// locally. Many expectations are formatted strings, so rounding, separators and line order are
// part of what is checked.
class TestItemToolRules : public QObject {
    Q_OBJECT

private slots:
    void lootTableShape()
    {
        const QVector<LootStructure>& table = lootStructures();
        QCOMPARE(table.size(), 21);
        // Comparing addresses shows that repeated calls hand out the same vector rather than a
        // copy.
        QCOMPARE(&table, &lootStructures()); // one shared table
        for (const LootStructure& s : table) {
            // Either chest tables, or the reason there are none.
            QVERIFY2(s.tables.isEmpty() == !s.noChests.isEmpty(), qPrintable(s.key));
            // A reason forces the count to 0, but 0 does not imply a reason. Underwater ruins list
            // two tables and still have 0, because their number of chests varies.
            QVERIFY2(s.chests >= 0 && (s.noChests.isEmpty() || s.chests == 0), qPrintable(s.key));
        }
        // Positions matter as well as contents, because findLootStructure() settles ties in favour
        // of the earlier entry.
        QCOMPARE(table.first().key, QStringLiteral("村庄"));
        QCOMPARE(table.at(17).key, QStringLiteral("沼泽小屋"));
    }

    void lootChoice_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key"); // empty: no entry
        QTest::addColumn<int>("chests");
        QTest::newRow("village") << QStringLiteral("村庄") << QStringLiteral("村庄") << 3;
        // The text contains both 要塞 and 下界要塞; the longer key wins, giving 4 chests instead of the
        // stronghold's 6.
        QTest::newRow("longer key over 要塞") << QStringLiteral("下界要塞") << QStringLiteral("下界要塞") << 4;
        QTest::newRow("stronghold") << QStringLiteral("要塞") << QStringLiteral("要塞") << 6;
        QTest::newRow("inside a longer name") << QStringLiteral("掠夺者前哨站") << QStringLiteral("前哨站") << 3;
        QTest::newRow("equal length: earlier entry") << QStringLiteral("沉船雪屋") << QStringLiteral("沉船") << 3;
        // Both keys have two characters and 雪屋 comes first in the text, yet 沉船 is chosen: a tie is
        // settled by table order, not by position in the text.
        QTest::newRow("equal length, other order") << QStringLiteral("雪屋沉船") << QStringLiteral("沉船") << 3;
        QTest::newRow("monument: no loot chests") << QStringLiteral("海底神殿") << QStringLiteral("海底神殿") << 0;
        QTest::newRow("trail ruins: brushed, not chests") << QStringLiteral("古迹废墟") << QStringLiteral("古迹废墟") << 0;
        QTest::newRow("ruined portal: one chest") << QStringLiteral("废弃传送门") << QStringLiteral("废弃传送门") << 1;
        // The key may sit anywhere in the text. Here 传送门遗迹 matches after the leading 下界.
        QTest::newRow("nether ruined portal") << QStringLiteral("下界传送门遗迹") << QStringLiteral("传送门遗迹") << 1;
        QTest::newRow("underwater ruins: chests vary") << QStringLiteral("海底废墟") << QStringLiteral("海底废墟") << 0;
        QTest::newRow("no key") << QStringLiteral("末地折跃门") << QString() << 0;
        QTest::newRow("end island") << QStringLiteral("末地岛屿") << QString() << 0;
        QTest::newRow("empty") << QString() << QString() << 0;
    }

    void lootChoice()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(int, chests);
        // A text that contains no key gives a null pointer, so callers have to test the result
        // before reading it.
        const LootStructure* entry = findLootStructure(text);
        if (key.isEmpty()) {
            QVERIFY(!entry);
            return;
        }
        QVERIFY(entry);
        QCOMPARE(entry->key, key);
        QCOMPARE(entry->chests, chests);
    }

    // Which of the game's chest tables (names under "chests/" as the 1.21
    // jar has them) belong to a structure.
    void lootTablesOfStructures_data()
    {
        QTest::addColumn<QString>("structure");
        QTest::addColumn<QStringList>("tables");
        QTest::newRow("village") << QStringLiteral("村庄")
                                 << QStringList{"village/village_armorer", "village/village_plains_house"};
        // Matching cannot be a plain prefix test: jungle_temple_dispenser is in the jar list and
        // must stay out, while ancient_city_ice_box belongs to the ancient city.
        QTest::newRow("jungle temple, not its dispensers") << QStringLiteral("丛林神庙") << QStringList{"jungle_temple"};
        QTest::newRow("trial chambers, not the vault rewards")
            << QStringLiteral("试炼密室") << QStringList{"trial_chambers/corridor", "trial_chambers/supply"};
        QTest::newRow("ancient city and its ice box") << QStringLiteral("远古城市")
                                                      << QStringList{"ancient_city", "ancient_city_ice_box"};
        QTest::newRow("stronghold rooms") << QStringLiteral("要塞")
                                          << QStringList{"stronghold_corridor", "stronghold_library"};
        QTest::newRow("nether fortress") << QStringLiteral("下界要塞") << QStringList{"nether_bridge"};
        QTest::newRow("end city") << QStringLiteral("末地城") << QStringList{"end_city_treasure"};
        QTest::newRow("swamp hut: none") << QStringLiteral("沼泽小屋") << QStringList{};
        QTest::newRow("underwater ruins") << QStringLiteral("海底废墟")
                                          << QStringList{"underwater_ruin_big", "underwater_ruin_small"};
        QTest::newRow("ruined portal") << QStringLiteral("废弃传送门") << QStringList{"ruined_portal"};
    }

    void lootTablesOfStructures()
    {
        QFETCH(QString, structure);
        QFETCH(QStringList, tables);
        // The names are not in alphabetical order here, for example stronghold_library before
        // stronghold_corridor, while the expected lists are. Returning the matches in jar order
        // would therefore fail.
        const QStringList jar{"abandoned_mineshaft", "ancient_city", "ancient_city_ice_box", "end_city_treasure",
                              "jungle_temple", "jungle_temple_dispenser", "nether_bridge", "stronghold_library",
                              "stronghold_corridor", "trial_chambers/supply", "trial_chambers/corridor",
                              "trial_chambers/reward", "trial_chambers/reward_rare", "village/village_plains_house",
                              "village/village_armorer", "ruined_portal", "underwater_ruin_small", "underwater_ruin_big"};
        const LootStructure* entry = findLootStructure(structure);
        QVERIFY(entry);
        QCOMPARE(lootTablesOf(*entry, jar), tables);
    }

    void lootRowsAndCells()
    {
        // Rails 20 of 50 in three rolls, 4-8 a stack; a name tag in one roll.
        QHash<QString, QJsonObject> tables;
        tables.insert(QStringLiteral("abandoned_mineshaft"), QJsonDocument::fromJson(R"({"pools": [
            {"rolls": 1, "entries": [{"type": "minecraft:item", "name": "minecraft:name_tag", "weight": 30},
                                     {"type": "minecraft:empty", "weight": 41}]},
            {"rolls": 3, "entries": [
              {"type": "minecraft:item", "name": "minecraft:rail", "weight": 20,
               "functions": [{"function": "minecraft:set_count", "count": {"type": "minecraft:uniform", "min": 4, "max": 8}}]},
              {"type": "minecraft:empty", "weight": 30}]}]})").object());
        // Stands in for the display name lookup. Only the rail has a name; other ids come back
        // unchanged, which is why the second row shows minecraft:name_tag.
        const auto named = [](const QString& id) { return id == QLatin1String("minecraft:rail") ? QStringLiteral("铁轨") : id; };
        const QVector<LootRow> rows = chestLootRows(QStringLiteral("abandoned_mineshaft"), tables, named);
        QCOMPARE(rows.size(), 2);
        // Most expected first, though the name tag comes first in the table.
        QCOMPARE(lootCells(rows.at(0), 5), (QStringList{"铁轨", "78.4%", "4 – 8", "7.20", "36.00"}));
        // The empty entry counts towards the total weight: 30 / 71 is 42.3%. The total for five
        // chests comes from the unrounded value, 2.11, and not from 5 · 0.42 = 2.10.
        QCOMPARE(lootCells(rows.at(1), 5), (QStringList{"minecraft:name_tag", "42.3%", "1", "0.42", "2.11"}));
        // With a chest count of 0 the total is a dash rather than 0.00.
        QCOMPARE(lootCells(rows.at(1), 0).at(4), QStringLiteral("—"));
        QVERIFY(chestLootRows(QStringLiteral("missing"), tables, named).isEmpty());
    }

    // The game gives item tags no names, so the game data built from a jar
    // holds none: a tag reads by its Chinese name where one is known, else
    // by its first item, never by its English id.
    void tagNames_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("count");
        // A tag shown by its first item gets the suffix 等 when it holds more than one item; the
        // single-item tag below is shown without it.
        QTest::newRow("oak logs, by its first item") << "#minecraft:oak_logs" << "橡木原木等" << 4;
        QTest::newRow("a tag of one item") << "#minecraft:soul_fire_base_blocks" << "灵魂沙" << 1;
        // The tagNames map filled below has no entry for planks, so this name must come from
        // elsewhere, and it takes precedence over the first item, 橡木木板.
        QTest::newRow("planks, a name the store knows") << "#minecraft:planks" << "木板" << 2;
        QTest::newRow("a name in the data") << "#minecraft:wool" << "各色羊毛" << 1;
        // With no name and no items, the namespace is dropped, the underscore becomes a space and
        // the count is 0.
        QTest::newRow("an unknown tag stays as it is") << "#minecraft:no_such" << "no such" << 0;
    }

    void tagNames()
    {
        QFETCH(QString, tag);
        QFETCH(QString, shown);
        QFETCH(int, count);
        // A local object keeps the test independent of the shared instance: names and tags are
        // just those assigned here.
        GameAssets assets;
        assets.names = {{"minecraft:oak_log", "橡木原木"}, {"minecraft:oak_wood", "橡木"},
                        {"minecraft:stripped_oak_log", "去皮橡木原木"}, {"minecraft:soul_sand", "灵魂沙"},
                        {"minecraft:oak_planks", "橡木木板"}, {"minecraft:white_wool", "白色羊毛"}};
        // Keys carry no leading #, although the tag passed in does. minecraft:stripped_oak_wood
        // has no entry in the names above and still counts, so oak_logs gives 4.
        assets.tagItemsById = {{"minecraft:oak_logs", {"minecraft:oak_log", "minecraft:oak_wood", "minecraft:stripped_oak_log",
                                                       "minecraft:stripped_oak_wood"}},
                               {"minecraft:soul_fire_base_blocks", {"minecraft:soul_sand"}},
                               {"minecraft:planks", {"minecraft:oak_planks", "minecraft:spruce_planks"}},
                               {"minecraft:wool", {"minecraft:white_wool"}}};
        assets.tagNames = {{"minecraft:wool", "各色羊毛"}};
        // Starting at -1 proves that the count is written even when the tag is unknown and the
        // expected value is 0.
        int items = -1;
        QCOMPARE(craftrules::tagShownName(assets, tag, &items), shown);
        QCOMPARE(items, count);
        GameAssets::Recipe recipe;
        recipe.type = QStringLiteral("shapeless");
        recipe.grid[0] = tag;
        recipe.result = QStringLiteral("minecraft:stick");
        // One tag in the grid gives one note, built from the same name and count as above. The
        // unknown tag still gets its note, with 0 choices.
        QCOMPARE(craftrules::groupNotes(recipe, assets),
                 QStringList{QStringLiteral("任意%1：%2 种可选").arg(shown).arg(count)});
    }

    void damageAtTheLimits()
    {
        // Every input at its maximum: breach leaves 40 % of the armour and
        // the capped factors apply; nothing breaks.
        DamageInput in;
        in.damage = 1000;
        in.armor = 20;
        in.toughness = 12;
        in.protection = {2, 2, 2, 2};
        in.level = {4, 4, 4, 4};
        in.featherFalling = 4;
        in.resistance = 5;
        in.breach = 4;
        // The loop covers each damage kind, and the details must keep four lines, hence three line
        // breaks, whichever reductions apply. Later checks pick a line by its position.
        for (int source = 0; source < kDamageSources; ++source) {
            in.source = source;
            const DamageResult r = computeDamage(in);
            QVERIFY(std::isfinite(r.final) && r.final >= 0 && r.final <= 1000);
            QCOMPARE(r.details.count(QLatin1Char('\n')), 3);
        }
        in.source = 5; // lava: armour, protection, fire protection
        // Dropping resistance leaves armour and protection as the only reductions in the final
        // figure.
        in.resistance = 0;
        const DamageResult lava = computeDamage(in);
        // Armour: max(20 − 1000 / (2 + 12 / 4), 20 / 5) = 4, and 4 / 25 is 16%, of which breach
        // leaves 40%, so 6.4% and 936. Protection: four pieces give 8 points each, 32 in all,
        // capped at 20. At 4% a point that removes 80%, leaving 187.20.
        QCOMPARE(lava.details,
                 QStringLiteral("护甲 20（韧性 12）减免 6.4%　·　原始 1000.0 → 护甲后 936.00\n"
                                "附魔 EPF 20/20 减免 80.0%　→　保护后 187.20\n"
                                "盔火焰保护·4=8  甲火焰保护·4=8  腿火焰保护·4=8  靴火焰保护·4=8\n"
                                "抗性 0 级减免 0%　→　最终 187.20"));
        // A kind index outside the table counts as the last one, a
        // protection kind outside its table adds nothing.
        in.source = 99;
        // Kinds 7 and -1 fall outside the table. Kind 0 on the third piece adds nothing even at
        // level 4, and kind 1 on the boots adds nothing because its level is 0.
        in.protection = {7, -1, 0, 1};
        in.level = {4, 4, 4, 0};
        QVERIFY(computeDamage(in).details.contains(QStringLiteral("摔落缓冲4·12\n")));
        // Section 2 is the third line. Requiring it to be exactly this text rules out any other
        // contribution; Feather Falling 4 gives 4 · 3 = 12 points.
        QCOMPARE(computeDamage(in).details.section(QLatin1Char('\n'), 2, 2), QStringLiteral("摔落缓冲4·12"));
        // Without boots there is no Feather Falling.
        in.worn = {true, true, true, false};
        // The last flag stands for the boots. featherFalling is still 4, so being worn is a
        // separate condition, and an empty list of contributions is replaced by a fixed text.
        QCOMPARE(computeDamage(in).details.section(QLatin1Char('\n'), 2, 2), QStringLiteral("无生效附魔"));
    }

    void damageZero()
    {
        DamageInput in;
        in.damage = 0;
        in.armor = 20;
        in.toughness = 12;
        const DamageResult r = computeDamage(in);
        // Zero damage runs through the same steps and must give 0.00, while the armour percentage
        // is still reported.
        QCOMPARE(r.result, QStringLiteral("0.00"));
        // max(20 − 0, 4) = 20, not above 20: 80 %.
        QVERIFY2(r.details.startsWith(QStringLiteral("护甲 20（韧性 12）减免 80.0%　·　原始 0.0 → 护甲后 0.00\n")),
                 qPrintable(r.details));
    }

    void dyeMix_data()
    {
        QTest::addColumn<QVector<int>>("dyes");
        QTest::addColumn<QColor>("colour");
        // No dyes give a fixed colour, which also avoids averaging over a count of zero.
        QTest::newRow("none") << QVector<int>{} << QColor(0xA0, 0x65, 0x40);
        // The game averages in integers and truncates the scaled channels.
        QTest::newRow("red + yellow") << QVector<int>{5, 7} << QColor(215, 131, 49);
        QTest::newRow("yellow + red") << QVector<int>{7, 5} << QColor(215, 131, 49);
        // The averages are (139, 142, 143) and the mean of the largest channels is (255 + 33) / 2
        // = 144. Scaling by 144 / 143 gives 139.97 and 142.99, which truncate to 139 and 142;
        // rounding would give 140 and 143.
        QTest::newRow("white + black") << QVector<int>{0, 3} << QColor(139, 142, 144);
        QTest::newRow("white + black + red") << QVector<int>{0, 3, 5} << QColor(154, 112, 110);
        QTest::newRow("red + white + black") << QVector<int>{5, 0, 3} << QColor(154, 112, 110);
        // The mean of the largest channels keeps its fraction: 722 / 3 = 240.67. The averages are
        // (185, 187, 167), and 185 · 240.67 / 187 truncates to 238; with 240 it would be 237.
        QTest::newRow("white + orange + light blue") << QVector<int>{0, 6, 11} << QColor(238, 240, 214);
        QTest::newRow("blue + yellow") << QVector<int>{12, 7} << QColor(212, 191, 155);
        QTest::newRow("gray + pink") << QVector<int>{2, 15} << QColor(162, 112, 130);
        QTest::newRow("lime + cyan + purple") << QVector<int>{8, 10, 13} << QColor(126, 179, 163);
        // A single dye must come back unchanged, so its hex text serves as both the row name and
        // the expected colour.
        for (int i = 0; i < kDyeCount; ++i)
            QTest::newRow(dyeTable()[i].hex) << QVector<int>{i} << QColor(QLatin1String(dyeTable()[i].hex));
    }

    void dyeMix()
    {
        QFETCH(QVector<int>, dyes);
        QFETCH(QColor, colour);
        // name() leaves alpha out, so opacity gets its own check below.
        QCOMPARE(mixDyes(dyes).name(), colour.name());
        QCOMPARE(mixDyes(dyes).alpha(), 255);
    }

    void dyeDistances()
    {
        // The second colour is fully transparent, yet the distance is 0: alpha plays no part.
        QCOMPARE(dyeDistance(QColor(10, 20, 30), QColor(10, 20, 30, 0)), 0.0);
        // The squared channel differences are weighted 2, 4 and 3 for red, green and blue. They
        // add up to 9, so black to white is 3 · 255 before the division by 2.2. The next two lines
        // isolate red, √2, and green, √4 = 2.
        QVERIFY(qFuzzyCompare(dyeDistance(Qt::black, Qt::white), 3 * 255 / 2.2));
        QVERIFY(qFuzzyCompare(dyeDistance(QColor(1, 0, 0), QColor(0, 0, 0)), std::sqrt(2.0) / 2.2));
        QVERIFY(qFuzzyCompare(dyeDistance(QColor(0, 1, 0), QColor(0, 0, 0)), 2 / 2.2));
    }

    void dyeSearch()
    {
        const QVector<DyeCandidate> all = dyeCombinations(QColor(0xF9, 0xFF, 0xFE));
        // Sets of one, two or three out of 16 dyes: 16 + 120 + 560 = 696. Order does not change
        // the mix, so permutations are not listed.
        QCOMPARE(all.size(), 696);
        QCOMPARE(dyeCandidateNames(all.at(0)), QStringLiteral("白色"));
        QCOMPARE(QString::number(all.at(0).distance, 'f', 2), QStringLiteral("0.00"));
        QCOMPARE(dyeCandidateNames(all.at(1)), QStringLiteral("白色 + 橙色 + 淡蓝"));
        QCOMPARE(QString::number(all.at(1).distance, 'f', 2), QStringLiteral("35.04"));
        QSet<QVector<int>> seen;
        for (int i = 0; i < all.size(); ++i) {
            const DyeCandidate& c = all.at(i);
            QVERIFY(!c.dyes.isEmpty() && c.dyes.size() <= 3);
            // Sorted with no equal neighbours means strictly ascending indices, so a dye is used
            // at most once and each set has a single spelling. The uniqueness count at the end
            // relies on that.
            QVERIFY(std::is_sorted(c.dyes.begin(), c.dyes.end()) && std::adjacent_find(c.dyes.begin(), c.dyes.end()) == c.dyes.end());
            QCOMPARE(c.color, mixDyes(c.dyes));
            QCOMPARE(c.distance, dyeDistance(c.color, QColor(0xF9, 0xFF, 0xFE)));
            // Distances may be equal but must not fall, since the closest sets are taken from the
            // front.
            if (i > 0)
                QVERIFY(all.at(i - 1).distance <= c.distance);
            seen.insert(c.dyes);
        }
        // Together with the size check this shows that no set is listed twice.
        QCOMPARE(seen.size(), 696);
    }

    void dyeTargets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("target"); // empty: not a colour
        QTest::newRow("blanks around") << QStringLiteral(" #ffffff ") << QStringLiteral("#ffffff");
        // The short form doubles each digit, so f00 becomes ff0000.
        QTest::newRow("short form") << QStringLiteral("#f00") << QStringLiteral("#ff0000");
        QTest::newRow("svg name") << QStringLiteral("navy") << QStringLiteral("#000080");
        QTest::newRow("not hex") << QStringLiteral("#GGGGGG") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("unknown name") << QStringLiteral("leather") << QString();
    }

    void dyeTargets()
    {
        QFETCH(QString, text);
        QFETCH(QString, target);
        // Green is a marker: after a refused text it must still be there, so dyeTarget() may write
        // to its output only on success.
        QColor got(Qt::green);
        QCOMPARE(dyeTarget(text, &got), !target.isEmpty());
        QCOMPARE(got.name(), target.isEmpty() ? QColor(Qt::green).name() : target);
    }

    void tinting()
    {
        // This format is not premultiplied, so the half-transparent pixel keeps exact channels and
        // the fully transparent one keeps (12, 34, 56) for the comparison below.
        QImage src(3, 1, QImage::Format_ARGB32);
        src.setPixel(0, 0, qRgba(255, 255, 255, 255));
        src.setPixel(1, 0, qRgba(0, 0, 0, 128));
        src.setPixel(2, 0, qRgba(12, 34, 56, 0));
        const QImage out = tintIcon(src, -1, 0.5, 1.0); // achromatic hue: 0
        QCOMPARE(out.size(), src.size());
        // White: v = (0.8 + 0.35) clamped to 1.
        QCOMPARE(out.pixel(0, 0), QColor::fromHsvF(0, 0.5, 1.0).rgba());
        const QColor half = QColor::fromRgba(out.pixel(1, 0));
        QCOMPARE(half.alpha(), 128);
        // Black contributes nothing to the 0.8 term, so the 0.35 offset alone is left as value.
        // rgb() reports the colour as opaque, which is why alpha 128 is compared separately.
        QCOMPARE(half.rgb(), QColor::fromHsvF(0, 0.5, 0.35).rgb());
        QCOMPARE(out.pixel(2, 0), src.pixel(2, 0)); // fully transparent: untouched
        // The last argument scales the value: at 0 even a white pixel turns black, offset
        // included.
        QCOMPARE(QColor::fromRgba(tintIcon(src, 0.3, 1, 0).pixel(0, 0)).value(), 0);
    }
};

// As the class is defined in this .cpp file, its generated moc code is included right after this,
// where the class is complete.
VR_TEST_MAIN(TestItemToolRules)
#include "tst_itemtoolrules.moc"
