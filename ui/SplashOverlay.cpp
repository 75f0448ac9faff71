/*
 * Covers its parent with a timed start-up picture whose progress depends on the clock alone, not
 * on real loading work. start() resets the state and runs the timer, tick() derives the progress
 * from the elapsed time, and at 1 it hands over to an animation of the fade property. When that
 * ends the widget deletes itself, so callers must not use a plain pointer to it afterwards.
 */
#include "ui/SplashOverlay.h"

#include "ui/LineIcon.h"
#include "ui/Theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>

SplashOverlay::SplashOverlay(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_timer = new QTimer(this);
    m_timer->setInterval(16);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &SplashOverlay::tick);
}

void SplashOverlay::start(int ms)
{
    m_fade = 1;
    m_progress = 0;
    // Runs shorter than 320 ms are lengthened to that.
    m_durationMs = std::max(ms, 320);
    m_clock.start();
    show();
    // Puts the cover above the siblings that already exist.
    raise();
    m_timer->start();
}

void SplashOverlay::setFade(double v)
{
    m_fade = v;
    update();
}

void SplashOverlay::tick()
{
    m_progress = std::clamp(double(m_clock.elapsed()) / std::max(m_durationMs, 1), 0.0, 1.0);
    update();
    if (m_progress < 1)
        return;
    // Must stop before the fade begins, or each further tick would create another fade animation.
    m_timer->stop();
    // The name has to match the Q_PROPERTY, through which the animation calls setFade().
    auto* out = new QPropertyAnimation(this, "fade", this);
    out->setStartValue(1.0);
    out->setEndValue(0.0);
    out->setDuration(280);
    out->setEasingCurve(QEasingCurve::OutCubic);
    connect(out, &QPropertyAnimation::finished, this, [this] {
        hide();
        deleteLater();
    });
    // The finished animation frees itself, independently of the widget's deferred deletion.
    out->start(QAbstractAnimation::DeleteWhenStopped);
}

void SplashOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setOpacity(m_fade);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 22, 22);
    // The corners outside the clip stay unpainted, and as the widget has no system background,
    // what lies behind shows there.
    p.setClipPath(clip);
    const int w = width();
    const int h = height();
    p.fillRect(rect(), windowBackgroundColor());
    QLinearGradient sheen(0, 0, 0, h);
    sheen.setColorAt(0, QColor(255, 255, 255, 26));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(rect(), sheen);

    // The tile and texts start 10 pixels low and settle by 55 % of the run; at a progress of 0.275
    // they are still 5 pixels down.
    const int rise = m_progress < 0.55 ? int((1 - m_progress / 0.55) * 10) : 0;
    // The bar fills its first 35 % in the first 15 % of the time and the rest evenly. At a
    // progress of 0.575 it stands at 0.35 + 0.325 = 0.675, or 121.5 of 180 pixels.
    const double bar = m_progress < 0.15 ? m_progress / 0.15 * 0.35 : 0.35 + (m_progress - 0.15) / 0.85 * 0.65;
    const int y0 = int(h * 0.4) + rise;
    const QRectF tile(w / 2 - 31, y0 - 46, 62, 62);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 26));
    p.drawRoundedRect(tile.translated(0, 4), 14, 14);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, accent().lighter(115));
    fill.setColorAt(1, accent().darker(150));
    p.setBrush(fill);
    p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    p.drawRoundedRect(tile, 14, 14);
    // An inset of 17 on each side leaves a 28 pixel square for the icon.
    paintLineIcon(&p, LineIcon::Box, tile.adjusted(17, 17, -17, -17), Qt::white, 2.6);

    p.setPen(textLevelColor());
    p.setFont(uiFont(21, 75));
    // The bands are shorter than the fonts' line heights; the texts keep
    // their top edges and are not cut at the band.
    p.drawText(QRectF(0, y0 + 26, w, 29), Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip,
               QStringLiteral("Velmar Rivivizi"));
    p.setPen(mutedTextColor());
    p.setFont(uiFont(11, 50));
    p.drawText(QRectF(0, y0 + 56, w, 19), Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip,
               QStringLiteral("简约 · 快速 · 稳定"));
    const QRectF track(w / 2 - 90, h - 62, 180, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(QStringLiteral("#C9D5E8")));
    p.drawRoundedRect(track, 1.5, 1.5);
    p.setBrush(accent());
    p.drawRoundedRect(QRectF(track.x(), track.y(), 180 * bar, 3), 1.5, 1.5);
    p.setPen(mutedTextColor());
    p.setFont(uiFont(10, 50));
    p.drawText(QRectF(0, track.bottom() + 12, w, 17), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip,
               QStringLiteral("正在准备运行环境…"));
}
