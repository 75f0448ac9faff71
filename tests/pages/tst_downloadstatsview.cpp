/*
 * Checks how downloadstats::view() turns a snapshot of the download state into the texts, tones,
 * button states and bar position of the statistics card. No widget, network or download centre is
 * involved: each case builds an Input by hand, passes it in and compares the returned View. The
 * inputs grow out of two baselines, one idle and one downloading, with a few fields changed per
 * case, so a row differs from its baseline just in what it is about. What the bar showed before is
 * part of the Input as well, which lets its movement be tested one call at a time.
 */
#include "foundation/Util.h"
#include "pages/DownloadStatsView.h"
#include "tests/support/TestMain.h"

#include <QtTest>

using downloadstats::Input;
using downloadstats::Tone;
using downloadstats::View;

// The test tables keep their cells as QVariant, so the column types have to be known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(downloadstats::Input)
Q_DECLARE_METATYPE(downloadstats::Tone)

namespace {

// The id follows from the start time, 100 giving 101, so tasks in one list need different start
// times to have different ids. The times matter by their order alone.
TaskInfo task(int state, qint64 startedAt = 0, qint64 finishedAt = 0)
{
    TaskInfo info;
    info.id = static_cast<int>(startedAt) + 1;
    info.title = QStringLiteral("安装");
    info.state = state;
    info.startedAt = startedAt;
    info.finishedAt = finishedAt;
    return info;
}

// A batch of files, fetched files of 1000 bytes each; failed files end
// without their bytes.
TransferFigures batch(int files, int fetched, int failed = 0)
{
    // batch(4, 1) needs 4000 bytes and has 1000, which is 25 percent. Failed files still count
    // towards the bytes needed: batch(4, 2, 2) stays at 2000 of 4000.
    TransferFigures figures;
    figures.files = files;
    figures.fetched = fetched;
    figures.failed = failed;
    figures.bytesNeeded = 1000 * files;
    figures.bytesDone = 1000 * fetched;
    return figures;
}

// The 8 is what the concurrency line shows while nothing runs.
Input idle()
{
    Input in;
    in.threadsSetting = 8;
    return in;
}

// The 16 connections differ on purpose from the 8 of the threads setting, so a line built from the
// wrong one fails. Two running files at 4096 give the 2048 per connection expected by the debug
// row.
Input downloading(const TransferFigures& figures)
{
    Input in = idle();
    in.busy = true;
    in.figures = figures;
    in.runningFiles = 2;
    in.maxConnections = 16;
    in.speed = 4096;
    return in;
}

// A middle dot between two ideographic spaces; the expected lines must use these exact characters
// to match.
const QString kSep = QStringLiteral("\u3000\u00B7\u3000");

} // namespace

