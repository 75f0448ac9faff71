/*
 * Creates labels that carry their font in their own style sheet and recolours them without losing
 * it. styledLabel() stores the font part on the label as a dynamic property, and tintLabel() and
 * setLabelColour() read it back for each new colour, so both expect a label made here.
 */
#include "lan/LanPageLabels.h"

#include "ui/LabelMaker.h"
#include "ui/Motion.h"
#include "ui/Theme.h"

#include <QFrame>
#include <QLabel>
#include <QVariant>

namespace lanui {

namespace {

// The property name shared by writer and readers. A label without the property yields an empty
// string, so its new sheet would hold the colour alone.
const char kFontCss[] = "lanFontCss";

// Maps Qt's weight scale to CSS steps by threshold: 50 gives 400, 63 gives 600 and 75 gives 700.
int cssWeight(int weight)
{
    if (weight >= 75)
        return 700;
    if (weight >= 63)
        return 600;
    return 400;
}

QLabel* styledLabel(const QString& text, const QString& family, int pointSize, int weight, double spacing,
                    const QString& colour)
{
    const QString font = fontCss(family, pointSize, weight);
    QLabel* label = ::makeLabel(text, pointSize, weight, colour, LabelPlainText, nullptr, font);
    // The font string holds no letter spacing, so that goes through QFont; with the default family
    // and no spacing the label's font is left alone.
    if (!family.isEmpty() || spacing > 0) {
        QFont f = label->font();
        if (!family.isEmpty())
            f.setFamily(family);
        if (spacing > 0)
            f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        label->setFont(f);
    }
    label->setProperty(kFontCss, font);
    return label;
}

} // namespace

QString fontCss(const QString& family, int pointSize, int weight)
{
    const QString name = family.isEmpty() ? uiFontFamily() : family;
    return QStringLiteral("font-family:\"%1\";font-size:%2pt;font-weight:%3;").arg(name).arg(pointSize).arg(cssWeight(weight));
}

QLabel* makeLabel(const QString& text, int pointSize, int weight, const QString& colour)
{
    return styledLabel(text, QString(), pointSize, weight, 0, colour);
}

QLabel* makeMonoLabel(const QString& text, int pointSize, int weight, double letterSpacing, const QString& colour)
{
    return styledLabel(text, monoFontFamily(), pointSize, weight, letterSpacing, colour);
}

void tintLabel(QLabel* label, const QString& colour)
{
    Motion::tint(label, QColor(themedTextColor(colour)), label->property(kFontCss).toString());
}

void setLabelColour(QLabel* label, const QString& colour)
{
    const QString sheet = QStringLiteral("color:%1;").arg(themedTextColor(colour)) + label->property(kFontCss).toString();
    // Setting a style sheet makes Qt restyle the widget, so an identical one is skipped.
    if (label->styleSheet() != sheet)
        label->setStyleSheet(sheet);
}

QFrame* makeSubcard(int height)
{
    // Created without a parent; the layout the caller adds it to takes it over.
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("subcard"));
    frame->setAttribute(Qt::WA_StyledBackground, true);
    frame->setFixedHeight(height);
    return frame;
}

} // namespace lanui
