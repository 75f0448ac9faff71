#include "devtools/WindowModes.h"

#include "devtools/LanShot.h"
#include "devtools/SwitchArgs.h"
#include "devtools/UiHookArming.h"

namespace devmode {

bool runWindowModes(MainWindow& window, const QStringList& arguments)
{
    const SwitchArgs args(arguments);
    if (args.has(QStringLiteral("--lanshot"))) {
        armLanShot(window, args.hasValues(QStringLiteral("--lanshot"), 1) ? args.value(QStringLiteral("--lanshot"))
                                                                             : QStringLiteral("."));
        return true;
    }
    const bool shotFolderGiven = args.hasValues(QStringLiteral("--shot"), 1);
    for (int number = 1; number <= 17; ++number)
        armUiHook(number, window, shotFolderGiven);
    return false;
}

} // namespace devmode
