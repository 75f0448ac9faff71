/*
 * Converts the game's own JSON into the smaller objects that the builder stores, working in memory
 * only. compactRecipe lays one recipe out as a grid, expandTags flattens tags that name other
 * tags, langNames turns translation keys into item ids, and itemIcons follows model parents to a
 * texture the pack holds. These four share no changing state and can be called in any order. Input
 * they cannot use is left out or gives an empty object; no error is reported.
 */
#include "formats/GameDataConvert.h"

#include <QStringList>

namespace gamedata {

namespace {

// Bounds both the climb through model parents and the hops through "#" texture names, so a loop in
// either comes to an end.
constexpr int kMaxParentSteps = 16;

QString withoutNamespace(const QString& id)
{
    // Without a colon indexOf gives -1 and the cut starts at 0, so "stone" stays whole; in
    // "minecraft:stone" the colon is at 9 and the cut starts at 10.
    return id.mid(id.indexOf(QLatin1Char(':')) + 1);
}

// An ingredient as a grid cell: an item id, "#" + a tag id, or empty. Of a
// list of choices the first usable one is shown.
QString ingredient(const QJsonValue& value)
{
    // Passed on as it stands, so a string that already reads "#" + a tag id needs no further work.
    if (value.isString())
        return value.toString();
    if (value.isArray()) {
        for (const QJsonValue& choice : value.toArray()) {
            const QString cell = ingredient(choice);
            if (!cell.isEmpty())
                return cell;
        }
        return QString();
    }
    // A missing value or one of another type becomes an empty object here, and so an empty cell.
    const QJsonObject object = value.toObject();
    if (object.contains(QLatin1String("item")))
        return object.value(QLatin1String("item")).toString();
    if (object.contains(QLatin1String("tag"))) {
        const QString tag = object.value(QLatin1String("tag")).toString();
        // An empty tag must not become a bare "#", which would count as a filled cell.
        return tag.isEmpty() ? QString() : QLatin1Char('#') + tag;
    }
    return QString();
}

// "result" is a plain id (older cooking recipes) or an object whose id is
// "item" (up to 1.20.4) or "id"; the count may also stand beside it.
void takeResult(const QJsonObject& recipe, QJsonObject* out)
{
    const QJsonValue result = recipe.value(QLatin1String("result"));
    QString id;
    // The count beside "result" is the fallback for the one inside it, and 1 stands when neither
    // is given.
    int count = recipe.value(QLatin1String("count")).toInt(1);
    if (result.isString()) {
        id = result.toString();
    } else {
        const QJsonObject object = result.toObject();
        id = object.value(object.contains(QLatin1String("id")) ? QLatin1String("id") : QLatin1String("item")).toString();
        count = object.value(QLatin1String("count")).toInt(count);
    }
    // Leaving "r" unset tells compactRecipe to drop the recipe.
    if (id.isEmpty())
        return;
    out->insert(QStringLiteral("r"), id);
    // Stored only above 1, so a missing "c" stands for one item.
    if (count > 1)
        out->insert(QStringLiteral("c"), count);
}

QJsonArray gridOf(const QStringList& cells)
{
    QJsonArray grid;
    for (const QString& cell : cells)
        grid.append(cell);
    // Only the tail is cut: a, empty, b, empty, empty becomes a, empty, b. Gaps in between stay,
    // because a cell's index is its place in the grid.
    while (!grid.isEmpty() && grid.last().toString().isEmpty())
        grid.removeLast();
    return grid;
}

bool shaped(const QJsonObject& recipe, QJsonObject* out)
{
    const QJsonArray pattern = recipe.value(QLatin1String("pattern")).toArray();
    const QJsonObject key = recipe.value(QLatin1String("key")).toObject();
    if (pattern.isEmpty() || pattern.size() > 3)
        return false;
    // Nine cells whatever the pattern's size, so row * 3 + column holds throughout: row 1, column
    // 2 is cell 5. A 2x2 pattern fills cells 0, 1, 3 and 4 with "w" and "h" at 2, and its trimmed
    // grid has five entries, the third of them empty.
    QStringList cells;
    for (int i = 0; i < 9; ++i)
        cells.append(QString());
    int width = 0;
    for (int row = 0; row < pattern.size(); ++row) {
        const QString line = pattern.at(row).toString();
        if (line.size() > 3)
            return false;
        width = qMax(width, line.size());
        for (int column = 0; column < line.size(); ++column) {
            const QChar c = line.at(column);
            // A symbol that "key" does not explain gives an empty cell, just as a space does.
            if (c != QLatin1Char(' '))
                cells[row * 3 + column] = ingredient(key.value(QString(c)));
        }
    }
    out->insert(QStringLiteral("w"), width);
    out->insert(QStringLiteral("h"), pattern.size());
    out->insert(QStringLiteral("g"), gridOf(cells));
    return true;
}

bool shapeless(const QJsonObject& recipe, QJsonObject* out)
{
    const QJsonArray ingredients = recipe.value(QLatin1String("ingredients")).toArray();
    if (ingredients.isEmpty() || ingredients.size() > 9)
        return false;
    QStringList cells;
    for (const QJsonValue& v : ingredients)
        cells.append(ingredient(v));
    // No "w" or "h" here, since places mean nothing in a shapeless recipe. An ingredient that
    // cannot be read leaves an empty cell unless it stands at the end.
    out->insert(QStringLiteral("g"), gridOf(cells));
    return true;
}

void cooking(const QJsonObject& recipe, int defaultTime, QJsonObject* out)
{
    out->insert(QStringLiteral("w"), 1);
    out->insert(QStringLiteral("h"), 1);
    out->insert(QStringLiteral("g"), gridOf({ingredient(recipe.value(QLatin1String("ingredient")))}));
    out->insert(QStringLiteral("time"), recipe.value(QLatin1String("cookingtime")).toInt(defaultTime));
    const double xp = recipe.value(QLatin1String("experience")).toDouble(0);
    if (xp > 0)
        out->insert(QStringLiteral("xp"), xp);
}

void transform(const QJsonObject& recipe, QJsonObject* out)
{
    out->insert(QStringLiteral("w"), 3);
    out->insert(QStringLiteral("h"), 1);
    // Template, base and addition keep cells 0, 1 and 2. A recipe without a template still has its
    // base in cell 1, because gridOf trims only from the end.
    out->insert(QStringLiteral("g"), gridOf({ingredient(recipe.value(QLatin1String("template"))),
                                             ingredient(recipe.value(QLatin1String("base"))),
                                             ingredient(recipe.value(QLatin1String("addition")))}));
}

// Expands one tag into `items`; `open` holds the tags being expanded, so a
// tag that contains itself (directly or not) is cut where it repeats.
void expandInto(const QString& tag, const QHash<QString, QJsonArray>& tags, QSet<QString>& open,
                QStringList& items, QSet<QString>& seen)
{
    // With a = [#b, x] and b = [#a, y], expanding a opens b, stops at the second a, and gives y,
    // x.
    if (open.contains(tag))
        return;
    open.insert(tag);
    // A tag that is not in `tags` gives an empty array and adds nothing.
    for (const QJsonValue& v : tags.value(tag)) {
        const QString entry = v.isObject() ? v.toObject().value(QLatin1String("id")).toString() : v.toString();
        if (entry.startsWith(QLatin1Char('#'))) {
            expandInto(entry.mid(1), tags, open, items, seen);
        } else if (!entry.isEmpty() && !seen.contains(entry)) {
            seen.insert(entry);
            items.append(entry);
        }
    }
    // Taken off again so that `open` holds just the current path; a tag reached by two separate
    // branches is then not mistaken for a loop.
    open.remove(tag);
}

// "minecraft:block/stone", "block/stone" -> "block/stone".
QString modelPath(const QString& reference)
{
    return withoutNamespace(reference);
}

} // namespace

// Fills `out` by recipe type and adds the result last. If the grid does not fit or there is no
// result, the half-filled object is thrown away and an empty one returned.
QJsonObject compactRecipe(const QJsonObject& recipe)
{
    const QString type = withoutNamespace(recipe.value(QLatin1String("type")).toString());
    QJsonObject out;
    bool fits = true;
    if (type == QLatin1String("crafting_shaped")) {
        out.insert(QStringLiteral("t"), QStringLiteral("shaped"));
        fits = shaped(recipe, &out);
    } else if (type == QLatin1String("crafting_shapeless")) {
        out.insert(QStringLiteral("t"), QStringLiteral("shapeless"));
        fits = shapeless(recipe, &out);
    } else if (type == QLatin1String("smelting") || type == QLatin1String("blasting")
               || type == QLatin1String("smoking") || type == QLatin1String("campfire_cooking")) {
        out.insert(QStringLiteral("t"), type);
        // Used when the recipe has no "cookingtime"; the last value, 100, is for blasting and
        // smoking.
        const int defaultTime = type == QLatin1String("smelting") ? 200
            : type == QLatin1String("campfire_cooking")            ? 600
                                                                     : 100;
        cooking(recipe, defaultTime, &out);
    } else if (type == QLatin1String("stonecutting")) {
        out.insert(QStringLiteral("t"), type);
        out.insert(QStringLiteral("w"), 1);
        out.insert(QStringLiteral("h"), 1);
        out.insert(QStringLiteral("g"), gridOf({ingredient(recipe.value(QLatin1String("ingredient")))}));
    } else if (type == QLatin1String("smithing_transform") || type == QLatin1String("smithing")) {
        out.insert(QStringLiteral("t"), QStringLiteral("smithing"));
        transform(recipe, &out);
    } else {
        return QJsonObject(); // special recipes, trims, and types the tools do not know
    }
    if (!fits)
        return QJsonObject();
    takeResult(recipe, &out);
    return out.contains(QLatin1String("r")) ? out : QJsonObject();
}

QJsonObject expandTags(const QHash<QString, QJsonArray>& tags)
{
    QJsonObject out;
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        // Fresh sets for each tag: `seen` drops repeats within one tag, while the same item may
        // still appear under many.
        QSet<QString> open;
        QSet<QString> seen;
        QStringList items;
        expandInto(it.key(), tags, open, items, seen);
        out.insert(it.key(), QJsonArray::fromStringList(items));
    }
    return out;
}

