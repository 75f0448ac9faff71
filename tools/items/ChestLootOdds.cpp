#include "tools/items/ChestLootOdds.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace chestloot {

namespace {

constexpr int kMaxDepth = 8;

// Probabilities of the consecutive values low, low + 1, ...
struct Distribution {
    int low = 0;
    QVector<double> p;

    int high() const { return low + p.size() - 1; }
    static Distribution single(int value)
    {
        Distribution d;
        d.low = value;
        d.p = {1.0};
        return d;
    }
};

// A distribution, or why there is none.
struct Reading {
    Distribution values;
    QString refused;
};

QString withNamespace(const QString& id)
{
    return id.contains(QLatin1Char(':')) ? id : QStringLiteral("minecraft:") + id;
}

QString typeOf(const QJsonObject& object)
{
    return withNamespace(object.value(QLatin1String("type")).toString());
}

bool fitsChest(double low, double high)
{
    return low >= -kMostInChest && high <= kMostInChest;
}

// `what` ("数量", "抽取次数") runs over low..high, more than a chest holds.
QString pastChest(const QString& what, double low, double high)
{
    const QString range = low == high ? QString::number(low, 'g', 12)
                                      : QStringLiteral("%1 – %2").arg(QString::number(low, 'g', 12),
                                                                      QString::number(high, 'g', 12));
    return QStringLiteral("%1 %2 超出一个箱子能装下的范围（27 格 × 每组 64 个 = %3），无法算出准确的概率")
        .arg(what, range)
        .arg(kMostInChest);
}

Reading refusal(const QString& what, double low, double high)
{
    Reading r;
    r.refused = pastChest(what, low, high);
    return r;
}

// C(n, k) p^k (1 − p)^(n − k) through log-gamma: the binomial coefficient
// alone overflows a double from n ≈ 1030 on.
double binomial(int n, int k, double p)
{
    const double logChoose = std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0);
    return std::exp(logChoose + k * std::log(p) + (n - k) * std::log1p(-p));
}

// The integer a number provider gives: a constant (the game floors it), a
// uniform range with both ends floored and included, or a binomial count.
// Anything else the game could not read; it counts as 0. Its range is
// checked before any value is listed, so a range of millions costs nothing.
Reading integerOf(const QJsonValue& value, const QString& what)
{
    Reading out;
    if (value.isDouble()) {
        const double v = std::floor(value.toDouble());
        if (!fitsChest(v, v))
            return refusal(what, v, v);
        out.values = Distribution::single(int(v));
        return out;
    }
    const QJsonObject object = value.toObject();
    const QString type = object.contains(QLatin1String("type")) ? typeOf(object) : QStringLiteral("minecraft:uniform");
    if (type == QLatin1String("minecraft:constant")) {
        const double v = std::floor(object.value(QLatin1String("value")).toDouble());
        if (!fitsChest(v, v))
            return refusal(what, v, v);
        out.values = Distribution::single(int(v));
    } else if (type == QLatin1String("minecraft:uniform")) {
        const double low = std::floor(object.value(QLatin1String("min")).toDouble());
        // The game's nextInt answers the lower bound when the range is empty.
        const double high = std::max(low, std::floor(object.value(QLatin1String("max")).toDouble()));
        if (!fitsChest(low, high))
            return refusal(what, low, high);
        out.values.low = int(low);
        out.values.p.fill(1.0 / (high - low + 1), int(high - low) + 1);
    } else if (type == QLatin1String("minecraft:binomial")) {
        const double n = std::max(0.0, std::floor(object.value(QLatin1String("n")).toDouble()));
        if (!fitsChest(0, n))
            return refusal(what, 0, n);
        // Each of the n trials succeeds when a float in [0, 1) is below p.
        const double p = object.value(QLatin1String("p")).toDouble();
        if (p <= 0)
            out.values = Distribution::single(0);
        else if (p >= 1)
            out.values = Distribution::single(int(n));
        else
            for (int k = 0; k <= int(n); ++k)
                out.values.p.append(binomial(int(n), k, p));
    } else {
        out.values = Distribution::single(0);
    }
    return out;
}

