/*
 * Paints a ring, an inner dot and a label from two animated values, one for the checked state and
 * one for the press. The button base class owns the checked state; its toggled signal starts the
 * dot animation, so clicks and setChecked in code look the same. Hover has no animation and
 * switches between 0 and 1.
 */
#include "ui/TesselRadio.h"

#include "ui/Animate.h"
#include "ui/TesselCheck.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

TesselRadio::TesselRadio(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
    , m_text(text)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(20);
    setFont(uiFont(11, 50));
    m_onAnim = new QPropertyAnimation(this, "onT", this);
    m_onAnim->setDuration(190);
    m_onAnim->setEasingCurve(QEasingCurve::OutCubic);
    m_pressAnim = new QPropertyAnimation(this, "pressT", this);
    m_pressAnim->setDuration(110);
    m_pressAnim->setEasingCurve(QEasingCurve::OutCubic);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) { restartAnimation(m_onAnim, m_onT, on ? 1.0 : 0.0); });
}

void TesselRadio::setOnT(double v)
{
    m_onT = v;
    update();
}

void TesselRadio::setPressT(double v)
{
    m_pressT = v;
    update();
}

QSize TesselRadio::sizeHint() const
{
    // The 20 pixels match the x where paintEvent starts the label, and both use the widget font
    // set in the constructor, so measured and drawn text agree.
    return QSize(fontMetrics().horizontalAdvance(m_text) + 20, 20);
}

void TesselRadio::enterEvent(QEvent* event)
{
    m_hovered = 1;
    update();
    QAbstractButton::enterEvent(event);
}

void TesselRadio::leaveEvent(QEvent* event)
{
    m_hovered = 0;
    update();
    QAbstractButton::leaveEvent(event);
}

void TesselRadio::mousePressEvent(QMouseEvent* event)
{
    restartAnimation(m_pressAnim, m_pressT, 1.0);
    QAbstractButton::mousePressEvent(event);
}

void TesselRadio::mouseReleaseEvent(QMouseEvent* event)
{
    restartAnimation(m_pressAnim, m_pressT, 0.0);
    QAbstractButton::mouseReleaseEvent(event);
}

void TesselRadio::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF centre(7.5, height() / 2.0);
    const double scale = 1 - 0.06 * m_pressT;
    const double outer = 6.5 * scale;
    p.setPen(QPen(toggleBorderColor(m_onT, m_hovered), 1.4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.setBrush(QColor(QStringLiteral("#FFFFFF")));
    p.drawEllipse(centre, outer, outer);
    if (m_onT > 0.01) {
        const double t = m_onT;
        // A smooth step from 0 to 3.3 with a sine bulge that vanishes at both ends. At t = 0.5 the
        // step gives 1.65 and the bulge lifts it to about 2.01; at t = 1 the radius is 3.3, or
        // about 3.1 while fully pressed.
        const double dot = (3 - 2 * t) * t * t * 3.3 * (1 + 0.22 * std::sin(M_PI * t)) * scale;
        if (dot > 0.2) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent());
            p.drawEllipse(centre, dot, dot);
        }
    }
    // Only the label fades, as the ring and dot are already drawn. Unchecked it has 0.8, hovered
    // 0.9; checked and hovered would reach 1.1, hence the clamp.
    p.setOpacity(std::clamp(0.8 + 0.2 * m_onT + 0.1 * m_hovered, 0.0, 1.0));
    p.setPen(textLevelColor());
    p.setFont(font());
    p.drawText(QRectF(20, 0, width() - 20, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    p.setOpacity(1);
}
