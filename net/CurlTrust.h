#pragma once

typedef void CURL;

namespace net {

// Makes an easy handle trust the system's certificate authorities plus the
// extra authority file of the outside-services table, with peer and host
// verification on.
void applyCurlTrust(CURL* curl);

} // namespace net
