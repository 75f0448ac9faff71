/*
 * Builds a label's style string and a tool tip that shows markup characters literally.
 */
#include "pages/PageText.h"

#include "ui/Theme.h"

#include <QLabel>
#include <QTextDocument>

namespace {

// Turns a weight from the 0 to 99 scale into a CSS one: 50 gives 400, 63 gives 600, 80 gives 700.
int cssWeight(int weight)
{
    if (weight >= 75)
        return 700;
    if (weight >= 63)
        return 600;
    return 400;
}

} // namespace

QString pageTextStyle(int pointSize, int weight, const QColor& colour)
{
    return QStringLiteral("color:%1;font-size:%2pt;font-weight:%3;")
        .arg(colour.name())
        .arg(pointSize)
        .arg(cssWeight(weight));
}

QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}
