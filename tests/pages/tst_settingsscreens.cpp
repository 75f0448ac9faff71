// Pictures of the settings page's states, one process per theme on a real
// X server, written to <build>/screenshots/settings-page-<state>-<theme>.png.
#include "foundation/JavaDetect.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/TaskCenter.h"
#include "game/JavaManager.h"
#include "net/Probe.h"
#include "net/TranslationTransport.h"
#include "pages/SettingsPage.h"
#include "tests/game/VendorFixture.h"
#include "tests/pages/PageShots.h"
#include "tests/support/OtherUser.h"
#include "tests/ui/UiTestMain.h"
#include "ui/ButtonStateFader.h"
#include "ui/Motion.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"
#include "ui/ToggleSwitch.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>

using namespace vendorfixture;

class SettingsScreensTest : public QObject {
    Q_OBJECT

    QWidget* m_window = nullptr;
    // Child of m_window, so cleanupTestCase frees it by deleting the window.
    SettingsPage* m_page = nullptr;
    std::unique_ptr<ShotSeries> m_shots;

    QString theme() const { return themeDark ? QStringLiteral("dark") : QStringLiteral("light"); }

    // Returns the result instead of checking it here, so that QVERIFY stands in the slot itself
    // and a failed shot ends that slot.
    bool shoot(const QString& state) { return m_shots->shoot(state); }

    // Takes the object name of a card. QVERIFY returns only from this helper: when a lookup fails
    // the test is marked as failed, yet the calling slot still goes on to its next statement.
    void scrollTo(const char* name)
    {
        auto* scroll = m_page->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
        QWidget* target = m_page->findChild<QWidget*>(QLatin1String(name));
        QVERIFY(scroll && target);
        // Measured against the scrolled content, not the viewport, so the result does not depend
        // on where an earlier slot left the scroll bar.
        const QPoint at = target->mapTo(scroll->widget(), QPoint(0, 0));
        // Leaves 8 pixels above the card. The scroll bar clamps the value, so a card at y = 5 asks
        // for -3 and gets the minimum.
        scroll->verticalScrollBar()->setValue(at.y() - 8);
    }

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        Motion::installStateFades();
        ButtonStateFader::install();
        Motion::installFocusRings();
        RiviviziConfig& c = RiviviziConfig::instance();
        c.gameDir = QDir::homePath() + QStringLiteral("/.minecraft");
        c.darkTheme = themeDark;
        c.animations = false;
        c.lastVersion = QStringLiteral("1.20.1");
        c.titleText = QStringLiteral("VelmarRivivizi");
        QVERIFY(c.save());
        const QString runtime = c.gameDir + QStringLiteral("/runtime");
        // Each runtime is a shell script, for example runtime/jdk-21.0.5/bin/java, and must exist
        // before the page is built and looks for Java.
        for (const char* v : {"21.0.5", "17.0.13", "8.0.432"}) {
            const QString path = runtime + QStringLiteral("/jdk-%1/bin/java").arg(QLatin1String(v));
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Java 8 reports itself in the old scheme, so the folder says 8.0.432 while the script
            // prints 1.8.0_432. The other two print the version in their folder name.
            const QByteArray version = QByteArray(v).startsWith("8.") ? "1.8.0_432" : QByteArray(v);
            // A real java -version writes to stderr, hence the redirection.
            f.write("#!/bin/sh\necho 'openjdk version \"" + version + "\" 2024-10-15' >&2\n");
            // Closed before anyone can run it: this flushes the text, and Linux refuses to execute
            // a file that is still open for writing.
            f.close();
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // Drops earlier detection results, so the scripts just written are looked at.
        util::clearJavaCache();

        m_window = new QWidget;
        m_window->setObjectName(QStringLiteral("settingsWindow"));
        m_window->setAttribute(Qt::WA_StyledBackground, true);
        // The id selector keeps the background on the window; a bare rule would be inherited by
        // the child widgets too.
        m_window->setStyleSheet(QStringLiteral("#settingsWindow{background:%1;}").arg(windowBackgroundColor().name()));
        m_window->resize(980, 720);
        auto* layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_page = new SettingsPage(m_window);
        layout->addWidget(m_page);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_shots = std::make_unique<ShotSeries>(m_window, QStringLiteral("settings-page-"));
        // Detection ends some time after the page is built. Waiting here keeps the first picture
        // from showing an unfinished status.
        QTRY_VERIFY_WITH_TIMEOUT(m_page->javaStatusLabel->text().startsWith(QStringLiteral("已检测到")), 60000);
    }

