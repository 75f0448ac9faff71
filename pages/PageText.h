#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

// A plain label's own sheet: "color:…;font-size:…pt;font-weight:…;". The
// application sheet's font-size rule outranks setFont, so the sheet repeats it.
QString pageTextStyle(int pointSize, int weight, const QColor& colour);

// A tool tip that shows `text` literally: unchanged unless Qt would take it
// for rich text, else escaped inside a paragraph that keeps its spaces.
QString plainToolTip(const QString& text);
