/*
 * Paints a rounded text chip whose fill and text colour follow one animated value, m_onT. setOn
 * changes the logical state at once and starts the animation, which writes through setOnT and so
 * repaints each step. Layout size follows m_on, while painting follows m_onT.
 */
#include "ui/TesselPill.h"

#include "ui/Animate.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPropertyAnimation>

TesselPill::TesselPill(const QString& text, bool on, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_on(on)
    , m_onT(on ? 1 : 0)
{
    m_onAnim = new QPropertyAnimation(this, "onT", this);
    m_onAnim->setDuration(180);
    m_onAnim->setEasingCurve(QEasingCurve::OutCubic);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(26);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TesselPill::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    restartAnimation(m_onAnim, m_onT, on ? 1.0 : 0.0);
    updateGeometry();
}

void TesselPill::setOnT(double v)
{
    m_onT = v;
    update();
}

bool TesselPill::isAnimating() const
{
    return m_onAnim->state() == QAbstractAnimation::Running;
}

// The width uses the weight of the target state, so it changes once per switch, not during the
// animation. The fixed size policy makes layouts keep to this hint, which is why setOn calls
// updateGeometry.
QSize TesselPill::sizeHint() const
{
    return QSize(QFontMetrics(uiFont(12, m_on ? 63 : 50)).horizontalAdvance(m_text) + 34, 26);
}

void TesselPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r(0.5, 0.5, width() - 1, height() - 1);
    if (m_onT > 0.01) {
        // White under the dark theme's light tonal text left the chosen
        // pill unreadable; there it takes the tonal fill that text is made for.
        QColor fill = themeDark ? tonalFill() : QColor(255, 255, 255);
        fill.setAlpha(static_cast<int>(255 * m_onT));
        p.setBrush(fill);
        p.setPen(QPen(QColor(16, 24, 40, static_cast<int>(12 * m_onT)), 1));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
    const QColor dim = dimTextColor();
    const QColor tone = tonalText();
    // Blends linearly from the dim colour to the tonal one: a channel going from 100 to 200 is 125
    // at m_onT = 0.25. The font weight cannot blend, so it flips past the halfway point.
    const auto channel = [this](int a, int b) { return static_cast<int>(a + (b - a) * m_onT); };
    p.setPen(QColor(channel(dim.red(), tone.red()), channel(dim.green(), tone.green()),
                    channel(dim.blue(), tone.blue())));
    p.setFont(uiFont(12, m_onT > 0.5 ? 63 : 50));
    p.drawText(r, Qt::AlignCenter, m_text);
}
