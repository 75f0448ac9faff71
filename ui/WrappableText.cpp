/*
 * Copies the text run by run, each followed by the character that ended it.
 */
#include "ui/WrappableText.h"

QString wrappableText(const QString& text)
{
    // Surrogates lie above 0x2E80, so they end a run as CJK does.
    const auto unbreakable = [](QChar c) { return !c.isSpace() && c.unicode() < 0x2E80; };
    QString out;
    out.reserve(text.size());
    int i = 0;
    while (i < text.size()) {
        int end = i;
        while (end < text.size() && unbreakable(text.at(end)))
            ++end;
        // A run of 24 stays whole; 25 is opened up.
        if (end - i > 24) {
            for (int k = i; k < end; ++k) {
                out += text.at(k);
                if (!text.at(k).isHighSurrogate())
                    out += QChar(0x200B);
            }
        } else {
            out += text.midRef(i, end - i);
        }
        if (end < text.size())
            out += text.at(end);
        i = end + 1;
    }
    return out;
}
