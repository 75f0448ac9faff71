#include "lan/UpnpMapper.h"

#include "foundation/ErrorText.h"
#include "foundation/OutsideServices.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QTimer>
#include <QUdpSocket>
#include <QXmlStreamReader>

namespace upnp {
namespace {

const char kUserAgent[] = "VelmarRivivizi/1.0 UPnP/1.1";
const char kGatewayType[] = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";

// The SSDP target ("239.255.255.250:1900" unless the table points elsewhere).
bool discoveryTarget(QHostAddress* address, quint16* port, QString* text)
{
    const QString value = services::values(services::Service::UpnpDiscovery).value(0);
    const int colon = value.lastIndexOf(QLatin1Char(':'));
    *text = value;
    *port = quint16(value.mid(colon + 1).toUShort());
    return colon > 0 && address->setAddress(value.left(colon)) && *port != 0;
}

bool isPrivate(quint32 a)
{
    return (a >> 24) == 10 || (a >> 20) == (172u << 4 | 1u) || (a >> 16) == (192u << 8 | 168u);
}

// An http address on the given machine (its host an IP literal equal to it).
bool isHttpOn(const QUrl& url, const QHostAddress& machine)
{
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("http"))
        return false;
    QHostAddress host;
    return host.setAddress(url.host()) && host.isEqual(machine, QHostAddress::ConvertV4MappedToIPv4);
}

QNetworkRequest soapRequest(const QUrl& controlUrl, const QString& serviceType, const QString& action, bool userAgent)
{
    QNetworkRequest r(controlUrl);
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/xml; charset=\"utf-8\""));
    if (userAgent)
        r.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent));
    r.setRawHeader("SOAPACTION", "\"" + serviceType.toUtf8() + "#" + action.toLatin1() + "\"");
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return r;
}

} // namespace

Mapper::Mapper(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<QHostAddress>("QHostAddress");
}

Mapper::~Mapper()
{
    stop();
}

QByteArray Mapper::searchRequest()
{
    QHostAddress address;
    quint16 port = 0;
    QString target;
    discoveryTarget(&address, &port, &target);
    return "M-SEARCH * HTTP/1.1\r\n"
           "HOST: " + target.toLatin1() + "\r\n"
           "MAN: \"ssdp:discover\"\r\n"
           "MX: 2\r\n"
           "ST: " + QByteArray(kGatewayType) + "\r\n"
           "\r\n";
}

QByteArray Mapper::soapBody(const QString& action, const QString& serviceType, const QByteArray& arguments)
{
    return "<?xml version=\"1.0\"?>\r\n"
           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
           "<s:Body><u:" + action.toLatin1() + " xmlns:u=\"" + serviceType.toHtmlEscaped().toUtf8() + "\">"
           + arguments + "</u:" + action.toLatin1() + "></s:Body></s:Envelope>\r\n";
}

void Mapper::stop()
{
    m_done = true;
    delete m_overall;
    m_overall = nullptr;
    delete m_search;
    m_search = nullptr;
    if (m_pending) {
        m_pending->disconnect(this);
        m_pending->abort();
        m_pending->deleteLater();
        m_pending = nullptr;
    }
    if (m_ssdp) {
        m_ssdp->close();
        m_ssdp->deleteLater();
        m_ssdp = nullptr;
    }
}

void Mapper::finish(bool ok, const QString& reason)
{
    if (m_done)
        return;
    m_done = true;
    if (m_overall)
        m_overall->stop();
    if (m_search)
        m_search->stop();
    if (m_pending) {
        m_pending->disconnect(this);
        m_pending->abort();
        m_pending->deleteLater();
        m_pending = nullptr;
    }
    if (ok) {
        m_mappedControlUrl = m_controlUrl;
        m_mappedServiceType = m_serviceType;
        m_mappedPort = m_port;
        emit mapped(m_port, m_externalAddress);
    } else {
        emit failed(reason);
    }
}

