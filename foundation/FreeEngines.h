#pragma once

#include <QString>

// One request to one of the four free web translation services. Each returns
// the translation of text into lang, or an empty string with *error (which
// may be null) set to a Chinese reason. Blocking, any thread, no retries.
namespace xlate {

QString googleTranslate(const QString& text, const QString& lang, QString* error);
// Fetches (or reuses) the Edge token first; concurrent callers share one fetch.
QString bingTranslate(const QString& text, const QString& lang, QString* error);
QString myMemoryTranslate(const QString& text, const QString& lang, QString* error);
QString youdaoTranslate(const QString& text, const QString& lang, QString* error, int timeoutMs);

// The services' own names for a language code; other codes pass unchanged.
QString bingLanguage(const QString& lang);
QString myMemoryLanguage(const QString& lang);
QString youdaoLanguage(const QString& lang);

// The contact address MyMemory receives with every request: the same for
// one installation, derived from its random identifier, not from the machine.
QString myMemoryContact();

} // namespace xlate
