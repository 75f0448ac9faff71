#pragma once

#include <QString>

#include <functional>

class ToolDialog;
class QWidget;

// The skin library in a tool window of its own over `parent` (1120 × 740,
// deleted on close), shown without blocking. `applied` hears every skin the
// page applies to the current account, for as long as both the page and
// the parent live.
ToolDialog* openSkinLibraryWindow(QWidget* parent, std::function<void(const QString&)> applied);
