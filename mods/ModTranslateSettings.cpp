/*
 * Keeps one process-wide copy of the translation settings, which the GUI thread publishes and
 * workers read as a whole.
 */
#include "mods/ModTranslateSettings.h"

#include "foundation/PublishedValue.h"
#include "foundation/RiviviziConfig.h"

namespace modlang {
namespace {

PublishedValue<TranslateSettings>& store()
{
    static PublishedValue<TranslateSettings> instance;
    return instance;
}

} // namespace

TranslateSettings translateSettings()
{
    return store().get();
}

void setTranslateSettings(const TranslateSettings& settings)
{
    store().set(settings);
}

void publishTranslateSettings(const RiviviziConfig& config)
{
    // Filled completely before it is published in one call. A field added to TranslateSettings
    // needs its line here, or readers get its default.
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
