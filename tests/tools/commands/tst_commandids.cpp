// The command generator against the ids of the installed game: two vanilla
// versions made by the independent fixture script (1.21.4 with item
// definitions, 1.20.1 with only item models), built by the store as the
// launcher does. An item, block, entity or effect the target version's data
// lacks gets the reason instead of a command; a version that is not
// installed is judged by the newest installed one, and the reason says so.
#include "formats/GameAssets.h"
#include "foundation/RiviviziConfig.h"
#include "tests/formats/PythonFixture.h"
#include "tests/ui/UiTestMain.h"
#include "tools/commands/CommandCatalogue.h"
#include "tools/commands/CommandDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QThreadPool>

// Checks what the dialog answers for an id, given game data built once and shared by all rows.
// initTestCase makes the game folder, points the configuration at it and waits for the asset
// store; without that step there would be nothing to judge ids by. Each data row then gets a fresh
// dialog, in which the test picks the target version, the template and one field's value,
// regenerates, and compares both the command and the reason.
class TestCommandIds : public QObject {
    Q_OBJECT

    QTemporaryDir m_game;

    static void selectTemplate(CommandDialog& d, const QString& title)
    {
        const QVector<CommandTemplate>& catalogue = commandCatalogue();
        for (int row = 0; row < d.templateList->count(); ++row) {
            // A list row holds an index into the catalogue, so the title is compared there and not
            // with the row's text. Rows with a negative index stand for no template and must be
            // passed over before at(), which does not accept one.
            const int index = d.templateList->item(row)->data(Qt::UserRole).toInt();
            if (index >= 0 && catalogue.at(index).title == title) {
                d.templateList->setCurrentRow(row);
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no template ") + title));
    }

    // Fills a field as its widget type needs; a widget that is neither a line edit nor a combo box
    // is left unchanged without a failure.
    static void setValue(QWidget* field, const QString& value)
    {
        if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            edit->setText(value);
        } else if (auto* combo = qobject_cast<QComboBox*>(field)) {
            if (combo->isEditable()) {
                // Deselecting clears the edit text, so it has to come before setEditText. Without
                // it the old item would stay current beside the new text.
                combo->setCurrentIndex(-1);
                combo->setEditText(value);
            } else {
                // findData gives -1 for a value the box does not hold, which leaves nothing
                // selected.
                combo->setCurrentIndex(combo->findData(value));
            }
        }
    }

private slots:
    void initTestCase()
    {
        const pythonfixture::Run made = pythonfixture::run(QStringLiteral("make_game.py"), {m_game.path(), QStringLiteral("--no-zh")});
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        // Has to be set before the build below, which reads the game from this folder.
        RiviviziConfig::instance().gameDir = m_game.path();
        GameAssets* assets = GameAssets::instance();
        assets->buildFromGame();
        // The build goes on after the call returns, so the test polls for up to a minute; only
        // then do ready and error tell the outcome.
        QTRY_VERIFY_WITH_TIMEOUT(!assets->building(), 60000);
        QVERIFY2(assets->ready, qPrintable(assets->error));
    }

    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(); }

