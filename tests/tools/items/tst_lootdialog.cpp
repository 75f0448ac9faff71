// The loot dialog as the structure finder opens it: the structure chosen
// from the caller's text, rows worked out from the installed game's chest
// loot tables (written here in the game's format), one section per chest
// kind, structures without loot chests, and no table without game data.
#include "formats/GameAssets.h"
#include "formats/GameDataPath.h"
#include "foundation/RiviviziConfig.h"
#include "tests/tools/ItemToolShots.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "tools/items/LootDialog.h"
#include "tools/items/LootTable.h"
#include "ui/Motion.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QTableWidget>
#include <QThreadPool>

namespace {

// A mineshaft chest as the game has it: one roll of rare finds, three rolls
// of supplies among which rails weigh 20 of 50; and two village chests.
const char* const kGameData = R"({
  "version": "1.21.4",
  "names": {"minecraft:golden_apple": "金苹果", "minecraft:enchanted_golden_apple": "附魔金苹果",
            "minecraft:name_tag": "命名牌", "minecraft:book": "书", "minecraft:iron_pickaxe": "铁镐",
            "minecraft:rail": "铁轨", "minecraft:torch": "火把", "minecraft:bread": "面包",
            "minecraft:iron_ingot": "铁锭", "minecraft:wheat": "小麦", "minecraft:diamond": "钻石",
            "minecraft:emerald": "绿宝石", "minecraft:enchanted_book": "附魔书"},
  "recipes": [],
  "chestLoot": {
    "abandoned_mineshaft": {"type": "minecraft:chest", "pools": [
      {"rolls": 1, "entries": [
        {"type": "minecraft:item", "name": "minecraft:golden_apple", "weight": 20},
        {"type": "minecraft:item", "name": "minecraft:enchanted_golden_apple"},
        {"type": "minecraft:item", "name": "minecraft:name_tag", "weight": 30},
        {"type": "minecraft:item", "name": "minecraft:book", "weight": 10,
         "functions": [{"function": "minecraft:enchant_randomly"}]},
        {"type": "minecraft:item", "name": "minecraft:iron_pickaxe", "weight": 5},
        {"type": "minecraft:empty", "weight": 5}]},
      {"rolls": 3, "entries": [
        {"type": "minecraft:item", "name": "minecraft:rail", "weight": 20,
         "functions": [{"function": "minecraft:set_count", "count": {"type": "minecraft:uniform", "min": 4, "max": 8}}]},
        {"type": "minecraft:item", "name": "minecraft:torch", "weight": 15,
         "functions": [{"function": "minecraft:set_count", "count": {"type": "minecraft:uniform", "min": 1, "max": 16}}]},
        {"type": "minecraft:empty", "weight": 15}]}]},
    "village/village_armorer": {"pools": [{"rolls": {"type": "minecraft:uniform", "min": 1, "max": 5}, "entries": [
        {"type": "minecraft:item", "name": "minecraft:iron_ingot", "weight": 2,
         "functions": [{"function": "minecraft:set_count", "count": {"type": "minecraft:uniform", "min": 1, "max": 3}}]},
        {"type": "minecraft:item", "name": "minecraft:bread", "weight": 4,
         "functions": [{"function": "minecraft:set_count", "count": {"type": "minecraft:uniform", "min": 1, "max": 4}}]}]}]},
    "underwater_ruin_small": {"pools": [{"rolls": 2, "entries": [
        {"type": "minecraft:item", "name": "minecraft:wheat", "weight": 1}, {"type": "minecraft:empty", "weight": 3}]}]},
    "village/village_plains_house": {"pools": [{"rolls": 3, "entries": [
        {"type": "minecraft:item", "name": "minecraft:wheat", "weight": 1}, {"type": "minecraft:empty", "weight": 1}]}]},
    "buried_treasure": {"pools": [{"rolls": 1, "entries": [
        {"type": "minecraft:item", "name": "minecraft:diamond",
         "functions": [{"function": "minecraft:set_count", "count": {"type": "minecraft:uniform", "min": 1, "max": 5000}}]},
        {"type": "minecraft:item", "name": "minecraft:emerald"},
        {"type": "minecraft:loot_table", "value": "minecraft:chests/buried_treasure"},
        {"type": "minecraft:loot_table", "value": "minecraft:chests/buried_treasure"},
        {"type": "minecraft:loot_table", "value": "minecraft:chests/buried_treasure"},
        {"type": "minecraft:item", "name": "minecraft:iron_ingot",
         "functions": [{"function": "minecraft:set_count", "count": {"type": "minecraft:binomial", "n": 3000, "p": 0.5}}]}]}]}
  }
})";

