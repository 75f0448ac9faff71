/*
 * Turns environment variables into timed actions on the running main window. arm() reads the
 * variables once and sets up an independent timer or connection for each hook, so several can run
 * in the same session, and the delays count from that moment. The actions go through the program's
 * own shared objects, such as the version manager, the task centre and download queues, and report
 * as tagged trace lines. The widget dump is the repeating one: a timer and window resizes rewrite
 * one text file, with the last refusal remembered to keep the trace short.
 */
#include "devtools/MainWindowTestHooks.h"

#include "app/MainWindow.h"
#include "foundation/EnvSwitches.h"
#include "foundation/ErrorText.h"
#include "foundation/GameFolderLayout.h"
#include "foundation/OutsideServices.h"
#include "foundation/PrivateCacheDir.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/SafePath.h"
#include "foundation/TaskCenter.h"
#include "foundation/Trace.h"
#include "game/VersionManager.h"
#include "mods/ModGraphDialog.h"
#include "mods/ModTranslateDialog.h"
#include "net/DownloadQueue.h"
#include "pages/ImportDialog.h"
#include "tools/commands/CommandDialog.h"
#include "tools/items/AnvilDialog.h"
#include "tools/items/BannerDialog.h"
#include "tools/items/BrewDialog.h"
#include "tools/items/CraftDialog.h"
#include "tools/items/DamageDialog.h"
#include "tools/items/DyeDialog.h"
#include "tools/items/LootDialog.h"
#include "tools/seedmap/OreSectionDialog.h"
#include "tools/seedmap/StructureFinderDialog.h"
#include "tools/skins/SkinLibraryWindow.h"
#include "tools/text/GradientTextDialog.h"
#include "ui/PageHost.h"
#include "ui/Toast.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace devmode {

namespace {

// Shared by the structure and ore dialogs, so both open on the same seed and game version.
constexpr quint64 kSampleSeed = 123456789;
constexpr int kSampleGameVersion = 1201;

QByteArray local(const QString& text)
{
    return text.toLocal8Bit();
}

// The private folder of the test hooks' files, with its path printed once.
QString hookFolder()
{
    // Only the path line is limited to once. A failure is traced at every call and gives an empty
    // string, which callers must check before building paths.
    static bool printed = false;
    QString error;
    const QString folder = util::privateCacheDir(QStringLiteral("testmodes"), &error);
    if (folder.isEmpty())
        util::trace("[test] %s\n", local(error).constData());
    else if (!printed) {
        printed = true;
        util::trace("[test] 目录: %s\n", local(folder).constData());
    }
    return folder;
}

// Writes bytes into the file at path without following a link at it: a
// missing file is created 0600; an existing one is truncated only when it is
// this user's own regular file with a single name. Else the reason.
QString overwriteOwnFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL lets this open succeed only when it creates the file itself. EEXIST therefore means
    // that something already has the name and must be examined before it is written.
    int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        // There is no O_TRUNC here, because the content must survive until the checks below have
        // passed. O_NONBLOCK keeps the open from hanging on a named pipe without a reader, and
        // O_NOCTTY keeps a terminal device from becoming the controlling terminal.
        fd = ::open(native.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return errno == ELOOP ? QStringLiteral("是符号链接") : util::fileFailureReason(errno);
        // The checks look at the open descriptor, not at the path, so the file examined is the one
        // written even if the name is changed meanwhile. Truncation comes last in the chain: a
        // refused file keeps its content.
        struct stat info {};
        QString refusal;
        if (::fstat(fd, &info) != 0)
            refusal = util::fileFailureReason(errno);
        else if (!S_ISREG(info.st_mode))
            refusal = QStringLiteral("不是普通文件");
        else if (info.st_uid != ::geteuid())
            refusal = QStringLiteral("不属于当前用户");
        else if (info.st_nlink != 1)
            refusal = QStringLiteral("有多个硬链接");
        else if (::ftruncate(fd, 0) != 0)
            refusal = util::fileFailureReason(errno);
        if (!refusal.isEmpty()) {
            ::close(fd);
            return refusal;
        }
    }
    // A negative descriptor here means that creating the file failed for a reason other than an
    // existing name; errno is still the one from the first open().
    if (fd < 0)
        return util::fileFailureReason(errno);
    qint64 written = 0;
    // write() may take only part of the data: of 10000 bytes with 4096 accepted, the next round
    // offers the remaining 5904. A call interrupted by a signal is repeated with nothing counted.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The reason is read before close(), which may change errno.
            const QString reason = util::fileFailureReason(errno);
            ::close(fd);
            return reason;
        }
        written += n;
    }
    ::close(fd);
    return QString();
}

