#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

// A plain-text label in the UI font at a point size and weight (Qt's 0..99 scale) and a
// fixed colour. The size, weight and colour go into the label's own style
// sheet as well, since the application sheet's font-size rule outranks
// setFont.
QLabel* pageTextLabel(const QString& text, int pointSize, int weight, const QColor& colour, QWidget* parent = nullptr);

// The style sheet pageTextLabel gives: "color:…;font-size:…pt;font-weight:…;".
QString pageTextStyle(int pointSize, int weight, const QColor& colour);

// A tool tip that shows `text` literally: unchanged unless Qt would take it
// for rich text, else escaped inside a paragraph that keeps its spaces.
QString plainToolTip(const QString& text);
