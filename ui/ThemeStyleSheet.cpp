/*
 * Builds the application style sheet from a light template and turns light style sheets into dark
 * ones. globalStyleSheet fills the markers with the current font, accent and tonal colours;
 * themedStyleSheet then runs remapCssColors over backgrounds, texts and borders in turn, and
 * darkCounterpart decides for each hex colour whether and how it changes. The result is a plain
 * string, a snapshot of the theme and accent at that moment, so a later change of either needs
 * installAppStyleSheet to be called again. Two small helpers write colours and fonts for the style
 * sheets of single widgets.
 */
#include "ui/ThemeStyleSheet.h"

#include "ui/PlaceholderTint.h"
#include "ui/Theme.h"

#include <QApplication>

#include <algorithm>

namespace {

// The light form of the application style sheet. %1 font family, %2 accent,
// %3 accent darker(150), %4 accent lighter(115), %5 text level, %6 tonal
// fill, %7 tonal text, %8 strong tonal fill.
const char kTemplate[] =
    "\n"
    "* { outline: none; }\n"
    "QWidget { color: %5; font-family: \"%1\"; font-size: 14px; }\n"
    "QWidget#root, QWidget#card, QWidget#page { background: transparent; }\n"
    "QFrame#card { background: #FFFFFF; border: 1px solid #E4EBF8; border-radius: 20px; }\n"
    "QFrame#subcard { background: #EAF0FB; border: 1px solid #EAF0FB; border-radius: 16px; }\n"
    "QFrame[settingGroup=\"1\"] { background: transparent; border: none; border-bottom: 1px solid rgba(128,140,160,55);"
    " border-radius: 0px; }\n"
    "QFrame#navRail { background: #FFFFFF; border: 1px solid #E4EBF8; border-radius: 20px; }\n"
    "QLabel#h1 { font-size: 30px; font-weight: 700; color: #16202E; }\n"
    "QLabel#h2 { font-size: 17px; font-weight: 700; color: #16202E; }\n"
    "QLabel#muted { color: #47546B; font-size: 13px; }\n"
    "QLabel#tiny { color: #77849B; font-size: 12px; }\n"
    "QLabel#value { font-size: 24px; font-weight: 700; color: #16202E; }\n"
    "/* Buttons state only their resting looks: hover, press and disabled are\n"
    "   faded in by the state layers, and a state colour here would switch in\n"
    "   0 ms on top of them. */\n"
    "QPushButton { background: #FFFFFF; border: 1px solid #D7E1F1; border-radius: 12px; padding: 7px 18px;"
    " color: #16202E; font-size: 14px; outline: none; }\n"
    "QPushButton:focus { outline: none; }\n"
    "QPushButton:pressed { border-style: solid; }\n"
    "QPushButton[kind=\"primary\"] { background: %2; border: 1px solid %2; border-radius: 12px; color: #FFFFFF;"
    " font-weight: 700; }\n"
    "QPushButton[kind=\"ghost\"] { background: transparent; border: 1px solid #D7E1F1; border-radius: 12px;"
    " color: %5; }\n"
    "QPushButton[kind=\"tabon\"] { background: #E2EAFB; border: 1px solid #E2EAFB; border-radius: 12px; color: %3;"
    " font-weight: 700; }\n"
    "QPushButton[kind=\"seg\"] { background: transparent; border: none; border-radius: 11px; padding: 6px 16px;"
    " color: #4C5A73; font-size: 13px; }\n"
    "QPushButton[kind=\"segOn\"] { background: %6; border: 1px solid %6; border-radius: 11px; padding: 6px 16px;"
    " color: %7; font-size: 13px; font-weight: 700; }\n"
    "QPushButton[kind=\"danger\"] { background: #C5372C; border: 1px solid #C5372C; border-radius: 12px;"
    " color: #FFFFFF; font-weight: 700; }\n"
    "QPushButton[kind=\"win\"] { background: transparent; border: none; border-radius: 8px; color: #54617A;"
    " padding: 0px; font-size: 15px; }\n"
    "QPushButton#rowDel { background: transparent; border: 1px solid #DDE5F3; border-radius: 14px; color: #77849B;"
    " font-size: 12px; padding: 0px; }\n"
    "/* Inputs: focus is shown by the painted focus ring, not by a border colour. */\n"
    "QLineEdit, QPlainTextEdit, QTextEdit, QTextBrowser { background: #EAF0FB; border: 1px solid #EAF0FB;"
    " border-radius: 12px; padding: 4px 12px; min-height: 30px; color: #15202F; selection-background-color: %2;"
    " selection-color: #FFFFFF; }\n"
    "QLineEdit::placeholder { color: #98A5BA; }\n"
    "QSpinBox { background: #EAF0FB; border: 1px solid #EAF0FB; border-radius: 12px; padding: 4px 10px;"
    " min-height: 30px; color: #15202F; selection-background-color: %2; selection-color: #FFFFFF; }\n"
    "QSpinBox::up-button, QSpinBox::down-button { width: 0px; border: none; background: transparent; }\n"
    "QSpinBox::up-arrow, QSpinBox::down-arrow { image: none; width: 0; height: 0; }\n"
    "QComboBox { background: #EAF0FB; border: 1px solid #EAF0FB; border-radius: 12px; padding: 4px 12px;"
    " min-height: 30px; color: #15202F; }\n"
    "QComboBox::drop-down { border: none; width: 22px; }\n"
    "QComboBox::down-arrow { image: none; width: 0; height: 0; }\n"
    "QComboBox QAbstractItemView { background: #FFFFFF; border: 1px solid #DCE5F4; border-radius: 12px; padding: 6px;"
    " outline: none; selection-background-color: #EAF0FB; selection-color: #16202E; }\n"
    "QComboBox QAbstractItemView::item { min-height: 30px; padding: 2px 10px; border-radius: 8px; }\n"
    "QScrollArea { background: transparent; border: none; }\n"
    "QScrollArea > QWidget > QWidget { background: transparent; }\n"
    "/* Scroll-bar handles fade with the scroll filter; no hover colour here. */\n"
    "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }\n"
    "QScrollBar::handle:vertical { background: #B1C0D8; min-height: 36px; border-radius: 3px; }\n"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }\n"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }\n"
    "QScrollBar:horizontal { background: transparent; height: 10px; }\n"
    "QScrollBar::handle:horizontal { background: #B1C0D8; min-width: 36px; border-radius: 3px; }\n"
    "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }\n"
    "QProgressBar { background: #DDE5F3; border: none; border-radius: 4px; color: transparent; max-height: 8px;"
    " min-height: 8px; }\n"
    "QProgressBar::chunk { background: %2; border-radius: 4px; }\n"
    "QSlider::groove:horizontal { height: 4px; background: #DCE5F4; border: none; border-radius: 2px; }\n"
    "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }\n"
    "QSlider::handle:horizontal { width: 18px; height: 18px; margin: -7px 0; border-radius: 9px; background: #FFFFFF;"
    " border: 2px solid %2; }\n"
    "/* List rows fade with the row filter; no hover colour here. */\n"
    "QListWidget, QTableWidget { background: transparent; border: none; outline: none; gridline-color: #E9EFFA; }\n"
    "QListWidget::item, QTableWidget::item { border: none; padding: 4px; }\n"
    "QListWidget::item:selected, QTableWidget::item:selected { background: transparent; color: #16202E; }\n"
    "QHeaderView::section { background: transparent; border: none; border-bottom: 1px solid #E4EBF8;"
    " padding: 7px 6px; color: #4C5A73; font-weight: 700; }\n"
    "QTableWidget::item { border-bottom: 1px solid #EDF2FA; }\n"
    "/* Tool tips are painted by the tool-tip overlay. */\n"
    "QToolTip { background: transparent; color: transparent; border: none; padding: 0px; margin: 0px; }\n"
    "QMenu { background: #FFFFFF; color: #1B2635; border: 1px solid #D7E1F1; border-radius: 8px; padding: 3px 0px;"
    " font-size: 11px; }\n"
    "QMenu::item { background: transparent; color: #1B2635; padding: 4px 16px 4px 12px; margin: 0px 4px;"
    " border-radius: 5px; font-size: 11px; }\n"
    "QMenu::item:selected { background: #EAF0FB; color: #16202E; }\n"
    "QMenu::item:disabled { color: #98A4B8; }\n"
    "QMenu::separator { height: 1px; background: #E4EBF8; margin: 3px 8px; }\n"
    "QToolTip { background: #FFFFFF; color: #1B2635; border: 1px solid #D7E1F1; border-radius: 6px;"
    " padding: 3px 7px; font-size: 11px; }\n"
    "QSizeGrip { background: transparent; width: 14px; height: 14px; }\n";

