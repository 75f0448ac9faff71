/*
 * Paints a check box from m_onT, which runs between 0 and 1. A toggle starts the animation, the
 * animation writes onT and setOnT repaints, so fill, border and tick change together.
 */
#include "ui/TesselCheck.h"

#include "ui/Animate.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

QColor toggleBorderColor(double onT, double hovered)
{
    QColor border = lerpColor(themeColor(ThemeRole::BorderStrong), accent(), onT);
    // The hover shade applies only below onT 0.4, so it does not mute the accent of a checked box.
    if (onT < 0.4 && hovered > 0.5)
        border = lerpColor(border, dimTextColor(), 0.45);
    return border;
}

TesselCheck::TesselCheck(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(20, 20);
    m_onAnim = new QPropertyAnimation(this, "onT", this);
    m_onAnim->setDuration(190);
    m_onAnim->setEasingCurve(QEasingCurve::OutCubic);
    // toggled is emitted for setChecked() as well as for clicks, so both are animated and the tick
    // follows the checked state.
    connect(this, &QAbstractButton::toggled, this,
            [this](bool on) { restartAnimation(m_onAnim, m_onT, on ? 1.0 : 0.0); });
}

void TesselCheck::setOnT(double v)
{
    m_onT = v;
    update();
}

QSize TesselCheck::sizeHint() const
{
    return QSize(20, 20);
}

void TesselCheck::enterEvent(QEvent* event)
{
    m_hovered = 1;
    update();
    QAbstractButton::enterEvent(event);
}

void TesselCheck::leaveEvent(QEvent* event)
{
    m_hovered = 0;
    update();
    QAbstractButton::leaveEvent(event);
}

void TesselCheck::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box(2, 2, width() - 4, height() - 4);
    p.setPen(QPen(toggleBorderColor(m_onT, m_hovered), 1.4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.setBrush(lerpColor(QColor(QStringLiteral("#FFFFFF")), accent(), m_onT));
    p.drawRoundedRect(box, 5, 5);
    if (m_onT > 0.01) {
        p.setOpacity(m_onT);
        p.setPen(QPen(Qt::white, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // In the 20 x 20 widget the box starts at (2, 2), and the tick runs from (6.2, 10.2)
        // through (9.4, 13.8) to (14, 6.4).
        QPainterPath tick;
        tick.moveTo(box.x() + 4.2, box.y() + box.height() / 2 + 0.2);
        tick.lineTo(box.x() + box.width() / 2 - 0.6, box.y() + box.height() - 4.2);
        tick.lineTo(box.x() + box.width() - 4, box.y() + 4.4);
        p.drawPath(tick);
        p.setOpacity(1);
    }
}
