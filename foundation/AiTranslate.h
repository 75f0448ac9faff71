#pragma once

#include "foundation/OutsideServices.h"

#include <QString>

// Translation through a large language model behind any OpenAI-compatible
// chat-completions endpoint, and the table of providers the settings offer.
namespace xlate {

// One provider row. Row 0 (the free engines) and the last row (an endpoint
// the user types) carry only a name.
struct AiPreset {
    const char* name;          // UTF-8 display name
    const char* path;          // chat-completions path on the provider's host; null for none
    services::Service host;    // the provider's API host
    const char* model;         // default model; null for none
    services::Service keyPage; // where the user gets a key (or, for a local server, the program)

    QString displayName() const;
    QString endpoint() const;        // empty for rows without one
    QString defaultModel() const;
    QString keyPageUrl() const;      // empty for rows without one
};

int aiPresetCount();
// The row at index, clamped to the table.
const AiPreset& aiPreset(int index);

// The address a request goes to: trimmed, trailing "/" removed, and
// "/chat/completions" appended unless it is already there. Empty when nothing
// is left.
QString aiRequestUrl(const QString& endpoint);

// Sends the system prompt (left out when empty) and the user text to the
// model and returns its answer; empty with *error (may be null) set on
// failure. A key is sent only over https or to this machine.
QString aiComplete(const QString& endpoint, const QString& model, const QString& apiKey, const QString& systemPrompt,
                   const QString& userText, QString* error, int timeoutMs);

} // namespace xlate
