/*
 * Both calls are no-ops; false leaves the native message unanswered.
 */
#include "ui/WinFrame.h"

namespace WinFrame {

void restoreCaption(QWidget*)
{
}

bool handleNcCalcSize(const void*, qintptr*)
{
    return false;
}

} // namespace WinFrame
