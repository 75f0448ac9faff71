#pragma once

#include "ui/Theme.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

#ifndef VR_BUILD_DIR
#define VR_BUILD_DIR "."
#endif

// Pictures of pages and dialogs for looking at by eye: <build>/screenshots/
// <name>-<theme>.png. Returns false when the picture could not be written.
inline bool saveShot(QWidget* w, const QString& name)
{
    QApplication::processEvents();
    const QString folder = QStringLiteral(VR_BUILD_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QImage image = w->grab().toImage();
    return !image.isNull()
        && image.save(folder + QLatin1Char('/') + name + (themeDark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
}
