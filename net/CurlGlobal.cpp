/*
 * Concurrent first callers block on the once_flag until curl_global_init has returned.
 */
#include "net/CurlGlobal.h"

#include <curl/curl.h>

#include <mutex>

namespace net {

void ensureCurl()
{
    static std::once_flag ready;
    std::call_once(ready, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

} // namespace net
