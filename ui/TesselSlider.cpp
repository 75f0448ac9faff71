/*
 * Maps an integer range onto a horizontal track and back. Keys, clicks and drags all end in
 * setValue, which clamps, stores, repaints and reports a change, so limits and signals are handled
 * in one place. The hover animation and the dragging flag only affect how the knob is drawn.
 */
#include "ui/TesselSlider.h"

#include "ui/Animate.h"
#include "ui/Theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

TesselSlider::TesselSlider(QWidget* parent)
    : QWidget(parent)
{
    m_hoverAnim = new QPropertyAnimation(this, "hoverT", this);
    m_hoverAnim->setDuration(140);
    m_hoverAnim->setEasingCurve(QEasingCurve::OutCubic);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(22);
    // A click gives it the keyboard: arrows, page keys, Home and End move it.
    setFocusPolicy(Qt::ClickFocus);
}

void TesselSlider::keyPressEvent(QKeyEvent* event)
{
    // A page is a tenth of the range but at least 1, so a range of 0 to 5 still moves. Steps past
    // an end are clamped by setValue.
    const int page = std::max(1, (m_max - m_min) / 10);
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        setValue(m_value - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        setValue(m_value + 1);
        break;
    case Qt::Key_PageDown:
        setValue(m_value - page);
        break;
    case Qt::Key_PageUp:
        setValue(m_value + page);
        break;
    case Qt::Key_Home:
        setValue(m_min);
        break;
    case Qt::Key_End:
        setValue(m_max);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TesselSlider::setRange(int min, int max)
{
    m_min = min;
    // The maximum must stay above the minimum: paintEvent divides by their difference, and
    // std::clamp needs ordered bounds.
    m_max = max > min ? max : min + 1;
    m_value = std::clamp(m_value, m_min, m_max);
    update();
}

void TesselSlider::setValue(int v)
{
    v = std::clamp(v, m_min, m_max);
    // An unchanged value ends here without a signal, so a slot that sets the same value back does
    // not loop. On a real change the value is stored before the signal, and slots reading value()
    // see the new one.
    if (v == m_value)
        return;
    m_value = v;
    update();
    emit valueChanged(v);
}

void TesselSlider::setHoverT(double v)
{
    m_hoverT = v;
    update();
}

QSize TesselSlider::sizeHint() const
{
    return QSize(220, 22);
}

void TesselSlider::enterEvent(QEvent* event)
{
    restartAnimation(m_hoverAnim, m_hoverT, 1.0);
    QWidget::enterEvent(event);
}

void TesselSlider::leaveEvent(QEvent* event)
{
    restartAnimation(m_hoverAnim, m_hoverT, 0.0);
    QWidget::leaveEvent(event);
}

// The inverse of the knob position in paintEvent, where the centre runs from 9 to width - 9. At
// width 220 the length is 202, so x = 110 gives t = 0.5 and value 50 in the range 0 to 100. During
// a drag x can lie outside the widget; the clamp then holds the value at an end.
void TesselSlider::setValueFromX(double x)
{
    const double length = width() - 16 - 2;
    const double t = std::clamp((x - 9) / std::max(length, 1.0), 0.0, 1.0);
    setValue(static_cast<int>(std::lround(m_min + (m_max - m_min) * t)));
}

void TesselSlider::mousePressEvent(QMouseEvent* event)
{
    m_dragging = true;
    update();
    setValueFromX(event->localPos().x());
}

void TesselSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        setValueFromX(event->localPos().x());
}

void TesselSlider::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
}

void TesselSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double w = width();
    const double h = height();
    const double length = w - 16 - 2;
    const double knobX = 1 + length * (m_value - m_min) / double(m_max - m_min);
    const QPointF centre(knobX + 8, h / 2 - 8 + 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(QStringLiteral("#C9D5E8")));
    p.drawRoundedRect(QRectF(0, h / 2 - 2, w, 4), 2, 2);
    if (centre.x() > 2) {
        p.setBrush(accent());
        p.drawRoundedRect(QRectF(0, h / 2 - 2, centre.x(), 4), 2, 2);
    }
    // Hover enlarges the knob and dragging shrinks it a little: radius 8 becomes 9.28 when hovered
    // and 8.48 when also dragged.
    const double scale = 1 + 0.16 * m_hoverT - (m_dragging ? 0.1 : 0.0);
    const double radius = 8 * scale;
    if (m_hoverT > 0.01) {
        QColor halo = accent();
        halo.setAlpha(static_cast<int>(36 * m_hoverT));
        p.setBrush(halo);
        p.drawEllipse(centre, radius + 3, radius + 3);
    }
    p.setBrush(QColor(QStringLiteral("#FFFFFF")));
    p.setPen(QPen(accent(), 2 + 0.5 * std::max(m_dragging ? 1.0 : 0.0, m_hoverT)));
    p.drawEllipse(centre, radius, radius);
}