// The widget's text for the hit file: a button's text (or its "navText"),
// a label's text; its first line only.
QString hitLabel(const QWidget* widget)
{
    // Stays empty for a widget that is neither a button nor a label; hitTargets() then lists it
    // only if it has an object name.
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        text = button->text();
        if (text.isEmpty())
            text = widget->property("navText").toString();
    } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        text = label->text();
    }
    // The hit file holds one widget per line, so a line break inside a text would split its
    // record. "Play\n1.20" becomes "Play".
    const int lineEnd = text.indexOf(QRegularExpression(QStringLiteral("[\r\n\u2028]")));
    return lineEnd < 0 ? text : text.left(lineEnd);
}

bool isInside(const QWidget* widget, const QWidget* root)
{
    // The walk starts at the widget itself, so root counts as inside root. It also crosses window
    // borders: a dialog whose parent is the main window counts as inside it.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == root)
            return true;
    }
    return false;
}

// Canned texts for one entry in the task centre. In the samples, current repeats one of the steps
// word for word.
struct SampleTask {
    const char* title;
    QStringList steps;
    const char* current;
    const char* detail;
};

// Where a sample toast shows, after the hook's start.
struct SampleToast {
    int offsetMs;
    int kind;
    const char* text;
};

// The offsets add to the 1100 ms that arm() waits first, so the last toast appears about 2150 ms
// after arming.
const SampleToast kSampleToasts[] = {
    {0, ToastInfo, "正在检查模组更新…"},
    {320, ToastSuccess, "已导入 3 个整合包"},
    {700, ToastWarning, "缺少前置 Fabric API"},
    {1050, ToastError, "下载失败：连接超时"},
};

// A tool dialog of testOpenDialog: its short name and how it is made.
struct NamedDialog {
    const char* name;
    std::function<QWidget*(MainWindow*, const QString& modsDir)> make;
};

// Each entry holds a function, so a dialog is built only when its name is asked for. The names
// "msg" and "skin" are handled before this table is searched, and an entry using either would
// never be reached. Only "graph" and "translate" use the mods folder.
const QList<NamedDialog>& namedDialogs()
{
    static const QList<NamedDialog> table{
        {"import", [](MainWindow* w, const QString&) { return new ImportDialog(w); }},
        {"graph", [](MainWindow* w, const QString& mods) { return new ModGraphDialog(mods, w); }},
        {"translate", [](MainWindow* w, const QString& mods) { return new ModTranslateDialog(mods, w); }},
        {"loot", [](MainWindow* w, const QString&) { return new LootDialog(QStringLiteral("村庄"), w); }},
        {"craft", [](MainWindow* w, const QString&) { return new CraftDialog(w); }},
        {"dye", [](MainWindow* w, const QString&) { return new DyeDialog(w); }},
        {"damage", [](MainWindow* w, const QString&) { return new DamageDialog(w); }},
        {"command", [](MainWindow* w, const QString&) { return new CommandDialog(w); }},
        {"gradient", [](MainWindow* w, const QString&) { return new GradientTextDialog(w); }},
        {"brew", [](MainWindow* w, const QString&) { return new BrewDialog(w); }},
        {"anvil", [](MainWindow* w, const QString&) { return new AnvilDialog(w); }},
        {"banner", [](MainWindow* w, const QString&) { return new BannerDialog(w); }},
        {"structure",
         [](MainWindow* w, const QString&) { return new StructureFinderDialog(kSampleSeed, kSampleGameVersion, 0, 0, 0, w); }},
        {"ore", [](MainWindow* w, const QString&) { return new OreSectionDialog(kSampleSeed, kSampleGameVersion, 0, 0, 0, w); }},
    };
    return table;
}

} // namespace

