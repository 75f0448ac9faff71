// The main window's environment hooks inside a real window: the hit file
// (its records, its triggers and a hostile file at its place), the toasts,
// the sample tasks, the fake batch against a server on 127.0.0.1:8899, the
// installs, the cancel and the tool dialogs opened by name.
#include "app/MainWindow.h"
#include "devtools/DeveloperHarness.h"
#include "devtools/MainWindowTestHooks.h"
#include "foundation/PrivateCacheDir.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/TaskCenter.h"
#include "game/VersionManager.h"
#include "net/DownloadQueue.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TestEnv.h"
#include "tests/ui/UiTestMain.h"
#include "tools/skins/SkinPage.h"
#include "ui/ToolDialog.h"

#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using devmode::MainWindowTestHooks;

namespace {

// init() and cleanup() unset each name in this list. The environment belongs to the whole process,
// so a variable that a test sets but that is absent here would stay set and arm hooks in the
// windows of later tests.
const char* const kHookVariables[] = {
    "MARROW_SHOW_DEBUG",  "MARROW_DUMP_HITS",   "MARROW_HIT_TEST",      "MARROW_TOAST",      "MARROW_FAKE_DL",
    "MARROW_GO_DL",       "MARROW_INSTALL_TEST", "MARROW_CANCEL_TEST",  "MARROW_REINSTALL",  "MARROW_QUIT_TEST",
    "MARROW_DOUBLE_INSTALL", "MARROW_FAKE_TASKS", "MARROW_DL_TEST",     "MARROW_OPEN_DIALOG", "MARROW_DLG_SHOT",
};

// A file that cannot be opened and an empty file both give an empty array. Tests that care about
// the difference check QFileInfo::exists() themselves.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncate drops the old content first, and a short write counts as failure. The file is closed by
// the destructor on return, so the caller can use the path at once.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A shown window whose close ends nothing, with the hooks of the
// environment at the moment it first shows.
struct HookedWindow {
    // The hooks object is found among the window's descendants, so it dies with the window at the
    // end of the test. Pointers from hooks() must not outlive this struct.
    std::unique_ptr<MainWindow> window;

    // install() has to run before the first show(), since that is when the hooks read the
    // environment; a test therefore sets its arming variables before it calls show(). The two
    // empty callbacks are assigned after install() and keep a close() from ending the test
    // process. hitFileTriggers() puts its own quitApplication in their place.
    HookedWindow()
        : window(std::make_unique<MainWindow>())
    {
        devmode::DeveloperHarness::install(*window);
        window->startCloseWatchdog = [] {};
        window->quitApplication = [] {};
        window->resize(1200, 780);
    }
    MainWindow* operator->() const { return window.get(); }
    // False means the window was not exposed within Qt's default wait, so tests wrap the call in
    // QVERIFY. It may be called again after a hide(), as armedOnlyOnTheFirstShow() does.
    bool show()
    {
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
    MainWindowTestHooks* hooks() const { return window->findChild<MainWindowTestHooks*>(); }
};

// The hit file's records, split at "|".
QList<QStringList> hitRecords(const QString& path)
{
    // Empty lines are dropped but empty fields are kept, so the positions hold: text, object name,
    // class, x, y, width, height. A nameless button gives "导航项||QPushButton|x|y|40|20", which is
    // still seven fields with an empty one at index 1.
    QList<QStringList> out;
    for (const QString& line : QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out.append(line.split(QLatin1Char('|')));
    return out;
}

QStringList recordWithName(const QList<QStringList>& records, const QString& objectName)
{
    // The size check keeps the probe line out: it has five fields and also carries an object name
    // at index 1, so a probe of tab0 could be mistaken for tab0's own record. The first match
    // wins; no match gives an empty list, on which value(n) returns an empty string.
    for (const QStringList& r : records) {
        if (r.size() == 7 && r.at(1) == objectName)
            return r;
    }
    return {};
}

// Tasks begun after `since`, by title.
QVector<TaskInfo> tasksAfter(int since)
{
    // TaskCenter is one instance for the whole run and still holds tasks of earlier tests. Each
    // test notes newestTaskId() before it opens its window and looks at higher ids from then on,
    // which relies on ids growing.
    QVector<TaskInfo> out;
    for (const TaskInfo& t : TaskCenter::instance().tasks()) {
        if (t.id > since)
            out.append(t);
    }
    return out;
}

int newestTaskId()
{
    // With no tasks this is 0, and tasksAfter(0) then takes every task with a positive id.
    int id = 0;
    for (const TaskInfo& t : TaskCenter::instance().tasks())
        id = std::max(id, t.id);
    return id;
}

int tasksTitled(int since, const QString& title)
{
    // A count rather than a yes or no, because doubleInstall() has to tell three tasks of the same
    // title from one.
    int n = 0;
    for (const TaskInfo& t : tasksAfter(since))
        n += t.title == title ? 1 : 0;
    return n;
}

QStringList toastTexts(QWidget* window)
{
    // Labels are taken by object name in the order findChildren() returns them, whether visible or
    // not. sampleToastsInOrder() depends on that order.
    QStringList out;
    for (const QLabel* label : window->findChildren<QLabel*>(QStringLiteral("toastText")))
        out.append(label->text());
    return out;
}

const QStringList& sampleToastTexts()
{
    // The order matters: sampleToastsInOrder() compares against the whole list, while
    // withoutVariablesNothingHappens() uses it as a set of texts that must not appear.
    static const QStringList texts{QStringLiteral("正在检查模组更新…"), QStringLiteral("已导入 3 个整合包"),
                                   QStringLiteral("缺少前置 Fabric API"), QStringLiteral("下载失败：连接超时")};
    return texts;
}

QWidget* openedDialog(MainWindow* window)
{
    // A dialog with a parent is both a descendant of the main window and a window of its own,
    // which is what isWindow() picks out. isVisible() skips a dialog that was closed but still
    // waits for its deferred deletion, as the first one in dialogPicture() may.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->isWindow() && w->isVisible())
            return w;
    }
    return nullptr;
}

} // namespace

class WindowHooksTest : public QObject {
    Q_OBJECT

