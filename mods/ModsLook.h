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

// The style sheet of the page's and dialogs' filter combos.
QString comboStyleSheet(const QString& padding);

// A combo of the filter look with a pointing-hand cursor.
TesselComboBox* makeCombo(const QString& objectName, const QString& padding, QWidget* parent);

// side x side, transparent, the source scaled to cover it and clipped to
// a rounded square of that radius. A null source gives the empty square.
QPixmap roundedIcon(const QPixmap& source, int side, double radius);

} // namespace modslook
