#pragma once

#include <QString>

class RiviviziConfig;

// The settings a mod translation run reads while it goes: a copy that the GUI
// thread publishes at start-up and after every save of these settings, so a
// change still reaches a running worker at its next read without the worker
// touching the live configuration record.
namespace modlang {

struct TranslateSettings {
    int freeEngine = 0;
    int aiBackend = 0;
    QString aiEndpoint;
    QString aiModel;
    QString aiKey;   // secret: kept in memory only, never logged
    QString gameDir;
};

TranslateSettings translateSettings();
void setTranslateSettings(const TranslateSettings& settings);
// GUI thread: after the configuration was loaded or one of these fields saved.
void publishTranslateSettings(const RiviviziConfig& config);

} // namespace modlang