    TestEnv m_env;

private slots:
    void initTestCase()
    {
        // Tests close and destroy the last window again and again; with Qt's default that could
        // make the application quit in the middle of the run.
        QApplication::setQuitOnLastWindowClosed(false);
        m_env.fenceServices();
        // This holds for the whole run. hitFileTriggers() turns animations on for one close() and
        // must turn them off again for the tests that follow.
        RiviviziConfig::instance().animations = false;
    }

    void init()
    {
        // Clearing before the test as well covers variables inherited from the shell that started
        // the run, which cleanup() would reach too late for the first test.
        for (const char* name : kHookVariables)
            qunsetenv(name);
        // The hit path stays the same for the whole run, so a file left by an earlier test would
        // satisfy the next check that a dump has appeared. QFile::remove() does not remove a
        // folder, so hitFileAtAHostilePlace() has to clear its own.
        QFile::remove(MainWindowTestHooks::hitFilePath());
    }

    void cleanup()
    {
        // Qt Test calls cleanup() after a failed or skipped test too. A failed check returns from
        // the test body at once, so unsetting at the end of the body would be missed.
        for (const char* name : kHookVariables)
            qunsetenv(name);
        // The test's HookedWindow is already destroyed here, and its child dialogs with it. What
        // this loop can still meet are dialogs without such a parent.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(w))
                w->close();
        }
    }

    // Without a variable nothing is armed: no dump, no toast, no page change.
    void withoutVariablesNothingHappens()
    {
        HookedWindow w;
        QVERIFY(w.show());
        QVERIFY(w.hooks());
        QVERIFY(!w.hooks()->hitTimer());
        // Longer than the 800 ms before the first dump and the 900 ms after a resize, so a hook
        // armed by mistake would have written the file by now.
        QTest::qWait(1800);
        QVERIFY(!QFileInfo::exists(MainWindowTestHooks::hitFilePath()));
        // The window may toast of its own (the news host is fenced); the
        // samples never come.
        for (const QString& text : toastTexts(w.window.get()))
            QVERIFY2(!sampleToastTexts().contains(text), qPrintable(text));
        QCOMPARE(w->stack()->currentIndex(), 0);
        // The fake batch parents its queue to the window, so a queue started without the variable
        // would be found here.
        QVERIFY(!w->findChild<DownloadQueue*>());
    }

    // A second show arms nothing again: the sample tasks come once.
    void armedOnlyOnTheFirstShow()
    {
        const int since = newestTaskId();
        qputenv("MARROW_FAKE_TASKS", "1");
        HookedWindow w;
        QVERIFY(w.show());
        QTRY_COMPARE_WITH_TIMEOUT(tasksAfter(since).size(), 2, 15000);
        // Hiding and showing sends the same window a second show event, and the variable is still
        // set at that moment. Only the window's memory of its first show can keep the tasks at
        // two.
        w->hide();
        QVERIFY(w.show());
        // The count is already two, so a polling check would pass at once; the fixed wait gives a
        // wrongly repeated pair time to appear.
        QTest::qWait(1500);
        QCOMPARE(tasksAfter(since).size(), 2);
        QCOMPARE(w->findChildren<MainWindowTestHooks*>().size(), 1);
    }

    void sampleTasksAndTheDownloadPage()
    {
        const int since = newestTaskId();
        // An empty value arms the hook just as "1" does in armedOnlyOnTheFirstShow(): what counts
        // is that the variable is set.
        qputenv("MARROW_FAKE_TASKS", "");
        HookedWindow w;
        QVERIFY(w.show());
        QTRY_COMPARE_WITH_TIMEOUT(tasksAfter(since).size(), 2, 15000);
        QTRY_COMPARE(w->stack()->currentIndex(), 3);
        QVector<TaskInfo> tasks = tasksAfter(since);
        // Ascending ids put the task that was begun first at index 0, to match the expected table
        // whatever order tasks() gives.
        std::sort(tasks.begin(), tasks.end(), [](const TaskInfo& a, const TaskInfo& b) { return a.id < b.id; });
        // "current" is a zero-based index into "steps", and "detail" belongs to that step. In the
        // second row 1 means the step "下载 26.4 snapshot-10", which carries the speed and file
        // count.
        const struct {
            QString title;
            QStringList steps;
            int current;
            QString detail;
        } expected[] = {
            {QStringLiteral("下载 Java 27"),
             {QStringLiteral("测速下载节点"), QStringLiteral("下载 Java 27"), QStringLiteral("验证资源完整性"),
              QStringLiteral("配置 Java 27")},
             0,
             QStringLiteral("4 个源")},
            {QStringLiteral("下载 26.4 snapshot-10"),
             {QStringLiteral("获取版本信息"), QStringLiteral("下载 26.4 snapshot-10"), QStringLiteral("验证资源完整性")},
             1,
             QStringLiteral("1.8 MB/s · 312 / 982 文件")},
        };
        for (int i = 0; i < 2; ++i) {
            const TaskInfo& t = tasks.at(i);
            QCOMPARE(t.title, expected[i].title);
            QStringList steps;
            for (const TaskStep& s : t.steps)
                steps.append(s.name);
            QCOMPARE(steps, expected[i].steps);
            QCOMPARE(t.currentStep, expected[i].current);
            // The index is in range here because the comparisons above have already returned on a
            // different step list or current step.
            QCOMPARE(t.steps.at(t.currentStep).detail, expected[i].detail);
            QVERIFY(t.cancellable);
            QCOMPARE(t.state, TaskInfo::Running);
        }
    }

