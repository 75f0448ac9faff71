// Pictures of the multiplayer page in the main window, one process per
// theme: <build>/screenshots/lan-page-<state>-<theme>.png, for looking at by
// eye. Each state is set up through the real managers; a blank picture or
// two identical ones fail.
#include "lan/LanScanner.h"
#include "lan/RoomCode.h"
#include "lan/Signal.h"
#include "tests/lan/LanPageKit.h"
#include "tests/lan/TunnelTestKit.h"
#include "tests/pages/PageShots.h"
#include "tests/ui/UiTestMain.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSet>

namespace {

RiviviziConfig& config()
{
    return RiviviziConfig::instance();
}

// Compares every seventh pixel in both directions with the top left one and stops at the first
// that differs. A 1280 by 980 picture gives 183 by 140 samples; detail lying wholly between them
// goes unseen. The image must not be null, which shoot() checks first.
bool isBlank(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

} // namespace

class LanPageScreensTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void lanEmpty();
    void lanWorlds();
    void listedPortOffer();
    void roomHost();
    void roomGuestConnected();
    void roomFailed();
    void roomGuestFailed();
    void terracottaHosting();
    void terracottaDownload();
    void terracottaNoDigest();
    void redstone();
    void picturesDiffer();

private:
    void shoot(LanWindow& w, const QString& state);
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<RoomServices> m_services;
    // SHA-1 of the raw pixels of each shot. Being a set, it keeps equal pictures as one entry, so
    // a size below m_shots means that two states look the same.
    QSet<QByteArray> m_hashes;
    int m_shots = 0;
};

void LanPageScreensTest::initTestCase()
{
    // Each test destroys its own window, and by default Qt asks the application to quit once the
    // last one closes.
    QApplication::setQuitOnLastWindowClosed(false);
    m_env = std::make_unique<TestEnv>();
    m_env->fenceServices();   // the window's other pages may ask any service
    m_services = std::make_unique<RoomServices>(*m_env);
}

void LanPageScreensTest::init()
{
    RiviviziConfig fresh;
    fresh.gameDir = m_env->gameDir();
    fresh.signalServer = m_services->relay.origin();
    fresh.darkTheme = themeDark;
    // The whole configuration is replaced, so nothing a former test changed in the shared instance
    // carries over.
    config() = fresh;
    config().animations = false;
    RoomManager::instance().setSignalServer(m_services->relay.origin());
}

void LanPageScreensTest::cleanup()
{
    // The managers are singletons and outlive each test's window, so the room, the tunnel's time
    // scale and the list of worlds are put back here.
    RoomManager::instance().leave();
    RoomManager::instance().tunnel()->setTimeScale(1.0);
    LanScanner::instance().worlds.clear();
    // The list was written directly, so the signal has to be sent by hand.
    emit LanScanner::instance().changed();
}

// A failed check leaves only this function, not the calling test, though the test is still marked
// as failed. The order matters: null before blank, and a picture is counted only after both checks
// and its hash.
void LanPageScreensTest::shoot(LanWindow& w, const QString& state)
{
    w.window->resize(1280, 980);
    QTest::qWait(400);   // fades and the stack's height settle
    const QImage image = w.window->grab().toImage();
    QVERIFY(!image.isNull());
    QVERIFY2(!isBlank(image), qPrintable(state));
    m_hashes.insert(QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes())),
                                             QCryptographicHash::Sha1));
    ++m_shots;
    QVERIFY(saveShot(w.window.get(), QStringLiteral("lan-page-") + state));
}

void LanPageScreensTest::lanEmpty()
{
    LanWindow w;
    shoot(w, QStringLiteral("lan-empty"));
}

void LanPageScreensTest::lanWorlds()
{
    LanWindow w;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The window already exists, so it learns of these worlds through the signal below. The second
    // has no name, which puts a nameless entry in the picture too.
    LanScanner::instance().worlds = {{QStringLiteral("Alex 的生存世界"), QStringLiteral("192.168.1.23"), 51234, now},
                                     {QString(), QStringLiteral("192.168.1.40"), 25565, now}};
    emit LanScanner::instance().changed();
    shoot(w, QStringLiteral("lan-worlds"));
}

