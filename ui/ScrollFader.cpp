/*
 * Watches the whole application's events through two filters, one that fades scroll bars and one
 * that animates wheel scrolling. Both keep their animation objects as dynamic properties on the
 * scroll bar, which also owns them, so the filters themselves hold no state. The fading filter
 * lets every event pass, while the wheel filter consumes those it has turned into motion.
 */
#include "ui/ScrollFader.h"

#include "foundation/RiviviziConfig.h"
#include "ui/Motion.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

bool ScrollFader::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType())
        return false;
    auto* bar = qobject_cast<QScrollBar*>(watched);
    if (!bar)
        return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::Polish) {
        // Show and Polish can both arrive, and repeatedly; the property marks a bar that already
        // has its effect.
        if (bar->property("scrollFade").isValid())
            return false;
        auto* effect = new QGraphicsOpacityEffect(bar);
        effect->setOpacity(0.6);
        bar->setGraphicsEffect(effect);
        auto* anim = new QPropertyAnimation(effect, "opacity", bar);
        anim->setDuration(140);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        bar->setProperty("scrollFade", QVariant::fromValue<QObject*>(effect));
        bar->setProperty("scrollFadeAnim", QVariant::fromValue<QObject*>(anim));
        return false;
    }
    if (type != QEvent::Enter && type != QEvent::Leave)
        return false;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(bar->property("scrollFade").value<QObject*>());
    auto* anim = qobject_cast<QPropertyAnimation*>(bar->property("scrollFadeAnim").value<QObject*>());
    if (!effect || !anim)
        return false;
    anim->stop();
    // Starting from the present opacity avoids a jump when the pointer leaves in the middle of a
    // fade.
    anim->setStartValue(effect->opacity());
    anim->setEndValue(type == QEvent::Enter ? 1.0 : 0.6);
    anim->start();
    return false;
}

bool SmoothScrollFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel || !watched->isWidgetType() || !RiviviziConfig::instance().animations)
        return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    auto* w = static_cast<QWidget*>(watched);
    // Looks at what lies under the pointer, not at the receiver, and leaves the wheel alone
    // anywhere inside a visible panel of this name.
    for (QWidget* under = QApplication::widgetAt(wheel->globalPosition().toPoint()); under;
         under = under->parentWidget()) {
        if (under->objectName() == QLatin1String("tesselComboPanel") && under->isVisible())
            return false;
    }
    QAbstractScrollArea* area = qobject_cast<QAbstractScrollArea*>(w);
    if (!area) {
        for (QWidget* at = w; at; at = at->parentWidget()) {
            auto* candidate = qobject_cast<QAbstractScrollArea*>(at);
            // The widget must be the viewport or lie inside it; a wheel over an area's other
            // children, such as its scroll bars, does not match that area.
            if (candidate && (candidate->viewport() == w || candidate->viewport()->isAncestorOf(w))) {
                area = candidate;
                break;
            }
        }
    }
    if (!area)
        return false;
    QScrollBar* bar = area->verticalScrollBar();
    // Zooming with Ctrl, sideways wheels and areas with nothing to scroll keep their normal
    // handling.
    if (!bar || bar->maximum() <= 0 || (wheel->modifiers() & Qt::ControlModifier) || wheel->angleDelta().x() != 0)
        return false;
    // Pixel deltas are used as they are. Otherwise one notch down, -120, with a single step of 20
    // gives 120 * 20 / 40 = 60, which is three steps. The integer division can yield 0, and such
    // an event passes on.
    const int delta = wheel->pixelDelta().y() != 0 ? -wheel->pixelDelta().y()
                                                   : (-wheel->angleDelta().y() * bar->singleStep()) / 40;
    if (delta == 0)
        return false;
    auto* anim = qobject_cast<QPropertyAnimation*>(bar->property("smoothScrollAnim").value<QObject*>());
    // Quick notches add up from the running animation's end, not from the bar's position on the
    // way. With the bar at 130 and heading for 160, another 60 aims at 220.
    const int base = (anim && anim->state() == QAbstractAnimation::Running) ? anim->endValue().toInt() : bar->value();
    const int target = std::clamp(base + delta, bar->minimum(), bar->maximum());
    // At the end of the range there is nothing to animate, so the event goes on its usual way.
    if (target == bar->value())
        return false;
    if (!anim) {
        anim = new QPropertyAnimation(bar, "value", bar);
        anim->setDuration(150);
        anim->setEasingCurve(QEasingCurve::InOutQuad);
        bar->setProperty("smoothScrollAnim", QVariant::fromValue<QObject*>(anim));
    }
    anim->stop();
    anim->setStartValue(bar->value());
    anim->setEndValue(target);
    anim->start();
    wheel->accept();
    // Consumes the event; otherwise the area would also scroll by itself and fight the animation.
    return true;
}

namespace Motion {

void installScrollFades()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    qApp->installEventFilter(new ScrollFader(qApp));
}

void installSmoothScroll()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    qApp->installEventFilter(new SmoothScrollFilter(qApp));
}

} // namespace Motion
