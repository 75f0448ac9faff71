#pragma once

#include <QString>

class QLabel;
class QWidget;

// What a label needs beyond the plain look; combined with |.
enum LabelOption {
    // Qt::PlainText, for names, paths and server messages.
    LabelPlainText = 1,
    // The label's own sheet repeats size and weight (cssFont): the
    // application sheet's font-size rule otherwise outranks setFont.
    LabelSheetFont = 2,
    // "background:transparent;" after the colour.
    LabelTransparent = 4,
    // The colour goes into the sheet as given instead of through
    // themedTextColor.
    LabelRawColour = 8,
    // Word wrap on.
    LabelWordWrap = 16,
};

// Every text label of the interface: a QLabel in the UI font at the point
// size and weight (Qt's 0..99 scale) with vertical hinting, and the sheet
// "color:%1;" filled with themedTextColor of the colour. An empty colour
// leaves the colour out; `style` follows the colour in the sheet, before the
// font of LabelSheetFont. A label whose sheet would be empty gets none.
QLabel* makeLabel(const QString& text, int pointSize, int weight, const QString& colour, int options = 0,
                  QWidget* parent = nullptr, const QString& style = QString());
