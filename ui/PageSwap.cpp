/*
 * Runs a timed overlay transition. start() keeps both pictures, shows the widget and starts an
 * animation that moves m_progress linearly from 0 to 1; paintEvent() turns that value into
 * positions and opacities, with the outgoing picture below 0.54 and the incoming one from there
 * on. A run closes through end() when its time is up or stop() when cut short, and m_ended keeps
 * it from emitting finished() twice.
 */
#include "ui/PageSwap.h"

#include "foundation/EnvSwitches.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Trace.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace {

// Eases in and out: 0.25 gives about 0.156, 0.5 gives 0.5 and 1 gives 1. There is no upper clamp,
// so callers pass at most 1.
double smoothstep(double u)
{
    return u <= 0 ? 0 : (3 - 2 * u) * u * u;
}

} // namespace

PageSwap::PageSwap(QWidget* parent)
    : QWidget(parent)
    , background(windowBackgroundColor())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    m_anim = new QVariantAnimation(this);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toDouble();
        update();
    });
    connect(m_anim, &QVariantAnimation::finished, this, [this] { end(); });
}

bool PageSwap::isRunning() const
{
    return m_anim && m_anim->state() == QAbstractAnimation::Running;
}

int PageSwap::duration() const
{
    return m_anim->duration();
}

void PageSwap::dropPictures()
{
    m_from = QPixmap();
    m_to = QPixmap();
    slices.clear();
}

void PageSwap::start(const QPixmap& from, const QPixmap& to, int direction, int ms)
{
    m_ended = false;
    // With no target picture, and likewise with animations off below, finished() is emitted before
    // start() returns, so listeners must be connected beforehand.
    if (to.isNull()) {
        hide();
        m_ended = true;
        emit finished();
        return;
    }
    m_from = from;
    m_to = to;
    m_progress = 0;
    m_direction = direction > 0 ? 1 : (direction < 0 ? -1 : 0);
    m_bench = qEnvironmentVariableIsSet(envswitch::kSwapBench);
    m_frames = 0;
    m_paintTime = 0;
    m_lastFrame = 0;
    if (m_bench)
        m_benchClock.restart();
    if (!RiviviziConfig::instance().animations) {
        hide();
        dropPictures();
        m_ended = true;
        emit finished();
        return;
    }
    // Stopping early does not make the animation emit its own finished signal, so end() is not run
    // for the transition being replaced.
    m_anim->stop();
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setEasingCurve(QEasingCurve::Linear);
    m_anim->setDuration(std::max(ms, 120));
    show();
    raise();
    for (QWidget* w : qAsConst(keepAbove)) {
        if (w && !w->isHidden())
            w->raise();
    }
    // Paints at once rather than on a later event loop pass, so the overlay already shows its
    // first frame when start() returns.
    repaint();
    m_anim->start();
}

void PageSwap::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_progress = 1;
    // Draws the last state, the target opaque at offset 0; this has to come before dropPictures()
    // empties the pixmaps.
    repaint();
    hide();
    dropPictures();
    if (m_bench && m_frames > 0) {
        // m_paintTime is in microseconds: 31 frames with a total of 62000 average 2.00 ms.
        const double avgPaint = m_paintTime / double(m_frames) / 1000.0;
        const double avgGap = m_frames > 1 ? m_lastFrame / double(m_frames - 1) : 0.0;
        util::trace("[swap] %d 帧 / 平均绘制 %.2f ms / 平均间隔 %.1f ms\n", m_frames, avgPaint, avgGap);
    }
    m_bench = false;
    emit finished();
}

void PageSwap::stop()
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_anim->state() == QAbstractAnimation::Running)
        m_anim->stop();
    hide();
    dropPictures();
    emit finished();
}

void PageSwap::paintEvent(QPaintEvent*)
{
    if (m_to.isNull())
        return;
    QElapsedTimer frameClock;
    if (m_bench)
        frameClock.start();
    QPainter p(this);
    const double t = m_progress;
    const double w = width();
    const double h = height();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.fillRect(rect(), background);
    if (t >= 0.54) {
        // Rescales 0.54..1 to 0..1: t = 0.77 gives u = 0.5, so the target is drawn 46 pixels low
        // at half opacity.
        const double u = (t - 0.54) / 0.46;
        double offset = 92;
        double opacity = 0;
        if (u > 1) {
            offset = 0;
            opacity = 1;
        } else if (u > 0) {
            const double s = smoothstep(u);
            offset = qRound((1 - s) * 92);
            opacity = s;
        }
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.setOpacity(opacity);
        p.drawPixmap(QRectF(0, offset, w, h), m_to, QRectF(m_to.rect()));
    } else {
        const double s = smoothstep(t / 0.54);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        if (!slices.isEmpty() && !m_from.isNull()) {
            p.fillRect(rect(), background);
            const int n = slices.size();
            for (int i = n - 1; i >= 0; --i) {
                const QRect r = slices.at(i) & m_from.rect();
                if (r.isEmpty())
                    continue;
                // Each slice takes 0.38 of s, and the starts are spread over the first 0.62. With
                // three slices at s = 0.5, the first is past 1 and no longer drawn, the second is
                // at 0.5 with opacity 0.75, and the third has not moved yet.
                const double l = n == 1 ? s / 0.38 : (s - 0.62 * i / (n - 1)) / 0.38;
                if (l <= 0) {
                    p.setOpacity(1);
                    p.drawPixmap(r.topLeft(), m_from, r);
                } else if (l <= 1) {
                    const double e = 1 - (1 - l) * (1 - l) * (1 - l);
                    p.setOpacity(1 - l * l);
                    p.drawPixmap(r.topLeft() + QPoint(0, qRound(e * 92)), m_from, r);
                }
            }
        } else {
            const QPixmap& picture = m_from.isNull() ? m_to : m_from;
            p.setOpacity(1 - s);
            p.drawPixmap(QRectF(0, qRound(s * 92), w, h), picture, QRectF(picture.rect()));
        }
    }
    p.setOpacity(1);
    if (m_bench) {
        ++m_frames;
        m_paintTime += frameClock.nsecsElapsed() / 1000;
        m_lastFrame = m_benchClock.elapsed();
    }
}
