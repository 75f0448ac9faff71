// The server-core card of the versions page: the game versions of a server
// project of the Paper family, the latest stable build, and its download
// into the game folder's "servers" as a task with a toast.

#include "pages/VersionsPage.h"

#include "foundation/SafePath.h"
#include "foundation/TaskCenter.h"
#include "foundation/Util.h"
#include "game/ServerJar.h"
#include "net/DownloadQueue.h"
#include "pages/ServerJarFile.h"
#include "ui/Card.h"
#include "ui/LabelMaker.h"
#include "ui/LineIcon.h"
#include "ui/LineIconMaker.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/Toast.h"

#include <QAbstractButton>
#include <QFile>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPair>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>

namespace {

// Fields of a resolved build, in the order of the resolve result's list
// (the resolve worker fills them in this order).
enum ResolvedField { Dest, Address, Size, Name, Sha256, Present, FieldCount };

} // namespace

// Builds the card and ends by requesting the first version list. The download button and the
// version combo become usable once fillServerVersions has received versions.
void VersionsPage::buildServerCard(QVBoxLayout* root)
{
    auto* card = new Card(this);
    card->setProperty("versionsCard", QStringLiteral("server"));
    setElevated(card, true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 14, 20, 16);
    layout->setSpacing(10);
    layout->addWidget(makeLabel(QStringLiteral("服务端核心下载"), 14, 63, QStringLiteral("#4C5A73")));
    layout->addWidget(makeLabel(QStringLiteral("下载 Paper / Purpur / Folia 服务端 jar，保存到 游戏目录/servers"), 11,
                                50, QStringLiteral("#8A8A8A")));

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    serverCoreCombo = new TesselComboBox(card);
    serverCoreCombo->setObjectName(QStringLiteral("serverCore"));
    // The shown project name is also the value handed to the version and build queries, so the
    // entries must stay exactly as serverjar::projects() gives them.
    serverCoreCombo->addItems(serverjar::projects());
    serverCoreCombo->setFixedWidth(120);
    serverCoreCombo->setToolTip(QStringLiteral("选择服务端核心"));
    serverVersionCombo = new TesselComboBox(card);
    serverVersionCombo->setObjectName(QStringLiteral("serverVersion"));
    serverVersionCombo->setMinimumWidth(160);
    serverVersionCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    serverVersionCombo->setToolTip(QStringLiteral("选择 Minecraft 版本"));
    serverDownloadButton = new TesselButton(QStringLiteral("下载服务端"), TesselButton::Primary, card);
    serverDownloadButton->setObjectName(QStringLiteral("serverDownload"));
    serverDownloadButton->setFixedHeight(34);
    serverDownloadButton->setIcon(lineIcon(LineIcon::Download, QColor(QStringLiteral("#FFFFFF")), 15));
    serverDownloadButton->setIconSize(QSize(15, 15));
    serverStatusLabel = makeLabel(QString(), 11, 50, QStringLiteral("#8A8A8A"));
    serverStatusLabel->setObjectName(QStringLiteral("serverStatus"));
    row->addWidget(serverCoreCombo);
    row->addWidget(serverVersionCombo);
    serverRetryButton = new TesselButton(QStringLiteral("重试"), TesselButton::Secondary, card);
    serverRetryButton->setObjectName(QStringLiteral("serverRetry"));
    serverRetryButton->setFixedHeight(34);
    // Shown by fillServerVersions when a fetch brings no versions, and hidden again as soon as
    // another one starts.
    serverRetryButton->hide();
    serverStatusLabel->setWordWrap(true);
    row->addWidget(serverDownloadButton);
    row->addWidget(serverRetryButton);
    row->addWidget(serverStatusLabel, 1);
    layout->addLayout(row);
    root->addWidget(card);

    connect(serverCoreCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VersionsPage::onServerCoreChanged);
    connect(serverDownloadButton, &QAbstractButton::clicked, this, &VersionsPage::startServerDownload);
    // Retrying is the same as choosing the current core again: the list is cleared and fetched
    // under a new token.
    connect(serverRetryButton, &QAbstractButton::clicked, this, &VersionsPage::onServerCoreChanged);
    // The cores were added before the signal was connected, so the first fetch has to be started
    // by hand.
    onServerCoreChanged();
}

