/*
 * Runs a two-stage loop on the GUI thread with the slow parts on the thread pool: a check produces
 * a report, the report names versions that can be repaired, a second task turns those into
 * download jobs, and the end of the downloads starts another check. The members scanWatcher,
 * jobsWatcher and queue double as the state: at most one is set at a time, and a start is refused
 * while one is. They are therefore cleared before the next stage begins. Closing the dialog or
 * destroying it goes through stopWork, which cuts the signals so that late results reach nobody.
 */
#include "pages/IntegrityDialog.h"

#include "foundation/RiviviziConfig.h"
#include "foundation/Util.h"
#include "game/IntegrityScan.h"
#include "game/VersionManager.h"
#include "net/DownloadQueue.h"
#include "pages/FilesPageTools.h"
#include "ui/LabelMaker.h"
#include "ui/LineIcon.h"
#include "ui/LineIconMaker.h"
#include "ui/Motion.h"
#include "ui/SmoothBar.h"
#include "ui/Spinner.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

// Size of the visible card alone; the window itself is larger by the shadow margin on both sides.
constexpr int kContentW = 660;
constexpr int kContentH = 470;
// A check reports at most once per this many files.
constexpr int kProgressStride = 8;

QColor problemRed() { return themeColor(ThemeRole::Danger); }
QColor warnAmber() { return themeColor(ThemeRole::Warning); }
QColor hintGrey() { return themeColor(ThemeRole::TextMuted); }
// Built from the same hex value that statusLabel is created with, so that messages about running
// work keep the resting grey.
QColor mutedGrey() { return QColor(themedTextColor(QStringLiteral("#8A8A8A"))); }
QColor iconColour() { return themeColor(ThemeRole::TextDim); }

} // namespace

