/*
 * Checks names and relative paths as text, without asking whether anything exists on disk. join
 * refuses a bad path outright, while segmentFrom repairs a name and then puts the result through
 * isSegment. No state is kept between calls.
 */
#include "foundation/SafePath.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace safepath {

namespace {

bool hasDrivePrefix(const QString& s)
{
    // "C:mods" matches even without a slash after the colon; "1:a" does not.
    return s.size() >= 2 && s.at(1) == QLatin1Char(':') && s.at(0).isLetter();
}

QString refuse(const QString& relative, QString* error)
{
    if (error)
        *error = QStringLiteral("非法路径: ") + relative;
    return QString();
}

} // namespace

QString join(const QString& root, const QString& relative, QString* error)
{
    if (root.isEmpty())
        return refuse(relative, error);
    if (relative.contains(QChar(0)) || relative.contains(QLatin1Char('\\'))
        || relative.startsWith(QLatin1Char('/')) || hasDrivePrefix(relative))
        return refuse(relative, error);

    QStringList parts;
    const QStringList raw = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : raw) {
        if (part == QLatin1String("."))
            continue;
        // Refused even where it would stay inside: "a/../b" fails, while "a//./b" becomes "a/b".
        if (part == QLatin1String(".."))
            return refuse(relative, error);
        parts.append(part);
    }
    // Reached by "", "." or "./", which would otherwise name the root itself.
    if (parts.isEmpty())
        return refuse(relative, error);

    QString base = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    // A root of "/" already ends with the separator.
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + parts.join(QLatin1Char('/'));
}

bool isSegment(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.isNull())
            return false;
    }
    return true;
}

QString segmentFrom(const QString& name, const QString& fallback)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const bool bad = c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')
                         || c.category() == QChar::Other_Control;
        out.append(bad ? QLatin1Char('_') : c);
    }
    constexpr int kLongest = 64;
    // When the 64th unit is a high surrogate, cutting there would split a pair, so 63 are kept.
    if (out.size() > kLongest)
        out.truncate(out.at(kLongest - 1).isHighSurrogate() ? kLongest - 1 : kLongest);
    // Trimmed after the cut, which can leave a space at the end.
    out = out.trimmed();
    return isSegment(out) ? out : fallback;
}

} // namespace safepath
