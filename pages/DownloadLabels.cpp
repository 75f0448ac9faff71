/*
 * Builds labels that remember their point size in a dynamic property, so their style sheet can
 * later be rebuilt with another colour without losing the size.
 */
#include "pages/DownloadLabels.h"

#include "ui/LabelMaker.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QVariant>

namespace {
const char kPointSize[] = "downloadPointSize";
}

QLabel* downloadLabel(const QString& text, int pointSize, int weight)
{
    QLabel* label = makeLabel(text, pointSize, weight, QString());
    label->setProperty(kPointSize, pointSize);
    return label;
}

QString downloadLabelSize(const QLabel* label)
{
    // A label made elsewhere has no such property; toInt then gives 0 and the size part stays
    // empty.
    const int size = label->property(kPointSize).toInt();
    return size > 0 ? QStringLiteral("font-size:%1pt;").arg(size) : QString();
}

void setDownloadLabelColour(QLabel* label, const QString& colour)
{
    const QString tone = colour.isEmpty() ? QString() : QStringLiteral("color:%1;").arg(colour);
    const QString sheet = tone + downloadLabelSize(label);
    if (label->styleSheet() != sheet)
        label->setStyleSheet(sheet);
}
