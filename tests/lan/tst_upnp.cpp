/*
 * Runs upnp::Mapper through search, description fetch and SOAP calls, then compares what the
 * gateway recorded and what the mapper signalled with exact expectations. A case sets up its
 * gateway first, attaches signal spies to a new mapper, and only then calls mapWith(), which
 * directs discovery to that gateway and starts the mapper. Results arrive through the event loop,
 * so the cases spin it with waitUntil(). Where an outcome must come once only, the case keeps the
 * loop running after the first signal, so that a duplicate would be counted.
 */
#include "lan/UpnpMapper.h"
#include "tests/support/FakeGateway.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

// The port mapper against a fake gateway on loopback (SSDP by unicast).
class UpnpTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void exactSearchAndSoap();
    void externalAddress_data();
    void externalAddress();
    void controlUrlResolution_data();
    void controlUrlResolution();
    void silenceFailsAfterTheSearchWait();
    void hangingDescriptionHitsTheOverallLimit();
    void secondStartReportsOnly();
    void lateReplyIsIgnored();
    void refusedAnswers_data();
    void refusedAnswers();
    void removeMappingDeletesOnce();

private:
    // Starts the mapper and returns at once, with true on every path; success or failure shows up
    // later in the mapped and failed signals.
    bool mapWith(FakeGateway& gw, upnp::Mapper& m, int limitMs = 6000);
    std::unique_ptr<TestEnv> m_env;
};

namespace {

// Spins the event loop while polling f, so replies and timers are delivered during the wait.
// Returns false on timeout, which is why callers wrap it in QVERIFY. The default of 10 s outlasts
// the 3 s, 6 s and 8 s limits used here; the case with a 30 s limit passes its own wait.
bool waitUntil(const std::function<bool()>& f, int ms = 10000)
{
    return QTest::qWaitFor(f, ms);
}

// Handed to the mapper explicitly, so the NewInternalClient value in the SOAP body does not depend
// on the machine's interfaces.
const QHostAddress kClient("192.168.77.2");

} // namespace

void UpnpTest::init()
{
    // Destroys the old environment before the next is built; assigning alone would construct the
    // new one while the old still exists.
    m_env.reset();
    m_env = std::make_unique<TestEnv>();
}

bool UpnpTest::mapWith(FakeGateway& gw, upnp::Mapper& m, int limitMs)
{
    // Must come before start(), so that the search goes to this gateway.
    m_env->pointServices({{"upnpDiscovery", gw.ssdpHostPort()}});
    m.setInternalClient(kClient);
    m.start(40001, limitMs);
    return true;
}

