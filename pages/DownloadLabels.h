#pragma once

#include <QString>

class QColor;
class QLabel;

// Labels of the download page and bubble. The application style sheet gives
// every widget one font size, so a label's own sheet carries its size next
// to its colour: "color:<colour>;font-size:<n>pt;".
QLabel* downloadLabel(const QString& text, int pointSize, int weight);
// The label's sheet with that colour name (empty: the inherited colour);
// set only when it differs.
void setDownloadLabelColour(QLabel* label, const QString& colour);
// The size part of the label's sheet, for animated colour changes.
QString downloadLabelSize(const QLabel* label);
