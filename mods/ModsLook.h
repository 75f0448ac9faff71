#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;
class TesselComboBox;

// The looks the mods page and its dialogs share.
namespace modslook {

// The UI font at that size and weight, hinted vertically.
QFont hintedFont(int pointSize, int weight);

// A plain-text label in the UI font whose colour is one of the fixed grey
// levels (or any colour) mapped onto the theme.
QLabel* makeLabel(const QString& text, int pointSize, int weight, const QString& colour, QWidget* parent);

// The style sheet of the page's and dialogs' filter combos.
QString comboStyleSheet(const QString& padding);

// A combo of the filter look with a pointing-hand cursor.
TesselComboBox* makeCombo(const QString& objectName, const QString& padding, QWidget* parent);

// side x side, transparent, the source scaled to cover it and clipped to
// a rounded square of that radius. A null source gives the empty square.
QPixmap roundedIcon(const QPixmap& source, int side, double radius);

// The dark or light colour by the process theme, as "#RRGGBB".
QString pick(const char* dark, const char* light);

} // namespace modslook
