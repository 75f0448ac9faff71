/*
 * Builds a QLabel and assembles its style sheet from the options, in an order that decides which
 * declaration wins.
 */
#include "ui/LabelMaker.h"

#include "ui/Theme.h"
#include "ui/ThemeStyleSheet.h"

#include <QLabel>

QLabel* makeLabel(const QString& text, int pointSize, int weight, const QString& colour, int options,
                  QWidget* parent, const QString& style)
{
    auto* label = new QLabel(text, parent);
    if (options & LabelPlainText)
        label->setTextFormat(Qt::PlainText);
    if (options & LabelWordWrap)
        label->setWordWrap(true);
    label->setFont(uiFont(pointSize, weight));
    QString sheet;
    if (!colour.isEmpty())
        sheet = QStringLiteral("color:%1;").arg(options & LabelRawColour ? colour : themedTextColor(colour));
    if (options & LabelTransparent)
        sheet += QStringLiteral("background:transparent;");
    // Later declarations win, so style can override the colour and background before it. With
    // LabelSheetFont it must end in a semicolon.
    sheet += style;
    if (options & LabelSheetFont)
        sheet += cssFont(pointSize, weight);
    if (!sheet.isEmpty())
        label->setStyleSheet(sheet);
    return label;
}
