/*
 * Maps a structure name to its chest loot tables and turns the computed odds into rows and cell
 * texts. A caller finds the structure, filters the available table names through its patterns,
 * computes the rows of each table and formats each row. Naming can happen while the rows are
 * computed or afterwards, because a row keeps the potion and name key next to the item id. The
 * only shared state is constant lookup tables built on first use.
 */
#include "tools/items/LootTable.h"

#include "tools/items/ChestLootOdds.h"

#include <algorithm>

const QVector<LootStructure>& lootStructures()
{
    // The chests per structure are rough figures a player can plan with; the
    // game's data does not give them.
    static const QVector<LootStructure> table = {
        {QStringLiteral("村庄"), 3, {QStringLiteral("village/"), QStringLiteral("village_")}, QString()},
        {QStringLiteral("沙漠神殿"), 4, {QStringLiteral("desert_pyramid")}, QString()},
        {QStringLiteral("丛林神庙"), 3, {QStringLiteral("jungle_temple")}, QString()},
        {QStringLiteral("废弃矿井"), 5, {QStringLiteral("abandoned_mineshaft")}, QString()},
        {QStringLiteral("要塞"), 6, {QStringLiteral("stronghold_")}, QString()},
        {QStringLiteral("林地府邸"), 4, {QStringLiteral("woodland_mansion")}, QString()},
        {QStringLiteral("海底神殿"), 0, {},
         QStringLiteral("海底神殿里没有战利品箱子（宝藏是金块和湿海绵），所以没有箱子战利品可算。")},
        {QStringLiteral("沉船"), 3, {QStringLiteral("shipwreck_")}, QString()},
        {QStringLiteral("埋藏的宝藏"), 1, {QStringLiteral("buried_treasure")}, QString()},
        {QStringLiteral("堡垒遗迹"), 4, {QStringLiteral("bastion_")}, QString()},
        {QStringLiteral("下界要塞"), 4, {QStringLiteral("nether_bridge")}, QString()},
        {QStringLiteral("末地城"), 5, {QStringLiteral("end_city_treasure")}, QString()},
        {QStringLiteral("远古城市"), 5, {QStringLiteral("ancient_city"), QStringLiteral("ancient_city_")}, QString()},
        {QStringLiteral("前哨站"), 3, {QStringLiteral("pillager_outpost")}, QString()},
        {QStringLiteral("古迹废墟"), 0, {},
         QStringLiteral("古迹废墟的物品要用刷子清理可疑的沙砾和可疑的沙子得到，不在箱子里，所以没有箱子战利品可算。")},
        // Vaults hand out the reward tables; only the chambers' chests and
        // barrels are chests here.
        {QStringLiteral("试炼密室"), 3, {QStringLiteral("trial_chambers/"), QStringLiteral("!trial_chambers/reward")},
         QString()},
        {QStringLiteral("雪屋"), 1, {QStringLiteral("igloo_chest")}, QString()},
        {QStringLiteral("沼泽小屋"), 0, {}, QStringLiteral("沼泽小屋里没有箱子，所以没有箱子战利品可算。")},
        // Every ruined portal, in the overworld or the nether, has one chest;
        // underwater ruins have a varying number.
        {QStringLiteral("废弃传送门"), 1, {QStringLiteral("ruined_portal")}, QString()},
        {QStringLiteral("传送门遗迹"), 1, {QStringLiteral("ruined_portal")}, QString()},
        {QStringLiteral("海底废墟"), 0, {QStringLiteral("underwater_ruin_")}, QString()},
    };
    // The table lives until the program ends, so pointers to its entries, as findLootStructure
    // returns them, can be kept.
    return table;
}

const LootStructure* findLootStructure(const QString& text)
{
    const LootStructure* best = nullptr;
    for (const LootStructure& entry : lootStructures()) {
        if (!text.contains(entry.key, Qt::CaseSensitive))
            continue;
        // Keys can contain one another: a text with "下界要塞" also contains "要塞". The longer key must
        // win, or a nether fortress would show stronghold loot. The strict comparison keeps the
        // earlier entry on a tie.
        if (!best || entry.key.size() > best->key.size())
            best = &entry;
    }
    return best;
}

