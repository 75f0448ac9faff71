// The start-up hooks that watch and check: the window animation trace,
// the veil check, the stall watcher, the news hooks, the hover style audit
// and the drop-down check, on the real launcher or in this process.
#include "app/MainWindow.h"
#include "devtools/StyleAudits.h"
#include "devtools/UiChecks.h"
#include "devtools/UiWatch.h"
#include "tests/devtools/UiHookRun.h"
#include "ui/Motion.h"
#include "ui/ToolDialog.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

// Checks the watching hooks in two ways: most tests launch the real program through m_run with an
// environment variable and read its exit code and tagged stderr lines, while the others build
// windows or call the checks in this process under a StderrCapture. The launched tests first ask
// whether the run finished and print its stderr if not, since the later checks read that same
// text. The in-process tests begin their capture after the setup and before the call, so that the
// text holds what the call printed. The drop-down test is the exception in reading its result from
// a log file.
class UiHookChecksTest : public QObject {
    Q_OBJECT

    UiHookRunner m_run;

private slots:
    void initTestCase()
    {
        // Tests here show windows and let them go again; with Qt's default, closing the last one
        // would ask the whole application to quit.
        QApplication::setQuitOnLastWindowClosed(false);
        m_run.prepare();
    }

    // --- watching hooks -------------------------------------------------

    void windowAnimationTracePrints28Ticks()
    {
        VR_LIGHT_ONLY();
        const UiHookRunner::Hooked hooked = m_run.launch({{"MARROW_WIN_ANIM_TEST", "1"}});
        QVERIFY2(hooked.run.finished, qPrintable(hooked.run.err));
        QCOMPARE(hooked.run.exitCode, 0);
        const QStringList lines = uihookrun::linesWith(hooked.run.err, QStringLiteral("[winanim]"));
        // 28 ticks, numbered 0 to 27 and 50 ms apart, put the last one at 27 * 50 = 1350 ms.
        QCOMPARE(lines.size(), 28);
        // The number is padded with spaces to four characters, so tick 1 has to read "t=  50ms"
        // and tick 20 "t=1000ms".
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(lines.at(i).contains(QStringLiteral("t=%1ms").arg(i * 50, 4)), qPrintable(lines.at(i)));
        QVERIFY(lines.last().contains(QStringLiteral("t=1350ms")));
        // When the trace ends the window must be showing, whatever the ticks before it said.
        QVERIFY(lines.last().contains(QStringLiteral("vis=1")));
    }

    void modalVeilCheckPassesInTheRealWindow()
    {
        VR_LIGHT_ONLY();
        const UiHookRunner::Hooked hooked = m_run.launch({{"MARROW_MODAL_TEST", "1"}});
        QVERIFY2(hooked.run.finished, qPrintable(hooked.run.err));
        // The three counts are the veils before the dialog opens, while it is open and after it
        // has closed: 0, 1, 0 is the one passing sequence.
        QVERIFY2(hooked.run.err.contains(QStringLiteral("[modaltest] 打开前=0 打开后=1 关闭后=0 => PASS")),
                 qPrintable(hooked.run.err));
        QCOMPARE(hooked.run.exitCode, 0);
    }