// Puts kGameData where the store looks for the user's data, replacing what an earlier test left. A
// failed check returns from this helper only, so the calling test would go on with the old file or
// with none.
void writeGameData()
{
    const QString folder = gamedata::userDataFolder();
    QVERIFY(QDir().mkpath(folder));
    // The file name is joined on without a separator, so the folder string has to end in one.
    QFile file(folder + QStringLiteral("recipes.json"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The QFile destructor closes and flushes the file on return, so the whole text is on disk
    // before reloadStore lets a dialog read it.
    QVERIFY(file.write(kGameData) > 0);
}

// The process-wide store loads again on its next use.
void reloadStore()
{
    // The store object itself stays and only its state is reset, so pointers held elsewhere remain
    // valid. Call writeGameData first, or the next load finds the old data.
    GameAssets* store = GameAssets::instance();
    store->loaded = false;
    store->ok = false;
    store->chestLoot.clear();
}

} // namespace

// Each test builds a LootDialog from a structure name and reads the result back through its
// widgets. The odds are worked out on a pool thread and reach the table through the event loop, so
// filled tables are awaited with QTRY_COMPARE, while texts the constructor sets are compared at
// once. Tests that need data call writeGameData and then reloadStore before they build the dialog.
class TestLootDialog : public QObject {
    Q_OBJECT

    static QTableWidget* table(LootDialog& d) { return d.findChild<QTableWidget*>(); }
    // The note has no object name here and is found as the first label in the content that wraps
    // its text. Another wrapping label placed before it would be taken instead. Callers use the
    // result without a null check.
    static QLabel* note(LootDialog& d)
    {
        for (QLabel* l : d.content()->findChildren<QLabel*>())
            if (l->wordWrap())
                return l;
        return nullptr;
    }
    static QLabel* progress(LootDialog& d) { return d.findChild<QLabel*>(QStringLiteral("lootProgress")); }
    static QString title(LootDialog& d) { return d.findChild<QLabel*>(QStringLiteral("toolTitle"))->text(); }
    // Reads one row as text, with an empty string for a cell that has no item. A missing cell and
    // a blank one therefore compare equal, which suits rows where one cell spans the columns after
    // it.
    static QStringList row(QTableWidget* t, int r)
    {
        QStringList out;
        for (int c = 0; c < t->columnCount(); ++c)
            out << (t->item(r, c) ? t->item(r, c)->text() : QString());
        return out;
    }

private slots:
    void initTestCase()
    {
        Motion::installStateFades();
        RiviviziConfig::instance().gameDir.clear(); // the builder the store starts finds nothing
    }
    // A worker can outlast the dialog that started it. Waiting here keeps one from still running
    // while the application is taken down.
    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(); }

    // Before any game data exists: the way to get it, and no invented table.
    void withoutGameData()
    {
        // This has to stay the first test: Qt Test runs the slots in the order they are declared,
        // and the later ones leave recipes.json on disk.
        LootDialog dialog(QStringLiteral("废弃矿井"));
        QCOMPARE(title(dialog), QStringLiteral("废弃矿井 · 宝箱战利品期望"));
        QCOMPARE(note(dialog)->text(), QStringLiteral("安装任一原版版本后即可使用物品数据"));
        // No wait is needed for an empty table, because the row count is read before the event
        // loop has run. The note compared above is likewise the constructor's own text.
        QCOMPARE(table(dialog)->rowCount(), 0);
        QVERIFY(uitest::showWindow(&dialog, QSize(900, 620)));
        itemshots::save(&dialog, QStringLiteral("loot-tool-no-game"));
    }

    void mineshaft()
    {
        writeGameData();
        reloadStore();
        LootDialog dialog(QStringLiteral("废弃矿井"));
        QTableWidget* t = table(dialog);
        QCOMPARE(t->columnCount(), 5);
        // Five items from the first pool and two from the second make seven rows; the empty
        // entries take part in the weights but get no row. The wait runs the event loop, which
        // lets the worker's rows in.
        QTRY_COMPARE(t->rowCount(), 7);
        QVERIFY(progress(dialog) && progress(dialog)->isHidden());
        // Rails: 1 − (30/50)³ of the chests, 3 × 20/50 × 6 on average; five
        // chests a structure, roughly.
        QCOMPARE(row(t, 0), (QStringList{"火把", "65.7%", "1 – 16", "7.65", "38.25"}));
        // Rows stand by falling average, not by chance: torches come first with 3 × 15/50 × 8.5 =
        // 7.65 against 7.20 for rails, although rails turn up in more chests.
        QCOMPARE(row(t, 1), (QStringList{"铁轨", "78.4%", "4 – 8", "7.20", "36.00"}));
        // The first pool weighs 20 + 1 + 30 + 10 + 5 + 5 = 71, where the enchanted apple counts 1
        // because its entry gives no weight. A name tag is thus 30/71 = 42.3%, and five chests
        // hold 2.11.
        QCOMPARE(row(t, 2), (QStringList{"命名牌", "42.3%", "1", "0.42", "2.11"}));
        QCOMPARE(row(t, 3), (QStringList{"金苹果", "28.2%", "1", "0.28", "1.41"}));
        // The book the entry enchants is an enchanted book in the chest.
        QCOMPARE(row(t, 4), (QStringList{"附魔书", "14.1%", "1", "0.14", "0.70"}));
        // The default weight shows here: 1/71 is 1.4% a chest and 0.07 over five chests. Were a
        // missing weight read as 0, this row would have no chance at all.
        QCOMPARE(row(t, 6), (QStringList{"附魔金苹果", "1.4%", "1", "0.01", "0.07"}));
        QCOMPARE(t->item(0, 0)->foreground().color(), accent());
        QCOMPARE(t->item(0, 3)->foreground().color(), textLevelColor());
        QCOMPARE(t->rowHeight(0), 28);
        const QString text = note(dialog)->text();
        QVERIFY2(text.contains(QStringLiteral("按已安装的 1.21.4 版本自带的箱子战利品表计算")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("约 5 个箱子估算（箱子数是估计值）")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("Wiki")));
        QVERIFY(t->editTriggers() == QAbstractItemView::NoEditTriggers);
        QVERIFY(uitest::showWindow(&dialog, QSize(900, 620)));
        itemshots::save(&dialog, QStringLiteral("loot-tool-mineshaft"));
        const QImage header = t->horizontalHeader()->grab().toImage();
        const QColor band = header.pixelColor(100, header.height() / 2);
        // An opaque pixel shows that the header paints a band of its own and does not let the
        // background through.
        QCOMPARE(band.alpha(), 255);
        // The exact colour is fixed for the light theme only; in the dark theme the opacity check
        // above is all that is asked.
        if (!themeDark)
            QCOMPARE(band.name(), QStringLiteral("#eaf0fb"));
    }

    // The names the game gives what a chest holds, as the rows show them:
    // the item id after the entry's functions, the potion set_potion gave,
    // the translation key set_name gave.
    void itemNames_data()
    {
        // The first three columns are what lootItemName is given, the last is the name it must
        // return. An empty potion or nameKey means the entry had no such function.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("potion");
        QTest::addColumn<QString>("nameKey");
        QTest::addColumn<QString>("name");
        QTest::newRow("enchanted book") << "minecraft:enchanted_book" << "" << "" << "附魔书";
        QTest::newRow("plain book") << "minecraft:book" << "" << "" << "书";
        QTest::newRow("healing potion") << "minecraft:potion" << "minecraft:healing" << "" << "治疗药水";
        // The strong_ and long_ forms share the name of the plain potion, so the prefix has to be
        // dropped before the effect is looked up.
        QTest::newRow("strong regeneration") << "minecraft:potion" << "minecraft:strong_regeneration" << "" << "再生药水";
        QTest::newRow("long water breathing") << "minecraft:potion" << "minecraft:long_water_breathing" << "" << "水肺药水";
        // Water does not follow the pattern of effect name plus 药水; it has a name of its own.
        QTest::newRow("water bottle") << "minecraft:potion" << "minecraft:water" << "" << "水瓶";
        QTest::newRow("splash poison") << "minecraft:splash_potion" << "minecraft:poison" << "" << "喷溅型剧毒药水";
        QTest::newRow("lingering slowness") << "minecraft:lingering_potion" << "minecraft:slowness" << "" << "滞留型缓慢药水";
        QTest::newRow("tipped arrow") << "minecraft:tipped_arrow" << "minecraft:long_poison" << "" << "剧毒之箭";
        // An effect that is not known falls back to the item's plain name from the lookup, so no
        // raw id such as mymod:glow gets into the row.
        QTest::newRow("unknown potion") << "minecraft:potion" << "mymod:glow" << "" << "药水";
        QTest::newRow("suspicious stew") << "minecraft:suspicious_stew" << "" << "" << "迷之炖菜";
        QTest::newRow("treasure map") << "minecraft:filled_map" << "" << "filled_map.buried_treasure" << "藏宝图";
        QTest::newRow("ocean explorer map") << "minecraft:filled_map" << "" << "filled_map.monument" << "海洋探险家地图";
        QTest::newRow("woodland explorer map") << "minecraft:filled_map" << "" << "filled_map.mansion" << "林地探险家地图";
        // The lookup below calls a filled_map 地图, so this expected name can only come from
        // lootItemName's own handling of maps without a name key.
        QTest::newRow("explorer map without a name") << "minecraft:filled_map" << "" << "" << "探险家地图";
    }

    void itemNames()
    {
        QFETCH(QString, id);
        QFETCH(QString, potion);
        QFETCH(QString, nameKey);
        QFETCH(QString, name);
        // Splash potions, lingering potions and tipped arrows are left out on purpose of the
        // lookup: it answers an unknown id with the id itself, so a name taken from it would show
        // up as minecraft:splash_potion and fail.
        const QHash<QString, QString> names{{"minecraft:enchanted_book", "附魔书"}, {"minecraft:book", "书"},
                                            {"minecraft:potion", "药水"}, {"minecraft:suspicious_stew", "迷之炖菜"},
                                            {"minecraft:filled_map", "地图"}};
        QCOMPARE(lootItemName(id, potion, nameKey, [&](const QString& item) { return names.value(item, item); }), name);
    }

    // Several chest kinds: one section each, and no per-structure figure,
    // since how many of each kind a village holds is nowhere in the data.
    void villageChestKinds()
    {
        writeGameData();
        reloadStore();
        LootDialog dialog(QStringLiteral("村庄"));
        QTableWidget* t = table(dialog);
        // Two heading rows, two items from the armorer and one from the plains house. The other
        // tables in the same data belong to other structures and must not show up here.
        QTRY_COMPARE(t->rowCount(), 2 + 2 + 1);
        QCOMPARE(t->item(0, 0)->text(), QStringLiteral("箱子 · minecraft:chests/village/village_armorer"));
        // A heading is one cell drawn across all five columns, so item rows begin at row 1.
        QCOMPARE(t->columnSpan(0, 0), 5);
        // Bread 4 of 6 a roll, one to five rolls.
        const double breadMissing = (1.0 / 3 + 1.0 / 9 + 1.0 / 27 + 1.0 / 81 + 1.0 / 243) / 5;
        // The average may use the mean of three rolls: 3 × 4/6 × 2.5 = 5.00. The dash stands where
        // a figure for the whole structure would be.
        QCOMPARE(row(t, 1), (QStringList{"面包", QStringLiteral("%1%").arg(100 * (1 - breadMissing), 0, 'f', 1), "1 – 4",
                                         "5.00", "—"}));
        // Iron is 2 of 6 a roll, so it is missing with (2/3)ⁿ, averaged in the same way, and its
        // mean is 3 × 2/6 × 2 = 2.00.
        QCOMPARE(row(t, 2), (QStringList{"铁锭", QStringLiteral("%1%").arg(100 * (1 - (2.0 / 3 + 4.0 / 9 + 8.0 / 27 + 16.0 / 81
                                                                                       + 32.0 / 243) / 5), 0, 'f', 1),
                                         "1 – 3", "2.00", "—"}));
        QCOMPARE(t->item(3, 0)->text(), QStringLiteral("箱子 · minecraft:chests/village/village_plains_house"));
        // Half the weight is empty: 1 − (1/2)³ = 87.5%, and 3 × 1/2 = 1.50 on average.
        QCOMPARE(row(t, 4), (QStringList{"小麦", "87.5%", "1", "1.50", "—"}));
        QVERIFY(note(dialog)->text().contains(QStringLiteral("这个结构有 2 种箱子")));
        QVERIFY(uitest::showWindow(&dialog, QSize(900, 620)));
        itemshots::save(&dialog, QStringLiteral("loot-tool-village"));
    }

    // Underwater ruins hold a varying number of chests: no per-structure figure.
    void chestCountVaries()
    {
        writeGameData();
        reloadStore();
        LootDialog dialog(QStringLiteral("海底废墟"));
        QTableWidget* t = table(dialog);
        // With a single chest kind there is no heading row, so the item is row 0.
        QTRY_COMPARE(t->rowCount(), 1);
        // Wheat weighs 1 of 4 over two rolls: 1 − (3/4)² = 43.75%, shown as 43.8%, and 2 × 1/4 =
        // 0.50.
        QCOMPARE(row(t, 0), (QStringList{"小麦", "43.8%", "1", "0.50", "—"}));
        QVERIFY(note(dialog)->text().contains(QStringLiteral("箱子数不固定")));
    }

    // A table no chest can be filled from: the constructor returns before
    // any odds are worked out, saying so, and the rows follow. Counts past
    // what a chest holds are refused in their rows with the reason; the
    // table's runs of itself give nothing, as in the game, so the emerald
    // is 1 of 6.
    void hostileTableFillsLater()
    {
        writeGameData();
        reloadStore();
        LootDialog dialog(QStringLiteral("埋藏的宝藏"));
        QTableWidget* t = table(dialog);
        // Nothing between the constructor and the checks down to the progress text runs the event
        // loop, so a quick worker cannot slip its rows in early.
        QCOMPARE(t->rowCount(), 0);
        QVERIFY(progress(dialog));
        // isHidden reads the label's own state, which works before the dialog is on screen;
        // isVisible would be false either way.
        QVERIFY(!progress(dialog)->isHidden());
        QCOMPARE(progress(dialog)->text(), QStringLiteral("正在计算各物品的出现概率…"));
        QTRY_COMPARE(t->rowCount(), 3);
        QVERIFY(progress(dialog)->isHidden());
        // One roll among six entries of weight 1 gives 16.7%. The last column repeats the average
        // because this structure is counted as one chest.
        QCOMPARE(row(t, 0), (QStringList{"绿宝石", "16.7%", "1", "0.17", "0.17"}));
        const QString past = QStringLiteral(" 超出一个箱子能装下的范围（27 格 × 每组 64 个 = 1728），无法算出准确的概率");
        QCOMPARE(row(t, 1), (QStringList{"钻石", QStringLiteral("数量 1 – 5000") + past, "", "", ""}));
        // A binomial count can be anything from 0 to n, so the range that is refused is 0 – 3000,
        // even though its mean of 1500 would fit in a chest.
        QCOMPARE(row(t, 2), (QStringList{"铁锭", QStringLiteral("数量 0 – 3000") + past, "", "", ""}));
        // The reason takes the four columns after the name, which is why row() reads the last
        // three as empty.
        QCOMPARE(t->columnSpan(1, 1), 4);
        QCOMPARE(t->item(1, 0)->foreground().color(), accent());
        QVERIFY(uitest::showWindow(&dialog, QSize(900, 620)));
        itemshots::save(&dialog, QStringLiteral("loot-tool-refused"));
    }

    // Closed before the worker is done: its result goes nowhere.
    void closedWhileWorking()
    {
        writeGameData();
        reloadStore();
        {
            LootDialog dialog(QStringLiteral("埋藏的宝藏"));
            // Proves that the dialog goes away with its work still pending; with the rows already
            // in, the test would show nothing.
            QVERIFY(progress(dialog) && !progress(dialog)->isHidden());
        }
        // The order matters: first the worker ends with its dialog gone, then processEvents
        // delivers whatever it posted. There is nothing to compare afterwards; reaching the end
        // without a crash is the result.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    void structuresWithoutChests_data()
    {
        QTest::addColumn<QString>("structure");
        QTest::addColumn<QString>("says");
        // The expected texts are fragments, since the test asks whether the note contains them.
        QTest::newRow("ocean monument") << QStringLiteral("海底神殿") << QStringLiteral("海底神殿里没有战利品箱子");
        QTest::newRow("trail ruins") << QStringLiteral("古迹废墟") << QStringLiteral("用刷子清理可疑的沙砾");
        QTest::newRow("swamp hut") << QStringLiteral("沼泽小屋") << QStringLiteral("沼泽小屋里没有箱子");
        // The structure is one the dialog knows, but kGameData has no table for it; the version in
        // the message comes from that same data.
        QTest::newRow("not in this version") << QStringLiteral("试炼密室")
                                             << QStringLiteral("已安装的 1.21.4 版本里没有这个结构的箱子战利品表。");
        QTest::newRow("no key") << QStringLiteral("末地折跃门")
                                << QStringLiteral("这个结构没有公开的箱子战利品表（或主要是刷怪 / 装饰结构），可以看地图坐标和生物群系信息。");
    }

    void structuresWithoutChests()
    {
        QFETCH(QString, structure);
        QFETCH(QString, says);
        // Real data is put in place so that the empty table is due to the structure and not to a
        // missing game.
        writeGameData();
        reloadStore();
        LootDialog dialog(structure);
        QCOMPARE(title(dialog), structure + QStringLiteral(" · 宝箱战利品期望"));
        QCOMPARE(table(dialog)->rowCount(), 0);
        QVERIFY2(note(dialog)->text().contains(says), qPrintable(note(dialog)->text()));
    }
};

VR_UI_TEST_MAIN(TestLootDialog)
#include "tst_lootdialog.moc"
