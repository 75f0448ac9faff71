// The Java and translation groups of the settings page against real
// processes and loopback services: detection over scripts that act as Java,
// the folder picker, the one-click download from a vendor stand-in, the AI
// presets and the free engines' probe.
#include "foundation/AiTranslate.h"
#include "foundation/JavaDetect.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/TaskCenter.h"
#include "game/JavaManager.h"
#include "net/Probe.h"
#include "net/TranslationTransport.h"
#include "pages/SettingsPage.h"
#include "tests/game/VendorFixture.h"
#include "tests/pages/ModalAnswer.h"
#include "tests/pages/SettingsPageKit.h"
#include "tests/support/FreeEngineStandIns.h"
#include "tests/ui/UiTestMain.h"
#include "ui/SmoothBar.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"
#include "ui/Theme.h"

#include <QDir>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

using namespace settingskit;
using namespace vendorfixture;

namespace {

// Checks the Java and translation groups of the settings page by operating its real widgets and
// comparing labels, toasts and the saved config file. Shell scripts play the Java runtimes and
// loopback servers play the vendor and the translation engines. Before each test init makes a new
// environment, config and vendor and empties the process-wide caches; the test prepares its files
// and routes and then builds the page, which reads them. Afterwards cleanup lets saves and
// downloads finish before it takes the servers and folders away. The window and the singletons
// live on through all tests.
const QString kTemurinPath = QStringLiteral("/v3/assets/latest/17/hotspot");
// Used in the vendor's answer and in the served route alike, so the address handed out is one that
// exists.
const QString kPackageName = QStringLiteral("OpenJDK17U-jre_x64_linux_hotspot_17.0.9_9.tar.gz");
// Java prints its version to standard error, hence the redirect. This script is packed as bin/java
// in the archives below.
const QByteArray kJava17 = "#!/bin/sh\necho 'openjdk version \"17.0.9\" 2023-10-17' >&2\n";

// A script that answers "-version" like a runtime of that version, or
// never answers.
void writeJava(const QString& path, const QString& version)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failure here leaves only this helper: the test is marked as failed, but the caller carries
    // on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    // An empty version asks for the runtime that hangs. With exec the sleep takes the shell's
    // place, so ending the process leaves no sleeping child behind.
    if (version.isEmpty())
        f.write("#!/bin/sh\nexec sleep 30\n");
    else
        f.write("#!/bin/sh\necho 'openjdk version \"" + version.toUtf8() + "\" 2025-01-01' >&2\n");
    // Closing flushes the script to disk before anything tries to run it.
    f.close();
    // Without the execute permission the script could not be started as a process.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TaskInfo newestTask()
{
    // With no tasks at all, a default TaskInfo comes back.
    TaskInfo newest;
    for (const TaskInfo& t : TaskCenter::instance().tasks()) {
        if (t.id > newest.id)
            newest = t;
    }
    return newest;
}

bool toastShown(QWidget* window, const QString& text)
{
    return toastTexts(window).contains(text);
}

} // namespace

class SettingsJavaTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    // Replaced for each test and released before m_env in cleanup.
    std::unique_ptr<FixtureServer> m_vendor;
    QWidget m_window;
    // A child of m_window, but deleted by hand between tests. It must be null or a live page,
    // because makePage and cleanup delete whatever it holds.
    SettingsPage* m_page = nullptr;

    // Replaces the current page with a new one, so config changes that the page should start with
    // have to be made before this call.
    void makePage()
    {
        delete m_page;
        m_page = new SettingsPage(&m_window);
        // The window has no layout, so the page is sized by hand to fill it.
        m_page->setGeometry(0, 0, m_window.width(), m_window.height());
        // A child added to a window that is already visible stays hidden until it is shown.
        m_page->show();
    }

    QString runtimeDir() const { return m_env->gameDir() + QStringLiteral("/runtime"); }

    void selectJava17Temurin()
    {
        // Choices are found by their stored data, so the order and the wording of the entries do
        // not matter. A value that is not there gives index -1, which clears the selection.
        m_page->javaMajorCombo->setCurrentIndex(m_page->javaMajorCombo->findData(17));
        m_page->javaVendorCombo->setCurrentIndex(m_page->javaVendorCombo->findData(QStringLiteral("adoptium")));
    }

    // The vendor's list answer and the package, at the package address, the
    // mirror and both proxies of the one loopback vendor host.
    void serveVendor(const FixtureRoute& package)
    {
        // The same package answers on all three routes, so the result does not depend on which
        // address the download tries.
        m_vendor->route(QStringLiteral("/pkg/") + kPackageName, package);
        m_vendor->routePrefix(QStringLiteral("/mirror/Adoptium/"), package);
        m_vendor->routePrefix(QStringLiteral("/p/"), package);
    }