    // A veil already up before the check opens its dialog is a failure.
    void modalVeilCheckFailsWithAVeilUp()
    {
        VR_LIGHT_ONLY();
        MainWindow window;
        // Emptied before the check runs, so that closing or quitting the launcher window cannot
        // end the test process.
        window.startCloseWatchdog = [] {};
        window.quitApplication = [] {};
        window.resize(1100, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* open = new ToolDialog(QStringLiteral("已打开"), &window);
        open->show();
        // The count is polled, because the veil need not be up the moment show() returns. Without
        // this wait the check could start from 0 and pass.
        QTRY_COMPARE(Motion::veilCount(), 1);
        StderrCapture capture;
        // The return value and the printed verdict are tested separately, since one could be wrong
        // without the other.
        QVERIFY(!devmode::modalVeilSelfCheck(window));
        QVERIFY2(capture.text().contains(QStringLiteral("=> FAIL")), "no verdict line");
        open->close();
        // Deleting a child takes it off its parent's list, so the window does not delete it a
        // second time at the end of the test.
        delete open;
    }

    void stallWatcherReportsABlockedThread()
    {
        VR_LIGHT_ONLY();
        // One clock serves all the ticks, so each can be measured against the one before it.
        QElapsedTimer clock;
        clock.start();
        StderrCapture capture;
        // These gaps of about 50 ms must go unreported: any line from them would break the count
        // of one below.
        for (int i = 0; i < 5; ++i) {   // an idle loop: ticks 50 ms apart
            QTest::qWait(50);
            devmode::uiWatchTick(clock);
        }
        // msleep blocks the thread without running its event loop, unlike the qWait above. That
        // makes it a real stall.
        QThread::msleep(350);
        devmode::uiWatchTick(clock);
        // This second tick follows at once, so it must stay silent: a stall is reported once, not
        // again on later ticks.
        devmode::uiWatchTick(clock);
        const QStringList lines = uihookrun::linesWith(capture.text(), QStringLiteral("[uiwatch]"));
        QCOMPARE(lines.size(), 1);
        const QRegularExpressionMatch ms = QRegularExpression(QStringLiteral("阻塞 (\\d+)ms")).match(lines.first());
        QVERIFY(ms.hasMatch());
        // A lower bound, since sleeping lasts at least the time asked for and the scheduler may
        // add to it.
        QVERIFY(ms.captured(1).toInt() >= 350);
    }

    // --- news -----------------------------------------------------------

    void newsTranslateTestPrintsTheTexts()
    {
        VR_LIGHT_ONLY();
        // The run starts with translation switched off in its settings, whatever the default may
        // be.
        const UiHookRunner::Hooked hooked = m_run.launch({{"MARROW_NEWS_TR_TEST", "1"}}, QJsonObject{{QStringLiteral("newsTranslate"), false}},
                                     120000);
        QVERIFY2(hooked.run.finished, qPrintable(hooked.run.err));
        QCOMPARE(hooked.run.exitCode, 0);
        const QStringList lines = uihookrun::linesWith(hooked.run.err, QStringLiteral("[newstr] "));
        // At least one text and at most 24. The trailing space in the tag keeps out lines that
        // merely begin with the same word.
        QVERIFY2(!lines.isEmpty() && lines.size() <= 24, qPrintable(hooked.run.err));
        QVERIFY(!hooked.run.err.contains(QStringLiteral("没找到翻译按钮")));
        // Each text is cut to 90 characters after the tag, so a line may be longer than 90 by the
        // length of the tag.
        for (const QString& line : lines)
            QVERIFY(line.size() <= QStringLiteral("[newstr] ").size() + 90);
    }

    void newsStressRunsFifteenRounds()
    {
        VR_LIGHT_ONLY();
        const UiHookRunner::Hooked hooked = m_run.launch({{"MARROW_NEWS_STRESS", "1"}});
        QVERIFY2(hooked.run.finished, qPrintable(hooked.run.err));
        QCOMPARE(hooked.run.exitCode, 0);
        QStringList expected;
        // Rounds 1 to 14 report ok and the fifteenth is announced by the closing line instead, so
        // fifteen lines are expected.
        for (int round = 1; round <= 14; ++round)
            expected << QStringLiteral("[newsstress] round %1 ok").arg(round);
        expected << QStringLiteral("[newsstress] done 15 rounds, quit");
        QStringList got = uihookrun::linesWith(hooked.run.err, QStringLiteral("[newsstress]"));
        QVERIFY(!got.isEmpty());
        // The first line describes the starting state and is not a round. It may contain neither
        // nil nor a size of 0x0, and it is taken off before the exact comparison.
        QVERIFY2(!got.first().contains(QStringLiteral("nil")) && !got.first().contains(QStringLiteral("0x0 ")), qPrintable(got.first()));
        got.removeFirst();
        QCOMPARE(got, expected);
    }

    // --- style ----------------------------------------------------------

    void solidHoverRules_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<bool>("solid");
        QTest::newRow("solid background") << QStringLiteral("QPushButton{color:red;}QPushButton:hover{background:#ffffff;}") << true;
        QTest::newRow("solid border") << QStringLiteral("QPushButton:hover{ border: 1px solid #334455 ; }") << true;
        QTest::newRow("transparent") << QStringLiteral("QPushButton:hover{background:transparent;}") << false;
        QTest::newRow("none") << QStringLiteral("QPushButton:hover{border:none;}") << false;
        // This row and the next have property names that begin with "border" but set no border
        // colour, so matching the beginning of a name is not enough.
        QTest::newRow("radius only") << QStringLiteral("QPushButton:hover{border-radius:6px;}") << false;
        QTest::newRow("border image") << QStringLiteral("QPushButton:hover{border-image:url(a.png);}") << false;
        // The next two rows belong together: a solid :pressed rule counts once the sheet mentions
        // :hover anywhere, even in a rule without a background, and does not count otherwise.
        QTest::newRow("pressed with a hover elsewhere")
            << QStringLiteral("QPushButton:hover{color:red;}QPushButton:pressed{background-color:#101010;}") << true;
        QTest::newRow("pressed without any hover") << QStringLiteral("QPushButton:pressed{background:#101010;}") << false;
        // The solid colour stands in the plain rule and the hover rule sets just the text colour,
        // so the two must not be mixed up.
        QTest::newRow("solid outside hover rules") << QStringLiteral("QPushButton{background:#fff;}QPushButton:hover{color:red;}") << false;
        QTest::newRow("empty value") << QStringLiteral("QPushButton:hover{background: ;}") << false;
        QTest::newRow("case matters") << QStringLiteral("QPushButton:HOVER{background:#fff;}") << false;
    }
    void solidHoverRules()
    {
        QFETCH(QString, sheet);
        QFETCH(bool, solid);
        QCOMPARE(devmode::sheetHasSolidHover(sheet), solid);
    }