// Builds the rows from top to bottom, connects the buttons, fills the version list and queues the
// first check. An empty versionId preselects the entry for all versions.
IntegrityDialog::IntegrityDialog(QWidget* parent, const QString& versionId)
    : TesselDialog(parent), initialVersion(versionId)
{
    baseW = kContentW;
    baseH = kContentH;
    setWindowTitle(QStringLiteral("资源完整性检测"));
    // The shadow is drawn inside the window, so a margin of 10, for instance, would make it 680 by
    // 490 around a 660 by 470 card.
    const QSize full(kContentW + 2 * shadowMargin, kContentH + 2 * shadowMargin);
    setMinimumSize(full);
    resize(full);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("资源完整性检测"), this);
    title->setObjectName(QStringLiteral("h1"));
    title->setFont(uiFont(20, 75));
    layout->addWidget(title);
    layout->addWidget(makeLabel(QStringLiteral("检查游戏文件、模组、光影和资源包，缺的坏的直接补回来"), 11, 50,
                                             QStringLiteral("#8A8A8A"), LabelPlainText | LabelWordWrap, this));

    auto* pickRow = new QHBoxLayout;
    pickRow->setSpacing(10);
    versionCombo = new TesselComboBox(this);
    versionCombo->setFixedHeight(32);
    versionCombo->setMinimumWidth(220);
    // No signal of the combo box is connected: another choice takes effect at the next check,
    // which reads the selection as it starts.
    versionCombo->setToolTip(QStringLiteral("选择要核对的游戏版本"));
    pickRow->addWidget(versionCombo);
    pickRow->addStretch();
    scanButton = new TesselButton(QStringLiteral("重新检测"), TesselButton::Ghost, this);
    scanButton->setObjectName(QStringLiteral("integrityScan"));
    scanButton->setFixedSize(104, 32);
    scanButton->setIcon(lineIcon(LineIcon::Refresh, iconColour(), 15));
    scanButton->setIconSize(QSize(15, 15));
    pickRow->addWidget(scanButton);
    layout->addLayout(pickRow);

    issueList = new QListWidget(this);
    issueList->setObjectName(QStringLiteral("integrityList"));
    // 240 would not leave the rows below their room in a 470 high card.
    issueList->setMinimumHeight(200);
    issueList->setAlternatingRowColors(false);
    issueList->setFont(uiFont(11, 50));
    issueList->setStyleSheet(themedStyleSheet(
        QStringLiteral("QListWidget#integrityList{background:%1;border:1px solid %2;border-radius:%5;padding:4px;"
                       "color:%3;}QListWidget#integrityList::item{padding:5px 6px;border-radius:4px;}"
                       "QListWidget#integrityList::item:hover{background:%4;}")
            .arg(QStringLiteral("#FFFFFF"), themeColor(ThemeRole::Border).name(QColor::HexRgb).toUpper(),
                 themeColor(ThemeRole::TextPrimary).name(QColor::HexRgb).toUpper(),
                 themeColor(ThemeRole::RowHover).name(QColor::HexRgb).toUpper(), QStringLiteral("8px"))));
    layout->addWidget(issueList, 1);

    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(8);
    spinner = new Spinner(18, this);
    spinner->setThickness(2);
    spinner->hide();
    statusRow->addWidget(spinner, 0, Qt::AlignVCenter);
    statusLabel = makeLabel(QStringLiteral("准备就绪"), 11, 50, QStringLiteral("#8A8A8A"), LabelPlainText | LabelWordWrap, this);
    statusRow->addWidget(statusLabel, 1);
    layout->addLayout(statusRow);

    progressBar = new SmoothBar(this);
    progressBar->setFixedHeight(6);
    progressBar->jumpTo(0);
    progressBar->hide();
    layout->addWidget(progressBar);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    openButton = new TesselButton(QStringLiteral("打开游戏目录"), TesselButton::Ghost, this);
    openButton->setFixedSize(120, 34);
    openButton->setIcon(lineIcon(LineIcon::Folder, iconColour(), 15));
    openButton->setIconSize(QSize(15, 15));
    buttons->addWidget(openButton);
    buttons->addStretch();
    repairButton = new TesselButton(QStringLiteral("补全游戏文件"), TesselButton::Secondary, this);
    repairButton->setObjectName(QStringLiteral("integrityRepair"));
    repairButton->setFixedSize(140, 34);
    // Stays off until showReport has found at least one version to repair.
    repairButton->setEnabled(false);
    buttons->addWidget(repairButton);
    closeButton = new TesselButton(QStringLiteral("关闭"), TesselButton::Primary, this);
    closeButton->setFixedSize(88, 34);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);

    connect(scanButton, &QAbstractButton::clicked, this, &IntegrityDialog::startScan);
    connect(openButton, &QAbstractButton::clicked, this, &IntegrityDialog::openGameFolder);
    connect(repairButton, &QAbstractButton::clicked, this, &IntegrityDialog::startRepair);
    connect(closeButton, &QAbstractButton::clicked, this, &QDialog::accept);

    // The list must be filled and its index set before the first check reads the selection.
    reloadVersions();
    // A zero timer lets the constructor return first; the check then starts from the event loop,
    // and not at all if the dialog has been destroyed by then.
    QTimer::singleShot(0, this, &IntegrityDialog::startScan);
}

// After a normal close done() has already stopped the work and this call finds nothing left. It
// matters when the dialog is destroyed without being closed, for example along with its parent.
IntegrityDialog::~IntegrityDialog()
{
    stopWork();
}

// Fills the combo box with the version id as item data. Empty data stands for all versions, which
// selectedVersions relies on.
void IntegrityDialog::reloadVersions()
{
    versionCombo->clear();
    const QList<VersionInfo> versions = VersionManager::localVersions();
    if (versions.isEmpty()) {
        versionCombo->addItem(QStringLiteral("（暂无已安装版本）"), QString());
    } else {
        versionCombo->addItem(QStringLiteral("全部已安装版本（%1）").arg(versions.size()), QString());
        for (const VersionInfo& v : versions)
            versionCombo->addItem(v.id, v.id);
    }
    // Index 0 is the fallback when the wanted version is empty or no longer installed. With A and
    // B installed and B wanted, the items are all, A, B and the index becomes 2.
    int index = 0;
    if (!initialVersion.isEmpty()) {
        for (int i = 0; i < versionCombo->count(); ++i) {
            if (versionCombo->itemData(i).toString() == initialVersion) {
                index = i;
                break;
            }
        }
    }
    versionCombo->setCurrentIndex(index);
}

// Turns the selection into a list of ids. For the entry with empty data the installed versions are
// read afresh, so the result can differ from the count in that entry's text; with nothing
// installed the list is empty.
QStringList IntegrityDialog::selectedVersions() const
{
    const QString id = versionCombo->currentData().toString();
    if (!id.isEmpty())
        return {id};
    QStringList ids;
    for (const VersionInfo& v : VersionManager::localVersions())
        ids.append(v.id);
    return ids;
}

