/*
 * Listens to the application's events and turns those of plain push buttons into fades of a layer
 * widget. The layer is made at the button's first Show or Polish seen here and kept in its
 * "stateLayer" property, where later events find it; other events that come before it exists are
 * ignored.
 */
#include "ui/ButtonStateFader.h"

#include "ui/StateLayer.h"
#include "ui/TesselButton.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QPushButton>

namespace {

StateLayer* layerOf(QWidget* button)
{
    return qobject_cast<StateLayer*>(button->property("stateLayer").value<QObject*>());
}

QPointer<ButtonStateFader>& installedFader()
{
    // The QPointer clears itself when the application object deletes the fader, so install() can
    // make a new one for a later application object.
    static QPointer<ButtonStateFader> fader;
    return fader;
}

} // namespace

void ButtonStateFader::install()
{
    if (!qApp || installedFader())
        return;
    auto* fader = new ButtonStateFader(qApp);
    installedFader() = fader;
    qApp->installEventFilter(fader);
}

bool ButtonStateFader::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType())
        return false;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button || qobject_cast<TesselButton*>(button))
        return false;
    const QEvent::Type type = event->type();
    StateLayer* layer = layerOf(button);
    if (type == QEvent::Show || type == QEvent::Polish) {
        if (layer)
            return false;
        const QVariant fadeRadius = button->property("fadeRadius");
        // A "fadeRadius" property wins; otherwise a button 28 px high gets radius 8 and one 29 px
        // high gets 12.
        const int radius = fadeRadius.isValid() ? fadeRadius.toInt() : (button->height() <= 28 ? 8 : 12);
        layer = new StateLayer(button, radius);
        button->setProperty("stateLayer", QVariant::fromValue<QObject*>(layer));
        layer->show();
        return false;
    }
    if (!layer)
        return false;
    switch (type) {
    case QEvent::Resize:
        layer->setGeometry(button->rect());
        break;
    case QEvent::Enter:
        layer->moveHover(0.9);
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        layer->moveHover(0);
        break;
    case QEvent::MouseButtonPress:
        layer->moveHover(1);
        layer->movePress(0.9);
        break;
    case QEvent::MouseButtonRelease:
        // Falls back to the hover level while the pointer is still over the button, and to nothing
        // if it was dragged off before the release.
        layer->moveHover(button->testAttribute(Qt::WA_UnderMouse) ? 0.9 : 0);
        layer->movePress(0);
        break;
    case QEvent::EnabledChange:
        layer->moveDisabled(button->isEnabled() ? 0 : 1);
        break;
    default:
        break;
    }
    return false;
}
