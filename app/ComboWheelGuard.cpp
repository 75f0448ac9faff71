/*
 * Takes wheel events from unfocused combo boxes and hands them to the viewport of the nearest
 * enclosing scroll area.
 */
#include "app/ComboWheelGuard.h"

#include "foundation/EnvSwitches.h"
#include "foundation/Trace.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QEvent>

bool ComboWheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel)
        return false;
    auto* combo = qobject_cast<QComboBox*>(watched);
    if (qEnvironmentVariableIsSet(envswitch::kWheelDebug))
        util::trace("[wheel] obj=%s combo=%d\n", watched ? watched->metaObject()->className() : "null",
                     combo ? 1 : 0);
    if (!combo || combo->hasFocus())
        return false;
    for (QWidget* up = combo->parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
            // The viewport is no combo box, so this event passes the filter when it comes through
            // it again.
            QApplication::sendEvent(area->viewport(), event);
            break;
        }
    }
    // Also swallowed when no scroll area was found.
    return true;
}
