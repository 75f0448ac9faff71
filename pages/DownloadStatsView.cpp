/*
 * Turns one snapshot of download figures into the texts, colours, visibility and button states of
 * the statistics card. view() hands the same Input to a row of helpers, each of which fills its
 * own part of the View. The bar must be worked out before the visibility and the byte text,
 * because these read the figuresVisible and permille it leaves behind. After that either setClosed
 * or setRunning fills the speed, failure and button fields. Nothing is kept between calls: what
 * the bar showed last time comes back in through the Input.
 */
#include "pages/DownloadStatsView.h"

#include "foundation/Util.h"
#include "pages/DownloadPage.h"
#include "pages/TransferText.h"

#include <algorithm>

namespace downloadstats {
namespace {

const QString kSep = QStringLiteral("\u3000\u00B7\u3000");   // ideographic space, middle dot, ideographic space

// The failed tasks the headline counts. It tells of the latest work: a
// failure is behind it once a task started after the failure has
// succeeded.
int failedTaskCount(const QVector<TaskInfo>& tasks)
{
    // Stays 0 when no task has succeeded, so then every failed task counts.
    qint64 latestSuccessStart = 0;
    for (const TaskInfo& task : tasks)
        if (task.state == TaskInfo::Succeeded)
            latestSuccessStart = std::max(latestSuccessStart, task.startedAt);
    // With a latest success started at 100, a failure finished at 90 is dropped, while one
    // finished at 100 or 150 still counts.
    return static_cast<int>(std::count_if(tasks.cbegin(), tasks.cend(), [latestSuccessStart](const TaskInfo& task) {
        return task.state == TaskInfo::Failed && task.finishedAt >= latestSuccessStart;
    }));
}

// The order of the branches is the priority, and the first match wins. Paused comes before busy,
// so a paused batch that is still busy reads as paused. Failures come before the completed text,
// so a finished list with an open failure is not announced as done.
void setHeadline(const Input& in, View& out)
{
    const int taskTotal = in.tasks.size();
    const int failedTasks = failedTaskCount(in.tasks);
    if (in.paused) {
        out.headline = QStringLiteral("已暂停");
        out.headlineTone = Tone::Amber;
    } else if (in.busy) {
        // The stage is the most specific text, then the title, then a general one when both are
        // empty.
        out.headline = !in.stage.isEmpty()   ? in.stage
                       : !in.title.isEmpty() ? in.title
                                             : QStringLiteral("正在下载");
        out.headlineTone = Tone::Strong;
    } else if (in.userCancelled) {
        out.headline = QStringLiteral("已取消");
        out.headlineTone = Tone::Amber;
    } else if (!in.stage.isEmpty()) {
        out.headline = in.stage;
        out.headlineTone = Tone::Strong;
    } else if (in.runningTasks >= 1) {
        out.headline = QStringLiteral("正在处理");
        out.headlineTone = Tone::Strong;
    } else if (taskTotal >= 1 && failedTasks >= 1) {
        out.headline = QStringLiteral("%1 个任务失败").arg(failedTasks);
        out.headlineTone = Tone::Failure;
    } else if (in.failed > 0) {
        // Files of the current batch failed outside any task (a repair):
        // that is no idle state.
        out.headline = QStringLiteral("%1 个文件下载失败").arg(in.failed);
        out.headlineTone = Tone::Failure;
    } else if (taskTotal >= 1) {
        out.headline = QStringLiteral("已完成");
        out.headlineTone = Tone::Accent;
    } else {
        out.headline = QStringLiteral("空闲");
        out.headlineTone = Tone::Idle;
    }
}

void setCounts(const Input& in, View& out)
{
    const int taskTotal = in.tasks.size();
    out.subtitle = QStringLiteral("%1 个任务 · %2").arg(taskTotal).arg(transfertext::files(in.figures));
    out.taskCount = in.runningTasks < 1
                        ? QStringLiteral("%1 个任务").arg(taskTotal)
                        : QStringLiteral("%1 个任务 · %2 个进行中").arg(taskTotal).arg(in.runningTasks);
}

void setStatsLine(const Input& in, View& out)
{
    // Without a live connection count the setting is used, clamped to 1..64. The result is
    // therefore at least 1, which the slot percentage below needs as its divisor.
    const int connections = in.maxConnections >= 1 ? in.maxConnections : std::clamp(in.threadsSetting, 1, 64);
    const int active = in.runningFiles;
    QString line = QStringLiteral("并发 %1%2活跃 %3 个文件").arg(connections).arg(kSep).arg(active);
    // The check on active also guards the division by it. With 8 active files on 32 connections
    // the slots read 25%.
    if (in.debugMode && active > 0 && in.busy && in.speed > 0) {
        line += kSep + QStringLiteral("单连接 %1/s").arg(util::formatBytesFine(in.speed / active));
        line += kSep + QStringLiteral("槽位 %1%").arg(std::clamp(active * 100 / connections, 0, 100));
    }
    // While no source is known yet, a busy batch tells its stage, or whether bytes have arrived or
    // it is still connecting.
    if (in.hosts.isEmpty() && in.busy) {
        line += kSep
                + (!in.stage.isEmpty()           ? in.stage
                   : in.figures.bytesDone > 0 ? QStringLiteral("正在下载")
                                              : QStringLiteral("正在连接…"));
    } else if (!in.hosts.isEmpty()) {
        // Two sources are named and the rest counted: five hosts give the first two and " +3". The
        // tool tip lists them all, one per line.
        const QString more = in.hosts.size() > 2 ? QStringLiteral(" +%1").arg(in.hosts.size() - 2) : QString();
        line += kSep + QStringLiteral("当前源 %1%2").arg(in.hosts.mid(0, 2).join(QStringLiteral("、")), more);
    }
    out.statsLine = line;
    out.statsToolTip = in.hosts.isEmpty() ? line : in.hosts.join(QLatin1Char('\n'));
}

// Work whose every file was on disk is complete without a byte.
bool allOnDisk(const TransferFigures& figures)
{
    return figures.files > 0 && figures.toFetch() == 0;
}

// Per mille, from the figures the percentage shows.
void setBar(const Input& in, View& out)
{
    const qint64 total = in.figures.bytesNeeded;
    // Without a known total there is no percentage to show. The bar drops to 0 at once, and the
    // labels appear only if bytes have already arrived in a busy batch.
    if (total < 1 && !allOnDisk(in.figures)) {
        out.permille = 0;
        out.barJumps = true;
        out.figuresVisible = in.figures.bytesDone > 0 && in.busy;
        return;
    }
    int permille = in.figures.permille();
    out.figuresVisible = true;
    // The first refresh of another batch jumps, so the bar does not glide over from the old
    // batch's value.
    out.barJumps = in.shownBatchId != in.batchId;
    // Within a running batch the bar never runs backwards, unless more work
    // joined it: then the percentage went back too.
    if (!out.barJumps && permille < in.shownPermille && in.busy && total == in.shownTotal)
        permille = in.shownPermille;
    out.permille = permille;
}

// A cancelled batch that is still busy does not count yet; it shows as running until its work has
// ended.
bool cancelledBatch(const Input& in)
{
    return !in.busy && in.userCancelled;
}

bool completedBatch(const Input& in)
{
    // Failed files keep a batch from counting as completed. It then goes through setRunning, which
    // shows the failures and enables the retry button.
    const qint64 total = in.figures.bytesNeeded;
    return !in.busy && !in.userCancelled && (total > 0 || allOnDisk(in.figures)) && in.figures.bytesDone >= total
           && in.failed == 0;
}

void setVisibility(const Input& in, View& out)
{
    out.remainingVisible = out.figuresVisible && !cancelledBatch(in) && !completedBatch(in);
}

void setBytes(const Input& in, View& out)
{
    // Uses the value the bar ended up with, so the two agree. The division truncates: 999 per
    // mille reads 99%, and 100% appears only at 1000.
    out.bytes = QStringLiteral("已下载 %1 · %2")
                    .arg(transfertext::bytes(in.figures), QStringLiteral("%1%").arg(out.permille / 10));
}

// Paused, cancelled or completed.
void setClosed(const Input& in, View& out)
{
    const bool cancelled = cancelledBatch(in);
    // Paused takes precedence over cancelled here, as it does in the headline.
    out.speedTone = in.paused || cancelled ? 3 : 2;
    out.speed = in.paused ? QStringLiteral("已暂停") : cancelled ? QStringLiteral("已取消") : QStringLiteral("已完成");
    out.remaining.clear();
    out.failures.clear();
    out.failuresVisible = false;
    out.cancelEnabled = in.busy;
    out.pauseText = in.paused ? QStringLiteral("恢复下载") : QStringLiteral("暂停下载");
    out.pauseEnabled = in.busy || in.paused;
    out.retryEnabled = in.failed > 0 && !cancelled && !in.paused;
    out.clearEnabled = !in.tasks.isEmpty() || !in.busy;
    out.throttleCards = true;
}

// Running or idle.
void setRunning(const Input& in, View& out)
{
    // Speed 0 is shown as a grey dash, not as a rate of zero.
    out.speedTone = in.speed == 0 ? 1 : 0;
    out.speed = in.speed == 0 ? QStringLiteral("速度 —") : QStringLiteral("速度 %1/s").arg(util::formatBytes(in.speed));
    out.remaining = QStringLiteral("剩余 ") + DownloadPage::formatDuration(in.figures.secondsLeft(in.speed));
    out.failures = in.failed > 0 ? QStringLiteral("失败 %1 个文件").arg(in.failed) : QString();
    out.failuresVisible = in.failed > 0;
    out.cancelEnabled = in.busy;
    out.pauseText = QStringLiteral("暂停下载");
    out.pauseEnabled = in.busy;
    out.retryEnabled = !in.busy && in.failed > 0;
    out.clearEnabled = !in.tasks.isEmpty();
    // An idle page updates its task cards at once; the throttle is for the frequent refreshes of a
    // busy batch.
    out.throttleCards = in.busy;
}

} // namespace

View view(const Input& in)
{
    View out;
    setHeadline(in, out);
    setCounts(in, out);
    setStatsLine(in, out);
    setBar(in, out);
    setVisibility(in, out);
    setBytes(in, out);
    out.closed = in.paused || cancelledBatch(in) || completedBatch(in);
    if (out.closed)
        setClosed(in, out);
    else
        setRunning(in, out);
    return out;
}

} // namespace downloadstats
