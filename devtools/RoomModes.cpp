/*
 * Runs the room tunnel from the command line. The self-test builds both tunnel ends in one
 * process, links them over loopback and sends a pattern from a TCP socket through the guest to the
 * host's echo server and back, then compares the bytes. It doesn't enter the application's event
 * loop, so pollUntil and pumpFor process events while it waits. The room mode instead drives the
 * shared RoomManager and hands over to that loop, which a timer ends.
 */
#include "devtools/RoomModes.h"

#include "foundation/Trace.h"
#include "lan/RoomCode.h"
#include "lan/RoomManager.h"
#include "lan/Tunnel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace devmode {
namespace {

constexpr int kLanWatchMs = 45000;

void out(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

void err(const QString& line)
{
    util::trace("%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Events for up to 10 ms, a 4 ms nap, until the condition holds or the time is up.
bool pollUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(4);
    }
    return true;
}

void pumpFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(4);
    }
}

// Mixes the position in a 256-byte block with the block's number, so neighbouring blocks differ
// and a swap shows. Offset 0 gives 0, offset 1 gives 7, and offset 256 gives 13 + 1792 = 1805, cut
// to 13; the pattern repeats after 64 KiB.
QByteArray transferPattern(int sizeKiB)
{
    QByteArray bytes(sizeKiB * 1024, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((((i >> 8) * 13) + i * 7) & 0xff);
    return bytes;
}

} // namespace

bool p2pSelfTestTransfer(Tunnel* guest, int sizeKiB, int lossPercent, const QString& label)
{
    guest->setLossPercent(lossPercent);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), guest->forwardPort());
    // In the self-test the echo server lives on this thread, so waits must process events; a
    // blocking socket wait would starve it.
    if (!pollUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 6000)) {
        err(QStringLiteral("[p2p] 连接本地转发端口失败"));
        return false;
    }
    const QByteArray sent = transferPattern(sizeKiB);
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });

    QElapsedTimer throughput;
    throughput.start();
    qint64 written = 0;
    while (written < sent.size()) {
        const qint64 n = socket.write(sent.constData() + written, sent.size() - written);
        // A refused write leaves the loop; the wait below then runs out and the transfer counts as
        // failed.
        if (n < 1)
            break;
        written += n;
        socket.flush();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    pollUntil([&] { return received.size() >= sent.size(); }, 40000);
    const bool complete = received.size() >= sent.size();
    // Compares only the expected length, so bytes beyond it don't matter; a short answer fails
    // without a comparison.
    const bool same = complete && received.left(sent.size()) == sent;
    // At least 1 ms, as the rate divides by it; 512 KiB back in 2000 ms print as 256.0 KB/s.
    const qint64 ms = qMax<qint64>(1, throughput.elapsed());
    const double rate = received.size() / 1024.0 / (ms / 1000.0);
    out(QString::asprintf("[p2p] %s（丢包 %d%%）：%s %lld/%d 字节，%lld ms，%.1f KB/s",
                          label.toUtf8().constData(), lossPercent,
                          same ? "一致" : "异常", static_cast<long long>(received.size()), sent.size(),
                          static_cast<long long>(ms), rate));
    socket.disconnectFromHost();
    // Gives the close time to pass through the tunnel before the socket is destroyed and another
    // transfer starts.
    pumpFor(300);
    return same;
}

