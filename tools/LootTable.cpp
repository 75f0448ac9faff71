/*
 * Holds a fixed table of chest loot per structure and turns its rows into display text. A caller
 * first finds an entry by a text that contains its key, then asks for the rows in order of
 * expected amount, then formats each row with the entry's chest count. The table is the only
 * shared state and is handed out as const; sorting works on a copy, so its own order stays as
 * written. Nothing here reads game files: changing a figure means editing the table.
 */
#include "tools/LootTable.h"

#include <algorithm>

// Each entry reads as key, average number of chests, rows; each row as item name, chance as a
// fraction, smallest and largest stack. The bread row of the first entry thus means a 66 % chance
// per chest of one to three loaves. The values fill the struct fields by position, so reordering
// the fields of LootRow or LootStructure would silently shift numbers such as min and max. The
// static local is initialised once, on the first call, and C++ makes that initialisation
// thread-safe. Entry order matters only for ties in findLootStructure, row order only for ties in
// sortedLootRows.
const QVector<LootStructure>& lootStructures()
{
    // Chances and ranges gathered from the game wiki's loot tables, rounded
    // to what a player can plan with.
    static const QVector<LootStructure> table = {
        {QStringLiteral("村庄"), 3, {
            {QStringLiteral("面包"), 0.66, 1, 3},
            {QStringLiteral("苹果"), 0.55, 1, 3},
            {QStringLiteral("铁锭"), 0.32, 1, 3},
            {QStringLiteral("金锭"), 0.12, 1, 2},
            {QStringLiteral("绿宝石"), 0.08, 1, 2},
            {QStringLiteral("小麦"), 0.45, 1, 4},
            {QStringLiteral("马铃薯"), 0.30, 1, 3},
            {QStringLiteral("胡萝卜"), 0.30, 1, 3},
            {QStringLiteral("煤炭"), 0.28, 1, 3},
            {QStringLiteral("铁镐"), 0.05, 1, 1},
            {QStringLiteral("铁剑"), 0.04, 1, 1},
            {QStringLiteral("铁头盔"), 0.04, 1, 1},
            {QStringLiteral("橡木原木"), 0.25, 1, 5}}},
        {QStringLiteral("沙漠神殿"), 4, {
            {QStringLiteral("钻石"), 0.13, 1, 3},
            {QStringLiteral("金锭"), 0.25, 1, 4},
            {QStringLiteral("铁锭"), 0.30, 1, 5},
            {QStringLiteral("绿宝石"), 0.10, 1, 3},
            {QStringLiteral("金马铠"), 0.08, 1, 1},
            {QStringLiteral("钻石马铠"), 0.04, 1, 1},
            {QStringLiteral("附魔书"), 0.20, 1, 1},
            {QStringLiteral("鞍"), 0.12, 1, 1},
            {QStringLiteral("火药"), 0.30, 1, 4},
            {QStringLiteral("骨头"), 0.30, 1, 4},
            {QStringLiteral("腐肉"), 0.30, 1, 4},
            {QStringLiteral("TNT"), 0.12, 1, 2}}},
        {QStringLiteral("丛林神庙"), 3, {
            {QStringLiteral("钻石"), 0.12, 1, 3},
            {QStringLiteral("金锭"), 0.22, 1, 3},
            {QStringLiteral("铁锭"), 0.28, 1, 4},
            {QStringLiteral("绿宝石"), 0.08, 1, 2},
            {QStringLiteral("竹子"), 0.35, 1, 4},
            {QStringLiteral("可可豆"), 0.25, 1, 3},
            {QStringLiteral("箭"), 0.28, 1, 5},
            {QStringLiteral("骨头"), 0.28, 2, 5},
            {QStringLiteral("腐肉"), 0.28, 2, 5},
            {QStringLiteral("附魔书"), 0.18, 1, 1},
            {QStringLiteral("金马铠"), 0.06, 1, 1}}},
        {QStringLiteral("废弃矿井"), 5, {
            {QStringLiteral("铁锭"), 0.30, 1, 4},
            {QStringLiteral("金锭"), 0.15, 1, 3},
            {QStringLiteral("钻石"), 0.06, 1, 2},
            {QStringLiteral("绿宝石"), 0.05, 1, 2},
            {QStringLiteral("铁镐"), 0.10, 1, 1},
            {QStringLiteral("金苹果"), 0.04, 1, 1},
            {QStringLiteral("附魔书"), 0.10, 1, 1},
            {QStringLiteral("铁轨"), 0.40, 2, 6},
            {QStringLiteral("火把"), 0.35, 1, 4},
            {QStringLiteral("面包"), 0.30, 1, 3},
            {QStringLiteral("煤炭"), 0.30, 1, 4},
            {QStringLiteral("青金石"), 0.10, 1, 3}}},
        {QStringLiteral("要塞"), 6, {
            {QStringLiteral("铁锭"), 0.35, 1, 5},
            {QStringLiteral("金锭"), 0.20, 1, 3},
            {QStringLiteral("钻石"), 0.10, 1, 3},
            {QStringLiteral("绿宝石"), 0.08, 1, 2},
            {QStringLiteral("铁剑"), 0.10, 1, 1},
            {QStringLiteral("金苹果"), 0.05, 1, 1},
            {QStringLiteral("附魔书"), 0.15, 1, 1},
            {QStringLiteral("末影珍珠"), 0.10, 1, 1},
            {QStringLiteral("红石"), 0.25, 1, 4},
            {QStringLiteral("铁马铠"), 0.06, 1, 1},
            {QStringLiteral("金马铠"), 0.06, 1, 1},
            {QStringLiteral("钻石马铠"), 0.03, 1, 1},
            {QStringLiteral("面包"), 0.30, 1, 3},
            {QStringLiteral("苹果"), 0.25, 1, 3}}},
        {QStringLiteral("林地府邸"), 4, {
            {QStringLiteral("钻石"), 0.12, 1, 3},
            {QStringLiteral("金锭"), 0.20, 1, 4},
            {QStringLiteral("铁锭"), 0.28, 1, 5},
            {QStringLiteral("绿宝石"), 0.10, 1, 3},
            {QStringLiteral("附魔书"), 0.20, 1, 1},
            {QStringLiteral("金苹果"), 0.06, 1, 1},
            {QStringLiteral("钻石剑"), 0.04, 1, 1},
            {QStringLiteral("锁链胸甲"), 0.08, 1, 1},
            {QStringLiteral("铁斧"), 0.10, 1, 1},
            {QStringLiteral("面包"), 0.30, 1, 5},
            {QStringLiteral("唱片"), 0.04, 1, 1}}},
        {QStringLiteral("海底神殿"), 6, {
            {QStringLiteral("金锭"), 0.35, 1, 5},
            {QStringLiteral("铁锭"), 0.28, 1, 4},
            {QStringLiteral("绿宝石"), 0.10, 1, 3},
            {QStringLiteral("湿海绵"), 0.60, 1, 3},
            {QStringLiteral("金块"), 0.08, 1, 1},
            {QStringLiteral("海晶碎片"), 0.45, 2, 8},
            {QStringLiteral("海晶砂粒"), 0.30, 1, 5},
            {QStringLiteral("钻石"), 0.05, 1, 2}}},
        {QStringLiteral("沉船"), 3, {
            {QStringLiteral("铁锭"), 0.35, 1, 4},
            {QStringLiteral("金锭"), 0.18, 1, 3},
            {QStringLiteral("绿宝石"), 0.08, 1, 2},
            {QStringLiteral("钻石"), 0.04, 1, 1},
            {QStringLiteral("铁剑"), 0.10, 1, 1},
            {QStringLiteral("金苹果"), 0.04, 1, 1},
            {QStringLiteral("附魔书"), 0.12, 1, 1},
            {QStringLiteral("藏宝图"), 0.25, 1, 1},
            {QStringLiteral("皮革"), 0.30, 2, 6},
            {QStringLiteral("纸张"), 0.30, 2, 6},
            {QStringLiteral("书"), 0.20, 1, 3}}},
        {QStringLiteral("埋藏的宝藏"), 1, {
            {QStringLiteral("钻石"), 0.35, 1, 3},
            {QStringLiteral("金锭"), 0.45, 1, 4},
            {QStringLiteral("铁锭"), 0.40, 1, 5},
            {QStringLiteral("绿宝石"), 0.20, 1, 3},
            {QStringLiteral("TNT"), 0.25, 1, 2},
            {QStringLiteral("火药"), 0.30, 1, 3},
            {QStringLiteral("铁剑"), 0.15, 1, 1},
            {QStringLiteral("金苹果"), 0.10, 1, 1},
            {QStringLiteral("附魔书"), 0.20, 1, 1}}},
        {QStringLiteral("堡垒遗迹"), 4, {
            {QStringLiteral("下界合金锭"), 0.08, 1, 1},
            {QStringLiteral("金锭"), 0.45, 2, 6},
            {QStringLiteral("金块"), 0.12, 1, 3},
            {QStringLiteral("钻石"), 0.10, 1, 3},
            {QStringLiteral("附魔书"), 0.18, 1, 1},
            {QStringLiteral("金苹果"), 0.06, 1, 1},
            {QStringLiteral("锁链"), 0.25, 2, 6},
            {QStringLiteral("黑石"), 0.40, 2, 8},
            {QStringLiteral("箭"), 0.30, 2, 8},
            {QStringLiteral("皮革"), 0.25, 2, 6}}},
        {QStringLiteral("下界要塞"), 4, {
            {QStringLiteral("钻石"), 0.12, 1, 3},
            {QStringLiteral("金锭"), 0.30, 1, 4},
            {QStringLiteral("铁锭"), 0.25, 1, 4},
            {QStringLiteral("金马铠"), 0.08, 1, 1},
            {QStringLiteral("钻石马铠"), 0.04, 1, 1},
            {QStringLiteral("附魔书"), 0.18, 1, 1},
            {QStringLiteral("鞍"), 0.10, 1, 1},
            {QStringLiteral("金剑"), 0.08, 1, 1},
            {QStringLiteral("金胸甲"), 0.08, 1, 1},
            {QStringLiteral("下界石英"), 0.40, 2, 8},
            {QStringLiteral("火药"), 0.25, 1, 4},
            {QStringLiteral("下界疣"), 0.20, 2, 6}}},
        {QStringLiteral("末地城"), 5, {
            {QStringLiteral("钻石"), 0.18, 1, 4},
            {QStringLiteral("铁锭"), 0.30, 1, 5},
            {QStringLiteral("金锭"), 0.25, 1, 4},
            {QStringLiteral("绿宝石"), 0.10, 1, 3},
            {QStringLiteral("附魔书"), 0.25, 1, 1},
            {QStringLiteral("钻石剑"), 0.08, 1, 1},
            {QStringLiteral("钻石盔甲"), 0.06, 1, 1},
            {QStringLiteral("铁马铠"), 0.08, 1, 1},
            {QStringLiteral("金马铠"), 0.08, 1, 1},
            {QStringLiteral("鞍"), 0.12, 1, 1},
            {QStringLiteral("末影珍珠"), 0.20, 1, 3}}},
        {QStringLiteral("远古城市"), 5, {
            {QStringLiteral("附魔金苹果"), 0.06, 1, 1},
            {QStringLiteral("回响碎片"), 0.35, 1, 3},
            {QStringLiteral("唱片"), 0.10, 1, 1},
            {QStringLiteral("钻石"), 0.20, 1, 4},
            {QStringLiteral("铁锭"), 0.35, 1, 5},
            {QStringLiteral("金锭"), 0.25, 1, 4},
            {QStringLiteral("绿宝石"), 0.12, 1, 3},
            {QStringLiteral("附魔书"), 0.25, 1, 1},
            {QStringLiteral("迅捷潜行附魔书"), 0.08, 1, 1},
            {QStringLiteral("紫水晶碎片"), 0.30, 2, 6}}},
        {QStringLiteral("前哨站"), 3, {
            {QStringLiteral("铁锭"), 0.30, 1, 4},
            {QStringLiteral("金锭"), 0.15, 1, 3},
            {QStringLiteral("绿宝石"), 0.12, 1, 3},
            {QStringLiteral("十字弓"), 0.12, 1, 1},
            {QStringLiteral("箭"), 0.35, 2, 6},
            {QStringLiteral("铁斧"), 0.10, 1, 1},
            {QStringLiteral("马铃薯"), 0.35, 1, 4},
            {QStringLiteral("胡萝卜"), 0.30, 1, 4},
            {QStringLiteral("小麦"), 0.30, 1, 5}}},
        {QStringLiteral("古迹废墟"), 4, {
            {QStringLiteral("铁锭"), 0.30, 1, 4},
            {QStringLiteral("金锭"), 0.20, 1, 3},
            {QStringLiteral("绿宝石"), 0.10, 1, 2},
            {QStringLiteral("钻石"), 0.06, 1, 1},
            {QStringLiteral("附魔书"), 0.15, 1, 1},
            {QStringLiteral("陶片"), 0.35, 1, 2},
            {QStringLiteral("铁斧"), 0.08, 1, 1},
            {QStringLiteral("煤炭"), 0.30, 1, 4}}},
        {QStringLiteral("试炼密室"), 3, {
            {QStringLiteral("钻石"), 0.12, 1, 2},
            {QStringLiteral("绿宝石"), 0.10, 1, 2},
            {QStringLiteral("铁锭"), 0.30, 1, 3},
            {QStringLiteral("金锭"), 0.20, 1, 3},
            {QStringLiteral("附魔书"), 0.20, 1, 1},
            {QStringLiteral("铁马铠"), 0.06, 1, 1},
            {QStringLiteral("金马铠"), 0.06, 1, 1},
            {QStringLiteral("钻石马铠"), 0.04, 1, 1},
            {QStringLiteral("风弹"), 0.30, 2, 6}}},
        {QStringLiteral("雪屋"), 1, {
            {QStringLiteral("金苹果"), 0.35, 1, 1},
            {QStringLiteral("金锭"), 0.40, 1, 3},
            {QStringLiteral("铁锭"), 0.30, 1, 3},
            {QStringLiteral("煤炭"), 0.35, 1, 4},
            {QStringLiteral("腐肉"), 0.30, 1, 4},
            {QStringLiteral("附魔书"), 0.15, 1, 1}}},
        {QStringLiteral("沼泽小屋"), 1, {
            {QStringLiteral("红石"), 0.35, 1, 4},
            {QStringLiteral("火药"), 0.30, 1, 4},
            {QStringLiteral("蜘蛛眼"), 0.30, 1, 3},
            {QStringLiteral("糖"), 0.25, 1, 3},
            {QStringLiteral("萤石粉"), 0.15, 1, 3},
            {QStringLiteral("玻璃瓶"), 0.20, 1, 3},
            {QStringLiteral("附魔书"), 0.10, 1, 1}}},
    };
    // The reference, and pointers to entries inside it, stay valid until static objects are
    // destroyed at program exit, because the vector is const and never reallocates.
    return table;
}

