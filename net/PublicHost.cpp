#include "net/PublicHost.h"

#include "foundation/ErrorText.h"
#include "foundation/OutsideServices.h"

#include <QHostInfo>

namespace net {

bool isPublicAddress(const QHostAddress& address)
{
    if (address.isNull())
        return false;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) {
        const QHostAddress a(v4);
        const auto in = [&a](const char* network, int bits) {
            return a.isInSubnet(QHostAddress(QString::fromLatin1(network)), bits);
        };
        return !(in("0.0.0.0", 8) || in("127.0.0.0", 8) || in("169.254.0.0", 16) || in("10.0.0.0", 8)
                 || in("172.16.0.0", 12) || in("192.168.0.0", 16) || in("224.0.0.0", 4)
                 || in("255.255.255.255", 32));
    }
    const auto in = [&address](const char* network, int bits) {
        return address.isInSubnet(QHostAddress(QString::fromLatin1(network)), bits);
    };
    return !(address == QHostAddress(QHostAddress::AnyIPv6) || in("::1", 128) || in("fe80::", 10)
             || in("fc00::", 7) || in("ff00::", 8));
}

bool mayFetchOutsideFile(const QUrl& url, QString* why)
{
    if (services::isServiceOrigin(url))
        return true;
    if (url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty()) {
        util::setError(why, QStringLiteral("地址不是 https"));
        return false;
    }
    const QString host = url.host();
    QHostAddress literal;
    if (literal.setAddress(host)) {
        if (isPublicAddress(literal))
            return true;
        util::setError(why, QStringLiteral("地址 %1 属于本机或内网").arg(host));
        return false;
    }
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        util::setError(why, QStringLiteral("无法解析主机 %1").arg(host));
        return false;
    }
    for (const QHostAddress& address : info.addresses()) {
        if (!isPublicAddress(address)) {
            util::setError(why, QStringLiteral("主机 %1 指向本机或内网地址 %2").arg(host, address.toString()));
            return false;
        }
    }
    return true;
}

} // namespace net
