/*
 * Gives widget code a typed interface to the card: values go in through the setters, and
 * logClicked() and memClicked() come back out when the scene emits them.
 */
#pragma once

#include "ui/QuickLayer.h"

#include <QColor>

// The QML content of the home page's current-version card.
class QuickHero : public QuickLayer {
    Q_OBJECT
public:
    explicit QuickHero(QWidget* parent = nullptr);

    void setVersionInfo(const QString& title, const QString& loader, const QColor& loaderColour,
                        const QString& typeBadge, const QColor& typeColour, bool typeBadgeVisible);
    void setStatus(const QString& text);
    void setMemStatus(const QString& text);
    QString memStatus() const { return m_memStatus; }
    void setInstallState(const QString& status, bool progressVisible, double progress);
    void setProgress(double progress);
    void setWatermarkVisible(bool visible);

    // 0..1; NaN and values not above 0 give 0.
    static double clampProgress(double progress);

signals:
    void logClicked();
    void memClicked();

private:
    // Copy of the last text given to setMemStatus(), so the getter works even without a loaded
    // scene.
    QString m_memStatus;
};
