// The end of a built-in room as the guest's panel shows it, with a second
// room manager of the test as the host: the host closes the room, the host
// vanishes without a word, the next room begins, and the host's game port
// takes no connection. The test process moves into a network namespace of
// its own with only loopback first, so neither side has a LAN address to
// publish and every hello goes to 127.0.0.1.
#include "lan/RoomCode.h"
#include "tests/lan/LanPageKit.h"
#include "tests/lan/TunnelTestKit.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TcpEchoServer.h"
#include "tests/ui/UiTestMain.h"
#include "ui/StatusDot.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

// The host's launcher: its own room manager over the same relay, STUN and
// router stand-ins, and a game that echoes what it is sent.
struct HostLauncher {
    RoomManager rooms;
    TcpEchoServer game;

    bool open(quint16 gamePort = 0)
    {
        rooms.mapper()->setInternalClient(loopback());
        return rooms.host(QStringLiteral("房间"), gamePort ? gamePort : game.port());
    }
};

// A loopback port that nothing listens on.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(loopback(), 0);
    return probe.serverPort();
}

} // namespace

class LanPageRoomEndTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hostClosesTheRoom();
    void vanishedHostIsReported();
    void nextRoomStartsAfresh();
    void unreachableHostGameIsTold();

private:
    // Types the host's code into the join card and waits for the link.
    bool joinAndLink(LanWindow& w, HostLauncher& host);

    bool m_private = false;
    QString m_why;
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<RoomServices> m_services;
};

void LanPageRoomEndTest::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    m_private = enterPrivateNetwork(&m_why);
    if (!m_private)
        return;
    m_env = std::make_unique<TestEnv>();
    m_env->fenceServices();   // the window's other pages may ask any service
    m_services = std::make_unique<RoomServices>(*m_env);
    connect(&RoomManager::instance(), &RoomManager::logLine, this,
            [](const QString& line) { qInfo("[room] %s", qPrintable(line)); });
}

void LanPageRoomEndTest::init()
{
    if (!m_private)
        QSKIP(qPrintable(m_why));
    m_services->freshSettings();
}

void LanPageRoomEndTest::cleanup()
{
    RoomServices::leaveRoom();
}

bool LanPageRoomEndTest::joinAndLink(LanWindow& w, HostLauncher& host)
{
    QLineEdit* code = w.edit("codeEdit");
    code->clear();
    QTest::keyClicks(code, host.rooms.roomCode());
    w.click(QStringLiteral("joinRoom"));
    if (RoomManager::instance().role() != RoomManager::Guest)
        return false;
    return waitFor([&] {
        return RoomManager::instance().tunnel()->state() == Tunnel::Connected
            && host.rooms.tunnel()->state() == Tunnel::Connected;
    }, 30000);
}

void LanPageRoomEndTest::hostClosesTheRoom()
{
    LanWindow w;
    RoomManager& rooms = RoomManager::instance();
    HostLauncher host;
    QVERIFY(host.open());
    QVERIFY(joinAndLink(w, host));
    QCOMPARE(w.label("statusLabel")->text(), QStringLiteral("已连接"));
    QVERIFY(w.part(QStringLiteral("localConnectCard"))->isVisible());

    // The host's "关闭房间".
    host.rooms.leave();
    QVERIFY(waitFor([&] { return rooms.tunnel()->state() == Tunnel::Closed; }, 5000));
    QCOMPARE(rooms.tunnel()->stateText(), QStringLiteral("对方已关闭房间"));
    QCOMPARE(w.label("statusLabel")->text(), rooms.tunnel()->stateText());
    QVERIFY(!w.find<StatusDot>("statusDot")->isPulsing());
    QVERIFY(!w.part(QStringLiteral("localConnectCard"))->isVisible());
    QCOMPARE(w.label("joinHint")->text(), QStringLiteral("房间已关闭，可离开房间后重新加入"));
    // The guest is still in the room, and leaves it.
    QCOMPARE(rooms.role(), int(RoomManager::Guest));
    TesselButton* leave = w.button("joinRoom");
    QVERIFY(leave->isEnabled());
    QCOMPARE(leave->text(), QStringLiteral("离开房间"));
    w.click(QStringLiteral("joinRoom"));
    QCOMPARE(rooms.role(), int(RoomManager::None));
    QCOMPARE(w.label("statusLabel")->text(), QStringLiteral("未联机"));
    QCOMPARE(leave->text(), QStringLiteral("加入房间"));
    QVERIFY(w.log(QStringLiteral("roomLog")).contains(QStringLiteral("已退出房间")));
}

void LanPageRoomEndTest::vanishedHostIsReported()
{
    LanWindow w;
    RoomManager& rooms = RoomManager::instance();
    // Silence is given up after 8 s instead of 40 s.
    rooms.tunnel()->setTimeScale(0.2);
    HostLauncher host;
    QVERIFY(host.open());
    QVERIFY(joinAndLink(w, host));
    QCOMPARE(w.label("statusLabel")->text(), QStringLiteral("已连接"));

    // Every datagram the host still sends is lost, its goodbye included:
    // to the guest it is gone without a word.
    host.rooms.tunnel()->setLossPercent(100);
    host.rooms.leave();
    QTest::qWait(1000);
    QCOMPARE(rooms.tunnel()->state(), int(Tunnel::Connected));   // not yet given up
    QVERIFY(waitFor([&] { return rooms.tunnel()->state() == Tunnel::Failed; }, 20000));
    QCOMPARE(rooms.tunnel()->stateText(), QStringLiteral("对端长时间无响应，连接已中断"));
    QCOMPARE(w.label("statusLabel")->text(), QStringLiteral("连接失败"));
    QCOMPARE(w.label("statusDetail")->text(), QStringLiteral("对端长时间无响应，连接已中断"));
    QVERIFY(w.log(QStringLiteral("roomLog")).contains(QStringLiteral("对端长时间无响应，连接已中断")));
    QVERIFY(!w.part(QStringLiteral("localConnectCard"))->isVisible());
    QVERIFY(w.button("joinRoom")->isEnabled());
    QCOMPARE(w.button("joinRoom")->text(), QStringLiteral("离开房间"));
}

