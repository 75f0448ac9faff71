// The Java group of the settings page: detection, the folder picker and the
// one-click download.
#include "pages/SettingsPage.h"

#include "foundation/JavaDetect.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Util.h"
#include "game/JavaManager.h"
#include "ui/SmoothBar.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"
#include "ui/Toast.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>

// Entries a chosen folder may hold before the scan gives up.
constexpr int kJavaFolderLimit = 4000;

// One download, from the click to its end.
struct SettingsPage::JavaRun {
    // Handle from beginToast(); updateToast() and finishToast() need it to reach the same toast.
    int toastId = 0;
    // Starts at -1, a value no real percentage has, so the first report is shown even at 0%.
    int lastPercent = -1;
    QElapsedTimer clock;
    // Kept so that endJavaRun() can cut exactly these links. Left in place, they would deliver
    // each manager signal twice during the next download.
    QList<QMetaObject::Connection> connections;
};

// Detection runs on a pool thread and its result comes back through qApp's event loop, so
// showJavaFound() touches the widgets only in the GUI thread. The page may be gone by then, hence
// the QPointer test inside the queued call.
void SettingsPage::detectJava()
{
    javaStatusLabel->setText(QStringLiteral("正在检测本机 Java…"));
    QPointer<SettingsPage> page(this);
    QtConcurrent::run([page] {
        const QList<JavaInfo> found = util::detectJavas();
        QMetaObject::invokeMethod(
            qApp,
            [page, found] {
                if (page)
                    page->showJavaFound(found);
            },
            Qt::QueuedConnection);
    });
}

void SettingsPage::showJavaFound(const QList<JavaInfo>& found)
{
    if (found.isEmpty()) {
        javaStatusLabel->setText(QStringLiteral("未检测到可用的 Java，请手动指定 java 可执行文件路径"));
        return;
    }
    QStringList names;
    // Names at most three: with five found, the first three appear in the status line.
    for (int i = 0; i < found.size() && i < 3; ++i)
        names << QStringLiteral("Java %1 (%2)").arg(found.at(i).major).arg(found.at(i).version);
    javaStatusLabel->setText(QStringLiteral("已检测到 ") + names.join(QStringLiteral("　·　")));
    // Only the placeholder and the tooltip change. The field's text stays empty, so a detected
    // Java is offered as a hint and not entered as the user's choice.
    if (javaPathEdit->text().isEmpty()) {
        javaPathEdit->setPlaceholderText(QStringLiteral("自动：Java %1").arg(found.first().major));
        javaPathEdit->setToolTip(found.first().path);
    }
}

void SettingsPage::pickJavaFolder()
{
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("选择 Java 安装目录"), javaPathEdit->text(),
                                                          QFileDialog::ShowDirsOnly);
    if (dir.isEmpty())
        return;
    // The scan starts every java it finds; a large or strange folder must not
    // hold the window.
    javaStatusLabel->setText(QStringLiteral("正在检查所选目录…"));
    // Stays disabled until pickedJavaFolder() runs, so a second scan cannot be started from this
    // button meanwhile.
    javaPickButton->setEnabled(false);
    QPointer<SettingsPage> page(this);
    QtConcurrent::run([page, dir] {
        QString error;
        const QList<JavaInfo> found = util::scanJavaFolder(dir, kJavaFolderLimit, &error);
        QMetaObject::invokeMethod(
            qApp,
            [page, found, error] {
                if (page)
                    page->pickedJavaFolder(found, error);
            },
            Qt::QueuedConnection);
    });
}

void SettingsPage::pickedJavaFolder(const QList<JavaInfo>& found, const QString& error)
{
    // Comes before the empty check because both ways out need the button back.
    javaPickButton->setEnabled(true);
    if (found.isEmpty()) {
        javaStatusLabel->setText(error.isEmpty() ? QStringLiteral("该目录未找到 bin/java") : error);
        return;
    }
    // The first hit wins when the folder holds several. The configuration is not written here,
    // unlike in onJavaFinished().
    javaPathEdit->setText(found.first().path);
    javaStatusLabel->setText(QStringLiteral("已选择 Java %1（%2）").arg(found.first().major).arg(found.first().version));
}

