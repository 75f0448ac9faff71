#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;
class TesselButton;

// Pieces the two account dialogs share: their labels and their header.
namespace dialogparts {

// A transparent label in uiFont(pointSize, weight) and the given colour.
// setColour keeps the label's current font.
QLabel* label(const QString& text, int pointSize, int weight, const QColor& colour, QWidget* parent);
// keepInDark: a colour already right for both themes (the accent), which the
// dark style-sheet transform must leave alone.
void setColour(QLabel* label, const QColor& colour, bool keepInDark = false);
// Changes the font of a label made by label(); setColour applies it.
void setFont(QLabel* label, const QFont& font);

// The 56 px header with title, subtitle and the "✕" button (returned in
// *close), rounded at the top by cornerRadius.
QWidget* header(const QString& title, const QString& subtitle, int cornerRadius, QWidget* parent,
                TesselButton** close);

// The footer strip of the given height, with its top border, rounded at the
// bottom by cornerRadius.
QWidget* footer(int height, int cornerRadius, QWidget* parent);

} // namespace dialogparts
