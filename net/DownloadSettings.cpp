/*
 * Holds one process-wide set of download settings, which is read and replaced as a whole. A read
 * returns its own copy, so later publishing leaves it unchanged.
 */
#include "net/DownloadSettings.h"

#include "foundation/PublishedValue.h"
#include "foundation/RiviviziConfig.h"

namespace net {
namespace {

PublishedValue<DownloadSettings>& store()
{
    // Built on first use; C++ makes that initialisation thread-safe.
    static PublishedValue<DownloadSettings> instance;
    return instance;
}

} // namespace

bool DownloadSettings::isSorviEngine() const
{
    return RiviviziConfig::isSorviEngine(downloadEngine);
}

DownloadSettings downloadSettings()
{
    return store().get();
}

void setDownloadSettings(const DownloadSettings& settings)
{
    store().set(settings);
}

void publishDownloadSettings(const RiviviziConfig& config)
{
    // One set call publishes all three fields together.
    DownloadSettings settings;
    settings.downloadEngine = config.downloadEngine;
    settings.useBmclapi = config.useBmclapi;
    settings.threads = config.threads;
    setDownloadSettings(settings);
}

} // namespace net
