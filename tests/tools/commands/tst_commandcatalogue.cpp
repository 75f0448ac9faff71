// The command catalogue: its entries, categories, presets and choice lists.
#include "tests/support/TestMain.h"
#include "tools/commands/CommandCatalogue.h"

#include <QSet>
#include <QtTest>

#include <thread>

namespace {

// Finds a template by its exact title. A title that is not in the catalogue gives an empty
// template, so comparing its fields fails as a plain mismatch; callers that index params must name
// a title that exists.
const CommandTemplate& entry(const QString& title)
{
    for (const CommandTemplate& t : commandCatalogue()) {
        if (t.title == title)
            return t;
    }
    // Static, so the reference handed back stays valid after the call returns.
    static const CommandTemplate none;
    return none;
}

} // namespace

// The checks walk the shared catalogue whole where a rule binds every entry and go through entry()
// where one template matters; choiceLists() looks at the separate id tables instead. Qt Test runs
// a slot once for each row that its _data partner adds.
class TestCommandCatalogue : public QObject {
    Q_OBJECT

private slots:
    void entriesAndCategories();
    void parameterShapes();
    void presetsRule_data();
    void presetsRule();
    void choiceLists();
    void syntaxPerVersion_data();
    void syntaxPerVersion();
    void readFromEightThreads();
};

void TestCommandCatalogue::entriesAndCategories()
{
    const QVector<CommandTemplate>& c = commandCatalogue();
    QCOMPARE(c.size(), 39);
    QCOMPARE(c.first().title, QStringLiteral("give — 给予物品"));
    QCOMPARE(c.last().title, QStringLiteral("scoreboard — 计分板"));
    int runs = 0;
    QMap<QString, int> perCategory;
    QSet<QString> titles;
    for (int i = 0; i < c.size(); ++i) {
        const CommandTemplate& t = c.at(i);
        QVERIFY2(t.build, qPrintable(t.title));
        QVERIFY(!t.title.isEmpty() && !t.syntax.isEmpty() && !t.version.isEmpty() && !t.note.isEmpty());
        QVERIFY(t.version.startsWith(QLatin1String("Java 1.")));
        QVERIFY2(t.title.contains(QStringLiteral(" — ")), qPrintable(t.title));
        // A set drops repeats, so its size matches the entry count only while titles are unique,
        // which the lookup by title relies on.
        titles.insert(t.title);
        // Counts stretches of neighbouring entries that share a category: A A B A makes three.
        // Five categories in 14 stretches mean that categories come back further down the list.
        runs += i == 0 || c.at(i - 1).category != t.category;
        ++perCategory[t.category];
    }
    QCOMPARE(titles.size(), 39);   // the two tp entries included
    QCOMPARE(runs, 14);
    // The five counts add up to the whole catalogue: 7 + 7 + 8 + 11 + 6 = 39. value() adds no key
    // for a missing category, so the size checked last counts real categories alone.
    QCOMPARE(perCategory.value(QStringLiteral("物品与容器")), 7);
    QCOMPARE(perCategory.value(QStringLiteral("实体与状态")), 7);
    QCOMPARE(perCategory.value(QStringLiteral("玩家与界面")), 8);
    QCOMPARE(perCategory.value(QStringLiteral("世界与规则")), 11);
    QCOMPARE(perCategory.value(QStringLiteral("高级")), 6);
    QCOMPARE(perCategory.size(), 5);
    // The mended entries carry the game's syntax.
    QCOMPARE(entry(QStringLiteral("give — 给予物品")).syntax, QStringLiteral("give <目标> <物品>[组件] [数量]"));
    QCOMPARE(entry(QStringLiteral("item — 替换槽位")).syntax,
             QStringLiteral("item replace entity <目标> <槽位> with <物品> [数量]"));
    QCOMPARE(entry(QStringLiteral("ride — 骑乘")).version, QStringLiteral("Java 1.19.4+"));
    // /locate exists since 1.11, so from the first release the tools speak.
    QCOMPARE(entry(QStringLiteral("locate — 定位结构")).version, QStringLiteral("Java 1.13+"));
    QCOMPARE(entry(QStringLiteral("recipe — 配方")).syntax, QStringLiteral("recipe <give|take> <目标> <配方>"));
}

