#pragma once

#include <QImage>
#include <QString>

// A picture that shows something: more than a handful of colours over its
// area (a blank or one-colour grab fails).
inline bool showsSomething(const QImage& image)
{
    if (image.isNull())
        return false;
    const QImage small = image.convertToFormat(QImage::Format_RGB32).scaled(64, 40);
    QRgb first = small.pixel(0, 0);
    int differing = 0;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            differing += small.pixel(x, y) != first ? 1 : 0;
    return differing > small.width() * small.height() / 20;
}

inline bool samePicture(const QImage& a, const QImage& b)
{
    return a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}
