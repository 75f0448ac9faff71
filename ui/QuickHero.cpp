/*
 * Feeds the card's QML scene: the constructor loads it and forwards its two click signals, and the
 * setters write values into properties of the QML root object. Every progress value goes through
 * clampProgress() first.
 */
#include "ui/QuickHero.h"

#include <QQuickItem>

#include <cmath>

QuickHero::QuickHero(QWidget* parent)
    : QuickLayer(parent)
{
    load(QStringLiteral("qrc:/qml/Hero.qml"));
    // A failed load leaves no root object and so nothing to connect. The string form is used
    // because the signals are declared in QML and have no C++ member to point to.
    if (QQuickItem* root = rootObject()) {
        connect(root, SIGNAL(logClicked()), this, SIGNAL(logClicked()));
        connect(root, SIGNAL(memClicked()), this, SIGNAL(memClicked()));
    }
}

double QuickHero::clampProgress(double progress)
{
    // NaN fails ordered comparisons, so without its own test it would reach the last line and be
    // returned unchanged.
    if (std::isnan(progress) || progress <= 0)
        return 0;
    return progress > 1 ? 1 : progress;
}

void QuickHero::setVersionInfo(const QString& title, const QString& loader, const QColor& loaderColour,
                               const QString& typeBadge, const QColor& typeColour, bool typeBadgeVisible)
{
    setRootProperty("title", title);
    setRootProperty("loader", loader);
    setRootProperty("loaderColor", loaderColour);
    setRootProperty("typeBadge", typeBadge);
    setRootProperty("typeColor", typeColour);
    setRootProperty("typeBadgeVisible", typeBadgeVisible);
}

void QuickHero::setStatus(const QString& text)
{
    setRootProperty("status", text);
}

void QuickHero::setMemStatus(const QString& text)
{
    m_memStatus = text;
    setRootProperty("memStatus", text);
}

void QuickHero::setInstallState(const QString& status, bool progressVisible, double progress)
{
    setRootProperty("installStatus", status);
    setRootProperty("progressVisible", progressVisible);
    setRootProperty("progress", clampProgress(progress));
}

void QuickHero::setProgress(double progress)
{
    setRootProperty("progress", clampProgress(progress));
}

void QuickHero::setWatermarkVisible(bool visible)
{
    setRootProperty("watermarkVisible", visible);
}