// Weighted brightness from 0 for black to 1 for white, taken from the stored channel values
// without gamma correction. darkCounterpart compares it with a limit for each role.
double luminance(const QColor& c)
{
    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

// The dark counterpart of one hex colour for the role, or an invalid colour
// when the colour stays as written.
QColor darkCounterpart(const QColor& c, int role)
{
    const double y = luminance(c);
    double h = 0;
    double s = 0;
    double l = 0;
    c.getHslF(&h, &s, &l);
    // Greys have no hue and report -1, which is replaced by a blue. Their saturation is still 0,
    // so for texts and borders the result stays grey; a background picks up its tint from the
    // blend with the base colour.
    if (h < 0)
        h = 0.6;
    switch (role) {
    case 0: {
        // Only light backgrounds change. The default accent #167cd6 has a luminance of about 0.43,
        // so an accent-filled button keeps its colour in the dark theme.
        if (y <= 0.55)
            return QColor();
        // Lightness is inverted into the narrow band 0.06..0.19, so the lightest surface becomes
        // the darkest, and 45 % of the base is then mixed in. #FFFFFF becomes the grey 15,15,15
        // and after the blend 20,24,30, which is #14181E.
        const QColor t = QColor::fromHslF(h, std::min(s, 0.32), 0.06 + 0.13 * (1 - l), 1);
        const QColor base(QStringLiteral("#1A2230"));
        const auto blend = [](int a, int b) { return static_cast<int>(0.55 * a + 0.45 * b + 0.5); };
        return QColor(blend(t.red(), base.red()), blend(t.green(), base.green()), blend(t.blue(), base.blue()));
    }
    case 1:
        // Light text, such as white on a coloured button, is already readable on dark and is kept.
        if (y >= 0.5)
            return QColor();
        // Darker text becomes lighter, and the order of the text levels is turned round with it.
        // #16202E has a lightness of about 0.13 and comes out at 0.9 - 0.32 * 0.13, about 0.86;
        // the saturation limit keeps strong colours pale.
        return QColor::fromHslF(h, std::min(0.6 * s, 0.22), 0.9 - 0.32 * l, 1);
    case 2:
        if (y <= 0.6)
            return QColor();
        // Light borders land between 0.19 and 0.26, somewhat lighter than the band used for
        // backgrounds before its blend, so an edge stays visible. #E4EBF8, with a lightness of
        // about 0.93, ends near 0.195.
        return QColor::fromHslF(h, std::min(s, 0.28), 0.19 + 0.07 * (1 - l), 1);
    default:
        return QColor();
    }
}

} // namespace

