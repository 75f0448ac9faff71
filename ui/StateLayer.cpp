/*
 * Paints a button's hover tint and disabled veil on top of it and lets mouse events through to the
 * button. Each state is a number with its own animation, whose steps write the number and ask for
 * a repaint. The move methods restart that animation from the value now shown, so a reversed fade
 * does not jump.
 */
#include "ui/StateLayer.h"

#include "ui/Theme.h"

#include <QPainter>
#include <QPushButton>
#include <QVariantAnimation>

#include <algorithm>

StateLayer::StateLayer(QPushButton* button, int radius)
    : QWidget(button)
    , m_radius(radius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // A button that is already disabled starts fully veiled instead of fading in.
    m_disabledT = button->isEnabled() ? 0 : 1;
    m_hoverAnim = makeAnimation(170, QEasingCurve::InOutCubic, &m_hoverT);
    m_pressAnim = makeAnimation(110, QEasingCurve::OutCubic, &m_pressT);
    m_disabledAnim = makeAnimation(190, QEasingCurve::InOutCubic, &m_disabledT);
    setGeometry(button->rect());
}

QVariantAnimation* StateLayer::makeAnimation(int ms, int curve, double* target)
{
    auto* anim = new QVariantAnimation(this);
    anim->setDuration(ms);
    anim->setEasingCurve(static_cast<QEasingCurve::Type>(curve));
    connect(anim, &QVariantAnimation::valueChanged, this, [this, target](const QVariant& v) {
        *target = v.toDouble();
        update();
    });
    return anim;
}

void StateLayer::moveTo(QVariantAnimation* anim, double current, double v)
{
    // The 1.0 is added because qFuzzyCompare cannot compare with zero. A running animation is
    // restarted even when the value matches, since it may only just be leaving v.
    if (qFuzzyCompare(1.0 + current, 1.0 + v) && anim->state() != QAbstractAnimation::Running)
        return;
    anim->stop();
    anim->setStartValue(current);
    anim->setEndValue(v);
    anim->start();
}

void StateLayer::moveHover(double v)
{
    moveTo(m_hoverAnim, m_hoverT, v);
}

void StateLayer::movePress(double v)
{
    moveTo(m_pressAnim, m_pressT, v);
}

void StateLayer::moveDisabled(double v)
{
    moveTo(m_disabledAnim, m_disabledT, v);
}

void StateLayer::paintEvent(QPaintEvent*)
{
    if (m_hoverT <= 0.01 && m_disabledT <= 0.01)
        return;
    QPainter p(this);
    // A full press shrinks the shape by one more pixel on each side: in a width of 100 it is 97
    // wide instead of 99.
    const double inset = 0.5 + m_pressT;
    const QRectF r(inset, inset, width() - 2 * inset, height() - 2 * inset);
    const double corner = std::max(0.0, m_radius - m_pressT);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    if (m_hoverT > 0.01) {
        QColor tint = themeDark ? accent().lighter(150) : accent();
        tint.setAlpha(static_cast<int>(34 * m_hoverT));
        p.setBrush(tint);
        p.drawRoundedRect(r, corner, corner);
    }
    if (m_disabledT > 0.01) {
        p.setBrush(QColor(238, 242, 250, static_cast<int>(170 * m_disabledT)));
        p.drawRoundedRect(r, corner, corner);
    }
}