// Rows sit on both sides of each change: 1.20.4 and 1.20.5 for give, and for locate 1.15.2 and
// 1.16, 1.18.1 and 1.18.2, then 1.19.
void TestCommandCatalogue::syntaxPerVersion_data()
{
    // The syntax line a release reads: item data as NBT before the 1.20.5
    // components; /locate's names by era.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("syntax");
    const QString give = QStringLiteral("give — 给予物品");
    const QString locate = QStringLiteral("locate — 定位结构");
    QTest::newRow("give 1.13") << give << "1.13" << "give <目标> <物品>{NBT} [数量]";
    QTest::newRow("give 1.20.4") << give << "1.20.4" << "give <目标> <物品>{NBT} [数量]";
    QTest::newRow("give 1.20.5") << give << "1.20.5" << "give <目标> <物品>[组件] [数量]";
    QTest::newRow("give 26.1") << give << "26.1" << "give <目标> <物品>[组件] [数量]";
    QTest::newRow("locate 1.15.2") << locate << "1.15.2" << "locate <结构>（首字母大写，如 Village）";
    QTest::newRow("locate 1.16") << locate << "1.16" << "locate <结构>（小写，不带命名空间，如 village）";
    QTest::newRow("locate 1.18.1") << locate << "1.18.1" << "locate <结构>（小写，不带命名空间，如 village）";
    QTest::newRow("locate 1.18.2") << locate << "1.18.2" << "locate <结构|#标签>";
    QTest::newRow("locate 1.19") << locate << "1.19" << "locate structure <结构|#标签>";
    QTest::newRow("say has one form") << QStringLiteral("say — 发送聊天消息") << "1.13" << "say <消息>";
}

void TestCommandCatalogue::syntaxPerVersion()
{
    QFETCH(QString, title);
    QFETCH(QString, version);
    QFETCH(QString, syntax);
    QCOMPARE(entry(title).syntaxFor(GameVersion::parse(version)), syntax);
}

void TestCommandCatalogue::parameterShapes()
{
    for (const CommandTemplate& t : commandCatalogue()) {
        QVERIFY(!t.params.isEmpty());
        for (const CommandParam& p : t.params) {
            QVERIFY(p.placeholder.isEmpty());
            // The range check leans on the order of the enumerators: KindText has to stay the
            // lowest kind and KindBlock the highest.
            QVERIFY(p.kind >= KindText && p.kind <= KindBlock);
            if (p.kind == KindChoice) {
                QVERIFY2(p.label.isEmpty() && p.presets.size() >= 2, qPrintable(t.title));
            } else {
                QVERIFY2(!p.label.isEmpty() && p.presets.isEmpty(), qPrintable(t.title));
                // Picker rows start empty; a block row starts on its example.
                if (p.kind >= KindItem && p.kind != KindBlock)
                    QVERIFY(p.value.isEmpty());
            }
        }
    }
    // In both templates the second parameter is an optional number of seconds, so it starts empty
    // instead of on a preset number.
    for (const QString& title : {QStringLiteral("weather — 天气"), QStringLiteral("worldborder — 世界边界")}) {
        const CommandParam& seconds = entry(title).params.at(1);
        QCOMPARE(seconds.label, QStringLiteral("秒数(可选)"));
        QCOMPARE(seconds.kind, int(KindInteger));
        QVERIFY(seconds.value.isEmpty());
    }
}

// Each row names a template, the position of a choice parameter counted from zero, and the preset
// it starts on. The gamemode and difficulty rows start on a later preset, so the first one is not
// a fixed default.
void TestCommandCatalogue::presetsRule_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("param");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("result");   // what the combo hands over at that index
    QTest::newRow("无") << QStringLiteral("give — 给予物品") << 3 << 0 << QStringLiteral("无");
    QTest::newRow("经验点") << QStringLiteral("xp — 经验") << 3 << 0 << QStringLiteral("经验点");
    QTest::newRow("最大生命") << QStringLiteral("attribute — 属性") << 1 << 0 << QStringLiteral("minecraft:max_health");
    QTest::newRow("操作") << QStringLiteral("tag — 标签") << 1 << 0 << QStringLiteral("add");
    QTest::newRow("范围") << QStringLiteral("advancement — 进度") << 2 << 0 << QStringLiteral("only");
    QTest::newRow("分类") << QStringLiteral("playsound — 播放声音") << 1 << 0 << QStringLiteral("master");
    QTest::newRow("来源") << QStringLiteral("data get — 读取 NBT") << 0 << 0 << QStringLiteral("entity");
    QTest::newRow("creative") << QStringLiteral("gamemode — 游戏模式") << 0 << 1 << QStringLiteral("creative");
    QTest::newRow("normal") << QStringLiteral("difficulty — 难度") << 0 << 2 << QStringLiteral("normal");
    QTest::newRow("slot") << QStringLiteral("item — 替换槽位") << 1 << 0 << QStringLiteral("weapon.mainhand");
    QTest::newRow("false") << QStringLiteral("effect give — 给予状态") << 4 << 0 << QStringLiteral("false");
}

