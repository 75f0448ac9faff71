/*
 * Works out, for every item a chest loot table can give, the chance that it appears at all, its
 * average total and the smallest and largest stack. The calculation is exact rather than sampled:
 * random numbers are held as maps from value to probability. A run first walks the table and the
 * tables it refers to, listing item ids, then walks it again for each id to combine picks, rolls
 * and pools. Both walks expand pool entries into the same weighted candidates and stop at the same
 * nesting depth. Conditions other than a pool's random chance are taken to hold.
 */
#include "tools/ChestLootOdds.h"

#include <QJsonArray>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <limits>

namespace chestloot {

namespace {

using Distribution = QMap<int, double>; // value -> probability

// The outermost table has depth 0 and depth 8 is still read. Anything deeper gives nothing, which
// also ends the recursion when tables refer to each other in a circle.
constexpr int kMaxDepth = 8;

// Lets short and full ids compare equal: "stone" becomes "minecraft:stone", while an id that
// already has a colon is left alone.
QString withNamespace(const QString& id)
{
    return id.contains(QLatin1Char(':')) ? id : QStringLiteral("minecraft:") + id;
}

QString typeOf(const QJsonObject& object)
{
    return withNamespace(object.value(QLatin1String("type")).toString());
}

// Probability of exactly k successes in n tries. The coefficient is built by alternate multiplying
// and dividing, so no factorial can overflow: n 4 and k 2 give 3, then 6, and with p 0.5 the
// result is 6 * 0.25 * 0.25 = 0.375.
double binomial(int n, int k, double p)
{
    double c = 1;
    for (int i = 1; i <= k; ++i)
        c = c * (n - k + i) / i;
    return c * std::pow(p, k) * std::pow(1 - p, n - k);
}

// The integer a number provider gives: a constant (the game floors it), a
// uniform range with both ends floored and included, or a binomial count.
// Anything else the game could not read; it counts as 0.
Distribution integerOf(const QJsonValue& value)
{
    Distribution out;
    if (value.isDouble()) {
        out.insert(int(std::floor(value.toDouble())), 1.0);
        return out;
    }
    const QJsonObject object = value.toObject();
    // An object without a type is read as a uniform range. A missing value becomes an empty object
    // and so the range 0 to 0, which means a pool without "rolls" rolls zero times.
    const QString type = object.contains(QLatin1String("type")) ? typeOf(object) : QStringLiteral("minecraft:uniform");
    if (type == QLatin1String("minecraft:constant")) {
        out.insert(int(std::floor(object.value(QLatin1String("value")).toDouble())), 1.0);
    } else if (type == QLatin1String("minecraft:uniform")) {
        // Both ends are floored before counting: 1.5 to 3.9 covers 1, 2 and 3 with a probability
        // of 1/3 each.
        const int low = int(std::floor(object.value(QLatin1String("min")).toDouble()));
        const int high = int(std::floor(object.value(QLatin1String("max")).toDouble()));
        if (high < low) {
            out.insert(low, 1.0); // the game's nextInt answers the lower bound
            return out;
        }
        for (int v = low; v <= high; ++v)
            out.insert(v, 1.0 / (high - low + 1));
    } else if (type == QLatin1String("minecraft:binomial")) {
        // A negative n is raised to 0, so the loop below still inserts an entry for 0.
        const int n = std::max(0, int(std::floor(object.value(QLatin1String("n")).toDouble())));
        const double p = object.value(QLatin1String("p")).toDouble();
        for (int k = 0; k <= n; ++k)
            out.insert(k, binomial(n, k, p));
    } else {
        out.insert(0, 1.0);
    }
    return out;
}

// The stack counts after the count functions, starting from 1.
Distribution countsAfter(Distribution counts, const QJsonArray& functions)
{
    // Functions apply in array order, each working on the result of the one before; kinds not
    // handled here leave the counts unchanged.
    for (const QJsonValue& value : functions) {
        const QJsonObject function = value.toObject();
        const QString kind = withNamespace(function.value(QLatin1String("function")).toString());
        if (kind == QLatin1String("minecraft:set_count")) {
            const Distribution amount = integerOf(function.value(QLatin1String("count")));
            const bool add = function.value(QLatin1String("add")).toBool(false);
            Distribution next;
            // Pairs each old count with each new amount and sums the products that land on the
            // same key. Starting from 1, an amount of 2 or 3 gives 2 or 3 at 0.5 each, or 3 or 4
            // when "add" is set.
            for (auto c = counts.begin(); c != counts.end(); ++c)
                for (auto a = amount.begin(); a != amount.end(); ++a)
                    next[add ? c.key() + a.key() : a.key()] += c.value() * a.value();
            counts = next;
        } else if (kind == QLatin1String("minecraft:limit_count")) {
            const QJsonValue limit = function.value(QLatin1String("limit"));
            // A bound that is not given stays at the limit of int and so has no effect.
            int low = std::numeric_limits<int>::min();
            int high = std::numeric_limits<int>::max();
            if (limit.isDouble()) {
                low = high = int(std::floor(limit.toDouble()));
            } else {
                const QJsonObject bounds = limit.toObject();
                if (bounds.value(QLatin1String("min")).isDouble())
                    low = int(std::floor(bounds.value(QLatin1String("min")).toDouble()));
                if (bounds.value(QLatin1String("max")).isDouble())
                    high = int(std::floor(bounds.value(QLatin1String("max")).toDouble()));
            }
            Distribution next;
            // Probabilities of counts outside the range pile up on its ends: 1, 2 and 3 at 0.2,
            // 0.3 and 0.5 with a maximum of 2 become 0.2 and 0.8. Raising the upper bound to at
            // least the lower one keeps std::clamp's precondition when the data has them reversed.
            for (auto c = counts.begin(); c != counts.end(); ++c)
                next[std::clamp(c.key(), low, std::max(low, high))] += c.value();
            counts = next;
        }
    }
    return counts;
}

// What one run of a table or one pick of a candidate gives of one item.
struct Share {
    double absent = 1; // chance that the item does not appear
    // Average count, with the cases where the item is absent counted as 0.
    double mean = 0;
    int min = 0;
    int max = 0;
    // False until a possible stack has been seen; until then min and max hold no real value.
    bool any = false;
};

// One entry that a roll can draw. With neither an item nor a table it still takes up weight, which
// lowers the odds of the others.
struct Candidate {
    int weight = 1;
    QString item;                  // an item entry
    Distribution counts;
    bool runsTable = false;        // an entry that runs another table
    QJsonObject table;
};

class Calculator {
public:
    explicit Calculator(const QHash<QString, QJsonObject>& tables) : m_tables(tables) {}