// Qt Test pairs each slot ending in _data with the slot of the same name and runs the latter once
// per row. countsAndTimeLeft() has no table and runs once.
class DownloadStatsViewTest : public QObject {
    Q_OBJECT

private slots:
    // Which state the card tells of, first rule that applies, and what each
    // state leaves the player to do.
    void states_data()
    {
        QTest::addColumn<Input>("input");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<Tone>("tone");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("speed");
        // In the rows below, 0 goes with a measured speed, 1 with the dash, 2 with a completed
        // batch and 3 with a paused or cancelled one.
        QTest::addColumn<int>("speedTone");
        QTest::addColumn<QString>("pauseText");
        // cancel, pause, retry, clear
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<bool>("remainingVisible");

        QTest::newRow("idle") << idle() << "空闲" << Tone::Idle << false << "速度 —" << 1 << "暂停下载" << "0000"
                              << false;

        // A paused batch is no longer busy but keeps its figures, 1 of 4 files. The remaining-time
        // field stays visible here, although states() requires its text to be empty.
        Input paused = downloading(batch(4, 1));
        paused.busy = false;
        paused.paused = true;
        paused.speed = 0;
        QTest::newRow("paused") << paused << "已暂停" << Tone::Amber << true << "已暂停" << 3 << "恢复下载" << "0101"
                                << true;

        // Stage and title are both set, and the stage wins the headline.
        Input staged = downloading(batch(4, 1));
        staged.stage = QStringLiteral("下载资源文件");
        staged.title = QStringLiteral("安装 1.20.1");
        QTest::newRow("busy with a stage")
            << staged << "下载资源文件" << Tone::Strong << false << QStringLiteral("速度 %1/s").arg(util::formatBytes(4096))
            << 0 << "暂停下载" << "1100" << true;

        // Without a stage, the title of the batch is the next choice.
        Input titled = downloading(batch(4, 1));
        titled.title = QStringLiteral("安装 1.20.1");
        QTest::newRow("busy with a title")
            << titled << "安装 1.20.1" << Tone::Strong << false << QStringLiteral("速度 %1/s").arg(util::formatBytes(4096))
            << 0 << "暂停下载" << "1100" << true;

        // With neither stage nor title, a general text fills the headline, and a speed of 0 is
        // shown as a dash instead of a number.
        Input plain = downloading(batch(4, 0));
        plain.speed = 0;
        QTest::newRow("busy, nothing named") << plain << "正在下载" << Tone::Strong << false << "速度 —" << 1
                                             << "暂停下载" << "1100" << true;

        // A cancelled batch keeps its failures from being retried here.
        Input cancelled = idle();
        // Two files have failed, yet the expected buttons are 0001: retry stays off and clear is
        // on.
        cancelled.userCancelled = true;
        cancelled.figures = batch(4, 1, 2);
        cancelled.failed = 2;
        QTest::newRow("cancelled") << cancelled << "已取消" << Tone::Amber << true << "已取消" << 3 << "暂停下载"
                                   << "0001" << false;

        // Work that goes on after the transfer still names itself: the batch is not busy, but the
        // stage gives the headline. All four buttons are off.
        Input afterStage = idle();
        afterStage.stage = QStringLiteral("校验文件");
        QTest::newRow("stage after the batch") << afterStage << "校验文件" << Tone::Strong << false << "速度 —" << 1
                                               << "暂停下载" << "0000" << false;

        // The running count is a separate field from the task list, so a case with a running task
        // has to set both.
        Input processing = idle();
        processing.tasks = {task(TaskInfo::Running)};
        processing.runningTasks = 1;
        QTest::newRow("a task still running") << processing << "正在处理" << Tone::Strong << false << "速度 —" << 1
                                              << "暂停下载" << "0001" << false;

        // A succeeded task together with a fully fetched batch closes the card, and the speed text
        // turns into the completed text.
        Input done = idle();
        done.tasks = {task(TaskInfo::Succeeded)};
        done.figures = batch(4, 4);
        QTest::newRow("completed") << done << "已完成" << Tone::Accent << true << "已完成" << 2 << "暂停下载" << "0001"
                                   << false;

        // Every file was valid on disk: complete without a byte fetched.
        Input onDisk = idle();
        onDisk.tasks = {task(TaskInfo::Succeeded)};
        onDisk.figures.files = 3;
        onDisk.figures.onDisk = 3;
        QTest::newRow("all on disk") << onDisk << "已完成" << Tone::Accent << true << "已完成" << 2 << "暂停下载"
                                     << "0001" << false;

        // The failure ended at 200 and the success at 80, so the failure is the latest news and
        // takes the headline. Both here and in the next case the newest task stands first in the
        // list.
        Input failedTask = idle();
        failedTask.tasks = {task(TaskInfo::Failed, 100, 200), task(TaskInfo::Succeeded, 50, 80)};
        QTest::newRow("a task failed last") << failedTask << "1 个任务失败" << Tone::Failure << false << "速度 —" << 1
                                            << "暂停下载" << "0001" << false;

        // A task started after the failure succeeded: the failure is behind.
        Input mended = idle();
        // The success started at 300, after the failure had ended at 200. The headline says
        // completed, but no batch figures are set, so the card is not closed and the speed remains
        // a dash.
        mended.tasks = {task(TaskInfo::Succeeded, 300, 400), task(TaskInfo::Failed, 100, 200)};
        QTest::newRow("a success after the failure") << mended << "已完成" << Tone::Accent << false << "速度 —" << 1
                                                     << "暂停下载" << "0001" << false;

        // Files of a repair failed outside any task.
        Input failedFiles = idle();
        // The task list is empty, so the headline counts files instead of tasks, and retry is the
        // one button left on.
        failedFiles.figures = batch(4, 2, 2);
        failedFiles.failed = 2;
        QTest::newRow("files failed outside a task")
            << failedFiles << "2 个文件下载失败" << Tone::Failure << false << "速度 —" << 1 << "暂停下载" << "0010"
            << true;
    }

