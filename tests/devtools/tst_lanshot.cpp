// --lanshot: the real launcher takes its three pictures of the multiplayer
// page and ends with 0; the same steps run in this process show what each
// picture holds. Relay, STUN and the home router are loopback stand-ins; the
// room's tunnels meet over 127.0.0.1.
#include "app/MainWindow.h"
#include "devtools/LanShot.h"
#include "foundation/RiviviziConfig.h"
#include "lan/LanPage.h"
#include "lan/RoomManager.h"
#include "lan/Tunnel.h"
#include "lan/UpnpMapper.h"
#include "tests/support/FakeGateway.h"
#include "tests/support/LauncherRun.h"
#include "tests/support/NtfyRelay.h"
#include "tests/support/StunResponder.h"
#include "tests/ui/UiTestMain.h"

#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <memory>

namespace {

// Both tests loop over these names, so a picture the mode adds or renames has to be entered here
// and in the key list near the end of picturesShowEachStep.
const QStringList kPictures = {QStringLiteral("lan_host.png"), QStringLiteral("lan_linked.png"),
                               QStringLiteral("lan_terracotta.png")};

} // namespace

// QtTest runs initTestCase first and then the slots in declaration order, all against the same
// loopback services. The first test starts the launcher as a child process and judges it from
// outside: exit code, files, stored settings and relay traffic. The second arms the same mode on a
// window in this process and reads the room, tunnel and page state through hooks after each
// picture.
class LanShotTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void realProgramWritesThreePictures();
    void picturesShowEachStep();

private:
    // Members are destroyed in reverse order, so the relay, STUN and gateway objects go before the
    // environment that points to them.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<NtfyRelay> m_relay;
    std::unique_ptr<StunResponder> m_stun;
    std::unique_ptr<FakeGateway> m_gateway;
};

void LanShotTest::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    m_env = std::make_unique<TestEnv>();
    m_env->fenceServices();   // the window's other pages may ask any service
    m_relay = std::make_unique<NtfyRelay>();
    m_stun = std::make_unique<StunResponder>();
    m_gateway = std::make_unique<FakeGateway>();
    // The gateway reports loopback as the outer address, so an endpoint built from it can still be
    // reached on this machine.
    m_gateway->setExternalAddress("127.0.0.1");
    m_env->pointServices({{"signalRelay", m_relay->origin()},
                          {"stunServers", QJsonArray{m_stun->hostPort()}},
                          {"upnpDiscovery", m_gateway->ssdpHostPort()}});
}

void LanShotTest::realProgramWritesThreePictures()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    // Two levels below the temporary folder, so the program has to create a parent as well.
    const QString folder = out.filePath(QStringLiteral("pictures/lan"));   // made by the mode
    // Written before the start, as the program reads it from disk. The backend differs from the
    // "builtin" value the second test expects, so an overwritten choice would show in the check at
    // the end.
    writeLauncherConfig(*m_env, QJsonObject{{"debugMode", true},
                                            {"splashAnim", false},
                                            {"signalServer", m_relay->origin()},
                                            {"lanBackend", QStringLiteral("terracotta")}});
    QProcess launcher;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // On the X server when the test has one, else offscreen.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               qEnvironmentVariableIsSet("DISPLAY") ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    env.insert(QStringLiteral("MARROW_WIN_SIZE"), QStringLiteral("1100x720"));
    // In an AddressSanitizer build a leak report at exit would turn the exit code nonzero and fail
    // the check for 0. Other builds ignore the variable.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=0"));
    launcher.setProcessEnvironment(env);
    // The child's error output goes straight to the test's own, so a failed run shows its
    // messages.
    launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher.start(QStringLiteral(VR_LAUNCHER_EXE), {QStringLiteral("--lanshot"), folder});
    // Blocking is fine for the start alone. The long wait below must spin the event loop;
    // waitForFinished would leave the relay and the others unable to answer.
    QVERIFY(launcher.waitForStarted(20000));
    // The stand-ins answer on this thread while the program runs.
    QVERIFY(QTest::qWaitFor([&] { return launcher.state() == QProcess::NotRunning; }, 120000));
    // Checked first, because an exit code means nothing after a crash.
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 0);
    // A default QSize is invalid, so the first picture sets the size and the later ones must match
    // it.
    QSize size;
    for (const QString& name : kPictures) {
        QImage image(QDir(folder).filePath(name));
        QVERIFY2(!image.isNull(), qPrintable(name));
        if (!size.isValid())
            size = image.size();
        QCOMPARE(image.size(), size);
    }
    QCOMPARE(size, QSize(1100, 720));
    // The saved choice stays: the mode shows mode 0 without saving.
    QFile stored(launcherConfigPath(*m_env));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(stored.readAll()).object().value("lanBackend").toString(), QStringLiteral("terracotta"));
    // The room was really hosted: its endpoint went to the relay.
    QVERIFY(!m_relay->requests().isEmpty());
}