// A world on 127.0.0.1: its port offered beside the empty port field.
void LanPageScreensTest::listedPortOffer()
{
    LanWindow w;
    LanScanner::instance().worlds = {
        {QStringLiteral("Steve 的世界"), QStringLiteral("127.0.0.1"), 23566, QDateTime::currentMSecsSinceEpoch()}};
    emit LanScanner::instance().changed();
    QVERIFY(w.button(QStringLiteral("lanUseListedPort"))->isVisible());
    shoot(w, QStringLiteral("room-listed-port"));
}

void LanPageScreensTest::roomHost()
{
    LanWindow w;
    QTest::keyClicks(w.edit("lanPort"), QStringLiteral("25565"));
    w.click(QStringLiteral("createRoom"));
    QCOMPARE(RoomManager::instance().role(), int(RoomManager::Host));
    // The role is set by the click itself, while the log fills over time; waiting for three lines
    // keeps the log in the picture from being nearly empty.
    QVERIFY(waitFor([&] { return w.log(QStringLiteral("roomLog")).size() >= 3; }));
    shoot(w, QStringLiteral("room-host"));
}

// The page is the guest here. The host is a bare Signal and Tunnel in this test: both sides join
// the relay under one code, the relay reports the guest to the host, and the host's tunnel then
// connects with the token made from that code.
void LanPageScreensTest::roomGuestConnected()
{
    LanWindow w;
    Signal signal;
    Tunnel host;
    const QString code = roomcode::generate();
    // The tunnel has to be open before its local port is read for setEndpoints() below.
    QVERIFY(host.open(0, 0));
    signal.setServer(m_services->relay.origin());
    QObject::connect(&signal, &Signal::peerFound, &host, [&](const QHostAddress& address, ushort port) {
        host.connectPeer(address, port, roomcode::punchToken(code));
    });
    signal.join(code, QStringLiteral("host"), QStringLiteral("Alex"));
    signal.setEndpoints(loopback(), host.localPort(), QHostAddress(), 0);
    QTest::keyClicks(w.edit("codeEdit"), code);
    w.click(QStringLiteral("joinRoom"));
    QVERIFY(waitFor([&] { return RoomManager::instance().tunnel()->state() == Tunnel::Connected; }, 30000));
    // Sent by hand, so the page has known figures to show without waiting for traffic.
    emit RoomManager::instance().tunnel()->stats(48213, 1572864, 23);
    shoot(w, QStringLiteral("room-guest-connected"));
}

void LanPageScreensTest::roomFailed()
{
    LanWindow w;
    RoomManager& rooms = RoomManager::instance();
    // Shortens the way to failure. The tunnel belongs to the manager, so cleanup() sets the scale
    // back to 1.0.
    rooms.tunnel()->setTimeScale(0.15);
    QTest::keyClicks(w.edit("lanPort"), QStringLiteral("25565"));
    w.click(QStringLiteral("createRoom"));
    RawPeer silent;
    // The host's code is made by createRoom, so it can be read only after that click. Nothing in
    // this test answers on the peer's socket, and the tunnel ends in Failed.
    rooms.tunnel()->connectPeer(loopback(), silent.port(), roomcode::punchToken(rooms.roomCode()));
    QVERIFY(waitFor([&] { return rooms.tunnel()->state() == Tunnel::Failed; }, 30000));
    shoot(w, QStringLiteral("room-failed"));
}