void Mapper::start(quint16 port, int overallLimitMs)
{
    stop();
    m_port = port;
    m_done = false;
    m_controlUrl = QUrl();
    m_serviceType.clear();
    m_externalAddress = QHostAddress();
    m_gateway = QHostAddress();
    m_overall = new QTimer(this);
    m_overall->setSingleShot(true);
    connect(m_overall, &QTimer::timeout, this, [this] {
        if (!m_done)
            finish(false, QStringLiteral("路由器无 UPnP 响应，已跳过自动端口映射"));
    });
    m_overall->start(overallLimitMs);
    m_ssdp = new QUdpSocket(this);
    if (!m_ssdp->bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
        finish(false, QStringLiteral("无法创建 SSDP 套接字"));
        return;
    }
    QHostAddress target;
    quint16 targetPort = 0;
    QString text;
    if (discoveryTarget(&target, &targetPort, &text))
        m_ssdp->writeDatagram(searchRequest(), target, targetPort);
    connect(m_ssdp, &QUdpSocket::readyRead, this, &Mapper::onSsdpReply);
    m_search = new QTimer(this);
    m_search->setSingleShot(true);
    connect(m_search, &QTimer::timeout, this, [this] {
        if (!m_done && m_controlUrl.isEmpty())
            finish(false, QStringLiteral("路由器未开启 UPnP，已跳过自动端口映射"));
    });
    m_search->start(kSearchWaitMs);
}

void Mapper::onSsdpReply()
{
    while (m_ssdp && m_ssdp->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_ssdp->receiveDatagram(8192);
        if (m_done)
            continue;
        QByteArray bytes = d.data();
        const int zero = bytes.indexOf('\0');
        if (zero >= 0)
            bytes.truncate(zero);
        const QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
        QString location;
        for (const QString& line : lines) {
            if (line.left(9).compare(QLatin1String("LOCATION:"), Qt::CaseInsensitive) == 0) {
                location = line.mid(9).trimmed();
                break;
            }
        }
        const QUrl url(location, QUrl::StrictMode);
        // Only the machine that answered may be asked, and only over http.
        if (location.isEmpty() || !isHttpOn(url, d.senderAddress()))
            continue;
        m_gateway = QHostAddress(url.host());
        if (m_search)
            m_search->stop();
        m_ssdp->disconnect(this);
        fetchDescription(url);
        return;
    }
}

void Mapper::watchSize(QNetworkReply* reply, qint64 limit)
{
    reply->setProperty("tooLarge", false);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64) {
        if (received > limit) {
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
}

void Mapper::fetchDescription(const QUrl& location)
{
    QNetworkRequest r(location);
    r.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent));
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_pending = m_network.get(r);
    watchSize(m_pending, kMaxDescriptionBytes);
    connect(m_pending, &QNetworkReply::finished, this, &Mapper::onDescription);
}

void Mapper::onDescription()
{
    QNetworkReply* reply = m_pending;
    m_pending = nullptr;
    reply->deleteLater();
    if (m_done)
        return;
    if (reply->property("tooLarge").toBool()) {
        finish(false, QStringLiteral("读取路由器描述失败：") + QStringLiteral("描述超过 256 KiB"));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        finish(false, QStringLiteral("读取路由器描述失败：") + util::networkFailureText(reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->url().host()));
        return;
    }
    const QUrl location = reply->url();
    QUrl base = location;
    QXmlStreamReader xml(reply->readAll());
    QString type, control;
    bool inService = false;
    bool taken = false;
    while (!xml.atEnd() && !taken) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringRef name = xml.name();
            if (name == QLatin1String("URLBase")) {
                const QString text = xml.readElementText().trimmed();
                if (!text.isEmpty())
                    base = QUrl(text);
            } else if (name == QLatin1String("service")) {
                inService = true;
                type.clear();
                control.clear();
            } else if (inService && name == QLatin1String("serviceType")) {
                type = xml.readElementText().trimmed();
            } else if (inService && name == QLatin1String("controlURL")) {
                control = xml.readElementText().trimmed();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("service")) {
            inService = false;
            if (!control.isEmpty()
                && (type.contains(QLatin1String("WANIPConnection")) || type.contains(QLatin1String("WANPPPConnection"))))
                taken = true;
        }
    }
    if (!taken) {
        finish(false, QStringLiteral("路由器未提供端口映射服务"));
        return;
    }
    const QUrl controlUrl = base.resolved(QUrl(control));
    // The control address must stay on the gateway that answered, over http.
    if (!isHttpOn(controlUrl, m_gateway)) {
        finish(false, QStringLiteral("路由器未提供端口映射服务"));
        return;
    }
    m_controlUrl = controlUrl;
    m_serviceType = type;
    addPortMapping();
}

