/*
 * Chooses the layout from the environment switch first, then the Qt platform name, and on xcb from
 * a short-lived X connection of its own.
 */
#include "ui/WindowMargins.h"

#include "foundation/EnvSwitches.h"

#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>

namespace {

// True when an X11 compositing manager owns the _NET_WM_CM_S<screen> selection.
bool x11CompositorRunning()
{
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    // xcb_connect() reports failure through an error object, which still has to be released with
    // xcb_disconnect().
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return false;
    }
    // Screen 0 gives "_NET_WM_CM_S0".
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    bool owned = false;
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, name.size(), name.constData()), nullptr);
    if (atom) {
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        if (owner) {
            owned = owner->owner != XCB_NONE;
            free(owner);
        }
        free(atom);
    }
    xcb_disconnect(connection);
    return owned;
}

bool decide()
{
    // Any value other than "1" or "0" falls through to the platform check.
    const QByteArray forced = qgetenv(envswitch::kWindowMargins).trimmed();
    if (forced == "1")
        return true;
    if (forced == "0")
        return false;
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform == QLatin1String("xcb"))
        return x11CompositorRunning();
    return false;
}

} // namespace

bool windowMarginsEnabled()
{
    // The first call must come after the QGuiApplication is built: before that the platform name
    // is empty, and the resulting false would be kept.
    static const bool enabled = decide();
    return enabled;
}