void TestCommandCatalogue::presetsRule()
{
    QFETCH(QString, title);
    QFETCH(int, param);
    QFETCH(int, index);
    QFETCH(QString, result);
    const CommandParam& p = entry(title).params.at(param);
    QCOMPARE(p.kind, int(KindChoice));
    QCOMPARE(presetIndex(p), index);
    QCOMPARE(presetResult(p.presets.at(index)), result);
    // A preset splits at its first bar alone: "a|b|c" has the label "a" and the value "b|c", so a
    // value may hold bars itself. Without a bar the whole text is the result.
    QCOMPARE(presetLabel(QStringLiteral("a|b|c")), QStringLiteral("a"));
    QCOMPARE(presetValue(QStringLiteral("a|b|c")), QStringLiteral("b|c"));
    QCOMPARE(presetResult(QStringLiteral("plain")), QStringLiteral("plain"));
}

void TestCommandCatalogue::choiceLists()
{
    QCOMPARE(entityChoiceCount, 45);
    QCOMPARE(effectChoiceCount, 33);
    QCOMPARE(enchantmentChoiceCount, 31);
    QCOMPARE(gameRuleChoiceCount, 10);
    // Collects the names of all keepInventory rows, so a second row for the rule would show up as
    // a longer list.
    QStringList keepInventory;
    for (int i = 0; i < gameRuleChoiceCount; ++i) {
        QVERIFY(QLatin1String(gameRuleChoices[i].id) != QLatin1String("showCoordinates"));
        if (QLatin1String(gameRuleChoices[i].id) == QLatin1String("keepInventory"))
            keepInventory << QString::fromUtf8(gameRuleChoices[i].name);
    }
    // keepInventory keeps the experience too: one rule, one entry.
    QCOMPARE(keepInventory, (QStringList{QStringLiteral("保留物品栏")}));
    QCOMPARE(QString::fromUtf8(entityChoices[0].name), QStringLiteral("僵尸"));
    // The arrays have separate counts, so the last entry is looked up at count minus one: index 44
    // of 45 entities, 32 of 33 effects, 30 of 31 enchantments.
    QCOMPARE(QLatin1String(entityChoices[44].id), QLatin1String("oak_boat"));
    QCOMPARE(QLatin1String(effectChoices[32].id), QLatin1String("darkness"));
    QCOMPARE(QLatin1String(enchantmentChoices[30].id), QLatin1String("vanishing_curse"));
}

void TestCommandCatalogue::readFromEightThreads()
{
    // The first call happens on the threads themselves.
    std::vector<QStringList> results(8);
    // Each thread writes one slot of its own and the vector is sized beforehand, so the results
    // need no lock.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The index is copied because the loop goes on changing it; the results are taken by
        // reference and outlive the threads, which are joined below.
        threads.emplace_back([&results, t] {
            for (int round = 0; round < 20; ++round) {
                QStringList commands;
                // Three strings per entry make 39 * 3 = 117. The builders get an empty value list
                // here and must cope with it.
                for (const CommandTemplate& c : commandCatalogue())
                    commands << c.build({}, newestKnownFormsVersion()) << c.title << c.params.value(0).label;
                results[size_t(t)] = commands;
            }
        });
    }
    // Joined before the first QCOMPARE: a failed one returns at once, and destroying a thread that
    // is still joinable ends the program.
    for (std::thread& t : threads)
        t.join();
    for (const QStringList& r : results) {
        QCOMPARE(r.size(), 39 * 3);
        QCOMPARE(r, results.front());
    }
}

VR_TEST_MAIN(TestCommandCatalogue)
#include "tst_commandcatalogue.moc"
