#pragma once

#include <QString>

#include <curl/curl.h>

namespace net {

// Makes an easy handle verify the peer and its host name against the system's
// certificate authorities plus the extra authorities named by
// services::extraCaFile() (tests point that at their own CA). Verification is
// never switched off. Returns false, with a reason, when the extra file cannot
// be read; the handle then trusts the system's authorities only. Safe to call
// from any thread; the combined bundle is built once per extra file.
bool applyCurlTrust(CURL* easy, QString* error = nullptr);

} // namespace net
