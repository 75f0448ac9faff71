/*
 * Drives the server download part of VersionsPage through its real widgets, with a loopback
 * fixture server standing in for the Paper API. Before each test, init empties the game folder,
 * the routes, the request log and the finished tasks, then points the services at the fixtures. A
 * test first sets up routes with serveBuild, then opens a page with makePage or readyPage, because
 * the page asks for its version list on its own. Results are read from four places: recorded
 * toasts, the TaskCenter entry, the request log and the files left in the servers folder.
 */
#include "foundation/RiviviziConfig.h"
#include "foundation/TaskCenter.h"
#include "pages/VersionsPage.h"
#include "tests/pages/PageProbe.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/ToastProbe.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"
#include "ui/Toast.h"

#include <QCryptographicHash>
#include <QVBoxLayout>

using namespace pageprobe;

namespace {

// The file name published in the build's JSON. The download URL ends in paper.jar instead, so a
// file saved under the URL's last part would fail the tests. The same name appears in the task
// title and the toasts.
const QString kJarName = QStringLiteral("paper-1.21.1-130.jar");

// Fills the array from a linear congruential generator with a fixed seed, so one size gives the
// same bytes on every run and a mismatch can be reproduced. The quint32 arithmetic wraps by
// design.
QByteArray jarBytes(int size)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = 12345;
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        // Takes the top eight bits, since the low bits of such a generator repeat after short
        // periods.
        out[i] = char(x >> 24);
    }
    return out;
}

// The digest as 64 lower-case hex digits, the form serveBuild puts into the checksums object.
QString sha256Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The newest task with this title; id 0 when none.
TaskInfo taskTitled(const QString& title)
{
    // The first match wins, so the result is the newest task only while tasks() lists the newest
    // first.
    for (const TaskInfo& t : TaskCenter::instance().tasks())
        if (t.title == title)
            return t;
    return TaskInfo();
}