    // Each of these ends on the download page.
    void downloadPageHooks_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("go to downloads") << QByteArray("MARROW_GO_DL") << QByteArray("");
        // The value is the version id to install. The test waits for the page alone, so it does
        // not depend on how the install ends.
        QTest::newRow("after an install") << QByteArray("MARROW_INSTALL_TEST") << QByteArray("hooks-page-install");
    }

    void downloadPageHooks()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        qputenv(variable.constData(), value);
        HookedWindow w;
        QVERIFY(w.show());
        // The window still stands on its first page after the show, so the later change to index 3
        // must come from the hook and not from a start page.
        QCOMPARE(w->stack()->currentIndex(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(w->stack()->currentIndex(), 3, 20000);
    }

    void sampleToastsInOrder()
    {
        qputenv("MARROW_TOAST", "1");
        HookedWindow w;
        QVERIFY(w.show());
        // Other toasts of the window are filtered out, since it may raise its own at any time. The
        // lambda runs again at each poll, so the comparison passes once all four samples are there
        // together and in order.
        auto samples = [&w] {
            QStringList shown;
            for (const QString& text : toastTexts(w.window.get())) {
                if (sampleToastTexts().contains(text))
                    shown.append(text);
            }
            return shown;
        };
        QTRY_COMPARE_WITH_TIMEOUT(samples(), sampleToastTexts(), 20000);
    }

    // The first running task (the newest) is cancelled, the older one keeps
    // running, and the reinstall follows with its own task.
    void cancelThenReinstall()
    {
        const int since = newestTaskId();
        qputenv("MARROW_FAKE_TASKS", "1");
        qputenv("MARROW_CANCEL_TEST", "1");
        qputenv("MARROW_REINSTALL", "hooks-reinstall");
        HookedWindow w;
        QVERIFY(w.show());
        // A title without a task gives 0, so the wait below can start polling before the hook has
        // begun its tasks.
        auto stateOf = [since](const QString& title) {
            for (const TaskInfo& t : tasksAfter(since)) {
                if (t.title == title)
                    return t.state;
            }
            return 0;
        };
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(QStringLiteral("下载 26.4 snapshot-10")), TaskInfo::Cancelled, 20000);
        // Checked right after the other task was seen cancelled: one cancel must stop one task,
        // not both. The Java task was begun first and so is the older of the two.
        QCOMPARE(stateOf(QStringLiteral("下载 Java 27")), TaskInfo::Running);
        QTRY_COMPARE_WITH_TIMEOUT(tasksTitled(since, QStringLiteral("下载 hooks-reinstall")), 1, 30000);
    }

    // Anything but a positive number arms no cancel.
    void cancelNeedsAPositiveNumber_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("zero") << QByteArray("0");
        QTest::newRow("a word") << QByteArray("soon");
        QTest::newRow("negative") << QByteArray("-1");
    }

    void cancelNeedsAPositiveNumber()
    {
        QFETCH(QByteArray, value);
        const int since = newestTaskId();
        // The sample tasks give a wrongly armed cancel something to hit; without them the test
        // could not tell the difference.
        qputenv("MARROW_FAKE_TASKS", "1");
        qputenv("MARROW_CANCEL_TEST", value);
        HookedWindow w;
        QVERIFY(w.show());
        QTRY_COMPARE_WITH_TIMEOUT(tasksAfter(since).size(), 2, 15000);
        // The states are already as expected, so the wait has to be a fixed one: it leaves time
        // for a cancel that must not come.
        QTest::qWait(2500);
        for (const TaskInfo& t : tasksAfter(since))
            QCOMPARE(t.state, TaskInfo::Running);
    }

    // With a version the double install runs it twice more; alone it does
    // nothing.
    void doubleInstall_data()
    {
        QTest::addColumn<bool>("withVersion");
        QTest::newRow("with a version") << true;
        QTest::newRow("alone") << false;
    }

    void doubleInstall()
    {
        QFETCH(bool, withVersion);
        // Each row gets an id of its own, "hooks-double-1" or "hooks-double-0", so the tasks and
        // results of one row cannot count for the other.
        const QString id = QStringLiteral("hooks-double-%1").arg(withVersion ? 1 : 0);
        const int since = newestTaskId();
        // The spy is connected before the window exists, so no early result is missed.
        // VersionManager is shared by the whole run, and the id at argument 1 tells whose result
        // it is.
        QSignalSpy results(VersionManager::instance(), &VersionManager::installFinished);
        qputenv("MARROW_DOUBLE_INSTALL", "1");
        if (withVersion)
            qputenv("MARROW_INSTALL_TEST", id.toUtf8());
        HookedWindow w;
        QVERIFY(w.show());
        const QString title = QStringLiteral("下载 ") + id;
        if (withVersion) {
            // One install comes from MARROW_INSTALL_TEST and two more from the double install.
            // Both tasks and results must reach three, so a repeated install is neither merged
            // with the running one nor left without an answer.
            QTRY_COMPARE_WITH_TIMEOUT(tasksTitled(since, title), 3, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(results.size(), 3, 30000);
            for (const QList<QVariant>& r : results)
                QCOMPARE(r.at(1).toString(), id);
        } else {
            QTest::qWait(2500);
            QCOMPARE(tasksTitled(since, title), 0);
            for (const QList<QVariant>& r : results)
                QVERIFY(r.at(1).toString() != id);
        }
    }

    // Five files of 3 MiB from 127.0.0.1:8899 into the private test folder,
    // four connections at once.
    void fakeBatch()
    {
        // The port is fixed, so a port already in use fails the next line with the server's own
        // message instead of a later timeout. The server is declared before the window and is
        // therefore destroyed after it.
        FixtureServer server(QStringLiteral("127.0.0.1"), FixtureServer::Scheme::Http, 8899);
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        QByteArray blob(3 * 1024 * 1024, 'x');
        for (int i = 0; i < 5; ++i) {
            // The bodies differ in their first byte alone: f0.bin starts with '0' and f4.bin with
            // '4'. The check of got.at(0) below thus catches a file stored under another's name,
            // which the size could not show.
            blob[0] = char('0' + i);
            server.route(QStringLiteral("/f%1.bin").arg(i), FixtureRoute::bytes(blob));
        }
        qputenv("MARROW_FAKE_DL", "1");
        HookedWindow w;
        QVERIFY(w.show());
        auto* queue = w->findChild<DownloadQueue*>(QStringLiteral("fakeBatch"));
        QVERIFY(queue);
        QCOMPARE(queue->parent(), w.window.get());
        QCOMPARE(queue->title, QStringLiteral("测试下载批次"));
        QSignalSpy finished(queue, &DownloadQueue::finished);
        // Five requests need not mean five files, since one file may take several range requests.
        // The end of the batch is therefore awaited separately through the finished signal.
        QVERIFY(server.waitForRequests(5, 30000));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(finished.first().at(0).toInt(), 0);

        const QString folder = util::privateCacheDir(QStringLiteral("testmodes"));
        // With an empty folder the expected paths below would become "/marrowfake0.bin" and so on
        // at the root, so this is ruled out first.
        QVERIFY(!folder.isEmpty());
        QCOMPARE(queue->jobs.size(), 5);
        QStringList paths;
        for (int i = 0; i < 5; ++i) {
            const DownloadJob& job = queue->jobs.at(i);
            // Names count from 1 and files from 0: the first job is "测试文件 1" and is stored as
            // marrowfake0.bin.
            QCOMPARE(job.name, QStringLiteral("测试文件 %1").arg(i + 1));
            QCOMPARE(job.dest, folder + QStringLiteral("/marrowfake%1.bin").arg(i));
            QCOMPARE(job.size, qint64(3 * 1024 * 1024));
            const QByteArray got = readAll(job.dest);
            QCOMPARE(got.size(), 3 * 1024 * 1024);
            QCOMPARE(got.at(0), char('0' + i));
        }
        // Large files may come in ranges, over several requests each.
        for (const FixtureRequest& r : server.requests()) {
            if (!paths.contains(r.path))
                paths.append(r.path);
        }
        // With four connections at once the order of arrival is not fixed, so the distinct paths
        // are sorted before the comparison.
        paths.sort();
        QCOMPARE(paths, (QStringList{"/f0.bin", "/f1.bin", "/f2.bin", "/f3.bin", "/f4.bin"}));
        QVERIFY(!QFileInfo::exists(QDir::tempPath() + QStringLiteral("/marrowfake0.bin")));
    }

    // The records: visible widgets wider and taller than one pixel with a
    // text or a name, the first line of a text, a button's "navText", the
    // screen place; another top-level window follows, a window of the main
    // window's own is listed once.
    void hitRecordsOfTheWindow()
    {
        qputenv("MARROW_DUMP_HITS", "1");
        HookedWindow w;
        QVERIFY(w.show());
        QWidget* card = w->cardWidget();
        auto* thin = new QLabel(QStringLiteral("细"), card);
        thin->setObjectName(QStringLiteral("thinLabel"));
        // This label fails the size limit by its width alone, and flatLabel below by its height
        // alone, so each of the two conditions is tested by itself.
        thin->setGeometry(40, 40, 1, 30);
        thin->show();
        auto* flat = new QLabel(QStringLiteral("扁"), card);
        flat->setObjectName(QStringLiteral("flatLabel"));
        flat->setGeometry(40, 80, 30, 1);
        flat->show();
        auto* nav = new QPushButton(card);
        // The button has neither a text nor an object name, so this property is the sole source of
        // its label. Its record must have an empty second field.
        nav->setProperty("navText", QStringLiteral("导航项"));
        nav->setGeometry(60, 40, 40, 20);
        nav->show();
        auto* lines = new QLabel(QStringLiteral("第一行\n第二行"), card);
        lines->setObjectName(QStringLiteral("twoLines"));
        lines->setGeometry(120, 40, 80, 40);
        lines->show();
        // Visible and large enough but without text or name, so it must not be listed. It has
        // nothing to search for; the loop below checks instead that no record has both fields
        // empty.
        auto* anonymous = new QWidget(card);
        anonymous->setGeometry(220, 40, 30, 30);
        anonymous->show();
        auto* hidden = new QLabel(QStringLiteral("看不见"), card);
        hidden->setObjectName(QStringLiteral("hiddenLabel"));
        hidden->hide();
        QWidget outside;
        outside.setObjectName(QStringLiteral("outsideWindow"));
        outside.resize(200, 100);
        outside.show();
        // This dialog can be reached in two ways, as a descendant of the main window and as a
        // top-level widget of the application. The count of one below shows that it is not written
        // twice.
        auto* own = new QDialog(w.window.get());
        own->setObjectName(QStringLiteral("ownDialog"));
        own->resize(160, 90);
        own->show();
        QVERIFY(QTest::qWaitForWindowExposed(own));

        // The dump is called directly and the file read straight after it, with no event loop in
        // between. No timer can rewrite the file, and the positions read further down are still
        // those that were recorded.
        w.hooks()->dumpHitTargets();
        const QList<QStringList> records = hitRecords(MainWindowTestHooks::hitFilePath());
        QVERIFY(records.size() > 10);
        int ownDialogs = 0;
        for (const QStringList& r : records) {
            QCOMPARE(r.size(), 7);
            QVERIFY2(!(r.at(0).isEmpty() && r.at(1).isEmpty()), qPrintable(r.join('|')));
            QVERIFY(r.at(5).toInt() > 1 && r.at(6).toInt() > 1);
            ownDialogs += r.at(1) == QLatin1String("ownDialog") ? 1 : 0;
        }
        QCOMPARE(ownDialogs, 1);
        QVERIFY(recordWithName(records, QStringLiteral("thinLabel")).isEmpty());
        QVERIFY(recordWithName(records, QStringLiteral("flatLabel")).isEmpty());
        QVERIFY(recordWithName(records, QStringLiteral("hiddenLabel")).isEmpty());
        QCOMPARE(recordWithName(records, QStringLiteral("twoLines")).value(0), QStringLiteral("第一行"));
        QVERIFY(!recordWithName(records, QStringLiteral("outsideWindow")).isEmpty());

        const QPoint navAt = nav->mapToGlobal(QPoint(0, 0));
        const QStringList navRecord{QStringLiteral("导航项"), QString(), QStringLiteral("QPushButton"),
                                    QString::number(navAt.x()), QString::number(navAt.y()), QStringLiteral("40"),
                                    QStringLiteral("20")};
        QVERIFY(records.contains(navRecord));
        // The window's own navigation, with its label and place.
        QWidget* home = w->findChild<QWidget*>(QStringLiteral("tab0"));
        QVERIFY(home);
        const QPoint homeAt = home->mapToGlobal(QPoint(0, 0));
        QCOMPARE(recordWithName(records, QStringLiteral("tab0")),
                 (QStringList{QStringLiteral("启动"), QStringLiteral("tab0"), QStringLiteral("NavButton"),
                              QString::number(homeAt.x()), QString::number(homeAt.y()), QString::number(home->width()),
                              QString::number(home->height())}));
        // The window's descendants come first, the other window after them.
        int rootIndex = -1;
        int outsideIndex = -1;
        for (int i = 0; i < records.size(); ++i) {
            if (records[i].at(1) == QLatin1String("outsideWindow"))
                outsideIndex = i;
            if (records[i].at(1) == QLatin1String("tab0"))
                rootIndex = i;
        }
        QVERIFY(rootIndex >= 0 && rootIndex < outsideIndex);
        own->close();
    }

    // The probe line comes first and only for exactly two comma-separated
    // parts; parts that are not numbers probe (0, 0).
    void hitProbe_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("point");   // "x,y" to probe, or empty for no probe line
        QTest::newRow("one number") << QStringLiteral("1") << QString();
        QTest::newRow("three parts") << QStringLiteral("1,2,3") << QString();
        QTest::newRow("words") << QStringLiteral("a,b") << QStringLiteral("0,0");
        // The coordinates are not known until the window stands, so hitProbe() replaces this value
        // with the screen position of the button's centre.
        QTest::newRow("home button") << QStringLiteral("tab0") << QStringLiteral("tab0");
    }

    void hitProbe()
    {
        QFETCH(QString, value);
        QFETCH(QString, point);
        qputenv("MARROW_DUMP_HITS", "1");
        HookedWindow w;
        w->move(-40, -40);   // so that (0, 0) lies on the card
        QVERIFY(w.show());
        // Lets the move and the first layout settle, so that the button's position and the widget
        // under the point are the same for the test and the dump.
        QTest::qWait(300);
        QPoint at;
        if (value == QLatin1String("tab0")) {
            QWidget* home = w->findChild<QWidget*>(QStringLiteral("tab0"));
            at = home->mapToGlobal(home->rect().center());
            value = QStringLiteral("%1,%2").arg(at.x()).arg(at.y());
        }
        // Set after the show, and still seen by the dump: unlike the variables that arm the hooks,
        // this one is read at the time of the dump.
        qputenv("MARROW_HIT_TEST", value.toUtf8());
        w.hooks()->dumpHitTargets();
        const QList<QStringList> records = hitRecords(MainWindowTestHooks::hitFilePath());
        QVERIFY(!records.isEmpty());
        int probes = 0;
        for (const QStringList& r : records)
            probes += r.value(0) == QLatin1String("PROBE") ? 1 : 0;
        if (point.isEmpty()) {
            QCOMPARE(probes, 0);
            return;
        }
        QCOMPARE(probes, 1);
        // Qt itself is asked for the widget at the same point. For "a,b" that is (0, 0), and
        // widgetAt() gives null where the application has no widget, hence the move above that
        // brings the card there.
        const QWidget* expected = QApplication::widgetAt(point == QLatin1String("tab0") ? at : QPoint(0, 0));
        QVERIFY(expected);
        if (point == QLatin1String("tab0"))
            QCOMPARE(expected->objectName(), QStringLiteral("tab0"));
        // Being the first record is part of the check. The probe line has five fields, with the
        // name at index 1 and the class at index 2 as in the ordinary records.
        QCOMPARE(records.first(), (QStringList{QStringLiteral("PROBE"), expected->objectName(),
                                               QString::fromLatin1(expected->metaObject()->className()),
                                               QStringLiteral("1"), QStringLiteral("1")}));
    }

    // 800 ms after the show, then every 1200 ms, and 900 ms after a resize.
    void hitFileTriggers()
    {
        qputenv("MARROW_DUMP_HITS", "1");
        const QString path = MainWindowTestHooks::hitFilePath();
        HookedWindow w;
        QVERIFY(w.show());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 15000);
        QVERIFY(w.hooks()->hitTimer()->isActive());
        QCOMPARE(w.hooks()->hitTimer()->interval(), 1200);
        // Once the first dump is removed, the file can come back without any action of the test,
        // which is what proves the repetition.
        QVERIFY(QFile::remove(path));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 15000);   // the periodic dump

        // With the timer stopped, the wait lets a dump that is already due go through before the
        // file is removed. The next 2000 ms are longer than the 1200 ms interval, so the file that
        // appears after the resize can be put down to the resize.
        w.hooks()->hitTimer()->stop();
        QTest::qWait(1500);
        QVERIFY(QFile::remove(path));
        QTest::qWait(2000);
        QVERIFY(!QFileInfo::exists(path));
        w->resize(1100, 720);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 15000);
        const QStringList root = recordWithName(hitRecords(path), QStringLiteral("card"));
        // The recorded width equals the card's current one, so the dump was taken after the layout
        // had followed the new window size.
        QCOMPARE(root.value(5).toInt(), w->cardWidget()->width());

        // Closing, the window hides its content behind the exit veil; a dump
        // then would list no navigation, so the file keeps the open window.
        const QByteArray open = readAll(path);
        QVERIFY(open.contains("|tab0|NavButton|"));
        bool quit = false;
        w->quitApplication = [&quit] { quit = true; };
        // With animations on, close() leaves a span in which the window is closing but still
        // exists, and the dump below needs that span. The setting is put back right after the call
        // because it is shared by the whole run.
        RiviviziConfig::instance().animations = true;
        w->close();
        RiviviziConfig::instance().animations = false;
        QVERIFY(w->isClosing());
        w.hooks()->dumpHitTargets();
        QTest::qWait(1300);   // one tick of the timer
        QCOMPARE(readAll(path), open);
        // The exit must run to its end before the window is destroyed on return from the test.
        QTRY_VERIFY_WITH_TIMEOUT(quit, 15000);
    }

    // The hit file lies in a folder of this run's own, made 0700 under an
    // unpredictable name in the temporary folder; nothing is written under
    // the fixed name in the shared temporary folder itself.
    void hitFileInAFolderOfTheRunsOwn()
    {
        const QString path = MainWindowTestHooks::hitFilePath();
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("marrow_hits.txt"));
        // A second call must give the same path: the unpredictable folder name is chosen once per
        // run, otherwise the dump and the tests would look in different places.
        QCOMPARE(MainWindowTestHooks::hitFilePath(), path);
        const QFileInfo folder(QFileInfo(path).path());
        // Canonical paths are compared because the temporary folder may itself be reached through
        // a symbolic link, and the two spellings would then differ.
        QCOMPARE(QFileInfo(folder.path()).canonicalFilePath(), QFileInfo(QDir::tempPath()).canonicalFilePath());
        QVERIFY2(folder.fileName().startsWith(QStringLiteral("marrow-hits-")), qPrintable(folder.fileName()));
        struct stat info {};
        // lstat() does not follow a link, so S_ISDIR proves that the name itself is a folder and
        // not a link to one. The mask 0777 cuts the file type off the mode before the comparison.
        QCOMPARE(::lstat(QFile::encodeName(folder.filePath()).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(int(info.st_mode & 0777), 0700);

        const QString shared = QDir::tempPath() + QStringLiteral("/marrow_hits.txt");
        // Removes what another run may have left, so that the last check speaks about this dump.
        QFile::remove(shared);
        qputenv("MARROW_DUMP_HITS", "1");
        HookedWindow w;
        QVERIFY(w.show());
        w.hooks()->dumpHitTargets();
        QVERIFY(readAll(path).contains("|tab0|NavButton|"));
        QVERIFY(!QFileInfo::exists(shared));
    }

    // The file at the hit path is written only when it is missing or this
    // user's own single-named regular file; links, other users' files,
    // folders, pipes and second names stay as they were.
    void hitFileAtAHostilePlace_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("written");
        QTest::newRow("missing") << QStringLiteral("missing") << true;
        QTest::newRow("own stale file") << QStringLiteral("own") << true;
        QTest::newRow("link to own file") << QStringLiteral("link") << false;
        QTest::newRow("dangling link") << QStringLiteral("dangling") << false;
        QTest::newRow("another user's file") << QStringLiteral("other") << false;
        QTest::newRow("folder") << QStringLiteral("folder") << false;
        QTest::newRow("pipe") << QStringLiteral("pipe") << false;
        QTest::newRow("second name of own file") << QStringLiteral("hardlink") << false;
    }

    void hitFileAtAHostilePlace()
    {
        QFETCH(QString, kind);
        QFETCH(bool, written);
        const QString path = MainWindowTestHooks::hitFilePath();
        const QString victim = m_env.tempDir() + QStringLiteral("/victim.txt");
        const QString missingTarget = m_env.tempDir() + QStringLiteral("/never-made.txt");
        QFile::remove(victim);
        QFile::remove(missingTarget);
        QVERIFY(writeAll(victim, "precious"));
        if (kind == QLatin1String("own")) {
            // The old content is 5000 equal bytes, so a dump that wrote over the start without
            // truncating could leave a tail of them. The search for "ooooo" below looks for that
            // tail.
            QVERIFY(writeAll(path, QByteArray(5000, 'o')));
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        } else if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(victim, path));
        } else if (kind == QLatin1String("dangling")) {
            // Opening a dangling link for creation would make its target. The check on
            // missingTarget below shows that this did not happen.
            QVERIFY(QFile::link(missingTarget, path));
        } else if (kind == QLatin1String("other")) {
            if (!otheruser::runningAsRoot())
                QSKIP("giving a file to another user needs root");
            QVERIFY(writeAll(path, "precious"));
            QVERIFY(otheruser::giveToOther(path));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("pipe")) {
            // Opening a pipe for writing blocks while nobody reads it. This row has no check of
            // its own below; that the dump returns at all is its main result.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("hardlink")) {
            // A hard link looks like an ordinary file of this user; the link count of two is what
            // gives it away. Writing to the path would change victim.txt, so the comparison with
            // "precious" is this row's check.
            QCOMPARE(::link(QFile::encodeName(victim).constData(), QFile::encodeName(path).constData()), 0);
        }

        qputenv("MARROW_DUMP_HITS", "1");
        HookedWindow w;
        QVERIFY(w.show());
        w.hooks()->dumpHitTargets();

        QCOMPARE(readAll(victim), QByteArray("precious"));
        QVERIFY(!QFileInfo::exists(missingTarget));
        const QFileInfo info(path);
        if (written) {
            QVERIFY(!info.isSymLink() && info.isFile());
            QVERIFY(readAll(path).contains("|tab0|NavButton|"));
            QVERIFY(!readAll(path).contains("ooooo"));
            if (kind == QLatin1String("missing")) {
                // The mode is checked for a newly made file alone; the stale file was given other
                // permissions above, and no row states what becomes of them.
                struct stat st {};
                QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
                QCOMPARE(int(st.st_mode & 0777), 0600);
            }
        } else if (kind == QLatin1String("link") || kind == QLatin1String("dangling")) {
            QVERIFY(info.isSymLink());
        } else if (kind == QLatin1String("other")) {
            QCOMPARE(readAll(path), QByteArray("precious"));
            QCOMPARE(info.ownerId(), uint(otheruser::kId));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(info.isDir());
        }
        // A folder needs the recursive removal, and the init() of the next test could not clear
        // it. For the link rows QFile::remove() takes away the link and leaves its target.
        if (info.isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }

    // Each short name opens its dialog over the card; names are compared
    // exactly, "msg" shows a toast and "skin" the skin library in a tool
    // window.
    void openDialogByName_data()
    {
        QTest::addColumn<QString>("name");
        // An empty class name stands for "no dialog opens". "Loot" is in the list beside "loot" to
        // show that case matters.
        QTest::addColumn<QString>("className");
        const char* const rows[][2] = {
            {"import", "ImportDialog"},   {"graph", "ModGraphDialog"},     {"translate", "ModTranslateDialog"},
            {"loot", "LootDialog"},       {"craft", "CraftDialog"},        {"dye", "DyeDialog"},
            {"damage", "DamageDialog"},   {"command", "CommandDialog"},    {"gradient", "GradientTextDialog"},
            {"brew", "BrewDialog"},       {"anvil", "AnvilDialog"},        {"banner", "BannerDialog"},
            {"structure", "StructureFinderDialog"}, {"ore", "OreSectionDialog"}, {"skin", "ToolDialog"},
            {"Loot", ""},                 {"nothing", ""},                 {"msg", ""},
        };
        for (const auto& row : rows)
            QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
    }

    void openDialogByName()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        HookedWindow w;
        w->resize(1500, 1000);   // the skin window fits inside at its own size
        QVERIFY(w.show());
        w.hooks()->testOpenDialog(name);
        QApplication::processEvents();
        QWidget* dialog = openedDialog(w.window.get());
        if (className.isEmpty()) {
            QVERIFY(!dialog);
            const QString themeToast = QStringLiteral("主题已切换，即时生效");
            if (name == QLatin1String("msg")) {
                // The toast is polled for when it must come. For unknown names its absence is
                // checked after a fixed wait, since a poll would pass at once.
                QTRY_VERIFY(toastTexts(w.window.get()).contains(themeToast));
            } else {
                QTest::qWait(200);
                QVERIFY(!toastTexts(w.window.get()).contains(themeToast));
            }
            return;
        }
        QVERIFY(dialog);
        QCOMPARE(QString::fromLatin1(dialog->metaObject()->className()), className);
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        if (name == QLatin1String("skin")) {
            QCOMPARE(dialog->size(), QSize(1120, 740));
            QCOMPARE(dialog->windowTitle(), QStringLiteral("皮肤库"));
            QVERIFY(dialog->findChild<SkinPage*>());
        }
        // WA_DeleteOnClose deletes through the event loop and not inside close(). The QPointer
        // turns null when the object is gone, so the poll can watch for it without touching a dead
        // pointer.
        QPointer<QWidget> guard(dialog);
        dialog->close();
        QTRY_VERIFY(guard.isNull());
    }

    // The picture comes 900 ms after the dialog opened; a dialog closed
    // before then leaves none.
    void dialogPicture()
    {
        const QString base = m_env.tempDir() + QStringLiteral("/shot-craft");
        const QString closedBase = m_env.tempDir() + QStringLiteral("/shot-closed");
        HookedWindow w;
        QVERIFY(w.show());
        // Each dialog is opened under its own file name, so a picture from the closed one would
        // appear under closedBase and not be hidden by the other's.
        qputenv("MARROW_DLG_SHOT", closedBase.toUtf8());
        w.hooks()->testOpenDialog(QStringLiteral("dye"));
        QWidget* closed = openedDialog(w.window.get());
        QVERIFY(closed);
        closed->close();
        qputenv("MARROW_DLG_SHOT", base.toUtf8());
        w.hooks()->testOpenDialog(QStringLiteral("craft"));
        QWidget* dialog = openedDialog(w.window.get());
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(base + QStringLiteral(".png")), 20000);
        const QImage picture(base + QStringLiteral(".png"));
        // The size is compared with a fresh grab() and not with the widget's size, because a grab
        // is in device pixels and is larger than the widget on a scaled screen.
        QCOMPARE(picture.size(), dialog->grab().size());
        QTest::qWait(1200);
        QVERIFY(!QFileInfo::exists(closedBase + QStringLiteral(".png")));
    }

    void selfTestList_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::newRow("path and size") << QByteArray("ab/cd 100\n") << QStringList{"ab/cd"} << QList<qint64>{100};
        // The two special sizes differ: -1 means that the line has no second field, while 0 means
        // that the field is there but does not read as a number.
        QTest::newRow("no size") << QByteArray("ab/cd") << QStringList{"ab/cd"} << QList<qint64>{-1};
        QTest::newRow("empty and blank lines") << QByteArray("\n  \nab/cd 5\n\n\t\nef 6\n") << QStringList{"ab/cd", "ef"}
                                               << QList<qint64>{5, 6};
        // Fields are split at each single space, so this line becomes "ab/cd", "" and "100". The
        // size is the second field, which is empty and gives 0; the 100 is a further field and is
        // ignored.
        QTest::newRow("two spaces make an empty size") << QByteArray("ab/cd  100") << QStringList{"ab/cd"}
                                                       << QList<qint64>{0};
        QTest::newRow("a size that is no number") << QByteArray("ab/cd big extra") << QStringList{"ab/cd"}
                                                  << QList<qint64>{0};
        QTest::newRow("trimmed, further fields ignored") << QByteArray("  x/y 7 8 9  \r\n") << QStringList{"x/y"}
                                                         << QList<qint64>{7};
        QTest::newRow("only empty lines") << QByteArray("\n\n \n") << QStringList{} << QList<qint64>{};
    }

    void selfTestList()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, paths);
        QFETCH(QList<qint64>, sizes);
        QStringList gotPaths;
        QList<qint64> gotSizes;
        // Objects keep the order of their lines. Paths and sizes are gathered into two lists of
        // equal length, so a dropped or extra line shows up in both comparisons.
        for (const MainWindowTestHooks::SelfTestObject& o : MainWindowTestHooks::parseSelfTestList(text)) {
            gotPaths.append(o.path);
            gotSizes.append(o.size);
        }
        QCOMPARE(gotPaths, paths);
        QCOMPARE(gotSizes, sizes);
    }
};

VR_UI_TEST_MAIN(WindowHooksTest)
#include "tst_windowhooks.moc"