void UpnpTest::exactSearchAndSoap()
{
    FakeGateway gw;
    upnp::Mapper m;
    QSignalSpy mapped(&m, &upnp::Mapper::mapped);
    mapWith(gw, m);
    QVERIFY(waitUntil([&] { return mapped.size() == 1; }));
    QCOMPARE(gw.searches().size(), 1);
    // Compared byte for byte: HOST carries the configured unicast target, and the empty line at
    // the end closes the request.
    QCOMPARE(gw.searches().first(), "M-SEARCH * HTTP/1.1\r\nHOST: " + gw.ssdpHostPort().toLatin1()
                                        + "\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
                                          "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n");
    const QString type = QStringLiteral("urn:schemas-upnp-org:service:WANIPConnection:1");
    const FixtureRequest desc = gw.http().requests().first();
    QCOMPARE(desc.path, QStringLiteral("/rootDesc.xml"));
    QCOMPARE(desc.header("User-Agent"), QByteArray("VelmarRivivizi/1.0 UPnP/1.1"));
    const QList<FixtureRequest> add = gw.soap("AddPortMapping");
    QCOMPARE(add.size(), 1);
    QCOMPARE(add.first().path, QStringLiteral("/ctl/IPConn"));
    QCOMPARE(add.first().header("Content-Type"), QByteArray("text/xml; charset=\"utf-8\""));
    // The quotes are part of the header value: service type, then #, then the action name.
    QCOMPARE(add.first().header("SOAPACTION"), "\"" + type.toLatin1() + "#AddPortMapping\"");
    QCOMPARE(add.first().header("User-Agent"), QByteArray("VelmarRivivizi/1.0 UPnP/1.1"));
    // The whole body is compared, so element order and line endings count too. The one port given
    // to start() serves as both external and internal port. A lease of 0 asks for a mapping
    // without expiry, so it stays until it is deleted.
    QCOMPARE(add.first().body,
             QByteArray("<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                        "<u:AddPortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
                        "<NewRemoteHost></NewRemoteHost><NewExternalPort>40001</NewExternalPort>"
                        "<NewProtocol>UDP</NewProtocol><NewInternalPort>40001</NewInternalPort>"
                        "<NewInternalClient>192.168.77.2</NewInternalClient><NewEnabled>1</NewEnabled>"
                        "<NewPortMappingDescription>VelmarRivivizi P2P</NewPortMappingDescription>"
                        "<NewLeaseDuration>0</NewLeaseDuration></u:AddPortMapping></s:Body></s:Envelope>\r\n"));
    // No further wait is needed: the address query has to be made before mapped is emitted, since
    // the signal carries its result as second argument.
    const QList<FixtureRequest> ext = gw.soap("GetExternalIPAddress");
    QCOMPARE(ext.size(), 1);
    // None of our own (Qt may add its default).
    QVERIFY(!ext.first().header("User-Agent").startsWith("VelmarRivivizi"));
    QCOMPARE(ext.first().body,
             QByteArray("<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                        "<u:GetExternalIPAddress xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
                        "</u:GetExternalIPAddress></s:Body></s:Envelope>\r\n"));
    // The common-interface service listed first is passed over.
    for (const FixtureRequest& r : gw.http().requests())
        QVERIFY(r.path != QLatin1String("/ctl/CmnIfCfg"));
    QCOMPARE(mapped.first().at(0).value<ushort>(), ushort(40001));
}

// An empty expected value stands for a null address. A failed query or an unusable answer costs
// only the address; the mapping itself still counts as successful.
void UpnpTest::externalAddress_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("expected");
    QTest::newRow("reported") << QByteArray("203.0.113.9") << "203.0.113.9";
    QTest::newRow("fault") << QByteArray() << "";
    QTest::newRow("loopback refused") << QByteArray("127.0.0.1") << "";
    QTest::newRow("not an address") << QByteArray("router") << "";
}

void UpnpTest::externalAddress()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, expected);
    FakeGateway gw;
    gw.setExternalAddress(answer);
    upnp::Mapper m;
    QSignalSpy mapped(&m, &upnp::Mapper::mapped);
    QSignalSpy failed(&m, &upnp::Mapper::failed);
    mapWith(gw, m);
    // Waits for either signal, so an unwanted failure ends the wait at once and is caught by the
    // next check instead of a timeout.
    QVERIFY(waitUntil([&] { return mapped.size() + failed.size() > 0; }));
    QCOMPARE(failed.size(), 0);
    const QHostAddress ip = mapped.first().at(1).value<QHostAddress>();
    QCOMPARE(ip, expected.isEmpty() ? QHostAddress() : QHostAddress(expected));
}

// A relative control URL is joined to URLBase when there is one: /base/ plus ctl/IPConn gives
// /base/ctl/IPConn. Without it the description's own location is the base, giving /ctl/IPConn. A
// leading slash replaces the base path altogether.
void UpnpTest::controlUrlResolution_data()
{
    QTest::addColumn<bool>("withBase");
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<QString>("path");
    QTest::newRow("relative, URLBase") << true << QByteArray("ctl/IPConn") << "/base/ctl/IPConn";
    QTest::newRow("relative, against the location") << false << QByteArray("ctl/IPConn") << "/ctl/IPConn";
    QTest::newRow("absolute path") << true << QByteArray("/upnp/control") << "/upnp/control";
}