// Sets text and colour together. Code that writes to statusLabel directly keeps the colour of the
// last call here.
void IntegrityDialog::setStatus(const QString& text, const QColor& colour)
{
    statusLabel->setText(text);
    Motion::tint(statusLabel, colour);
}

// Resets the display and starts a check on the thread pool. Called by the button, by the timer of
// the constructor and after a repair.
void IntegrityDialog::startScan()
{
    // One stage at a time: a second check would overwrite scanWatcher, and a check during a repair
    // would clear the version list the repair still uses.
    if (scanWatcher || queue || jobsWatcher)
        return;
    issueList->clear();
    repairVersions.clear();
    repairButton->setEnabled(false);
    scanButton->setEnabled(false);
    setStatus(QStringLiteral("正在逐个核对文件…"), mutedGrey());
    spinner->show();
    progressBar->jumpTo(0);
    progressBar->show();

    scanWatcher = new QFutureWatcher<IntegrityReport>(this);
    connect(scanWatcher, &QFutureWatcherBase::finished, this, &IntegrityDialog::onScanFinished);
    // The worker carries the guard but must not look through it: the dialog can be destroyed on
    // the GUI thread at any moment, so the pointer is tested and used only there.
    const QPointer<IntegrityDialog> guard(this);
    // Read here because widgets may be used on the GUI thread only; the worker gets its own copy.
    const QStringList versions = selectedVersions();
    scanWatcher->setFuture(QtConcurrent::run([guard, versions]() {
        // Lives on the worker's stack for the whole call of integrity::scan, which keeps the
        // reference held by the callback valid.
        int lastForwarded = -1;
        const integrity::Progress progress = [guard, &lastForwarded](int done, int total, const QString& label) {
            // Lets 0 through, then a count at least 8 above the last one sent: 0, 8, 16 and so on
            // when the count rises by one. Without this a large check would flood the event queue.
            // The last few files may go unreported, which is harmless because showReport hides the
            // bar.
            if (done != 0 && done - lastForwarded <= kProgressStride - 1)
                return;
            lastForwarded = done;
            // Posts the report to the GUI thread through qApp, which outlives the dialog; the
            // queued call then tests the guard.
            QMetaObject::invokeMethod(
                qApp,
                [guard, done, total, label]() {
                    if (guard)
                        guard->onScanProgress(done, total, label);
                },
                Qt::QueuedConnection);
        };
        return integrity::scan(versions, progress);
    }));
}

void IntegrityDialog::onScanProgress(int done, int total, const QString& label)
{
    if (!scanWatcher)
        return;   // a report of a check that has already finished
    // Widened to 64 bits before multiplying. With 30 of 120 files done this gives 25%; a total of
    // 0 leaves the percentage out.
    const QString percent = total > 0 ? QStringLiteral(" · %1%").arg(qint64(done) * 100 / total) : QString();
    // The percentage and the label go into one arg call, so a file name containing something like
    // %4 is not taken for a placeholder.
    setStatus(QStringLiteral("正在逐个核对文件…  %1 / %2%3\u3000%4").arg(done).arg(total).arg(percent, label),
              mutedGrey());
    if (progressBar->isHidden())
        progressBar->show();
    // The bar counts in thousandths: 30 of 120 files gives 250.
    progressBar->setTarget(total < 1 ? 0 : int(qint64(done) * 1000 / total));
}

// Runs once the future is done, so result() returns without blocking.
void IntegrityDialog::onScanFinished()
{
    QFutureWatcher<IntegrityReport>* watcher = scanWatcher;
    // Cleared before the report is shown, so that progress calls still in the event queue are
    // ignored and a new check is allowed.
    scanWatcher = nullptr;
    const IntegrityReport report = watcher->result();
    // Deleted later because this slot runs inside the watcher's own signal.
    watcher->deleteLater();
    showReport(report);
}

