#include "net/PublicHost.h"

#include "foundation/ErrorText.h"
#include "foundation/OutsideServices.h"

#include <QHostInfo>

namespace net {
namespace {

bool isPublicIPv4(quint32 v4)
{
    struct Block {
        quint32 network;
        int bits;
    };
    static const Block kNotPublic[] = {
        {0x00000000, 8},    // "this network"; 0.0.0.0 reaches this machine
        {0x0A000000, 8},    // private
        {0x64400000, 10},   // shared address space of carrier NAT
        {0x7F000000, 8},    // loopback
        {0xA9FE0000, 16},   // link-local
        {0xAC100000, 12},   // private
        {0xC0000000, 24},   // protocol assignments
        {0xC0A80000, 16},   // private
        {0xC6120000, 15},   // benchmarking
        {0xE0000000, 4},    // multicast
        {0xF0000000, 4},    // reserved, broadcast among them
    };
    for (const Block& b : kNotPublic) {
        const quint32 mask = ~quint32(0) << (32 - b.bits);
        if ((v4 & mask) == b.network)
            return false;
    }
    return true;
}

quint32 ipv4At(const Q_IPV6ADDR& a, int at)
{
    return quint32(a[at]) << 24 | quint32(a[at + 1]) << 16 | quint32(a[at + 2]) << 8 | quint32(a[at + 3]);
}

bool allZero(const Q_IPV6ADDR& a, int from, int to)
{
    for (int i = from; i < to; ++i) {
        if (a[i] != 0)
            return false;
    }
    return true;
}

// The IPv4 address an IPv6 one carries and leads to, if any: IPv4-mapped
// (::ffff:a.b.c.d), IPv4-compatible (::a.b.c.d, "::" and "::1" among them),
// NAT64 (64:ff9b::a.b.c.d) and 6to4 (2002:aabb:ccdd::/48).
bool embeddedIPv4(const Q_IPV6ADDR& a, quint32* v4)
{
    if (allZero(a, 0, 10) && ((a[10] == 0xff && a[11] == 0xff) || (a[10] == 0 && a[11] == 0))) {
        *v4 = ipv4At(a, 12);
        return true;
    }
    if (a[0] == 0x00 && a[1] == 0x64 && a[2] == 0xff && a[3] == 0x9b && allZero(a, 4, 12)) {
        *v4 = ipv4At(a, 12);
        return true;
    }
    if (a[0] == 0x20 && a[1] == 0x02) {
        *v4 = ipv4At(a, 2);
        return true;
    }
    return false;
}

// The file hosts the override file points elsewhere, by value.
QList<QUrl> standInFileHosts()
{
    QList<QUrl> out;
    for (services::Service service : services::modFileHosts()) {
        if (!services::isOverridden(service))
            continue;
        for (const QString& value : services::values(service))
            out << QUrl(value);
    }
    return out;
}

bool isStandInFileHost(const QUrl& url)
{
    for (services::Service service : services::modFileHosts()) {
        if (services::isOverridden(service) && services::isOriginOf(service, url))
            return true;
    }
    return false;
}

} // namespace

bool isPublicAddress(const QHostAddress& address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return isPublicIPv4(address.toIPv4Address());
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const Q_IPV6ADDR a = address.toIPv6Address();
    quint32 v4 = 0;
    if (embeddedIPv4(a, &v4))
        return isPublicIPv4(v4);
    const bool linkOrSiteLocal = a[0] == 0xfe && (a[1] & 0x80) == 0x80;   // fe80::/10 and fec0::/10
    const bool uniqueLocal = (a[0] & 0xfe) == 0xfc;                         // fc00::/7
    const bool multicast = a[0] == 0xff;
    return !(linkOrSiteLocal || uniqueLocal || multicast);
}

bool mayFetchOutsideFile(const QUrl& url, QString* why)
{
    // Only a file host the override file names stands outside the rules:
    // whoever wrote that file chose the place. A built-in entry (the local
    // AI server among them) opens nothing.
    if (isStandInFileHost(url))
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

bool mayConnectForOutsideFile(const QHostAddress& address, quint16 port)
{
    if (isPublicAddress(address))
        return true;
    for (const QUrl& known : standInFileHosts()) {
        const QString scheme = known.scheme().toLower();
        const int knownPort = known.port(scheme == QLatin1String("https") ? 443 : 80);
        if (knownPort == port && address.isEqual(QHostAddress(known.host()), QHostAddress::TolerantConversion))
            return true;
    }
    return false;
}

} // namespace net