// The window is also the QObject parent and deletes the hooks; whoever receives the pointer must
// not.
MainWindowTestHooks::MainWindowTestHooks(MainWindow& window)
    : QObject(&window)
    , m_window(window)
{
    setObjectName(QStringLiteral("testHooks"));
}

MainWindowTestHooks* MainWindowTestHooks::armOnFirstShow(MainWindow& window)
{
    // Each call makes a new object with its own timers, so a second call would run the requested
    // hooks twice.
    auto* hooks = new MainWindowTestHooks(window);
    hooks->printShowLines();
    hooks->arm();
    return hooks;
}

void MainWindowTestHooks::printShowLines() const
{
    if (!qEnvironmentVariableIsSet(envswitch::kShowDebug))
        return;
    const QSize minHint = m_window.minimumSizeHint();
    util::trace("[show] windowAnim=system geo=%d,%d %dx%d minHint=%dx%d\n", m_window.x(), m_window.y(),
                 m_window.width(), m_window.height(), minHint.width(), minHint.height());
    for (int i = 0; i < m_window.hosts().size(); ++i) {
        const QWidget* page = m_window.hosts().at(i)->page();
        util::trace("[page %d] min=%dx%d hint=%dx%d\n", i, page->minimumSizeHint().width(),
                     page->minimumSizeHint().height(), page->sizeHint().width(), page->sizeHint().height());
    }
}