int runP2pSelfTest()
{
    QTcpServer echo;
    if (!echo.listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        err(QStringLiteral("[p2p] echo 监听失败"));
        return 1;
    }
    QObject::connect(&echo, &QTcpServer::newConnection, &echo, [&echo] {
        // One signal can stand for several waiting connections, so all are taken.
        while (QTcpSocket* s = echo.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->write(s->readAll()); });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    out(QStringLiteral("[p2p] 模拟游戏端口 127.0.0.1:%1").arg(echo.serverPort()));

    const QString code = roomcode::generate();
    const QString expected = QString(code).remove(QLatin1Char('-'));
    QString canonical;
    // Lower case must normalise back to the generated code without hyphens. A failure here doesn't
    // stop the run but makes the result 1.
    const bool codeOk = roomcode::normalize(code.toLower(), &canonical) && canonical == expected;
    out(QStringLiteral("[p2p] 房间码 %1  往返校验 %2").arg(code, codeOk ? QStringLiteral("通过") : QStringLiteral("失败")));

    // Both live until the process ends, like the program's own room tunnel.
    auto* host = new Tunnel;
    auto* guest = new Tunnel;
    QString error;
    if (!host->open(0, 0, &error)) {
        err(QStringLiteral("[p2p] host 打开失败：%1").arg(error));
        return 1;
    }
    if (!guest->open(1, 0, &error)) {
        err(QStringLiteral("[p2p] guest 打开失败：%1").arg(error));
        return 1;
    }
    host->setGamePort(echo.serverPort());
    // These callbacks capture nothing, so they stay valid for the tunnels after this function
    // returns.
    QObject::connect(host, &Tunnel::logLine, [](const QString& t) { out(QStringLiteral("[host ] ") + t); });
    QObject::connect(guest, &Tunnel::logLine, [](const QString& t) { out(QStringLiteral("[guest] ") + t); });
    QObject::connect(host, &Tunnel::stateChanged,
                     [](int, const QString& t) { out(QStringLiteral("[host ] 状态：") + t); });
    QObject::connect(guest, &Tunnel::stateChanged,
                     [](int, const QString& t) { out(QStringLiteral("[guest] 状态：") + t); });
    out(QStringLiteral("[p2p] UDP 端口 host=%1 guest=%2").arg(host->localPort()).arg(guest->localPort()));

    // The outcome is ignored: the link below is made over loopback with the local ports, not the
    // public ones.
    pollUntil([&] { return host->publicPort() != 0 && guest->publicPort() != 0; }, 6000);
    const QByteArray token = roomcode::punchToken(code);
    const QHostAddress loopback(QHostAddress::LocalHost);
    // Crossed over: each side gets the other's local port, and both get the same token, derived
    // from the room code.
    host->connectPeer(loopback, guest->localPort(), token);
    guest->connectPeer(loopback, host->localPort(), token);
    if (!pollUntil([&] { return host->state() == Tunnel::Connected && guest->state() == Tunnel::Connected; },
                   15000)) {
        err(QStringLiteral("[p2p] 打洞失败 host=%1 guest=%2").arg(host->stateText(), guest->stateText()));
        return 1;
    }
    out(QStringLiteral("[p2p] 隧道已建立"));
    if (guest->forwardPort() == 0) {
        err(QStringLiteral("[p2p] 本地转发端口未就绪"));
        return 1;
    }
    out(QStringLiteral("[p2p] 本地转发端口 127.0.0.1:%1").arg(guest->forwardPort()));

    // Both transfers run before the results are combined, so a failure in the first doesn't keep
    // the second from being tried.
    const bool clean = p2pSelfTestTransfer(guest, 512, 0, QStringLiteral("干净链路"));
    const bool lossy = p2pSelfTestTransfer(guest, 256, 8, QStringLiteral("模拟公网"));
    const bool all = codeOk && clean && lossy;
    out(QStringLiteral("[p2p] 结果：%1").arg(all ? QStringLiteral("全部通过") : QStringLiteral("存在失败项")));
    return all ? 0 : 1;
}

void printRoomLog(const QString& text)
{
    out(QStringLiteral("[log] ") + text);
}

void printTunnelState(int state, const QString& text)
{
    out(QStringLiteral("[state] %1 %2").arg(state).arg(text));
}

void quitAfterLanHost()
{
    QCoreApplication::quit();
}

int runLanRoomMode(const SwitchArgs& args)
{
    RoomManager& rm = RoomManager::instance();
    // Connected before host or join, so log lines from those calls are printed too.
    QObject::connect(&rm, &RoomManager::logLine, &printRoomLog);
    QObject::connect(rm.tunnel(), &Tunnel::stateChanged, &printTunnelState);
    QString error;
    if (args.has(QStringLiteral("--lanhost"))) {
        quint16 port = 25565;
        // Without a value the port stays 25565; text that is no number or exceeds 65535, such as
        // 70000, becomes 0.
        if (args.hasValues(QStringLiteral("--lanhost"), 1)) {
            bool ok = false;
            port = args.value(QStringLiteral("--lanhost")).toUShort(&ok, 10);
            if (!ok)
                port = 0;
        }
        if (!rm.host(QStringLiteral("测试房间"), port, &error)) {
            err(QStringLiteral("[lanhost] 失败：%1").arg(error));
            return 1;
        }
        out(QStringLiteral("CODE=%1").arg(rm.roomCode()));
    } else {
        if (!args.hasValues(QStringLiteral("--lanjoin"), 1)) {
            err(QStringLiteral("[lanjoin] 缺少房间码参数，用法: --lanjoin <房间码>"));
            return 1;
        }
        if (!rm.join(args.value(QStringLiteral("--lanjoin")), QStringLiteral("Tester"), &error)) {
            err(QStringLiteral("[lanjoin] 失败：%1").arg(error));
            return 1;
        }
    }
    // Armed only after success. A coarse timer may be off by 5 %, here about 2.25 s.
    QTimer::singleShot(kLanWatchMs, Qt::CoarseTimer, &quitAfterLanHost);
    return QCoreApplication::exec();
}

} // namespace devmode
