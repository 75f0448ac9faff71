/*
 * Turns item ids into labelled picker entries in display order; the overload for the game data
 * loads it first, then hands its recipes and name lookup to the header's template, which ends in
 * the same sort.
 */
#include "tools/commands/ItemPickerEntries.h"

#include <algorithm>

QVector<ItemPickerEntry> pickerEntries(const QStringList& ids, const DisplayName& displayName)
{
    struct Keyed {
        QString key;
        QString name;
        QString id;
    };
    QVector<Keyed> keyed;
    keyed.reserve(ids.size());
    // One name lookup per id, not one per comparison.
    for (const QString& id : ids) {
        const QString name = displayName ? displayName(id) : QString();
        keyed.append({name.isEmpty() ? id : name, name, id});
    }
    // Ids break the tie between equal names, so items sharing a display name come out in a fixed
    // order.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const int order = QString::compare(a.key, b.key, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.id < b.id;
    });
    QVector<ItemPickerEntry> entries;
    entries.reserve(keyed.size());
    for (const Keyed& k : keyed)
        entries.append({k.name.isEmpty() ? k.id : QStringLiteral("%1 · %2").arg(k.name, k.id), k.id});
    return entries;
}

QVector<ItemPickerEntry> itemPickerEntries(GameAssets& assets)
{
    assets.ensureLoaded();
    return itemPickerEntries(assets.recipes, [&assets](const QString& id) { return assets.displayName(id); });
}
