/*
 * Drives a DownloadPage through its buttons and checks what it shows against two shared centres:
 * dc() for file transfers and TaskCenter::instance() for named tasks. Most cases route a loopback
 * server, start a queue, wait until the centre reaches a known state, call refreshStats() and then
 * compare widgets found by object name. Because the centres and RiviviziConfig outlive a single
 * case, init() and cleanup() empty them around it. Order matters inside the cases too: routes and
 * spies are set up before the click or start they observe, and the server log is cleared before
 * requests are counted again.
 */
#include "foundation/RiviviziConfig.h"
#include "pages/SpeedGraph.h"
#include "tests/pages/DownloadPageFixtures.h"
#include "tests/support/RefusingPort.h"
#include "tests/support/TestMain.h"
#include "ui/Card.h"
#include "ui/SmoothBar.h"
#include "ui/TesselButton.h"

#include <QDateTime>
#include <QLayout>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>

#include <memory>

using namespace centretest;
using namespace pagetest;

// The download page over real queues fetching from a loopback server and
// the real task centre, driven by clicks on its buttons.
class DownloadPageTest : public QObject {
    Q_OBJECT

    Scratch m_s;
    // Passed to shownPage() by page() and emptied in cleanup(), so no widget state carries over
    // from one case to the next.
    std::unique_ptr<DownloadPage> m_page;

    DownloadPage* page() { return shownPage(m_page); }

    // Searches by type alone, so it relies on the task stack being the first QStackedWidget under
    // the page. Index 0 is expected while there are no task cards, index 1 once there are some.
    QStackedWidget* taskStack() { return page()->findChild<QStackedWidget*>(); }

private slots:
    // Qt Test calls this before each test function and again before each data row. If a check
    // fails here, the test function itself is not run.
    void init()
    {
        RiviviziConfig::instance().debugMode = false;
        QVERIFY(freshCentre());
        emptyTasks();
    }

    // Runs after a failed case too, since a failing QVERIFY or QCOMPARE merely returns from the
    // test function. Whatever a case may leave behind has to be undone here, not at its end.
    void cleanup()
    {
        // Transfers are brought to rest while the page still exists; the tasks are emptied next
        // and the page is destroyed last.
        QVERIFY(settle());
        emptyTasks();
        m_page.reset();
        // runningFigures() turns this on in one of its rows and does not turn it back itself.
        RiviviziConfig::instance().debugMode = false;
    }

    // The baseline for the other cases: no queue and no task exist, so the progress widgets are
    // hidden and opening the folder is the one button offered.
    void idleAtStart()
    {
        DownloadPage* p = page();
        QCOMPARE(text(p, "downloadHeadline"), QStringLiteral("空闲"));
        QCOMPARE(text(p, "downloadSubtitle"), QStringLiteral("0 个任务 · 0 个文件"));
        QCOMPARE(text(p, "downloadTaskCount"), QStringLiteral("0 个任务"));
        // With no queue running the line gives 64; runningFigures() passes 8 to startQueue() and
        // expects 8 in the same place.
        QCOMPARE(text(p, "downloadStatsLine"), QStringLiteral("并发 64　·　活跃 0 个文件"));
        // isHidden() asks whether the widget itself was hidden, so the answer does not depend on
        // whether its parents are on screen.
        QVERIFY(p->findChild<SmoothBar*>("downloadBar")->isHidden());
        // The name is passed as the failure message, as the loop would otherwise not tell which
        // label was wrong.
        for (const char* name : {"downloadBytes", "downloadSpeed", "downloadRemaining", "downloadFailures"})
            QVERIFY2(label(p, name)->isHidden(), name);
        QVERIFY(button(p, "openDownloadDir")->isEnabled());
        for (const char* name : {"clearRecords", "retryFailed", "cancelDownload", "pauseDownload"})
            QVERIFY2(!button(p, name)->isEnabled(), name);
        QCOMPARE(button(p, "pauseDownload")->text(), QStringLiteral("暂停下载"));
        QCOMPARE(taskStack()->currentIndex(), 0);
        QVERIFY(p->taskCards().isEmpty());
    }