// Scans all entries and keeps the best match so far, so the text may carry more than the bare
// name, such as coordinates after it. Callers must check for null, which is also the result for an
// empty text, as no key is empty. The returned entry belongs to the table and must not be deleted.
const LootStructure* findLootStructure(const QString& text)
{
    const LootStructure* best = nullptr;
    for (const LootStructure& entry : lootStructures()) {
        // The test asks whether the text contains the key, not the reverse: a shortened structure
        // name finds nothing.
        if (!text.contains(entry.key, Qt::CaseSensitive))
            continue;
        // Length decides because one key can be part of another. The text "下界要塞" contains both
        // "要塞" (2 characters) and "下界要塞" (4); the shorter one stands earlier in the table, so
        // stopping at the first match would show the wrong chests. The strict comparison keeps the
        // earlier entry when lengths are equal.
        if (!best || entry.key.size() > best->key.size())
            best = &entry;
    }
    return best;
}

namespace {

// Sort key of a row: twice its expected amount per chest. The missing factor of one half is the
// same for all rows and cannot change their order, and neither can the chest count, which is
// shared by the whole structure.
double weight(const LootRow& row)
{
    // For bread in the first entry this is (1 + 3) × 0.66 = 2.64; for an item with chance 0.05 and
    // a single-piece stack it is 2 × 0.05 = 0.1.
    return double(row.min + row.max) * row.chance;
}

} // namespace