    void cleanupTestCase()
    {
        delete m_window;
    }

    // Relies on running first, while nothing has moved the scroll bar yet.
    void top() { QVERIFY(shoot(QStringLiteral("top"))); }

    // The Java group in the middle of a download that a vendor stand-in holds.
    void java()
    {
        TestEnv env;
        FixtureServer vendor(QStringLiteral("127.0.0.5"), FixtureServer::Scheme::Https);
        // Metadata, mirror and proxy addresses all lead to the one local server, so whichever
        // route the download takes, it meets an archive that is held.
        pointVendors(env, vendor.origin(), QJsonObject{{"adoptiumMirrors", QJsonArray{vendor.origin() + "/mirror"}},
                                                       {"downloadProxies", QJsonArray{vendor.origin() + "/p/"}}});
        probe::clearCache();
        const QString name = QStringLiteral("OpenJDK17U-jre_x64_linux_hotspot_17.0.9_9.tar.gz");
        const QByteArray archive = tarGz(env.root() + QStringLiteral("/pkg"),
                                         {{"jdk/bin/java", "#!/bin/sh\necho 'openjdk version \"17.0.9\"' >&2\n"}},
                                         noise(600 * 1024));
        // Size and checksum are computed from the archive itself, so the answer matches the bytes
        // served.
        vendor.route(QStringLiteral("/v3/assets/latest/17/hotspot"),
                     FixtureRoute::json(temurinAnswer(vendor.url(QStringLiteral("/pkg/") + name), name, archive.size(),
                                                      sha256Hex(archive))));
        // Two fifths of the body go out before the stall: an archive of 614400 bytes would stop
        // after 245760.
        const FixtureRoute held = FixtureRoute::bytes(archive).stall(archive.size() * 2 / 5, -1);
        vendor.route(QStringLiteral("/pkg/") + name, held);
        vendor.routePrefix(QStringLiteral("/mirror/Adoptium/"), held);
        vendor.routePrefix(QStringLiteral("/p/"), held);

        m_page->javaMajorCombo->setCurrentIndex(m_page->javaMajorCombo->findData(17));
        m_page->javaVendorCombo->setCurrentIndex(m_page->javaVendorCombo->findData(QStringLiteral("adoptium")));
        QTest::mouseClick(m_page->javaDownloadButton, Qt::LeftButton);
        // The stand-in holds the body at 40 %; under load the last figure
        // shown before the hold may be anywhere from the thirties up to 40.
        const auto heldPercent = [this] {
            const QString prefix = QStringLiteral("正在下载 Java 运行时 ");
            const QString text = m_page->javaDownloadLabel->text();
            if (!m_page->javaDownloadLabel->isVisible() || !text.startsWith(prefix))
                return false;
            // Takes the digits between the prefix and the percent sign: "38%" gives 38. Text
            // without a number gives 0, which is out of range, so the polling goes on.
            const int percent = text.mid(prefix.size()).section(QLatin1Char('%'), 0, 0).toInt();
            return percent >= 30 && percent <= 40;
        };
        QTRY_VERIFY_WITH_TIMEOUT(heldPercent(), 60000);
        scrollTo("javaCard");
        QVERIFY(shoot(QStringLiteral("java")));

        TaskInfo newest;
        // Picks the task with the highest id, taking the download just started to be the latest
        // one.
        for (const TaskInfo& t : TaskCenter::instance().tasks())
            newest = t.id > newest.id ? t : newest;
        TaskCenter::instance().cancel(newest.id);
        // The job must have wound down before this slot returns, because env and the vendor server
        // are destroyed at its end.
        QTRY_VERIFY_WITH_TIMEOUT(!JavaManager::instance()->busy, 30000);
        QTest::qWait(3000); // the finished toast leaves
    }