    // The rows sit on both sides of the points where the format changes: below one second, at the
    // minute and at the hour.
    void durations_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        // A negative number stands for a duration that cannot be told, which is distinct from
        // zero.
        QTest::newRow("unknown") << qint64(-1) << QStringLiteral("--");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("不到 1 秒");
        QTest::newRow("59") << qint64(59) << QStringLiteral("59 秒");
        QTest::newRow("61") << qint64(61) << QStringLiteral("1 分 1 秒");
        QTest::newRow("3599") << qint64(3599) << QStringLiteral("59 分 59 秒");
        QTest::newRow("3600") << qint64(3600) << QStringLiteral("1 时 0 分");
        // 7322 is 2 * 3600 + 2 * 60 + 2: from one hour up the seconds are dropped, so the last 2
        // does not appear.
        QTest::newRow("7322") << qint64(7322) << QStringLiteral("2 时 2 分");
    }

    // formatDuration() is static, so no page is created for these rows.
    void durations()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(DownloadPage::formatDuration(seconds), text);
    }

    void connectingBeforeTheFirstByte()
    {
        FixtureServer server;
        // The headers are held back, which leaves the request accepted but without a single byte
        // received while the checks run.
        server.route("/late", FixtureRoute::bytes(downloadtest::blob(4000, 3)).delayHeaders(60000));
        DownloadJob job;
        // The job is given no size, so the page has neither a total nor any progress to show.
        job.url = QUrl(server.url("/late"));
        job.dest = m_s.freshDir() + "/late.bin";
        DownloadPage* p = page();
        startQueue({job});
        // Waiting for the request first makes sure the transfer is really under way before the
        // page is read.
        QVERIFY(server.waitForRequests(1, 10000));
        // Both endings are accepted, because the line may be read before or after the source in
        // use is known.
        QTRY_VERIFY_WITH_TIMEOUT(text(p, "downloadStatsLine").endsWith(QStringLiteral("　·　当前源 127.0.0.1"))
                                     || text(p, "downloadStatsLine").endsWith(QStringLiteral("　·　正在连接…")),
                                 5000);
        QVERIFY(p->findChild<SmoothBar*>("downloadBar")->isHidden());
        QVERIFY(label(p, "downloadBytes")->isHidden());
        // A transfer that has received nothing yet can already be cancelled.
        QVERIFY(button(p, "cancelDownload")->isEnabled());
    }

    void runningFigures_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("player") << false;
        QTest::newRow("debug mode") << true;
    }

    void runningFigures()
    {
        QFETCH(bool, debug);
        // Set before the first page() call of this case, so the page is created with the flag
        // already in place.
        RiviviziConfig::instance().debugMode = debug;
        FixtureServer server;
        const qint64 size = 2 * 1024 * 1024;
        // The throttle keeps a measurable speed for a while, and the stall at 600 KiB of 2 MiB
        // keeps both files unfinished, which the "2 待下载" below depends on.
        server.routePrefix("/slow/",
                           FixtureRoute::bytes(downloadtest::blob(size, 5)).throttle(192 * 1024).stall(600 * 1024, -1));
        DownloadPage* p = page();
        startQueue(m_s.jobsAt(server, paths("/slow/", 2), size), QStringLiteral("游戏资源"), 8);
        // Both conditions are needed: the speed and remaining-time labels are checked below, and
        // they call for a measured speed on a transfer that is still running.
        QTRY_VERIFY_WITH_TIMEOUT(dc()->speed() > 0 && dc()->runningCount() > 0, 15000);
        QTest::qWait(50);
        // Brings the labels up to date at once, so the checks do not depend on when the page last
        // refreshed by itself.
        p->refreshStats();

        QCOMPARE(text(p, "downloadHeadline"), QStringLiteral("游戏资源"));
        // Tasks and files are counted apart: the two downloads add nothing to the task number,
        // since no task was begun in TaskCenter.
        QCOMPARE(text(p, "downloadSubtitle"), QStringLiteral("0 个任务 · 2 待下载"));
        const QString line = text(p, "downloadStatsLine");
        QVERIFY2(line.startsWith(QStringLiteral("并发 8　·　活跃 ")), qPrintable(line));
        QVERIFY2(line.endsWith(QStringLiteral("　·　当前源 127.0.0.1")), qPrintable(line));
        // Comparing with the flag tests both directions: the two technical fields must appear in
        // debug mode and must be absent for a player.
        QCOMPARE(line.contains(QStringLiteral("单连接 ")), debug);
        QCOMPARE(line.contains(QStringLiteral("　·　槽位 ")), debug);
        QVERIFY(label(p, "downloadSpeed")->text().startsWith(QStringLiteral("速度 ")));
        QVERIFY(label(p, "downloadSpeed")->text().endsWith(QStringLiteral("/s")));
        QVERIFY(label(p, "downloadRemaining")->text().startsWith(QStringLiteral("剩余 ")));
        QVERIFY(!label(p, "downloadRemaining")->isHidden());
        // The project's sizes, and the percentage the bar stands at.
        const QString bytes = label(p, "downloadBytes")->text();
        // Two files of 2 * 1024 * 1024 bytes make the total 4.0 MB, so units are steps of 1024.
        // The done part changes with timing and is matched by shape alone.
        QVERIFY2(QRegularExpression(QStringLiteral("^已下载 \\d+(\\.\\d)? [KM]?B / 4\\.0 MB · (\\d+)%$")).match(bytes).hasMatch(),
                 qPrintable(bytes));
        // Takes what follows the first separator, such as "20%", and holds it against the centre's
        // own percentage.
        QCOMPARE(bytes.section(QStringLiteral(" · "), 1), QStringLiteral("%1%").arg(dc()->figures().percent()));
        QVERIFY(!p->findChild<SmoothBar*>("downloadBar")->isHidden());
        QVERIFY(button(p, "pauseDownload")->isEnabled());
        // While the batch runs there is nothing to retry, and its records cannot be cleared.
        QVERIFY(!button(p, "retryFailed")->isEnabled());
        QVERIFY(!button(p, "clearRecords")->isEnabled());
    }

    // Work that joins a running batch lowers the share of done bytes: the
    // bar goes back with the percentage, never staying full above it.
    void barFollowsThePercentageWhenWorkJoins()
    {
        FixtureServer server;
        const qint64 size = 400 * 1024;
        // The stall at 300 KiB of 400 KiB leaves the first file able to pass the 200 KiB awaited
        // below but never to finish, so the batch is still open when the second one joins.
        server.route("/a", FixtureRoute::bytes(downloadtest::blob(size, 6)).throttle(256 * 1024).stall(300 * 1024, -1));
        server.route("/b", hanging(size, 7));
        DownloadPage* p = page();
        auto* bar = p->findChild<SmoothBar*>("downloadBar");
        DownloadJob a;
        a.url = QUrl(server.url("/a"));
        a.dest = m_s.freshDir() + "/a.bin";
        a.size = size;
        startQueue({a});
        QTRY_VERIFY_WITH_TIMEOUT(dc()->doneBytes() >= 200 * 1024, 15000);
        p->refreshStats();
        const double before = bar->targetFraction();
        // At least 200 of 400 KiB are done, a fraction of 0.5 or more, so 0.4 leaves some room.
        QVERIFY(before > 0.4);
        DownloadJob b;
        b.url = QUrl(server.url("/b"));
        b.dest = m_s.freshDir() + "/b.bin";
        b.size = size;
        // Joins the running batch: the needed bytes double while the done bytes stay nearly the
        // same. With 200 KiB done the share falls from 200/400 to 200/800.
        startQueue({b});
        p->refreshStats();
        const TransferFigures figures = dc()->figures();
        QCOMPARE(figures.bytesNeeded, 2 * size);
        QVERIFY(bar->targetFraction() < before);
        // Bar and centre are compared in whole thousandths, which absorbs floating-point noise: a
        // fraction of 0.25 gives 250.
        QCOMPARE(qRound(bar->targetFraction() * 1000), figures.permille());
        QVERIFY(text(p, "downloadBytes").endsWith(QStringLiteral(" · %1%").arg(figures.percent())));
    }

    void pauseAndResume()
    {
        FixtureServer server;
        dltest::serveGenerated(server);
        const QStringList hung = paths("/hang/", 2);
        for (const QString& path : hung)
            server.route(path, hanging(50000, 8));
        // Two files that complete and two that hang, so the pause falls on a batch that is half
        // done.
        QList<DownloadJob> jobs = {dltest::generatedJob(server, m_s.freshDir(), 3000, 1),
                                   dltest::generatedJob(server, m_s.freshDir(), 3000, 2)};
        jobs += m_s.jobsAt(server, hung, 50000);
        DownloadPage* p = page();
        startQueue(jobs, QStringLiteral("整合包"));
        // Both generated files must be finished before the pause, otherwise the resumed batch
        // would hold more than the two hanging ones.
        QTRY_COMPARE_WITH_TIMEOUT(dc()->finishedCount(), 2, 10000);
        // Four requests mean that the two hanging files are in flight as well and the pause really
        // interrupts them.
        QVERIFY(server.waitForRequests(4, 10000));

        click(p, "pauseDownload");
        QTRY_VERIFY_WITH_TIMEOUT(!dc()->isBusy(), 5000);
        p->refreshStats();
        QCOMPARE(text(p, "downloadHeadline"), QStringLiteral("已暂停"));
        QCOMPARE(text(p, "downloadSpeed"), QStringLiteral("已暂停"));
        QCOMPARE(button(p, "pauseDownload")->text(), QStringLiteral("恢复下载"));
        QVERIFY(button(p, "pauseDownload")->isEnabled());
        // Paused files are not failures, so retry stays off; nothing is running, so cancel is off
        // too. Resuming or clearing the records are the ways on.
        QVERIFY(!button(p, "retryFailed")->isEnabled());
        QVERIFY(!button(p, "cancelDownload")->isEnabled());
        QVERIFY(button(p, "clearRecords")->isEnabled());
        QCOMPARE(text(p, "downloadRemaining"), QString());
        QVERIFY(label(p, "downloadFailures")->isHidden());

        // Resuming fetches only the two unfinished files again.
        for (const QString& path : hung)
            server.route(path, FixtureRoute::bytes(downloadtest::blob(50000, 8)));
        // Cleared after the routes have been replaced and before the click, so the count below
        // covers the resumed batch alone.
        server.clearLog();
        // The same button now resumes. The centre must be busy as soon as the click returns, with
        // no event loop run in between.
        click(p, "pauseDownload");
        QVERIFY(dc()->isBusy());
        // The resumed batch counts its own two files, not the four of the first one.
        QCOMPARE(dc()->taskCount(), 2);
        QCOMPARE(button(p, "pauseDownload")->text(), QStringLiteral("暂停下载"));
        QTRY_VERIFY_WITH_TIMEOUT(!dc()->isBusy(), 10000);
        // A finished file fetched again would raise this above two; the loop below checks the
        // paths as well.
        QCOMPARE(server.requestCount(), 2);
        for (const FixtureRequest& r : server.requests())
            QVERIFY(r.path.startsWith(QStringLiteral("/hang/")));
        p->refreshStats();
        QCOMPARE(text(p, "downloadSpeed"), QStringLiteral("已完成"));
        QVERIFY(label(p, "downloadRemaining")->isHidden());
        QVERIFY(button(p, "clearRecords")->isEnabled());
        QVERIFY(!button(p, "pauseDownload")->isEnabled());
    }

    // Cancelling is final where pausing is not: afterwards the pause button is disabled instead of
    // offering to resume, and the files are not offered for retry.
    void cancelStopsTheBatch()
    {
        FixtureServer server;
        server.routePrefix("/hang/", hanging(50000, 9));
        DownloadPage* p = page();
        startQueue(m_s.jobsAt(server, paths("/hang/", 3), 50000), QStringLiteral("版本"));
        // All three requests are in flight before the click, so the cancel has to stop open
        // transfers.
        QVERIFY(server.waitForRequests(3, 10000));
        p->refreshStats();
        QCOMPARE(text(p, "downloadHeadline"), QStringLiteral("版本"));
        click(p, "cancelDownload");
        QTRY_VERIFY_WITH_TIMEOUT(!dc()->isBusy(), 5000);
        p->refreshStats();
        QCOMPARE(text(p, "downloadHeadline"), QStringLiteral("已取消"));
        QCOMPARE(text(p, "downloadSpeed"), QStringLiteral("已取消"));
        QVERIFY(label(p, "downloadRemaining")->isHidden());
        QVERIFY(!button(p, "cancelDownload")->isEnabled());
        QVERIFY(!button(p, "pauseDownload")->isEnabled());
        QVERIFY(!button(p, "retryFailed")->isEnabled());
        QVERIFY(button(p, "clearRecords")->isEnabled());
    }

    void retryAfterMissingFiles()
    {
        FixtureServer server;
        dltest::serveGenerated(server);
        const QStringList missing = paths("/gone/", 2);
        for (const QString& path : missing)
            server.route(path, FixtureRoute::status(404));
        DownloadPage* p = page();
        // Created before the queue starts, so the end of the batch cannot slip past it. The
        // signal's first argument is read below as the number of failed files.
        QSignalSpy finished(dc(), &DownloadCenter::batchFinished);
        // The third file succeeds, which shows that the failure count covers the failed files and
        // not the whole batch.
        startQueue(m_s.jobsAt(server, missing, 2000) + QList<DownloadJob>{dltest::generatedJob(server, m_s.freshDir(), 2000, 4)},
                   QStringLiteral("资源"));
        // One automatic retry, then the batch ends with its two failures.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(finished.at(0).at(0).toInt(), 2);
        QCOMPARE(text(p, "downloadFailures"), QStringLiteral("失败 2 个文件"));
        QVERIFY(!label(p, "downloadFailures")->isHidden());
        QVERIFY(button(p, "retryFailed")->isEnabled());

        for (const QString& path : missing)
            server.route(path, FixtureRoute::bytes(downloadtest::blob(2000, 11)));
        // From here the log holds just the requests of the manual retry: two, as the file that
        // succeeded is left alone.
        server.clearLog();
        click(p, "retryFailed");
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
        // The retry ends as a batch of its own and reports zero failures, which also hides the
        // failure label and disables the button.
        QCOMPARE(finished.at(1).at(0).toInt(), 0);
        QCOMPARE(server.requestCount(), 2);
        QCOMPARE(text(p, "downloadSpeed"), QStringLiteral("已完成"));
        QVERIFY(label(p, "downloadFailures")->isHidden());
        QVERIFY(!button(p, "retryFailed")->isEnabled());
    }

    // A file that fails reaches the player as a Chinese sentence; the
    // engine's and the server's English stay in the log.
    void failedFileSaysWhyInChinese_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");   // the row's text, "%1" the server
        // The 404 sentence names the file instead of the server: the path is /gone/0, so its last
        // part, "0", appears.
        QTest::newRow("404") << "404" << "服务器返回 404：找不到 0";
        QTest::newRow("500") << "500" << "服务器返回 500：%1 内部出错，请稍后重试";
        QTest::newRow("refused") << "refused" << "无法连接 %1：连接被拒绝";
    }

    void failedFileSaysWhyInChinese()
    {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        FixtureServer server;
        // The English reason is sent on purpose, so that the last check can tell whether it leaks
        // into the row. "refused" is no number, hence the fixed 404; that row's job is pointed
        // elsewhere below.
        server.routePrefix("/gone/", FixtureRoute::status(fault == "refused" ? 404 : fault.toInt(), "Project not found"));
        QList<DownloadJob> jobs = m_s.jobsAt(server, paths("/gone/", 1), 2000);
        if (fault == "refused") {
            // An origin where connections are refused replaces the fixture server for this row. An
            // empty result means none could be had, and the case stops there.
            const QString origin = refusingOrigin(QStringLiteral("127.0.0.1"));
            QVERIFY(!origin.isEmpty());
            jobs[0].url = QUrl(origin + QStringLiteral("/gone/0"));
        }
        DownloadPage* p = page();
        QSignalSpy finished(dc(), &DownloadCenter::batchFinished);
        startQueue(jobs, QStringLiteral("资源"));
        // A 500 is retried with back-off before the file is given up.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 180000);
        QCOMPARE(finished.at(0).at(0).toInt(), 1);
        QCOMPARE(text(p, "downloadFailures"), QStringLiteral("失败 1 个文件"));
        // One queue with one job, so the first row of the first source is the file that failed.
        const DownloadQueue::TaskRow row = dc()->sources().at(0).rows.at(0);
        const QString host = jobs.at(0).url.host();
        // The 404 row has no "%1"; arg() then returns the text unchanged, apart from a warning in
        // the log.
        QCOMPARE(row.error, expected.arg(host));
        // Nothing of libcurl's, the engine's or the server's English.
        QString words = row.error;
        // The whole address goes first. Were the host removed before it, the address would no
        // longer match, and its "http" would fail the check below.
        words.remove(jobs.at(0).url.toString()).remove(host);
        // Three Latin letters in a row count as an English word; shorter runs, such as units, are
        // let through.
        QVERIFY2(!words.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}"))), qPrintable(row.error));
    }

    void deletedQueueCountsAsFailed()
    {
        FixtureServer server;
        const QStringList hung = paths("/hang/", 2);
        server.routePrefix("/hang/", hanging(50000, 12));
        DownloadPage* p = page();
        QSignalSpy finished(dc(), &DownloadCenter::batchFinished);
        // Created without startQueue() or a parent, because the case itself deletes it in
        // mid-transfer.
        auto* queue = new DownloadQueue;
        queue->title = QStringLiteral("服务端");
        const QList<DownloadJob> jobs = m_s.jobsAt(server, hung, 50000);
        queue->addJobs(jobs);
        queue->start(4);
        QVERIFY(server.waitForRequests(2, 10000));
        // The files are gone for the automatic retry as well.
        server.routePrefix("/hang/", FixtureRoute::status(404));
        // Both requests are still open here, so the queue goes away without having reported a
        // result for either file.
        delete queue;

        // The rows are read from the centre, which keeps them after the queue is gone and marks
        // them as interrupted.
        for (const DownloadQueue::TaskRow& row : dc()->sources().at(0).rows)
            QCOMPARE(row.error, QStringLiteral("任务中断"));
        // Checked straight after the deletion, with no event loop run since: the failures are
        // counted at once, not when the batch ends.
        QCOMPARE(dc()->failedCount(), 2);
        QCOMPARE(text(p, "downloadFailures"), QStringLiteral("失败 2 个文件"));
        // The centre retries the interrupted files once by itself, then
        // reports them.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(finished.at(0).at(0).toInt(), 2);
        // Two requests from the deleted queue and at least two more from the automatic retry.
        QVERIFY(server.requestCount() >= 4);

        server.routePrefix("/hang/", FixtureRoute::bytes(downloadtest::blob(50000, 12)));
        // The retry works without the original queue, so the centre must still know where the
        // files come from and where they go.
        click(p, "retryFailed");
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
        QCOMPARE(finished.at(1).at(0).toInt(), 0);
        // A batch without failures is not enough: the files must be on disk in full size at the
        // places the first jobs named.
        for (const DownloadJob& job : jobs)
            QCOMPARE(QFileInfo(job.dest).size(), qint64(50000));
        QCOMPARE(text(p, "downloadSpeed"), QStringLiteral("已完成"));
    }

    void cancelledThenDeletedIsNoFailure()
    {
        FixtureServer server;
        server.routePrefix("/hang/", hanging(50000, 15));
        DownloadPage* p = page();
        QSignalSpy finished(dc(), &DownloadCenter::batchFinished);
        auto* queue = new DownloadQueue;
        queue->addJobs(m_s.jobsAt(server, paths("/hang/", 2), 50000));
        queue->start(4);
        QVERIFY(server.waitForRequests(2, 10000));
        // Its owner gives the queue up and deletes it before it reports.
        queue->cancel();
        // No event loop runs between cancel() and this, so the centre learns of both together and
        // must not take the deletion for a failure.
        delete queue;
        for (const DownloadQueue::TaskRow& row : dc()->sources().at(0).rows)
            QCOMPARE(row.state, DownloadQueue::TaskRow::Cancelled);
        QCOMPARE(dc()->failedCount(), 0);
        QVERIFY(label(p, "downloadFailures")->isHidden());
        // The batch is still reported as ended, with zero failures.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        // Leaves time for an unwanted automatic retry to show itself; the count must stay at the
        // two first requests.
        QTest::qWait(1000);
        QCOMPARE(server.requestCount(), 2);
    }

    // A percentage of -1 and an empty detail mean "not given". The summary joins the parts that
    // are present and leaves no stray separator for the others.
    void taskSummaries_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("summary");
        QTest::newRow("percent and detail") << 42 << QStringLiteral("12/30") << QStringLiteral("下载文件 · 42% · 12/30");
        QTest::newRow("percent only") << 42 << QString() << QStringLiteral("下载文件 · 42%");
        QTest::newRow("detail only") << -1 << QStringLiteral("12/30") << QStringLiteral("下载文件 · 12/30");
        QTest::newRow("step alone") << -1 << QString() << QStringLiteral("下载文件");
    }

    void taskSummaries()
    {
        QFETCH(int, percent);
        QFETCH(QString, detail);
        QFETCH(QString, summary);
        TaskCenter& tc = TaskCenter::instance();
        DownloadPage* p = page();
        // The markup in the name is deliberate. It has to appear letter for letter, which is why
        // the label's format is checked too: a QLabel left on automatic detection would render it
        // as bold.
        const int id = tc.begin(QStringLiteral("<b>安装 1.20.1</b>"), {QStringLiteral("下载文件"), QStringLiteral("校验")}, false);
        tc.step(id, QStringLiteral("下载文件"));
        // The calls are skipped instead of passing -1 or an empty text, so the rows test a step
        // that never reported these values.
        if (percent >= 0)
            tc.stepPercent(id, percent);
        if (!detail.isEmpty())
            tc.stepDetail(id, detail);
        // Gives the page time to handle the task centre's changes before the forced refresh.
        QTest::qWait(150);
        p->refreshStats();
        QCOMPARE(p->taskCards().size(), 1);
        const DownloadPage::TaskCard card = p->taskCards().at(0);
        QCOMPARE(card.summary->text(), summary);
        QCOMPARE(card.name->text(), QStringLiteral("<b>安装 1.20.1</b>"));
        QCOMPARE(card.name->textFormat(), Qt::PlainText);
        QCOMPARE(card.state->text(), QStringLiteral("进行中"));
        // The card's root widget carries the task id as a dynamic property, which ties the widget
        // to its task.
        QCOMPARE(card.root->property("taskId").toInt(), id);
        QVERIFY(card.close->isHidden());   // not cancellable
        // With a task running and no download, the headline falls back to a general text instead
        // of a queue title.
        QCOMPARE(text(p, "downloadHeadline"), QStringLiteral("正在处理"));
        QCOMPARE(text(p, "downloadTaskCount"), QStringLiteral("1 个任务 · 1 个进行中"));
        QCOMPARE(taskStack()->currentIndex(), 1);
    }

    void finishedAndFailedTasks()
    {
        TaskCenter& tc = TaskCenter::instance();
        DownloadPage* p = page();
        const QStringList steps = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        const int good = tc.begin(QStringLiteral("好"), steps, false);
        for (const QString& s : steps)
            tc.step(good, s);
        // An empty message makes the summary count the steps, 3/3 here; the next task passes a
        // text that takes its place.
        tc.finish(good, true, QString());
        // A success that left files behind shows its outcome, not its steps.
        // It starts before the failure ends: a success started after it
        // would put the failure behind the headline.
        const QString partial = QStringLiteral("安装完成（1500 个文件下载失败：证书校验失败：127.0.0.1；启动前会自动补全）");
        const int incomplete = tc.begin(QStringLiteral("不全"), steps, false);
        const int bad = tc.begin(QStringLiteral("坏"), steps, false);
        for (const QString& s : steps)
            tc.step(incomplete, s);
        tc.finish(incomplete, true, partial);
        // The failure message holds markup as well and must come out as plain text in both the
        // summary and the state's tooltip.
        tc.finish(bad, false, QStringLiteral("<i>校验失败</i>"));
        QTest::qWait(150);
        p->refreshStats();
        QCOMPARE(p->taskCards().size(), 3);
        // Two of the three tasks succeeded, yet the failure takes the headline.
        QCOMPARE(text(p, "downloadHeadline"), QStringLiteral("1 个任务失败"));
        // Cards are told apart by task id, as nothing here relies on their order. The last branch
        // asserts the id, so an unexpected card fails the case.
        for (const DownloadPage::TaskCard& card : p->taskCards()) {
            if (card.taskId == good) {
                QCOMPARE(card.summary->text(), QStringLiteral("已完成 3/3 步"));
                QCOMPARE(card.state->text(), QStringLiteral("已完成"));
            } else if (card.taskId == incomplete) {
                QCOMPARE(card.summary->text(), partial);
                QCOMPARE(card.summary->toolTip(), partial);
            } else {
                QCOMPARE(card.taskId, bad);
                QCOMPARE(card.summary->text(), QStringLiteral("<i>校验失败</i>"));
                QCOMPARE(card.summary->textFormat(), Qt::PlainText);
                QCOMPARE(card.state->text(), QStringLiteral("失败"));
                QCOMPARE(card.state->toolTip(), QStringLiteral("<i>校验失败</i>"));
            }
        }
        // No download batch ran in this case, so ended tasks alone are enough to enable clearing.
        QVERIFY(button(p, "clearRecords")->isEnabled());
    }

    // The headline tells of the latest work: an old failure stops counting
    // once a task started after it has succeeded. Each letter is a step in
    // time: "A" starts task A, "a+" ends it well, "a-" ends it failed.
    void headlineTellsTheLatestWork_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("headline");
        QTest::newRow("one failure") << QStringList{"A", "a-"} << QStringLiteral("1 个任务失败");
        QTest::newRow("success, then failure") << QStringList{"A", "a+", "B", "b-"} << QStringLiteral("1 个任务失败");
        // B starts after A has failed and then succeeds, so A's failure no longer counts.
        QTest::newRow("failure, then a later success") << QStringList{"A", "a-", "B", "b+"} << QStringLiteral("已完成");
        // The same two outcomes in a different order: A was already running when B failed, so its
        // success does not outdate that failure.
        QTest::newRow("failure during a success") << QStringList{"A", "B", "b-", "a+"} << QStringLiteral("1 个任务失败");
        // B starts after A's failure and succeeds, which drops that one. C fails after B's start
        // and still counts, so the headline says 1 and not 2.
        QTest::newRow("two failures, one success after the first")
            << QStringList{"A", "a-", "B", "C", "b+", "c-"} << QStringLiteral("1 个任务失败");
    }
    void headlineTellsTheLatestWork()
    {
        QFETCH(QStringList, events);
        QFETCH(QString, headline);
        TaskCenter& tc = TaskCenter::instance();
        DownloadPage* p = page();
        // Keyed by the lower-case letter, so the id stored for "A" is found again by "a+" and
        // "a-".
        QHash<QChar, int> ids;
        for (const QString& e : events) {
            // One character starts a task, two characters end one. A row must start a letter
            // before ending it, since an unknown key would yield id 0.
            if (e.size() == 1) {
                ids.insert(e.at(0).toLower(), tc.begin(QStringLiteral("任务 ") + e, {QStringLiteral("x")}, false));
            } else {
                const int id = ids.value(e.at(0));
                tc.finish(id, e.at(1) == QLatin1Char('+'), e.at(1) == QLatin1Char('+') ? QString() : QStringLiteral("失败了"));
            }
            // Stamps are in milliseconds: keep the order of the events apart.
            const qint64 stamp = QDateTime::currentMSecsSinceEpoch();
            // The clock has to move on by at least two milliseconds: with a stamp of 1000 the loop
            // continues at 1002.
            QTRY_VERIFY(QDateTime::currentMSecsSinceEpoch() > stamp + 1);
        }
        QTest::qWait(150);
        p->refreshStats();
        QCOMPARE(text(p, "downloadHeadline"), headline);
    }

    void clearedCardsAreReused()
    {
        TaskCenter& tc = TaskCenter::instance();
        DownloadPage* p = page();
        for (int i = 0; i < 3; ++i)
            tc.finish(tc.begin(QStringLiteral("旧任务 %1").arg(i), {QStringLiteral("x")}, false), true, QString());
        QTest::qWait(150);
        p->refreshStats();
        QCOMPARE(p->taskCards().size(), 3);
        // The root widgets are remembered to prove later that the same objects come back, not
        // merely equal-looking ones.
        QList<QWidget*> roots;
        for (const DownloadPage::TaskCard& c : p->taskCards())
            roots.append(c.root);

        click(p, "clearRecords");
        QTest::qWait(150);
        p->refreshStats();
        QVERIFY(p->taskCards().isEmpty());
        // Clearing moves the three cards to the spare list instead of destroying them, and the
        // stack returns to its empty page.
        QCOMPARE(p->spareTaskCards().size(), 3);
        QCOMPARE(taskStack()->currentIndex(), 0);

        // Taken while all three cards are spare. If the new task built a card of its own, the
        // count would rise.
        const int cardsBefore = p->findChildren<Card*>().size();
        const int id = tc.begin(QStringLiteral("新任务"), {QStringLiteral("下载")}, true);
        QTest::qWait(150);
        p->refreshStats();
        QCOMPARE(p->taskCards().size(), 1);
        const DownloadPage::TaskCard card = p->taskCards().at(0);
        QVERIFY(roots.contains(card.root));
        QCOMPARE(p->findChildren<Card*>().size(), cardsBefore);
        // A reused card must be made visible again and have its old name, state and task id
        // overwritten.
        QVERIFY(!card.root->isHidden());
        QCOMPARE(card.name->text(), QStringLiteral("新任务"));
        QCOMPARE(card.state->text(), QStringLiteral("进行中"));
        QCOMPARE(card.taskId, id);
        // One of the three spares is in use again.
        QCOMPARE(p->spareTaskCards().size(), 2);
        QCOMPARE(taskStack()->currentIndex(), 1);
    }

    void closeButtonCancelsItsTask()
    {
        TaskCenter& tc = TaskCenter::instance();
        DownloadPage* p = page();
        // A second cancellable task is kept running to show that a close button reaches its own
        // task and no other.
        int cancelledOther = 0;
        const int other = tc.begin(QStringLiteral("另一个"), {QStringLiteral("下载")}, true);
        tc.setCancelHandler(other, [&cancelledOther] { ++cancelledOther; });
        int handled = 0;
        const int id = tc.begin(QStringLiteral("可结束"), {QStringLiteral("下载")}, true);
        tc.setCancelHandler(id, [&handled] { ++handled; });
        QTest::qWait(150);
        p->refreshStats();
        const auto it = std::find_if(p->taskCards().cbegin(), p->taskCards().cend(),
                                     [id](const DownloadPage::TaskCard& c) { return c.taskId == id; });
        QVERIFY(it != p->taskCards().cend());
        // A copy, because the click may change the page's list and leave the iterator invalid; the
        // widget pointers in the copy are needed afterwards.
        const DownloadPage::TaskCard card = *it;
        QVERIFY(!card.close->isHidden());
        QTest::mouseClick(card.close, Qt::LeftButton);
        // The handler has run by the time the click returns; no waiting is needed for it.
        QCOMPARE(handled, 1);
        QCOMPARE(cancelledOther, 0);
        // The handler does nothing but count, so the cancelled state comes from the centre. The
        // card shows it with a later update, hence the polling.
        QTRY_COMPARE_WITH_TIMEOUT(card.state->text(), QStringLiteral("已取消"), 3000);
        QVERIFY(card.close->isHidden());
        // Ends the second task, which would otherwise still be running when cleanup() starts.
        tc.finish(other, true, QString());
    }

    void endedInsideTheThrottleIsCaughtUp()
    {
        // A completed batch keeps the page in its closed state, where card
        // updates are throttled and no speed tick comes by.
        FixtureServer server;
        dltest::serveGenerated(server);
        DownloadPage* p = page();
        QSignalSpy finished(dc(), &DownloadCenter::batchFinished);
        startQueue({dltest::generatedJob(server, m_s.freshDir(), 2000, 13)});
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(text(p, "downloadSpeed"), QStringLiteral("已完成"));

        TaskCenter& tc = TaskCenter::instance();
        // Refreshing right before the task begins puts its start and its end, which follow with no
        // event loop in between, inside the throttle interval.
        p->refreshStats();
        const int id = tc.begin(QStringLiteral("快任务"), {QStringLiteral("一步")}, false);
        tc.finish(id, true, QString());
        // From here refreshStats() is not called: the page has to pick up the ended task by
        // itself, or the card would be missing or out of date.
        QTRY_COMPARE_WITH_TIMEOUT(p->taskCards().size(), 1, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(p->taskCards().at(0).state->text(), QStringLiteral("已完成"), 2000);
        QCOMPARE(p->taskCards().at(0).taskId, id);
    }

    void refreshUnderTheTickMakesNoWidgets()
    {
        TaskCenter& tc = TaskCenter::instance();
        DownloadPage* p = page();
        for (int i = 0; i < 24; ++i) {
            const int id = tc.begin(QStringLiteral("任务 %1").arg(i), {QStringLiteral("下载"), QStringLiteral("安装")}, true);
            tc.step(id, QStringLiteral("下载"));
        }
        FixtureServer server;
        // Slow enough for both transfers to keep going through the waits below, so the page is
        // refreshed by real speed ticks.
        server.routePrefix("/slow/", FixtureRoute::bytes(downloadtest::blob(1024 * 1024, 14)).throttle(64 * 1024));
        startQueue(m_s.jobsAt(server, paths("/slow/", 2), 1024 * 1024));
        QTRY_VERIFY_WITH_TIMEOUT(dc()->speed() > 0, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(p->taskCards().size(), 24, 3000);
        // Lets the cards and their layouts settle, so that late creation does not spoil the counts
        // taken next.
        QTest::qWait(300);
        const int widgets = p->findChildren<QWidget*>().size();
        const int layouts = p->findChildren<QLayout*>().size();
        QSignalSpy ticks(dc(), &DownloadCenter::changed);
        QTest::qWait(1200);
        // Shows that the centre did signal changes during the wait; without them an unchanged
        // widget count would prove nothing.
        QVERIFY(ticks.count() >= 3);
        // Changes all 24 tasks, so the cards must update their texts as well while still creating
        // nothing.
        for (const TaskInfo& t : tc.tasks())
            tc.stepPercent(t.id, 50);
        QTest::qWait(300);
        QCOMPARE(p->findChildren<QWidget*>().size(), widgets);
        QCOMPARE(p->findChildren<QLayout*>().size(), layouts);
        // The last of the 24 cards shows the new value, so the update reached the end of the list.
        QCOMPARE(p->taskCards().at(23).summary->text(), QStringLiteral("下载 · 50%"));
        // Rows of two cards each.
        QCOMPARE(p->taskCards().at(1).root->y(), p->taskCards().at(0).root->y());
        // The third card sits lower than the first, so it opens a new row.
        QVERIFY(p->taskCards().at(2).root->y() > p->taskCards().at(0).root->y());
    }

    void speedSamples()
    {
        DownloadPage* p = page();
        SpeedGraph* graph = p->speedGraph();
        // Nothing has been added by the test yet: the page samples the speed by itself, and with
        // no transfer the values are zero.
        QTRY_VERIFY_WITH_TIMEOUT(graph->samples.size() >= 3, 5000);
        for (qint64 s : qAsConst(graph->samples))
            QCOMPARE(s, qint64(0));
        // Runs without the event loop, so no sample of the page's own can get in between.
        for (int i = 0; i < 120; ++i)
            graph->addSample(i);
        QCOMPARE(graph->samples.size(), SpeedGraph::kMaxSamples);
        // The oldest samples drop out first. Of 0 to 119 the values 30 to 119 remain, which makes
        // a full graph 90 samples, and the earlier zeros are gone.
        QCOMPARE(graph->samples.first(), qint64(30));
        QCOMPARE(graph->samples.last(), qint64(119));
    }

    void openDownloadFolder_data()
    {
        QTest::addColumn<QString>("downloadDir");   // empty: a fresh folder of the test's own
        QTest::addColumn<bool>("usesGameDir");
        QTest::newRow("own folder") << QString() << false;
        // A folder name made of spaces counts as not set, and the game folder is opened instead.
        QTest::newRow("blank") << QStringLiteral("   ") << true;
    }

    void openDownloadFolder()
    {
        QFETCH(QString, downloadDir);
        QFETCH(bool, usesGameDir);
        RiviviziConfig& cfg = RiviviziConfig::instance();
        // The configuration is shared by the whole process, so the game folder is kept here and
        // put back at the end.
        const QString gameDir = cfg.gameDir;
        // Contains a space and non-ASCII characters, so the path must survive both when the folder
        // is created.
        const QString own = m_s.freshDir() + QStringLiteral("/下载 目录");
        cfg.downloadDir = usesGameDir ? downloadDir : own;
        cfg.gameDir = m_s.freshDir() + QStringLiteral("/game");
        const QString expected = usesGameDir ? cfg.gameDir : own;
        DownloadPage* p = page();
        // The folder must be missing before the click; otherwise finding it afterwards would not
        // show that the page creates it.
        QVERIFY(!QFileInfo::exists(expected));
        click(p, "openDownloadDir");
        QVERIFY(QFileInfo(expected).isDir());
        // No desktop handler offscreen: the player is told.
        QLabel* toast = nullptr;
        // The toast may appear after the click has returned. The assignment inside the condition
        // repeats the lookup at each attempt and keeps the label that was found.
        QTRY_VERIFY_WITH_TIMEOUT((toast = p->findChild<QLabel*>(QStringLiteral("toastText"))) != nullptr, 3000);
        QVERIFY2(toast->text().startsWith(QStringLiteral("无法打开：")), qPrintable(toast->text()));
        cfg.gameDir = gameDir;
        cfg.downloadDir.clear();
    }
};

// The .moc file is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
VR_TEST_MAIN(DownloadPageTest)
#include "tst_downloadpage.moc"
