#pragma once

#include <QString>

class QWidget;

// Opens a local file or folder with the desktop's handler (xdg-open on
// Linux), or an "http(s)://" page in the browser. When no handler takes it,
// a warning toast "无法打开：<path>" on the host's window says so; returns
// whether the desktop accepted it.
bool openWithDesktop(const QString& path, QWidget* toastHost);