void SettingsPage::startJavaDownload()
{
    JavaManager* manager = JavaManager::instance();
    // The manager is shared, so this also turns away a click while a download started elsewhere is
    // running, before any state of the page has changed.
    if (manager->busy) {
        showToast(this, QStringLiteral("已经有一个 Java 正在下载，等它完成"), ToastWarning, 2800);
        return;
    }
    const int major = javaMajorCombo->currentData().toInt();
    const QString vendor = javaVendorCombo->currentData().toString();
    javaDownloadButton->setEnabled(false);
    javaDownloadButton->setText(QStringLiteral("下载中…"));

    // The run and its connections exist before download() is called, because the slots ignore
    // signals that arrive without a run.
    m_javaRun = std::make_shared<JavaRun>();
    m_javaRun->toastId = beginToast(this, QStringLiteral("下载 Java %1").arg(major));
    m_javaRun->clock.start();
    m_javaRun->connections << connect(manager, &JavaManager::progress, this, &SettingsPage::onJavaProgress)
                           << connect(manager, &JavaManager::stageChanged, this, &SettingsPage::onJavaStage)
                           << connect(manager, &JavaManager::finished, this, &SettingsPage::onJavaFinished);
    if (!manager->download(major, QStringLiteral("jre"), vendor)) {
        // Copied first, since endJavaRun() drops the run that holds the id.
        const int id = m_javaRun->toastId;
        endJavaRun();
        javaBar->hide();
        javaDownloadLabel->hide();
        finishToast(id, QStringLiteral("已有 Java 下载在进行，稍后再试"), ToastWarning);
    }
}

// Common end of a refused, failed or completed download: cuts the signals, drops the run and gives
// the button back. The toast and the bar are left to the caller.
void SettingsPage::endJavaRun()
{
    if (m_javaRun) {
        for (const QMetaObject::Connection& c : qAsConst(m_javaRun->connections))
            disconnect(c);
    }
    m_javaRun.reset();
    javaDownloadButton->setEnabled(true);
    javaDownloadButton->setText(QStringLiteral("一键下载并配置"));
}

void SettingsPage::onJavaProgress(qlonglong done, qlonglong total)
{
    // A total of zero or less gives no percentage and would break the division below.
    if (!m_javaRun || total <= 0)
        return;
    const int percent = int(done * 100 / total);
    // Reports within the same percent stop here, so toast, bar and label are not redrawn for every
    // chunk received.
    if (percent == m_javaRun->lastPercent)
        return;
    m_javaRun->lastPercent = percent;
    // At least 1 ms, as the speed divides by it. The speed is the average since the click:
    // 30,000,000 bytes after 6,000 ms give 5,000,000 per second.
    const qint64 ms = qMax<qint64>(1, m_javaRun->clock.elapsed());
    const QString text = QStringLiteral("正在下载 Java 运行时 %1%  ·  %2 / %3  ·  %4/s")
                             .arg(percent)
                             .arg(util::formatBytes(done), util::formatBytes(total), util::formatBytes(done * 1000 / ms));
    updateToast(m_javaRun->toastId, text);
    if (javaBar->isHidden()) {
        // Reset while still hidden, so the bar does not start from where an earlier run left it.
        javaBar->jumpTo(0);
        javaBar->show();
    }
    // The bar counts in thousandths: 37% becomes 370, and the 1000 set in onJavaFinished() is
    // full.
    javaBar->setTarget(percent * 10);
    javaDownloadLabel->setText(text);
    javaDownloadLabel->show();
}

void SettingsPage::onJavaStage(const QString& text)
{
    if (m_javaRun)
        updateToast(m_javaRun->toastId, text);
}

void SettingsPage::onJavaFinished(bool ok, const QString& path, const QString& message)
{
    if (!m_javaRun)
        return;
    const int id = m_javaRun->toastId;
    endJavaRun();
    if (!ok) {
        finishToast(id, message, ToastError);
        javaBar->hide();
        javaDownloadLabel->hide();
        return;
    }
    finishToast(id, message, ToastSuccess);
    javaBar->setTarget(1000);
    javaDownloadLabel->setText(QStringLiteral("下载完成"));
    javaDownloadLabel->show();
    // With the page as context object, the timer's call is dropped if the page is destroyed within
    // the three seconds.
    QTimer::singleShot(3000, Qt::CoarseTimer, this, [this] {
        javaBar->hide();
        javaDownloadLabel->hide();
    });
    RiviviziConfig& c = RiviviziConfig::instance();
    // Stored before settingsChanged() is emitted, so receivers already read the new path.
    c.javaPath = path;
    c.save();
    javaPathEdit->setText(path);
    emit settingsChanged();
}