private slots:
    void initTestCase()
    {
        // Installed once for the whole process, before a test sends its first probe.
        net::installTranslationTransport();
        m_window.resize(1000, 760);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void init()
    {
        m_env = std::make_unique<TestEnv>();
        // The game folder lies inside this test's own environment, so a runtime written by one
        // test is not found by the next.
        writeConfig(QJsonObject{{"installId", "00000000-0000-4000-8000-000000000001"}, {"gameDir", m_env->gameDir()}});
        RiviviziConfig::instance().save();
        m_vendor = std::make_unique<FixtureServer>(QStringLiteral("127.0.0.5"), FixtureServer::Scheme::Https);
        pointVendors(*m_env, m_vendor->origin(),
                     QJsonObject{{"adoptiumMirrors", QJsonArray{m_vendor->origin() + "/mirror"}},
                                 {"downloadProxies", QJsonArray{m_vendor->origin() + "/p/"}}});
        // These stores belong to the process, not to the environment. Left alone, they would hand
        // this test the runtimes, probe results and finished tasks of the one before.
        probe::clearCache();
        util::clearJavaCache();
        TaskCenter::instance().clearFinished();
    }

    void cleanup()
    {
        // Lets a pending save be written while the page and its config folder still exist.
        if (m_page)
            settle(m_page);
        delete m_page;
        m_page = nullptr;
        // The manager outlives the page, so a download may still be running here. It has to end
        // before the server and the folders it uses are removed.
        QTRY_VERIFY_WITH_TIMEOUT(!JavaManager::instance()->busy, 30000);
        m_vendor.reset();
        m_env.reset();
    }

    void detectionNamesThreeRuntimes()
    {
        // Four runtimes for a status that names three: 33 has to be the one left out. The numbers
        // are high so that these runtimes are listed ahead of what the machine itself is likely to
        // have.
        for (const char* v : {"41.0.1", "39.0.2", "38.0.1", "33.0.2"})
            writeJava(runtimeDir() + QStringLiteral("/jdk-%1/bin/java").arg(QLatin1String(v)), QLatin1String(v));
        makePage();
        QTRY_VERIFY_WITH_TIMEOUT(m_page->javaStatusLabel->text().startsWith(QStringLiteral("已检测到 ")), 60000);
        const QString status = m_page->javaStatusLabel->text();
        // Two separators mean exactly three names, whatever else the machine has installed.
        QCOMPARE(status.count(QStringLiteral("　·　")), 2);
        QVERIFY2(status.startsWith(QStringLiteral("已检测到 Java 41 (41.0.1)　·　Java 39 (39.0.2)　·　Java 38 (38.0.1)")),
                 qPrintable(status));
        QCOMPARE(m_page->javaStatusLabel->toolTip(), QStringLiteral("正在检测…"));
        QCOMPARE(m_page->javaPathEdit->placeholderText(), QStringLiteral("自动：Java 41"));
        QCOMPARE(m_page->javaPathEdit->toolTip(), runtimeDir() + QStringLiteral("/jdk-41.0.1/bin/java"));

        // A chosen path keeps its field as it is; only the status changes.
        delete m_page;
        // Has to be cleared, since makePage deletes the old page and would otherwise delete this
        // one twice.
        m_page = nullptr;
        // Set in memory only. The file keeps its empty path, which is what the last check of this
        // test relies on.
        RiviviziConfig::instance().javaPath = runtimeDir() + QStringLiteral("/jdk-33.0.2/bin/java");
        util::clearJavaCache();
        makePage();
        QTRY_VERIFY_WITH_TIMEOUT(m_page->javaStatusLabel->text().startsWith(QStringLiteral("已检测到 ")), 60000);
        QCOMPARE(m_page->javaPathEdit->placeholderText(), QStringLiteral("自动检测"));
        QCOMPARE(m_page->javaPathEdit->toolTip(), QString());
        // Gives a delayed save the time to happen, so that the check below would notice it.
        QTest::qWait(400);
        QCOMPARE(configFile().value("javaPath").toString(), QString()); // detection writes nothing
    }

    // A folder picked by hand: one with a runtime fills the field and is
    // stored by the full save; one without says so; a runtime that never
    // answers and a folder of thousands of entries keep the window alive.
    void pickedFolders_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("status");
        QTest::newRow("runtime") << "java" << "已选择 Java 17（17.0.9）";
        QTest::newRow("empty") << "empty" << "该目录未找到 bin/java";
        QTest::newRow("hanging java") << "hang" << "该目录未找到 bin/java";
        QTest::newRow("4100 entries") << "crowd" << "文件夹内文件过多（>4000），请选择更精确的 Java 安装目录";
    }

    void pickedFolders()
    {
        QFETCH(QString, layout);
        QFETCH(QString, status);
        makePage();
        // Waits for the detection that starts with the page; its late result could otherwise
        // overwrite the status of the picked folder.
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->javaStatusLabel->text().startsWith(QStringLiteral("正在")), 60000);
        const QString folder = m_env->root() + QStringLiteral("/picked-") + layout;
        QDir().mkpath(folder);
        if (layout == QLatin1String("java"))
            writeJava(folder + QStringLiteral("/jre/bin/java"), QStringLiteral("17.0.9"));
        if (layout == QLatin1String("hang"))
            writeJava(folder + QStringLiteral("/bin/java"), QString());
        if (layout == QLatin1String("crowd")) {
            // Opening for writing is enough to create each empty file. The 4100 entries lie just
            // above the limit of 4000 that the message names.
            for (int i = 0; i < 4100; ++i)
                QFile(folder + QStringLiteral("/f%1").arg(i)).open(QIODevice::WriteOnly);
        }
        int ticks = 0;
        QTimer beat;
        connect(&beat, &QTimer::timeout, this, [&ticks] { ++ticks; });
        // Arranged before the click, because a modal picker can keep mouseClick from returning
        // until it is answered.
        whenModal([&](QWidget* picker) {
            QCOMPARE(picker->windowTitle(), QStringLiteral("选择 Java 安装目录"));
            answerFileDialog(picker, QString(), folder);
        });
        QTest::mouseClick(m_page->javaPickButton, Qt::LeftButton);
        // Started once the click has returned, so the ticks measure the search and not the
        // handling of the picker.
        beat.start(50);
        QTRY_COMPARE_WITH_TIMEOUT(m_page->javaStatusLabel->text(), status, 60000);
        beat.stop();
        // At 50 ms a tick, 20 ticks need about a second of running event loop. A blocked window
        // would fall short, as a timer does not make up for the timeouts it missed.
        if (layout == QLatin1String("hang"))
            QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks))); // four seconds of probing, window alive
        QVERIFY(m_page->javaPickButton->isEnabled());
        if (layout == QLatin1String("java")) {
            QCOMPARE(m_page->javaPathEdit->text(), folder + QStringLiteral("/jre/bin/java"));
            // The field changes before the file does, so the save is awaited before the file is
            // read.
            QVERIFY(settle(m_page));
            QCOMPARE(configFile().value("javaPath").toString(), folder + QStringLiteral("/jre/bin/java"));
        } else {
            QCOMPARE(m_page->javaPathEdit->text(), QString());
        }
    }

    void hangingRuntimeEndsDetection()
    {
        writeJava(runtimeDir() + QStringLiteral("/stuck/bin/java"), QString());
        int ticks = 0;
        QTimer beat;
        connect(&beat, &QTimer::timeout, this, [&ticks] { ++ticks; });
        // Runs before the page is built, so a detection that blocked from its very start would be
        // noticed too.
        beat.start(50);
        makePage();
        // Read right after construction: the label still says that detection is running, so the
        // page did not wait for the hanging script.
        QCOMPARE(m_page->javaStatusLabel->text(), QStringLiteral("正在检测本机 Java…"));
        // Any other text will do, because the result depends on which runtimes the machine has.
        QTRY_VERIFY_WITH_TIMEOUT(m_page->javaStatusLabel->text() != QStringLiteral("正在检测本机 Java…"), 60000);
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    }

    // One click: the sticky toast, a bar and a text that move only when the
    // whole percentage does, then the path stored.
    void oneClickDownload()
    {
        // The noise adds bulk that compression can hardly shrink, and with the throttle below it
        // makes the download last long enough to show several percentages.
        const QByteArray archive = tarGz(m_env->root() + QStringLiteral("/pkg"), {{"jdk-17.0.9+9-jre/bin/java", kJava17}},
                                         noise(900 * 1024));
        QVERIFY(!archive.isEmpty());
        // Size and digest are computed from the very bytes served, so the package matches what the
        // vendor announces.
        m_vendor->route(kTemurinPath, FixtureRoute::json(temurinAnswer(m_vendor->url(QStringLiteral("/pkg/") + kPackageName),
                                                                       kPackageName, archive.size(), sha256Hex(archive))));
        serveVendor(FixtureRoute::bytes(archive).throttle(300 * 1024));
        makePage();
        selectJava17Temurin();
        // Created after the selection, so changes caused by the two combo boxes are not counted as
        // the download's.
        QSignalSpy changed(m_page, &SettingsPage::settingsChanged);
        QSignalSpy finished(JavaManager::instance(), &JavaManager::finished);

        QTest::mouseClick(m_page->javaDownloadButton, Qt::LeftButton);
        QVERIFY(!m_page->javaDownloadButton->isEnabled());
        QCOMPARE(m_page->javaDownloadButton->text(), QStringLiteral("下载中…"));
        QVERIFY(toastShown(&m_window, QStringLiteral("下载 Java 17")));

        // Holds each distinct progress text once, in the order seen. The label is sampled every 5
        // ms, since QLabel has no signal for a changed text.
        QStringList seen;
        bool barShown = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            const QString text = m_page->javaDownloadLabel->text();
            if (m_page->javaDownloadLabel->isVisible() && text.startsWith(QStringLiteral("正在下载")) && !seen.contains(text))
                seen << text;
            // Once set it stays set, because the bar is hidden again by the end.
            barShown = barShown || m_page->javaBar->isVisible();
        });
        watch.start(5);
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, 120000);
        watch.stop();
        QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
        // The archive is unpacked below java-17-jre with its own top folder kept, so both names
        // are part of the path.
        const QString path = runtimeDir() + QStringLiteral("/java-17-jre/jdk-17.0.9+9-jre/bin/java");
        QTRY_COMPARE(m_page->javaDownloadLabel->text(), QStringLiteral("下载完成"));
        QCOMPARE(configFile().value("javaPath").toString(), path);
        QCOMPARE(m_page->javaPathEdit->text(), path);
        QVERIFY(changed.count() >= 1);
        QVERIFY(m_page->javaDownloadButton->isEnabled());
        QCOMPARE(m_page->javaDownloadButton->text(), QStringLiteral("一键下载并配置"));
        QVERIFY(toastShown(&m_window, finished.first().at(2).toString()));
        QVERIFY(barShown);
        QCOMPARE(m_page->javaBar->targetFraction(), 1.0);

        // Each text shown names a new whole percentage.
        QVERIFY2(seen.size() >= 2, qPrintable(seen.join('|')));
        // Demands the percentage, both amounts and the speed in each text, and captures the
        // percentage alone.
        QRegularExpression percent(QStringLiteral("^正在下载 Java 运行时 (\\d+)%  ·  .+ / .+  ·  .+/s$"));
        QList<int> percents;
        for (const QString& text : seen) {
            const QRegularExpressionMatch m = percent.match(text);
            QVERIFY2(m.hasMatch(), qPrintable(text));
            // The texts are distinct, so a repeated percentage means the amount or speed was
            // redrawn in between: 12% shown with two different speeds would fail here.
            QVERIFY2(!percents.contains(m.captured(1).toInt()), qPrintable(seen.join('|')));
            percents << m.captured(1).toInt();
        }
        // The finished state stays readable for a while, so the hiding is awaited and not expected
        // at once.
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->javaBar->isVisible() && !m_page->javaDownloadLabel->isVisible(), 10000);
    }

    void clickWhileAnotherDownloadRuns()
    {
        const QByteArray archive = tarGz(m_env->root() + QStringLiteral("/pkg"), {{"jdk/bin/java", kJava17}}, noise(256 * 1024));
        m_vendor->route(kTemurinPath, FixtureRoute::json(temurinAnswer(m_vendor->url(QStringLiteral("/pkg/") + kPackageName),
                                                                       kPackageName, archive.size(), sha256Hex(archive))));
        // The package stalls after its first 32 KiB, which keeps this download running until it is
        // cancelled below.
        serveVendor(FixtureRoute::bytes(archive).stall(32 * 1024, -1));
        makePage();
        QSignalSpy finished(JavaManager::instance(), &JavaManager::finished);
        // Started through the manager and not through the page, so the page's button is still
        // enabled and its click meets a busy manager.
        QVERIFY(JavaManager::instance()->download(17, QStringLiteral("jre"), QStringLiteral("adoptium")));
        QTest::mouseClick(m_page->javaDownloadButton, Qt::LeftButton);
        QVERIFY(toastShown(&m_window, QStringLiteral("已经有一个 Java 正在下载，等它完成")));
        // No selection is made in this test, so this is the toast that a download of the page's
        // preset version would have raised.
        QVERIFY(!toastShown(&m_window, QStringLiteral("下载 Java 21")));
        QVERIFY(m_page->javaDownloadButton->isEnabled());
        QCOMPARE(m_page->javaDownloadButton->text(), QStringLiteral("一键下载并配置"));

        // The task is looked up again on each poll; cancelling waits until it is running and says
        // that it can be cancelled.
        QTRY_VERIFY_WITH_TIMEOUT(newestTask().cancellable && newestTask().state == TaskInfo::Running, 30000);
        TaskCenter::instance().cancel(newestTask().id);
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, 30000);
        QCOMPARE(configFile().value("javaPath").toString(), QString());
        // Asks for the bar's own hidden flag, which holds even where a parent is what keeps a
        // widget off the screen.
        QVERIFY(m_page->javaBar->isHidden());
    }

    void vendorFailureStoresNothing()
    {
        // The list request itself fails, so no package route is needed.
        m_vendor->route(kTemurinPath, FixtureRoute::status(500, "down"));
        makePage();
        selectJava17Temurin();
        QSignalSpy finished(JavaManager::instance(), &JavaManager::finished);
        QTest::mouseClick(m_page->javaDownloadButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, 120000);
        QVERIFY(!finished.first().at(0).toBool());
        const QString message = finished.first().at(2).toString();
        QVERIFY(!message.isEmpty());
        // The page has to pass on the manager's own message word for word, so the reason reaches
        // the player.
        QTRY_VERIFY(toastShown(&m_window, message));
        QVERIFY(m_page->javaBar->isHidden());
        QVERIFY(m_page->javaDownloadLabel->isHidden());
        QVERIFY(m_page->javaDownloadButton->isEnabled());
        QCOMPARE(m_page->javaPathEdit->text(), QString());
        QCOMPARE(configFile().value("javaPath").toString(), QString());
    }

    // The endpoint and model follow the chosen preset unless the player
    // typed their own; the free back end hides the AI rows but keeps them.
    void presetsFollowTheBackEnd()
    {
        m_env->pointServices(QJsonObject{{"aiOpenAi", "https://127.0.0.1:1"}, {"aiDeepSeek", "https://127.0.0.3:1"},
                                         {"aiKimi", "https://127.0.0.4:1"}});
        // The record's default is OpenAI's address, as at a start with this table.
        RiviviziConfig::instance().aiEndpoint = xlate::aiPreset(1).endpoint();
        makePage();
        QVERIFY(m_page->endpointRow->isHidden());
        QVERIFY(!m_page->freeEngineRow->isHidden());
        QCOMPARE(m_page->backendHint->text(), QStringLiteral("无需 API Key：自动优先国内直连的有道，失败自动换其它引擎"));
        QSignalSpy changed(m_page, &SettingsPage::settingsChanged);

        m_page->backendCombo->setCurrentIndex(1);
        QCOMPARE(m_page->endpointEdit->text(), xlate::aiPreset(1).endpoint());
        QCOMPARE(m_page->modelEdit->text(), QStringLiteral("gpt-4o-mini"));
        QVERIFY(!m_page->endpointRow->isHidden() && !m_page->keyRow->isHidden());
        QVERIFY(m_page->freeEngineRow->isHidden() && m_page->probeRow->isHidden());
        // The switch also fills the endpoint and the model, yet it must be announced as one
        // change.
        QCOMPARE(changed.count(), 1);
        // Read without settling first: a switch of back end is saved at once, unlike the typed
        // fields further down.
        QCOMPARE(configFile().value("aiBackend").toInt(), 1);

        m_page->backendCombo->setCurrentIndex(3);
        QCOMPARE(xlate::aiPreset(3).displayName(), QStringLiteral("DeepSeek"));
        QCOMPARE(m_page->endpointEdit->text(), QStringLiteral("https://127.0.0.3:1/v1/chat/completions"));
        QCOMPARE(m_page->modelEdit->text(), QStringLiteral("deepseek-chat"));
        QCOMPARE(m_page->backendHint->text(),
                 QStringLiteral("需要 DeepSeek 的 API Key，可到 %1 申请").arg(xlate::aiPreset(3).keyPageUrl()));

        m_page->endpointEdit->setText(QStringLiteral("http://127.0.0.1:9/mine/v1"));
        // The two fields are judged separately. The typed endpoint stays, while the model still
        // holds the DeepSeek default and so moves on to that of preset 4.
        m_page->backendCombo->setCurrentIndex(4);
        QCOMPARE(m_page->endpointEdit->text(), QStringLiteral("http://127.0.0.1:9/mine/v1"));
        QCOMPARE(m_page->modelEdit->text(), xlate::aiPreset(4).defaultModel());

        // With the preset's own address put back, the field counts as untouched and follows the
        // next switch again. Preset 15 brings neither an endpoint nor a model, so both fields
        // become empty.
        m_page->endpointEdit->setText(xlate::aiPreset(4).endpoint());
        m_page->backendCombo->setCurrentIndex(15);
        QCOMPARE(m_page->endpointEdit->text(), QString());
        QCOMPARE(m_page->modelEdit->text(), QString());

        m_page->endpointEdit->setText(QStringLiteral("http://127.0.0.1:9/kept"));
        m_page->modelEdit->setText(QStringLiteral("kept-model"));
        m_page->backendCombo->setCurrentIndex(0);
        QVERIFY(m_page->endpointRow->isHidden() && m_page->modelRow->isHidden() && m_page->keyRow->isHidden());
        QCOMPARE(m_page->endpointEdit->text(), QStringLiteral("http://127.0.0.1:9/kept"));
        // Typed text is saved with a delay, so the file is read only after the page has settled.
        QVERIFY(settle(m_page));
        QCOMPARE(configFile().value("aiEndpoint").toString(), QStringLiteral("http://127.0.0.1:9/kept"));
        QCOMPARE(configFile().value("aiModel").toString(), QStringLiteral("kept-model"));
        QCOMPARE(configFile().value("aiBackend").toInt(), 0);

        // Loading (signals blocked) moves neither field nor key.
        RiviviziConfig::instance().aiBackend = 3;
        // The file says back end 0 while memory now says 3. If loading set off the change
        // handlers, the save would write the 3 and these bytes would differ.
        const QByteArray before = configBytes();
        m_page->loadFromConfig();
        QCOMPARE(m_page->endpointEdit->text(), QStringLiteral("http://127.0.0.1:9/kept"));
        // Leaves time for a delayed save to show itself.
        QTest::qWait(450);
        QCOMPARE(configBytes(), before);
    }

    void probeShowsTheEngineState_data()
    {
        QTest::addColumn<bool>("alive");
        QTest::newRow("alive") << true;
        QTest::newRow("dead") << false;
    }

    void probeShowsTheEngineState()
    {
        QFETCH(bool, alive);
        // Has to exist before the page, so that the engines are already redirected when the page
        // is built.
        FreeEngineStandIns engines(*m_env);
        if (!alive)
            engines.failAll();
        makePage();
        m_page->freeEngineCombo->setCurrentIndex(4);
        // The answer is held back for 1500 ms, which leaves time to see the probing text and to
        // place the second click inside the probe.
        engines.server.route(FreeEngineStandIns::path(4),
                             alive ? FreeEngineStandIns::answering(4).stall(0, 1500)
                                   : FixtureRoute::status(503, "busy").stall(0, 1500));
        // Counted after the page is set up, so only what the probe itself requests is compared.
        const int before = engines.server.requestCount();
        QTest::mouseClick(m_page->probeButton, Qt::LeftButton);
        QVERIFY(!m_page->probeButton->isEnabled());
        QCOMPARE(m_page->probeResult->text(), QStringLiteral("正在探测…"));
        // A mouse click on a disabled button does nothing, so the signal is sent directly to reach
        // the handler.
        emit m_page->probeButton->clicked(); // a second click mid-probe, past the disabled look
        QTRY_VERIFY_WITH_TIMEOUT(m_page->probeButton->isEnabled(), 30000);
        const int firstCost = engines.server.requestCount() - before;
        const QString text = m_page->probeResult->text();
        QCOMPARE(m_page->probeResult->toolTip(), text);
        const QColor expected = alive ? accentRef() : themePick("#F2685C", "#C5372C");
        if (alive)
            QVERIFY2(text.startsWith(QStringLiteral("可用：")), qPrintable(text));
        else
            QVERIFY2(!text.startsWith(QStringLiteral("可用")) && !text.isEmpty(), qPrintable(text));
        // Polled, because the colour may arrive later than the text.
        QTRY_VERIFY_WITH_TIMEOUT(m_page->probeResult->styleSheet().contains(expected.name()), 5000);

        // One probe alone costs what the doubled click cost.
        const int again = engines.server.requestCount();
        QTest::mouseClick(m_page->probeButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->probeButton->isEnabled(), 30000);
        QVERIFY(firstCost >= 1);
        // Had the second click started a probe of its own, the first count would be higher: 2
        // requests against 1, for example.
        QCOMPARE(engines.server.requestCount() - again, firstCost);

        // A new engine clears the old result.
        m_page->freeEngineCombo->setCurrentIndex(1);
        QCOMPARE(m_page->probeResult->text(), QString());
        QCOMPARE(configFile().value("freeEngine").toInt(), 1);
    }

    // "自动" tests every engine and gives each its own readable line below
    // the button, the reason in Chinese where one failed.
    void autoProbeTellsEachEngine()
    {
        FreeEngineStandIns engines(*m_env);
        // The two engines fail with different codes, so each line has to carry its own engine's
        // reason.
        engines.fail(FreeEngineStandIns::Google, 503);
        engines.fail(FreeEngineStandIns::Youdao, 404);
        makePage();
        m_page->freeEngineCombo->setCurrentIndex(0);
        QTest::mouseClick(m_page->probeButton, Qt::LeftButton);
        QCOMPARE(m_page->probeResult->text(), QStringLiteral("正在探测…"));
        QVERIFY(m_page->probeResult->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(m_page->probeButton->isEnabled(), 30000);
        // What the label shows, line by line, with each line's colour.
        QTextDocument shown;
        // The label holds rich text. Parsing it as the label would gives the plain characters
        // together with the colour each is drawn in.
        shown.setHtml(m_page->probeResult->text());
        QStringList lines;
        QList<QColor> colours;
        bool lineStart = true;
        // A line begins with a new block or after a line separator, which is what a br tag
        // becomes. So A, br, B in one block counts as two lines, and a line without characters
        // adds no entry.
        for (QTextBlock block = shown.begin(); block.isValid(); block = block.next(), lineStart = true) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QColor c = it.fragment().charFormat().foreground().color();
                for (const QChar ch : it.fragment().text()) {
                    if (ch == QChar::LineSeparator) {
                        lineStart = true;
                        continue;
                    }
                    // The line is opened by its first character, whose colour stands for the whole
                    // line.
                    if (lineStart) {
                        lines << QString();
                        colours << c;
                        lineStart = false;
                    }
                    lines.last() += ch;
                }
            }
        }
        QCOMPARE(lines.size(), 4);
        // The tooltip carries the same lines without markup, joined by plain line breaks.
        QCOMPARE(m_page->probeResult->toolTip(), lines.join(QLatin1Char('\n')));
        // A failed engine is written in the failure colour, a working one in the accent.
        const QColor failure = themePick("#F2685C", "#C5372C");
        // The lines come in the order Google, Bing, MyMemory, Youdao, so the first and the last
        // are the two that were made to fail.
        QCOMPARE(colours.at(0), failure);
        QCOMPARE(colours.at(1), accentRef());
        QCOMPARE(colours.at(2), accentRef());
        QCOMPARE(colours.at(3), failure);
        QCOMPARE(lines.at(0), QStringLiteral("谷歌（境外可用）：服务器返回 503：127.0.0.2 暂时不可用，请稍后重试"));
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("必应（可能失效）：可用：")), qPrintable(lines.at(1)));
        QVERIFY2(lines.at(2).startsWith(QStringLiteral("MyMemory：可用：")), qPrintable(lines.at(2)));
        QCOMPARE(lines.at(3), QStringLiteral("有道（国内直连·推荐）：服务器返回 404：找不到 127.0.0.2"));
        // Readable: below the button, as wide as the row, every line shown.
        QWidget* row = m_page->probeRow;
        // Both rectangles are mapped into the row, because positions inside different parents
        // cannot be compared directly.
        const QRect button(m_page->probeButton->mapTo(row, QPoint()), m_page->probeButton->size());
        const QRect result(m_page->probeResult->mapTo(row, QPoint()), m_page->probeResult->size());
        QVERIFY(result.top() >= button.bottom());
        // Allows 4 pixels of difference from the full width of the row.
        QVERIFY(result.width() >= row->width() - 4);
        // The layout takes the new lines on its next pass.
        QTRY_VERIFY(m_page->probeResult->height() >= m_page->probeResult->heightForWidth(m_page->probeResult->width()));
    }
};

VR_UI_TEST_MAIN(SettingsJavaTest)
#include "tst_settingsjava.moc"
