/*
 * Animates widgets that already exist, either by changing their opacity, position or style sheet,
 * or by laying a child overlay on top that paints a colour or snapshots. Repeated calls meet
 * through dynamic properties on the widget and, for tint(), a registry of running animations. The
 * cross-fades render the old and the new content with snapshotWidget() and hand both pictures to a
 * PageSwap. Animations and overlays are children of what they animate, so they go with it. Only
 * stackFade() and contentSwap() ask the animations setting; the others run whenever called.
 */
#include "ui/Motion.h"

#include "foundation/RiviviziConfig.h"
#include "ui/PageSwap.h"
#include "ui/Theme.h"

#include <QVariant>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Covers a window with its background colour while it first appears.
class EntryVeil : public QWidget {
public:
    EntryVeil(QWidget* window, int inset, int ms)
        : QWidget(window)
        , m_inset(inset)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setGeometry(0, 0, window->width(), window->height());
        m_anim = new QVariantAnimation(this);
        m_anim->setStartValue(0.98);
        m_anim->setEndValue(0.0);
        m_anim->setDuration(ms);
        m_anim->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_progress = v.toDouble();
            update();
        });
        connect(m_anim, &QVariantAnimation::finished, this, &QObject::deleteLater);
        // Fallback that removes the veil 400 ms after the planned end if finished() has not done
        // so. The timer is bound to the veil and lapses when that is deleted first.
        QTimer::singleShot(ms + 400, this, &QObject::deleteLater);
        // A paint before the first animation tick must already cover the window.
        m_progress = 0.98;
    }
    void start() { m_anim->start(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_progress <= 0.004)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        QRectF r(m_inset, m_inset, width() - 2 * m_inset, height() - 2 * m_inset);
        if (r.width() < 8 || r.height() < 8)
            r = QRectF(rect());
        const double g = m_progress / 0.98;
        // Smoothstep from g to alpha, flat at both ends: at m_progress 0.49, g is 0.5 and alpha is
        // int(127.5) = 127. The start value 0.98 maps to g = 1 and so to full cover.
        const int alpha = g > 1 ? 255 : (g <= 0 ? 0 : int((3 - 2 * g) * g * g * 255));
        QColor c = windowBackgroundColor();
        c.setAlpha(alpha);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(r, 14, 14);
    }

private:
    int m_inset;
    double m_progress = 0;
    QVariantAnimation* m_anim;
};

// Shows the window's last picture sinking and fading while it closes.
class ExitVeil : public QWidget {
public:
    ExitVeil(QWidget* window, const QPixmap& snapshot, int sink, int inset, int ms, std::function<void()> done)
        : QWidget(window)
        , m_snapshot(snapshot)
        , m_sink(sink)
        , m_inset(inset)
        , m_done(std::move(done))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setGeometry(0, 0, window->width(), window->height());
        m_anim = new QVariantAnimation(this);
        m_anim->setStartValue(0.0);
        m_anim->setEndValue(1.0);
        m_anim->setDuration(ms);
        m_anim->setEasingCurve(QEasingCurve::InCubic);
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_progress = v.toDouble();
            update();
        });
        connect(m_anim, &QVariantAnimation::finished, this, [this] {
            // done runs while the veil still covers the window; the veil goes later, from the
            // event loop.
            if (m_done)
                m_done();
            deleteLater();
        });
    }
    void start() { m_anim->start(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const double t = m_progress;
        double inset = m_inset;
        double w = width() - 2 * inset;
        double h = height() - 2 * inset;
        if (w < 8 || h < 8) {
            inset = 0;
            w = width();
            h = height();
        }
        const double s = 1 - 0.03 * t;
        // Shrinks the picture by up to 3% around its centre and drops it by m_sink times t cubed.
        // With w = 1000 and inset 10, at t = 1 it is 970 wide and its left edge has moved from 10
        // to 25.
        const QRectF r(w / 2 + inset - w * s / 2, m_sink * t * t * t + h / 2 + inset - h * s / 2, w * s, h * s);
        QPainterPath clip;
        const double radius = 6 * t + 14;
        clip.addRoundedRect(r, radius, radius);
        p.setClipPath(clip);
        p.setOpacity(1 - std::pow(t, 1.7));
        p.drawPixmap(r, m_snapshot, QRectF(m_snapshot.rect()));
    }

private:
    QPixmap m_snapshot;
    int m_sink;
    int m_inset;
    double m_progress = 0;
    std::function<void()> m_done;
    QVariantAnimation* m_anim;
};

using TintKey = QPair<QWidget*, QString>;

