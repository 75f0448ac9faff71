// Exact chest odds from loot tables written in the game's own format: rolls
// (fixed, uniform, binomial), weights and empty entries, count functions,
// several pools, tables that run other tables; each case worked by hand.
// Hostile tables (ranges of millions, self-references) run in a child with
// a time-out and an address-space limit and must answer, refused or finite.
#include "tests/support/LimitedChild.h"
#include "tests/support/TestMain.h"
#include "tools/items/ChestLootOdds.h"

#include <QJsonDocument>
#include <QtTest>

#include <cmath>
#include <cstdio>

namespace {

// Stops the whole run on malformed JSON. An empty object would otherwise reach odds(), which
// answers it with an empty result, and a typing error in a fixture could pass for a table that
// gives nothing.
QJsonObject parsed(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("fixture table does not parse: %s", qPrintable(error.errorString()));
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

// A table of one pool: `rolls` rolls of one apple entry with `functions`,
// and an empty entry beside it when `withEmpty`.
QByteArray applePool(const QByteArray& rolls, const QByteArray& functions, bool withEmpty = false)
{
    // The arguments go in as raw JSON: rolls is a number or a range object, functions is a
    // comma-separated list without brackets, and an empty string gives an empty array. Without the
    // empty entry each roll draws the apple; with it, both have the default weight 1 and the apple
    // comes up half the time.
    return R"({"pools": [{"rolls": )" + rolls + R"(, "entries": [
        {"type": "minecraft:item", "name": "minecraft:apple", "functions": [)" + functions + "]}"
           + (withEmpty ? QByteArray(R"(, {"type": "minecraft:empty"})") : QByteArray()) + "]}]}";
}

QByteArray setCount(const QByteArray& count, bool add = false)
{
    // With add the value is added to the count reached so far, otherwise it replaces it. The order
    // of the functions therefore matters: 2 followed by an added 0 to 2 gives 2 to 4.
    return R"({"function": "minecraft:set_count", "count": )" + count + (add ? R"(, "add": true})" : "}");
}

QByteArray uniform(qint64 low, qint64 high)
{
    // Both bounds are inclusive, and they are written as given, negative or reversed ones too.
    return QStringLiteral(R"({"type": "minecraft:uniform", "min": %1, "max": %2})").arg(low).arg(high).toUtf8();
}

QByteArray binomialOf(int n, double p)
{
    // Seventeen significant digits bring a double back unchanged, so the p that odds() reads from
    // the text is the same p that binomialMatchesDirectSum() calculates with.
    return QStringLiteral(R"({"type": "minecraft:binomial", "n": %1, "p": %2})").arg(n).arg(p, 0, 'g', 17).toUtf8();
}

QByteArray chainedAdds(int count, int high)
{
    // The first function fixes the count at 1, and each further one adds 0 to high. The range ends
    // at 1 + count × high: 40 adds of up to 43 reach 1721, just under the 1728 a chest holds.
    QByteArray functions = setCount("1");
    for (int i = 0; i < count; ++i)
        functions += "," + setCount(uniform(0, high), true);
    return functions;
}

// A pool of `item` beside `references` entries that run the table `name`.
QByteArray referencing(const QString& item, const QString& name, int references)
{
    // No weights are written, so each entry has weight 1: beside ten references the item is drawn
    // 1 time in 11.
    QString entries = QStringLiteral(R"({"type": "minecraft:item", "name": "%1"})").arg(item);
    for (int i = 0; i < references; ++i)
        entries += QStringLiteral(R"(, {"type": "minecraft:loot_table", "value": "minecraft:chests/%1"})").arg(name);
    return QStringLiteral(R"({"pools": [{"rolls": 1, "entries": [%1]}]})").arg(entries).toUtf8();
}

// The odds of `item` as a line for the child's report.
QByteArray described(const chestloot::ItemOdds& o)
{
    // Twelve digits, so that a difference near the tolerance of 1e-9 can still be seen in the
    // report.
    return QStringLiteral("%1 chance %2 mean %3 range %4-%5 refused '%6'")
        .arg(o.id)
        .arg(o.chance, 0, 'g', 12)
        .arg(o.mean, 0, 'g', 12)
        .arg(o.min)
        .arg(o.max)
        .arg(o.refused)
        .toUtf8();
}

} // namespace

// odds() takes the chest's table, the other tables by name, and optionally the name the chest's
// own table goes by, which it needs to notice a table running itself. It returns one entry per
// item, in table order. An item it cannot work out stays in the list with a reason in refused and
// zeros for chance and mean.
class TestChestLootOdds : public QObject {
    Q_OBJECT