// Fetches the game versions of the selected core on the thread pool and passes them to
// fillServerVersions. It serves the core combo, the retry button and the first fill.
void VersionsPage::onServerCoreChanged()
{
    if (!serverVersionCombo)
        return;
    const QString project = serverCoreCombo ? serverCoreCombo->currentText() : QStringLiteral("Paper");
    // The old versions belong to the previous core. Clearing them and disabling the download keeps
    // a version of one project from being combined with the name of another while the fetch runs.
    serverVersionCombo->clear();
    serverVersionCombo->setEnabled(false);
    if (serverDownloadButton)
        serverDownloadButton->setEnabled(false);
    if (serverRetryButton)
        serverRetryButton->hide();
    if (serverStatusLabel)
        setServerStatus(QStringLiteral("正在获取版本列表…"), false);
    showToast(this, QStringLiteral("正在获取版本列表…"), ToastInfo, 1800);
    // Guards against answers that overtake each other: if Paper was asked for with 2 and Folia
    // with 3, the Paper list arriving last no longer matches and is ignored.
    const int token = ++serverToken;
    using Result = QPair<QStringList, QString>;
    // The watcher is a child of the page, so it is destroyed with it and its handler does not run
    // afterwards. The worker captures just the project name and can finish without the page.
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher, token] {
        if (token == serverToken) {
            const Result result = watcher->result();
            fillServerVersions(result.first, result.second);
        }
        // Outside the token test, so that watchers of outdated fetches are released as well.
        watcher->deleteLater();
    });
    // Set after the connection, so that a fetch that ends quickly is still reported.
    watcher->setFuture(QtConcurrent::run([project] {
        QString error;
        const QStringList versions = serverjar::versions(project, &error);
        return Result(versions, error);
    }));
}

// Shows the outcome of a version fetch. Without versions, the combo and the download button keep
// the disabled state that onServerCoreChanged gave them, and the retry button is the way on.
void VersionsPage::fillServerVersions(const QStringList& versions, const QString& error)
{
    serverVersionCombo->clear();
    if (versions.isEmpty()) {
        // The empty combo has a reason: it stays beside it, with a way to ask again.
        const QString reason = error.isEmpty() ? QStringLiteral("版本列表为空") : error;
        showToast(this, reason, ToastError, 2800);
        setServerStatus(QStringLiteral("版本列表获取失败：") + reason, true);
        serverRetryButton->show();
        return;
    }
    serverRetryButton->hide();
    serverVersionCombo->addItems(versions);
    serverVersionCombo->setEnabled(true);
    serverDownloadButton->setEnabled(true);
    setServerStatus(QStringLiteral("共 %1 个版本").arg(versions.size()), false);
}

// Sets the text and colour of the status line. A failure also goes into the tooltip; any other
// status clears the tooltip, so an old error does not linger there.
void VersionsPage::setServerStatus(const QString& text, bool failed)
{
    serverStatusLabel->setText(text);
    serverStatusLabel->setToolTip(failed ? text : QString());
    const QString sheet = QStringLiteral("color:%1;").arg(failed ? themeColorName(ThemeRole::Danger)
                                                                 : themedTextColor(QStringLiteral("#8A8A8A")));
    // Setting a style sheet makes Qt restyle the widget even when the text is the same, so an
    // unchanged one is skipped.
    if (serverStatusLabel->styleSheet() != sheet)
        serverStatusLabel->setStyleSheet(sheet);
}

