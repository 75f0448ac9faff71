#pragma once

#include <QHostAddress>
#include <QString>
#include <QUrl>

namespace net {

// Whether a connection to `address` leaves this machine and its private
// networks: false for loopback, unspecified ("0.0.0.0" reaches this
// machine), link-local, private (10/8, 172.16/12, 192.168/16, fc00::/7,
// fec0::/10), shared (100.64/10), benchmarking (198.18/15), reserved
// (192.0.0/24, 240/4), multicast and broadcast addresses. An IPv6 address
// that carries an IPv4 one (IPv4-mapped, IPv4-compatible, NAT64 64:ff9b::/96,
// 6to4 2002::/16) is judged by the IPv4 address it leads to.
bool isPublicAddress(const QHostAddress& address);

// Whether a file named by outside data (a modpack's index) may be fetched
// from `url`: an https address whose host is, and resolves only to, public
// addresses, or a mod platform's file host that the services override file
// points elsewhere (the tests' stand-ins). The host is looked up here,
// blocking, so call it off the GUI thread. On refusal *why says why in
// Chinese.
bool mayFetchOutsideFile(const QUrl& url, QString* why = nullptr);

// Whether a transfer of such a file may connect to address:port: a public
// address, or the address and port of a file host the override file points
// at. Names were looked up again by the transfer, and redirects go
// anywhere, so every connection is judged, not only the first address.
bool mayConnectForOutsideFile(const QHostAddress& address, quint16 port);

} // namespace net
