// Map marks on the seed map page: which marks a seed and dimension show,
// adding through the name box, ticking off, deleting, teleport commands and
// their heights, "config.json" across a reload, the sample-marks hook, and
// hostile names and counts.
#include "foundation/RiviviziConfig.h"
#include "tests/pages/ModalAnswer.h"
#include "tests/tools/seedmap/SeedPageTesting.h"
#include "tests/ui/UiTestMain.h"
#include "tools/seedmap/TeleportCommand.h"
#include "ui/TesselButton.h"
#include "ui/TesselCheck.h"

#include <QClipboard>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using seedpage::settle;

namespace {

MapMark mark(const QString& name, quint64 seed, int dim, int x, int z, bool done = false)
{
    MapMark m;
    m.name = name;
    m.seed = seed;
    m.dim = dim;
    m.x = x;
    m.z = z;
    m.done = done;
    return m;
}

// Returns null if the window doesn't appear or the first render doesn't end, so callers check the
// result before use. Tests fill the config's marks before this call, as changing the list directly
// doesn't tell an open page.
std::unique_ptr<ToolsPage> makePage()
{
    auto page = std::make_unique<ToolsPage>();
    // A small fixed canvas keeps renders short and the canvas size the same whatever the layout
    // does.
    page->canvas->setFixedSize(300, 240);
    page->resize(1100, 760);
    page->show();
    if (!QTest::qWaitForWindowExposed(page.get()) || !settle(*page))
        return nullptr;
    return page;
}

void setSeed(ToolsPage* page, const QString& text)
{
    page->seedEdit->setText(text);
    // Setting the text alone commits nothing; the Return key does, as for a user.
    QTest::keyClick(page->seedEdit, Qt::Key_Return);
}

// Pointers into one row of the page, not owned. Fetch the rows again after a change to the marks,
// since the old widgets may be gone.
struct Row {
    TesselCheck* check;
    QLabel* label;
    QPushButton* tp;
    QPushButton* remove;
};

QList<Row> rows(ToolsPage* page)
{
    QList<Row> out;
    for (int i = 0; i < page->marksList->count(); ++i) {
        QWidget* w = page->marksList->itemAt(i)->widget();
        // A layout can also hold spacers, which have no widget.
        if (!w)
            continue;
        Row r{w->findChild<TesselCheck*>(), w->findChild<QLabel*>(), nullptr, nullptr};
        // The button is told by its text: "tp" copies the command, the other one deletes.
        for (QPushButton* b : w->findChildren<QPushButton*>())
            (b->text() == QStringLiteral("tp") ? r.tp : r.remove) = b;
        out.append(r);
    }
    return out;
}

// Answers the name box: remembers the offered text, types `answer` and
// confirms (or cancels when answer is null).
void answerName(QString* offered, const QString& answer)
{
    // Call this before the click that opens the box: the click doesn't return while the box is
    // open, so the answer has to be waiting. "offered" is written at that time and must still
    // exist. A null answer cancels, while a blank one such as "   " is typed and confirmed.
    whenModal([offered, answer](QWidget* box) {
        auto* edit = box->findChild<QLineEdit*>();
        if (!edit)
            return;
        *offered = edit->text();
        if (answer.isNull()) {
            if (QAbstractButton* cancel = buttonNamed(box, QStringLiteral("取消")))
                QTest::mouseClick(cancel, Qt::LeftButton);
            return;
        }
        edit->setText(answer);
        if (QAbstractButton* ok = buttonNamed(box, QStringLiteral("确定")))
            QTest::mouseClick(ok, Qt::LeftButton);
    });
}

QJsonArray storedMarks()
{
    // Reads the file afresh instead of asking the config object, so it shows what was really
    // saved. A file that is absent or not valid JSON gives an empty array.
    QFile file(RiviviziConfig::configPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("mapMarks")).toArray();
}

bool invoke(ToolsPage* page, const char* slot, int arg)
{
    // A direct call is finished on return, so its effect can be checked at once. The result says
    // that the slot was found and called, not that a mark changed.
    return QMetaObject::invokeMethod(page, slot, Qt::DirectConnection, Q_ARG(int, arg));
}

} // namespace

