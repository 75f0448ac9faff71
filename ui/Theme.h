#pragma once

#include <QColor>
#include <QFont>
#include <QString>

// Process-wide theme values and the colour and font functions every painted
// widget takes its looks from. Light is the base theme; painting code picks
// the dark member of a (dark, light) pair by themeDark. GUI thread only.

// Dark theme in force; set once at start-up before the first widget exists.
extern bool themeDark;
// Live copies of the "shadows" and "navBlur" settings.
extern bool themeShadows;
extern bool themeNavBlur;

// The one shared accent ("#167cd6" until start-up or the settings set it).
QColor& accentRef();
QColor accent();

// t clamped to 0..1; rounded channels; always opaque.
QColor mixColor(const QColor& a, const QColor& b, double t);
// All four channels, truncated; t not clamped; invalid when a channel leaves 0..255.
QColor lerpColor(const QColor& a, const QColor& b, double t);
// lerpColor, but a fully transparent end takes the other end's colour first,
// so a fade from or to transparent changes only the alpha.
QColor crossFadeColor(const QColor& a, const QColor& b, double t);

QColor tonalFill();
QColor tonalFillStrong();
QColor tonalText();
QColor mutedTextColor();

// Maps the fixed grey literals onto the text, dim and muted levels; any other
// string comes back unchanged.
QString themedTextColor(const QString& colour);

QString uiFontFamily();
QString monoFontFamily();
// weight on Qt's 0..99 scale (50 normal, 63 demi-bold, 75 bold).
QFont uiFont(int pointSize, int weight);

// The text wrapped to at most maxLines lines joined by "\n"; the last one
// elided at the right when text remains.
QString elideLines(const QString& text, const QFont& font, double width, int maxLines);

// Colour levels as (dark, light) pairs.
inline QColor themePick(const char* dark, const char* light)
{
    return QColor(QLatin1String(themeDark ? dark : light));
}
inline QColor textLevelColor() { return themePick("#E7EDF7", "#16202E"); }
inline QColor dimTextColor() { return themePick("#B7C2D5", "#47546B"); }
inline QColor cardSurfaceColor() { return themePick("#1A212C", "#FFFFFF"); }
inline QColor windowBackgroundColor() { return themePick("#0E1319", "#F2F6FD"); }
