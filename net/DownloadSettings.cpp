#include "net/DownloadSettings.h"

#include <algorithm>

namespace net {

DownloadSettings downloadSettings()
{
    DownloadSettings settings;
    // Until the configuration record is wired in, the defaults stand.
    settings.threads = std::clamp(settings.threads, 1, 256);
    return settings;
}

} // namespace net
