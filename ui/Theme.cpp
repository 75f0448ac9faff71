/*
 * Holds the process-wide theme switches and the shared accent, and derives from them the colours,
 * fonts and shortened texts that painting code asks for. The tonal colours are blended from
 * accent() again at each call, so a new value written through accentRef() shows in the next colour
 * requested, but nothing here triggers a repaint. themedTextColor translates known grey literals
 * into the text levels of the current theme. elideLines wraps a text by itself and leaves the last
 * visible line to elideLastLine, which checks every candidate with staysOneLine.
 */
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QTextLayout>

#include <algorithm>

bool themeDark = false;
bool themeShadows = true;
bool themeNavBlur = true;

QColor& accentRef()
{
    // Built on the first call, so code that runs during static initialisation also gets a
    // constructed colour. Callers of accentRef() share this one object, while accent() hands out a
    // copy.
    static QColor shared(QStringLiteral("#167cd6"));
    return shared;
}

QColor accent()
{
    return accentRef();
}

QColor mixColor(const QColor& a, const QColor& b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    // The added 0.5 turns the truncating cast into rounding, since the channels are not negative.
    // White mixed with #167cd6 at 0.14 gives red 255 * 0.86 + 22 * 0.14 + 0.5 = 222.88, so 222.
    const auto mix = [t](int x, int y) { return static_cast<int>(x * (1.0 - t) + y * t + 0.5); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), 255);
}

QColor lerpColor(const QColor& a, const QColor& b, double t)
{
    const auto lerp = [t](int x, int y) { return static_cast<int>(x + (y - x) * t); };
    const int r = lerp(a.red(), b.red());
    const int g = lerp(a.green(), b.green());
    const int bl = lerp(a.blue(), b.blue());
    const int al = lerp(a.alpha(), b.alpha());
    const auto inRange = [](int v) { return v >= 0 && v <= 255; };
    // A t outside 0..1 can overshoot: from 200 to 255 at t = 1.2 gives 266. The caller then gets
    // an invalid colour instead of a wrapped or clamped one.
    if (!inRange(r) || !inRange(g) || !inRange(bl) || !inRange(al))
        return QColor();
    return QColor(r, g, bl, al);
}

QColor crossFadeColor(const QColor& a, const QColor& b, double t)
{
    QColor from = a;
    QColor to = b;
    const bool fromClear = from.alpha() == 0;
    const bool toClear = to.alpha() == 0;
    // Without this, fading from transparent black to white would pass through grey: halfway gives
    // (127,127,127,127). With the borrowed channels it is (255,255,255,127). When both ends are
    // transparent neither is changed.
    if (fromClear && !toClear)
        from = QColor(to.red(), to.green(), to.blue(), 0);
    else if (toClear && !fromClear)
        to = QColor(from.red(), from.green(), from.blue(), 0);
    return lerpColor(from, to, t);
}

QColor tonalFill()
{
    return themeDark ? mixColor(QColor(QStringLiteral("#1A212C")), accent(), 0.22)
                     : mixColor(QColor(QStringLiteral("#FFFFFF")), accent(), 0.14);
}

QColor tonalFillStrong()
{
    return themeDark ? mixColor(QColor(QStringLiteral("#1A212C")), accent(), 0.30)
                     : mixColor(QColor(QStringLiteral("#FFFFFF")), accent(), 0.20);
}

QColor tonalText()
{
    return themeDark ? mixColor(QColor(QStringLiteral("#FFFFFF")), accent(), 0.45) : accent().darker(165);
}

QColor mutedTextColor()
{
    return themeColor(ThemeRole::TextMuted);
}

QString themedTextColor(const QString& colour)
{
    // 0 text, 1 dim text, 2 muted text.
    static const QHash<QString, int> levels = [] {
        QHash<QString, int> h;
        for (const char* c : {"#FFFFFF", "#E8E8E8", "#D6D6D6", "#F2F2F2", "#E4E6E7", "#C6CACB", "#E7EAEA", "#BEC3C4",
                              "#C4C4C4", "#D8DCDD"})
            h.insert(QLatin1String(c), 0);
        for (const char* c : {"#B9B9B9", "#9A9A9A", "#C8CBCD", "#7FB84C", "#C9CFD0", "#EED9D6", "#C8C8C8", "#9E9E9E"})
            h.insert(QLatin1String(c), 1);
        for (const char* c : {"#8A8A8A", "#767676", "#7E7E7E", "#7C7C7C", "#7A7A7A", "#6E6E6E", "#6E7375", "#7E8385",
                              "#8D9294"})
            h.insert(QLatin1String(c), 2);
        return h;
    }();
    // The lookup is case-sensitive and the keys are in capitals, so "#ffffff" is not found and
    // comes back as given.
    const auto it = levels.constFind(colour);
    if (it == levels.constEnd())
        return colour;
    switch (it.value()) {
    case 0:
        return textLevelColor().name();
    case 1:
        return dimTextColor().name();
    default:
        return mutedTextColor().name();
    }
}

