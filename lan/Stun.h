#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QStringList>

// The two STUN messages the tunnel needs to learn its public endpoint
// (RFC 5389 binding request and success response, IPv4 only).
namespace stun {

// A 20-byte binding request with a fresh random transaction id (bytes 8..19).
QByteArray bindingRequest();

// The mapped address of a binding success response: the first
// XOR-MAPPED-ADDRESS or MAPPED-ADDRESS attribute with the IPv4 family,
// read only up to the declared message length.
bool parseBindingResponse(const QByteArray& datagram, QHostAddress* address, quint16* port);

// The STUN servers ("host:port") from the outside-services table, in the
// order they are tried.
QStringList servers();

} // namespace stun