QStringList lootTablesOf(const LootStructure& structure, const QStringList& available)
{
    const auto matches = [](const QString& pattern, const QString& name) {
        // A pattern without a closing "/" or "_" must equal the whole name. That is why the
        // ancient city lists both "ancient_city" and "ancient_city_": neither form covers the
        // other's names.
        const bool prefix = pattern.endsWith(QLatin1Char('/')) || pattern.endsWith(QLatin1Char('_'));
        return prefix ? name.startsWith(pattern) : name == pattern;
    };
    QStringList out;
    for (const QString& name : available) {
        // Both flags are collected over all the patterns before deciding, so an exclusion wins
        // wherever it stands in the list. "trial_chambers/reward_common" is taken by
        // "trial_chambers/" and left out by "!trial_chambers/reward".
        bool taken = false;
        bool left = false;
        for (const QString& pattern : structure.tables) {
            // What follows "!" is matched as a prefix, even without a closing "/" or "_".
            if (pattern.startsWith(QLatin1Char('!')))
                left = left || name.startsWith(pattern.mid(1));
            else
                taken = taken || matches(pattern, name);
        }
        if (taken && !left)
            out.append(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

QVector<LootRow> chestLootRows(const QString& table, const QHash<QString, QJsonObject>& tables,
                               const std::function<QString(const QString&)>& itemName)
{
    QVector<LootRow> rows;
    // A name missing from `tables` yields an empty object here, not an error.
    for (const chestloot::ItemOdds& odds : chestloot::odds(tables.value(table), tables, table)) {
        LootRow row;
        // lootItemName expects an id, so rows named here must not be passed through it again. Rows
        // left with ids can be named later from the potion and name key copied below.
        row.item = itemName ? lootItemName(odds.id, odds.potion, odds.nameKey, itemName) : odds.id;
        row.potion = odds.potion;
        row.nameKey = odds.nameKey;
        row.chance = odds.chance;
        row.min = odds.min;
        row.max = odds.max;
        row.mean = odds.mean;
        row.refused = odds.refused;
        rows.append(row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const LootRow& a, const LootRow& b) {
        // Refused rows carry a mean of 0, so comparing means alone would mix them with rows whose
        // expectation really is 0.
        if (a.refused.isEmpty() != b.refused.isEmpty())
            return a.refused.isEmpty();
        return a.mean > b.mean;
    });
    return rows;
}

QString lootItemName(const QString& id, const QString& potion, const QString& nameKey,
                     const std::function<QString(const QString&)>& itemName)
{
    // The names the game's Chinese language file gives these keys.
    static const QHash<QString, QString> mapNames = {
        {QStringLiteral("filled_map.buried_treasure"), QStringLiteral("藏宝图")},
        {QStringLiteral("filled_map.mansion"), QStringLiteral("林地探险家地图")},
        {QStringLiteral("filled_map.monument"), QStringLiteral("海洋探险家地图")},
        {QStringLiteral("filled_map.trial_chambers"), QStringLiteral("试炼探险家地图")},
    };
    // A potion's name is its effect's stem and "药水" ("long_" and
    // "strong_" potions share their base potion's name); the potions
    // without an effect have names of their own.
    static const QHash<QString, QString> stems = {
        {QStringLiteral("healing"), QStringLiteral("治疗")},        {QStringLiteral("harming"), QStringLiteral("伤害")},
        {QStringLiteral("regeneration"), QStringLiteral("再生")},   {QStringLiteral("strength"), QStringLiteral("力量")},
        {QStringLiteral("swiftness"), QStringLiteral("迅捷")},      {QStringLiteral("slowness"), QStringLiteral("缓慢")},
        {QStringLiteral("leaping"), QStringLiteral("跳跃")},        {QStringLiteral("night_vision"), QStringLiteral("夜视")},
        {QStringLiteral("invisibility"), QStringLiteral("隐身")},   {QStringLiteral("fire_resistance"), QStringLiteral("抗火")},
        {QStringLiteral("water_breathing"), QStringLiteral("水肺")}, {QStringLiteral("poison"), QStringLiteral("剧毒")},
        {QStringLiteral("weakness"), QStringLiteral("虚弱")},       {QStringLiteral("slow_falling"), QStringLiteral("缓降")},
        {QStringLiteral("turtle_master"), QStringLiteral("神龟")},  {QStringLiteral("luck"), QStringLiteral("幸运")},
        {QStringLiteral("wind_charged"), QStringLiteral("蓄风")},   {QStringLiteral("weaving"), QStringLiteral("盘丝")},
        {QStringLiteral("oozing"), QStringLiteral("渗浆")},         {QStringLiteral("infested"), QStringLiteral("寄生")},
    };
    static const QHash<QString, QString> plainPotions = {
        {QStringLiteral("water"), QStringLiteral("水瓶")},
        {QStringLiteral("mundane"), QStringLiteral("平凡的药水")},
        {QStringLiteral("thick"), QStringLiteral("浓稠的药水")},
        {QStringLiteral("awkward"), QStringLiteral("粗制的药水")},
    };
    // Worked out up front because several of the returns below need it; `itemName` is therefore
    // called even when a special name wins.
    const QString fallback = itemName ? itemName(id) : id;
    // The name key is tested before the id, otherwise a buried treasure map would end up with the
    // general explorer map name below.
    if (mapNames.contains(nameKey))
        return mapNames.value(nameKey);
    if (id == QLatin1String("minecraft:filled_map"))
        return QStringLiteral("探险家地图");
    if (potion.isEmpty())
        return fallback;
    // Ten is the length of "minecraft:". With the prefix loop below, "minecraft:strong_healing"
    // becomes "healing", whose stem "治疗" gives "治疗药水", or "喷溅型治疗药水" for the splash form.
    QString base = potion.startsWith(QLatin1String("minecraft:")) ? potion.mid(10) : potion;
    for (const char* prefix : {"long_", "strong_"}) {
        if (base.startsWith(QLatin1String(prefix)))
            base = base.mid(int(qstrlen(prefix)));
    }
    const QString stem = stems.value(base);
    // An unknown potion is in neither table and leaves this empty, so the item's ordinary name is
    // used.
    const QString own = stem.isEmpty() ? plainPotions.value(base) : stem + QStringLiteral("药水");
    if (own.isEmpty())
        return fallback;
    if (id == QLatin1String("minecraft:potion"))
        return own;
    // Water bottles have a splash name of their own; the general rule would give "喷溅型水瓶".
    if (id == QLatin1String("minecraft:splash_potion"))
        return base == QLatin1String("water") ? QStringLiteral("喷溅水瓶") : QStringLiteral("喷溅型") + own;
    if (id == QLatin1String("minecraft:lingering_potion"))
        return base == QLatin1String("water") ? QStringLiteral("滞留水瓶") : QStringLiteral("滞留型") + own;
    // Arrows are named from the stem alone. Water, mundane, thick and awkward have no stem, so
    // such arrows fall through to the ordinary name.
    if (id == QLatin1String("minecraft:tipped_arrow") && !stem.isEmpty())
        return stem + QStringLiteral("之箭");
    return fallback;
}

QStringList lootCells(const LootRow& row, int chests)
{
    // The shorter list is also the signal: LootDialog::showRows widens the last cell when there
    // are fewer cells than columns.
    if (!row.refused.isEmpty())
        return {row.item, row.refused};
    const QString range = row.min == row.max ? QString::number(row.min)
                                             : QStringLiteral("%1 – %2").arg(row.min).arg(row.max);
    // The structure figure multiplies the unrounded mean: with a mean of 1/3 and 3 chests the
    // cells read "0.33" and "1.00", not "0.99". A chance of 0.283 reads "28.3%".
    return {row.item,
            QStringLiteral("%1%").arg(100.0 * row.chance, 0, 'f', 1),
            range,
            QString::number(row.mean, 'f', 2),
            chests > 0 ? QString::number(double(chests) * row.mean, 'f', 2) : QStringLiteral("—")};
}
