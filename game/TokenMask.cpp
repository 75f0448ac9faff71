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

} // namespace tokenmask
