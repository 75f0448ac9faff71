#pragma once

#include <QString>

class QFrame;
class QLabel;
class QWidget;

// The labels and small surfaces of the multiplayer page. The application
// style sheet gives every widget one font family and size, so a label's own
// sheet carries its font next to its colour; colour changes keep that font.
namespace lanui {

// The sheet part of a font: family (empty: the UI family), size and weight.
QString fontCss(const QString& family, int pointSize, int weight);

// A plain-text label of the UI family at the point size and weight (Qt's
// 0..99 scale), vertical hinting, in themedTextColor(colour).
QLabel* makeLabel(const QString& text, int pointSize, int weight, const QString& colour);
// The same in the monospace family with absolute letter spacing.
QLabel* makeMonoLabel(const QString& text, int pointSize, int weight, double letterSpacing, const QString& colour);

// Cross-fades the label's colour to themedTextColor(colour), keeping its font.
void tintLabel(QLabel* label, const QString& colour);
// Sets the label's colour at once, keeping its font.
void setLabelColour(QLabel* label, const QString& colour);

// A styled-background "subcard" frame of a fixed height.
QFrame* makeSubcard(int height);

} // namespace lanui