// Rebuilds the list from a report, collects the versions for startRepair and puts the buttons back
// to their idle state.
void IntegrityDialog::showReport(const IntegrityReport& report)
{
    issueList->clear();
    scanButton->setEnabled(true);
    repairVersions.clear();
    int repairable = 0;
    for (const IntegrityIssue& issue : report.issues) {
        if (issue.repairable)
            ++repairable;
        // The version is named for game files only; issues of other categories show just the
        // category, even if they carry a version id.
        const QString text = !issue.versionId.isEmpty() && issue.category == QStringLiteral("游戏文件")
            ? QStringLiteral("[%1 · %2] %3 — %4").arg(issue.category, issue.versionId, issue.name, issue.problem)
            : QStringLiteral("[%1] %2 — %3").arg(issue.category, issue.name, issue.problem);
        auto* item = new QListWidgetItem(text, issueList);
        item->setToolTip(issue.path.toHtmlEscaped());
        // Red marks what the repair button can fetch again, amber what the player has to deal
        // with.
        item->setForeground(issue.repairable ? problemRed() : warnAmber());
        // Many damaged files of one version add its id once, so its jobs are collected once.
        if (issue.repairable && !repairVersions.contains(issue.versionId))
            repairVersions.append(issue.versionId);
    }
    for (const QString& warning : report.warnings) {
        auto* item = new QListWidgetItem(QStringLiteral("[提示] ") + warning, issueList);
        item->setForeground(hintGrey());
    }
    // Warnings alone suppress this line, while the summary below goes by issues and still reads as
    // complete.
    if (report.issues.isEmpty() && report.warnings.isEmpty()) {
        auto* item = new QListWidgetItem(QStringLiteral("✓ 没问题，查过的文件都好好的"), issueList);
        item->setForeground(accent());
    }
    QString summary = QStringLiteral("已核对 %1 个游戏版本 · %2 个本地资源包，发现 %3 项问题")
                          .arg(report.versions)
                          .arg(report.packs)
                          .arg(report.issues.size());
    summary += report.issues.isEmpty() ? QStringLiteral("，资源完整")
                                       : QStringLiteral("（其中 %1 项可自动补全）").arg(repairable);
    setStatus(summary, report.issues.isEmpty() ? accent() : problemRed());
    spinner->hide();
    progressBar->hide();
    repairButton->setEnabled(!repairVersions.isEmpty());
}

// First half of a repair: works out the downloads on the thread pool. The scan button stays off
// until the follow-up check reports, or until it turns out that there is nothing to download.
void IntegrityDialog::startRepair()
{
    if (repairVersions.isEmpty() || queue || scanWatcher || jobsWatcher)
        return;
    scanButton->setEnabled(false);
    repairButton->setEnabled(false);
    progressBar->jumpTo(0);
    progressBar->hide();
    setStatus(QStringLiteral("正在核对缺失文件…"), mutedGrey());
    spinner->show();

    jobsWatcher = new QFutureWatcher<QList<DownloadJob>>(this);
    connect(jobsWatcher, &QFutureWatcherBase::finished, this, &IntegrityDialog::onJobsCollected);
    // The task captures this copy and nothing of the dialog, so it can run on after the dialog is
    // gone.
    const QStringList versions = repairVersions;
    jobsWatcher->setFuture(QtConcurrent::run([versions]() {
        // Versions share libraries and assets: each destination is fetched once.
        QList<DownloadJob> jobs;
        QSet<QString> destinations;
        for (const QString& id : versions) {
            for (const DownloadJob& job : integrity::repairJobs(id)) {
                // If two versions need the same library file, the job of the version listed first
                // is kept and the other one dropped.
                if (destinations.contains(job.dest))
                    continue;
                destinations.insert(job.dest);
                jobs.append(job);
            }
        }
        return jobs;
    }));
}

void IntegrityDialog::onJobsCollected()
{
    QFutureWatcher<QList<DownloadJob>>* watcher = jobsWatcher;
    // Clearing this and creating the queue happen within one call on the GUI thread, so no click
    // can start a check in between.
    jobsWatcher = nullptr;
    const QList<DownloadJob> jobs = watcher->result();
    watcher->deleteLater();
    startRepairDownloads(jobs);
}