// Holds at most one running animation per widget and property, so a new tint can stop the one it
// replaces. QPointer turns null when an animation dies with its widget, and the lookup then skips
// the entry.
QHash<TintKey, QPointer<QVariantAnimation>>& tints()
{
    static QHash<TintKey, QPointer<QVariantAnimation>> registry;
    return registry;
}

} // namespace

namespace Motion {

QPixmap snapshotWidget(QWidget* w)
{
    if (!w || w->width() < 8 || w->height() < 8)
        return QPixmap();
    QPixmap pixmap(w->size());
    // A new pixmap has undefined content, and DrawChildren leaves out w's own background, so
    // unpainted parts must start transparent.
    pixmap.fill(Qt::transparent);
    w->render(&pixmap, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
    return pixmap;
}

void popIn(QWidget* w, int rise)
{
    if (!w || w->property("motionPopped").toBool())
        return;
    w->setProperty("motionPopped", true);
    auto* fade = new QPropertyAnimation(w, "windowOpacity", w);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(240);
    fade->setEasingCurve(QEasingCurve::OutQuint);
    // Set before the first frame, or the window could flash at full opacity.
    w->setWindowOpacity(0);
    QPointer<QWidget> guard(w);
    QObject::connect(fade, &QPropertyAnimation::finished, w, [guard] {
        if (guard)
            guard->setWindowOpacity(1);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    if (rise == 0)
        return;
    // p is the resting place and is read before the first move. With rise 24 the overshoot is 8:
    // the window starts 24 px low, passes to 8 px above p in 190 ms and settles on p in another
    // 150 ms. A rise of 8 or less overshoots by 2 px.
    const QPoint p = w->pos();
    const int overshoot = rise > 8 ? rise / 3 : 2;
    w->move(p.x(), p.y() + rise);
    auto* up = new QPropertyAnimation(w, "pos", w);
    up->setStartValue(QPoint(p.x(), p.y() + rise));
    up->setEndValue(QPoint(p.x(), p.y() - overshoot));
    up->setDuration(190);
    up->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(up, &QPropertyAnimation::finished, w, [guard, p, overshoot] {
        if (!guard)
            return;
        auto* settle = new QPropertyAnimation(guard.data(), "pos", guard.data());
        settle->setStartValue(QPoint(p.x(), p.y() - overshoot));
        settle->setEndValue(p);
        settle->setDuration(150);
        settle->setEasingCurve(QEasingCurve::InOutQuad);
        QObject::connect(settle, &QPropertyAnimation::finished, guard.data(), [guard, p] {
            if (guard)
                guard->move(p);
        });
        settle->start(QAbstractAnimation::DeleteWhenStopped);
    });
    up->start(QAbstractAnimation::DeleteWhenStopped);
}

void stackFade(QStackedWidget* stack, const QColor& bg)
{
    if (!stack)
        return;
    const QColor background = bg.isValid() ? bg : windowBackgroundColor();
    // A second call only changes the background; connecting again would run the handler twice per
    // page change.
    if (stack->property("motionStackFade").toBool()) {
        if (auto* swap = stack->findChild<PageSwap*>(QStringLiteral("subPageSwap")))
            swap->background = background;
        return;
    }
    stack->setProperty("motionStackFade", true);
    stack->setProperty("motionStackPrev", stack->currentIndex());
    auto* swap = new PageSwap(stack);
    swap->setObjectName(QStringLiteral("subPageSwap"));
    swap->background = background;
    swap->hide();
    QObject::connect(stack, &QStackedWidget::currentChanged, stack, [stack, swap](int i) {
        const int prev = stack->property("motionStackPrev").toInt();
        // currentChanged reports only the new index, so the old one is kept in a property. It is
        // updated before the early return and stays right through changes that are not animated.
        stack->setProperty("motionStackPrev", i);
        QWidget* page = stack->widget(i);
        if (!page || i == prev || !RiviviziConfig::instance().animations || !stack->isVisible()
            || stack->width() < 24 || stack->height() < 24)
            return;
        QPixmap from;
        // A change in the middle of a fade continues from that fade's target picture instead of
        // rendering the previous page again.
        if (swap->isRunning()) {
            from = swap->targetPixmap();
            swap->stop();
        } else {
            from = snapshotWidget(stack->widget(prev));
        }
        if (page->size() != stack->size())
            page->setGeometry(0, 0, stack->width(), stack->height());
        const QPixmap to = snapshotWidget(page);
        if (to.isNull())
            return;
        swap->setGeometry(0, 0, stack->width(), stack->height());
        swap->raise();
        // Without an old picture, as when the previous page is gone, the new one serves as both
        // ends.
        swap->start(from.isNull() ? to : from, to, 0, 240);
    });
}

void tint(QWidget* w, const QColor& to, const QString& extraCss, const QString& prop)
{
    if (!w)
        return;
    const auto sheetFor = [prop, extraCss](const QColor& c) {
        return QStringLiteral("%1:%2;%3").arg(prop, c.name(), extraCss);
    };
    const QByteArray key = QStringLiteral("motionTint_%1").arg(prop).toUtf8();
    // Holds the last requested target, not the colour on screen, so asking again for the same
    // colour during an animation changes nothing.
    QColor cur = w->property(key.constData()).value<QColor>();
    if (!cur.isValid()) {
        // First call for this property: the start colour comes from the style sheet. The (?:^|;)
        // anchor keeps "color" from matching inside "background-color"; in
        // "background-color:#fff;color:#123456" it captures #123456.
        const QRegularExpression re(QStringLiteral("(?:^|;)\\s*%1\\s*:\\s*([^;]+)").arg(prop));
        const QRegularExpressionMatch m = re.match(w->styleSheet());
        const QColor declared = m.hasMatch() ? QColor(m.captured(1).trimmed()) : QColor();
        if (declared.isValid() && declared != to) {
            cur = declared;
        } else {
            // Nothing to animate from: set at once and remembered, so that the next change can
            // animate.
            w->setStyleSheet(sheetFor(to));
            w->setProperty(key.constData(), to);
            return;
        }
    } else if (cur == to) {
        return;
    }
    const TintKey tintKey(w, prop);
    // stop() does not emit finished(), so the replaced animation has to be deleted here.
    if (QPointer<QVariantAnimation> old = tints().take(tintKey)) {
        old->stop();
        old->deleteLater();
    }
    auto* anim = new QVariantAnimation(w);
    anim->setDuration(190);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setStartValue(cur);
    anim->setEndValue(to);
    tints().insert(tintKey, anim);
    QObject::connect(anim, &QVariantAnimation::valueChanged, w, [w, sheetFor](const QVariant& v) {
        w->setStyleSheet(sheetFor(v.value<QColor>()));
    });
    QObject::connect(anim, &QVariantAnimation::finished, anim, [anim, tintKey] {
        // A newer tint may have taken over the key; its entry must stay.
        if (tints().value(tintKey) == anim)
            tints().remove(tintKey);
        anim->deleteLater();
    });
    w->setProperty(key.constData(), to);
    anim->start();
}

void contentSwap(QWidget* w, const std::function<void()>& change, const QColor& bg, int ms)
{
    if (!w || !change)
        return;
    if (!RiviviziConfig::instance().animations || !w->isVisible() || w->width() < 24 || w->height() < 24) {
        change();
        return;
    }
    const QList<PageSwap*> running = w->findChildren<PageSwap*>(QStringLiteral("contentSwap"));
    // Deleted at once, not with deleteLater(): a leftover overlay is a child of w and would show
    // up in the snapshots below.
    for (PageSwap* old : running) {
        old->stop();
        delete old;
    }
    const QPixmap from = snapshotWidget(w);
    change();
    const QPixmap to = snapshotWidget(w);
    if (from.isNull() || to.isNull())
        return;
    auto* swap = new PageSwap(w);
    swap->setObjectName(QStringLiteral("contentSwap"));
    swap->background = bg.isValid() ? bg : cardSurfaceColor();
    swap->setGeometry(0, 0, w->width(), w->height());
    swap->show();
    swap->raise();
    QObject::connect(swap, &PageSwap::finished, swap, &QObject::deleteLater);
    swap->start(from, to, 0, ms);
}

void entryVeil(QWidget* window, int ms, int inset)
{
    if (!window || ms <= 0)
        return;
    auto* veil = new EntryVeil(window, inset < 0 ? 10 : inset, ms);
    veil->show();
    veil->raise();
    veil->start();
}

void exitVeil(QWidget* window, const QPixmap& snapshot, int ms, std::function<void()> done, int inset)
{
    // done is called even when there is nothing to show, so a caller that waits for it goes on.
    if (!window || !window->isVisible() || snapshot.isNull()) {
        if (done)
            done();
        return;
    }
    // 18% of the height in whole pixels, at least 90: 600 gives 108, while 400 gives 72 and
    // becomes 90.
    const int sink = std::max(90, 18 * window->height() / 100);
    auto* veil = new ExitVeil(window, snapshot, sink, inset < 0 ? 10 : inset, ms, std::move(done));
    veil->show();
    veil->raise();
    veil->start();
}

void exitVeil(QWidget* window, int ms, std::function<void()> done, int inset)
{
    if (!window || !window->isVisible()) {
        if (done)
            done();
        return;
    }
    // Grabbed before the overlay exists, so the picture does not contain it.
    exitVeil(window, window->grab(), ms, std::move(done), inset);
}

} // namespace Motion