    void idsOfTheTargetVersion_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("title");
        // Counts fields from 0, while the reasons count from 1: row 1 is reported as 第 2 项, and
        // row 2 of fill as 第 3 项.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("command");   // empty: refused
        QTest::addColumn<QString>("reason");    // empty: none
        const QString give = QStringLiteral("give — 给予物品");
        const QString setblock = QStringLiteral("setblock — 放置方块");
        const QString fill = QStringLiteral("fill — 填充区域");
        const QString summon = QStringLiteral("summon — 生成实体");
        const QString effect = QStringLiteral("effect give — 给予状态");
        const QString clear = QStringLiteral("clear — 清空物品");
        QTest::newRow("1.21.4 item it has") << "1.21.4" << give << 1 << "minecraft:torch" << "give @s minecraft:torch 1" << "";
        QTest::newRow("1.21.4 item without namespace") << "1.21.4" << give << 1 << "apple" << "give @s apple 1" << "";
        QTest::newRow("1.21.4 no such item") << "1.21.4" << give << 1 << "notanitem" << ""
                                             << "第 2 项：1.21.4 的游戏数据里没有物品 notanitem，游戏会拒绝这条命令";
        // An item model alone is not enough where the version has item definitions. In 1.20.1,
        // which has only models, the model is what makes minecraft:bow an item in the next row.
        QTest::newRow("1.21.4 an item model that is no item") << "1.21.4" << give << 1 << "minecraft:grass_block" << ""
                                                                << "第 2 项：1.21.4 的游戏数据里没有物品 minecraft:grass_block，游戏会拒绝这条命令";
        QTest::newRow("1.20.1 item from its models") << "1.20.1" << give << 1 << "minecraft:bow" << "give @s minecraft:bow 1" << "";
        QTest::newRow("1.20.1 item it lacks") << "1.20.1" << give << 1 << "minecraft:torch" << ""
                                              << "第 2 项：1.20.1 的游戏数据里没有物品 minecraft:torch，游戏会拒绝这条命令";
        // The picker takes the name "Torch" for the item's id.
        QTest::newRow("clear with an item it lacks") << "1.20.1" << clear << 1 << "torch" << ""
                                                     << "第 2 项：1.20.1 的游戏数据里没有物品 minecraft:torch，游戏会拒绝这条命令";
        // 1.20.1 lacks the torch and 1.21.4 has it, so acceptance shows that the newest installed
        // version judges, not the nearest older one.
        QTest::newRow("not installed: the newest judges") << "1.20.4" << give << 1 << "minecraft:torch" << "give @s minecraft:torch 1" << "";
        QTest::newRow("not installed: the newest refuses") << "1.20.4" << give << 1 << "notanitem" << ""
            << "第 2 项：1.21.4 的游戏数据里没有物品 notanitem，游戏会拒绝这条命令（所选的 1.20.4 未安装，按已安装的最新版本 1.21.4 判断）";
        // The installed data covers only vanilla ids, so an id from another namespace passes
        // through unjudged.
        QTest::newRow("another namespace is not judged") << "1.21.4" << give << 1 << "create:wrench" << "give @s create:wrench 1" << "";
        // Text that is not shaped like an id gets the advice on how to write one, not the message
        // about missing game data.
        QTest::newRow("shape check still first") << "1.21.4" << give << 1 << "钻石剑" << ""
            << "第 2 项不是物品 ID：钻石剑（请从列表选取，或写 minecraft:diamond_sword 这样的 ID）";
        // The bracketed states are left out of the lookup but kept in the command.
        QTest::newRow("block with states") << "1.21.4" << setblock << 1 << "minecraft:oak_log[axis=x]"
                                           << "setblock ~ ~ -1 minecraft:oak_log[axis=x] replace" << "";
        // Blocks are looked up apart from items, so one that has no item is still accepted.
        QTest::newRow("block without an item") << "1.21.4" << setblock << 1 << "wall_torch" << "setblock ~ ~ -1 wall_torch replace" << "";
        // The data in braces is cut off before the lookup, and the reason names the bare id.
        QTest::newRow("no such block") << "1.21.4" << setblock << 1 << "minecraft:notablock{x:1}" << ""
                                       << "第 2 项：1.21.4 的游戏数据里没有方块 minecraft:notablock，游戏会拒绝这条命令";
        QTest::newRow("1.20.1 block it lacks") << "1.20.1" << fill << 2 << "minecraft:grass_block" << ""
                                               << "第 3 项：1.20.1 的游戏数据里没有方块 minecraft:grass_block，游戏会拒绝这条命令";
        QTest::newRow("1.21.4 entity it has") << "1.21.4" << summon << 0 << "skeleton" << "summon skeleton ~ ~ ~" << "";
        QTest::newRow("1.20.1 entity it lacks") << "1.20.1" << summon << 0 << "skeleton" << ""
                                                << "第 1 项：1.20.1 的游戏数据里没有实体 skeleton，游戏会拒绝这条命令";
        QTest::newRow("a language key with a dot is no entity") << "1.21.4" << summon << 0 << "villager" << ""
                                                                << "第 1 项：1.21.4 的游戏数据里没有实体 villager，游戏会拒绝这条命令";
        QTest::newRow("1.21.4 effect it has") << "1.21.4" << effect << 1 << "slowness" << "effect give @s slowness 30 0 false" << "";
        QTest::newRow("1.20.1 effect it lacks") << "1.20.1" << effect << 1 << "slowness" << ""
                                                << "第 2 项：1.20.1 的游戏数据里没有状态效果 slowness，游戏会拒绝这条命令";
    }
    void idsOfTheTargetVersion()
    {
        QFETCH(QString, target);
        QFETCH(QString, title);
        QFETCH(int, row);
        QFETCH(QString, value);
        QFETCH(QString, command);
        QFETCH(QString, reason);
        CommandDialog d;
        d.versionCombo->setCurrentIndex(d.versionCombo->findData(target));
        // An unknown target would make findData return -1 and clear the selection; this stops the
        // row before it is judged against no version.
        QCOMPARE(d.versionCombo->currentData().toString(), target);
        selectTemplate(d, title);
        // at() must not be called past the end, so a template with fewer fields fails here.
        QVERIFY(row < d.paramWidgets.size());
        setValue(d.paramWidgets.at(row), value);
        // Called directly, so the result does not depend on which signals the changes made from
        // code send.
        d.regenerate();
        QCOMPARE(d.output->text(), command);
        // Both texts are compared in each row: an accepted id must leave no reason, and a refused
        // one must leave no command.
        QCOMPARE(d.errorLabel->text(), reason);
    }
};

VR_UI_TEST_MAIN(TestCommandIds)
#include "tst_commandids.moc"