namespace {

QString firstInstalled(std::initializer_list<const char*> wanted, const char* fallback)
{
    const QStringList families = QFontDatabase().families();
    // The order of the list is the order of preference. The fallback is returned without checking
    // that it is installed.
    for (const char* name : wanted) {
        const QString family = QLatin1String(name);
        if (families.contains(family, Qt::CaseSensitive))
            return family;
    }
    return QLatin1String(fallback);
}

// Whether a label's word wrap keeps the line on one line within the width.
bool staysOneLine(const QString& line, const QFont& font, double width)
{
    QTextLayout layout(line, font);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    // The line must have taken in the whole text, and its natural width must fit too, because a
    // single word that cannot be broken may run past the line width.
    const bool fits = first.textLength() == line.size() && first.naturalTextWidth() <= width;
    layout.endLayout();
    return fits;
}

// The rest of the text elided to one line the label does not wrap again:
// the elided text can be a little wider than its width as the label
// measures it, which pushed the "…" onto a line that does not show.
QString elideLastLine(QString rest, const QFont& font, double width)
{
    // A separator left in the text would force a break, and staysOneLine would then refuse it at
    // any width.
    rest.replace(QChar::LineSeparator, QLatin1Char(' '));
    const QFontMetrics metrics(font);
    QString out;
    // Narrows the elision width pixel by pixel until the result fits the real width. If no width
    // passes, the last and shortest attempt is returned; a width below 1 gives an empty string.
    for (int w = static_cast<int>(width); w > 0; --w) {
        out = metrics.elidedText(rest, Qt::ElideRight, w);
        if (staysOneLine(out, font, width))
            break;
    }
    return out;
}

} // namespace

QString uiFontFamily()
{
    static QString cached;
    // The fallback is not empty, so the installed families are searched only once for this font.
    if (cached.isEmpty())
        cached = firstInstalled({"Microsoft YaHei UI", "Microsoft YaHei", "PingFang SC", "Noto Sans CJK SC",
                                 "Source Han Sans SC", "Noto Sans", "DejaVu Sans"},
                                "sans-serif");
    return cached;
}

QString monoFontFamily()
{
    return firstInstalled({"JetBrains Mono", "Cascadia Mono", "Consolas", "DejaVu Sans Mono", "Noto Sans Mono"},
                          "monospace");
}

QFont uiFont(int pointSize, int weight)
{
    QFont font(uiFontFamily(), pointSize, -1, false);
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    return font;
}

QString elideLines(const QString& text, const QFont& font, double width, int maxLines)
{
    // A label breaks its plain text at every "\n"; the layout only at line
    // separators.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    struct Span {
        int start;
        int length;
    };
    QVector<Span> spans;
    layout.beginLayout();
    if (maxLines >= 0) {
        double y = 0;
        // Lays out one line more than may be shown, only to learn whether text remains. A negative
        // maxLines lays out nothing, and the text is returned as it came.
        while (spans.size() < maxLines + 1) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
            spans.append({line.textStart(), line.textLength()});
        }
    }
    layout.endLayout();
    if (spans.isEmpty())
        return text;
    const int kept = std::min<int>(spans.size(), maxLines);
    QString out;
    for (int i = 0; i < kept; ++i) {
        if (i > 0)
            out += QLatin1Char('\n');
        // With maxLines 2 and three spans, the second line is built from everything after its
        // start, not just its own span, so that the elision mark stands for the remaining text.
        if (i == kept - 1 && spans.size() > maxLines) {
            out += elideLastLine(flat.mid(spans[i].start), font, width);
        } else {
            // Trimming drops the blanks at the break and a line separator held in the span; the
            // "\n" added above is then the only break.
            out += flat.mid(spans[i].start, spans[i].length).trimmed();
        }
    }
    return out;
}
