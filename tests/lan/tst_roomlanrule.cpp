/*
 * Opens a room as host inside a private network namespace and counts which of a peer's two
 * endpoints receive tunnel hellos. The namespace is built once, and each data row then gives home0
 * a different address before hosting. The peer report is emitted by hand on the manager's
 * signalling client, so no second player takes part. The counters and the room log together show
 * which endpoints were chosen and in what order. Without a namespace each row is skipped with the
 * reason in m_why.
 */
#include "lan/RoomManager.h"
#include "lan/Signal.h"
#include "lan/Tunnel.h"
#include "tests/support/NtfyRelay.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/StunResponder.h"
#include "tests/support/TestMain.h"
#include "foundation/RiviviziConfig.h"
#include "lan/RoomCode.h"
#include "lan/TunnelDatagram.h"

#include <QJsonArray>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

// Which of a peer's endpoints a host punches, decided by the addresses of
// this machine: inside a network namespace of the test's own, one end of a
// veth pair carries this machine's LAN address and the peer's endpoints are
// local addresses there, so every hello stays in the namespace.
class RoomLanRuleTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void punchesByAddress_data();
    void punchesByAddress();

private:
    bool m_private = false;
    QString m_why;
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<NtfyRelay> m_relay;
    std::unique_ptr<StunResponder> m_stun;
};

namespace {

// Counts the tunnel hellos that arrive on one address and port.
struct HelloCounter {
    QUdpSocket socket;
    int hellos = 0;
    // Port 0 lets the system pick a free port, which port() reports afterwards.
    explicit HelloCounter(const QString& address)
    {
        socket.bind(QHostAddress(address), 0);
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            // One readyRead can stand for several datagrams, so the queue is drained each time.
            while (socket.hasPendingDatagrams()) {
                TunnelDatagram d;
                if (TunnelDatagram::parse(socket.receiveDatagram().data(), &d) == TunnelDatagram::Check::Valid
                    && d.type == quint8(TunnelPacketType::Hello))
                    ++hellos;
            }
        });
    }
    quint16 port() const { return socket.localPort(); }
};

} // namespace

void RoomLanRuleTest::initTestCase()
{
    // The chain stops at the first step that fails. Both veth ends are raised, because one end has
    // no carrier while the other is down.
    m_private = enterPrivateNetwork(&m_why)
        && runIp({"link", "add", "home0", "type", "veth", "peer", "name", "home1"}, &m_why)
        && runIp({"link", "set", "home0", "up"}, &m_why)
        && runIp({"link", "set", "home1", "up"}, &m_why)
        // The peer's LAN and public endpoints, local to this namespace.
        && runIp({"addr", "add", "192.168.1.20/32", "dev", "lo"}, &m_why)
        && runIp({"addr", "add", "203.0.113.40/32", "dev", "lo"}, &m_why);
    if (!m_private)
        return;
    m_env = std::make_unique<TestEnv>();
    m_relay = std::make_unique<NtfyRelay>();
    m_stun = std::make_unique<StunResponder>();
    m_stun->setFault(StunResponder::Fault::Silent);
    m_env->pointServices({{"signalRelay", m_relay->origin()},
                          {"stunServers", QJsonArray{m_stun->hostPort()}},
                          {"upnpDiscovery", QStringLiteral("127.0.0.1:9")}});
    // Has to be set before the first room, since host() takes the relay from here.
    RiviviziConfig::instance().signalServer = m_relay->origin();
}

void RoomLanRuleTest::punchesByAddress_data()
{
    QTest::addColumn<QString>("ownAddress");
    QTest::addColumn<bool>("lanPunched");
    QTest::newRow("same /16") << QStringLiteral("192.168.7.5/24") << true;
    // The second byte is 169, not 168, which also puts the address outside the private 192.168
    // block.
    QTest::newRow("next /16") << QStringLiteral("192.169.0.2/24") << false;
}

void RoomLanRuleTest::punchesByAddress()
{
    if (!m_private)
        QSKIP(qPrintable(m_why));
    QFETCH(QString, ownAddress);
    QFETCH(bool, lanPunched);
    // The previous row's address must go first, or home0 would carry both.
    QVERIFY(runIp({"addr", "flush", "dev", "home0"}));
    QVERIFY(runIp({"addr", "add", ownAddress, "dev", "home0"}));

    RoomManager rm;
    QVERIFY(rm.host(QString(), 25565));
    // Only a private address is published as this machine's LAN address.
    QCOMPARE(RoomManager::lanAddress().toString(), lanPunched ? ownAddress.section(QLatin1Char('/'), 0, 0) : QString());
    QSignalSpy log(&rm, &RoomManager::logLine);
    HelloCounter lan(QStringLiteral("192.168.1.20"));
    HelloCounter outside(QStringLiteral("203.0.113.40"));
    // The arguments are the public address and port, the LAN address and port, the role and the
    // name.
    emit rm.signalClient()->peerFound(QHostAddress(QStringLiteral("203.0.113.40")), outside.port(),
                                      QHostAddress(QStringLiteral("192.168.1.20")), lan.port(),
                                      QStringLiteral("guest"), QStringLiteral("Alex"));
    QVERIFY(QTest::qWaitFor([&] { return outside.hellos >= 2; }, 15000));
    QStringList lines;
    for (const QList<QVariant>& a : log)
        lines << a.at(0).toString();
    const QString lanLine = QStringLiteral("检测到同网段，使用局域网直连 192.168.1.20:%1").arg(lan.port());
    const QString publicLine = QStringLiteral("尝试公网打洞 203.0.113.40:%1").arg(outside.port());
    QVERIFY(lines.contains(QStringLiteral("房间成员「Alex」已就位")));
    QVERIFY(lines.contains(publicLine));
    if (lanPunched) {
        QVERIFY(QTest::qWaitFor([&] { return lan.hellos >= 2; }, 15000));
        // indexOf() gives -1 for a missing line, which would otherwise count as coming first.
        QVERIFY(lines.indexOf(lanLine) >= 0 && lines.indexOf(lanLine) < lines.indexOf(publicLine));
    } else {
        // Silence can't be waited for, so stray hellos get half a second more to arrive.
        QTest::qWait(500);
        QCOMPARE(lan.hellos, 0);
        QVERIFY(lines.filter(QStringLiteral("检测到同网段")).isEmpty());
    }
    rm.leave();
}

VR_TEST_MAIN(RoomLanRuleTest)
#include "tst_roomlanrule.moc"
