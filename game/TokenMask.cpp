#include "game/TokenMask.h"

#include <QRegularExpression>

namespace tokenmask {

QString placeholder()
{
    return QStringLiteral("********");
}

QString mask(const QString& text, const QStringList& secrets)
{
    QString out = text;
    for (const QString& secret : secrets) {
        if (secret.size() >= 8)
            out.replace(secret, placeholder());
    }
    if (!out.contains(QLatin1String("token:")) && !out.contains(QLatin1String("ccessToken")))
        return out;

    // "token:" directly followed by a value (never "token: x", which is
    // ordinary parser text); the value ends at a colon, space or bracket.
    static const QRegularExpression sessionToken(QStringLiteral("(token:)(?!\\*{8})[^\\s:()\"]+"));
    // The token argument as a game may echo its command line.
    static const QRegularExpression tokenArgument(
        QStringLiteral("(--accessToken[ =]+)(?!\\*{8})[^\\s,\\])\"]+"));
    const QString hidden = QStringLiteral("\\1") + placeholder();
    out.replace(sessionToken, hidden);
    out.replace(tokenArgument, hidden);
    return out;
}

int safeCut(const QByteArray& buffer, int limit, const QStringList& secrets)
{
    QList<QByteArray> needles;
    int longest = 0;
    for (const QString& secret : secrets) {
        if (secret.size() < 8)
            continue;
        needles.append(secret.toUtf8());
        longest = qMax(longest, needles.last().size());
    }
    int cut = qMin(limit, buffer.size() - longest);
    for (bool moved = true; moved && cut > 0;) {
        moved = false;
        while (cut > 0 && cut < buffer.size() && (static_cast<uchar>(buffer.at(cut)) & 0xC0) == 0x80) {
            --cut;
            moved = true;
        }
        for (const QByteArray& needle : needles) {
            // The last occurrence that starts before the cut and reaches past it.
            const int at = buffer.lastIndexOf(needle, cut - 1);
            if (at >= 0 && at + needle.size() > cut) {
                cut = at;
                moved = true;
            }
        }
    }
    // Nothing but secrets (or one huge character): pass it on whole rather
    // than hold it for ever; masking still sees each occurrence entire.
    return cut > 0 ? cut : buffer.size();
}

} // namespace tokenmask