QHostAddress Mapper::internalClient() const
{
    if (!m_internalOverride.isNull())
        return m_internalOverride;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress a = entry.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && isPrivate(a.toIPv4Address()))
                return a;
        }
    }
    return QHostAddress();
}

QNetworkReply* Mapper::post(const QString& action, const QByteArray& arguments, bool userAgent)
{
    QNetworkReply* reply = m_network.post(soapRequest(m_controlUrl, m_serviceType, action, userAgent),
                                          soapBody(action, m_serviceType, arguments));
    watchSize(reply, kMaxSoapBytes);
    return reply;
}

void Mapper::addPortMapping()
{
    const QHostAddress client = internalClient();
    if (client.isNull()) {
        finish(false, QStringLiteral("没有可用的内网地址"));
        return;
    }
    const QByteArray port = QByteArray::number(m_port);
    const QByteArray arguments = "<NewRemoteHost></NewRemoteHost>"
                                 "<NewExternalPort>" + port + "</NewExternalPort>"
                                 "<NewProtocol>UDP</NewProtocol>"
                                 "<NewInternalPort>" + port + "</NewInternalPort>"
                                 "<NewInternalClient>" + client.toString().toLatin1() + "</NewInternalClient>"
                                 "<NewEnabled>1</NewEnabled>"
                                 "<NewPortMappingDescription>VelmarRivivizi P2P</NewPortMappingDescription>"
                                 "<NewLeaseDuration>0</NewLeaseDuration>";
    m_pending = post(QStringLiteral("AddPortMapping"), arguments, true);
    connect(m_pending, &QNetworkReply::finished, this, &Mapper::onMappingReply);
}

void Mapper::onMappingReply()
{
    QNetworkReply* reply = m_pending;
    m_pending = nullptr;
    reply->deleteLater();
    if (m_done)
        return;
    if (reply->error() != QNetworkReply::NoError || reply->property("tooLarge").toBool()) {
        finish(false, QStringLiteral("端口映射被路由器拒绝：")
                          + (reply->property("tooLarge").toBool() ? QStringLiteral("回应过大") : util::networkFailureText(reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->url().host())));
        return;
    }
    queryExternalAddress();
}

void Mapper::queryExternalAddress()
{
    m_pending = post(QStringLiteral("GetExternalIPAddress"), QByteArray(), false);
    connect(m_pending, &QNetworkReply::finished, this, &Mapper::onExternalAddressReply);
}

void Mapper::onExternalAddressReply()
{
    QNetworkReply* reply = m_pending;
    m_pending = nullptr;
    reply->deleteLater();
    if (m_done)
        return;
    if (!reply->property("tooLarge").toBool()) {
        QXmlStreamReader xml(reply->readAll());
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("NewExternalIPAddress")) {
                QHostAddress a;
                if (a.setAddress(xml.readElementText().trimmed()) && !a.isNull() && !a.isLoopback())
                    m_externalAddress = a;
                break;
            }
        }
    }
    finish(true);
}

void Mapper::removeMapping()
{
    if (m_mappedPort == 0 || m_mappedControlUrl.isEmpty())
        return;
    const QString action = QStringLiteral("DeletePortMapping");
    const QByteArray arguments = "<NewRemoteHost></NewRemoteHost>"
                                 "<NewExternalPort>" + QByteArray::number(m_mappedPort) + "</NewExternalPort>"
                                 "<NewProtocol>UDP</NewProtocol>";
    QNetworkReply* reply = m_network.post(soapRequest(m_mappedControlUrl, m_mappedServiceType, action, true),
                                          soapBody(action, m_mappedServiceType, arguments));
    m_mappedPort = 0;
    // Best effort: whatever the answer, the reply goes within the wait.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    QTimer::singleShot(kRemoveWaitMs, reply, [reply] { reply->abort(); });
}

} // namespace upnp
