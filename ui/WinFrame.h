#pragma once

#include <QtGlobal>

class QWidget;

// Frame calls of the frameless windows. On Windows they restore the caption
// style bit and keep the whole window rectangle client area; elsewhere
// Qt::FramelessWindowHint already gives the frameless window and both are
// no-ops.
namespace WinFrame {

void restoreCaption(QWidget* w);
// msg is the platform's native message; true when it was answered (then
// the caller's nativeEvent returns true with *result set).
bool handleNcCalcSize(const void* msg, qintptr* result);

} // namespace WinFrame