void LanShotTest::picturesShowEachStep()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    RiviviziConfig::instance().signalServer = m_relay->origin();
    RiviviziConfig::instance().animations = false;
    RoomManager::instance().setSignalServer(m_relay->origin());
    RoomManager::instance().mapper()->setInternalClient(QHostAddress(QHostAddress::LocalHost));
    MainWindow window;
    // Both are replaced before the window can close, so closing it can't end the test process
    // through them.
    window.startCloseWatchdog = [] {};
    window.quitApplication = [] {};
    window.resize(1100, 720);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The -1 defaults match no expected value, so a picture that was never recorded fails the
    // comparisons below.
    struct Seen {
        int role = -1;
        int guestState = -1;
        QString status;
        int stackPage = -1;
        bool credit = false;
    };
    QMap<QString, Seen> seen;
    bool quit = false;
    devmode::LanShotHooks hooks;
    // State is copied at the moment of each picture, since the mode moves on afterwards. The
    // labels and the stack are found by object name, so those names must stay in step with
    // LanPage.
    hooks.afterPicture = [&](const QString& name) {
        LanPage* page = window.lan();
        Seen s;
        s.role = RoomManager::instance().role();
        s.guestState = devmode::lanShotGuest()->state();
        s.status = page->findChild<QLabel*>(QStringLiteral("statusLabel"))->text();
        s.stackPage = page->findChild<QStackedWidget*>(QStringLiteral("lanStack"))->currentIndex();
        s.credit = page->findChild<QLabel*>(QStringLiteral("creditLabel"))->isVisible();
        seen.insert(name, s);
    };
    hooks.quit = [&] { quit = true; };
    devmode::armLanShot(window, out.path(), hooks);
    // No event loop turn lies between arming and these checks: the switch to page 4 and mode 0 has
    // to happen inside armLanShot itself.
    QCOMPARE(window.stack()->currentIndex(), 4);
    QCOMPARE(window.lan()->currentMode(), 0);
    QVERIFY(QTest::qWaitFor([&] { return quit; }, 60000));

    // QMap returns its keys sorted, so this proves which pictures were taken, not their order.
    QCOMPARE(seen.keys(), (QStringList{QStringLiteral("lan_host.png"), QStringLiteral("lan_linked.png"),
                                       QStringLiteral("lan_terracotta.png")}));
    QCOMPARE(seen[QStringLiteral("lan_host.png")].role, int(RoomManager::Host));
    QCOMPARE(seen[QStringLiteral("lan_host.png")].stackPage, 0);
    QCOMPARE(seen[QStringLiteral("lan_linked.png")].guestState, int(Tunnel::Connected));
    QCOMPARE(seen[QStringLiteral("lan_linked.png")].status, QStringLiteral("已连接"));
    QCOMPARE(seen[QStringLiteral("lan_terracotta.png")].stackPage, 1);
    QVERIFY(seen[QStringLiteral("lan_terracotta.png")].credit);
    for (const QString& name : kPictures) {
        const QImage image(out.filePath(name));
        QVERIFY2(!image.isNull(), qPrintable(name));
        QCOMPARE(image.size(), window.size());
    }
    QCOMPARE(RiviviziConfig::instance().lanBackend, QStringLiteral("builtin"));
    // The room manager is shared by the whole process and outlives the window, so the hosted room
    // is ended explicitly.
    RoomManager::instance().leave();
}

VR_UI_TEST_MAIN(LanShotTest)
#include "tst_lanshot.moc"