    QVector<ItemOdds> run(const QJsonObject& table)
    {
        QStringList order;
        // Fixes the result order: items appear in the order the walk first meets them.
        collectItems(table, 0, &order);
        QVector<ItemOdds> out;
        for (const QString& id : qAsConst(order)) {
            const Share share = shareOf(table, id, 0);
            // Both tests are needed: "any" is set from the picks alone, so an item in a pool with
            // zero rolls or zero chance has it set and yet is never present.
            if (!share.any || share.absent >= 1.0)
                continue;
            ItemOdds odds;
            odds.id = id;
            odds.chance = 1.0 - share.absent;
            odds.mean = share.mean;
            odds.min = share.min;
            odds.max = share.max;
            out.append(odds);
        }
        return out;
    }

private:
    // The table an entry runs: 1.20.5 and later name it in "value" (or
    // give it inline), earlier versions in "name". Empty when unknown.
    QJsonObject referenced(const QJsonObject& entry) const
    {
        const QJsonValue value = entry.contains(QLatin1String("value")) ? entry.value(QLatin1String("value"))
                                                                          : entry.value(QLatin1String("name"));
        if (value.isObject())
            return value.toObject();
        const QString name = withNamespace(value.toString());
        const QString prefix = QStringLiteral("minecraft:chests/");
        if (!name.startsWith(prefix))
            return QJsonObject();
        // The map is keyed by the path after the prefix, so "minecraft:chests/simple_dungeon" is
        // looked up as "simple_dungeon". An unknown key gives an empty object.
        return m_tables.value(name.mid(prefix.size()));
    }

