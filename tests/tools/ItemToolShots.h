#pragma once

#include "ui/Theme.h"

#include <QDir>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QWidget>

#ifndef VR_BUILD_DIR
#define VR_BUILD_DIR "."
#endif

// Saves <build>/screenshots/<name>-<theme>.png for review. A picture of
// almost one colour fails, and so does a dark picture equal to the light one
// saved by the light run before it.
namespace itemshots {

inline void save(QWidget* w, const QString& name)
{
    QTest::qWait(400); // let cross-fades and hover tints settle
    const QImage image = w->grab().toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    QVERIFY2(colours.size() > 12, qPrintable(name + QStringLiteral(" looks blank")));
    const QString dir = QStringLiteral(VR_BUILD_DIR "/screenshots");
    QVERIFY(QDir().mkpath(dir));
    const QString theme = themeDark ? QStringLiteral("dark") : QStringLiteral("light");
    QVERIFY(image.save(QStringLiteral("%1/%2-%3.png").arg(dir, name, theme)));
    if (themeDark) {
        const QImage light(QStringLiteral("%1/%2-light.png").arg(dir, name));
        if (!light.isNull())
            QVERIFY2(light.convertToFormat(image.format()) != image,
                     qPrintable(name + QStringLiteral(" same in both themes")));
    }
}

} // namespace itemshots