// First half of a download: a worker looks up the latest stable build, prepares the folder and
// checks for an existing jar. onServerResolved then decides on the GUI thread whether anything has
// to be fetched.
void VersionsPage::startServerDownload()
{
    if (!serverCoreCombo || !serverVersionCombo || !serverDownloadButton || serverVersionCombo->currentText().isEmpty())
        return;
    // Keeps a second click from starting another lookup; onServerResolved enables the button again
    // on success and on failure.
    serverDownloadButton->setEnabled(false);
    showToast(this, QStringLiteral("正在查询下载地址…"), ToastInfo, 1800);
    const QString project = serverCoreCombo->currentText();
    const QString mc = serverVersionCombo->currentText();
    using Result = QPair<bool, QStringList>;
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher] {
        const Result result = watcher->result();
        // A failed lookup returns its message as the single entry of the list, in the place where
        // a successful one has the destination.
        const QString error = (!result.first && !result.second.isEmpty()) ? result.second.first() : QString();
        onServerResolved(result.first, result.second, error);
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([project, mc] {
        ServerBuild build;
        QString error;
        if (!serverjar::latestStableBuild(project, mc, &build, &error))
            return Result(false, QStringList{error});
        const QString folder = serverjar::serversDir();
        util::ensureDir(folder);
        const QString dest = safepath::join(folder, build.fileName, &error);
        // The file name comes from the build description, so it is checked before it is used as a
        // path. An empty joined path or a name refused by isSegment ends the lookup with an error.
        if (dest.isEmpty() || !safepath::isSegment(build.fileName))
            return Result(false, QStringList{QStringLiteral("服务端文件名无效")});
        // The present-file test reads the whole jar, so it runs here and not
        // on the GUI thread.
        const bool present = serverjarfile::matches(dest, build.size, build.sha256);
        // The order must match ResolvedField, by which onServerResolved reads the list. Everything
        // travels as text: the size is turned back into a number there, and a non-empty last entry
        // means the jar is already present.
        const QStringList list{dest, build.url, QString::number(build.size), build.fileName, build.sha256,
                               present ? QStringLiteral("1") : QString()};
        return Result(true, list);
    }));
}

// Second half of startServerDownload: reports a failed lookup or an existing jar, or else sets up
// the task, the toast and the queue for one file.
void VersionsPage::onServerResolved(bool ok, const QStringList& list, const QString& error)
{
    if (!serverDownloadButton)
        return;
    serverDownloadButton->setEnabled(true);
    // The length test protects the indexed reads below: a full result has FieldCount, that is 6,
    // entries.
    if (!ok || list.size() < FieldCount) {
        showToast(this, error.isEmpty() ? QStringLiteral("查询失败") : error, ToastError, 2800);
        serverStatusLabel->clear();
        return;
    }
    const QString dest = list[Dest];
    const QString address = list[Address];
    const qint64 size = list[Size].toLongLong();
    const QString name = list[Name];
    const QString sha256 = list[Sha256];
    if (!list[Present].isEmpty()) {
        showToast(this, QStringLiteral("已存在：") + name, ToastSuccess, 2800);
        serverStatusLabel->clear();
        return;
    }
    // Two downloads of one jar would share the temporary file.
    if (serverDownloads.contains(dest)) {
        showToast(this, QStringLiteral("%1 正在下载中").arg(name), ToastInfo, 2800);
        return;
    }
    // Claims the destination until the download has failed, was cancelled or has been checked.
    // onServerDownloadEnded gives it back on each of these paths.
    serverDownloads.insert(dest);

    const QString temporary = safepath::join(serverjar::serversDir(), serverjarfile::temporaryName(name));
    TaskCenter& tasks = TaskCenter::instance();
    const int taskId = tasks.begin(QStringLiteral("下载服务端 %1").arg(name), {QStringLiteral("下载 %1").arg(name)}, true);
    // The queue has no parent and so outlives the page. Its handlers use the queue itself as
    // context, which lets them clean up the file and the task even when the page is gone.
    auto* queue = new DownloadQueue(nullptr);
    queue->title = QStringLiteral("服务端 ") + name;
    DownloadJob job;
    job.url = QUrl(address, QUrl::TolerantMode);
    job.dest = temporary;
    job.size = size;
    job.name = name;
    queue->addJob(job);
    // The queue deletes itself after finishing, while the task may still hold the cancel handler.
    // The guarded pointer turns a late cancel into a no-op.
    QPointer<DownloadQueue> guarded(queue);
    tasks.setCancelHandler(taskId, [guarded] {
        if (guarded)
            guarded->cancel();
    });
    connect(queue, &DownloadQueue::progress, queue, [taskId](int, int, qlonglong done, qlonglong total) {
        // With 30 of 120 bytes done this gives 25. An unknown total of 0 stays at 0 instead of
        // dividing by it, and 130 of 120, which would be 108, is held at 100.
        const int percent = total > 0 ? int(std::clamp<qlonglong>(done * 100 / total, 0, 100)) : 0;
        TaskCenter::instance().stepPercent(taskId, percent);
    });
    const int toastId = beginToast(this, QStringLiteral("正在下载服务端 %1…").arg(name));
    QPointer<VersionsPage> page(this);
    connect(queue, &DownloadQueue::finished, queue,
            [page, queue, name, temporary, dest, size, sha256, taskId, toastId](int failedCount, bool cancelled) {
                // Deferred, because this handler runs inside a signal of the queue that is being
                // deleted.
                queue->deleteLater();
                if (page) {
                    page->onServerDownloadEnded(name, temporary, dest, size, sha256, taskId, toastId, failedCount,
                                                cancelled);
                    return;
                }
                // The page went away meanwhile: the unchecked file never takes the jar's name.
                QFile::remove(temporary);
                // Without the page nobody checks the digest, so even a completed transfer is
                // discarded and its task ends as cancelled.
                TaskCenter::instance().finish(taskId, false, QStringLiteral("已取消"));
            });
    // Started last, when the job, the cancel handler and both signal handlers are in place.
    queue->start(1);
}

