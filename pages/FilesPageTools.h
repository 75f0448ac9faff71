#pragma once

#include <QFont>
#include <QIcon>
#include <QString>

class QLabel;
class QWidget;

// Small pieces shared by the files page and its dialogs.
namespace filestools {

// A line pictogram of `kind` (LineIcon) drawn `px` pixels square in `colour`.
QIcon lineIcon(int kind, int px, const QColor& colour);

// The interface font at `pointSize`/`weight` with vertical hinting.
QFont hintedFont(int pointSize, int weight);

// A word-wrapping 11 pt label in the themed form of `colour`, shown as plain text.
QLabel* smallLabel(const QString& text, const QString& colour, QWidget* parent);

// Opens a folder in the desktop's file browser; a warning toast on `host`
// says so when the desktop refuses.
void openFolder(QWidget* host, const QString& folder);

} // namespace filestools
