/*
 * Applies one address rule at two points of a libcurl transfer: when a socket is about to be
 * opened, and again before each request on a connection that may be reused. Both paths write the
 * refused place into the caller's AddressRefusal, which must outlive the transfer.
 */
#include "net/CurlAddressCheck.h"

#include "net/PublicHost.h"

#include <QHostAddress>

#include <netinet/in.h>
#include <sys/socket.h>

namespace net {
namespace {

std::string placeText(const QHostAddress& address, int port)
{
    // Brackets keep the port apart from an IPv6 address, as in "[::1]:443".
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
        : address.toString();
    return (host + QLatin1Char(':') + QString::number(port)).toStdString();
}

int judgeRequest(void* user, char* primaryIp, char*, int primaryPort, int)
{
    auto* refusal = static_cast<AddressRefusal*>(user);
    const QHostAddress address(QString::fromLatin1(primaryIp ? primaryIp : ""));
    // The range is tested before the cast, since 65979 would wrap to 443 in a quint16.
    if (primaryPort > 0 && primaryPort < 65536 && mayConnectForOutsideFile(address, static_cast<quint16>(primaryPort)))
        return CURL_PREREQFUNC_OK;
    refusal->address = placeText(address, primaryPort);
    return CURL_PREREQFUNC_ABORT;
}

} // namespace

bool mayOpenSocketFor(const curl_sockaddr* address, AddressRefusal* refusal)
{
    const auto* raw = reinterpret_cast<const sockaddr*>(&address->addr);
    // Stays -1 for another family or a too short address, which is then refused.
    int port = -1;
    if (address->family == AF_INET && address->addrlen >= sizeof(sockaddr_in))
        port = ntohs(reinterpret_cast<const sockaddr_in*>(raw)->sin_port);
    else if (address->family == AF_INET6 && address->addrlen >= sizeof(sockaddr_in6))
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(raw)->sin6_port);
    const QHostAddress host(raw);
    if (port >= 0 && mayConnectForOutsideFile(host, static_cast<quint16>(port)))
        return true;
    refusal->address = placeText(host, port);
    return false;
}

curl_socket_t openCheckedSocket(void* refusal, curlsocktype, curl_sockaddr* address)
{
    // libcurl may still try the host's next address, so a recorded refusal counts only if the
    // transfer fails.
    if (!mayOpenSocketFor(address, static_cast<AddressRefusal*>(refusal)))
        return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

void checkEveryRequest(CURL* easy, AddressRefusal* refusal)
{
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, refusal ? judgeRequest : nullptr);
    // Null also clears the pointer a reused handle kept from its previous transfer.
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, refusal);
}

QString refusedAddressText(const AddressRefusal& refusal)
{
    return QStringLiteral("下载已拒绝：服务器地址 %1 属于本机或内网").arg(QString::fromStdString(refusal.address));
}

} // namespace net