QStringList entriesOf(const QString& dir)
{
    // Hidden entries and folders count too, so a partial download left under a dot name would show
    // up. A folder that does not exist gives an empty list as well, so an empty result does not
    // prove that the folder was created.
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

class TestVersionsServer : public QObject {
    Q_OBJECT

    TestEnv m_env;
    FreshGameDir m_game;
    // The 500 row of the failure test expects this server's host in the message, so changing the
    // address means changing that text too.
    FixtureServer m_paper{QStringLiteral("127.0.0.11")};
    // Answers 404 to every path once init has run. It takes the place of the services these tests
    // do not need.
    FixtureServer m_dead{QStringLiteral("127.0.0.12")};
    // Declared after the servers, so it is destroyed before them. The window owns the page through
    // Qt parentage; m_page is only a borrowed pointer.
    std::unique_ptr<QWidget> m_window;
    VersionsPage* m_page = nullptr;

    // Replaces any earlier window, which deletes the page inside it. A null return means the
    // window could not be shown; m_page is set even then, so callers test the return value.
    VersionsPage* makePage()
    {
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        m_page = new VersionsPage(m_window.get());
        layout->addWidget(m_page);
        if (!uitest::showWindow(m_window.get(), QSize(1100, 820)))
            return nullptr;
        settle();
        return m_page;
    }

    // Looked up by object name at each call. findChild returns null for an unknown name and the
    // tests use the result directly, so renaming the widget in the page crashes them instead of
    // failing a check.
    TesselComboBox* combo(const char* name) const { return m_page->findChild<TesselComboBox*>(QLatin1String(name)); }
    TesselButton* downloadButton() const { return m_page->findChild<TesselButton*>(QStringLiteral("serverDownload")); }

    // Paper lists 1.21.1 and 1.20.4; the 1.21.1 build serves `served` and
    // publishes `size` and `sha256` (empty: none).
    void serveBuild(const QByteArray& served, qint64 size, const QString& sha256, qint64 throttle = 0)
    {
        // The versions sit in two groups, 1.21 and 1.20, with one entry each. That is where the
        // count of 2 in the status text comes from.
        m_paper.route(QStringLiteral("/v3/projects/paper"),
                      FixtureRoute::json("{\"project\":{\"id\":\"paper\"},\"versions\":{\"1.21\":[\"1.21.1\"],"
                                         "\"1.20\":[\"1.20.4\"]}}"));
        // With no digest the checksums object stays present but empty, so the page sees a build
        // that publishes only a size.
        QByteArray checksums = sha256.isEmpty() ? QByteArray("{}") : "{\"sha256\":\"" + sha256.toLatin1() + "\"}";
        // The size and digest are taken from the arguments and not from the served bytes, which
        // lets a test publish values that do not fit the file.
        const QByteArray build = "[{\"id\":130,\"channel\":\"STABLE\",\"downloads\":{\"server:default\":{\"name\":\"" +
                                 kJarName.toLatin1() + "\",\"checksums\":" + checksums +
                                 ",\"size\":" + QByteArray::number(size) + ",\"url\":\"" +
                                 m_paper.url(QStringLiteral("/objects/paper.jar")).toLatin1() + "\"}}}]";
        // Only 1.21.1 gets a builds route, so a test has to choose that version before it clicks
        // download.
        m_paper.route(QStringLiteral("/v3/projects/paper/versions/1.21.1/builds"), FixtureRoute::json(build));
        FixtureRoute jar = FixtureRoute::bytes(served, "application/java-archive");
        // A throttle of 0 leaves the answer at full speed.
        if (throttle > 0)
            jar.throttle(throttle);
        m_paper.route(QStringLiteral("/objects/paper.jar"), jar);
    }

    // Counts fetches of the jar alone, leaving out the list and build queries. init clears the
    // log, so the number covers the current test only.
    int jarRequests() const
    {
        int n = 0;
        for (const FixtureRequest& r : m_paper.requests())
            n += r.path == QLatin1String("/objects/paper.jar") ? 1 : 0;
        return n;
    }

    QString servers() const { return m_game.path(QStringLiteral("servers")); }

    // A page whose version combo shows 1.21.1 (listed after 1.20.4), ready to download.
    bool readyPage()
    {
        if (!makePage())
            return false;
        // The combo box becomes enabled once the list has arrived. Nothing is clicked before this,
        // so the page must have sent the request itself.
        if (!QTest::qWaitFor([this] { return combo("serverVersion")->isEnabled(); }, 15000))
            return false;
        combo("serverVersion")->setCurrentText(QStringLiteral("1.21.1"));
        // Reading the text back proves that the choice took effect; without it a missing version
        // would only show up later as a confusing download failure.
        return combo("serverVersion")->currentText() == QLatin1String("1.21.1") && downloadButton()->isEnabled();
    }

private slots:
    void initTestCase()
    {
        // All tests depend on both servers, so a failed bind stops the run here.
        QVERIFY(m_paper.isListening() && m_dead.isListening());
    }

    void init()
    {
        QVERIFY(m_game.reset());
        m_paper.clearRoutes();
        m_paper.clearLog();
        // Each download of the jar carries the same task title, so a finished task of an earlier
        // test would otherwise be found by taskTitled and break the check for id 0.
        TaskCenter::instance().clearFinished();
        m_dead.routePrefix(QStringLiteral("/"), FixtureRoute::status(404, "gone"));
        // Set again for every test because the failure test points paperApi elsewhere and may end
        // before it restores it.
        m_env.pointServices(QJsonObject{{QStringLiteral("paperApi"), m_paper.origin()},
                                        {QStringLiteral("versionManifest"), m_dead.origin()},
                                        {QStringLiteral("bmclapi"), m_dead.origin()},
                                        {QStringLiteral("fabricMeta"), m_dead.origin()}});
    }

    void cleanup()
    {
        // Cleared first, as deleting the window deletes the page and would leave this pointer
        // dangling.
        m_page = nullptr;
        m_window.reset();
        settle();
    }

    void versionListsFollowTheNewestProject()
    {
        serveBuild(jarBytes(10), 10, QString());
        // The folia answer is held back so that it arrives after the one for purpur, although it
        // was asked for first.
        m_paper.route(QStringLiteral("/v3/projects/folia"),
                      FixtureRoute::json("{\"versions\":{\"1.20\":[\"1.20.6\"]}}").delayHeaders(2500));
        m_paper.route(QStringLiteral("/v3/projects/purpur"), FixtureRoute::json("{\"versions\":{}}"));
        QVERIFY(readyPage());
        ToastRecorder toasts(m_window.get());
        // Three server cores are offered. Adding one to the page means changing this number.
        QCOMPARE(combo("serverCore")->count(), 3);
        QCOMPARE(combo("serverVersion")->count(), 2);
        QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("serverStatus"))->text(), QStringLiteral("共 2 个版本"));

        // Folia answers late; Purpur, asked after it, has no versions.
        combo("serverCore")->setCurrentText(QStringLiteral("Folia"));
        // Checked without waiting: choosing another core must disable the version list and the
        // button at once, before any answer comes.
        QVERIFY(!combo("serverVersion")->isEnabled());
        QVERIFY(!downloadButton()->isEnabled());
        combo("serverCore")->setCurrentText(QStringLiteral("Purpur"));
        QTRY_VERIFY_WITH_TIMEOUT(toasts.saw(QStringLiteral("该核心暂无可用版本")), 15000);
        // The wait of 3000 outlasts the 2500 delay on the folia answer. Had the page accepted that
        // late answer, the version combo would now hold 1.20.6 and the count below would be 1
        // instead of 0.
        QTest::qWait(3000);
        QCOMPARE(combo("serverVersion")->count(), 0);
        QVERIFY(!combo("serverVersion")->isEnabled());
        QVERIFY(!downloadButton()->isEnabled());
        QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("serverStatus"))->text(),
                 QStringLiteral("版本列表获取失败：该核心暂无可用版本"));
    }

    // An empty version list always has its reason beside it, in Chinese,
    // with 重试, which asks again and fills the list once the service answers.
    void failedListShowsItsReasonAndRetries_data()
    {
        // The fault is "500", "off" or "empty". The test handles "off" in its final else branch,
        // so a misspelt fault would silently be run as that one.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("server error") << "500" << QStringLiteral("服务器返回 500：127.0.0.11 内部出错，请稍后重试");
        QTest::newRow("service switched off") << "off" << QStringLiteral("无法连接 127.0.0.1：连接被拒绝");
        QTest::newRow("no versions") << "empty" << QStringLiteral("该核心暂无可用版本");
    }
    void failedListShowsItsReasonAndRetries()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        if (fault == QLatin1String("500"))
            m_paper.route(QStringLiteral("/v3/projects/paper"), FixtureRoute::status(500, "down"));
        else if (fault == QLatin1String("empty"))
            m_paper.route(QStringLiteral("/v3/projects/paper"), FixtureRoute::json("{\"versions\":{}}"));
        else
            m_env.pointServices(QJsonObject{{QStringLiteral("paperApi"), QStringLiteral("http://127.0.0.1:9")},
                                            {QStringLiteral("versionManifest"), m_dead.origin()},
                                            {QStringLiteral("bmclapi"), m_dead.origin()},
                                            {QStringLiteral("fabricMeta"), m_dead.origin()}});
        // The fault must be in place before the page is made, since the page sends its first
        // request by itself.
        QVERIFY(makePage());
        ToastRecorder toasts(m_window.get());
        auto* status = m_page->findChild<QLabel*>(QStringLiteral("serverStatus"));
        auto* retry = m_page->findChild<TesselButton*>(QStringLiteral("serverRetry"));
        QVERIFY(status && retry);
        QTRY_VERIFY_WITH_TIMEOUT(retry->isVisible(), 30000);
        QCOMPARE(status->text(), QStringLiteral("版本列表获取失败：") + reason);
        QCOMPARE(status->toolTip(), status->text());
        QVERIFY(toasts.saw(reason));
        // The recorder is asked about the text only, so the toasts on show are searched for one
        // that has both this text and the error kind.
        bool errorKind = false;
        for (const ShownToast& t : shownToasts(m_window.get()))
            errorKind = errorKind || (t.text == reason && t.kind == ToastError);
        QVERIFY(errorKind);
        QVERIFY(!combo("serverVersion")->isEnabled());
        QVERIFY(!downloadButton()->isEnabled());

        // Mends both things the rows may have broken: the route for "500" and "empty", the service
        // address for "off". Without both, the retry would fail again in some row.
        serveBuild(jarBytes(10), 10, QString());
        m_env.pointServices(QJsonObject{{QStringLiteral("paperApi"), m_paper.origin()},
                                        {QStringLiteral("versionManifest"), m_dead.origin()},
                                        {QStringLiteral("bmclapi"), m_dead.origin()},
                                        {QStringLiteral("fabricMeta"), m_dead.origin()}});
        QTest::mouseClick(retry, Qt::LeftButton);
        // Looked at right after the click: the button hides and the status changes before the new
        // answer is awaited, so an old error is not shown beside a running request.
        QVERIFY(!retry->isVisible());
        QCOMPARE(status->text(), QStringLiteral("正在获取版本列表…"));
        QTRY_VERIFY_WITH_TIMEOUT(combo("serverVersion")->isEnabled(), 30000);
        QCOMPARE(status->text(), QStringLiteral("共 2 个版本"));
        QVERIFY(!retry->isVisible());
    }

    void downloadLandsUnderItsFileName()
    {
        const QByteArray jar = jarBytes(200 * 1024);
        serveBuild(jar, jar.size(), sha256Of(jar));
        QVERIFY(readyPage());
        ToastRecorder toasts(m_window.get());
        QTest::mouseClick(downloadButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(toasts.saw(QStringLiteral("服务端 %1 下载完成").arg(kJarName)), 30000);
        // Asked only after the download has ended, which works because the recorder keeps toasts
        // seen earlier.
        QVERIFY(toasts.saw(QStringLiteral("正在下载服务端 %1…").arg(kJarName)));
        QFile file(servers() + QLatin1Char('/') + kJarName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), jar);
        // Nothing else is left in the folder.
        QCOMPARE(entriesOf(servers()), QStringList{kJarName});
        const TaskInfo task = taskTitled(QStringLiteral("下载服务端 %1").arg(kJarName));
        QCOMPARE(task.state, TaskInfo::Succeeded);
        // The flag is still set on a finished task, so it tells that the task could be cancelled,
        // not that it is running.
        QVERIFY(task.cancellable);
    }

    void presentFileIsKeptOnlyWhenItMatches_data()
    {
        QTest::addColumn<QString>("existing"); // "same", "other bytes", "short"
        QTest::addColumn<bool>("published");   // the build publishes a SHA-256
        QTest::addColumn<bool>("downloads");
        QTest::newRow("same bytes, digest published") << "same" << true << false;
        QTest::newRow("same size, other bytes, digest published") << "other bytes" << true << true;
        // With only a size to go by, a file of the right length is kept even though its bytes
        // differ.
        QTest::newRow("same size, no digest published") << "other bytes" << false << false;
        // One byte is cut off, so 65535 bytes meet a published size of 65536 and the file is
        // fetched again.
        QTest::newRow("other size") << "short" << true << true;
    }

    void presentFileIsKeptOnlyWhenItMatches()
    {
        QFETCH(QString, existing);
        QFETCH(bool, published);
        QFETCH(bool, downloads);
        const QByteArray jar = jarBytes(64 * 1024);
        serveBuild(jar, jar.size(), published ? sha256Of(jar) : QString());
        QByteArray present = jar;
        // XOR with a non-zero mask always changes the byte while the length stays 65536, so only
        // the digest can tell the two files apart.
        if (existing == QLatin1String("other bytes"))
            present[100] = char(present.at(100) ^ 0x55);
        else if (existing == QLatin1String("short"))
            present.chop(1);
        writeFile(servers() + QLatin1Char('/') + kJarName, present);
        QVERIFY(readyPage());
        ToastRecorder toasts(m_window.get());
        QTest::mouseClick(downloadButton(), Qt::LeftButton);
        if (downloads) {
            QTRY_VERIFY_WITH_TIMEOUT(toasts.saw(QStringLiteral("服务端 %1 下载完成").arg(kJarName)), 30000);
            QFile file(servers() + QLatin1Char('/') + kJarName);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), jar);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(toasts.saw(QStringLiteral("已存在：") + kJarName), 15000);
            // Keeping the file must cost nothing: no request for the jar and no task in the list.
            // The title lookup gives id 0 when no task was made.
            QCOMPARE(jarRequests(), 0);
            QVERIFY(taskTitled(QStringLiteral("下载服务端 %1").arg(kJarName)).id == 0);
        }
        QVERIFY(downloadButton()->isEnabled());
    }

    void wrongPublishedDigestLeavesNothing()
    {
        const QByteArray jar = jarBytes(64 * 1024);
        // The served size equals the published one, so the digest is the only thing that can fail.
        serveBuild(jar, jar.size(), sha256Of("something else"));
        QVERIFY(readyPage());
        ToastRecorder toasts(m_window.get());
        QTest::mouseClick(downloadButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(toasts.saw(QStringLiteral("服务端文件校验不符，已丢弃")), 30000);
        // Exactly one fetch: a digest mismatch is final and does not lead to another try.
        QCOMPARE(jarRequests(), 1);
        // Neither the jar nor a partial file may stay behind, under any name.
        QCOMPARE(entriesOf(servers()), QStringList());
        const TaskInfo task = taskTitled(QStringLiteral("下载服务端 %1").arg(kJarName));
        QCOMPARE(task.state, TaskInfo::Failed);
        QCOMPARE(task.message, QStringLiteral("服务端文件校验不符，已丢弃"));
    }

    void cancelAndSecondClick()
    {
        const QByteArray jar = jarBytes(4 * 1024 * 1024);
        // 4 MiB is 64 times the throttle value of 64 KiB, which keeps the transfer running while
        // the test clicks again and cancels.
        serveBuild(jar, jar.size(), sha256Of(jar), 64 * 1024);
        QVERIFY(readyPage());
        ToastRecorder toasts(m_window.get());
        QTest::mouseClick(downloadButton(), Qt::LeftButton);
        // Three requests match the three routes of serveBuild: project, builds and jar. The next
        // line makes sure that the jar is among them.
        QVERIFY(m_paper.waitForRequests(3, 15000));
        QTRY_VERIFY_WITH_TIMEOUT(jarRequests() >= 1, 15000);
        // A second click while the jar comes in is refused.
        QTRY_VERIFY(downloadButton()->isEnabled());
        // The button is enabled again during the transfer, so the refusal has to come from the
        // page knowing this jar is under way.
        QTest::mouseClick(downloadButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(toasts.saw(QStringLiteral("%1 正在下载中").arg(kJarName)), 15000);

        // A copy taken at this moment. Its state does not follow the task, which is why the title
        // is looked up again after the cancel.
        const TaskInfo task = taskTitled(QStringLiteral("下载服务端 %1").arg(kJarName));
        QVERIFY(task.id != 0);
        QCOMPARE(task.state, TaskInfo::Running);
        TaskCenter::instance().cancel(task.id);
        QTRY_VERIFY_WITH_TIMEOUT(toasts.saw(QStringLiteral("已取消服务端下载")), 15000);
        QCOMPARE(taskTitled(QStringLiteral("下载服务端 %1").arg(kJarName)).state, TaskInfo::Cancelled);
        // Polled, since the partial file may be removed a little after the toast appears.
        QTRY_COMPARE_WITH_TIMEOUT(entriesOf(servers()), QStringList(), 10000);
        // Once ended, the same jar may be fetched again.
        m_paper.route(QStringLiteral("/objects/paper.jar"), FixtureRoute::bytes(jar));
        // Drops the toasts of the cancelled run so that only the second one counts. Its route has
        // no throttle, so the full 4 MiB can arrive within the time limit.
        toasts.clear();
        QTest::mouseClick(downloadButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(toasts.saw(QStringLiteral("服务端 %1 下载完成").arg(kJarName)), 60000);
        QCOMPARE(entriesOf(servers()), QStringList{kJarName});
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
VR_UI_TEST_MAIN(TestVersionsServer)
#include "tst_versionsserver.moc"