void LanPageScreensTest::roomGuestFailed()
{
    // The longest reason a guest is shown beside 连接失败.
    LanWindow w;
    RoomManager& rooms = RoomManager::instance();
    rooms.tunnel()->setTimeScale(0.15);
    const QString code = roomcode::generate();
    QTest::keyClicks(w.edit("codeEdit"), code);
    w.click(QStringLiteral("joinRoom"));
    RawPeer silent;
    rooms.tunnel()->connectPeer(loopback(), silent.port(), roomcode::punchToken(code));
    QVERIFY(waitFor([&] { return rooms.tunnel()->state() == Tunnel::Failed; }, 30000));
    QCOMPARE(w.label("statusDetail")->text(), rooms.tunnel()->stateText());
    shoot(w, QStringLiteral("room-guest-failed"));
}

void LanPageScreensTest::terracottaHosting()
{
    ToolStandIn tool;
    const QJsonArray profiles{QJsonObject{{"name", "Alex"}, {"kind", "HOST"}}, QJsonObject{{"name", "Steve"}, {"kind", "GUEST"}}};
    tool.serve(QJsonArray{QJsonObject{{"state", "host-ok"}, {"room", "U/K7QM-2XPA-9RTB-4WZC"}, {"profiles", profiles}}});
    LanWindow w;
    w.click(QStringLiteral("lanModeTC"));
    w.click(QStringLiteral("tcPower"));
    // Waits on the driver's state, not on the page; the pause in shoot() leaves the page time to
    // draw it.
    QVERIFY(waitFor([&] { return Terracotta::instance().lastState().value("state") == QLatin1String("host-ok"); }, 20000));
    shoot(w, QStringLiteral("terracotta-hosting"));
}

void LanPageScreensTest::terracottaDownload()
{
    LanWindow w;
    w.click(QStringLiteral("lanModeTC"));
    Terracotta& tool = Terracotta::instance();
    // No download runs: the signals are sent by hand. The pause between the two gives the page a
    // span to measure speed over, and 3445728 of 8388608 bytes comes to 41%.
    emit tool.progress(0, 8 * 1024 * 1024);
    QTest::qWait(650);
    emit tool.progress(3 * 1024 * 1024 + 300000, 8 * 1024 * 1024);
    emit tool.logLine(QStringLiteral("正在测速下载源…"));
    emit tool.logLine(QStringLiteral("下载陶瓦（源 1/4 · 127.0.0.1）"));
    shoot(w, QStringLiteral("terracotta-download"));
    // Ends the download as far as the page is concerned, once the picture is taken.
    emit tool.downloadDone(false, QStringLiteral("已取消"));
}

// A build without the release digest: the download button off, the reason
// beside it.
void LanPageScreensTest::terracottaNoDigest()
{
    Terracotta& tool = Terracotta::instance();
    const QString digest = tool.expectedSha256();
    // Cleared before the window is built, so the page finds no digest from the start. init() does
    // not touch this value, so the old one is put back at the end.
    tool.setExpectedSha256(QString());
    LanWindow w;
    w.click(QStringLiteral("lanModeTC"));
    QVERIFY(w.label(QStringLiteral("tcDownloadNote"))->isVisible());
    shoot(w, QStringLiteral("terracotta-no-digest"));
    tool.setExpectedSha256(digest);
}

void LanPageScreensTest::redstone()
{
    const QString mods = m_env->gameDir() + QStringLiteral("/mods");
    QDir().mkpath(mods);
    QFile jar(mods + QStringLiteral("/redstoneonline-fabric-1.3.2.jar"));
    QVERIFY(jar.open(QIODevice::WriteOnly));
    jar.close();
    LanWindow w;
    w.click(QStringLiteral("lanModeRedstone"));
    shoot(w, QStringLiteral("redstone"));
}

void LanPageScreensTest::picturesDiffer()
{
    // Qt Test runs the slots in the order of their declaration, so this one has to stay last.
    // Eleven tests take one picture each; a new one needs this number raised. Run on its own, this
    // slot finds no shots and fails.
    QCOMPARE(m_shots, 11);
    QCOMPARE(m_hashes.size(), m_shots);
}

VR_UI_TEST_MAIN(LanPageScreensTest)
#include "tst_lanpagescreens.moc"
