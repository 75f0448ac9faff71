#include "devtools/WindowModes.h"

#include "devtools/LanShot.h"
#include "devtools/SwitchArgs.h"
#include "devtools/TourModes.h"

namespace devmode {

bool runWindowModes(MainWindow& window, const QStringList& arguments)
{
    const SwitchArgs args(arguments);
    if (args.has(QStringLiteral("--lanshot"))) {
        armLanShot(window, args.hasValues(QStringLiteral("--lanshot"), 1) ? args.value(QStringLiteral("--lanshot"))
                                                                             : QStringLiteral("."));
        return true;
    }
    if (armTourModes(window, arguments))
        return true;
    armPageShots(window, arguments);   // a timed hook: the ordinary start goes on
    return false;
}

} // namespace devmode
