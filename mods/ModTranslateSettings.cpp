#include "mods/ModTranslateSettings.h"

#include "foundation/RiviviziConfig.h"

#include <mutex>

namespace modlang {
namespace {

struct Store {
    std::mutex mutex;
    TranslateSettings settings;
};

Store& store()
{
    static Store instance;
    return instance;
}

} // namespace

TranslateSettings translateSettings()
{
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.settings;
}

void setTranslateSettings(const TranslateSettings& settings)
{
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.settings = settings;
}

void publishTranslateSettings(const RiviviziConfig& config)
{
    TranslateSettings settings;
    settings.freeEngine = config.freeEngine;
    settings.aiBackend = config.aiBackend;
    settings.aiEndpoint = config.aiEndpoint;
    settings.aiModel = config.aiModel;
    settings.aiKey = config.aiKey;
    settings.gameDir = config.gameDir;
    setTranslateSettings(settings);
}

} // namespace modlang
