#pragma once

#include <QRegularExpression>
#include <QString>

// The application style sheet (written for the light theme, with the current
// accent filled in) and the colour transform that turns any light style
// sheet into its dark form. Installers pass globalStyleSheet() through
// themedStyleSheet() before QApplication::setStyleSheet.
QString globalStyleSheet();

// css unchanged in the light theme; in the dark theme light backgrounds,
// dark texts and light borders are rewritten into their dark counterparts.
QString themedStyleSheet(const QString& css);

// One pass of the dark transform over the values of one property family:
// role 0 background, 1 text colour, 2 border.
QString remapCssColors(const QString& css, const QRegularExpression& property, int role);

// globalStyleSheet() through themedStyleSheet(), installed on the application,
// with the filter that tints placeholders (PlaceholderTint).
void installAppStyleSheet();

// A colour for a style sheet that must keep it in both themes (a status
// colour already chosen for the theme): written as "rgb(r,g,b)", which the
// dark transform, rewriting only "#RRGGBB" values, leaves alone.
QString fixedCssColour(const QColor& colour);

// "font-size:<pt>pt;font-weight:<css weight>;" for a widget's own style
// sheet: the application sheet sets every widget's font size, so a font
// given by setFont alone would not show. weight is a QFont weight (50, 63, 75).
QString cssFont(int pointSize, int weight);
