#pragma once

#include <QtGlobal>

#include <atomic>
#include <string>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Header-only: each test program is built from its one source file.
//
// A loopback TCP relay in front of a FixtureServer that spoils chosen
// connections: it cuts a connection after some bytes towards the client,
// feeds the client slowly, holds the stream for a while, or flips one byte
// of the first answer's body. Connections are numbered 1, 2, ... in order of
// acceptance; plan() decides each one's fault when it is accepted.
class FaultProxy {
public:
    struct Fault {
        qint64 dropAfter = -1;   // bytes towards the client, then both sides close
        qint64 throttle = 0;     // bytes per second towards the client; 0: full speed
        qint64 stallAfter = -1;  // bytes towards the client, then nothing for stallMs
        int stallMs = 0;
        qint64 flipAt = -1;      // this byte of the first answer's body is inverted
    };
    // Faults that took effect (a connection may end before its fault).
    struct Counts {
        int drops = 0;
        int stalls = 0;
        int flips = 0;
    };

    FaultProxy(quint16 upstreamPort, std::function<Fault(int connection)> plan);

    // A plan that spoils a fixed share of connections, spread evenly: one in
    // ten cut after a few KiB, one in twenty held for stallMs, one in twenty
    // with a byte of its first body (within its first 900 bytes) inverted.
    static Fault spoilShare(int connection, int stallMs = 3000);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    quint16 port() const { return m_port; }
    int connections() const { return m_accepted.load(); }
    Counts counts() const { return {m_drops.load(), m_stalls.load(), m_flips.load()}; }

private:
    void acceptLoop();
    void relay(int client, Fault fault);

    quint16 m_upstreamPort;
    std::function<Fault(int)> m_plan;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_drops{0};
    std::atomic<int> m_stalls{0};
    std::atomic<int> m_flips{0};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_relays;
};


#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

inline FaultProxy::FaultProxy(quint16 upstreamPort, std::function<Fault(int)> plan)
    : m_upstreamPort(upstreamPort), m_plan(std::move(plan))
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(m_listen, 256) != 0)
        return;
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_acceptor = std::thread(&FaultProxy::acceptLoop, this);
}

inline FaultProxy::Fault FaultProxy::spoilShare(int connection, int stallMs)
{
    Fault f;
    if (connection % 10 == 3) {
        f.dropAfter = 2000 + (connection * 7919) % 60000;
    } else if (connection % 20 == 7) {
        f.stallAfter = 1000 + (connection * 104729) % 30000;
        f.stallMs = stallMs;
    } else if (connection % 20 == 12) {
        f.flipAt = (connection * 131) % 900;
    }
    return f;
}

inline FaultProxy::~FaultProxy()
{
    m_stop.store(true);
    if (m_acceptor.joinable())
        m_acceptor.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::thread& t : m_relays)
        t.join();
    if (m_listen >= 0)
        ::close(m_listen);
}

inline void FaultProxy::acceptLoop()
{
    while (!m_stop.load()) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const Fault fault = m_plan ? m_plan(m_accepted.fetch_add(1) + 1) : Fault();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_relays.emplace_back(&FaultProxy::relay, this, client, fault);
    }
}

inline void FaultProxy::relay(int client, Fault fault)
{
    const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(m_upstreamPort);
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(client);
        if (upstream >= 0)
            ::close(upstream);
        return;
    }
    ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<char> buffer(256 * 1024);
    qint64 down = 0;
    qint64 flipPosition = -1;   // in the stream, once the first head's end is seen
    char lastBytes[3] = {0, 0, 0};
    const auto started = std::chrono::steady_clock::now();
    bool open = true;
    while (open && !m_stop.load()) {
        pollfd p[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0)
            continue;
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(client, buffer.data(), buffer.size());
            open = n > 0 && ::send(upstream, buffer.data(), static_cast<size_t>(n), MSG_NOSIGNAL) == n;
        }
        if (open && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            qint64 want = static_cast<qint64>(buffer.size());
            if (fault.throttle > 0)
                want = std::max<qint64>(1, std::min(want, fault.throttle / 20));
            if (fault.dropAfter >= 0)
                want = std::min(want, fault.dropAfter - down);
            if (fault.stallAfter > down)
                want = std::min(want, fault.stallAfter - down);
            const ssize_t n = want > 0 ? ::read(upstream, buffer.data(), static_cast<size_t>(want)) : 0;
            if (n > 0 && fault.flipAt >= 0 && flipPosition < 0) {
                // The body starts after the first blank line.
                std::string seen(lastBytes, 3);
                seen.append(buffer.data(), static_cast<size_t>(n));
                const size_t end = seen.find("\r\n\r\n");
                if (end != std::string::npos)
                    flipPosition = down - 3 + static_cast<qint64>(end) + 4 + fault.flipAt;
                for (int i = 0; i < 3; ++i)
                    lastBytes[i] = seen[seen.size() - 3 + static_cast<size_t>(i)];
            }
            if (n > 0 && flipPosition >= down && flipPosition < down + n) {
                buffer[static_cast<size_t>(flipPosition - down)] ^= 0xff;
                m_flips.fetch_add(1);
            }
            open = n > 0 && ::send(client, buffer.data(), static_cast<size_t>(n), MSG_NOSIGNAL) == n;
            down += std::max<ssize_t>(n, 0);
            if (fault.dropAfter >= 0 && down >= fault.dropAfter) {
                open = false;
                m_drops.fetch_add(1);
            }
            if (open && fault.stallAfter >= 0 && down == fault.stallAfter) {
                m_stalls.fetch_add(1);
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(fault.stallMs);
                while (!m_stop.load() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (open && fault.throttle > 0) {
                const auto due = started + std::chrono::milliseconds(down * 1000 / fault.throttle);
                while (!m_stop.load() && std::chrono::steady_clock::now() < due)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    ::close(upstream);
    ::close(client);
}