// Second half of a repair: hands the jobs to a queue, or ends the repair if there are none.
void IntegrityDialog::startRepairDownloads(const QList<DownloadJob>& jobs)
{
    // Possible when the files have come back since the check. No new check follows, so the
    // controls are restored here; the repair button stays off until a check finds something again.
    if (jobs.isEmpty()) {
        spinner->hide();
        scanButton->setEnabled(true);
        setStatus(QStringLiteral("没有需要补全的文件，资源完整"), accent());
        return;
    }
    queue = new DownloadQueue(this);
    queue->title = QStringLiteral("补全游戏文件（%1）").arg(repairVersions.join(QStringLiteral("、")));
    queue->addJobs(jobs);
    // Connected before start() so that no early signal is missed.
    connect(queue.data(), &DownloadQueue::progress, this, &IntegrityDialog::onDownloadProgress);
    connect(queue.data(), &DownloadQueue::finished, this, &IntegrityDialog::onDownloadFinished);
    scanButton->setEnabled(false);
    repairButton->setEnabled(false);
    progressBar->jumpTo(0);
    progressBar->show();
    setStatus(QStringLiteral("正在补全 %1 个文件…").arg(jobs.size()), mutedGrey());
    spinner->show();
    queue->start(RiviviziConfig::instance().threads);
}

// Measures progress by bytes when their total is known, otherwise by files.
void IntegrityDialog::onDownloadProgress(int finished, int total, qlonglong bytesDone, qlonglong bytesTotal)
{
    if (progressBar->isHidden())
        progressBar->show();
    int target = 0;
    // 3 MB of 12 MB gives 250. The cap holds the bar at 1000 if more bytes arrive than were
    // announced.
    if (bytesTotal > 0)
        target = int(qMin<qlonglong>(bytesDone * 1000 / bytesTotal, 1000));
    else if (total > 0)
        target = int(qint64(finished) * 1000 / total);
    progressBar->setTarget(target);
    statusLabel->setText(QStringLiteral("正在补全：%1 / %2 个文件 · %3 / %4")
                             .arg(finished)
                             .arg(total)
                             .arg(util::formatBytes(bytesDone), util::formatBytes(bytesTotal)));
}

// Failed or not, a repair ends in a new check, so the list shows what is really on disk rather
// than what the queue reported.
void IntegrityDialog::onDownloadFinished(int failedCount, bool cancelled)
{
    Q_UNUSED(cancelled)
    DownloadQueue* finishedQueue = queue.data();
    // Must be empty before startScan below, which returns at once while a queue is set.
    queue.clear();
    if (finishedQueue)
        finishedQueue->deleteLater();
    progressBar->hide();
    statusLabel->setText(failedCount == 0 ? QStringLiteral("补全完成，正在复核…")
                                          : QStringLiteral("%1 个文件补全失败，正在复核…").arg(failedCount));
    startScan();
}

// Creates the folder first if needed, so there is something to open on a fresh setup.
void IntegrityDialog::openGameFolder()
{
    const QString folder = RiviviziConfig::instance().gameDir;
    util::ensureDir(folder);
    filestools::openFolder(this, folder);
}

void IntegrityDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape closes with the same result as the close button; QDialog on its own would reject.
    if (event->key() == Qt::Key_Escape) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Accepting, rejecting and closing the window all end up here, which makes it the one place to
// stop the work before the dialog hides.
void IntegrityDialog::done(int result)
{
    stopWork();
    TesselDialog::done(result);
}

// Detaches whatever is running without waiting for it. May be called repeatedly, since each
// pointer is cleared as it is handled.
void IntegrityDialog::stopWork()
{
    if (queue) {
        DownloadQueue* running = queue.data();
        queue.clear();
        // Cut before the release, so that a finished signal cannot start another check in a
        // closing dialog.
        disconnect(running, nullptr, this, nullptr);
        running->releaseAsync();
    }
    if (scanWatcher) {
        QFutureWatcher<IntegrityReport>* watcher = scanWatcher;
        scanWatcher = nullptr;
        disconnect(watcher, nullptr, this, nullptr);
        // A function already running under QtConcurrent::run is not interrupted by this; it works
        // on to its end and its result is dropped.
        watcher->cancel();
        // Taken out of the dialog's children, so that deletion is left to the event loop even when
        // the dialog is being destroyed now.
        watcher->setParent(nullptr);
        watcher->deleteLater();
    }
    if (jobsWatcher) {
        QFutureWatcher<QList<DownloadJob>>* watcher = jobsWatcher;
        jobsWatcher = nullptr;
        disconnect(watcher, nullptr, this, nullptr);
        watcher->setParent(nullptr);
        watcher->deleteLater();
    }
}
