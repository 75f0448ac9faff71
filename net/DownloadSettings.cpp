#include "net/DownloadSettings.h"

#include "foundation/RiviviziConfig.h"

#include <mutex>

namespace net {
namespace {

struct Store {
    std::mutex mutex;  // std::mutex: visible to ThreadSanitizer, unlike the uninstrumented QMutex
    DownloadSettings settings;
};

Store& store()
{
    static Store instance;
    return instance;
}

} // namespace

DownloadSettings downloadSettings()
{
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.settings;
}

void setDownloadSettings(const DownloadSettings& settings)
{
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.settings = settings;
}

void publishDownloadSettings(const RiviviziConfig& config)
{
    DownloadSettings settings;
    settings.downloadEngine = config.downloadEngine;
    settings.useBmclapi = config.useBmclapi;
    setDownloadSettings(settings);
}

} // namespace net
