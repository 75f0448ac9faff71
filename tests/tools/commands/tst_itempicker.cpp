// The item picker's entries over recipe records.
#include "foundation/RiviviziConfig.h"
#include "formats/GameDataPath.h"
#include "tests/support/TestMain.h"
#include "tools/commands/ItemPickerEntries.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QtTest>

#include <array>

namespace {

// Pads a recipe grid to nine cells, so a case lists cells only up to the last one it needs. The
// padding cells are null strings and a written "" is merely empty, yet isEmpty() is true for both.
// A list longer than nine would pass through uncut.
QStringList grid(std::initializer_list<const char*> cells)
{
    QStringList out;
    for (const char* c : cells)
        out << QString::fromUtf8(c);
    while (out.size() < 9)
        out << QString();
    return out;
}

// The lambda holds its own copy of the map, so the result may outlive the argument, as it does
// when a test passes namesFrom({}). An id that is not in the map yields a null string, which
// stands for an item without a name.
DisplayName namesFrom(const QMap<QString, QString>& names)
{
    return [names](const QString& id) { return names.value(id); };
}

// Keeps the order of the entries, so comparing the result with a list checks the sorting as well
// as the contents.
QStringList texts(const QVector<ItemPickerEntry>& entries)
{
    QStringList out;
    for (const ItemPickerEntry& e : entries)
        out << e.text;
    return out;
}

} // namespace

class TestItemPicker : public QObject {
    Q_OBJECT

private slots:
    void entriesFromRecipes();
    void noRecipesNoEntries();
    void otherRecordTypes();
    void manyRecipesOnePassOneSort();
    void fromGameAssets();
};

void TestItemPicker::entriesFromRecipes()
{
    // These five recipes hold eight distinct ids. The diamond and the stick occur in several
    // recipes, and the stick is both a result and an ingredient, yet each may give one entry only.
    // The recipe without a result still has usable cells.
    const QVector<PickerRecipe> recipes = {
        {QStringLiteral("minecraft:diamond_sword"), grid({"", "minecraft:diamond", "", "", "minecraft:diamond", "", "", "minecraft:stick"})},
        {QStringLiteral("minecraft:stick"), grid({"#minecraft:planks", "", "", "#minecraft:planks"})},
        {QString(), grid({"minecraft:diamond", "minecraft:diamond"})},
        {QStringLiteral("minecraft:torch"), grid({"minecraft:coal", "", "", "minecraft:stick"})},
        {QStringLiteral("b:zeta"), grid({"a:alpha", "c:Beta"})},
    };
    // Coal is left out on purpose, to reach the fallback to the id. The planks tag does have a
    // name here, so its absence from the entries shows that a tag is dropped for being a tag, not
    // for being unnamed.
    const QMap<QString, QString> names = {
        {QStringLiteral("minecraft:diamond_sword"), QStringLiteral("钻石剑")},
        {QStringLiteral("minecraft:diamond"), QStringLiteral("钻石")},
        {QStringLiteral("minecraft:stick"), QStringLiteral("木棍")},
        {QStringLiteral("minecraft:torch"), QStringLiteral("火把")},
        {QStringLiteral("b:zeta"), QStringLiteral("Zeta")},
        {QStringLiteral("a:alpha"), QStringLiteral("alpha")},
        {QStringLiteral("c:Beta"), QStringLiteral("beta")},
        {QStringLiteral("#minecraft:planks"), QStringLiteral("任意木板")},
    };
    // Without case folding "Zeta" would come before "alpha", since capitals have lower code
    // points. The diamond precedes the diamond sword because, after the two shared characters, a
    // space sorts before any Chinese character.
    const QVector<ItemPickerEntry> entries = itemPickerEntries(recipes, namesFrom(names));
    // Case folded: alpha, beta, the unnamed coal by its id, Zeta; then the
    // Chinese names in code-point order. The tag and the empties are gone.
    QCOMPARE(texts(entries), (QStringList{QStringLiteral("alpha · a:alpha"), QStringLiteral("beta · c:Beta"),
                                          QStringLiteral("minecraft:coal"), QStringLiteral("Zeta · b:zeta"),
                                          QStringLiteral("木棍 · minecraft:stick"), QStringLiteral("火把 · minecraft:torch"),
                                          QStringLiteral("钻石 · minecraft:diamond"),
                                          QStringLiteral("钻石剑 · minecraft:diamond_sword")}));
    // The id is kept apart from the text: here the two are equal, while in entry 7 the text also
    // carries the name.
    QCOMPARE(entries.at(2).id, QStringLiteral("minecraft:coal"));
    QCOMPARE(entries.at(7).id, QStringLiteral("minecraft:diamond_sword"));
}

