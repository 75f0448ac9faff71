#pragma once

#include <QString>

// Text for a word-wrapping label that must never grow wider than its box:
// runs of more than 24 characters without a break opportunity (paths,
// addresses) get zero-width spaces between their characters; words and CJK
// text, which wraps by itself, stay as they are.
QString wrappableText(const QString& text);