    static constexpr int kMost = chestloot::kMostInChest;
    static constexpr qint64 kChildSpace = 512LL * 1024 * 1024;

private slots:
    void items_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QString>("item");
        // The probability of at least one of the item in the whole chest.
        QTest::addColumn<double>("chance");
        // The expected number in the whole chest, over all pools and rolls, with the rolls that
        // miss counted as 0.
        QTest::addColumn<double>("mean");
        // min and max describe one placed stack, not the chest's total: three rolls of 4 to 8
        // rails give 4 and 8, not 0 and 24. A count of 0 places no stack, so min is at least 1 in
        // these rows.
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        // One roll: weight over all weights, the empty entry included.
        QTest::newRow("one roll: name tag 30 of 71") << kMineshaft << "minecraft:name_tag" << 30.0 / 71 << 30.0 / 71 << 1 << 1;
        // The weights are 20 + 1 + 30 + 10 + 5 + 5 = 71, where the 1 is this entry's default.
        QTest::newRow("one roll: enchanted apple, weight 1 by default")
            << kMineshaft << "minecraft:enchanted_golden_apple" << 1.0 / 71 << 1.0 / 71 << 1 << 1;
        // Three rolls: 1 − (30/50)³ = 78.4 %, and 3 × 20/50 × 6 rails.
        QTest::newRow("three rolls: rails") << kMineshaft << "minecraft:rail" << 1 - 0.6 * 0.6 * 0.6 << 7.2 << 4 << 8;
        // Two to four rolls, each 10/13: 1 − mean of (3/13)^r.
        const double q = 3.0 / 13;
        // Iron has weight 10 of 13. Two, three and four rolls are equally likely, so the misses
        // are averaged: (0.0533 + 0.0123 + 0.0028) / 3 ≈ 0.0228, a chance of about 0.977. The mean
        // is 3 rolls × 10/13 × 3 ingots ≈ 6.92.
        QTest::newRow("uniform rolls: iron") << kMineshaft << "minecraft:iron_ingot"
                                             << 1 - (q * q + q * q * q + q * q * q * q) / 3 << 3 * 10.0 / 13 * 3 << 1 << 5;
        // In two pools: missing from both, and the counts add up.
        QTest::newRow("two pools: golden apple") << kMineshaft << "minecraft:golden_apple"
                                                 << 1 - (51.0 / 71) * 0.7 * 0.7 * 0.7 << 20.0 / 71 + 3 * 0.3 << 1 << 1;

