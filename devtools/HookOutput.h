#pragma once

#include <QImage>
#include <QList>
#include <QString>

class QPushButton;
class QWidget;

namespace devmode {

// One line of a hook on standard error, in the local 8-bit encoding, with a
// line feed; flushed when asked.
void hookLine(const QString& line, bool flush = false);

// A picture saved as PNG through the atomic writer, so a link planted at the
// name is replaced, never written through. False when it could not be saved
// (the hooks do not report it).
bool savePicture(const QImage& picture, const QString& path);
bool saveWidgetPicture(QWidget* widget, const QString& path);

// The first visible QPushButton under `root` (all levels, child order)
// whose text is exactly `text`; null when there is none.
QPushButton* findButtonByText(QWidget* root, const QString& text);

// Visible top-level windows other than `except`, in the toolkit's order.
QList<QWidget*> otherTopLevelWindows(const QWidget* except);

} // namespace devmode