    // The connectivity test with every engine out of reach: one line each.
    void translationProbe()
    {
        net::installTranslationTransport();
        // Every engine on a closed loopback port: nothing leaves the machine.
        const QString closed = QStringLiteral("http://127.0.0.1:9");
        // Unlike java(), this slot has no TestEnv of its own; the addresses go to the outermost
        // one and nothing here puts them back.
        TestEnv::outermost()->pointServices(QJsonObject{{QStringLiteral("googleTranslate"), closed},
                                                        {QStringLiteral("bingAuth"), closed},
                                                        {QStringLiteral("bingTranslate"), closed},
                                                        {QStringLiteral("myMemory"), closed},
                                                        {QStringLiteral("youdao"), closed}});
        m_page->backendCombo->setCurrentIndex(0);
        m_page->freeEngineCombo->setCurrentIndex(0);
        QTest::mouseClick(m_page->probeButton, Qt::LeftButton);
        // The button is disabled while the test runs, so its return to enabled marks the end.
        QTRY_VERIFY_WITH_TIMEOUT(m_page->probeButton->isEnabled(), 30000);
        // Three line breaks make four lines. Five addresses were set above, but the two bing ones
        // belong to a single engine.
        QCOMPARE(m_page->probeResult->toolTip().count(QLatin1Char('\n')), 3);
        // Every line shown in the failure colour, none in the accent.
        const QString shown = m_page->probeResult->text();
        // QColor::name() gives lower-case hex, so the dark theme looks for "color:#f2685c;", once
        // per line.
        QCOMPARE(shown.count(QStringLiteral("color:%1;").arg(themePick("#F2685C", "#C5372C").name())), 4);
        QVERIFY(!shown.contains(accentRef().name()));
        scrollTo("aiCard");
        QTest::qWait(300);
        QVERIFY(shoot(QStringLiteral("translation-probe")));
    }

    void translationAi()
    {
        m_page->backendCombo->setCurrentIndex(3);
        m_page->keyEdit->setText(QStringLiteral("sk-0000000000000000"));
        scrollTo("aiCard");
        QVERIFY(shoot(QStringLiteral("translation-ai")));
    }

    void appearance()
    {
        scrollTo("uiCard");
        QVERIFY(shoot(QStringLiteral("appearance")));
    }

    void maintenanceDebug()
    {
        m_page->debugSwitch->click();
        QTest::qWait(400);
        auto* scroll = m_page->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
        // The maximum is read after the wait, so that any height the switch adds to the page is
        // counted.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QVERIFY(shoot(QStringLiteral("maintenance-debug")));
    }

    // Makes the automatic save fail for real: the configuration folder loses its write permission
    // and the edit happens under another user, since root would pass over permission bits.
    void saveFailed()
    {
        const QString dir = RiviviziConfig::configDir();
        otheruser::openWayTo(dir + QStringLiteral("/x"));
        QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                               | QFileDevice::ExeOther));
        auto* scroll = m_page->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
        scroll->verticalScrollBar()->setValue(0);
        {
            // The scope ends the change of user before the folder's permissions are restored and
            // the picture is written.
            otheruser::AsOtherUser other;
            QVERIFY(other.ok());
            // setText emits textChanged but not textEdited, and that is enough to start the
            // automatic save.
            m_page->titleEdit->setText(QStringLiteral("My launcher"));
            QTRY_COMPARE_WITH_TIMEOUT(m_page->statusLabel->text(), QStringLiteral("自动保存失败"), 10000);
        }
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QTest::qWait(100);
        const QImage shot = m_window->grab().toImage();
        QVERIFY(shot.save(ShotSeries::folder() + QStringLiteral("/settings-page-save-failed-%1.png").arg(theme())));
        // The page is at scroll position 0 again, as in the "top" picture, so this shows that the
        // failure visibly changed it.
        QVERIFY(!m_shots->contains(shot));
    }
};

VR_UI_TEST_MAIN(SettingsScreensTest)
#include "tst_settingsscreens.moc"
