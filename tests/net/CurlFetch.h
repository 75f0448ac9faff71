/*
 * Runs one blocking libcurl transfer and gathers its outcome in a Result. fetch() makes a handle
 * for a single transfer, while perform() works on the caller's handle. perform() points the body
 * and header callbacks at buffers inside the Result, applies the trust settings, hands the handle
 * to the caller's setup, then transfers and reads the status back.
 */
#pragma once

#include "net/CurlTrust.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <curl/curl.h>

#include <functional>

// A blocking libcurl easy transfer for tests that talk to a FixtureServer.
namespace curltest {

struct Result {
    CURLcode code = CURLE_OK;
    long status = 0;
    long httpVersion = 0;    // CURL_HTTP_VERSION_1_1, ...
    QByteArray body;
    QList<QByteArray> headerLines;
    QString trustError;
    bool trusted = false;

    // Gives the value of the first matching header line, ignoring case in the name. An absent
    // header and one with an empty value both give an empty array.
    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : headerLines) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

inline size_t collect(char* data, size_t size, size_t count, void* target)
{
    // Returning anything but the byte count received would make libcurl abort the transfer.
    static_cast<QByteArray*>(target)->append(data, static_cast<int>(size * count));
    return size * count;
}

inline size_t collectHeader(char* data, size_t size, size_t count, void* target)
{
    auto* lines = static_cast<QList<QByteArray>*>(target);
    // Trimming removes the line end, so the blank line that closes a header block becomes empty
    // and is skipped.
    const QByteArray line = QByteArray(data, static_cast<int>(size * count)).trimmed();
    if (line.startsWith("HTTP/"))
        lines->clear();    // only the last response's headers (after redirects or 100 Continue)
    else if (!line.isEmpty())
        lines->append(line);
    return size * count;
}

// Runs one transfer on `easy` (reused when given, so connections can be
// kept alive); `setup` may set further options before the transfer.
inline Result perform(CURL* easy, const QString& url, const std::function<void(CURL*)>& setup = {})
{
    Result r;
    const QByteArray u = url.toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, u.constData());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &r.headerLines);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    r.trusted = net::applyCurlTrust(easy, &r.trustError);
    // Runs after the defaults above, so a test can override any of them, such as the timeout.
    if (setup)
        setup(easy);
    r.code = curl_easy_perform(easy);
    // Stays 0 when no response arrived.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &r.httpVersion);
    return r;
}

inline Result fetch(const QString& url, const std::function<void(CURL*)>& setup = {})
{
    CURL* easy = curl_easy_init();
    const Result r = perform(easy, url, setup);
    curl_easy_cleanup(easy);
    return r;
}

} // namespace curltest
