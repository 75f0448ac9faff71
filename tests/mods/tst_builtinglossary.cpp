/*
 * Checks that modlang::applyGlossary swaps known English words for Chinese ones and leaves the
 * rest of the text as it was. One test starts the lookup from sixteen threads at once, one runs a
 * table of inputs against expected renderings, and one inspects the glossary returned by
 * builtinGlossary. The threaded test comes first, so within this class nothing has used the
 * glossary before its threads do.
 */
#include "mods/BuiltinGlossary.h"
#include "tests/support/TestMain.h"

#include <QRegularExpression>

#include <atomic>
#include <thread>
#include <vector>

class BuiltinGlossaryTest : public QObject {
    Q_OBJECT

private slots:
    // Sixteen threads meet the first use and keep translating at once.
    void manyThreads()
    {
        // The threads count mismatches here and the test compares the total after the joins,
        // because a failing QCOMPARE inside the lambda would return from the lambda alone.
        std::atomic<int> wrong{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 16; ++t) {
            threads.emplace_back([&wrong, &go, t] {
                // Threads wait here until all sixteen exist, so that their first calls overlap
                // instead of running one after another.
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < 500; ++i) {
                    const QString in = QStringLiteral("Iron Sword %1 of thread %2").arg(i).arg(t);
                    // "Iron Sword 3 of thread 2" becomes "铁 剑 3 of thread 2": the numbers, "of"
                    // and "thread" pass through, so a result mixed up between threads would show.
                    const QString expected = QStringLiteral("铁 剑 %1 of thread %2").arg(i).arg(t);
                    if (modlang::applyGlossary(in) != expected)
                        ++wrong;
                }
            });
        }
        go = true;
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(wrong.load(), 0);
    }

    void rendering_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole text") << "Item" << QStringLiteral("物品");
        QTest::newRow("whole text upper case") << "ITEM" << QStringLiteral("物品");
        // The word is still translated on its own, and the blank in front of it is kept.
        QTest::newRow("leading blank misses the whole match") << " Item" << QStringLiteral(" 物品");
        QTest::newRow("two words") << "Diamond Pickaxe" << QStringLiteral("钻石 镐");
        QTest::newRow("iron sword") << "Iron Sword" << QStringLiteral("铁 剑");
        QTest::newRow("no plurals") << "Swords" << "Swords";
        QTest::newRow("apostrophe joins") << "Creeper's Head" << "Creeper's Head";
        QTest::newRow("hyphen joins") << "silk-touch" << "silk-touch";
        QTest::newRow("space separates") << "Silk Touch" << QStringLiteral("精准 采集");
        QTest::newRow("low line ends a word") << "iron_ingot" << QStringLiteral("铁_锭");
        QTest::newRow("digit ends a word") << "item2" << QStringLiteral("物品2");
        QTest::newRow("placeholder survives") << "%s Damage" << QStringLiteral("%s 伤害");
        QTest::newRow("positional placeholder") << "%1$s Speed §aon" << QStringLiteral("%1$s 速度 §aon");
        QTest::newRow("braced word changes") << "{on}" << QStringLiteral("{开}");
        QTest::newRow("short words in sentences") << "Turn on" << QStringLiteral("Turn 开");
        QTest::newRow("part of a longer word") << "Blocky blocks" << QStringLiteral("Blocky 方块");
        QTest::newRow("chinese unchanged") << QStringLiteral("钻石镐") << QStringLiteral("钻石镐");
        QTest::newRow("mixed scripts") << QStringLiteral("铁Ingot！") << QStringLiteral("铁锭！");
        QTest::newRow("no letters") << "123 %d §" << "123 %d §";
        QTest::newRow("empty") << "" << "";
        // The é ends a word as a digit does, so "Iron" and "Block" are looked up separately.
        QTest::newRow("non-ascii letter ends a word") << QStringLiteral("Iron\u00e9Block") << QStringLiteral("铁\u00e9方块");
    }

    void rendering()
    {
        QFETCH(QString, text);
        QTEST(modlang::applyGlossary(text), "expected");
    }

    void table()
    {
        const QHash<QString, QString>& g = modlang::builtinGlossary();
        QCOMPARE(g.size(), 232);
        // Equal addresses show that repeated calls hand out the same table, not a fresh one.
        QCOMPARE(&g, &modlang::builtinGlossary());
        // Keys are lower case because "ITEM" and "Item" must both find the one entry; a phrase or
        // a hyphenated key fails this form.
        const QRegularExpression keyForm(QStringLiteral("^[a-z]{2,10}$"));
        for (auto it = g.constBegin(); it != g.constEnd(); ++it) {
            QVERIFY2(keyForm.match(it.key()).hasMatch(), qPrintable(it.key()));
            QVERIFY(!it.value().isEmpty());
        }
        QCOMPARE(g.value(QStringLiteral("gate")), g.value(QStringLiteral("door")));
        QCOMPARE(g.value(QStringLiteral("gui")), QStringLiteral("界面"));
        QCOMPARE(g.value(QStringLiteral("wand")), QStringLiteral("法杖"));
        QCOMPARE(g.value(QStringLiteral("netherite")), QStringLiteral("下界合金"));
    }

};

VR_TEST_MAIN(BuiltinGlossaryTest)
#include "tst_builtinglossary.moc"
