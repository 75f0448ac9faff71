/*
 * Draws a halo and a smaller disc in one colour, both with an opacity that follows m_pulse. While
 * pulsing, an endless animation drives that value; otherwise it rests at 1.
 */
#include "ui/StatusDot.h"

#include <QPainter>
#include <QVariantAnimation>

StatusDot::StatusDot(QWidget* parent)
    : QWidget(parent)
    , m_colour(QStringLiteral("#6E6E6E"))
{
    setFixedSize(11, 11);
    m_anim = new QVariantAnimation(this);
    m_anim->setStartValue(0.3);
    m_anim->setEndValue(1.0);
    m_anim->setDuration(1100);
    m_anim->setEasingCurve(QEasingCurve::InOutSine);
    m_anim->setLoopCount(-1);
    QObject::connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_pulse = v.toDouble();
        update();
    });
}

void StatusDot::setState(const QColor& colour, bool pulsing)
{
    // Compared before the members are overwritten. Repeated calls with the same pulsing state do
    // not restart the animation, so the pulse keeps its phase.
    const bool changed = colour != m_colour || !m_pulsing;
    m_colour = colour;
    if (!pulsing) {
        m_pulsing = false;
        m_anim->stop();
        m_pulse = 1;
        update();
        return;
    }
    m_pulsing = true;
    if (m_anim->state() != QAbstractAnimation::Running)
        m_anim->start();
    if (changed)
        update();
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    QColor halo = m_colour;
    halo.setAlphaF(0.22 * m_pulse);
    p.setBrush(halo);
    p.drawEllipse(QRectF(rect()));
    QColor inner = m_colour;
    // The disc dims less than the halo: at pulse 0.3 its opacity is 0.685, the halo's 0.066.
    inner.setAlphaF(0.45 * m_pulse + 0.55);
    p.setBrush(inner);
    p.drawEllipse(QRectF(2.6, 2.6, width() - 5.2, height() - 5.2));
}
