/*
 * Draws a checkable pill button whose look is a blend of three factors from 0 to 1: hover, active
 * and press. Mouse events and the toggled signal start an animation on the matching property, its
 * setter stores the value and calls update(), and paintEvent() derives geometry and colours from
 * the stored factors. setCompact() switches between an icon with label and an icon-only square.
 */
#include "ui/NavButton.h"

#include "ui/Animate.h"
#include "ui/LineIcon.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPropertyAnimation>

NavButton::NavButton(int iconKind, const QString& text, QWidget* parent)
    : QAbstractButton(parent)
    , m_iconKind(iconKind)
    , m_label(text)
{
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(30);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    // Measured in the bold font of the checked state, so the label still fits once the button is
    // checked.
    setMinimumWidth(QFontMetrics(uiFont(12, 75)).horizontalAdvance(text) + 44);
    m_activeT = isChecked() ? 1 : 0;
    // QPropertyAnimation finds the property by string at run time, so these names must match the
    // Q_PROPERTY entries.
    const auto make = [this](const char* property, int ms) {
        auto* anim = new QPropertyAnimation(this, property, this);
        anim->setDuration(ms);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        return anim;
    };
    m_hoverAnim = make("hoverT", 140);
    m_activeAnim = make("activeT", 200);
    m_pressAnim = make("pressT", 110);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) { restartAnimation(m_activeAnim, m_activeT, on ? 1.0 : 0.0); });
}

void NavButton::setHoverT(double v)
{
    m_hoverT = v;
    update();
}

void NavButton::setActiveT(double v)
{
    m_activeT = v;
    update();
}

void NavButton::setPressT(double v)
{
    m_pressT = v;
    update();
}

void NavButton::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    if (compact) {
        setFixedSize(46, 46);
        setToolTip(m_label);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    } else {
        // setFixedSize() pinned both width limits to 46, so both are released here or the button
        // could not widen again; 16777215 is Qt's default maximum.
        setMinimumWidth(0);
        setMaximumWidth(16777215);
        setFixedHeight(30);
        setToolTip(QString());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    update();
}

QSize NavButton::sizeHint() const
{
    if (m_compact)
        return QSize(48, 46);
    return QSize(QFontMetrics(uiFont(12, 75)).horizontalAdvance(m_label) + 46, 30);
}

void NavButton::enterEvent(QEvent* event)
{
    if (isEnabled())
        restartAnimation(m_hoverAnim, m_hoverT, 1.0);
    QAbstractButton::enterEvent(event);
}

void NavButton::leaveEvent(QEvent* event)
{
    // Not tied to isEnabled(), unlike the fade-in, so a hover begun before the button was disabled
    // can still fade out.
    restartAnimation(m_hoverAnim, m_hoverT, 0.0);
    QAbstractButton::leaveEvent(event);
}

void NavButton::mousePressEvent(QMouseEvent* event)
{
    restartAnimation(m_pressAnim, m_pressT, 1.0);
    QAbstractButton::mousePressEvent(event);
}

void NavButton::mouseReleaseEvent(QMouseEvent* event)
{
    restartAnimation(m_pressAnim, m_pressT, 0.0);
    QAbstractButton::mouseReleaseEvent(event);
}

void NavButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (!isEnabled())
        p.setOpacity(0.4);
    const double pt = m_pressT;
    // A full press shrinks the pill by one pixel per side: at 100 by 30 it goes from (2, 3, 96,
    // 24) to (3, 4, 94, 22), and the radius from 12 to 11.
    const QRectF r(2 + pt, 3 + pt, width() - 4 - 2 * pt, height() - 6 - 2 * pt);
    const double radius = r.height() / 2;
    const double a = m_activeT;
    // Hover yields to the active state: full hover with a at 0.5 gives t = 0.5 and an overlay
    // alpha of 9.
    const double t = (1 - a) * m_hoverT;
    p.setPen(Qt::NoPen);
    if (a > 0.01) {
        if (themeShadows) {
            p.setBrush(QColor(14, 22, 40, int(8 * a)));
            p.drawRoundedRect(QRectF(r.x(), r.y() + 3, r.width(), r.height() + 2), radius, radius);
        }
        QColor fill = lerpColor(accent(), QColor(QStringLiteral("#FFFFFF")), 0.8);
        fill.setAlpha(int(255 * a));
        p.setBrush(fill);
        p.drawRoundedRect(r, radius, radius);
    }
    if (t > 0.01) {
        p.setBrush(QColor(0, 0, 0, int(18 * t)));
        p.drawRoundedRect(r, radius, radius);
    }
    const QColor c = lerpColor(lerpColor(dimTextColor(), textLevelColor(), t), accent().darker(135), a);
    const QFont font = isChecked() ? uiFont(12, 75) : uiFont(12, 50);
    const QPointF centre = r.center();
    if (m_compact) {
        paintLineIcon(&p, m_iconKind, QRectF(centre.x() - 10.5, centre.y() - 10.5, 21, 21), c, 1.95);
        if (isChecked()) {
            p.setBrush(accent());
            p.drawRoundedRect(QRectF(r.x() + 1, centre.y() - 9, 3, 18), 1.5, 1.5);
        }
        return;
    }
    const double tw = QFontMetricsF(font).horizontalAdvance(m_label);
    // Centres icon, gap and label as one group. With r at x 2 and 96 wide, a 40-pixel label gives
    // 2 + (96 - 60) / 2 = 20.
    const double x = r.x() + (r.width() - (tw + 20)) / 2;
    paintLineIcon(&p, m_iconKind, QRectF(x, centre.y() + 0.5 - 7, 14, 14), c, 1.8);
    p.setPen(c);
    p.setFont(font);
    p.drawText(QRectF(x + 20, r.y() + 0.5, tw + 2, r.height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
}
