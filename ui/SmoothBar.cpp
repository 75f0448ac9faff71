/*
 * Moves a fraction between 0 and 1 towards a target on a timer and paints the fill from it.
 * setTarget() starts the timer, follow() advances position and velocity by the time really
 * elapsed, and the timer stops once the target is reached. An empty range bypasses all this and
 * uses the base class's busy display.
 */
#include "ui/SmoothBar.h"

#include "ui/Theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

SmoothBar::SmoothBar(QWidget* parent)
    : QProgressBar(parent)
{
    setRange(0, 1000);
    setValue(0);
    setTextVisible(false);
    m_timer.setInterval(33);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SmoothBar::follow);
}

double SmoothBar::fraction(int value) const
{
    if (minimum() >= maximum())
        return 0;
    return std::clamp(double(value - minimum()) / double(maximum() - minimum()), 0.0, 1.0);
}

void SmoothBar::setTarget(int value)
{
    if (minimum() >= maximum()) {
        m_timer.stop();
        m_shown = m_target = m_velocity = 0;
        setValue(value);
        return;
    }
    m_target = fraction(value);
    if (!m_timer.isActive()) {
        // Restarted so that the first step does not count the time the bar stood still.
        m_clock.restart();
        m_timer.start();
    }
}

void SmoothBar::jumpTo(int value)
{
    m_shown = m_target = fraction(value);
    m_velocity = 0;
    m_timer.stop();
    setValue(value);
    update();
}

void SmoothBar::follow()
{
    double dt = m_clock.restart() / 1000.0;
    // The wanted velocity is the distance divided by 0.18, and a share of 9 * dt of the difference
    // is applied per step. From 0 to 1 with dt = 0.033 the velocity becomes 5.56 * 0.297 = 1.65
    // and the bar moves by 0.054.
    double pull = (m_target - m_shown) / 0.18 - m_velocity;
    dt = std::clamp(dt, 0.004, 0.12);
    pull *= std::min(1.0, 9 * dt);
    m_velocity += pull;
    m_shown += dt * m_velocity;
    // Reaching or passing the target ends the motion, so the bar does not swing back.
    if ((m_velocity > 0 && m_shown >= m_target) || (m_velocity < 0 && m_shown <= m_target)
        || (std::fabs(m_target - m_shown) < 0.0003 && std::fabs(m_velocity) < 0.004)) {
        m_velocity = 0;
        m_shown = m_target;
        m_timer.stop();
    }
    setValue(minimum() + static_cast<int>(std::floor(m_shown * (maximum() - minimum()) + 0.5)));
    // The fraction moves more finely than the integer value, so a repaint is needed even when the
    // value stays the same.
    update();
}

void SmoothBar::hideEvent(QHideEvent* event)
{
    if (minimum() < maximum())
        jumpTo(minimum() + static_cast<int>(std::lround(m_target * (maximum() - minimum()))));
    QProgressBar::hideEvent(event);
}

void SmoothBar::paintEvent(QPaintEvent* event)
{
    if (minimum() >= maximum()) {
        QProgressBar::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(QStringLiteral("#E8EFFB")));
    p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 5, 5);
    double fill = (width() - 3) * std::min(m_shown, 1.0);
    if (m_shown <= 0 || fill <= 0.2)
        return;
    p.setBrush(accent());
    p.drawRoundedRect(QRectF(1.5, 1.5, fill, height() - 3), 4, 4);
}
