/*
 * Moves HTTP/1.1 requests and answers over a blocking socket or TLS session. Reader pulls bytes
 * through Wire::read() into one buffer, and its methods cut heads, lines and bodies off the front.
 * Bytes beyond the piece asked for stay buffered, so one Reader must serve a connection
 * throughout, and the parts of a request must be taken in wire order. The free functions keep no
 * state; they look up headers and turn a Range header into byte positions.
 */
#include "tests/support/FixtureWire.h"

#include <openssl/err.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace fixturewire {
QByteArray findHeader(const Headers& headers, const QByteArray& name)
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

bool allDigits(const QByteArray& s)
{
    // all_of is true for an empty sequence, hence the separate test. Signs and blanks fail too,
    // which keeps "-5" or "+5" from reaching toLongLong() as a number.
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

bool hasHeader(const Headers& headers, const QByteArray& name)
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

RangeResult parseRange(const QByteArray& header, qint64 total, qint64* first, qint64* last)
{
    const QByteArray value = header.trimmed();
    if (!value.startsWith("bytes="))
        return RangeResult::None;
    const QByteArray rangeText = value.mid(6).trimmed();
    const int dash = rangeText.indexOf('-');
    if (rangeText.contains(',') || dash < 0)
        return RangeResult::None;
    const QByteArray a = rangeText.left(dash).trimmed();
    const QByteArray b = rangeText.mid(dash + 1).trimmed();
    // No first position means the last n bytes: "-500" of 2000 gives 1500 to 1999, and "-5000" is
    // clamped to the whole body, 0 to 1999.
    if (a.isEmpty()) {
        if (!allDigits(b))
            return RangeResult::None;
        const qint64 suffix = b.toLongLong();
        // No byte can be selected here, and an empty body would make the last position -1.
        if (suffix == 0 || total == 0)
            return RangeResult::Unsatisfiable;
        *first = std::max<qint64>(0, total - suffix);
        *last = total - 1;
        return RangeResult::Partial;
    }
    if (!allDigits(a) || (!b.isEmpty() && !allDigits(b)))
        return RangeResult::None;
    const qint64 start = a.toLongLong();
    const qint64 end = b.isEmpty() ? total - 1 : b.toLongLong();
    // Only an explicit end can make the range malformed. For "3000-" of 2000 bytes the derived
    // end, 1999, also lies below the start, but that must come out as Unsatisfiable below.
    if (!b.isEmpty() && end < start)
        return RangeResult::None;
    // Positions count from 0, so start == total is already past the end; an empty body refuses
    // every start. An end past the body is merely clamped: "1500-9999" of 2000 gives 1500 to 1999.
    if (start >= total)
        return RangeResult::Unsatisfiable;
    *first = start;
    *last = std::min(end, total - 1);
    return RangeResult::Partial;
}

long Wire::read(char* buffer, int size)
{
    if (m_ssl) {
        const int n = SSL_read(m_ssl, buffer, size);
        // OpenSSL's error queue belongs to the thread, so an entry left here could be mistaken for
        // the result of a later call.
        if (n <= 0)
            ERR_clear_error();
        return n;
    }
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, static_cast<size_t>(size), 0);
        // A signal interrupted the wait; the connection is still good.
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<long>(n);
    }
}

bool Wire::write(const char* data, qint64 size)
{
    while (size > 0) {
        // SSL_write() takes an int length, so larger data goes out in steps of at most 1 MiB.
        const int step = static_cast<int>(std::min<qint64>(size, 1 << 20));
        long n;
        if (m_ssl) {
            n = SSL_write(m_ssl, data, step);
            if (n <= 0) {
                ERR_clear_error();
                return false;
            }
        } else {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
            // send() may also take less than step, which is why the loop advances by n.
            n = ::send(m_fd, data, static_cast<size_t>(step), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool Wire::peerClosed() const
{
    // The zero timeout makes this a glance that neither blocks nor consumes data. POLLRDHUP also
    // fires when the peer has only shut down its sending side.
    pollfd p{m_fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

bool Reader::readHead(QByteArray* head, bool* tooLarge)
{
    *tooLarge = false;
    for (;;) {
        // The whole buffer is searched again after each read, because the four bytes may be split
        // between two reads.
        const int end = m_buffer.indexOf("\r\n\r\n");
        if (end >= 0) {
            *head = m_buffer.left(end);
            m_buffer.remove(0, end + 4);
            return true;
        }
        if (m_buffer.size() > kMaxHeadBytes) {
            *tooLarge = true;
            return false;
        }
        if (!fill())
            return false;
    }
}

bool Reader::readLine(QByteArray* line)
{
    for (;;) {
        const int end = m_buffer.indexOf("\r\n");
        if (end >= 0) {
            *line = m_buffer.left(end);
            m_buffer.remove(0, end + 2);
            return true;
        }
        if (m_buffer.size() > kMaxHeadBytes || !fill())
            return false;
    }
}

bool Reader::readExact(qint64 size, QByteArray* out)
{
    // On failure, out is untouched and the bytes fetched so far stay buffered. On success the data
    // is appended, which lets readChunkedBody() join chunks in one array.
    while (m_buffer.size() < size) {
        if (!fill())
            return false;
    }
    out->append(m_buffer.left(static_cast<int>(size)));
    m_buffer.remove(0, static_cast<int>(size));
    return true;
}

bool Reader::readChunkedBody(QByteArray* body)
{
    for (;;) {
        QByteArray line;
        if (!readLine(&line))
            return false;
        // A chunk extension after the semicolon is dropped; the size is hexadecimal, so "1a;x=y"
        // announces 26 bytes.
        const int semicolon = line.indexOf(';');
        bool ok = false;
        const qint64 size = (semicolon >= 0 ? line.left(semicolon) : line).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0 || body->size() + size > kMaxBodyBytes)
            return false;
        if (size == 0)
            break;
        QByteArray crlf;
        // The line break after the data is not part of the chunk size. Left in the buffer, it
        // would be read as an empty size line and end the request as malformed.
        if (!readExact(size, body) || !readExact(2, &crlf) || crlf != "\r\n")
            return false;
    }
    // Trailers are discarded but must be consumed, or the next request on a kept-alive connection
    // would start in the middle of them.
    for (;;) {    // trailers up to the blank line
        QByteArray line;
        if (!readLine(&line))
            return false;
        if (line.isEmpty())
            return true;
    }
}

bool Reader::fill()
{
    char chunk[16384];
    // Blocks until something arrives; end of stream and errors both come back as false.
    const long n = m_wire.read(chunk, sizeof chunk);
    if (n <= 0)
        return false;
    m_buffer.append(chunk, static_cast<int>(n));
    return true;
}

} // namespace fixturewire
