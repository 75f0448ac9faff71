/*
 * Switches on the interface behaviours by calling each part's own install function in turn, and
 * keeps no state of its own.
 */
#include "ui/AppFilters.h"

#include "ui/ButtonStateFader.h"
#include "ui/ComboPopupFit.h"
#include "ui/FileDialogSizes.h"
#include "ui/Motion.h"
#include "ui/TooltipOverlay.h"

void installAppFilters()
{
    Motion::installStateFades();
    ButtonStateFader::install();
    TooltipOverlay::install();
    Motion::installFocusRings();
    Motion::installRowFades();
    Motion::installScrollFades();
    Motion::installSmoothScroll();
    ComboPopupFit::install();
    FileDialogSizes::install();
}
