/*
 * Maps a button kind to colours and paints the whole button by hand. Mouse events start property
 * animations that write hoverT and pressT, setKind does the same for kindT, and the three setters
 * ask for a repaint. paintEvent then builds the palette anew from the theme, blends in the old
 * kind until kindT nears 1, draws the body and places icon and text by the rectangle it got back.
 */
#include "ui/TesselButton.h"

#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>

ButtonPalette buttonPalette(int kind, bool enabled)
{
    ButtonPalette pal;
    const QColor clear(0, 0, 0, 0);
    switch (kind) {
    case TesselButton::Primary:
        pal = {accent(), accent().lighter(115), accent().darker(150), QColor(QStringLiteral("#FFFFFF")), true};
        break;
    case TesselButton::Ghost:
        pal = {clear, themeColor(ThemeRole::HoverFill), clear, dimTextColor(), false};
        break;
    case TesselButton::Danger: {
        const QColor base = themeColor(ThemeRole::Danger);
        pal = {base, base.lighter(112), base.darker(120), QColor(QStringLiteral("#FFFFFF")), true};
        break;
    }
    case TesselButton::Seg:
        pal = {clear, themeColor(ThemeRole::HoverFill), themeColor(ThemeRole::HoverFill), dimTextColor(), true};
        break;
    case TesselButton::SegOn:
    case TesselButton::Tonal:
        pal = {tonalFill(), tonalFillStrong(), tonalFill(), tonalText(), true};
        break;
    // Secondary lands here, as does any number outside the enum.
    default:
        pal = {cardSurfaceColor(), themeColor(ThemeRole::HoverFill), cardSurfaceColor(), textLevelColor(), false};
        break;
    }
    if (!enabled) {
        // Hover and pressed take the same faded base, so a disabled button keeps one body colour
        // even while hoverT is still running down.
        pal.base = lerpColor(pal.base, windowBackgroundColor(), 0.72);
        pal.hover = pal.base;
        pal.pressed = pal.base;
        // On the dark surfaces the light grey sat too close to the ghost
        // buttons' own dim text: a disabled button read as enabled.
        pal.text = themeColor(ThemeRole::TextDisabled);
    }
    return pal;
}

QRectF paintButtonShape(QPainter* p, const QRectF& rect, const QColor& body, double radius, double hoverT,
                        double pressT, bool filled, const QColor& borderRef)
{
    const QColor shade = lerpColor(body, body.darker(114), pressT);
    p->setRenderHint(QPainter::Antialiasing, true);
    const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    if (filled) {
        p->setPen(Qt::NoPen);
        p->setBrush(shade);
    } else {
        if (themeDark) {
            // A black hairline vanishes on the dark surfaces; a light one
            // keeps outlined buttons from reading as plain text.
            p->setPen(QPen(QColor(255, 255, 255, 72), 1.0, Qt::SolidLine));
        } else {
            const int alpha = (borderRef.lightness() < 128 && borderRef.alpha() > 0) ? 22 : 18;
            p->setPen(QPen(QColor(0, 0, 0, alpha), 0.8, Qt::SolidLine));
        }
        QColor fill = shade;
        // An outlined body is only as opaque as the hover has progressed: alpha 255 becomes 127 at
        // hoverT 0.5, and at rest just the outline shows.
        fill.setAlpha(static_cast<int>(shade.alpha() * hoverT));
        p->setBrush(fill);
    }
    p->drawRoundedRect(r, radius, radius);
    return r;
}

TesselButton::TesselButton(const QString& text, int kind, QWidget* parent)
    : QPushButton(text, parent)
    , m_kind(kind)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    QFont f = uiFont(14, 75);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    setFont(f);
}

void TesselButton::setHoverT(double v)
{
    m_hoverT = v;
    update();
}

void TesselButton::setPressT(double v)
{
    m_pressT = v;
    update();
}

void TesselButton::setKindT(double v)
{
    m_kindT = v;
    update();
}

// The animation is made on first use and kept in the caller's pointer, so property counts only on
// that first call. Callers pass the current value as from, which lets a reversed fade start where
// the last one stopped.
void TesselButton::animate(QPropertyAnimation*& anim, const char* property, double from, double to, int ms)
{
    if (!anim)
        anim = new QPropertyAnimation(this, property, this);
    anim->stop();
    anim->setDuration(ms);
    anim->setEasingCurve(QEasingCurve::InOutCubic);
    anim->setStartValue(from);
    anim->setEndValue(to);
    anim->start();
}

void TesselButton::setKind(int kind)
{
    if (kind == m_kind)
        return;
    // A change that comes before the last one is half done keeps the older m_prevKind, whose
    // colours still dominate. Going from Primary to Danger and, at kindT 0.3, on to Ghost, the
    // fade restarts from Primary, not from Danger.
    if (m_kindT > 0.5)
        m_prevKind = m_kind;
    m_kind = kind;
    if (!m_kindAnim) {
        m_kindAnim = new QPropertyAnimation(this, "kindT", this);
        m_kindAnim->setDuration(180);
        m_kindAnim->setEasingCurve(QEasingCurve::OutCubic);
    }
    m_kindAnim->stop();
    m_kindT = 0;
    m_kindAnim->setStartValue(0.0);
    m_kindAnim->setEndValue(1.0);
    m_kindAnim->start();
    update();
}

