/*
 * Turns a recipe's type string into a station label, a filter number and a slot layout, and
 * decides which items a search lists. The functions keep no state between calls; recipes and the
 * store come in as arguments. Label, filter and layout each test the type on their own, so a new
 * type has to be considered in each of them. A type none of them knows gets the special label,
 * filter 0 and the 3 × 3 grid.
 */
#include "tools/items/CraftRecipeRules.h"

#include <QSet>

#include <algorithm>

namespace craftrules {

namespace {

// isCooking looks here, and through it the filter and the slot layout. stationText names the four
// stations separately and needs its own branch for an added type.
const QString kCooking[] = {QStringLiteral("smelting"), QStringLiteral("blasting"), QStringLiteral("smoking"),
                            QStringLiteral("campfire_cooking")};

// The prefix covers both smithing_transform and smithing_trim.
bool startsWithSmithing(const QString& type)
{
    return type.startsWith(QLatin1String("smithing"), Qt::CaseSensitive);
}

} // namespace

QString stationText(const QString& type)
{
    if (type == QLatin1String("shaped") || type == QLatin1String("shapeless"))
        return QStringLiteral("工作台");
    if (type == QLatin1String("smelting"))
        return QStringLiteral("熔炉");
    if (type == QLatin1String("blasting"))
        return QStringLiteral("高炉");
    if (type == QLatin1String("smoking"))
        return QStringLiteral("烟熏炉");
    if (type == QLatin1String("campfire_cooking"))
        return QStringLiteral("营火");
    if (type == QLatin1String("stonecutting"))
        return QStringLiteral("切石机");
    if (type == QLatin1String("smithing_transform"))
        return QStringLiteral("锻造台");
    if (type == QLatin1String("smithing_trim"))
        return QStringLiteral("锻造台 · 盔甲纹饰");
    return QStringLiteral("特殊合成");
}

int stationFilter(const QString& type)
{
    // Special recipes share the crafting table's filter entry, though slotsOf gives them no slots.
    if (type == QLatin1String("shaped") || type == QLatin1String("shapeless") || type == QLatin1String("special"))
        return 1;
    if (isCooking(type))
        return 2;
    if (type == QLatin1String("stonecutting"))
        return 3;
    if (startsWithSmithing(type))
        return 4;
    return 0;
}

bool isCooking(const QString& type)
{
    return std::find(std::begin(kCooking), std::end(kCooking), type) != std::end(kCooking);
}

Slots slotsOf(const QString& type)
{
    if (isCooking(type) || type == QLatin1String("stonecutting"))
        return Slots::One;
    if (startsWithSmithing(type))
        return Slots::Row;
    if (type == QLatin1String("special"))
        return Slots::Special;
    return Slots::Grid;
}

// The source grid has a fixed row length of 3 whatever the width, so row r starts at r * 3. A
// shape 2 wide and 1 high gets offsets 0 and 1, and its entries 0 and 1 land in cells 3 and 4. A
// single column moves to the middle; a width of 2 stays at the left, since (3 - 2) / 2 is 0.
std::array<QString, 9> gridCells(const GameAssets::Recipe& recipe)
{
    if (recipe.type != QLatin1String("shaped"))
        return recipe.grid;
    std::array<QString, 9> cells;
    const int w = std::clamp(recipe.width, 1, 3);
    const int h = std::clamp(recipe.height, 1, 3);
    const int columnOffset = (3 - w) / 2;
    const int rowOffset = (3 - h) / 2;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            cells[size_t((r + rowOffset) * 3 + c + columnOffset)] = recipe.grid[size_t(r * 3 + c)];
    return cells;
}

QString tagShownName(const GameAssets& assets, const QString& tag, int* itemCount)
{
    int count = 0;
    const QString name = assets.tagName(tag, &count);
    if (itemCount)
        *itemCount = count;
    // The store falls back to the id's last part with spaces ("oak logs").
    QString pretty = tag.mid(tag.lastIndexOf(QLatin1Char(':')) + 1);
    pretty.replace(QLatin1Char('_'), QLatin1Char(' '));
    const QStringList members = assets.tagItems(tag);
    // A name equal to the prettified id means the store had nothing better, and only then does the
    // first member's name stand in. A tag without members keeps the fallback.
    if (name != pretty || members.isEmpty())
        return name;
    const QString first = assets.displayName(members.first());
    return members.size() > 1 ? first + QStringLiteral("等") : first;
}

QStringList groupNotes(const GameAssets::Recipe& recipe, const GameAssets& assets)
{
    QStringList notes;
    QSet<QString> seen;
    for (const QString& entry : recipe.grid) {
        // A tag that fills six cells is noted once.
        if (!entry.startsWith(QLatin1Char('#')) || seen.contains(entry))
            continue;
        seen.insert(entry);
        int count = 0;
        const QString name = tagShownName(assets, entry, &count);
        notes << QStringLiteral("任意%1：%2 种可选").arg(name).arg(count);
    }
    return notes;
}

// Query and station must both match, but not through the same recipe: an item whose furnace recipe
// uses the searched ingredient also passes filter 1 if another of its recipes is made at the
// crafting table.
bool listed(const GameAssets& assets, const QString& id, const QString& query, int filter)
{
    const QVector<int> recipes = assets.recipesFor(id);
    const QString q = query.trimmed();
    // The item's own name is tried first, so the ingredients are gone through only when it does
    // not match. A blank query skips the text test.
    if (!q.isEmpty() && !assets.displayName(id).contains(q, Qt::CaseInsensitive)) {
        bool ingredient = false;
        for (int index : recipes) {
            for (const QString& entry : assets.recipes.at(index).grid) {
                if (!entry.isEmpty() && assets.displayName(entry).contains(q, Qt::CaseInsensitive)) {
                    ingredient = true;
                    break;
                }
            }
            // The inner break leaves one recipe's grid only; this one ends the search.
            if (ingredient)
                break;
        }
        if (!ingredient)
            return false;
    }
    // Any other number, such as 0 or a combo box's -1, sets no station condition.
    if (filter >= 1 && filter <= 4) {
        for (int index : recipes)
            if (stationFilter(assets.recipes.at(index).type) == filter)
                return true;
        return false;
    }
    return true;
}

} // namespace craftrules
