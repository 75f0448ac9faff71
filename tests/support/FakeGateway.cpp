/*
 * Answers UPnP discovery over UDP and serves the device description and the SOAP control over
 * HTTP. A search datagram gets a reply whose Location leads the client to /rootDesc.xml; the
 * control URL in that document leads it to the handler that routeControl() installs. The setters
 * for the mapping and the external address store a value and install the handler again, while the
 * SSDP settings are read afresh for each datagram. Requests are kept on both sides, so a test can
 * look at what the client sent.
 */
#include "tests/support/FakeGateway.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>

FakeGateway::FakeGateway(const QString& address, QObject* parent)
    : QObject(parent)
    , m_http(address)
    , m_ssdp(new QUdpSocket(this))
{
    // Port 0 lets the system pick a free port, which ssdpHostPort() reads back, so several
    // gateways can run side by side.
    m_ssdp->bind(QHostAddress(address), 0);
    connect(m_ssdp, &QUdpSocket::readyRead, this, [this] { onSearch(m_ssdp); });
    // The HTTP server is already up here, since m_http is built in the initializer list; the
    // description URL needs its port.
    setDescription(QByteArray(), "/ctl/IPConn", true);
}

FakeGateway::~FakeGateway() = default;

QString FakeGateway::ssdpHostPort() const
{
    return QStringLiteral("%1:%2").arg(m_ssdp->localAddress().toString()).arg(m_ssdp->localPort());
}

QList<FixtureRequest> FakeGateway::soap(const QByteArray& action) const
{
    QList<FixtureRequest> out;
    for (const FixtureRequest& r : m_http.requests()) {
        // The action stands between "#" and the closing quote of the header value. Matching both
        // ends keeps an action whose name merely starts with the wanted one out of the list.
        if (r.method == "POST" && r.header("SOAPACTION").contains("#" + action + "\""))
            out.append(r);
    }
    return out;
}

bool FakeGateway::joinSsdpGroup(const QNetworkInterface& iface)
{
    const QHostAddress group(QStringLiteral("239.255.255.250"));
    // A repeated call replaces the earlier group socket; deleting it also ends its signal
    // connection and its group membership.
    delete m_group;
    m_group = new QUdpSocket(this);
    // Sharing the port lets this socket bind beside others on 1900 that share it too.
    if (!m_group->bind(QHostAddress(QHostAddress::AnyIPv4), 1900, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)
        || !m_group->joinMulticastGroup(group, iface))
        return false;
    connect(m_group, &QUdpSocket::readyRead, this, [this] { onSearch(m_group); });
    return true;
}

void FakeGateway::onSearch(QUdpSocket* socket)
{
    // One readyRead may stand for several datagrams, so the queue is emptied each time.
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram d = socket->receiveDatagram();
        m_searches.append(d.data());
        if (socket == m_group)
            m_groupSearches.append(d.data());
        // Silence only suppresses the reply; the search has been recorded by now and still shows
        // up in searches().
        if (m_silent)
            continue;
        const QByteArray location = m_location.isEmpty() ? descriptionUrl().toLatin1() : m_location;
        const QByteArray reply = "HTTP/1.1 200 OK\r\n"
                                 "CACHE-CONTROL: max-age=120\r\n"
                                 "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
                                 "USN: uuid:fake-gateway::urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
                                 "EXT:\r\n"
                                 "SERVER: Linux UPnP/1.1 FakeGateway/1.0\r\n"
                                 "Location: " + location + "\r\n"
                                 "\r\n";
        const QHostAddress to = d.senderAddress();
        const quint16 port = quint16(d.senderPort());
        if (m_delayMs > 0) {
            // joinSsdpGroup() may delete the group socket while a late reply is pending. The
            // guarded pointer then turns null and the reply is dropped. The timer has this object
            // as its context, so it does not fire after the gateway is gone.
            QPointer<QUdpSocket> from(socket);
            QTimer::singleShot(m_delayMs, this, [from, reply, to, port] {
                if (from)
                    from->writeDatagram(reply, to, port);
            });
        } else {
            socket->writeDatagram(reply, to, port);
        }
    }
}

