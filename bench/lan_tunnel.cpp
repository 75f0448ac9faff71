// Tunnel benchmark: 64 MiB pushed through a guest and a host tunnel on
// loopback to a TCP echo and back, on a clean middlebox and at 2 % loss each
// way, then the round trip of 1 KiB echoes; beside the same over a plain
// loopback TCP connection to the echo.
//
//   bench_lan_tunnel [MiB]
//
// The last line is the tunnel at 2 % loss:
//   tunnel-loss2 MB/s=<x> p50=<ms> p99=<ms>
#include "lan/Tunnel.h"
#include "tests/support/StunResponder.h"
#include "tests/support/TcpEchoServer.h"
#include "tests/support/UdpMiddlebox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QByteArray kToken("\x11\x22\x33\x44\x55\x66\x77\x88", 8);

struct Result {
    double mbPerSecond = 0;
    double p50 = 0;
    double p99 = 0;
};

// Pushes `total` bytes through the socket and reads the echo; then times
// 1 KiB round trips.
Result measure(QTcpSocket& s, qint64 total)
{
    Result r;
    QByteArray chunk(256 * 1024, 'x');
    qint64 written = 0, back = 0;
    QElapsedTimer clock;
    clock.start();
    // Everything (tunnels, middlebox, echo) runs on this thread: never block it.
    while (back < total && clock.elapsed() < 600000) {
        if (written < total && s.bytesToWrite() < 1024 * 1024) {
            const qint64 n = qMin<qint64>(chunk.size(), total - written);
            s.write(chunk.constData(), n);
            written += n;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        back += s.readAll().size();
    }
    r.mbPerSecond = double(back) / 1e6 / (double(clock.nsecsElapsed()) / 1e9);
    std::vector<double> trips;
    const QByteArray ping(1024, 'p');
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        s.write(ping);
        int got = 0;
        while (got < ping.size() && t.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            got += s.readAll().size();
        }
        trips.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(trips.begin(), trips.end());
    r.p50 = trips[trips.size() / 2];
    r.p99 = trips[trips.size() * 99 / 100];
    return r;
}

Result throughTunnel(qint64 total, int lossPercent)
{
    TcpEchoServer game;
    game.setRecording(false);
    UdpMiddlebox box;
    box.from(UdpMiddlebox::FromA).dropPercent = lossPercent;
    box.from(UdpMiddlebox::FromB).dropPercent = lossPercent;
    Tunnel host, guest;
    host.setGamePort(game.port());
    host.open(0, 0);
    guest.open(1, 0);
    box.setEndpointA(QHostAddress::LocalHost, guest.localPort());
    box.setEndpointB(QHostAddress::LocalHost, host.localPort());
    guest.connectPeer(box.address(), box.portForA(), kToken);
    host.connectPeer(box.address(), box.portForB(), kToken);
    QElapsedTimer wait;
    wait.start();
    while ((guest.state() != Tunnel::Connected || host.state() != Tunnel::Connected) && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, guest.forwardPort());
    s.waitForConnected(5000);
    return measure(s, total);
}

Result direct(qint64 total)
{
    TcpEchoServer game;
    game.setRecording(false);
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, game.port());
    s.waitForConnected(5000);
    return measure(s, total);
}

void print(const char* name, const Result& r)
{
    std::printf("%s MB/s=%.1f p50=%.2f p99=%.2f\n", name, r.mbPerSecond, r.p50, r.p99);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    StunResponder stun;   // the tunnels ask it, not the public servers
    stun.setFault(StunResponder::Fault::Silent);
    if (!stun.pointServicesHere())
        return 1;
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 64;
    const qint64 total = mib * 1024 * 1024;
    print("tcp-direct", direct(total));
    print("tunnel-clean", throughTunnel(total, 0));
    print("tunnel-loss2", throughTunnel(total, 2));
    return 0;
}
