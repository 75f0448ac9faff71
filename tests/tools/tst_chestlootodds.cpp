// Exact chest odds from loot tables written in the game's own format: rolls
// (fixed, uniform, binomial), weights and empty entries, count functions,
// several pools, tables that run other tables; each case worked by hand.
#include "tests/support/TestMain.h"
#include "tools/ChestLootOdds.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// Runs chestloot::odds on JSON fixtures and compares each item's chance, mean, min and max with
// fractions worked out by hand. items() and otherTables() run once for each row of the _data slot
// of the same name, which passes the table on as raw bytes; parsed() turns these into the object
// that odds takes. The second argument of odds maps short names to further tables and stays empty
// where no table refers to another. The tests share only the constant mineshaft table, so none
// depends on another having run first.
QJsonObject parsed(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // A failed parse leaves a null document, and its object() is empty. Tests that expect no items
    // would then pass on a mistyped fixture, so the run is aborted instead.
    if (error.error != QJsonParseError::NoError)
        qFatal("fixture table does not parse: %s", qPrintable(error.errorString()));
    // object() is also empty when the top level is an array, so a fixture has to be one JSON
    // object.
    return document.object();
}

// A mineshaft chest of the kind the game ships: one roll of rare finds,
// three rolls of supplies (rails 20 of 50), and five of minerals.
const QByteArray kMineshaft = R"({
  "type": "minecraft:chest",
  "pools": [
    {"rolls": 1, "entries": [
      {"type": "minecraft:item", "name": "minecraft:golden_apple", "weight": 20},
      {"type": "minecraft:item", "name": "minecraft:enchanted_golden_apple"},
      {"type": "minecraft:item", "name": "minecraft:name_tag", "weight": 30},
      {"type": "minecraft:item", "name": "minecraft:book", "weight": 10,
       "functions": [{"function": "minecraft:enchant_randomly"}]},
      {"type": "minecraft:item", "name": "minecraft:iron_pickaxe", "weight": 5},
      {"type": "minecraft:empty", "weight": 5}]},
    {"rolls": {"type": "minecraft:uniform", "min": 2, "max": 4}, "entries": [
      {"type": "minecraft:item", "name": "minecraft:iron_ingot", "weight": 10,
       "functions": [{"function": "minecraft:set_count", "count": {"type": "minecraft:uniform", "min": 1, "max": 5}}]},
      {"type": "minecraft:item", "name": "minecraft:diamond", "weight": 3,
       "functions": [{"function": "minecraft:set_count", "count": {"type": "minecraft:uniform", "min": 1, "max": 2}}]}]},
    {"rolls": 3, "entries": [
      {"type": "minecraft:item", "name": "minecraft:rail", "weight": 20,
       "functions": [{"function": "minecraft:set_count", "count": {"type": "minecraft:uniform", "min": 4, "max": 8}}]},
      {"type": "minecraft:item", "name": "minecraft:torch", "weight": 15,
       "functions": [{"function": "minecraft:set_count", "count": {"type": "minecraft:uniform", "min": 1, "max": 16}}]},
      {"type": "minecraft:item", "name": "minecraft:golden_apple", "weight": 15}]}
  ]
})";

} // namespace

