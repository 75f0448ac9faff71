#pragma once

#include <QHostAddress>
#include <QString>
#include <QUrl>

namespace net {

// Whether a connection to `address` leaves this machine and its private
// networks: false for loopback, unspecified ("0.0.0.0" reaches this
// machine), link-local, private (10/8, 172.16/12, 192.168/16, fc00::/7),
// multicast and broadcast addresses, also when written as IPv4-mapped IPv6.
bool isPublicAddress(const QHostAddress& address);

// Whether a file named by outside data (a modpack's index) may be fetched
// from `url`: a place of the services table, or an https address whose host
// is, and resolves only to, public addresses. The host is looked up here,
// blocking, so call it off the GUI thread. On refusal *why says why in
// Chinese.
bool mayFetchOutsideFile(const QUrl& url, QString* why = nullptr);

} // namespace net