void MainWindowTestHooks::arm()
{
    // The context object of a timer decides how long it stays valid: those on the window or on
    // this object are dropped when it is destroyed, while those on qApp outlive the window.
    MainWindow* window = &m_window;
    if (qEnvironmentVariableIsSet(envswitch::kDumpHits)) {
        m_hitTimer = new QTimer(this);
        m_hitTimer->setObjectName(QStringLiteral("hitTimer"));
        m_hitTimer->setInterval(1200);
        connect(m_hitTimer, &QTimer::timeout, this, &MainWindowTestHooks::dumpHitTargets);
        m_hitTimer->start();
        // An extra early dump, so the outside tool need not wait for the first interval: the file
        // is written at about 800, 1200 and 2400 ms, then every 1200 ms.
        QTimer::singleShot(800, this, &MainWindowTestHooks::dumpHitTargets);
        window->installEventFilter(this);
    }
    if (qEnvironmentVariableIsSet(envswitch::kToast)) {
        QTimer::singleShot(1100, window, [window] {
            // The toasts are copied into the inner lambdas, which run after this loop has ended.
            for (const SampleToast& toast : kSampleToasts) {
                QTimer::singleShot(toast.offsetMs, window, [window, toast] {
                    showToast(window, QString::fromUtf8(toast.text), toast.kind, 9000);
                });
            }
        });
    }
    if (qEnvironmentVariableIsSet(envswitch::kFakeDl))
        buildFakeBatch();
    if (qEnvironmentVariableIsSet(envswitch::kGoDl))
        QTimer::singleShot(300, window, &MainWindow::showDownloadPageLater);
    const QString installVersion = qEnvironmentVariable(envswitch::kInstallTest);
    if (!installVersion.isEmpty()) {
        // Connected before the install starts, so its result cannot be missed. The manager is
        // shared, so installs started by the other hooks are reported here too, as long as this
        // variable is not empty.
        connect(VersionManager::instance(), &VersionManager::installFinished, this,
                [](bool ok, const QString& id, const QString& message, int) {
                    util::trace("[insttest] ok=%d id=%s msg=%s\n", ok ? 1 : 0, local(id).constData(),
                                 local(message).constData());
                });
        QTimer::singleShot(600, window, [window, installVersion] {
            VersionManager::instance()->installVanilla(installVersion);
            // Counted from the start of the install, so the download page opens about 4600 ms
            // after arming.
            QTimer::singleShot(4000, window, &MainWindow::showDownloadPageLater);
        });
    }
    // The value is in seconds: "5" cancels after 5000 ms. Unset, non-numeric, zero and negative
    // values leave the hook off.
    const int cancelAfter = qEnvironmentVariableIntValue(envswitch::kCancelTest);
    if (cancelAfter > 0) {
        const QString reinstall = qEnvironmentVariable(envswitch::kReinstall);
        QTimer::singleShot(cancelAfter * 1000, window, [this, reinstall] { testCancelTask(reinstall); });
    }
    const int quitAfter = qEnvironmentVariableIntValue(envswitch::kQuitTest);
    if (quitAfter > 0)
        QTimer::singleShot(quitAfter * 1000, window, &MainWindow::testQuitClose);
    // Takes its version from the install variable and does nothing without one. With both set, the
    // install made at 600 ms is followed at 1200 ms by two more requests for the same version, one
    // directly after the other.
    if (qEnvironmentVariableIsSet(envswitch::kDoubleInstall)) {
        QTimer::singleShot(1200, qApp, [installVersion] {
            if (installVersion.isEmpty())
                return;
            util::trace("[test] double install\n");
            VersionManager::instance()->installVanilla(installVersion);
            VersionManager::instance()->installVanilla(installVersion);
        });
    }
    if (qEnvironmentVariableIsSet(envswitch::kFakeTasks))
        QTimer::singleShot(400, window, [this] { addSampleTasks(); });
    const QString listPath = qEnvironmentVariable(envswitch::kDlTest);
    if (!listPath.isEmpty())
        QTimer::singleShot(1200, window, [this, listPath] { runDownloadSelfTest(listPath); });
    const QString dialog = qEnvironmentVariable(envswitch::kOpenDialog);
    if (!dialog.isEmpty())
        QTimer::singleShot(900, window, [this, dialog] { testOpenDialog(dialog); });
}

bool MainWindowTestHooks::eventFilter(QObject* watched, QEvent* event)
{
    // Every resize event queues a dump of its own, and the 900 ms give the layout time to settle.
    // The event is then passed on, so the window still handles it.
    if (watched == &m_window && event->type() == QEvent::Resize && m_hitTimer)
        QTimer::singleShot(900, this, &MainWindowTestHooks::dumpHitTargets);
    return QObject::eventFilter(watched, event);
}

// Five files of 3 MiB from a test server on this machine; nothing answers
// there unless a test runs one, and then they fail like any download.
void MainWindowTestHooks::buildFakeBatch()
{
    const QString folder = hookFolder();
    if (folder.isEmpty())
        return;
    auto* queue = new DownloadQueue(&m_window);
    // The name lets the queue be found among the window's children.
    queue->setObjectName(QStringLiteral("fakeBatch"));
    queue->title = QStringLiteral("测试下载批次");
    for (int i = 0; i < 5; ++i) {
        DownloadJob job;
        // URLs and files count from 0 but the shown names from 1: f0.bin is listed as file 1.
        job.url = QUrl(QStringLiteral("http://127.0.0.1:8899/f%1.bin").arg(i));
        job.dest = folder + QStringLiteral("/marrowfake%1.bin").arg(i);
        job.size = 3 * 1024 * 1024;
        job.name = QStringLiteral("测试文件 %1").arg(i + 1);
        queue->addJob(job);
    }
    // The jobs are in place at once but start 600 ms later; the timer is dropped if the queue is
    // deleted before that.
    QTimer::singleShot(600, queue, [queue] { queue->start(4); });
}

