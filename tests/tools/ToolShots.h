#pragma once

#include "ui/Theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QWidget>

#ifndef VR_BUILD_DIR
#define VR_BUILD_DIR "."
#endif

// Pictures of the tool dialogs for a reviewer: <build>/screenshots/
// <name>-<theme>.png, the window background behind translucent corners and
// a popup (a window of its own) drawn where it stands over the dialog.
namespace toolshots {

inline QImage picture(QWidget* dialog, QWidget* popup = nullptr)
{
    QApplication::processEvents();
    const QImage card = dialog->grab().toImage();
    QImage out(card.size(), QImage::Format_ARGB32);
    out.fill(windowBackgroundColor());
    QPainter p(&out);
    p.drawImage(0, 0, card);
    if (popup && popup->isVisible())
        p.drawImage(popup->mapToGlobal(QPoint(0, 0)) - dialog->mapToGlobal(QPoint(0, 0)), popup->grab().toImage());
    return out;
}

// Empty when saved; otherwise what is wrong (a blank picture, the same
// picture in both themes, or a failed write).
inline QString save(const QString& name, const QImage& shot)
{
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3)
            colours.insert(shot.pixel(x, y));
    if (colours.size() <= 60)
        return name + QStringLiteral(" is blank");
    const QString folder = QStringLiteral(VR_BUILD_DIR) + QStringLiteral("/screenshots/");
    QDir().mkpath(folder);
    const QString mine = folder + name + (themeDark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
    if (!shot.save(mine))
        return QStringLiteral("cannot write ") + mine;
    // Only the dark run compares, with the light run of the same CTest run
    // (its fixture), never with a dark picture an earlier run left.
    const QString other = folder + name + QStringLiteral("-light.png");
    if (themeDark && QFile::exists(other) && QImage(other).convertToFormat(shot.format()) == shot)
        return name + QStringLiteral(": both themes rendered the same picture");
    return QString();
}

} // namespace toolshots
