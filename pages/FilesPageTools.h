#pragma once

#include <QFont>
#include <QIcon>
#include <QString>

class QLabel;
class QWidget;

// Small pieces shared by the files page and its dialogs.
namespace filestools {

// Opens a folder in the desktop's file browser; a warning toast on `host`
// says so when the desktop refuses.
void openFolder(QWidget* host, const QString& folder);

} // namespace filestools