void FakeGateway::setDescription(const QByteArray& urlBase, const QByteArray& controlUrl, bool commonConfigFirst,
                                 const QByteArray& serviceType)
{
    QByteArray services;
    // With this service in front, a client that takes the first controlURL it meets ends up at
    // /ctl/CmnIfCfg instead of the connection service, and the mistake becomes visible.
    if (commonConfigFirst) {
        services += "<service><serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>"
                    "<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>"
                    "<controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL>"
                    "<SCPDURL>/WANCfg.xml</SCPDURL></service>";
    }
    services += "<service><serviceType>" + serviceType + "</serviceType>"
                "<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>"
                "<controlURL>" + controlUrl + "</controlURL><eventSubURL>/evt/IPConn</eventSubURL>"
                "<SCPDURL>/WANIPCn.xml</SCPDURL></service>";
    const QByteArray xml = "<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
                           "<specVersion><major>1</major><minor>1</minor></specVersion>"
                           + (urlBase.isEmpty() ? QByteArray() : "<URLBase>" + urlBase + "</URLBase>")
                           + "<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>"
                             "<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>"
                             "<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1"
                             "</deviceType><serviceList>" + services + "</serviceList></device></deviceList>"
                             "</device></deviceList></device></root>";
    m_http.route(QStringLiteral("/rootDesc.xml"), FixtureRoute::bytes(xml, "text/xml"));
    // The control path that a relative URL resolves to.
    const QUrl resolved = QUrl(urlBase.isEmpty() ? descriptionUrl() : QString::fromLatin1(urlBase))
                              .resolved(QUrl(QString::fromLatin1(controlUrl)));
    m_controlPath = resolved.path().toLatin1();
    routeControl();
}

void FakeGateway::setDescriptionRoute(const FixtureRoute& route)
{
    m_http.route(QStringLiteral("/rootDesc.xml"), route);
}

QByteArray FakeGateway::fault()
{
    return "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault>"
           "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
           "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>718</errorCode>"
           "<errorDescription>ConflictInMappingEntry</errorDescription></UPnPError></detail></s:Fault>"
           "</s:Body></s:Envelope>\r\n";
}

void FakeGateway::setRefuseMapping(bool on)
{
    m_refuse = on;
    routeControl();
}

void FakeGateway::setExternalAddress(const QByteArray& address)
{
    m_external = address;
    routeControl();
}

void FakeGateway::routeControl()
{
    // The handler runs on the server's connection threads, so it gets copies and touches no member
    // of this object. A changed setting therefore takes effect only when this method installs a
    // new handler.
    const bool refuse = m_refuse;
    const QByteArray external = m_external;
    m_http.route(QString::fromLatin1(m_controlPath), FixtureRoute::handler([refuse, external](const FixtureRequest& r) {
        const QByteArray action = r.header("SOAPACTION");
        FixtureResponse out;
        out.contentType = "text/xml; charset=\"utf-8\"";
        const QByteArray head = "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/"
                                "envelope/\" s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
        if (action.contains("#AddPortMapping") || action.contains("#DeletePortMapping")) {
            // Refusal covers removing a mapping as well as adding one.
            if (refuse) {
                out.status = 500;
                out.body = fault();
            } else {
                const QByteArray name = action.contains("#Add") ? "AddPortMapping" : "DeletePortMapping";
                out.body = head + "<u:" + name + "Response xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\"/>"
                           "</s:Body></s:Envelope>\r\n";
            }
        } else if (action.contains("#GetExternalIPAddress")) {
            // An empty address stands for a gateway that cannot tell its external address.
            if (external.isEmpty()) {
                out.status = 500;
                out.body = fault();
            } else {
                out.body = head + "<u:GetExternalIPAddressResponse xmlns:u=\"urn:schemas-upnp-org:service:"
                                  "WANIPConnection:1\"><NewExternalIPAddress>" + external
                           + "</NewExternalIPAddress></u:GetExternalIPAddressResponse></s:Body></s:Envelope>\r\n";
            }
        } else {
            // Other actions get a fault body too, but under 401, which tells them apart from a
            // refused mapping with its 500.
            out.status = 401;
            out.body = fault();
        }
        return out;
    }));
}