void MainWindowTestHooks::addSampleTasks()
{
    const SampleTask tasks[] = {
        {"下载 Java 27",
         {QStringLiteral("测速下载节点"), QStringLiteral("下载 Java 27"), QStringLiteral("验证资源完整性"),
          QStringLiteral("配置 Java 27")},
         "测速下载节点",
         "4 个源"},
        {"下载 26.4 snapshot-10",
         {QStringLiteral("获取版本信息"), QStringLiteral("下载 26.4 snapshot-10"), QStringLiteral("验证资源完整性")},
         "下载 26.4 snapshot-10",
         "1.8 MB/s · 312 / 982 文件"},
    };
    TaskCenter& center = TaskCenter::instance();
    for (const SampleTask& task : tasks) {
        // begin() hands out the id that the next two calls need, so it has to come first. No work
        // stands behind these entries: they keep the step and detail set here until something else
        // changes them.
        const int id = center.begin(QString::fromUtf8(task.title), task.steps, true);
        center.step(id, QString::fromUtf8(task.current));
        center.stepDetail(id, QString::fromUtf8(task.detail));
    }
    m_window.switchPage(3);
}

void MainWindowTestHooks::testCancelTask(const QString& reinstallVersion)
{
    // Held as a local copy, so the reference to the first task stays valid while cancel() changes
    // the centre's own list.
    const QVector<TaskInfo> tasks = TaskCenter::instance().tasks();
    if (!tasks.isEmpty()) {
        const TaskInfo& first = tasks.first();
        util::trace("[test] cancel task id=%d title=%s\n", first.id, local(first.title).constData());
        TaskCenter::instance().cancel(first.id);
    }
    // Runs even when there was no task to cancel. With a cancel after 5 seconds, the install is
    // requested again about 11 seconds after arming.
    if (!reinstallVersion.isEmpty())
        QTimer::singleShot(6000, qApp, [reinstallVersion] { testReinstall(reinstallVersion); });
}

void MainWindowTestHooks::testReinstall(const QString& version)
{
    util::trace("[test] reinstall %s\n", local(version).constData());
    VersionManager::instance()->installVanilla(version);
}

QString MainWindowTestHooks::hitFilePath()
{
    // The lambda runs once per process. A failure is remembered as well: the path then stays empty
    // and later dumps return without another try.
    static const QString path = [] {
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/marrow-hits-XXXXXX"));
        if (!folder.isValid()) {
            util::trace("[hits] 无法创建文件夹：%s\n", local(folder.errorString()).constData());
            return QString();
        }
        // Without this the folder would be deleted when the local QTemporaryDir goes out of scope
        // at the end of the lambda, before the first dump.
        folder.setAutoRemove(false);
        const QString file = folder.path() + QStringLiteral("/marrow_hits.txt");
        util::trace("[hits] 文件: %s\n", local(file).constData());
        return file;
    }();
    return path;
}

