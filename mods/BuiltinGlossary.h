#pragma once

#include <QHash>
#include <QString>

// The fixed English-to-Chinese word list compiled into the launcher, and the
// word-by-word rendering that mod texts fall back to when no machine
// translation came back for them. Safe from any thread.
namespace modlang {

// Lower-case English word to Chinese term; built once, on first use.
const QHash<QString, QString>& builtinGlossary();

// The whole text, lower-cased, when it is a key; otherwise every word (an
// ASCII letter followed by letters, apostrophes and hyphens) that is a key
// in lower case is replaced by its term, and everything else stays in place.
QString applyGlossary(const QString& text);

} // namespace modlang