// The stack counts after the count functions, starting from `counts`.
Reading countsAfter(Distribution counts, const QJsonArray& functions)
{
    const QString what = QStringLiteral("数量");
    for (const QJsonValue& value : functions) {
        const QJsonObject function = value.toObject();
        const QString kind = withNamespace(function.value(QLatin1String("function")).toString());
        if (kind == QLatin1String("minecraft:set_count")) {
            const Reading amount = integerOf(function.value(QLatin1String("count")), what);
            if (!amount.refused.isEmpty())
                return amount;
            if (!function.value(QLatin1String("add")).toBool(false)) {
                counts = amount.values;
                continue;
            }
            const Distribution& a = amount.values;
            if (!fitsChest(double(counts.low) + a.low, double(counts.high()) + a.high()))
                return refusal(what, double(counts.low) + a.low, double(counts.high()) + a.high());
            Distribution next;
            next.low = counts.low + a.low;
            next.p.fill(0.0, counts.p.size() + a.p.size() - 1);
            for (int i = 0; i < counts.p.size(); ++i)
                for (int j = 0; j < a.p.size(); ++j)
                    next.p[i + j] += counts.p[i] * a.p[j];
            counts = next;
        } else if (kind == QLatin1String("minecraft:limit_count")) {
            const QJsonValue limit = function.value(QLatin1String("limit"));
            double low = -std::numeric_limits<double>::infinity();
            double high = std::numeric_limits<double>::infinity();
            if (limit.isDouble()) {
                low = high = std::floor(limit.toDouble());
            } else {
                const QJsonObject bounds = limit.toObject();
                if (bounds.value(QLatin1String("min")).isDouble())
                    low = std::floor(bounds.value(QLatin1String("min")).toDouble());
                if (bounds.value(QLatin1String("max")).isDouble())
                    high = std::floor(bounds.value(QLatin1String("max")).toDouble());
            }
            high = std::max(low, high);
            const double first = std::clamp(double(counts.low), low, high);
            const double last = std::clamp(double(counts.high()), low, high);
            if (!fitsChest(first, last))
                return refusal(what, first, last);
            Distribution next;
            next.low = int(first);
            next.p.fill(0.0, int(last - first) + 1);
            for (int i = 0; i < counts.p.size(); ++i)
                next.p[int(std::clamp(double(counts.low + i), low, high) - first)] += counts.p[i];
            counts = next;
        }
    }
    Reading out;
    out.values = counts;
    return out;
}

// What an item entry leaves in the chest, as its functions (the entry's,
// then its pool's, in order) make it: the fields of ItemOdds that name it,
// joined into one key so that equal results add up.
QString resultKey(const QString& item, const QJsonArray& entryFunctions, const QJsonArray& poolFunctions)
{
    QString id = item;
    QString potion;
    QString nameKey;
    for (const QJsonArray& functions : {entryFunctions, poolFunctions}) {
        for (const QJsonValue& value : functions) {
            const QJsonObject function = value.toObject();
            const QString kind = withNamespace(function.value(QLatin1String("function")).toString());
            if (kind == QLatin1String("minecraft:enchant_randomly") || kind == QLatin1String("minecraft:enchant_with_levels")) {
                // The game turns a book it enchants into an enchanted book.
                if (id == QLatin1String("minecraft:book"))
                    id = QStringLiteral("minecraft:enchanted_book");
            } else if (kind == QLatin1String("minecraft:exploration_map")) {
                // Only an empty map becomes an explorer map.
                if (id == QLatin1String("minecraft:map"))
                    id = QStringLiteral("minecraft:filled_map");
            } else if (kind == QLatin1String("minecraft:set_potion")) {
                potion = withNamespace(function.value(QLatin1String("id")).toString());
            } else if (kind == QLatin1String("minecraft:set_name")) {
                // A text component: an object, or (in older data) its JSON as a string.
                const QJsonValue name = function.value(QLatin1String("name"));
                const QJsonObject text = name.isObject() ? name.toObject()
                                                         : QJsonDocument::fromJson(name.toString().toUtf8()).object();
                nameKey = text.value(QLatin1String("translate")).toString();
            }
        }
    }
    return id + QLatin1Char('\n') + potion + QLatin1Char('\n') + nameKey;
}

// What one run of a table or one pick of a candidate gives of one item.
struct Share {
    double absent = 1; // chance that the item does not appear
    double mean = 0;
    int min = 0;
    int max = 0;
    bool any = false;
    QString refused;   // the odds cannot be worked out: why
};

// Takes in the stack range and a refusal of `from`.
void widen(Share* into, const Share& from)
{
    if (from.any) {
        into->min = into->any ? std::min(into->min, from.min) : from.min;
        into->max = into->any ? std::max(into->max, from.max) : from.max;
        into->any = true;
    }
    if (into->refused.isEmpty())
        into->refused = from.refused;
}

// One roll of a pool, for one item.
struct Roll {
    double present = 0; // chance that the roll gives it
    double mean = 0;
    Share seen;         // the stack range and a refusal of what gave it
};