void UpnpTest::controlUrlResolution()
{
    QFETCH(bool, withBase);
    QFETCH(QByteArray, control);
    QFETCH(QString, path);
    FakeGateway gw;
    // Uses the PPP service type, so these rows also show that the mapper accepts it besides
    // WANIPConnection.
    gw.setDescription(withBase ? gw.http().url("/base/").toLatin1() : QByteArray(), control, true,
                      "urn:schemas-upnp-org:service:WANPPPConnection:1");
    upnp::Mapper m;
    QSignalSpy mapped(&m, &upnp::Mapper::mapped);
    mapWith(gw, m);
    QVERIFY(waitUntil([&] { return mapped.size() == 1; }));
    QCOMPARE(gw.soap("AddPortMapping").first().path, path);
}

void UpnpTest::silenceFailsAfterTheSearchWait()
{
    FakeGateway gw;
    gw.setSsdpSilent(true);
    upnp::Mapper m;
    QSignalSpy failed(&m, &upnp::Mapper::failed);
    QElapsedTimer clock;
    clock.start();
    // The overall limit is far off, so the failure can only come from the
    // 1.8 s search wait, however late a loaded machine delivers it.
    mapWith(gw, m, 30000);
    QVERIFY(waitUntil([&] { return failed.size() > 0; }, 30000));
    // The lower bound sits just under 1.8 s to allow for an early timer; the upper one stays below
    // the 30 s limit, which therefore cannot be the cause.
    QVERIFY2(clock.elapsed() >= 1750 && clock.elapsed() < 25000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(failed.first().first().toString(), QStringLiteral("路由器未开启 UPnP，已跳过自动端口映射"));
    QTest::qWait(3000);
    QCOMPARE(failed.size(), 1);
}

void UpnpTest::hangingDescriptionHitsTheOverallLimit()
{
    FakeGateway gw;
    // Headers are held back for 20 s, so the request is still open when the 3 s limit runs out.
    gw.setDescriptionRoute(FixtureRoute::bytes("<root/>", "text/xml").delayHeaders(20000));
    upnp::Mapper m;
    QSignalSpy failed(&m, &upnp::Mapper::failed);
    QElapsedTimer clock;
    clock.start();
    mapWith(gw, m, 3000);
    // Five percent of 3000 ms is 150 ms, so 2850 ms is the earliest expected; 2700 leaves some
    // margin.
    QVERIFY(waitUntil([&] { return failed.size() > 0; }));
    // Coarse timers may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= 2700, qPrintable(QString::number(clock.elapsed())));
    // The text differs from the one for a silent search, because here the gateway did answer the
    // search.
    QCOMPARE(failed.first().first().toString(), QStringLiteral("路由器无 UPnP 响应，已跳过自动端口映射"));
    // Only the description was requested: no retry and no SOAP call.
    QCOMPARE(gw.http().requestCount(), 1);
    QTest::qWait(300);
    QCOMPARE(failed.size(), 1);
}

void UpnpTest::secondStartReportsOnly()
{
    FakeGateway gw;
    upnp::Mapper m;
    QSignalSpy mapped(&m, &upnp::Mapper::mapped);
    QSignalSpy failed(&m, &upnp::Mapper::failed);
    mapWith(gw, m);
    // Called before the event loop has run again, so the first start has had no chance to report.
    // The different port shows which start the signal belongs to.
    m.start(40002, 6000);
    QVERIFY(waitUntil([&] { return mapped.size() > 0; }));
    // Longer than the 1.8 s search wait, so a timer left over from the first start would have
    // fired by now.
    QTest::qWait(2500);
    QCOMPARE(mapped.size(), 1);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(mapped.first().at(0).value<ushort>(), ushort(40002));
}

void UpnpTest::lateReplyIsIgnored()
{
    FakeGateway gw;
    // The reply comes after the 1.8 s search wait but well inside the 8 s overall limit.
    gw.setSsdpDelayMs(2500);
    upnp::Mapper m;
    QSignalSpy failed(&m, &upnp::Mapper::failed);
    mapWith(gw, m, 8000);
    QVERIFY(waitUntil([&] { return failed.size() > 0; }));
    QCOMPARE(failed.first().first().toString(), QStringLiteral("路由器未开启 UPnP，已跳过自动端口映射"));
    // Failure at about 1.8 s plus 1.5 s reaches about 3.3 s, past the reply at 2.5 s. Had the
    // mapper followed it, a description request would be counted below.
    QTest::qWait(1500);
    QCOMPARE(gw.http().requestCount(), 0);
    QCOMPARE(failed.size(), 1);
}

// The kind column selects the branch in refusedAnswers(). Only the start of the reason is
// compared, as some texts go on with a detail after the colon. An unacceptable LOCATION gives the
// same reason as no answer at all.
void UpnpTest::refusedAnswers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reasonStart");
    QTest::newRow("LOCATION on another machine") << 0 << "路由器未开启 UPnP";
    QTest::newRow("file LOCATION") << 1 << "路由器未开启 UPnP";
    QTest::newRow("10 MiB description") << 2 << "读取路由器描述失败：";
    QTest::newRow("control URL elsewhere") << 3 << "路由器未提供端口映射服务";
    QTest::newRow("no WAN connection service") << 4 << "路由器未提供端口映射服务";
    QTest::newRow("SOAP fault") << 5 << "端口映射被路由器拒绝：";
    QTest::newRow("description not found") << 6 << "读取路由器描述失败：";
}