QByteArray MainWindowTestHooks::hitTargets() const
{
    // The search is recursive and includes dialogs parented to the main window. The loop below
    // therefore adds only top-level windows outside that tree, since the others would appear
    // twice.
    QList<QWidget*> candidates = m_window.findChildren<QWidget*>();
    const QList<QWidget*> tops = QApplication::topLevelWidgets();
    for (QWidget* top : tops) {
        if (isInside(top, &m_window))
            continue;   // a window of the main window's own, listed above
        candidates.append(top);
        candidates.append(top->findChildren<QWidget*>());
    }

    QByteArray out;
    const QString probe = qEnvironmentVariable(envswitch::kHitTest);
    const QStringList point = probe.split(QLatin1Char(','));
    // The probe is a global screen position such as "400, 300"; blanks around the numbers are
    // dropped and a part that is not a number counts as 0. A value without exactly one comma is
    // ignored.
    if (!probe.isEmpty() && point.size() == 2) {
        if (const QWidget* hit = QApplication::widgetAt(point.at(0).trimmed().toInt(), point.at(1).trimmed().toInt())) {
            // Comes before the widget lines and has its own layout: object name, class, enabled
            // and visible, the last two as 1 or 0.
            out += QStringLiteral("PROBE|%1|%2|%3|%4\n")
                       .arg(hit->objectName(), QString::fromLatin1(hit->metaObject()->className()))
                       .arg(hit->isEnabled() ? 1 : 0)
                       .arg(hit->isVisible() ? 1 : 0)
                       .toUtf8();
        }
    }
    for (const QWidget* widget : qAsConst(candidates)) {
        // isVisible() is also false when a parent is hidden, so the content of pages not on show
        // is left out. Widgets one pixel wide or high offer no useful place to click.
        if (!widget->isVisible() || widget->width() <= 1 || widget->height() <= 1)
            continue;
        const QString label = hitLabel(widget);
        // Without a text or an object name the outside tool could not tell which widget the line
        // means.
        if (label.isEmpty() && widget->objectName().isEmpty())
            continue;
        // Global coordinates, so places in different windows can be compared and used directly for
        // clicking. A button at 100,200 measuring 80 by 30 ends its line with "100|200|80|30".
        const QPoint at = widget->mapToGlobal(QPoint(0, 0));
        out += QStringLiteral("%1|%2|%3|%4|%5|%6|%7\n")
                   .arg(label, widget->objectName(), QString::fromLatin1(widget->metaObject()->className()))
                   .arg(at.x())
                   .arg(at.y())
                   .arg(widget->width())
                   .arg(widget->height())
                   .toUtf8();
    }
    return out;
}

void MainWindowTestHooks::dumpHitTargets()
{
    // A closing window has hidden its content behind its exit veil: the file
    // keeps the last picture of the open window instead.
    if (m_window.isClosing() || !m_window.isVisible())
        return;
    const QString path = hitFilePath();
    if (path.isEmpty())
        return;
    const QString refusal = overwriteOwnFile(path, hitTargets());
    if (refusal.isEmpty()) {
        // Forgetting the reason after a successful write makes the same refusal be reported again
        // if it comes back later.
        m_lastSkip.clear();
        return;
    }
    // Said once per reason, not at every tick of the timer.
    if (refusal != m_lastSkip)
        util::trace("[hits] 跳过 %s：%s\n", local(path).constData(), local(refusal).constData());
    m_lastSkip = refusal;
}

void MainWindowTestHooks::testOpenDialog(const QString& name)
{
    MainWindow* window = &m_window;
    if (name == QLatin1String("msg")) {
        QTimer::singleShot(0, window, [window] {
            showToast(window, QStringLiteral("主题已切换，即时生效"), ToastSuccess, 2800);
        });
        return;
    }
    if (name == QLatin1String("skin")) {
        openSkinLibraryWindow(window, {});
        return;
    }
    for (const NamedDialog& entry : namedDialogs()) {
        if (name != QLatin1String(entry.name))
            continue;
        // The game folder is read from the settings at each opening, so the mods path follows the
        // current value.
        QWidget* dialog = entry.make(window, GameFolderLayout(RiviviziConfig::instance().gameDir).modsDir());
        // No pointer to the dialog is kept here, so it has to delete itself when closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        const QWidget* card = window->cardWidget();
        // Centres the dialog on the card in screen coordinates: with the card's centre at 800,500,
        // a 400 by 300 dialog goes to 600,350. Without a card it goes to 60,40.
        const QPoint centre = card ? card->mapToGlobal(card->rect().center()) : QPoint();
        dialog->move(card ? centre - QPoint(dialog->width() / 2, dialog->height() / 2) : QPoint(60, 40));
        dialog->show();
        dialog->raise();
        takeDialogPicture(dialog);
        return;
    }
}