// The shares of every item a table (or one candidate) can give, the items
// in the order they are first named.
struct Shares {
    QStringList order;
    QHash<QString, Share> byItem;

    void add(const QString& id, const Share& share)
    {
        if (!byItem.contains(id))
            order.append(id);
        byItem.insert(id, share);
    }
};

struct Candidate {
    double weight = 1;
    QString item;                  // an item entry
    Share itemShare;               // what one pick of it gives
    bool runsTable = false;        // an entry that runs another table
    QJsonObject table;
    QString tableName;             // empty for a table given inline
};

class Calculator {
public:
    explicit Calculator(const QHash<QString, QJsonObject>& tables) : m_tables(tables) {}

    QVector<ItemOdds> run(const QJsonObject& table, const QString& name)
    {
        const Shares all = tableShares(table, name, 0);
        QVector<ItemOdds> out;
        for (const QString& id : all.order) {
            const Share share = all.byItem.value(id);
            ItemOdds odds;
            const QStringList parts = id.split(QLatin1Char('\n'));
            odds.id = parts.value(0);
            odds.potion = parts.value(1);
            odds.nameKey = parts.value(2);
            if (!share.refused.isEmpty()) {
                odds.refused = share.refused;
            } else {
                if (!share.any || share.absent >= 1.0)
                    continue;
                odds.chance = 1.0 - share.absent;
                odds.mean = share.mean;
                odds.min = share.min;
                odds.max = share.max;
            }
            out.append(odds);
        }
        return out;
    }

private:
    // The table an entry runs: 1.20.5 and later name it in "value" (or
    // give it inline), earlier versions in "name". Empty when unknown;
    // `name` gets the name under "chests/" of one given by name.
    QJsonObject referenced(const QJsonObject& entry, QString* name) const
    {
        const QJsonValue value = entry.contains(QLatin1String("value")) ? entry.value(QLatin1String("value"))
                                                                          : entry.value(QLatin1String("name"));
        if (value.isObject())
            return value.toObject();
        const QString full = withNamespace(value.toString());
        const QString prefix = QStringLiteral("minecraft:chests/");
        if (!full.startsWith(prefix))
            return QJsonObject();
        *name = full.mid(prefix.size());
        return m_tables.value(*name);
    }

    // One pick of an item entry with these stack counts.
    static Share shareOfCounts(const Reading& counts)
    {
        Share part;
        if (!counts.refused.isEmpty()) {
            part.refused = counts.refused;
            return part;
        }
        part.absent = 0;
        const Distribution& d = counts.values;
        for (int i = 0; i < d.p.size(); ++i) {
            const int count = d.low + i;
            if (count <= 0) {
                part.absent += d.p[i]; // an empty stack is never placed
                continue;
            }
            part.mean += count * d.p[i];
            if (d.p[i] > 0) {
                part.min = part.any ? std::min(part.min, count) : count;
                part.max = part.any ? std::max(part.max, count) : count;
                part.any = true;
            }
        }
        return part;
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
        if (type == QLatin1String("minecraft:group") || type == QLatin1String("minecraft:sequence")) {
            for (const QJsonValue& child : children)
                candidatesOf(child.toObject(), poolFunctions, out);
            return;
        }
        Candidate c;
        c.weight = entry.contains(QLatin1String("weight")) ? std::floor(entry.value(QLatin1String("weight")).toDouble()) : 1;
        if (c.weight <= 0)
            return;
        if (type == QLatin1String("minecraft:item")) {
            c.item = resultKey(withNamespace(entry.value(QLatin1String("name")).toString()),
                               entry.value(QLatin1String("functions")).toArray(), poolFunctions);
            Reading counts = countsAfter(Distribution::single(1), entry.value(QLatin1String("functions")).toArray());
            if (counts.refused.isEmpty())
                counts = countsAfter(counts.values, poolFunctions);
            c.itemShare = shareOfCounts(counts);
        } else if (type == QLatin1String("minecraft:loot_table")) {
            c.table = referenced(entry, &c.tableName);
            c.runsTable = !c.table.isEmpty();
        }
        // Empty entries, tags and anything else take their share of the
        // weight and give nothing counted here.
        out->append(c);
    }

