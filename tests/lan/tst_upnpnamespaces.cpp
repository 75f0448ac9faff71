#include "lan/UpnpMapper.h"
#include "tests/support/FakeGateway.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sys/syscall.h>

#include <functional>
#include <memory>

// The port mapper on a real two-machine network: the test makes two network
// namespaces joined by a veth pair (192.168.77.0/24). The launcher's side is
// the test's main thread at 192.168.77.2; the router's side is a thread of
// its own at 192.168.77.1, where the fake gateway (and Debian's miniupnpd
// when it is installed) answers the search sent to the real SSDP multicast
// group. Nothing leaves the two namespaces. Without root and iproute2 every
// case is skipped.

namespace {

// A thread in a network namespace of its own: whatever it makes (sockets,
// fixture servers and their threads, child processes) lives there.
class RouterThread : public QThread {
public:
    ~RouterThread() override
    {
        quit();
        wait();
    }

    bool begin(QString* why)
    {
        start();
        m_ready.acquire();
        if (!m_entered)
            *why = QStringLiteral("unshare(CLONE_NEWNET) failed on the router's thread");
        return m_entered;
    }

    QString namespacePath() const
    {
        return QStringLiteral("/proc/%1/task/%2/ns/net").arg(::getpid()).arg(m_tid);
    }

    // Runs f on this thread and waits for it.
    void inside(const std::function<void()>& f) const
    {
        QMetaObject::invokeMethod(m_context, f, Qt::BlockingQueuedConnection);
    }

protected:
    void run() override
    {
        m_entered = ::unshare(CLONE_NEWNET) == 0;
        m_tid = static_cast<qint64>(::syscall(SYS_gettid));
        QObject context;
        m_context = &context;
        m_ready.release();
        exec();
        m_context = nullptr;
    }

private:
    QSemaphore m_ready;
    bool m_entered = false;
    qint64 m_tid = 0;
    QObject* m_context = nullptr;
};

bool waitUntil(const std::function<bool()>& f, int ms = 15000)
{
    return QTest::qWaitFor(f, ms);
}

const QString kRefused = QStringLiteral("端口映射被路由器拒绝：");
const QString kNoAnswer = QStringLiteral("路由器未开启 UPnP，已跳过自动端口映射");

} // namespace

class UpnpNamespacesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void multicastSearchMapsThroughTheFakeGateway();
    void miniupnpdIsFoundAndDescribed();

private:
    bool m_private = false;
    QString m_why;
    std::unique_ptr<RouterThread> m_router;
    std::unique_ptr<TestEnv> m_env;
};

void UpnpNamespacesTest::initTestCase()
{
    // The launcher's side: this thread, before any other thread exists that
    // could open a socket outside.
    m_private = enterPrivateNetwork(&m_why);
    if (!m_private)
        return;
    m_router = std::make_unique<RouterThread>();
    if (!m_router->begin(&m_why)) {
        m_private = false;
        return;
    }
    const QStringList launcherSide[] = {
        {"link", "add", "vr-a", "type", "veth", "peer", "name", "vr-b", "netns", m_router->namespacePath()},
        {"addr", "add", "192.168.77.2/24", "dev", "vr-a"},
        {"link", "set", "vr-a", "up"},
        // Searches go out on the veth, not on loopback.
        {"route", "replace", "224.0.0.0/4", "dev", "vr-a"},
    };
    for (const QStringList& step : launcherSide) {
        if (!runIp(step, &m_why)) {
            m_private = false;
            return;
        }
    }
    // The router's side, with a second veth pair as its outside interface
    // (a documentation address: miniupnpd then knows it cannot forward).
    const QStringList routerSide[] = {
        {"link", "set", "lo", "up"},
        {"addr", "add", "192.168.77.1/24", "dev", "vr-b"},
        {"link", "set", "vr-b", "up", "multicast", "on"},
        {"link", "add", "vr-wan", "type", "veth", "peer", "name", "vr-wan-peer"},
        {"addr", "add", "198.51.100.2/24", "dev", "vr-wan"},
        {"link", "set", "vr-wan", "up"},
        {"link", "set", "vr-wan-peer", "up"},
    };
    m_router->inside([&] {
        for (const QStringList& step : routerSide) {
            if (!runIp(step, &m_why)) {
                m_private = false;
                return;
            }
        }
    });
}

void UpnpNamespacesTest::cleanupTestCase()
{
    m_router.reset();
}

void UpnpNamespacesTest::init()
{
    if (!m_private)
        QSKIP(qPrintable(m_why));
    m_env.reset();
    m_env = std::make_unique<TestEnv>();
    // The real group, reachable only inside these namespaces.
    m_env->pointServices({{"upnpDiscovery", QStringLiteral("239.255.255.250:1900")}});
}

