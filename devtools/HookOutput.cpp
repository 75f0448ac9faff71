/*
 * Small helpers that let the hooks print lines, save pictures through one shared PNG path, and
 * find buttons and windows that are visible at the moment of the call.
 */
#include "devtools/HookOutput.h"

#include "foundation/SafeWrite.h"
#include "foundation/Trace.h"

#include <QApplication>
#include <QBuffer>
#include <QPushButton>
#include <QWidget>

#include <cstdio>

namespace devmode {

void hookLine(const QString& line, bool flush)
{
    util::trace("%s\n", line.toLocal8Bit().constData());
    if (flush)
        std::fflush(stderr);
}

bool savePicture(const QImage& picture, const QString& path)
{
    if (picture.isNull())
        return false;
    // Encoding goes to memory first, so a failed encoding leaves an existing file at the path
    // untouched. The file is written with owner-only read and write permission.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return false;
    return util::writeFileAtomically(path, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner).ok;
}

bool saveWidgetPicture(QWidget* widget, const QString& path)
{
    return widget && savePicture(widget->grab().toImage(), path);
}

QPushButton* findButtonByText(QWidget* root, const QString& text)
{
    if (!root)
        return nullptr;
    // isVisible also fails for a button whose parent is hidden, so a match on a page not being
    // shown is skipped.
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->isVisible() && button->text() == text)
            return button;
    }
    return nullptr;
}

QList<QWidget*> otherTopLevelWindows(const QWidget* except)
{
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget != except && widget->isVisible() && widget->isWindow())
            windows.append(widget);
    }
    return windows;
}

} // namespace devmode