    void states()
    {
        QFETCH(Input, input);
        QFETCH(QString, headline);
        QFETCH(Tone, tone);
        QFETCH(bool, closed);
        QFETCH(QString, speed);
        QFETCH(int, speedTone);
        QFETCH(QString, pauseText);
        QFETCH(QString, enabled);
        QFETCH(bool, remainingVisible);

        // One call yields everything that is compared; the table row is the complete input.
        const View view = downloadstats::view(input);
        QCOMPARE(view.headline, headline);
        QCOMPARE(view.headlineTone, tone);
        QCOMPARE(view.closed, closed);
        QCOMPARE(view.speed, speed);
        QCOMPARE(view.speedTone, speedTone);
        QCOMPARE(view.pauseText, pauseText);
        // Each flag turns into 0 or 1 in the order cancel, pause, retry, clear, so 0101 means
        // pause and clear. Comparing them as one string shows all four in a failure message.
        const QString buttons = QString::number(view.cancelEnabled) + QString::number(view.pauseEnabled)
                                + QString::number(view.retryEnabled) + QString::number(view.clearEnabled);
        QCOMPARE(buttons, enabled);
        QCOMPARE(view.remainingVisible, remainingVisible);
        // Holds for every closed state, even the paused one whose field is visible.
        if (closed)
            QVERIFY(view.remaining.isEmpty());
        // The cancelled row has two failures but is closed, so its failures stay hidden; the row
        // with files failed outside a task shows them.
        QCOMPARE(view.failuresVisible, !closed && input.failed > 0);
    }

    // The concurrency line: connections, running files, the debug figures
    // and where the bytes come from.
    void statsLine_data()
    {
        QTest::addColumn<Input>("input");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("toolTip");

        // Without any hosts the tooltip repeats the line itself, so these rows expect the same
        // text twice.
        const QString idleLine = QStringLiteral("并发 8") + kSep + QStringLiteral("活跃 0 个文件");
        QTest::newRow("idle, the threads setting") << idle() << idleLine << idleLine;

        // A setting of 500 is shown as 64, the upper limit.
        Input clamped = idle();
        clamped.threadsSetting = 500;
        const QString clampedLine = QStringLiteral("并发 64") + kSep + QStringLiteral("活跃 0 个文件");
        QTest::newRow("threads setting clamped") << clamped << clampedLine << clampedLine;

        // No byte has arrived in batch(4, 0), so the last part says that it is connecting; the
        // next row has 1000 bytes and says that it is downloading.
        Input connecting = downloading(batch(4, 0));
        const QString connectingLine =
            QStringLiteral("并发 16") + kSep + QStringLiteral("活跃 2 个文件") + kSep + QStringLiteral("正在连接…");
        QTest::newRow("busy before the first byte") << connecting << connectingLine << connectingLine;

        Input fetching = downloading(batch(4, 1));
        const QString fetchingLine =
            QStringLiteral("并发 16") + kSep + QStringLiteral("活跃 2 个文件") + kSep + QStringLiteral("正在下载");
        QTest::newRow("busy with bytes") << fetching << fetchingLine << fetchingLine;

        // Known hosts replace the general downloading text. The line names the first two and
        // counts the rest as +1, while the tooltip lists all three, one per line.
        Input hosts = downloading(batch(4, 1));
        hosts.hosts = QStringList{QStringLiteral("a.test"), QStringLiteral("b.test"), QStringLiteral("c.test")};
        QTest::newRow("three hosts") << hosts
                                     << QStringLiteral("并发 16") + kSep + QStringLiteral("活跃 2 个文件") + kSep
                                            + QStringLiteral("当前源 a.test、b.test +1")
                                     << "a.test\nb.test\nc.test";

        // Debug mode adds two parts before the host: 4096 over 2 running files is 2048 per
        // connection, and 2 of 16 slots is 12.5 percent, shown as 12%.
        Input debug = downloading(batch(4, 1));
        debug.debugMode = true;
        debug.hosts = QStringList{QStringLiteral("a.test")};
        QTest::newRow("debug figures") << debug
                                       << QStringLiteral("并发 16") + kSep + QStringLiteral("活跃 2 个文件") + kSep
                                              + QStringLiteral("单连接 %1/s").arg(util::formatBytesFine(2048)) + kSep
                                              + QStringLiteral("槽位 12%") + kSep + QStringLiteral("当前源 a.test")
                                       << "a.test";
    }

