// The tool hooks: the sweep and the fuzz over the tool hub's nine tools,
// the command catalogue dump and the dye dialog check, on the real launcher;
// the fuzz's rules in this process.
#include "devtools/ToolAudits.h"
#include "tests/devtools/UiHookRun.h"
#include "tools/commands/CommandDialog.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// Drives the tool hooks on the launched program and compares their tagged stderr lines with
// counts, names or text worked out here. The expectations partly come from the program's own code:
// devmode::toolNames gives the tool order, devmode::fuzzMayClick judges the buttons that were
// clicked, and a CommandDialog in this process supplies the commands the dump must print. The
// fuzz's click rule and its budget are also tested directly, without a launch. One test moves the
// launcher's data folder away for a while and has to put it back before anything can fail.
class UiHookToolsTest : public QObject {
    Q_OBJECT

    UiHookRunner m_run;

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        m_run.prepare();
    }

    // --- tools ----------------------------------------------------------

    void toolSweepOpensEveryTool_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<int>("tools");
        QTest::newRow("tool hub") << QByteArray("6") << 9;
        // A page without tools: the sweep must build nothing, yet end normally and report a total
        // of 0.
        QTest::newRow("home page") << QByteArray("0") << 0;
    }
    void toolSweepOpensEveryTool()
    {
        VR_LIGHT_ONLY();
        QFETCH(QByteArray, page);
        QFETCH(int, tools);
        const UiHookRunner::Hooked hooked = m_run.launch({{"MARROW_TOOL_SWEEP", page}, {"MARROW_MORE_TOOLS", "1"}});
        QVERIFY2(hooked.run.finished, qPrintable(hooked.run.err));
        QCOMPARE(hooked.run.exitCode, 0);
        const QStringList built = uihookrun::linesWith(hooked.run.err, QStringLiteral(" 构造 "));
        for (const QString& line : built)   // the build times, for the log
            qInfo().noquote() << line;
        // The count alone would accept one tool built twice and another left out, so the names are
        // looked up one by one below.
        QCOMPARE(built.size(), tools);
        // For the home page mid(0, 0) is empty and the loop does nothing; for the hub it covers
        // the first nine names.
        for (const QString& name : devmode::toolNames().mid(0, tools))
            QVERIFY2(!uihookrun::linesWith(hooked.run.err, QStringLiteral("[toolsweep] %1 构造").arg(name)).isEmpty(), qPrintable(name));
        // The closing total shows that the sweep reached its end and did not stop after the last
        // tool it built.
        QVERIFY2(hooked.run.err.contains(QStringLiteral("[toolsweep] 全部 %1 个工具已打开").arg(tools)),
                 qPrintable(hooked.run.err));
    }

    void toolFuzzEndsAfterEveryTool_data()
    {
        QTest::addColumn<bool>("gameData");
        QTest::newRow("with game data") << true;
        QTest::newRow("without game data") << false;
    }
    void toolFuzzEndsAfterEveryTool()
    {
        VR_LIGHT_ONLY();
        QFETCH(bool, gameData);
        const QString data = m_run.launcherDataFolder();
        const QString aside = data + QStringLiteral(".aside");
        // Renaming hides the data without deleting it, so the tools have to cope with a folder
        // that is not there.
        if (!gameData)
            QVERIFY(QDir().rename(data, aside));
        const UiHookRunner::Hooked hooked = m_run.launch({{"MARROW_TOOL_FUZZ", "6"}, {"MARROW_MORE_TOOLS", "1"}}, QJsonObject(), 240000);
        // Put back before the result is looked at: a failed check returns from the function, and
        // every later test would then run without the data.
        if (!gameData)
            QVERIFY(QDir().rename(aside, data));
        // A fuzz run prints a lot, so the failure message is limited to the last 3000 characters,
        // where the end of the run is.
        QVERIFY2(hooked.run.finished, qPrintable(hooked.run.err.right(3000)));
        QCOMPARE(hooked.run.exitCode, 0);
        QVERIFY2(hooked.run.err.contains(QStringLiteral("[toolfuzz] 全部 9 个工具交互完成")), qPrintable(hooked.run.err.right(3000)));
        QCOMPARE(uihookrun::linesWith(hooked.run.err, QStringLiteral("[toolfuzz] ===")).size(), 9);
        // The rule is applied again to each label the run says it clicked. The label is all that
        // follows the first "click ", so one that contains spaces stays whole.
        for (const QString& click : uihookrun::linesWith(hooked.run.err, QStringLiteral("[toolfuzz]   click ")))
            QVERIFY2(devmode::fuzzMayClick(click.section(QStringLiteral("click "), 1)), qPrintable(click));
        QVERIFY(!hooked.run.err.contains(QStringLiteral("AddressSanitizer")));
    }

    void fuzzSkipsClosingOpeningAndPickingButtons_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("clicked");
        QTest::newRow("plain") << QStringLiteral("生成") << true;
        // The word for opening stands in the middle of this label, so the rule has to search the
        // text and not just its beginning.
        QTest::newRow("opens") << QStringLiteral("重新打开文件") << false;
        QTest::newRow("close mark") << QStringLiteral("✕") << false;
        QTest::newRow("copy") << QStringLiteral("复制命令") << false;
        // Two dots are enough to mark a button that leads to a further choice.
        QTest::newRow("ellipsis") << QStringLiteral("选择..") << false;
        QTest::newRow("colour") << QStringLiteral("背景颜色") << false;
    }
    void fuzzSkipsClosingOpeningAndPickingButtons()
    {
        QFETCH(QString, text);
        QFETCH(bool, clicked);
        QCOMPARE(devmode::fuzzMayClick(text), clicked);
    }

    // The budget is shared: 20 drop-downs, 10 fields and 20 buttons give
    // 15, 6 and 10.
    void fuzzBudgetIsSharedAcrossControls()
    {
        VR_LIGHT_ONLY();
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        // One counter per kind of control. Each kind is given more controls than the budget
        // allows, so every result below is a limit that was reached and not the number available.
        int picked = 0;
        int typed = 0;
        int clicked = 0;
        for (int i = 0; i < 20; ++i) {
            auto* combo = new QComboBox(&dialog);
            combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
            // A filled drop-down starts at index 0, so a change to 1 means that the fuzz chose the
            // second entry. Connecting after addItems also keeps the first selection out of the
            // count.
            connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [&picked](int index) {
                if (index == 1)
                    ++picked;
            });
            layout->addWidget(combo);
        }
        for (int i = 0; i < 10; ++i) {
            auto* edit = new QLineEdit(&dialog);
            // Of the texts the fuzz may enter, -1 is the one counted, so a field adds 1 however
            // often its text changes, as long as -1 is entered once.
            connect(edit, &QLineEdit::textChanged, this, [&typed](const QString& text) {
                if (text == QLatin1String("-1"))
                    ++typed;
            });
            layout->addWidget(edit);
        }
        for (int i = 0; i < 20; ++i) {
            // The labels must be ones that fuzzMayClick accepts, otherwise the count would stay at
            // 0.
            auto* button = new QPushButton(QStringLiteral("按钮%1").arg(i), &dialog);
            connect(button, &QPushButton::clicked, this, [&clicked] { ++clicked; });
            layout->addWidget(button);
        }
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        StderrCapture capture;
        devmode::fuzzDialog(&dialog);
        capture.text();
        // Compared without a wait, so fuzzDialog has to finish its choices, typing and clicks
        // before it returns.
        QCOMPARE(picked, 15);
        QCOMPARE(typed, 6);
        QCOMPARE(clicked, 10);
    }

    // Each printed command is what the generator shows for its entry's
    // initial form.
    void commandDumpPrintsEveryEntry()
    {
        VR_LIGHT_ONLY();
        const UiHookRunner::Hooked hooked = m_run.launch({{"MARROW_CMD_TEST", "1"}, {"MARROW_MORE_TOOLS", "1"}});
        QVERIFY2(hooked.run.finished, qPrintable(hooked.run.err));
        QCOMPARE(hooked.run.exitCode, 0);
        QStringList printed = uihookrun::linesWith(hooked.run.err, QStringLiteral("[cmdtest] "));
        QVERIFY(!printed.isEmpty());
        // The total carries the same tag as the commands, so it is taken off before the lists are
        // compared. It must be the last line.
        const QString total = printed.takeLast();
        CommandDialog dialog;
        dialog.show();
        auto* list = dialog.findChild<QListWidget*>();
        QVERIFY(list);
        QStringList expected;
        // The bound of 41 lies above the 39 entries expected: with a fortieth entry the list would
        // grow to 40 and the size check would fail, where a bound of 39 would hide it.
        for (int row = 0; row < list->count() && expected.size() < 41; ++row) {
            // Rows with a negative number are no entries and have no command to show.
            if (list->item(row)->data(Qt::UserRole).toInt() < 0)
                continue;
            list->setCurrentRow(row);
            // Lets queued updates run, so that the label shows the row just selected and not the
            // one before.
            QApplication::processEvents();
            // Looked up afresh for each row, so no pointer from before the row change is used.
            auto* output = dialog.findChild<QLabel*>(QStringLiteral("cmdOutput"));
            QVERIFY(output);
            // Cut to 160 characters, because the printed commands have to match in that form.
            expected << QStringLiteral("[cmdtest] ") + output->text().left(160);
        }
        QCOMPARE(expected.size(), 39);
        QCOMPARE(printed, expected);
        QCOMPARE(total, QStringLiteral("[cmdtest] 共 39 条"));
    }

    void dyeTestQuitsOrStays()
    {
        VR_LIGHT_ONLY();
        const UiHookRunner::Hooked quick = m_run.launch({{"MARROW_DYE_TEST", "1"}});
        QVERIFY2(quick.run.finished, qPrintable(quick.run.err));
        // With the value 1 the hook ends the program by itself, and the four lines below have to
        // appear in this order with nothing else under the tag.
        QCOMPARE(quick.run.exitCode, 0);
        QCOMPARE(uihookrun::linesWith(quick.run.err, QStringLiteral("[dyetest]")),
                 (QStringList{QStringLiteral("[dyetest] new DyeDialog"), QStringLiteral("[dyetest] shown ok"),
                              QStringLiteral("[dyetest] repaint"), QStringLiteral("[dyetest] repaint ok")}));
        // With picking the dialog stays: the run ends only by the outside quit.
        const UiHookRunner::Hooked staying = m_run.launch({{"MARROW_DYE_TEST", "2"}, {"MARROW_QUIT_AFTER_MS", "6000"}, {"MARROW_QUIT_CODE", "7"}});
        QVERIFY2(staying.run.finished, qPrintable(staying.run.err));
        // The code 7 comes from the variables of this run, so it tells the outside quit apart from
        // a normal end, which would give 0.
        QCOMPARE(staying.run.exitCode, 7);
        // Searched for singly, unlike the exact list above, so further lines of the longer run do
        // no harm.
        QVERIFY(staying.run.err.contains(QStringLiteral("[dyetest] picked 3 dyes")));
        QVERIFY(staying.run.err.contains(QStringLiteral("[dyetest] repaint ok")));
    }

};

VR_UI_TEST_MAIN(UiHookToolsTest)
#include "tst_uihooktools.moc"
