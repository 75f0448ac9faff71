#pragma once

#include "tests/support/FixtureServer.h"

#include <QByteArray>
#include <QList>
#include <QObject>

class QNetworkInterface;
class QUdpSocket;

// A home router's UPnP gateway for tests: an SSDP responder (UDP) that
// answers M-SEARCH with a LOCATION, and the device description and SOAP
// control on a FixtureServer, all on one loopback address.
//
//   FakeGateway gw;                                         // 127.0.0.1
//   env.pointServices({{"upnpDiscovery", gw.ssdpHostPort()}});
//   gw.setExternalAddress("203.0.113.9");
//
// The SSDP side runs on the thread that made it; the HTTP side on the
// fixture server's threads.
class FakeGateway : public QObject {
    Q_OBJECT
public:
    explicit FakeGateway(const QString& address = QStringLiteral("127.0.0.1"), QObject* parent = nullptr);
    ~FakeGateway() override;

    QString ssdpHostPort() const;
    // Also listens on the SSDP group (239.255.255.250:1900) on one interface,
    // as a router on a real network does; for tests inside a network
    // namespace of their own. False when the group cannot be joined.
    bool joinSsdpGroup(const QNetworkInterface& iface);
    FixtureServer& http() { return m_http; }
    QList<QByteArray> searches() const { return m_searches; }
    // The searches that came through the SSDP group.
    QList<QByteArray> groupSearches() const { return m_groupSearches; }
    // SOAP requests received, by action ("AddPortMapping", ...).
    QList<FixtureRequest> soap(const QByteArray& action) const;

    // SSDP: silent, late, or a LOCATION of your choosing (default: the description here).
    void setSsdpSilent(bool on) { m_silent = on; }
    void setSsdpDelayMs(int ms) { m_delayMs = ms; }
    void setLocation(const QByteArray& location) { m_location = location; }
    // Description layout: URLBase (empty: none), control URL, and a
    // WANCommonInterfaceConfig service listed first.
    void setDescription(const QByteArray& urlBase, const QByteArray& controlUrl, bool commonConfigFirst,
                        const QByteArray& serviceType = "urn:schemas-upnp-org:service:WANIPConnection:1");
    // Replaces the description route (hanging, huge, ...).
    void setDescriptionRoute(const FixtureRoute& route);
    // AddPortMapping answers with a SOAP fault (HTTP 500) when refused.
    void setRefuseMapping(bool on);
    // GetExternalIPAddress answers this address; empty: a SOAP fault.
    void setExternalAddress(const QByteArray& address);

    QString descriptionUrl() const { return m_http.url(QStringLiteral("/rootDesc.xml")); }
    static QByteArray fault();

private:
    void onSearch(QUdpSocket* socket);
    void routeControl();

    FixtureServer m_http;
    QUdpSocket* m_ssdp = nullptr;
    QUdpSocket* m_group = nullptr;
    QList<QByteArray> m_searches;
    QList<QByteArray> m_groupSearches;
    bool m_silent = false;
    int m_delayMs = 0;
    QByteArray m_location;
    QByteArray m_controlPath = "/ctl/IPConn";
    bool m_refuse = false;
    QByteArray m_external = "203.0.113.9";
};
