#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <openssl/ssl.h>

// The fixture server's side of the wire: blocking socket I/O (plain or TLS)
// and the pieces of HTTP/1.1 grammar it needs. Used by FixtureServer only.
namespace fixturewire {

constexpr int kMaxHeadBytes = 64 * 1024;
constexpr qint64 kMaxBodyBytes = 256LL * 1024 * 1024;

using Headers = QList<QPair<QByteArray, QByteArray>>;

// First value of the header, name compared case-insensitively.
QByteArray findHeader(const Headers& headers, const QByteArray& name);
bool hasHeader(const Headers& headers, const QByteArray& name);
bool allDigits(const QByteArray& text);
QByteArray reasonPhrase(int status);

enum class RangeResult { None, Partial, Unsatisfiable };

// A single "bytes=" range against a body of `total` bytes; anything not
// understood (several ranges, other units, a-b with b < a) is None, to be
// ignored as HTTP allows.
RangeResult parseRange(const QByteArray& header, qint64 total, qint64* first, qint64* last);

// One accepted socket, plain or TLS (ssl may be null), blocking.
class Wire {
public:
    Wire(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}

    // Bytes read, or <= 0 when the peer closed or the socket failed.
    long read(char* buffer, int size);
    bool write(const QByteArray& data) { return write(data.constData(), data.size()); }
    bool write(const char* data, qint64 size);
    // The client hung up (it gave up waiting, or reset the connection).
    bool peerClosed() const;

private:
    int m_fd;
    SSL* m_ssl;
};

// Buffered reading of requests from a Wire; false from any call means the
// connection is finished (closed, broken or sending nonsense).
class Reader {
public:
    explicit Reader(Wire& wire) : m_wire(wire) {}

    // Up to and without the blank line; tooLarge tells an oversized head from EOF.
    bool readHead(QByteArray* head, bool* tooLarge);
    bool readLine(QByteArray* line);
    bool readExact(qint64 size, QByteArray* out);
    bool readChunkedBody(QByteArray* body);

private:
    bool fill();

    Wire& m_wire;
    QByteArray m_buffer;
};

} // namespace fixturewire