// Ends a download while the page exists. Failure and cancellation are settled at once; a complete
// file is first checked by a worker, and the task and the toast stay open until that result is in.
void VersionsPage::onServerDownloadEnded(const QString& name, const QString& temporary, const QString& dest,
                                         qint64 size, const QString& sha256, int taskId, int toastId, int failedCount,
                                         bool cancelled)
{
    TaskCenter& tasks = TaskCenter::instance();
    if (cancelled || failedCount > 0) {
        serverDownloads.remove(dest);
        QFile::remove(temporary);
        // Cancelling is tested first, so a cancelled download that also counts failed files is
        // reported as cancelled and not as an error.
        if (cancelled) {
            tasks.finish(taskId, false, QStringLiteral("已取消"));
            // A toast id of 0 means there is no toast to update; the task is finished either way.
            if (toastId != 0)
                finishToast(toastId, QStringLiteral("已取消服务端下载"), ToastWarning);
        } else {
            tasks.finish(taskId, false, QStringLiteral("%1 个文件下载失败").arg(failedCount));
            if (toastId != 0)
                finishToast(toastId, QStringLiteral("服务端下载失败"), ToastError);
        }
        return;
    }
    // The digest of a large jar is computed off the GUI thread; only a file
    // that passes the check takes the jar's name.
    using Result = QPair<bool, QString>;
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher, name, dest, taskId, toastId] {
        const Result result = watcher->result();
        watcher->deleteLater();
        // Given back here and not when the transfer ends, because the temporary file is still in
        // use during the check. A new download of the same jar in that time would write to it.
        serverDownloads.remove(dest);
        TaskCenter::instance().finish(taskId, result.first, result.first ? QString() : result.second);
        if (toastId == 0)
            return;
        if (result.first)
            finishToast(toastId, QStringLiteral("服务端 %1 下载完成").arg(name), ToastSuccess);
        else
            finishToast(toastId, result.second, ToastError);
    });
    // The worker gets copies of the paths, size and digest and touches neither the page nor its
    // set of running downloads; all of that waits for the handler above. On failure its error text
    // becomes both the task's message and the toast.
    watcher->setFuture(QtConcurrent::run([temporary, dest, size, sha256] {
        QString error;
        const bool ok = serverjarfile::accept(temporary, dest, size, sha256, &error);
        return Result(ok, error);
    }));
}