QString globalStyleSheet()
{
    const QColor a = accent();
    QString css = QString::fromUtf8(kTemplate);
    // Each marker is replaced by its own text instead of through chained arg() calls. arg() fills
    // the lowest number still present, so a template that lacks one marker would shift the later
    // values into the wrong places.
    css.replace(QStringLiteral("%1"), uiFontFamily());
    css.replace(QStringLiteral("%2"), a.name());
    css.replace(QStringLiteral("%3"), a.darker(150).name());
    css.replace(QStringLiteral("%4"), a.lighter(115).name());
    // This colour and the tonal ones already belong to the current theme. In the dark theme they
    // pass through themedStyleSheet unchanged, because the text colours are above the text limit
    // and the fills are below the background and border limits.
    css.replace(QStringLiteral("%5"), textLevelColor().name());
    css.replace(QStringLiteral("%6"), tonalFill().name());
    css.replace(QStringLiteral("%7"), tonalText().name());
    css.replace(QStringLiteral("%8"), tonalFillStrong().name());
    return css;
}

// The pattern must capture the property name with its colon as group 1 and the value as group 2,
// and match nothing outside the two, because only these groups are written back. The text between
// matches is copied as it stands, so a selector such as QFrame#card is not touched.
QString remapCssColors(const QString& css, const QRegularExpression& property, int role)
{
    static const QRegularExpression hex(QStringLiteral("(#[0-9A-Fa-f]{6})"));
    QString out;
    out.reserve(css.size());
    int copied = 0;
    auto it = property.globalMatch(css);
    while (it.hasNext()) {
        // For "border: 1px solid #E4EBF8" group 1 is "border: " and group 2 is the rest. Within
        // the value only the hex colour is exchanged; "1px solid " is copied by the step before
        // it.
        const QRegularExpressionMatch m = it.next();
        out += css.midRef(copied, m.capturedStart(0) - copied);
        out += m.captured(1);
        const QString value = m.captured(2);
        int at = 0;
        auto colours = hex.globalMatch(value);
        while (colours.hasNext()) {
            const QRegularExpressionMatch c = colours.next();
            out += value.midRef(at, c.capturedStart(1) - at);
            const QColor dark = darkCounterpart(QColor(c.captured(1)), role);
            // An invalid counterpart means the colour stays, in its original spelling; a replaced
            // one is written in lower case.
            out += dark.isValid() ? dark.name() : c.captured(1);
            at = c.capturedEnd(1);
        }
        out += value.midRef(at);
        copied = m.capturedEnd(0);
    }
    // Copies what follows the last match, or the whole sheet when nothing matched.
    out += css.midRef(copied);
    return out;
}

