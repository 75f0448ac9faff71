/*
 * Turns elapsed time into an angle and paints a 100 degree arc at that angle over a faint full
 * ring. Showing the widget restarts the clock and the timer, each tick advances the angle and asks
 * for a repaint, and hiding stops the timer.
 */
#include "ui/Spinner.h"

#include "ui/Theme.h"

#include <QConicalGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

Spinner::Spinner(int size, QWidget* parent)
    : QWidget(parent)
    , m_size(std::max(size, 12))
{
    setFixedSize(m_size, m_size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, &Spinner::tick);
}

void Spinner::setThickness(int px)
{
    // A size of 24 allows at most 8; zero and negative widths become 1.
    m_thickness = std::min(px, m_size / 3);
    if (m_thickness <= 0)
        m_thickness = 1;
    update();
}

void Spinner::setColor(const QColor& c)
{
    m_colour = c;
    m_hasColour = c.isValid();
    update();
}

void Spinner::setSpeed(double turnsPerSecond)
{
    m_speed = std::clamp(turnsPerSecond, 0.2, 4.0);
}

QSize Spinner::sizeHint() const
{
    return QSize(m_size, m_size);
}

void Spinner::showEvent(QShowEvent* event)
{
    // Restarting the clock keeps the time spent hidden out of the first step.
    m_clock.restart();
    m_timer.start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void Spinner::tick()
{
    const double dt = static_cast<double>(m_clock.restart());
    // Uses the measured time, so late ticks do not slow the rotation. At 1.15 turns per second, 16
    // ms add about 6.6 degrees.
    m_angle += m_speed * 2 * M_PI * dt / 1000.0;
    while (m_angle > 2 * M_PI)
        m_angle -= 2 * M_PI;
    update();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor c = m_hasColour ? m_colour : accent();
    // Half the pen plus one pixel keeps the stroke inside the widget.
    const double f = m_thickness * 0.5 + 1;
    const QRectF circle(f, f, width() - 2 * f, height() - 2 * f);
    QColor track = c;
    track.setAlpha(38);
    p.setPen(QPen(track, m_thickness, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
    const double a = -(m_angle * 180.0 / M_PI);
    // Gradient angles run counterclockwise, so the colour is clear at a - 100 and full at a,
    // matching the arc's two ends.
    QConicalGradient gradient(circle.center(), a - 100);
    QColor clear = c;
    clear.setAlpha(0);
    QColor mid = c;
    mid.setAlpha(150);
    gradient.setColorAt(0, clear);
    gradient.setColorAt(55.0 / 360.0, mid);
    gradient.setColorAt(100.0 / 360.0, c);
    p.setPen(QPen(QBrush(gradient), m_thickness, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // drawArc() counts in sixteenths of a degree, and a negative span runs clockwise: -1600 is 100
    // degrees.
    p.drawArc(circle, static_cast<int>(a * 16), -1600);
}