void MainWindowTestHooks::takeDialogPicture(QWidget* dialog)
{
    const QString base = qEnvironmentVariable(envswitch::kDlgShot);
    if (base.isEmpty())
        return;
    // The dialog is the timer's context, so closing it within the 900 ms drops the picture instead
    // of using a deleted widget. The variable holds the path without its ending: "/tmp/shot" is
    // saved as "/tmp/shot.png".
    QTimer::singleShot(900, dialog, [dialog, base] {
        const QString path = base + QStringLiteral(".png");
        if (!dialog->grab().save(path))
            util::trace("[dlgshot] 无法保存 %s\n", local(path).constData());
    });
}

QList<MainWindowTestHooks::SelfTestObject> MainWindowTestHooks::parseSelfTestList(const QByteArray& text)
{
    QList<SelfTestObject> out;
    for (const QString& raw : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        // Also removes the carriage return of a list written with Windows line ends, which would
        // otherwise stay in the last field.
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // Splits at every single space: "ab/x 120" gives size 120, while two spaces leave an empty
        // second field and so size 0. Fields after the second are ignored.
        const QStringList fields = line.split(QLatin1Char(' '));
        SelfTestObject object;
        object.path = fields.at(0);
        if (fields.size() > 1)
            object.size = fields.at(1).toLongLong();   // 0 when it does not parse
        out.append(object);
    }
    return out;
}

void MainWindowTestHooks::runDownloadSelfTest(const QString& listPath)
{
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly)) {
        util::trace("[dltest] 打不开清单 %s\n", local(listPath).constData());
        return;
    }
    const QString base = hookFolder();
    const QString folder = base.isEmpty() ? QString() : base + QStringLiteral("/dltest");
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        util::trace("[dltest] 无法创建下载文件夹\n");
        return;
    }
    const QList<SelfTestObject> objects = parseSelfTestList(list.readAll());
    QList<DownloadJob> jobs;
    int refused = 0;
    for (const SelfTestObject& object : objects) {
        QString error;
        // Flattens the object path so that all files land in one folder and no subfolders are
        // needed: "ab/abcd" is saved as "ab_abcd". The URL below keeps the path with its slash.
        const QString name = QString(object.path).replace(QLatin1Char('/'), QLatin1Char('_'));
        const QString dest = safepath::join(folder, name, &error);
        if (dest.isEmpty() || !safepath::isSegment(name)) {
            util::trace("[dltest] 跳过 %s：不是安全的文件名\n", local(object.path).constData());
            // A refused object never reaches the queue, so it is counted here and added to the
            // queue's failures at the end.
            ++refused;
            continue;
        }
        DownloadJob job;
        job.url = QUrl(services::url(services::Service::GameAssets, QLatin1Char('/') + object.path));
        job.dest = dest;
        job.size = object.size;
        job.name = name;
        jobs.append(job);
    }

    // Counts the refused objects too. With 10 listed, 2 refused and 1 failed download, the result
    // line says 10 files and 3 failures, and the exit code is 1.
    const int count = objects.size();
    auto* queue = new DownloadQueue(&m_window);
    // Shared ownership, because the handler reads the clock after this function has returned.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // Queued: an empty queue reports at once, inside start().
    connect(
        queue, &DownloadQueue::finished, this,
        [count, refused, clock](int failedCount, bool) {
            const int failed = failedCount + refused;
            const double seconds = clock->elapsed() / 1000.0;
            // The check avoids a division by zero when the run ends within the same millisecond;
            // 100 files in 4 seconds print as 25.0 per second.
            const double rate = seconds > 0 ? count / seconds : 0.0;
            util::trace("[dltest] %d 个文件 / 失败 %d / %.1f 秒 / %.1f 文件每秒\n", count, failed, seconds, rate);
            QCoreApplication::exit(failed > 0 ? 1 : 0);
        },
        Qt::QueuedConnection);
    queue->addJobs(jobs);
    queue->start(32);
    // Printed before the result line even for an empty queue, because the queued handler cannot
    // run until control is back in the event loop.
    util::trace("[dltest] 开始：%d 个文件，batch=%d\n", count, queue->batchMode.load() ? 1 : 0);
}

} // namespace devmode
