#include "devtools/TimedHooks.h"

#include "devtools/LoaderListProbe.h"
#include "devtools/TourModes.h"
#include "devtools/UiHookArming.h"
#include "foundation/EnvSwitches.h"

namespace devmode {

void armTimedHooks(MainWindow& window, const QStringList& arguments)
{
    bool shotsArmed = false;
    // In this order, each when its trigger is present:
    //  1. MARROW_MODAL_TEST      2600 ms: the modal veil check
    //  2. MARROW_ANIM_TEST       2600 ms: frames of a page change
    //  3. MARROW_TOOL_SWEEP      3000 ms: the tool dialog sweep (with the value)
    //  4. MARROW_HOVER_AUDIT     3200 ms: the hover audit, first pass (with the value)
    //  5. MARROW_SHOT_EXTRA      "docs/shots" at once; 3000 ms: the extra pictures
    //  6. MARROW_CMD_TEST        3000 ms: the command catalogue dump
    //  7. MARROW_LOADER_TEST     at once: the loader list probe (below)
    //  8. MARROW_DYE_TEST        500 ms: the dye dialog check (value above 1 keeps it open)
    //  9. MARROW_TOOL_FUZZ       3000 ms: the tool fuzz (with the value)
    // 10. MARROW_NEWS_TR_TEST    3000 ms: the news translation check
    // 11. MARROW_NEWS_STRESS     2500 ms: the news reload stress
    // 12. MARROW_HOVER_AUDIT     3200 ms: the hover audit, second pass (with the value)
    // 13. MARROW_HOVER_SHOT      3200 ms: the hover pictures (with the value)
    // 14. MARROW_WIN_ANIM_TEST   a 50 ms repeating trace of the window's show animation
    // 15. MARROW_COMBO_TEST      deletes <temp>/combo_test.log; 8600 ms and 9800 ms: the drop-down check
    // 16. "--shot" folder        the folder at once; MARROW_SHOT_DELAY ms (2600 below 1): the page pictures
    // 17. MARROW_SWAP_BENCH      without 16 only: a 1200 ms repeating page swap benchmark
    for (int number = 1; number <= 17; ++number) {
        if (number == 7) {
            if (qEnvironmentVariableIsSet(envswitch::kLoaderTest))
                runLoaderListProbe();
        } else if (number == 16) {
            shotsArmed = armPageShots(window, arguments);
        } else {
            armUiHook(number, window, shotsArmed);
        }
    }
}

} // namespace devmode