class TestChestLootOdds : public QObject {
    Q_OBJECT

private slots:
    // The chance is that of at least one stack in the chest, and the mean counts items over all
    // chests, those without the item included. Min and max describe a single placed stack, not the
    // chest's total: rails come as 4 to 8 although three rolls could place 24. Hence min is 1 even
    // where a count function can give 0.
    void items_data()
    {
        // QTest checks the type of each streamed value against its column, so a whole chance or
        // mean has to be written 1.0 and a min or max 1.
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QString>("item");
        QTest::addColumn<double>("chance");
        QTest::addColumn<double>("mean");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        // One roll: weight over all weights, the empty entry included.
        QTest::newRow("one roll: name tag 30 of 71") << kMineshaft << "minecraft:name_tag" << 30.0 / 71 << 30.0 / 71 << 1 << 1;
        QTest::newRow("one roll: enchanted apple, weight 1 by default")
            << kMineshaft << "minecraft:enchanted_golden_apple" << 1.0 / 71 << 1.0 / 71 << 1 << 1;
        // Three rolls: 1 − (30/50)³ = 78.4 %, and 3 × 20/50 × 6 rails.
        QTest::newRow("three rolls: rails") << kMineshaft << "minecraft:rail" << 1 - 0.6 * 0.6 * 0.6 << 7.2 << 4 << 8;
        // Two to four rolls, each 10/13: 1 − mean of (3/13)^r.
        const double q = 3.0 / 13;
        // With q = 3/13 the chance is 1 − (0.05325 + 0.01229 + 0.00284) / 3, about 0.977. The mean
        // is 3 rolls on average × 10/13 × 3 ingots, about 6.92. Averaging the misses over 2, 3 and
        // 4 rolls matters: using the mean of 3 rolls alone would give 1 − q³, about 0.988.
        QTest::newRow("uniform rolls: iron") << kMineshaft << "minecraft:iron_ingot"
                                             << 1 - (q * q + q * q * q + q * q * q * q) / 3 << 3 * 10.0 / 13 * 3 << 1 << 5;
        // In two pools: missing from both, and the counts add up.
        QTest::newRow("two pools: golden apple") << kMineshaft << "minecraft:golden_apple"
                                                 << 1 - (51.0 / 71) * 0.7 * 0.7 * 0.7 << 20.0 / 71 + 3 * 0.3 << 1 << 1;

        // A count that can be 0 places nothing then.
        const QByteArray zeroCount = R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:item", "name": "minecraft:wheat",
             "functions": [{"function": "minecraft:set_count", "count": {"min": 0, "max": 2}}]}]}]})";
        // Counts 0, 1 and 2 are equally likely, so the chance is 2/3 and the mean (0 + 1 + 2) / 3
        // = 1. The range has no type here and is still read as uniform.
        QTest::newRow("count 0 to 2: no stack a third of the time") << zeroCount << "minecraft:wheat" << 2.0 / 3 << 1.0 << 1 << 2;
        // The entry type has no namespace, so "item" has to be read like "minecraft:item".
        const QByteArray binomialCount = R"({"pools": [{"rolls": 1, "entries": [
            {"type": "item", "name": "minecraft:bone",
             "functions": [{"function": "minecraft:set_count", "count": {"type": "minecraft:binomial", "n": 3, "p": 0.5}}]}]}]})";
        // Three tries at 0.5 all fail in 1 of 8 cases, which leaves 7/8. The mean is 3 × 0.5, and
        // the empty result is kept out of the min.
        QTest::newRow("binomial count") << binomialCount << "minecraft:bone" << 7.0 / 8 << 1.5 << 1 << 3;
        const QByteArray addedCount = R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:item", "name": "minecraft:arrow", "functions": [
              {"function": "minecraft:set_count", "count": 2},
              {"function": "minecraft:set_count", "count": {"type": "minecraft:uniform", "min": 0, "max": 2}, "add": true}]}]}]})";
        // The second function adds 0 to 2 to the 2 already set, giving 2, 3 or 4. If "add" were
        // ignored, the second count would replace the first and the range would be 1 to 2 with a
        // chance of 2/3.
        QTest::newRow("count added to") << addedCount << "minecraft:arrow" << 1.0 << 3.0 << 2 << 4;
        const QByteArray limited = R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:item", "name": "minecraft:coal", "functions": [
              {"function": "minecraft:set_count", "count": {"type": "minecraft:uniform", "min": 1, "max": 6}},
              {"function": "minecraft:limit_count", "limit": {"max": 3}}]}]}]})";
        // The limit moves probability onto 3 instead of dropping the larger counts: 1, 2, 3, 3, 3,
        // 3 sum to 15, so the mean is 2.5. Dropping 4 to 6 would give a mean of 2.
        QTest::newRow("limited count") << limited << "minecraft:coal" << 1.0 << (1 + 2 + 3 * 4) / 6.0 << 1 << 3;
        // Rolls of the form before 1.17: a range without a type, and a
        // binomial roll count.
        const QByteArray oldForm = R"({"pools": [{"rolls": {"min": 1, "max": 2}, "entries": [
            {"type": "minecraft:item", "name": "emerald"}, {"type": "minecraft:empty"}]}]})";
        // One roll misses with 0.5 and two with 0.25, so the chance is 1 − 0.375 = 0.625, and the
        // mean is 1.5 rolls × 0.5. The table names the item "emerald", while the result is looked
        // up with its namespace.
        QTest::newRow("old range rolls, empty entry") << oldForm << "minecraft:emerald" << 1 - (0.5 + 0.25) / 2 << 0.75 << 1 << 1;
        const QByteArray binomialRolls = R"({"pools": [{"rolls": {"type": "minecraft:binomial", "n": 2, "p": 0.5}, "entries": [
            {"type": "minecraft:item", "name": "minecraft:saddle"}]}]})";
        // Zero rolls happen with 0.5 × 0.5 = 0.25 and leave the chest without a saddle. Two rolls
        // place two stacks of one, so the max stays 1 while the mean is 2 × 0.5.
        QTest::newRow("binomial rolls") << binomialRolls << "minecraft:saddle" << 0.75 << 1.0 << 1 << 1;
        // A pool that runs only by chance.
        const QByteArray byChance = R"({"pools": [{"rolls": 1, "conditions": [{"condition": "minecraft:random_chance", "chance": 0.25}],
            "entries": [{"type": "minecraft:item", "name": "minecraft:diamond"}]}]})";
        // The condition scales the whole pool: its single entry would be certain, and 0.25 is left
        // for both chance and mean.
        QTest::newRow("pool by chance") << byChance << "minecraft:diamond" << 0.25 << 0.25 << 1 << 1;
        // Composite entries put their children into the draw.
        const QByteArray grouped = R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:group", "children": [
              {"type": "minecraft:item", "name": "minecraft:apple", "weight": 2},
              {"type": "minecraft:item", "name": "minecraft:bread", "weight": 1}]},
            {"type": "minecraft:empty", "weight": 1}]}]})";
        // Apple has 2 of the total weight 2 + 1 + 1. Drawing the group as one entry of weight 1
        // and then a child would give 1/2 × 2/3 = 1/3 instead.
        QTest::newRow("group children drawn one by one") << grouped << "minecraft:apple" << 0.5 << 0.5 << 1 << 1;
        // A weight of 0 is never drawn and takes no share.
        const QByteArray weightless = R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:item", "name": "minecraft:apple", "weight": 0},
            {"type": "minecraft:item", "name": "minecraft:bread", "weight": 3}]}]})";
        // Reading the 0 as the default weight of 1 would bring bread down to 3/4.
        QTest::newRow("weight 0 takes no share") << weightless << "minecraft:bread" << 1.0 << 1.0 << 1 << 1;
    }

    void items()
    {
        QFETCH(QByteArray, table);
        QFETCH(QString, item);
        QFETCH(double, chance);
        QFETCH(double, mean);
        QFETCH(int, min);
        QFETCH(int, max);
        // None of these fixtures runs another table, so the map of tables is empty.
        const QVector<chestloot::ItemOdds> all = chestloot::odds(parsed(table), {});
        // The search goes by id, so a row does not depend on the item's place in the result;
        // itemsInTableOrder() checks that.
        const auto found = std::find_if(all.begin(), all.end(), [&](const chestloot::ItemOdds& o) { return o.id == item; });
        // QVERIFY2 returns from the slot when it fails, which keeps the lines below from reading
        // through the end iterator.
        QVERIFY2(found != all.end(), qPrintable(item));
        // The expected value may be computed in another order than the result and differ in its
        // last bits, hence the tolerance. Twelve digits in the message are enough to show a miss
        // near 1e-9.
        QVERIFY2(qAbs(found->chance - chance) < 1e-9, qPrintable(QString::number(found->chance, 'g', 12)));
        QVERIFY2(qAbs(found->mean - mean) < 1e-9, qPrintable(QString::number(found->mean, 'g', 12)));
        QCOMPARE(found->min, min);
        QCOMPARE(found->max, max);
    }

    void itemsInTableOrder()
    {
        const QVector<chestloot::ItemOdds> all = chestloot::odds(parsed(kMineshaft), {});
        QStringList ids;
        for (const chestloot::ItemOdds& o : all)
            ids << o.id;
        // An item stands where it first appears. The golden apple is in the first and third pools
        // but is listed once, at the front, and the empty entry has no row.
        QCOMPARE(ids, (QStringList{"minecraft:golden_apple", "minecraft:enchanted_golden_apple", "minecraft:name_tag",
                                   "minecraft:book", "minecraft:iron_pickaxe", "minecraft:iron_ingot", "minecraft:diamond",
                                   "minecraft:rail", "minecraft:torch"}));
    }

    // A table that runs another one: by name ("value" since 1.20.5, "name"
    // before), inline, and a reference the data does not hold.
    void otherTables_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<double>("chance");
        QTest::addColumn<double>("mean");
        // Each of the two rolls runs the inner table with 1/2, and that table always gives one
        // diamond: 1 − 1/4 = 0.75, with a mean of 2 × 1/2.
        QTest::newRow("by value") << QByteArray(R"({"pools": [{"rolls": 2, "entries": [
            {"type": "minecraft:loot_table", "value": "minecraft:chests/inner"}, {"type": "minecraft:empty"}]}]})")
                                  << 0.75 << 1.0;
        QTest::newRow("by name") << QByteArray(R"({"pools": [{"rolls": 2, "entries": [
            {"type": "minecraft:loot_table", "name": "minecraft:chests/inner"}, {"type": "minecraft:empty"}]}]})")
                                 << 0.75 << 1.0;
        // The two rolls sit inside the nested table here and the outer pool always runs it, so the
        // numbers match the rows above.
        QTest::newRow("inline") << QByteArray(R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:loot_table", "value": {"pools": [{"rolls": 2, "entries": [
              {"type": "minecraft:item", "name": "minecraft:diamond"}, {"type": "minecraft:empty"}]}]}}]}]})")
                                << 0.75 << 1.0;
        QTest::newRow("unknown table") << QByteArray(R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:loot_table", "value": "minecraft:chests/missing"}]}]})")
                                       << 0.0 << 0.0;
        // The fixture leads to a table that refers to itself and holds no item, so the calculation
        // has to end by itself and return nothing.
        QTest::newRow("itself, endlessly") << QByteArray(R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:loot_table", "value": "minecraft:chests/self"}]}]})")
                                           << 0.0 << 0.0;
    }

    void otherTables()
    {
        QFETCH(QByteArray, table);
        QFETCH(double, chance);
        QFETCH(double, mean);
        QHash<QString, QJsonObject> tables;
        // The keys are short names, while the fixtures refer to the tables as
        // "minecraft:chests/inner" and the like.
        tables.insert(QStringLiteral("inner"), parsed(R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:item", "name": "minecraft:diamond"}]}]})"));
        tables.insert(QStringLiteral("self"), parsed(R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:loot_table", "value": "minecraft:chests/self"}]}]})"));
        const QVector<chestloot::ItemOdds> all = chestloot::odds(parsed(table), tables);
        // The comparison is exact because 0.0 comes straight from the data row. No item may be
        // listed at all then, not even one with a chance of 0, and first() below would have
        // nothing to return.
        if (chance == 0) {
            QVERIFY(all.isEmpty());
            return;
        }
        // Several paths to the diamond have to end up in one merged row.
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first().id, QStringLiteral("minecraft:diamond"));
        QVERIFY(qAbs(all.first().chance - chance) < 1e-9);
        QVERIFY(qAbs(all.first().mean - mean) < 1e-9);
    }

    void nothingToDraw()
    {
        // Three ways to an empty result: no pools at all, a pool that never rolls, and three rolls
        // that can only draw the empty entry. The last must not give a row for "nothing".
        QVERIFY(chestloot::odds(QJsonObject(), {}).isEmpty());
        QVERIFY(chestloot::odds(parsed(R"({"pools": [{"rolls": 0, "entries": [
            {"type": "minecraft:item", "name": "minecraft:apple"}]}]})"), {}).isEmpty());
        QVERIFY(chestloot::odds(parsed(R"({"pools": [{"rolls": 3, "entries": [{"type": "minecraft:empty", "weight": 4}]}]})"), {})
                    .isEmpty());
    }
};

VR_TEST_MAIN(TestChestLootOdds)
#include "tst_chestlootodds.moc"
