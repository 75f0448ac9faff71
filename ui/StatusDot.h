/*
 * Declares the dot, whose setState picks the colour and whether the animation runs.
 */
#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// An 11 x 11 coloured dot that can pulse softly.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent = nullptr);

    void setState(const QColor& colour, bool pulsing);

    QColor colour() const { return m_colour; }
    double pulse() const { return m_pulse; }
    bool isPulsing() const { return m_pulsing; }
    QVariantAnimation* animation() const { return m_anim; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
    // Opacity factor for paintEvent: 1 at rest, 0.3 to 1 while the animation runs.
    double m_pulse = 1;
    bool m_pulsing = false;
    QVariantAnimation* m_anim;
};