    // A button's own sheet hides its ancestor's; a button without one takes
    // the nearest ancestor's, which is then named as the holder.
    void hoverAuditUsesTheEffectiveSheet()
    {
        VR_LIGHT_ONLY();
        QWidget holder;
        // This hover rule reaches both buttons as far as Qt's cascade is concerned; the audit has
        // to report it for the button without a sheet of its own and leave the other out.
        holder.setStyleSheet(QStringLiteral("QPushButton:hover{background:#abcdef;}"));
        auto* layout = new QVBoxLayout(&holder);
        auto* own = new QPushButton(QStringLiteral("自有样式"), &holder);
        own->setStyleSheet(QStringLiteral("QPushButton{color:#222;}"));
        auto* inherited = new QPushButton(QStringLiteral("继承样式"), &holder);
        layout->addWidget(own);
        layout->addWidget(inherited);
        holder.show();
        // The audit counts visible buttons, so it must not run before the window is up.
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        StderrCapture capture;
        devmode::auditHoverStyles();
        const QString text = capture.text();
        QVERIFY2(text.contains(QStringLiteral("[hover] 实色残留 QWidget / \"继承样式\"")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("自有样式")));
        // Two buttons seen, one still with a hover rule. The audit is not told which window to
        // look at, so a native button left visible elsewhere could change these numbers.
        QVERIFY(text.contains(QStringLiteral("[hover] 可见原生按钮 2 个，仍带 :hover 1 个")));
    }

    void hoverAuditPrintsItsCountOnEveryPage_data()
    {
        QTest::addColumn<QByteArray>("page");
        // One row per page, 0 to 6. The row name is a temporary, which is fine because newRow
        // copies it.
        for (int page = 0; page <= 6; ++page)
            QTest::newRow(qPrintable(QStringLiteral("page %1").arg(page))) << QByteArray::number(page);
    }
    void hoverAuditPrintsItsCountOnEveryPage()
    {
        VR_LIGHT_ONLY();
        QFETCH(QByteArray, page);
        const UiHookRunner::Hooked hooked = m_run.launch({{"MARROW_HOVER_AUDIT", page}});
        QVERIFY2(hooked.run.finished, qPrintable(hooked.run.err));
        QCOMPARE(hooked.run.exitCode, 0);
        // The numbers are left open, since they depend on what each page shows; what is fixed is
        // that the summary line appears.
        QVERIFY2(QRegularExpression(QStringLiteral("\\[hover\\] 可见原生按钮 \\d+ 个，仍带 :hover \\d+ 个"))
                     .match(hooked.run.err)
                     .hasMatch(),
                 qPrintable(hooked.run.err));
    }

    void comboTestOpensAndClosesThePanel()
    {
        if (!uihookrun::onRealScreen())
            QSKIP("the drop-down is clicked on a real screen");
        const UiHookRunner::Hooked hooked = m_run.launch({{"MARROW_COMBO_TEST", "1"}}, QJsonObject(), 120000);
        QVERIFY2(hooked.run.finished, qPrintable(hooked.run.err));
        QVERIFY(!hooked.testFolder.isEmpty());
        // This hook tells its steps in a log file in the test folder, so stderr serves only to
        // explain a run that did not finish.
        QFile log(hooked.testFolder + QStringLiteral("/combo_test.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        // The three checks follow the course of the run: the settings page first, then a panel
        // that exists and is visible, and as the last line that it has closed again.
        QVERIFY2(text.startsWith(QStringLiteral("切到设置页\n")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("面板=有 可见=是")), qPrintable(text));
        QVERIFY2(text.trimmed().endsWith(QStringLiteral("OK 已收起")), qPrintable(text));
        // Compared after the log, so that a failed run first shows the step at which it stopped.
        QCOMPARE(hooked.run.exitCode, 0);
        QVERIFY(m_run.keep(hooked.testFolder + QStringLiteral("/combo_win.png"), QStringLiteral("combo_win")));
    }

};

VR_UI_TEST_MAIN(UiHookChecksTest)
#include "tst_uihookchecks.moc"
