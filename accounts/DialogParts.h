#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;
class TesselButton;

// Pieces the two account dialogs share: their labels and their header.
namespace dialogparts {

// A transparent label in uiFont(pointSize, weight) and the given colour.
QLabel* label(const QString& text, int pointSize, int weight, const QColor& colour, QWidget* parent);
void setColour(QLabel* label, const QColor& colour);

// The 56 px header with title, subtitle and the "✕" button (returned in
// *close), rounded at the top by cornerRadius.
QWidget* header(const QString& title, const QString& subtitle, int cornerRadius, QWidget* parent,
                TesselButton** close);

} // namespace dialogparts
