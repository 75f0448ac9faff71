#pragma once

#include "lan/HostAddressMetaType.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkReply;
class QTimer;
class QUdpSocket;

namespace upnp {

// Asks the home router to forward a UDP port to this machine (UPnP IGD):
// SSDP search, device description, AddPortMapping, GetExternalIPAddress,
// all within one overall time limit; one signal per attempt.
//
// What the network answers is outside input: a LOCATION counts only as an
// http address on the machine that sent the SSDP reply, the control address
// must be http on that same machine, and answers are read only up to a size
// (description 256 KiB, SOAP 64 KiB).
class Mapper : public QObject {
    Q_OBJECT
public:
    static constexpr int kSearchWaitMs = 1800;
    static constexpr int kRemoveWaitMs = 1500;
    static constexpr qint64 kMaxDescriptionBytes = 256 * 1024;
    static constexpr qint64 kMaxSoapBytes = 64 * 1024;

    explicit Mapper(QObject* parent = nullptr);
    ~Mapper() override;

    // Cancels any attempt and maps the port (same inside and outside, UDP).
    void start(quint16 port, int overallLimitMs);
    // Cancels the attempt without a signal.
    void stop();
    // Ends the last mapping: one DeletePortMapping to the service that made
    // it, best effort within 1500 ms, no signal; stop() does not cancel it.
    void removeMapping();

    // For tests: the address to map to instead of the first private IPv4
    // address of an active interface.
    void setInternalClient(const QHostAddress& address) { m_internalOverride = address; }

    static QByteArray searchRequest();
    static QByteArray soapBody(const QString& action, const QString& serviceType, const QByteArray& arguments);

signals:
    void mapped(ushort externalPort, QHostAddress externalIp);
    void failed(QString reason);

private:
    void finish(bool ok, const QString& reason = QString());
    void onSsdpReply();
    void fetchDescription(const QUrl& location);
    void onDescription();
    void addPortMapping();
    void onMappingReply();
    void queryExternalAddress();
    void onExternalAddressReply();
    QNetworkReply* post(const QString& action, const QByteArray& arguments, bool userAgent);
    void watchSize(QNetworkReply* reply, qint64 limit);
    QHostAddress internalClient() const;

    QNetworkAccessManager m_network;
    QUdpSocket* m_ssdp = nullptr;
    QTimer* m_overall = nullptr;
    QTimer* m_search = nullptr;
    QNetworkReply* m_pending = nullptr;
    QUrl m_controlUrl;
    QString m_serviceType;
    QHostAddress m_gateway;   // the machine that answered the search
    QHostAddress m_externalAddress;
    quint16 m_port = 0;
    bool m_done = true;
    QHostAddress m_internalOverride;
    // The last mapping made, for removeMapping.
    QUrl m_mappedControlUrl;
    QString m_mappedServiceType;
    quint16 m_mappedPort = 0;
};

} // namespace upnp