// Orders by expected amount, not by chance alone. In the first entry oak logs have chance 0.25 and
// iron ingots 0.32, yet logs come first: 6 × 0.25 = 1.5 against 4 × 0.32 = 1.28.
QVector<LootRow> sortedLootRows(const LootStructure& structure)
{
    // The copy shares its data with the table until the non-const begin() below detaches it, so
    // the sort never touches the table itself.
    QVector<LootRow> rows = structure.rows;
    // Stability gives ties a fixed order: potatoes and carrots of the first entry both weigh 4 ×
    // 0.30 = 1.2 and stay in that sequence. The comparison has to remain strict, since the sort
    // requires that equal rows do not count as less than each other.
    std::stable_sort(rows.begin(), rows.end(), [](const LootRow& a, const LootRow& b) { return weight(a) > weight(b); });
    return rows;
}

// Formats one row without looking anything up; the chest count is passed in because a row does not
// know its structure. For bread with 3 chests the cells after the name are "66.0%", "1 – 3",
// "1.32" and "3.96".
QStringList lootCells(const LootRow& row, int chests)
{
    // Chance times the middle of the stack range, which takes sizes to be spread evenly between
    // min and max. Bread gives 4 × 0.66 × 0.5 = 1.32. Multiplying by 0.5 as a double keeps half
    // pieces: a range of 1 to 4 averages 2.5, where integer division would give 2.
    const double perChest = double(row.min + row.max) * row.chance * 0.5;
    // A fixed stack size shows as one number, so 1 to 1 reads "1" and not "1 – 1".
    const QString range = row.min == row.max ? QString::number(row.min)
                                             : QStringLiteral("%1 – %2").arg(row.min).arg(row.max);
    // The order must match the column headers of the dialog. In the chance format only "%1" is a
    // placeholder; the second percent sign has no digit after it and stays as text. The structure
    // total multiplies the unrounded value, so it can differ slightly from the rounded per-chest
    // figure times the chest count.
    return {row.item,
            QStringLiteral("%1%").arg(100.0 * row.chance, 0, 'f', 1),
            range,
            QString::number(perChest, 'f', 2),
            QString::number(double(chests) * perChest, 'f', 2)};
}