QJsonObject langNames(const QJsonObject& lang)
{
    QJsonObject out;
    QSet<QString> fromItems;
    for (auto it = lang.begin(); it != lang.end(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char('.'));
        // Takes exactly three parts, so "item.minecraft.apple" gives "minecraft:apple" while a
        // longer key such as "item.minecraft.apple.desc" is passed over.
        if (parts.size() != 3 || parts.at(1).isEmpty() || parts.at(2).isEmpty() || !it.value().isString())
            continue;
        const bool item = parts.at(0) == QLatin1String("item");
        if (!item && parts.at(0) != QLatin1String("block"))
            continue;
        const QString id = parts.at(1) + QLatin1Char(':') + parts.at(2);
        // For an id that has both, the item name wins in either order: a later item replaces the
        // block's name through insert, and a later block is skipped here.
        if (!item && fromItems.contains(id))
            continue;
        if (item)
            fromItems.insert(id);
        out.insert(id, it.value());
    }
    return out;
}

QJsonObject itemIcons(const QHash<QString, QJsonObject>& models, const QSet<QString>& packPaths)
{
    static const QString preferred[] = {
        QStringLiteral("layer0"), QStringLiteral("all"), QStringLiteral("side"),
        QStringLiteral("front"), QStringLiteral("top"), QStringLiteral("particle"),
    };
    QJsonObject out;
    for (auto it = models.begin(); it != models.end(); ++it) {
        if (!it.key().startsWith(QLatin1String("item/")))
            continue;
        // The textures of the model and its parents, the child's winning.
        QJsonObject textures;
        QJsonObject model = it.value();
        // Step 0 is the model itself, so at most 16 parents are read.
        for (int step = 0; step <= kMaxParentSteps; ++step) {
            const QJsonObject own = model.value(QLatin1String("textures")).toObject();
            for (auto t = own.begin(); t != own.end(); ++t) {
                if (!textures.contains(t.key()))
                    textures.insert(t.key(), t.value());
            }
            const QString parent = modelPath(model.value(QLatin1String("parent")).toString());
            // A parent that is not in `models` ends the climb, and the textures gathered so far
            // are still used.
            if (parent.isEmpty() || !models.contains(parent))
                break;
            model = models.value(parent);
        }
        QStringList keys;
        for (const QString& k : preferred) {
            if (textures.contains(k))
                keys.append(k);
        }
        // The other variables are a last resort, in sorted order. The preferred ones come round
        // again here, but by then they have already failed.
        keys.append(textures.keys());
        for (const QString& k : keys) {
            // Looked up in the merged set, so a parent's variable can be answered by the child:
            // "side" = "#wall" in the parent and "wall" = "minecraft:block/stone" in the child
            // give "block/stone".
            QString reference = textures.value(k).toString();
            // "#side" names another texture variable of the same model.
            for (int hop = 0; hop < kMaxParentSteps && reference.startsWith(QLatin1Char('#')); ++hop)
                reference = textures.value(reference.mid(1)).toString();
            const QString path = modelPath(reference);
            // A name that still starts with "#" after the hops is caught in a loop, so the next
            // variable is tried.
            if (!reference.startsWith(QLatin1Char('#')) && packPaths.contains(path)) {
                // mid(5) cuts "item/", so "item/apple" is stored as "apple", without a namespace.
                // The first texture found in the pack wins; a model with none gets no entry.
                out.insert(it.key().mid(5), path);
                break;
            }
        }
    }
    return out;
}

} // namespace gamedata