    // A pool that runs only by chance ("random_chance" as its condition).
    static double poolChance(const QJsonObject& pool)
    {
        double chance = 1;
        for (const QJsonValue& value : pool.value(QLatin1String("conditions")).toArray()) {
            const QJsonObject condition = value.toObject();
            if (withNamespace(condition.value(QLatin1String("condition")).toString()) == QLatin1String("minecraft:random_chance")
                && condition.value(QLatin1String("chance")).isDouble())
                chance *= std::clamp(condition.value(QLatin1String("chance")).toDouble(), 0.0, 1.0);
        }
        return chance;
    }

    // A named table is worked out once per depth and reused; one already
    // being worked out further up gives nothing, as the game's own loop
    // check leaves it out.
    Shares tableShares(const QJsonObject& table, const QString& name, int depth)
    {
        if (depth > kMaxDepth)
            return Shares();
        if (name.isEmpty())
            return poolShares(table, depth);
        if (m_running.contains(name))
            return Shares();
        const QPair<QString, int> key(name, depth);
        const auto known = m_done.constFind(key);
        if (known != m_done.constEnd())
            return *known;
        m_running.insert(name);
        const Shares shares = poolShares(table, depth);
        m_running.remove(name);
        m_done.insert(key, shares);
        return shares;
    }

    Shares poolShares(const QJsonObject& table, int depth)
    {
        Shares total;
        for (const QJsonValue& poolValue : table.value(QLatin1String("pools")).toArray()) {
            const QJsonObject pool = poolValue.toObject();
            QVector<Candidate> candidates;
            for (const QJsonValue& entry : pool.value(QLatin1String("entries")).toArray())
                candidatesOf(entry.toObject(), pool.value(QLatin1String("functions")).toArray(), &candidates);
            double weights = 0;
            for (const Candidate& c : qAsConst(candidates))
                weights += c.weight;
            if (weights <= 0)
                continue;
            // What one pick of each candidate gives; a table the pool names
            // more than once is one candidate with the weights added.
            QVector<double> picks;
            QVector<Shares> parts;
            QHash<QString, int> tableAt;
            for (const Candidate& c : qAsConst(candidates)) {
                const double pick = c.weight / weights;
                if (!c.item.isEmpty()) {
                    Shares part;
                    part.add(c.item, c.itemShare);
                    parts.append(part);
                } else if (c.runsTable) {
                    if (!c.tableName.isEmpty() && tableAt.contains(c.tableName)) {
                        picks[tableAt.value(c.tableName)] += pick;
                        continue;
                    }
                    if (!c.tableName.isEmpty())
                        tableAt.insert(c.tableName, parts.size());
                    parts.append(tableShares(c.table, c.tableName, depth + 1));
                } else {
                    continue; // gives nothing counted
                }
                picks.append(pick);
            }
            // One roll: the chance each item is there, and the count it
            // gives on average.
            QStringList items;
            QHash<QString, Roll> roll;
            for (int i = 0; i < parts.size(); ++i) {
                for (const QString& id : qAsConst(parts[i].order)) {
                    const Share part = parts[i].byItem.value(id);
                    if (!roll.contains(id))
                        items.append(id);
                    Roll& r = roll[id];
                    r.present += picks[i] * (1 - part.absent);
                    r.mean += picks[i] * part.mean;
                    widen(&r.seen, part);
                }
            }
            const Reading rollCounts = integerOf(pool.value(QLatin1String("rolls")), QStringLiteral("抽取次数"));
            const double chance = poolChance(pool);
            for (const QString& id : qAsConst(items)) {
                const Roll& r = roll[id];
                if (!total.byItem.contains(id))
                    total.add(id, Share());
                Share& sum = total.byItem[id];
                widen(&sum, r.seen);
                if (sum.refused.isEmpty())
                    sum.refused = rollCounts.refused;
                if (!sum.refused.isEmpty())
                    continue;
                const double rollAbsent = 1 - r.present;
                double poolAbsent = 0;
                double rolls = 0;
                const Distribution& times = rollCounts.values;
                for (int i = 0; i < times.p.size(); ++i) {
                    const int n = std::max(0, times.low + i);
                    poolAbsent += times.p[i] * std::pow(rollAbsent, n);
                    rolls += times.p[i] * n;
                }
                sum.absent *= (1 - chance) + chance * poolAbsent;
                sum.mean += chance * rolls * r.mean;
            }
        }
        return total;
    }

    const QHash<QString, QJsonObject>& m_tables;
    QSet<QString> m_running;                   // named tables on the current chain of references
    QHash<QPair<QString, int>, Shares> m_done; // by name and depth
};

} // namespace

QVector<ItemOdds> odds(const QJsonObject& table, const QHash<QString, QJsonObject>& tables, const QString& name)
{
    return Calculator(tables).run(table, name);
}

} // namespace chestloot