// The search goes to the group over the veth, the gateway answers from its
// own address, and the mapping names this side's real LAN address, chosen
// from the interfaces (no address given to the mapper).
void UpnpNamespacesTest::multicastSearchMapsThroughTheFakeGateway()
{
    FakeGateway* gw = nullptr;
    bool joined = false;
    m_router->inside([&] {
        gw = new FakeGateway(QStringLiteral("192.168.77.1"));
        joined = gw->joinSsdpGroup(QNetworkInterface::interfaceFromName(QStringLiteral("vr-b")));
    });
    const std::shared_ptr<void> release(nullptr, [&](void*) { m_router->inside([&] { delete gw; }); });
    QVERIFY(joined);

    upnp::Mapper m;
    QSignalSpy mapped(&m, &upnp::Mapper::mapped);
    QSignalSpy failed(&m, &upnp::Mapper::failed);
    m.start(40001, 6000);
    QVERIFY(waitUntil([&] { return mapped.size() + failed.size() > 0; }));
    QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().at(0).toString()));
    QCOMPARE(mapped.first().at(0).value<ushort>(), ushort(40001));
    QCOMPARE(mapped.first().at(1).value<QHostAddress>(), QHostAddress(QStringLiteral("203.0.113.9")));

    QList<QByteArray> group;
    m_router->inside([&] { group = gw->groupSearches(); });
    QCOMPARE(group.size(), 1);
    QCOMPARE(group.first(), QByteArray("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                                       "MAN: \"ssdp:discover\"\r\nMX: 2\r\n"
                                       "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n"));
    const QList<FixtureRequest> add = gw->soap("AddPortMapping");
    QCOMPARE(add.size(), 1);
    QVERIFY2(add.first().body.contains("<NewInternalClient>192.168.77.2</NewInternalClient>"),
             add.first().body.constData());

    m.removeMapping();
    QVERIFY(waitUntil([&] { return gw->soap("DeletePortMapping").size() == 1; }));
    QVERIFY(gw->soap("DeletePortMapping").first().body.contains("<NewExternalPort>40001</NewExternalPort>"));
}

// A real gateway program: found by the multicast search, its description
// read and its WAN service taken; with only a documentation address outside
// it refuses the mapping, which is the step after discovery and description.
void UpnpNamespacesTest::miniupnpdIsFoundAndDescribed()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("miniupnpd"),
                                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                            QStringLiteral("/usr/bin")});
    if (program.isEmpty())
        QSKIP("miniupnpd is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile conf(dir.filePath(QStringLiteral("miniupnpd.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("ext_ifname=vr-wan\n"
               "listening_ip=vr-b\n"
               "http_port=0\n"
               "enable_natpmp=no\n"
               "enable_upnp=yes\n"
               "secure_mode=yes\n"
               "uuid=3b1c7a52-6e0d-4f7a-9a1e-0f5d2c9e7b11\n"
               "allow 1024-65535 192.168.77.0/24 1024-65535\n"
               "deny 0-65535 0.0.0.0/0 0-65535\n");
    conf.close();

    QProcess* daemon = nullptr;
    bool listening = false;
    QByteArray log;
    m_router->inside([&] {
        daemon = new QProcess;
        daemon->setProcessChannelMode(QProcess::MergedChannels);
        daemon->start(program, {QStringLiteral("-d"), QStringLiteral("-f"), conf.fileName(), QStringLiteral("-P"),
                                dir.filePath(QStringLiteral("miniupnpd.pid"))});
        if (!daemon->waitForStarted(10000))
            return;
        QElapsedTimer clock;
        clock.start();
        while (!listening && clock.elapsed() < 30000 && daemon->state() == QProcess::Running) {
            daemon->waitForReadyRead(500);
            log += daemon->readAll();
            listening = log.contains("HTTP listening on port");
        }
    });
    const std::shared_ptr<void> release(nullptr, [&](void*) {
        m_router->inside([&] {
            daemon->terminate();
            if (!daemon->waitForFinished(10000))
                daemon->kill();
            daemon->waitForFinished(5000);
            delete daemon;
        });
    });
    QVERIFY2(listening, log.constData());

    // miniupnpd may hold its answer up to MX (2 s) seconds, past the
    // mapper's 1.8 s wait: a silent round is asked again.
    QString reason;
    for (int round = 0; round < 8 && (reason.isEmpty() || reason == kNoAnswer); ++round) {
        upnp::Mapper m;
        QSignalSpy mapped(&m, &upnp::Mapper::mapped);
        QSignalSpy failed(&m, &upnp::Mapper::failed);
        m.start(40002, 8000);
        QVERIFY(waitUntil([&] { return mapped.size() + failed.size() > 0; }));
        QVERIFY2(mapped.isEmpty(), "mapped through a gateway that has no public address");
        reason = failed.first().at(0).toString();
    }
    QVERIFY2(reason.startsWith(kRefused), qPrintable(reason));
}

VR_TEST_MAIN(UpnpNamespacesTest)
#include "tst_upnpnamespaces.moc"