    void statsLine()
    {
        QFETCH(Input, input);
        QFETCH(QString, line);
        QFETCH(QString, toolTip);
        const View view = downloadstats::view(input);
        QCOMPARE(view.statsLine, line);
        QCOMPARE(view.statsToolTip, toolTip);
    }

    // The bar in per mille: animated within a batch and never backwards
    // there unless more work joined, a jump for a new batch.
    void bar_data()
    {
        QTest::addColumn<Input>("input");
        QTest::addColumn<int>("permille");
        QTest::addColumn<bool>("jumps");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("bytesPercent");

        // 1000 of 4000 bytes is 250 per mille. Batch 3 has not been shown yet, so the bar goes
        // there at once instead of sliding from the old batch's position.
        Input first = downloading(batch(4, 1));
        first.batchId = 3;
        QTest::newRow("new batch jumps") << first << 250 << true << true << "25%";

        // The rows from here on build on one another: the same batch, last shown at 100 of 1000
        // with a total of 4000 bytes.
        Input same = first;
        same.shownBatchId = 3;
        same.shownPermille = 100;
        same.shownTotal = 4000;
        QTest::newRow("same batch moves") << same << 250 << false << true << "25%";

        // The bytes say 250 but 600 was already shown, so 600 stays, and the percentage text
        // follows the bar to 60% rather than contradicting it.
        Input backwards = same;
        backwards.shownPermille = 600;
        QTest::newRow("never backwards") << backwards << 600 << false << true << "60%";

        // The total grew from 2000 to 4000 bytes since the last display, so a fall from 600 to 250
        // is genuine and let through.
        Input joined = backwards;
        joined.shownTotal = 2000;
        QTest::newRow("more work joined") << joined << 250 << false << true << "25%";

        // The hold at 600 applies while the batch is busy; once it is not, the real 250 shows.
        Input ended = backwards;
        ended.busy = false;
        QTest::newRow("batch no longer busy") << ended << 250 << false << true << "25%";

        // With nothing to fetch, a bar left at 500 jumps to 0 and the figures are hidden, and no
        // division by a zero total may spoil the percentage.
        Input unsized = downloading(TransferFigures());
        unsized.shownPermille = 500;
        unsized.shownBatchId = 0;
        QTest::newRow("no bytes to fetch") << unsized << 0 << true << false << "0%";
    }

    void bar()
    {
        QFETCH(Input, input);
        QFETCH(int, permille);
        QFETCH(bool, jumps);
        QFETCH(bool, visible);
        QFETCH(QString, bytesPercent);
        const View view = downloadstats::view(input);
        QCOMPARE(view.permille, permille);
        QCOMPARE(view.barJumps, jumps);
        QCOMPARE(view.figuresVisible, visible);
        // Only the end of the text is compared, so the byte amounts before it may change their
        // format without failing this test.
        QVERIFY2(view.bytes.endsWith(QStringLiteral(" · ") + bytesPercent), qPrintable(view.bytes));
    }

    void countsAndTimeLeft()
    {
        // 4000 bytes needed less 1000 done, at 1000 per second, leaves 3 seconds. The speed is
        // lowered from the baseline's 4096 to make that a whole number.
        Input in = downloading(batch(4, 1));
        in.tasks = {task(TaskInfo::Running), task(TaskInfo::Succeeded, 5, 6)};
        in.runningTasks = 1;
        in.speed = 1000;
        const View view = downloadstats::view(in);
        QCOMPARE(view.taskCount, QStringLiteral("2 个任务 · 1 个进行中"));
        QVERIFY2(view.subtitle.startsWith(QStringLiteral("2 个任务 · ")), qPrintable(view.subtitle));
        QCOMPARE(view.remaining, QStringLiteral("剩余 3 秒"));
        QVERIFY(view.throttleCards);
    }
};

VR_TEST_MAIN(DownloadStatsViewTest)
#include "tst_downloadstatsview.moc"