// Each test fills the shared config, opens a page on it and then compares up to four places that
// must agree: the config's list, the rows, the canvas's own marks and the saved file.
class MapMarksTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The config outlives each test, so both the list in memory and the file are emptied
        // before the next one.
        RiviviziConfig::instance().mapMarks.clear();
        RiviviziConfig::instance().save();
    }
    // The page is gone by now, but render work may still be in the pool; it is finished here so
    // that it can't reach into the next test.
    void cleanup() { seedpage::drainPool(); }

    void marksFollowSeedAndDimension()
    {
        // A and C belong to seed 1 in dimension 0. B differs by seed and D by dimension, and B
        // sits between A and C so that row numbers and list positions differ.
        RiviviziConfig::instance().mapMarks = {mark("A", 1, 0, 10, 10), mark("B", 2, 0, 20, 20), mark("C", 1, 0, 30, 30),
                                               mark("D", 1, -1, 40, 40)};
        auto page = makePage();
        QVERIFY(page);
        QVERIFY(!page->marksScroll->isVisible()); // seed 114514 has none: only the header
        setSeed(page.get(), QStringLiteral("1"));
        QVERIFY(page->marksScroll->isVisible());
        QList<Row> r = rows(page.get());
        QCOMPARE(r.size(), 2);
        QCOMPARE(r.at(0).label->text(), QStringLiteral("A  (10, 10)"));
        QCOMPARE(r.at(1).label->text(), QStringLiteral("C  (30, 30)"));
        QCOMPARE(page->canvas->marks.size(), 2);
        // Turns a row number into a position in the whole list. Row 1 is C, and B is skipped on
        // the way, so the answer is 2. A row outside the shown ones gives -1.
        QCOMPARE(ToolsPage::markIndex(1, 0, 1), 2);
        QCOMPARE(ToolsPage::markIndex(1, 0, 2), -1);
        QCOMPARE(ToolsPage::markIndex(1, 0, -1), -1);

        // The slot takes a row number, so 1 must tick off C at position 2 and leave A alone. The
        // change is in the file as soon as the slot returns.
        QVERIFY(invoke(page.get(), "toggleMark", 1));
        QVERIFY(RiviviziConfig::instance().mapMarks.at(2).done);
        QVERIFY(!RiviviziConfig::instance().mapMarks.at(0).done);
        QVERIFY(storedMarks().at(2).toObject().value(QStringLiteral("done")).toBool());
        // Row numbers out of range, above or below, are ignored and all four marks stay.
        QVERIFY(invoke(page.get(), "toggleMark", 5)); // nothing behind it
        QVERIFY(invoke(page.get(), "deleteMark", -1));
        QCOMPARE(RiviviziConfig::instance().mapMarks.size(), 4);

        setSeed(page.get(), QStringLiteral("2"));
        r = rows(page.get());
        QCOMPARE(r.size(), 1);
        QCOMPARE(r.at(0).label->text(), QStringLiteral("B  (20, 20)"));
        QVERIFY(settle(*page));
    }

    void namesAndPositions()
    {
        // Two marks are there already, so the next default name carries the number 3.
        RiviviziConfig::instance().mapMarks = {mark("一", 114514, 0, 0, 0), mark("二", 114514, 0, 64, 64)};
        auto page = makePage();
        QVERIFY(page);
        QCOMPARE(rows(page.get()).size(), 2);

        // "+ 标记" takes the last hovered position; a blank name gets the default.
        const QPoint hoverAt = seedpage::freePoint(page->canvas);
        seedpage::hover(page->canvas, hoverAt);
        // Worked out before the box opens. The later click goes straight to the button, so this
        // stays the last hovered position.
        const QPoint hovered = page->canvas->toWorld(hoverAt);
        QString offered;
        // Blank but not null: the box is confirmed, and the name that is left empty after trimming
        // falls back to the offered one.
        answerName(&offered, QStringLiteral("   "));
        QTest::mouseClick(page->addMarkButton, Qt::LeftButton);
        QCOMPARE(offered, QStringLiteral("标记 3"));
        const MapMark added = RiviviziConfig::instance().mapMarks.last();
        QCOMPARE(added.name, QStringLiteral("标记 3"));
        QCOMPARE(QPoint(added.x, added.z), hovered);
        QCOMPARE(added.seed, quint64(114514));
        QCOMPARE(page->statusLabel->text(),
                 QStringLiteral("已记下「标记 3」，位置在 (%1, %2)").arg(hovered.x()).arg(hovered.y()));

        // A right click takes the clicked position.
        const QPoint at = seedpage::freePoint(page->canvas);
        // Spaces around the name are cut off. The point was looked up anew, because the mark just
        // added now occupies the earlier one.
        answerName(&offered, QStringLiteral("  营地  "));
        seedpage::click(page->canvas, at, Qt::RightButton);
        QCOMPARE(offered, QStringLiteral("标记 4"));
        const MapMark camp = RiviviziConfig::instance().mapMarks.last();
        QCOMPARE(camp.name, QStringLiteral("营地"));
        QCOMPARE(QPoint(camp.x, camp.z), page->canvas->toWorld(at));
        QCOMPARE(rows(page.get()).size(), 4);
        QCOMPARE(storedMarks().size(), 4);

        // Cancelled: nothing added.
        answerName(&offered, QString());
        QTest::mouseClick(page->addMarkButton, Qt::LeftButton);
        QCOMPARE(RiviviziConfig::instance().mapMarks.size(), 4);
    }

    void clickAndCheckFlipTheSameFlag()
    {
        RiviviziConfig::instance().mapMarks = {mark("旗", 114514, 0, 40, 40)};
        auto page = makePage();
        QVERIFY(page);
        const QPoint flag = page->canvas->toScreen(40, 40).toPoint();
        // A left click on a mark flips its flag; no name box is involved. The row must then show
        // the new state.
        seedpage::click(page->canvas, flag);
        QVERIFY(RiviviziConfig::instance().mapMarks.at(0).done);
        Row r = rows(page.get()).at(0);
        QVERIFY(r.check->isChecked());
        QCOMPARE(r.label->toolTip(), QStringLiteral("已完成"));
        QCOMPARE(r.label->styleSheet(), QStringLiteral("color:%1;").arg(themeDark ? "#8c99af" : "#77849b"));
        // The check box goes the other way through the same flag. Events are then processed, so
        // that work queued by the click is done before the rows are read again.
        QTest::mouseClick(r.check, Qt::LeftButton);
        QApplication::processEvents();
        QVERIFY(!RiviviziConfig::instance().mapMarks.at(0).done);
        r = rows(page.get()).at(0);
        QVERIFY(!r.check->isChecked());
        QCOMPARE(r.label->toolTip(), QStringLiteral("待探索"));
        // The canvas keeps a list of its own, which has to follow the config or the flag would be
        // drawn in its old state.
        QVERIFY(!page->canvas->marks.at(0).done);
    }

    void deletingRebindsRows()
    {
        // Each mark has its own x and z, so a copied command tells which mark it came from.
        RiviviziConfig::instance().mapMarks = {mark("甲", 114514, 0, 100, 1), mark("乙", 114514, 0, 200, 2),
                                               mark("丙", 114514, 0, 300, 3)};
        auto page = makePage();
        QVERIFY(page);
        // Without a source the overworld height is 80, whatever the terrain at these points.
        page->heightSource = nullptr; // default heights, so the command is known
        QTest::mouseClick(rows(page.get()).at(0).remove, Qt::LeftButton);
        QApplication::processEvents();
        QList<Row> r = rows(page.get());
        QCOMPARE(r.size(), 2);
        // The first row now stands for the second mark. A button still bound to its old row number
        // 1 would copy "300 80 3" here.
        QTest::mouseClick(r.at(0).tp, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("/tp @s 200 80 2"));
        QTest::mouseClick(r.at(1).tp, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("/tp @s 300 80 3"));
        QCOMPARE(page->statusLabel->text(),
                 QStringLiteral("传送指令已复制：/tp @s 300 80 3（粘到游戏里回车就能用）"));
        QCOMPARE(storedMarks().size(), 2);
    }

    void teleportHeights_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("sampled");
        QTest::addColumn<float>("height");
        QTest::addColumn<QString>("command");
        // The target is two blocks above the whole part of the height, then held within limits:
        // 70.9 gives 70 + 2 = 72, while 400 is cut to 318 and -100 is raised to -60.
        QTest::newRow("overworld high") << 0 << true << 400.0f << QStringLiteral("/tp @s 5 318 -7");
        QTest::newRow("overworld low") << 0 << true << -100.0f << QStringLiteral("/tp @s 5 -60 -7");
        QTest::newRow("overworld plain") << 0 << true << 70.9f << QStringLiteral("/tp @s 5 72 -7");
        // The upper limit differs here: 200 + 2 would be 202 and is cut to 126. Outside the
        // overworld the command also names the dimension, as a plain tp stays in the one the
        // player is in.
        QTest::newRow("end floor") << 2 << true << 0.0f << QStringLiteral("/execute in minecraft:the_end run tp @s 5 2 -7");
        QTest::newRow("end ceiling") << 2 << true << 200.0f
                                     << QStringLiteral("/execute in minecraft:the_end run tp @s 5 126 -7");
        QTest::newRow("nether") << 1 << true << 40.0f
                                << QStringLiteral("/execute in minecraft:the_nether run tp @s 5 42 -7");
        // With no height each dimension has its own default: 80, 64 and 70.
        QTest::newRow("no height, overworld") << 0 << false << 0.0f << QStringLiteral("/tp @s 5 80 -7");
        QTest::newRow("no height, nether") << 1 << false << 0.0f
                                           << QStringLiteral("/execute in minecraft:the_nether run tp @s 5 64 -7");
        QTest::newRow("no height, end") << 2 << false << 0.0f
                                        << QStringLiteral("/execute in minecraft:the_end run tp @s 5 70 -7");
        // NaN is not a usable height and would slip through comparisons with the limits, so it is
        // treated like a missing one and gives 80.
        QTest::newRow("not a number") << 0 << true << std::numeric_limits<float>::quiet_NaN()
                                      << QStringLiteral("/tp @s 5 80 -7");
    }

    void teleportHeights()
    {
        QFETCH(int, button);
        QFETCH(bool, sampled);
        QFETCH(float, height);
        QFETCH(QString, command);
        // Buttons run overworld, Nether, End, while the dimension numbers are 0, -1 and 1; this
        // maps one to the other.
        const int dims[] = {0, -1, 1};
        RiviviziConfig::instance().mapMarks = {mark("点", 114514, dims[button], 5, -7)};
        auto page = makePage();
        QVERIFY(page);
        QTest::mouseClick(page->dimButtons.at(button), Qt::LeftButton);
        QVERIFY(settle(*page));
        QPoint asked;
        page->heightSource = [&](quint64 seed, int, int dim, int x, int z, int n, QVector<float>* heights,
                                 QVector<int>*) {
            // Noted before the checks, so the position is known in the rows that return false too.
            asked = QPoint(x, z);
            // The height is given only for exactly one point with the right seed and dimension. A
            // wrong question leads to the default height, and the compared command then differs.
            if (seed != 114514 || dim != dims[button] || n != 1 || !sampled)
                return false;
            // Also resizes the list to one entry.
            heights->fill(height, 1);
            return true;
        };
        QTest::mouseClick(rows(page.get()).at(0).tp, Qt::LeftButton);
        QCOMPARE(asked, QPoint(5, -7));
        QCOMPARE(QApplication::clipboard()->text(), command);
    }

    void teleportOverRealLayer_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("command");
        // The page keeps its own height source in this test. The Nether's 34 differs from its
        // default of 64, so a height was really looked up; the End's 70 is the same as its
        // default.
        QTest::newRow("nether") << 1 << QStringLiteral("/execute in minecraft:the_nether run tp @s 8 34 8");
        QTest::newRow("end") << 2 << QStringLiteral("/execute in minecraft:the_end run tp @s 8 70 8");
    }

    void teleportOverRealLayer()
    {
        QFETCH(int, button);
        QFETCH(QString, command);
        const int dims[] = {0, -1, 1};
        RiviviziConfig::instance().mapMarks = {mark("点", 114514, dims[button], 8, 8)};
        auto page = makePage();
        QVERIFY(page);
        QTest::mouseClick(page->dimButtons.at(button), Qt::LeftButton);
        QVERIFY(settle(*page));
        QTest::mouseClick(rows(page.get()).at(0).tp, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), command);
        QCOMPARE(SeedMap::markTeleportY(0, {}), 80);
    }

    void marksSurviveReload()
    {
        auto page = makePage();
        QVERIFY(page);
        QString offered;
        // Markup, an ampersand and quotes: the row has to show them as typed, and the JSON file
        // has to give them back unchanged.
        answerName(&offered, QStringLiteral("<b>粗体</b> & \"引号\""));
        seedpage::click(page->canvas, seedpage::freePoint(page->canvas), Qt::RightButton);
        QCOMPARE(RiviviziConfig::instance().mapMarks.size(), 1);
        const MapMark before = RiviviziConfig::instance().mapMarks.at(0);
        QCOMPARE(rows(page.get()).at(0).label->textFormat(), Qt::PlainText);
        QVERIFY(rows(page.get()).at(0).label->text().startsWith(QStringLiteral("<b>粗体</b> & \"引号\"  (")));
        QVERIFY(invoke(page.get(), "toggleMark", 0));

        // Only the memory is cleared, so whatever load() brings back comes from the file. That
        // covers both the new mark and its later tick.
        RiviviziConfig::instance().mapMarks.clear();
        RiviviziConfig::instance().load();
        QCOMPARE(RiviviziConfig::instance().mapMarks.size(), 1);
        const MapMark after = RiviviziConfig::instance().mapMarks.at(0);
        QCOMPARE(after.name, before.name);
        QCOMPARE(QPoint(after.x, after.z), QPoint(before.x, before.z));
        QCOMPARE(after.seed, quint64(114514));
        QVERIFY(after.done);
        // The seed is saved as text. A JSON number is read as a double, exact only up to 2^53, and
        // a large 64-bit seed would lose its last digits.
        QCOMPARE(storedMarks().at(0).toObject().value(QStringLiteral("seed")).toString(), QStringLiteral("114514"));
    }

    void sampleMarksHook()
    {
        RiviviziConfig::instance().mapMarks = {mark("旧一", 1, 0, 0, 0), mark("旧二", 2, 1, 0, 0)};
        RiviviziConfig::instance().save();
        // Set just while the page is built. It is unset before the check, which could leave the
        // test early and pass the variable on to later pages.
        qputenv("MARROW_MARK_TEST", "1");
        auto page = makePage();
        qunsetenv("MARROW_MARK_TEST");
        QVERIFY(page);
        const QList<MapMark>& all = RiviviziConfig::instance().mapMarks;
        // The two old marks are replaced, not added to.
        QCOMPARE(all.size(), 3);
        QCOMPARE(all.at(0).name, QStringLiteral("村庄补给"));
        QCOMPARE(QPoint(all.at(0).x, all.at(0).z), QPoint(160, -120));
        QVERIFY(!all.at(0).done);
        QCOMPARE(all.at(1).name, QStringLiteral("要塞入口"));
        QCOMPARE(QPoint(all.at(1).x, all.at(1).z), QPoint(-240, 90));
        QVERIFY(all.at(1).done);
        QCOMPARE(all.at(2).name, QStringLiteral("钻石矿点"));
        QCOMPARE(QPoint(all.at(2).x, all.at(2).z), QPoint(320, 200));
        for (const MapMark& m : all)
            QCOMPARE(m.seed, quint64(114514));
        QCOMPARE(rows(page.get()).size(), 3);
        // Not saved by the hook itself.
        const QJsonArray stored = storedMarks();
        // The file still holds the two old marks, so a run with the samples doesn't cost users
        // their own as long as nothing saves.
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("旧一"));
    }

    void hostileNamesAndCounts()
    {
        QList<MapMark> many;
        // These belong to another seed, spread over dimensions -1, 0 and 1. They come first, so
        // the first visible row stands for position 5000.
        for (int i = 0; i < 5000; ++i)
            many.append(mark(QStringLiteral("别处 %1").arg(i), 99, i % 3 - 1, i, -i));
        for (int i = 0; i < 30; ++i)
            many.append(mark(QStringLiteral("这里 %1").arg(i), 114514, 0, i * 10, i * 10));
        RiviviziConfig::instance().mapMarks = many;
        RiviviziConfig::instance().save();
        auto page = makePage();
        QVERIFY(page);
        QCOMPARE(rows(page.get()).size(), 30);

        QString offered;
        // 302 UTF-16 units, of which the last two form one character outside the basic plane.
        const QString longName = QString(300, QChar(0x6807)) + QChar(0xD83D) + QChar(0xDE00);
        answerName(&offered, QStringLiteral("\n") + longName);
        QTest::mouseClick(page->addMarkButton, Qt::LeftButton);
        const QString kept = RiviviziConfig::instance().mapMarks.last().name;
        // The name is cut to at most 64 units, the line break in front is gone, and the cut
        // doesn't leave half a character at the end.
        QVERIFY(kept.size() <= 64);
        QVERIFY(kept.startsWith(QChar(0x6807)));
        QVERIFY(!kept.at(kept.size() - 1).isHighSurrogate());

        // A lone half of a surrogate pair is not valid text and has no UTF-8 form. It must not
        // spoil the file for the other marks.
        answerName(&offered, QString(QChar(0xDC00)) + QStringLiteral("孤"));
        QTest::mouseClick(page->addMarkButton, Qt::LeftButton);

        RiviviziConfig::instance().mapMarks.clear();
        RiviviziConfig::instance().load();
        // 5000 elsewhere, 30 here and the 2 just added: none may be lost on the way through the
        // file.
        QCOMPARE(RiviviziConfig::instance().mapMarks.size(), 5032);
        QCOMPARE(RiviviziConfig::instance().mapMarks.at(4999).name, QStringLiteral("别处 4999"));
        // Position 5030 is the first added mark, after 0 to 4999 and 5000 to 5029. Its name was
        // shortened before saving, so it comes back the same.
        QCOMPARE(RiviviziConfig::instance().mapMarks.at(5030).name, kept);
    }
};

VR_UI_TEST_MAIN(MapMarksTest)
#include "tst_mapmarks.moc"