void UpnpTest::refusedAnswers()
{
    QFETCH(int, kind);
    QFETCH(QString, reasonStart);
    FakeGateway gw;
    // A second server on another loopback address that answers any path, so a request wrongly sent
    // there would be counted.
    FixtureServer elsewhere(QStringLiteral("127.0.0.2"));
    elsewhere.routePrefix("/", FixtureRoute::bytes("<root/>", "text/xml"));
    switch (kind) {
    case 0: gw.setLocation(elsewhere.url("/rootDesc.xml").toLatin1()); break;
    case 1: gw.setLocation("file:///etc/passwd"); break;
    case 2: gw.setDescriptionRoute(FixtureRoute::bytes(QByteArray(10 * 1024 * 1024, ' '), "text/xml")); break;
    case 3: gw.setDescription(QByteArray(), elsewhere.url("/ctl").toLatin1(), false); break;
    case 4: gw.setDescription(QByteArray(), "/ctl", false, "urn:schemas-upnp-org:service:Layer3Forwarding:1"); break;
    case 5: gw.setRefuseMapping(true); break;
    case 6: gw.setDescriptionRoute(FixtureRoute::status(404)); break;
    }
    upnp::Mapper m;
    QSignalSpy mapped(&m, &upnp::Mapper::mapped);
    QSignalSpy failed(&m, &upnp::Mapper::failed);
    mapWith(gw, m);
    QVERIFY(waitUntil([&] { return failed.size() > 0; }));
    QVERIFY2(failed.first().first().toString().startsWith(reasonStart), qPrintable(failed.first().first().toString()));
    QCOMPARE(mapped.size(), 0);
    // Neither a LOCATION nor a control URL on another host may be contacted, not even once.
    QCOMPARE(elsewhere.requestCount(), 0);
}

void UpnpTest::removeMappingDeletesOnce()
{
    FakeGateway gw;
    upnp::Mapper m;
    QSignalSpy mapped(&m, &upnp::Mapper::mapped);
    m.removeMapping();   // nothing mapped yet: nothing sent
    mapWith(gw, m);
    QVERIFY(waitUntil([&] { return mapped.size() == 1; }));
    // The request is still under way when stop() follows, as the event loop has not run in
    // between.
    m.removeMapping();
    m.stop();            // does not cancel it
    m.removeMapping();   // once only
    QVERIFY(waitUntil([&] { return gw.soap("DeletePortMapping").size() == 1; }));
    // Leaves time for a second deletion to arrive before the requests are counted.
    QTest::qWait(300);
    const QList<FixtureRequest> del = gw.soap("DeletePortMapping");
    QCOMPARE(del.size(), 1);
    QCOMPARE(del.first().path, QStringLiteral("/ctl/IPConn"));
    // A mapping is identified by remote host, external port and protocol, so these must match the
    // values sent in AddPortMapping.
    QVERIFY(del.first().body.contains("<u:DeletePortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
                                      "<NewRemoteHost></NewRemoteHost><NewExternalPort>40001</NewExternalPort>"
                                      "<NewProtocol>UDP</NewProtocol></u:DeletePortMapping>"));
}

VR_TEST_MAIN(UpnpTest)
#include "tst_upnp.moc"
