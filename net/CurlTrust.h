#pragma once

#include <QString>

#include <curl/curl.h>

namespace net {

// Makes an easy handle verify the peer and its host name against the system's
// certificate authorities plus the extra authorities named by
// services::extraCaFile() (tests point that at their own CA). Verification is
// never switched off. Returns false, with a reason, when the extra file cannot
// be read; the handle then trusts the system's authorities only. Safe to call
// from any thread. The certificates are parsed once per process, when the
// first TLS connection needs them (again only when the extra file changes),
// and shared by every handle's TLS contexts.
bool applyCurlTrust(CURL* easy, QString* error = nullptr);

// How many times this process has parsed a certificate bundle.
int trustStoreParses();

// Lets the handle speak only http and https, on the first request and on
// every redirect; a transfer that starts on https may not be redirected to
// plain http. Call it whenever the handle gets a new address.
void limitCurlSchemes(CURL* easy, const char* url);

// The Chinese text for a transfer that ended on a refused scheme or
// redirect (CURLE_UNSUPPORTED_PROTOCOL), naming the starting address.
QString refusedSchemeText(const QString& url);

// True for a transfer that ended because the peer's certificate did not
// verify: no retry can change that, so callers fail the source at once.
bool isCertificateFailure(CURLcode code);
// The Chinese text for a server that refused the connection or whose name
// did not resolve, naming its host.
QString unreachableServerText(const QString& url);

// The Chinese text for a server that took the connection and then sent
// nothing within the first-byte limit, naming its host.
QString silentServerText(const QString& url);

// "证书校验失败：host", the host being where the transfer ended up.
QString certificateFailureText(CURL* easy, const QString& url);

} // namespace net