QString themedStyleSheet(const QString& css)
{
    if (!themeDark || css.isEmpty())
        return css;
    // The look-behind refuses a name that continues a longer one. Without it the text pattern
    // would also take the "color" at the end of background-color or border-color, and rewrite a
    // surface by the rule for texts. The value ends at ";" or "}", so a last declaration without a
    // semicolon is handled too.
    static const QRegularExpression background(
        QStringLiteral("(?<![-\\w])(background(?:-color)?\\s*:\\s*)([^;}]+)"));
    static const QRegularExpression text(QStringLiteral("(?<![-\\w])(color\\s*:\\s*)([^;}]+)"));
    // Covers the shorthand, the single sides and their -color forms. border-radius does not match,
    // since a colon must follow one of those endings.
    static const QRegularExpression border(
        QStringLiteral("(?<![-\\w])(border(?:-(?:top|bottom|left|right))?(?:-color)?\\s*:\\s*)([^;}]+)"));
    // Each pass takes in the output of the one before. The three patterns match different
    // properties, so no value is converted twice.
    QString out = remapCssColors(css, background, 0);
    out = remapCssColors(out, text, 1);
    return remapCssColors(out, border, 2);
}

void installAppStyleSheet()
{
    // Without an application object there is nothing to install the sheet on, and the call does
    // nothing.
    if (!qApp)
        return;
    qApp->setStyleSheet(themedStyleSheet(globalStyleSheet()));
    PlaceholderTint::install();
}

QString fixedCssColour(const QColor& colour)
{
    // Only red, green and blue are written; the alpha of the colour is dropped.
    return QStringLiteral("rgb(%1,%2,%3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

QString cssFont(int pointSize, int weight)
{
    // Each weight falls to the highest step it reaches: 63 gives 600, 99 gives 700, and anything
    // below 57, lighter weights included, gives 400. cssFont(10, 63) returns
    // "font-size:10pt;font-weight:600;".
    const int css = weight >= 75 ? 700 : weight >= 63 ? 600 : weight >= 57 ? 500 : 400;
    return QStringLiteral("font-size:%1pt;font-weight:%2;").arg(pointSize).arg(css);
}
