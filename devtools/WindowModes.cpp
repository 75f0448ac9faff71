#include "devtools/WindowModes.h"

#include "devtools/LanShot.h"
#include "devtools/SwitchArgs.h"

namespace devmode {

bool runWindowModes(MainWindow& window, const QStringList& arguments)
{
    const SwitchArgs args(arguments);
    if (args.has(QStringLiteral("--lanshot"))) {
        armLanShot(window, args.hasValues(QStringLiteral("--lanshot"), 1) ? args.value(QStringLiteral("--lanshot"))
                                                                             : QStringLiteral("."));
        return true;
    }
    return false;
}

} // namespace devmode