void TestItemPicker::noRecipesNoEntries()
{
    QVERIFY(itemPickerEntries(QVector<PickerRecipe>(), namesFrom({})).isEmpty());
    // This list is not empty, but a missing result, blank cells and a tag leave nothing to pick.
    const QVector<PickerRecipe> onlyEmpty = {{QString(), grid({"", "#minecraft:logs"})}};
    QVERIFY(itemPickerEntries(onlyEmpty, namesFrom({})).isEmpty());
    // Without a name lookup every entry is its id.
    const QVector<PickerRecipe> one = {{QStringLiteral("minecraft:cake"), {}}};
    // The recipe has no cells either, so its result alone makes the entry.
    QCOMPARE(texts(itemPickerEntries(one, DisplayName())), QStringList{QStringLiteral("minecraft:cake")});
}

void TestItemPicker::otherRecordTypes()
{
    // Any record with a result and nine cells, such as the game data's own.
    struct Recipe {
        // This struct has no relation to PickerRecipe, so the call can work only through the two
        // members.
        QString result;
        std::array<QString, 9> grid;
    };
    QVector<Recipe> recipes(1);
    recipes[0].result = QStringLiteral("minecraft:bread");
    // The other cells stay null and the tag in the last one is skipped, which leaves the result
    // and one ingredient.
    recipes[0].grid[0] = QStringLiteral("minecraft:wheat");
    recipes[0].grid[8] = QStringLiteral("#minecraft:any");
    QCOMPARE(texts(itemPickerEntries(recipes, namesFrom({}))),
             (QStringList{QStringLiteral("minecraft:bread"), QStringLiteral("minecraft:wheat")}));
}

void TestItemPicker::manyRecipesOnePassOneSort()
{
    QVector<PickerRecipe> recipes;
    recipes.reserve(100000);
    // Every result repeats 20 times (100000 / 5000) and the base ingredient is in every recipe, so
    // 5000 + 1 distinct ids remain.
    for (int i = 0; i < 100000; ++i)
        recipes.append({QStringLiteral("minecraft:item_%1").arg(i % 5000),
                        grid({"minecraft:base", "", "#minecraft:tag"})});
    int lookups = 0;
    // The counter is captured by reference to see how often a name is asked for. Asking per
    // occurrence would take 200000 calls, for one result and one ingredient in each recipe.
    const QVector<ItemPickerEntry> entries = itemPickerEntries(recipes, [&lookups](const QString& id) {
        ++lookups;
        // Skips the ten characters of "minecraft:", so "minecraft:item_7" is named "ITEM_7".
        return id.mid(10).toUpper();
    });
    QCOMPARE(entries.size(), 5001);
    QCOMPARE(lookups, 5001);   // one name per distinct id
    for (int i = 1; i < entries.size(); ++i)
        QVERIFY(QString::compare(entries.at(i - 1).text, entries.at(i).text, Qt::CaseInsensitive) <= 0);
}

// Over the game-data store: it is loaded first, and its names give the texts.
void TestItemPicker::fromGameAssets()
{
    RiviviziConfig::instance().gameDir.clear();   // nothing to build data from
    const QString file = gamedata::userDataFolder() + QStringLiteral("recipes.json");
    // A failed check returns from the test before its last line, so a file left by such a run is
    // removed here first.
    QFile::remove(file);
    {
        // The scope ends this store before the file is written, and the second store then starts
        // from the new file.
        GameAssets missing;
        QVERIFY(itemPickerEntries(missing).isEmpty());
    }
    // The planks are an ingredient of one recipe and the result of the other but must appear once.
    // The grids have four cells and one cell, fewer than nine.
    const QJsonObject root{
        {"version", "1.21.4"},
        {"names", QJsonObject{{"minecraft:stick", "木棍"}, {"minecraft:oak_planks", "橡木木板"}}},
        {"recipes", QJsonArray{QJsonObject{{"t", "shaped"}, {"r", "minecraft:stick"},
                                           {"g", QJsonArray{"minecraft:oak_planks", "", "", "minecraft:oak_planks"}}},
                               QJsonObject{{"t", "shapeless"}, {"r", "minecraft:oak_planks"},
                                           {"g", QJsonArray{"#minecraft:oak_logs"}}}}}};
    QDir().mkpath(gamedata::userDataFolder());
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QVERIFY(out.write(QJsonDocument(root).toJson()) > 0);
    // Closing flushes the buffered bytes to disk, so the store below reads a complete file.
    out.close();
    GameAssets store;
    QCOMPARE(texts(itemPickerEntries(store)), (QStringList{"木棍 · minecraft:stick", "橡木木板 · minecraft:oak_planks"}));
    // Tasks still on the global pool finish first, so none of them is running when the file is
    // deleted.
    QThreadPool::globalInstance()->waitForDone();
    QFile::remove(file);
}

VR_TEST_MAIN(TestItemPicker)
#include "tst_itempicker.moc"