    // The weighted candidates of a pool: composite entries give their
    // children (alternatives only the first, since every condition is taken
    // to hold), weight-0 ones are never drawn.
    void candidatesOf(const QJsonObject& entry, const QJsonArray& poolFunctions, QVector<Candidate>* out) const
    {
        const QString type = typeOf(entry);
        const QJsonArray children = entry.value(QLatin1String("children")).toArray();
        if (type == QLatin1String("minecraft:alternatives")) {
            if (!children.isEmpty())
                candidatesOf(children.first().toObject(), poolFunctions, out);
            return;
        }
        // Each child becomes a candidate with its own weight, as if it stood directly in the pool.
        if (type == QLatin1String("minecraft:group") || type == QLatin1String("minecraft:sequence")) {
            for (const QJsonValue& child : children)
                candidatesOf(child.toObject(), poolFunctions, out);
            return;
        }
        Candidate c;
        // A missing weight counts as 1; a given one is floored, so 0.5 becomes 0 and the entry is
        // dropped.
        c.weight = entry.contains(QLatin1String("weight")) ? int(std::floor(entry.value(QLatin1String("weight")).toDouble()))
                                                            : 1;
        if (c.weight <= 0)
            return;
        if (type == QLatin1String("minecraft:item")) {
            c.item = withNamespace(entry.value(QLatin1String("name")).toString());
            Distribution one;
            one.insert(1, 1.0);
            // The entry's own functions run first and the pool's after them. The order matters: a
            // pool's set_count without "add" replaces whatever count the entry had set.
            c.counts = countsAfter(countsAfter(one, entry.value(QLatin1String("functions")).toArray()), poolFunctions);
        } else if (type == QLatin1String("minecraft:loot_table")) {
            c.table = referenced(entry);
            // A reference that cannot be resolved leaves the candidate in the draw with its
            // weight, giving nothing.
            c.runsTable = !c.table.isEmpty();
        }
        // Empty entries, tags and anything else take their share of the
        // weight and give nothing counted here.
        out->append(c);
    }

    void collectItems(const QJsonObject& table, int depth, QStringList* order) const
    {
        if (depth > kMaxDepth)
            return;
        for (const QJsonValue& poolValue : table.value(QLatin1String("pools")).toArray()) {
            const QJsonObject pool = poolValue.toObject();
            QVector<Candidate> candidates;
            for (const QJsonValue& entry : pool.value(QLatin1String("entries")).toArray())
                candidatesOf(entry.toObject(), pool.value(QLatin1String("functions")).toArray(), &candidates);
            for (const Candidate& c : qAsConst(candidates)) {
                // The list doubles as the record of items already seen, so an item found in
                // several pools or tables is reported once.
                if (!c.item.isEmpty() && !order->contains(c.item))
                    order->append(c.item);
                else if (c.runsTable)
                    collectItems(c.table, depth + 1, order);
            }
        }
    }

    // A pool that runs only by chance ("random_chance" as its condition).
    static double poolChance(const QJsonObject& pool)
    {
        // Several chances multiply, as all of them must hold: 0.5 and 0.4 give 0.2. Other
        // conditions leave the factor at 1.
        double chance = 1;
        for (const QJsonValue& value : pool.value(QLatin1String("conditions")).toArray()) {
            const QJsonObject condition = value.toObject();
            if (withNamespace(condition.value(QLatin1String("condition")).toString()) == QLatin1String("minecraft:random_chance")
                && condition.value(QLatin1String("chance")).isDouble())
                chance *= std::clamp(condition.value(QLatin1String("chance")).toDouble(), 0.0, 1.0);
        }
        return chance;
    }