void TesselButton::enterEvent(QEvent* event)
{
    if (isEnabled())
        animate(m_hoverAnim, "hoverT", m_hoverT, 1.0, 130);
    QPushButton::enterEvent(event);
}

void TesselButton::leaveEvent(QEvent* event)
{
    // Not tied to isEnabled(), unlike entering, so a button disabled under the mouse still loses
    // its hover look.
    animate(m_hoverAnim, "hoverT", m_hoverT, 0.0, 160);
    if (m_pressT > 0)
        animate(m_pressAnim, "pressT", m_pressT, 0.0, 110);
    QPushButton::leaveEvent(event);
}

void TesselButton::mousePressEvent(QMouseEvent* event)
{
    if (isEnabled())
        animate(m_pressAnim, "pressT", m_pressT, 1.0, 80);
    QPushButton::mousePressEvent(event);
}

void TesselButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Started before the base class runs, because that is where clicked() is emitted.
    animate(m_pressAnim, "pressT", m_pressT, 0.0, 150);
    QPushButton::mouseReleaseEvent(event);
}

void TesselButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const double w = width();
    const double h = height();
    ButtonPalette pal = buttonPalette(m_kind, isEnabled());
    if (m_kindT < 0.999) {
        const ButtonPalette old = buttonPalette(m_prevKind, isEnabled());
        pal.base = crossFadeColor(old.base, pal.base, m_kindT);
        pal.hover = crossFadeColor(old.hover, pal.hover, m_kindT);
        pal.pressed = crossFadeColor(old.pressed, pal.pressed, m_kindT);
        pal.text = lerpColor(old.text, pal.text, m_kindT);
        // A flag cannot be blended, so the outline switches at the halfway point.
        if (m_kindT <= 0.5)
            pal.filled = old.filled;
    }

    QRectF box;
    if (m_kind == Seg || m_kind == SegOn) {
        const QRectF inner(1, 1, w - 2, h - 2);
        const double radius = std::min(11.0, (h - 2) / 2);
        p.setRenderHint(QPainter::Antialiasing, true);
        if (pal.base.alpha() < 3) {
            // A segment without a body of its own gets just a tint; a full press without hover
            // counts as 0.9, which is alpha 229.
            const double t = std::max(m_hoverT, 0.9 * m_pressT);
            if (t > 0.01) {
                QColor tint = themeColor(ThemeRole::HoverFill);
                tint.setAlpha(static_cast<int>(255 * t));
                p.setPen(Qt::NoPen);
                p.setBrush(tint);
                p.drawRoundedRect(inner, radius, radius);
            }
        } else {
            // Painted before the body, which then covers all but its lower edge.
            if (themeShadows) {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(14, 22, 40, 7));
                p.drawRoundedRect(QRectF(1, 4, w - 2, h), radius, radius);
            }
            paintButtonShape(&p, QRectF(0.5, 0.5, w - 1, h - 1), pal.base, radius, m_hoverT, m_pressT, true,
                             QColor(0, 0, 0, 0));
        }
        box = inner;
    } else {
        const double d = 0.9 * m_pressT;
        // Hover raises the shape by half a pixel, and a press cancels that while shrinking it. At
        // height 40 a full press gives d = 0.9, a rectangle 38.2 high and a radius of 19.1.
        const double lift = -0.5 * m_hoverT * (1 - m_pressT);
        const QRectF rect(d, d + lift, w - 2 * d, h - 2 * d);
        const double radius = (h - 2 * d) / 2;
        // A see-through base has no colour to blend from. The hover colour is passed whole, and
        // for an outlined kind paintButtonShape scales its alpha by hoverT.
        const QColor body = pal.base.alpha() < 3 ? pal.hover : lerpColor(pal.base, pal.hover, m_hoverT);
        box = paintButtonShape(&p, rect, body, radius, m_hoverT, m_pressT, pal.filled,
                               themeColor(ThemeRole::Border));
    }

    const QFontMetricsF fm(font());
    const double advance = fm.horizontalAdvance(text());
    const QIcon ic = icon();
    const QSize iconSz = iconSize();
    const double contentW = ic.isNull() ? advance : iconSz.width() + 7 + advance;
    // With a 16 px icon, 60 px of text and the box centre at 60, contentW is 83 and the icon
    // starts at 18.5.
    double x = (textAlign & Qt::AlignLeft) ? box.x() + 14 : box.center().x() - contentW / 2;
    if (!ic.isNull()) {
        const QPixmap pm = ic.pixmap(iconSz, isEnabled() ? QIcon::Normal : QIcon::Disabled, QIcon::Off);
        p.drawPixmap(QPointF(x, box.center().y() - iconSz.height() / 2.0), pm);
        x += iconSz.width() + 7;
    }
    p.setPen(pal.text);
    p.setFont(font());
    // An ampersand in the text is drawn as it stands, because TextShowMnemonic is not among the
    // flags.
    p.drawText(QRectF(x, box.y(), advance + 3, box.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               text());
}