        // A count that can be 0 places nothing then.
        const QByteArray zeroCount = R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:item", "name": "minecraft:wheat",
             "functions": [{"function": "minecraft:set_count", "count": {"min": 0, "max": 2}}]}]}]})";
        // 0, 1 and 2 are equally likely: the chance is 2/3, while the mean (0 + 1 + 2) / 3 = 1
        // still includes the zero. The range has no type and is read as uniform.
        QTest::newRow("count 0 to 2: no stack a third of the time") << zeroCount << "minecraft:wheat" << 2.0 / 3 << 1.0 << 1 << 2;
        const QByteArray binomialCount = R"({"pools": [{"rolls": 1, "entries": [
            {"type": "item", "name": "minecraft:bone",
             "functions": [{"function": "minecraft:set_count", "count": {"type": "minecraft:binomial", "n": 3, "p": 0.5}}]}]}]})";
        // All three trials fail with 0.5³ = 1/8, which leaves 7/8 and a mean of 3 × 0.5. The
        // entry's type is written without its namespace and must be understood all the same.
        QTest::newRow("binomial count") << binomialCount << "minecraft:bone" << 7.0 / 8 << 1.5 << 1 << 3;
        const QByteArray addedCount = R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:item", "name": "minecraft:arrow", "functions": [
              {"function": "minecraft:set_count", "count": 2},
              {"function": "minecraft:set_count", "count": {"type": "minecraft:uniform", "min": 0, "max": 2}, "add": true}]}]}]})";
        // The fixed 2 stays as a floor: 2, 3 or 4, on average 3. Were the second count to replace
        // the first, min would be 1 and max 2.
        QTest::newRow("count added to") << addedCount << "minecraft:arrow" << 1.0 << 3.0 << 2 << 4;
        const QByteArray limited = R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:item", "name": "minecraft:coal", "functions": [
              {"function": "minecraft:set_count", "count": {"type": "minecraft:uniform", "min": 1, "max": 6}},
              {"function": "minecraft:limit_count", "limit": {"max": 3}}]}]}]})";
        // Counts 4, 5 and 6 become 3 and are not dropped, so 3 takes four of the six shares: (1 +
        // 2 + 12) / 6 = 2.5.
        QTest::newRow("limited count") << limited << "minecraft:coal" << 1.0 << (1 + 2 + 3 * 4) / 6.0 << 1 << 3;
        // Rolls of the form before 1.17: a range without a type, and a
        // binomial roll count.
        const QByteArray oldForm = R"({"pools": [{"rolls": {"min": 1, "max": 2}, "entries": [
            {"type": "minecraft:item", "name": "emerald"}, {"type": "minecraft:empty"}]}]})";
        // One roll misses with 1/2 and two rolls with 1/4, on average 0.375, so the chance is
        // 0.625. The mean is 1.5 rolls × 1/2. The name lacks its namespace in the table and gets
        // it in the result.
        QTest::newRow("old range rolls, empty entry") << oldForm << "minecraft:emerald" << 1 - (0.5 + 0.25) / 2 << 0.75 << 1 << 1;
        const QByteArray binomialRolls = R"({"pools": [{"rolls": {"type": "minecraft:binomial", "n": 2, "p": 0.5}, "entries": [
            {"type": "minecraft:item", "name": "minecraft:saddle"}]}]})";
        // Both trials fail a quarter of the time, and then the pool does not roll at all. Two
        // rolls give two stacks of one saddle, so max stays 1.
        QTest::newRow("binomial rolls") << binomialRolls << "minecraft:saddle" << 0.75 << 1.0 << 1 << 1;
        // A pool that runs only by chance.
        const QByteArray byChance = R"({"pools": [{"rolls": 1, "conditions": [{"condition": "minecraft:random_chance", "chance": 0.25}],
            "entries": [{"type": "minecraft:item", "name": "minecraft:diamond"}]}]})";
        // The condition scales the whole pool: what would be certain comes a quarter of the time,
        // and the mean falls with it.
        QTest::newRow("pool by chance") << byChance << "minecraft:diamond" << 0.25 << 0.25 << 1 << 1;
        // Composite entries put their children into the draw.
        const QByteArray grouped = R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:group", "children": [
              {"type": "minecraft:item", "name": "minecraft:apple", "weight": 2},
              {"type": "minecraft:item", "name": "minecraft:bread", "weight": 1}]},
            {"type": "minecraft:empty", "weight": 1}]}]})";
        // The total weight is 2 + 1 + 1 = 4, so the apple has 2/4. Treating the group as a single
        // entry would give a different share.
        QTest::newRow("group children drawn one by one") << grouped << "minecraft:apple" << 0.5 << 0.5 << 1 << 1;
        // A weight of 0 is never drawn and takes no share.
        const QByteArray weightless = R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:item", "name": "minecraft:apple", "weight": 0},
            {"type": "minecraft:item", "name": "minecraft:bread", "weight": 3}]}]})";
        // Bread is 3 of 3. Reading the 0 as a missing weight, and so as the default 1, would give
        // 3/4.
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
        // No other tables are passed: none of these cases refers to one.
        const QVector<chestloot::ItemOdds> all = chestloot::odds(parsed(table), {});
        const auto found = std::find_if(all.begin(), all.end(), [&](const chestloot::ItemOdds& o) { return o.id == item; });
        // Ends the test here when the item is missing, before the iterator is used.
        QVERIFY2(found != all.end(), qPrintable(item));
        // The odds are sums and products of fractions that a double cannot hold exactly, so they
        // are compared within 1e-9. The stack sizes below are integers and must match exactly.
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
        // The golden apple is in the first and third pools but is listed once, where it first
        // appears; the empty entry is not listed. The book appears as an enchanted book because of
        // its function. The extra parentheses keep the macro from splitting the list at its
        // commas.
        QCOMPARE(ids, (QStringList{"minecraft:golden_apple", "minecraft:enchanted_golden_apple", "minecraft:name_tag",
                                   "minecraft:enchanted_book", "minecraft:iron_pickaxe", "minecraft:iron_ingot", "minecraft:diamond",
                                   "minecraft:rail", "minecraft:torch"}));
    }

    // What the chest holds after an entry's functions, in the forms the
    // game's tables write them.
    void whatTheChestHolds_data()
    {
        QTest::addColumn<QByteArray>("entry");
        // A JSON array of functions for the whole pool, or empty to leave the key out.
        QTest::addColumn<QByteArray>("poolFunctions");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("potion");
        // The translation key set by set_name, empty when the item has no such name.
        QTest::addColumn<QString>("nameKey");
        QTest::newRow("book, enchant_randomly") << QByteArray(R"({"type": "minecraft:item", "name": "minecraft:book",
            "functions": [{"function": "minecraft:enchant_randomly"}]})") << QByteArray()
            << "minecraft:enchanted_book" << "" << "";
        QTest::newRow("book, enchant_with_levels") << QByteArray(R"({"type": "minecraft:item", "name": "minecraft:book",
            "functions": [{"function": "minecraft:enchant_with_levels", "levels": 30, "treasure": true}]})") << QByteArray()
            << "minecraft:enchanted_book" << "" << "";
        // The function sits on the pool, not on the entry, and must still turn the book into an
        // enchanted one. Both names come without a namespace.
        QTest::newRow("book, the pool enchants") << QByteArray(R"({"type": "minecraft:item", "name": "book"})")
            << QByteArray(R"([{"function": "enchant_randomly"}])")
            << "minecraft:enchanted_book" << "" << "";
        // The counterpart to the rows above: a function that does not enchant leaves the id alone.
        QTest::newRow("plain book") << QByteArray(R"({"type": "minecraft:item", "name": "minecraft:book",
            "functions": [{"function": "minecraft:set_count", "count": 2}]})") << QByteArray() << "minecraft:book" << "" << "";
        // Enchanting changes the id of a book, not that of other items.
        QTest::newRow("sword, enchant_randomly") << QByteArray(R"({"type": "minecraft:item", "name": "minecraft:iron_sword",
            "functions": [{"function": "minecraft:enchant_randomly"}]})") << QByteArray() << "minecraft:iron_sword" << "" << "";
        // The id stays that of a plain potion; which potion it is goes into its own field.
        QTest::newRow("potion, set_potion") << QByteArray(R"({"type": "minecraft:item", "name": "minecraft:potion",
            "functions": [{"function": "minecraft:set_potion", "id": "minecraft:strong_regeneration"}]})") << QByteArray()
            << "minecraft:potion" << "minecraft:strong_regeneration" << "";
        // A stew's effect is not reported as a potion.
        QTest::newRow("suspicious stew") << QByteArray(R"({"type": "minecraft:item", "name": "minecraft:suspicious_stew",
            "functions": [{"function": "minecraft:set_stew_effect", "effects": [{"type": "minecraft:night_vision",
            "duration": 7}]}]})") << QByteArray() << "minecraft:suspicious_stew" << "" << "";
        // Two functions act together: the first makes the blank map a filled one, the second gives
        // it the key that tells it from other filled maps.
        QTest::newRow("treasure map") << QByteArray(R"({"type": "minecraft:item", "name": "minecraft:map", "functions": [
            {"function": "minecraft:exploration_map", "destination": "minecraft:on_treasure_maps", "decoration": "red_x",
             "zoom": 1, "skip_existing_chunks": false},
            {"function": "minecraft:set_name", "name": {"translate": "filled_map.buried_treasure"}}]})") << QByteArray()
            << "minecraft:filled_map" << "" << "filled_map.buried_treasure";
        // Here the name is a string that itself contains JSON, so it has to be parsed a second
        // time to reach the key. The backslashes are doubled because the text passes through the
        // C++ literal, the table's JSON and then the inner JSON.
        QTest::newRow("explorer map, name as JSON text")
            << QByteArray("{\"type\": \"minecraft:item\", \"name\": \"minecraft:map\", \"functions\": ["
                          "{\"function\": \"minecraft:exploration_map\", \"destination\": \"monument\"},"
                          "{\"function\": \"minecraft:set_name\", \"name\": \"{\\\"translate\\\":\\\"filled_map.monument\\\"}\"}]}")
            << QByteArray()
            << "minecraft:filled_map" << "" << "filled_map.monument";
        QTest::newRow("empty map") << QByteArray(R"({"type": "minecraft:item", "name": "minecraft:map"})") << QByteArray()
            << "minecraft:map" << "" << "";
    }

    void whatTheChestHolds()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, poolFunctions);
        QFETCH(QString, id);
        QFETCH(QString, potion);
        QFETCH(QString, nameKey);
        // The functions key is written only when there is something to put in it, so the cases
        // without pool functions also cover a pool that lacks the key.
        const QByteArray table = R"({"pools": [{"rolls": 1, "entries": [)" + entry + "]"
                                 + (poolFunctions.isEmpty() ? QByteArray() : ", \"functions\": " + poolFunctions) + "}]}";
        const QVector<chestloot::ItemOdds> all = chestloot::odds(parsed(table), {});
        // One roll over one entry is a certain draw, so there must be exactly one item, with
        // chance 1. A second item would mean that the id before the functions had been kept beside
        // the one after them.
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first().id, id);
        QCOMPARE(all.first().potion, potion);
        QCOMPARE(all.first().nameKey, nameKey);
        QCOMPARE(all.first().chance, 1.0);
    }

    void enchantedAndPlainBooksApart()
    {
        // A stronghold library picks a plain book 20 of 40 and an enchanted
        // one 10 of 40, once: two items, each with its own odds.
        const QByteArray table = R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:item", "name": "minecraft:book", "weight": 20},
            {"type": "minecraft:item", "name": "minecraft:paper", "weight": 10},
            {"type": "minecraft:item", "name": "minecraft:book", "weight": 10,
             "functions": [{"function": "minecraft:enchant_with_levels", "levels": 30, "treasure": true}]}]}]})";
        const QVector<chestloot::ItemOdds> all = chestloot::odds(parsed(table), {});
        // The two book entries share a name in the table. Merged by that name, they would leave
        // two items and give the book 30 of 40.
        QCOMPARE(all.size(), 3);
        QCOMPARE(all.at(0).id, QStringLiteral("minecraft:book"));
        QCOMPARE(all.at(0).chance, 0.5);
        QCOMPARE(all.at(2).id, QStringLiteral("minecraft:enchanted_book"));
        QCOMPARE(all.at(2).chance, 0.25);
    }

    // A table that runs another one: by name ("value" since 1.20.5, "name"
    // before), inline, and a reference the data does not hold.
    void otherTables_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<double>("chance");
        QTest::addColumn<double>("mean");
        // Each of the two rolls runs the inner table half the time: 1 − 1/4 = 0.75, and on average
        // one diamond.
        QTest::newRow("by value") << QByteArray(R"({"pools": [{"rolls": 2, "entries": [
            {"type": "minecraft:loot_table", "value": "minecraft:chests/inner"}, {"type": "minecraft:empty"}]}]})")
                                  << 0.75 << 1.0;
        QTest::newRow("by name") << QByteArray(R"({"pools": [{"rolls": 2, "entries": [
            {"type": "minecraft:loot_table", "name": "minecraft:chests/inner"}, {"type": "minecraft:empty"}]}]})")
                                 << 0.75 << 1.0;
        // The numbers are the same by another route: the outer pool rolls once and is certain, and
        // the two rolls with an empty entry are now inside the nested table.
        QTest::newRow("inline") << QByteArray(R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:loot_table", "value": {"pools": [{"rolls": 2, "entries": [
              {"type": "minecraft:item", "name": "minecraft:diamond"}, {"type": "minecraft:empty"}]}]}}]}]})")
                                << 0.75 << 1.0;
        // A reference that leads nowhere gives no items and must not make the calculation fail.
        QTest::newRow("unknown table") << QByteArray(R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:loot_table", "value": "minecraft:chests/missing"}]}]})")
                                       << 0.0 << 0.0;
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
        // The keys lack the minecraft:chests/ prefix that the references carry, so odds() has to
        // strip it to find them.
        tables.insert(QStringLiteral("inner"), parsed(R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:item", "name": "minecraft:diamond"}]}]})"));
        tables.insert(QStringLiteral("self"), parsed(R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:loot_table", "value": "minecraft:chests/self"}]}]})"));
        // No name is given for the chest's own table. In the endless case the loop is therefore
        // first met inside the table called self, when it comes to run itself.
        const QVector<chestloot::ItemOdds> all = chestloot::odds(parsed(table), tables);
        // Zero marks the rows where nothing can be drawn. They expect an empty list, not an item
        // with chance 0.
        if (chance == 0) {
            QVERIFY(all.isEmpty());
            return;
        }
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first().id, QStringLiteral("minecraft:diamond"));
        QVERIFY(qAbs(all.first().chance - chance) < 1e-9);
        QVERIFY(qAbs(all.first().mean - mean) < 1e-9);
    }

    // Tables no chest can be filled from: a range or n past what a chest
    // holds is refused for that item with the reason, never cut down; a
    // table that runs itself, or two that run each other, stop at the loop;
    // a table named many times over is worked out once. Each case runs in a
    // child with a time-out and an address-space limit, so a calculation
    // that lists every value, or recounts a table for every reference, ends
    // there instead of hanging or filling the test's memory.
    void hostileTables_data()
    {
        QTest::addColumn<QByteArray>("table");
        // The name under which the chest's table counts as already running; empty when no
        // reference leads back to it.
        QTest::addColumn<QString>("tableName");
        QTest::addColumn<QByteArray>("others"); // {"name": table, ...}
        QTest::addColumn<QString>("item");
        // Only the start is compared, so a row pins down the quantity and the range named; the
        // full sentence is checked in refusalSaysWhy().
        QTest::addColumn<QString>("refused");   // the reason's start, or empty for odds
        QTest::addColumn<double>("chance");     // -1: any finite value in (0, 1]
        QTest::addColumn<double>("mean");       // -1: any finite value

        const QString count = QStringLiteral("数量 ");
        const QString rolls = QStringLiteral("抽取次数 ");
        const QByteArray none = "{}";
        QTest::newRow("count uniform 1 to 1e8") << applePool("1", setCount(uniform(1, 100000000))) << QString() << none
                                                << "minecraft:apple" << count + "1 – 100000000" << 0.0 << 0.0;
        // The same range on the rolls instead of the count: the reason must name the rolls. With
        // the empty entry present the odds really depend on how many rolls there are.
        QTest::newRow("rolls uniform 0 to 1e8") << applePool(uniform(0, 100000000), "", true) << QString() << none
                                                << "minecraft:apple" << rolls + "0 – 100000000" << 0.0 << 0.0;
        // The largest int as an upper bound: an end plus one, or a loop counter running up to and
        // including it, would overflow in int arithmetic.
        QTest::newRow("count up to INT_MAX") << applePool("1", setCount(uniform(1, 2147483647))) << QString() << none
                                             << "minecraft:apple" << count + "1 – 2147483647" << 0.0 << 0.0;
        QTest::newRow("rolls up to INT_MAX") << applePool(uniform(1, 2147483647), "", true) << QString() << none
                                             << "minecraft:apple" << rolls + "1 – 2147483647" << 0.0 << 0.0;
        // The upper bound alone would fit a chest. The reason must show the lower bound as
        // written, not raised to 0.
        QTest::newRow("count from -1e8") << applePool("1", setCount(uniform(-100000000, 3))) << QString() << none
                                         << "minecraft:apple" << count + "-100000000 – 3" << 0.0 << 0.0;
        // A fixed value is named as one number. The word after it in the expected start makes sure
        // no range follows.
        QTest::newRow("count constant 1e8") << applePool("1", setCount("100000000")) << QString() << none
                                            << "minecraft:apple" << count + "100000000 超出" << 0.0 << 0.0;
        QTest::newRow("count binomial n 1e5") << applePool("1", setCount(binomialOf(100000, 0.5))) << QString() << none
                                              << "minecraft:apple" << count + "0 – 100000" << 0.0 << 0.0;
        // The mean of 1500 would fit a chest, but the range 0 to n decides, and 3000 is past 1728.
        QTest::newRow("count binomial n 3000") << applePool("1", setCount(binomialOf(3000, 0.5))) << QString() << none
                                               << "minecraft:apple" << count + "0 – 3000" << 0.0 << 0.0;
        // On average this makes only 100 rolls, yet it is refused as well: what counts is the
        // number of rolls possible, not the number likely.
        QTest::newRow("rolls binomial n 1e5") << applePool(binomialOf(100000, 0.001), "", true) << QString() << none
                                              << "minecraft:apple" << rolls + "0 – 100000" << 0.0 << 0.0;
        // The largest n a chest holds: 864 on average, no "nan".
        QTest::newRow("count binomial n 1728") << applePool("1", setCount(binomialOf(kMost, 0.5))) << QString() << none
                                               << "minecraft:apple" << QString() << 1.0 << kMost / 2.0;
        // After 1 and two adds of up to 1000 the range is 1 to 2001, the first past 1728. The
        // reason names that range and not the 40001 that all forty adds would reach.
        QTest::newRow("40 chained adds past a chest") << applePool("1", chainedAdds(40, 1000)) << QString() << none
                                                      << "minecraft:apple" << count + "1 – 2001 超出" << 0.0 << 0.0;
        // Forty adds of 0 to 43 stay within a chest: 1 + 40 × 21.5.
        QTest::newRow("40 chained adds within a chest") << applePool("1", chainedAdds(40, 43)) << QString() << none
                                                        << "minecraft:apple" << QString() << 1.0 << 861.0;
        // There is no set_count here, so the count starts at 1 and the limit's minimum raises it
        // to 1000000000. Limits have to be checked for size as well as counts.
        QTest::newRow("limit raising past a chest")
            << applePool("1", R"({"function": "minecraft:limit_count", "limit": {"min": 1000000000}})") << QString()
            << none << "minecraft:apple" << count + "1000000000 超出" << 0.0 << 0.0;

        // A table running itself ten times: the chest's own table is being
        // run, so each reference gives nothing and the apple is 1 of 11.
        const QByteArray self = referencing(QStringLiteral("minecraft:apple"), QStringLiteral("self"), 10);
        // The table is also passed among the others under its own name, so it could be found and
        // run again; only the name given for the chest stops that at the first step.
        QTest::newRow("self-reference x10") << self << QStringLiteral("self") << "{\"self\": " + self + "}"
                                            << "minecraft:apple" << QString() << 1.0 / 11 << 1.0 / 11;
        // Two tables naming each other ten times: from a, each run of b
        // gives its bread, and b's runs of a give nothing.
        const QByteArray a = referencing(QStringLiteral("minecraft:apple"), QStringLiteral("b"), 10);
        const QByteArray b = referencing(QStringLiteral("minecraft:bread"), QStringLiteral("a"), 10);
        const QByteArray pair = "{\"a\": " + a + ", \"b\": " + b + "}";
        QTest::newRow("two tables naming each other: apple") << a << QStringLiteral("a") << pair << "minecraft:apple"
                                                             << QString() << 1.0 / 11 << 1.0 / 11;
        // Table a runs b 10 times in 11, and inside b the bread is 1 of 11, since b's references
        // back to a give nothing: 10/11 × 1/11 = 10/121 ≈ 0.083.
        QTest::newRow("two tables naming each other: bread") << a << QStringLiteral("a") << pair << "minecraft:bread"
                                                             << QString() << 10.0 / 121 << 10.0 / 121;
        // Tables in a chain eight deep, each naming the next ten times: 10^8
        // runs of the last if each reference were worked out anew.
        QByteArray chain = "{";
        // Builds t1 to t7, each with ten references to the next and nothing else. No share is lost
        // on the way down, so each of them yields the diamond for certain and the answer depends
        // only on the chest's own table: ten references beside one stick, 10/11.
        for (int level = 1; level <= 7; ++level) {
            QString entries;
            for (int i = 0; i < 10; ++i)
                entries += QStringLiteral(R"(%1{"type": "minecraft:loot_table", "value": "minecraft:chests/t%2"})")
                               .arg(i ? QStringLiteral(", ") : QString())
                               .arg(level + 1);
            // Each piece ends in a comma, which is valid JSON only because t8 is appended after
            // the loop.
            chain += QStringLiteral(R"("t%1": {"pools": [{"rolls": 1, "entries": [%2]}]}, )").arg(level).arg(entries).toUtf8();
        }
        chain += R"("t8": {"pools": [{"rolls": 1, "entries": [{"type": "minecraft:item", "name": "minecraft:diamond"}]}]}})";
        QTest::newRow("chain named ten times a level")
            << referencing(QStringLiteral("minecraft:stick"), QStringLiteral("t1"), 10) << QString() << chain
            << "minecraft:diamond" << QString() << 10.0 / 11 << 10.0 / 11;
    }

    void hostileTables()
    {
        QFETCH(QByteArray, table);
        QFETCH(QString, tableName);
        QFETCH(QByteArray, others);
        QFETCH(QString, item);
        QFETCH(QString, refused);
        QFETCH(double, chance);
        QFETCH(double, mean);
        // Parsed before the child starts, so a faulty fixture stops the test itself and is not
        // mistaken for a failure of the calculation.
        const QJsonObject root = parsed(table);
        QHash<QString, QJsonObject> tables;
        const QJsonObject named = parsed(others);
        for (auto it = named.begin(); it != named.end(); ++it)
            tables.insert(it.key(), it.value().toObject());

        // The lambda's result becomes the child's exit code, since QtTest checks made in the child
        // would not reach this process. 1 means the item is missing, 2 a value that is not finite,
        // 3 a wrong or absent refusal, 4 an unexpected refusal or a chance outside (0, 1], and 5
        // wrong numbers.
        const testsupport::ChildEnd end = testsupport::runLimited([&] {
            const QVector<chestloot::ItemOdds> all = chestloot::odds(root, tables, tableName);
            const auto found = std::find_if(all.begin(), all.end(), [&](const chestloot::ItemOdds& o) { return o.id == item; });
            if (found == all.end())
                return 1;
            // The tolerance is absolute up to 1 and relative above: an expected mean of 864 may be
            // off by 8.64e-7, while a chance of 1/11 may be off by 1e-9. A negative expectation
            // accepts any value.
            const auto near = [](double value, double expected) {
                return expected < 0 || std::abs(value - expected) <= 1e-9 * std::max(1.0, std::abs(expected));
            };
            int code = 0;
            // Looks at all items, not only the one asked for. With n 1728 and p 0.5 the binomial
            // coefficient overflows to infinity while the powers underflow to 0, and their product
            // would be nan.
            for (const chestloot::ItemOdds& o : all)
                if (!std::isfinite(o.chance) || !std::isfinite(o.mean))
                    code = 2;
            // The order of the branches matters: a case that expects a refusal must not reach the
            // comparison of odds, and one that expects odds fails first on a refusal or an
            // impossible chance, so the code names the nearest cause.
            if (code == 0 && !refused.isEmpty())
                code = found->refused.startsWith(refused) && found->chance == 0 && found->mean == 0 ? 0 : 3;
            else if (code == 0 && (!found->refused.isEmpty() || !(found->chance > 0 && found->chance <= 1)))
                code = 4;
            else if (code == 0 && !(near(found->chance, chance) && near(found->mean, mean)))
                code = 5;
            // The exit code says only what kind of mismatch it was; the values themselves go to
            // stderr.
            if (code != 0)
                std::fprintf(stderr, "[test] %s\n", described(*found).constData());
            return code;
        }, kChildSpace, 20);
        // Both parts are needed: a child ended by the time-out or the memory limit has not exited
        // by itself, and its code then says nothing about the odds.
        QVERIFY2(end.exited && end.code == 0, qPrintable(end.text()));
    }

    // Every refusal says what went past and how much a chest holds.
    void refusalSaysWhy()
    {
        const QVector<chestloot::ItemOdds> all = chestloot::odds(parsed(applePool("1", setCount(uniform(1, 5000)))), {});
        QCOMPARE(all.size(), 1);
        // The whole sentence is compared, so changing its wording or the capacity of 27 × 64 =
        // 1728 means changing this line too.
        QCOMPARE(all.first().refused,
                 QStringLiteral("数量 1 – 5000 超出一个箱子能装下的范围（27 格 × 每组 64 个 = 1728），无法算出准确的概率"));
        // Other items of the pool keep their odds.
        const QVector<chestloot::ItemOdds> mixed = chestloot::odds(parsed(R"({"pools": [{"rolls": 1, "entries": [
            {"type": "minecraft:item", "name": "minecraft:apple",
             "functions": [{"function": "minecraft:set_count", "count": {"min": 1, "max": 5000}}]},
            {"type": "minecraft:item", "name": "minecraft:bread", "weight": 3}]}]})"), {});
        // The refused apple stays in the list, which lets a caller show the reason beside the
        // other items.
        QCOMPARE(mixed.size(), 2);
        QVERIFY(!mixed.at(0).refused.isEmpty());
        QCOMPARE(mixed.at(1).id, QStringLiteral("minecraft:bread"));
        QVERIFY(mixed.at(1).refused.isEmpty());
        // The apple also keeps its weight of 1 in the draw: bread is 3 of 4. Taking the refused
        // entry out would wrongly raise it to 1.
        QVERIFY(qAbs(mixed.at(1).chance - 0.75) < 1e-12);
    }

    // Binomial counts agree with the sum worked out term by term from the
    // recurrence P(k + 1) = P(k) (n − k) / (k + 1) · p / (1 − p), a limit
    // making the whole distribution count: small n, and n where the
    // binomial coefficient alone no longer fits a double.
    void binomialMatchesDirectSum_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<double>("p");
        // Below n in each row, so the cut always falls inside the distribution. With no limit the
        // mean would simply be n × p and would not show whether the single probabilities are
        // right.
        QTest::addColumn<int>("limit");
        QTest::newRow("n 12") << 12 << 0.3 << 5;
        QTest::newRow("n 40") << 40 << 0.75 << 33;
        // The mean is 1.5 and no successes at all has a probability of about 0.22, so this row
        // tests the chance as well as the cut at 2.
        QTest::newRow("n 1500") << 1500 << 0.001 << 2;
        // The limit lies just below the mean of 340, where the probabilities are largest. The
        // direct sum still works here, because its first term 0.8^1700 is about 1e-165, well
        // within a double; 0.5^1728 would already be 0 and would make each later term 0.
        QTest::newRow("n 1700") << 1700 << 0.2 << 330;
    }

    void binomialMatchesDirectSum()
    {
        QFETCH(int, n);
        QFETCH(double, p);
        QFETCH(int, limit);
        // P(0), from which the loop derives all the others. For n 12 and p 0.3 it is 0.7^12 ≈
        // 0.01384, and the next term is that × 12 × 0.3 / 0.7 ≈ 0.0712.
        double term = std::pow(1 - p, n);
        // Kept apart because the loop overwrites term; 1 minus this is the expected chance.
        const double none = term;
        double mean = 0;
        for (int k = 0; k <= n; ++k) {
            // Has to come before term moves on, while it still belongs to k. Counts past the limit
            // are added as the limit itself.
            mean += std::min(k, limit) * term;
            // The cast makes this a floating-point division; in integers the quotient would be cut
            // to a whole number. Dividing by 1 − p requires p below 1, as in all four rows. At k =
            // n the factor is 0 and the series ends.
            term *= double(n - k) / (k + 1) * p / (1 - p);
        }
        const QByteArray limited = R"({"function": "minecraft:limit_count", "limit": {"max": )" + QByteArray::number(limit) + "}}";
        // The limit comes after the count in the list, because the functions act in that order.
        const QVector<chestloot::ItemOdds> all = chestloot::odds(parsed(applePool("1", setCount(binomialOf(n, p)) + "," + limited)), {});
        QCOMPARE(all.size(), 1);
        QVERIFY2(std::abs(all.first().chance - (1 - none)) < 1e-12, qPrintable(described(all.first())));
        // Relative to the mean, which runs from below 2 to several hundred over the rows; the
        // chance above never exceeds 1 and gets a fixed tolerance.
        QVERIFY2(std::abs(all.first().mean - mean) < 1e-9 * mean, qPrintable(described(all.first())));
        // The largest stack is the limit, since n exceeds it in each row.
        QCOMPARE(all.first().max, limit);
    }

    void nothingToDraw()
    {
        // A table without a pools key is valid input and gives an empty list.
        QVERIFY(chestloot::odds(QJsonObject(), {}).isEmpty());
        // An item that can never be drawn is left out altogether. This is what separates it from a
        // refused one, which stays in the list with chance 0.
        QVERIFY(chestloot::odds(parsed(R"({"pools": [{"rolls": 0, "entries": [
            {"type": "minecraft:item", "name": "minecraft:apple"}]}]})"), {}).isEmpty());
        // Empty entries take part in the draw but are not items, so a pool made up only of them
        // gives nothing, whatever its rolls and weights.
        QVERIFY(chestloot::odds(parsed(R"({"pools": [{"rolls": 3, "entries": [{"type": "minecraft:empty", "weight": 4}]}]})"), {})
                    .isEmpty());
    }
};

// The class with Q_OBJECT lives in this .cpp file, so its moc output must follow the complete
// class.
VR_TEST_MAIN(TestChestLootOdds)
#include "tst_chestlootodds.moc"
