/*
 * Draws an on/off switch from two fractions: knobT is the knob's way from off to on, pressT how
 * far it is stretched while held down. The button base keeps the checked state, and its toggled
 * signal drives knobT. The knob slides if nextCheckState has set m_userToggle, and jumps
 * otherwise. Both setters ask for a repaint, and paintEvent takes the knob from knobRect.
 */
#include "ui/ToggleSwitch.h"

#include "ui/Animate.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(46, 24);
    m_knobAnim = new QPropertyAnimation(this, "knobT", this);
    m_knobAnim->setDuration(150);
    m_knobAnim->setEasingCurve(QEasingCurve::OutCubic);
    m_pressAnim = new QPropertyAnimation(this, "pressT", this);
    m_pressAnim->setDuration(110);
    m_pressAnim->setEasingCurve(QEasingCurve::OutCubic);
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        const double target = checked ? 1.0 : 0.0;
        if (m_userToggle) {
            restartAnimation(m_knobAnim, m_knobT, target);
        } else {
            m_knobAnim->stop();
            setKnobT(target);
        }
    });
}

void ToggleSwitch::setKnobT(double v)
{
    m_knobT = std::clamp(v, 0.0, 1.0);
    update();
}

void ToggleSwitch::setPressT(double v)
{
    m_pressT = v;
    update();
}

QSize ToggleSwitch::sizeHint() const
{
    return QSize(46, 24);
}

void ToggleSwitch::enterEvent(QEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToggleSwitch::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ToggleSwitch::mousePressEvent(QMouseEvent* event)
{
    restartAnimation(m_pressAnim, m_pressT, 1.0);
    QAbstractButton::mousePressEvent(event);
}

void ToggleSwitch::mouseReleaseEvent(QMouseEvent* event)
{
    restartAnimation(m_pressAnim, m_pressT, 0.0);
    QAbstractButton::mouseReleaseEvent(event);
}

void ToggleSwitch::nextCheckState()
{
    // toggled is emitted inside the base call, so the flag needs to be up only for its duration.
    m_userToggle = true;
    QAbstractButton::nextCheckState();
    m_userToggle = false;
}

QRectF ToggleSwitch::knobRect() const
{
    const double w = width();
    const double h = height();
    const double d = h - 10;
    // At 46 x 24 the knob is 14 wide and travels 46 - 14 - 10 = 22 pixels, from x 5 to x 27.
    double x = 5 + (w - d - 10) * m_knobT;
    // Past the middle the stretch goes left: fully on and pressed, x is 21 and the width 20, so
    // the right edge stays at 41.
    if (m_knobT > 0.5)
        x -= 6 * m_pressT;
    return QRectF(x, h / 2 - d / 2, d + 6 * m_pressT, d);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF track(2, 3, width() - 4, height() - 6);
    QColor trackColour = lerpColor(QColor(QStringLiteral("#C7D2E4")), accent(), m_knobT);
    // Hovering replaces the blend with a fixed colour when off, but only lightens it when on.
    if (m_hovered)
        trackColour = isChecked() ? trackColour.lighter(112) : QColor(QStringLiteral("#97A3B8"));
    p.setPen(Qt::NoPen);
    p.setBrush(trackColour);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const QRectF knob = knobRect();
    p.setBrush(QColor(QStringLiteral("#FFFFFF")));
    p.setPen(QPen(lerpColor(QColor(0, 0, 0, 30), accent().darker(115), m_knobT), 1));
    p.drawRoundedRect(knob, knob.height() / 2, knob.height() / 2);
}