void LanPageRoomEndTest::nextRoomStartsAfresh()
{
    LanWindow w;
    RoomManager& rooms = RoomManager::instance();
    QSignalSpy stats(rooms.tunnel(), &Tunnel::stats);
    qulonglong firstUp = 0;
    {
        HostLauncher host;
        QVERIFY(host.open());
        QVERIFY(joinAndLink(w, host));
        // The first room carries a good deal of the game's bytes.
        auto game = localTo(*rooms.tunnel());
        QVERIFY(game);
        QVERIFY(echoes(*game, QByteArray(200 * 1024, 'x')));
        stats.clear();
        QVERIFY(stats.wait(5000));
        firstUp = stats.last().at(0).toULongLong();
        QVERIFY(firstUp > 200 * 1024);
        w.click(QStringLiteral("joinRoom"));
        QCOMPARE(rooms.role(), int(RoomManager::None));
    }
    // Left: the last values stay on show. A loopback delay may round to
    // 0 ms, so a delay is put on show by hand.
    const QString upShown = w.label("upValue")->text();
    QVERIFY(upShown.endsWith(QStringLiteral(" KB")));
    emit rooms.tunnel()->stats(firstUp, firstUp, 37);
    QCOMPARE(w.label("latencyValue")->text(), QStringLiteral("37 ms"));
    QVERIFY(w.log(QStringLiteral("roomLog")).contains(QStringLiteral("已退出房间")));

    HostLauncher next;
    QVERIFY(next.open());
    QLineEdit* code = w.edit("codeEdit");
    code->clear();
    QTest::keyClicks(code, next.rooms.roomCode());
    w.click(QStringLiteral("joinRoom"));
    QCOMPARE(rooms.role(), int(RoomManager::Guest));
    // The new room begins with empty tiles and a log of its own.
    QCOMPARE(w.label("upValue")->text(), QStringLiteral("--"));
    QCOMPARE(w.label("downValue")->text(), QStringLiteral("--"));
    QCOMPARE(w.label("latencyValue")->text(), QStringLiteral("--"));
    const QStringList log = w.log(QStringLiteral("roomLog"));
    QVERIFY2(!log.contains(QStringLiteral("已退出房间")), qPrintable(log.join(QLatin1Char('\n'))));
    QVERIFY(log.contains(QStringLiteral("正在加入房间 %1…").arg(next.rooms.roomCode())));
    // Its counters count its own traffic only.
    stats.clear();
    QVERIFY(waitFor([&] { return rooms.tunnel()->state() == Tunnel::Connected && !stats.isEmpty(); }, 30000));
    QVERIFY2(stats.first().at(0).toULongLong() < 64 * 1024, qPrintable(QString::number(stats.first().at(0).toULongLong())));
    QVERIFY(w.label("upValue")->text().endsWith(QStringLiteral(" B")) || w.label("upValue")->text().endsWith(QStringLiteral(" KB")));
    QVERIFY(w.label("upValue")->text() != upShown);
}

void LanPageRoomEndTest::unreachableHostGameIsTold()
{
    LanWindow w;
    RoomManager& rooms = RoomManager::instance();
    HostLauncher host;
    QStringList hostLog;
    connect(&host.rooms, &RoomManager::logLine, this, [&](const QString& line) { hostLog << line; });
    const quint16 nowhere = closedPort();
    QVERIFY(host.open(nowhere));   // the host forgot to open its world to LAN
    QVERIFY(joinAndLink(w, host));
    QCOMPARE(w.label("statusLabel")->text(), QStringLiteral("已连接"));

    auto game = localTo(*rooms.tunnel());
    QVERIFY(game);
    game->write("handshake");
    QVERIFY(waitFor([&] { return game->state() == QAbstractSocket::UnconnectedState; }, 10000));
    QVERIFY(hostLog.contains(QStringLiteral("连不上本地游戏端口 %1，请确认已在游戏内「对局域网开放」").arg(nowhere)));
    const QString told = QStringLiteral("到房主游戏的连接被房主一方立即关闭：请让房主确认已在游戏内「对局域网开放」");
    QVERIFY(waitFor([&] { return w.label("statusLabel")->text() != QStringLiteral("已连接"); }, 5000));
    QCOMPARE(w.label("statusLabel")->text(), QStringLiteral("房主的游戏未响应"));
    QCOMPARE(sheetColour(w.label("statusLabel")), QStringLiteral("#e08c84"));
    QCOMPARE(w.label("joinHint")->text(), told);
    QVERIFY(w.log(QStringLiteral("roomLog")).contains(told));
    // The link itself stands: the game may try again once the world is open.
    QCOMPARE(rooms.tunnel()->state(), int(Tunnel::Connected));
    QVERIFY(w.part(QStringLiteral("localConnectCard"))->isVisible());

    // The host opens its world: the next connection is answered.
    host.rooms.tunnel()->setGamePort(host.game.port());
    auto again = localTo(*rooms.tunnel());
    QVERIFY(again);
    QVERIFY(echoes(*again, "handshake"));
    QVERIFY(waitFor([&] { return w.label("statusLabel")->text() == QStringLiteral("已连接"); }, 5000));
    QCOMPARE(w.label("joinHint")->text(), QStringLiteral("已连入房间"));
}

VR_UI_TEST_MAIN(LanPageRoomEndTest)
#include "tst_lanpageroomend.moc"