    // Combines the picks of a roll, then the rolls of a pool, then the pools of the table, for one
    // item. Nested tables come back through the same function as the share of a single pick.
    Share shareOf(const QJsonObject& table, const QString& id, int depth) const
    {
        // Starts as certainly absent with a mean of 0, the neutral values for the product and the
        // sum over pools.
        Share total;
        if (depth > kMaxDepth)
            return total;
        for (const QJsonValue& poolValue : table.value(QLatin1String("pools")).toArray()) {
            const QJsonObject pool = poolValue.toObject();
            QVector<Candidate> candidates;
            for (const QJsonValue& entry : pool.value(QLatin1String("entries")).toArray())
                candidatesOf(entry.toObject(), pool.value(QLatin1String("functions")).toArray(), &candidates);
            double weights = 0;
            for (const Candidate& c : qAsConst(candidates))
                weights += c.weight;
            // Skips a pool with nothing to draw, which also avoids dividing by zero below.
            if (weights <= 0)
                continue;
            // One roll: the chance the item is missing from what it gives,
            // and the count it gives on average.
            double rollAbsent = 0;
            double rollMean = 0;
            for (const Candidate& c : qAsConst(candidates)) {
                const double pick = c.weight / weights;
                // By default a pick does not give the item, so other items and empty entries add
                // their full pick chance to the absence.
                Share part;
                if (c.item == id) {
                    part.absent = 0;
                    // Counts of 0 to 3 at 0.25 each give an absence of 0.25, a mean of 1.5 and a
                    // range of 1 to 3.
                    for (auto it = c.counts.begin(); it != c.counts.end(); ++it) {
                        if (it.key() <= 0) {
                            part.absent += it.value(); // an empty stack is never placed
                            continue;
                        }
                        part.mean += it.key() * it.value();
                        // A count can be listed with probability 0, as in a binomial with p 0; it
                        // must not widen the range.
                        if (it.value() > 0) {
                            part.min = part.any ? std::min(part.min, it.key()) : it.key();
                            part.max = part.any ? std::max(part.max, it.key()) : it.key();
                            part.any = true;
                        }
                    }
                } else if (c.runsTable) {
                    part = shareOf(c.table, id, depth + 1);
                }
                rollAbsent += pick * part.absent;
                rollMean += pick * part.mean;
                if (part.any) {
                    // The range describes one stack, not the chest's total: more rolls raise the
                    // mean but not the maximum.
                    total.min = total.any ? std::min(total.min, part.min) : part.min;
                    total.max = total.any ? std::max(total.max, part.max) : part.max;
                    total.any = true;
                }
            }
            double poolAbsent = 0;
            double rolls = 0;
            const Distribution rollCounts = integerOf(pool.value(QLatin1String("rolls")));
            for (auto it = rollCounts.begin(); it != rollCounts.end(); ++it) {
                const int r = std::max(0, it.key());
                // Rolls are independent, so r of them all miss with the r-th power. With a miss
                // chance of 0.75 and 1 or 2 rolls equally likely, this is 0.5 * 0.75 + 0.5 *
                // 0.5625 = 0.65625. Zero rolls give a power of 1, a certain miss.
                poolAbsent += it.value() * std::pow(rollAbsent, r);
                rolls += it.value() * r;
            }
            const double chance = poolChance(pool);
            // The item is missing if the pool does not run, or runs and misses. A chance of 0.5
            // with the 0.65625 above gives 0.828125; the pools' results multiply because they are
            // independent.
            total.absent *= (1 - chance) + chance * poolAbsent;
            // Average rolls times average count per roll, scaled by the pool's chance: 0.5 * 1.5 *
            // 0.5 = 0.375 for a roll mean of 0.5.
            total.mean += chance * rolls * rollMean;
        }
        return total;
    }

    // Held by reference, so the map must outlive the calculator.
    const QHash<QString, QJsonObject>& m_tables;
};

} // namespace

QVector<ItemOdds> odds(const QJsonObject& table, const QHash<QString, QJsonObject>& tables)
{
    // The calculator lives only for this expression, well within the life of the caller's map, and
    // the result is returned by value.
    return Calculator(tables).run(table);
}

} // namespace chestloot
