// The schematic view: load, rebuild and one paint for models of 10,000,
// 262,144 and 8,000,000 cells, and the mean and worst frame time of 100
// frames that alternate a quarter turn and a pan on the 262,144-cell model
// (the first turn to each rotation draws it, later ones reuse the drawing).
// Aims: a frame under 16 ms at 262,144 cells; a rebuild under 100 ms at
// 8,000,000.

#include "bench/BestTime.h"
#include "formats/Litematic.h"
#include "tests/tools/schematics/CanvasEvents.h"
#include "tests/tools/schematics/SchematicModels.h"
#include "tools/schematics/IsoCanvas.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

struct Size {
    int x, y, z;
};

void paintOnce(IsoCanvas& canvas, QImage& target)
{
    canvas.render(&target);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    IsoCanvas canvas;
    canvas.resize(1000, 640);
    QImage target(canvas.size(), QImage::Format_ARGB32_Premultiplied);

    const Size sizes[] = {{25, 16, 25}, {64, 64, 64}, {200, 200, 200}};
    double frameMs = 0;
    double worstFrameMs = 0;
    double bigRebuildMs = 0;
    std::printf("%-12s %10s %10s %10s %10s\n", "cells", "drawn", "load ms", "rebuild ms", "paint ms");
    for (const Size& s : sizes) {
        const litematic::Loaded made = schematicmodels::terrain(s.x, s.y, s.z);
        const QString path = dir.filePath(QStringLiteral("m%1.litematic").arg(s.x));
        QString error;
        if (!litematic::save(path, made, &error)) {
            std::printf("save failed: %s\n", qPrintable(error));
            return 1;
        }
        litematic::Loaded loaded;
        const double load = bestSeconds([&] { litematic::load(path, &loaded); }, 3);
        if (!loaded.error.isEmpty()) {
            std::printf("load failed: %s\n", qPrintable(loaded.error));
            return 1;
        }
        const double rebuild = bestSeconds([&] { canvas.setModel(loaded); }, 3);
        const double paint = bestSeconds([&] { paintOnce(canvas, target); }, 5);
        std::printf("%-12lld %10d %10.1f %10.1f %10.1f\n", qint64(s.x) * s.y * s.z, canvas.hits().size(), load * 1e3,
                    rebuild * 1e3, paint * 1e3);
        if (s.x == 200)
            bigRebuildMs = rebuild * 1e3;

        if (s.x == 64) {
            // 100 frames: odd ones turn a quarter (a rebuild), even ones pan.
            canvas.setModel(loaded);
            QElapsedTimer t;
            t.start();
            QPoint at(400, 300);
            canvasevents::press(&canvas, at, Qt::RightButton);
            QElapsedTimer one;
            for (int frame = 0; frame < 100; ++frame) {
                one.start();
                if (frame % 2) {
                    canvas.setRotation(canvas.rotation() + 1);
                } else {
                    at += QPoint(3, 1);
                    canvasevents::move(&canvas, at, Qt::RightButton);
                }
                paintOnce(canvas, target);
                worstFrameMs = std::max(worstFrameMs, one.nsecsElapsed() / 1e6);
            }
            canvasevents::release(&canvas, at, Qt::RightButton);
            frameMs = t.nsecsElapsed() / 1e6 / 100;
            std::printf("frame (turn or pan + paint) at 262144 cells: mean %.1f ms, worst %.1f ms\n", frameMs,
                        worstFrameMs);
        }
    }
    std::printf("summary: frame %.1f ms (worst %.1f) at 262144 cells (aim < 16), rebuild %.1f ms at 8000000 (aim < 100)\n",
                frameMs, worstFrameMs, bigRebuildMs);
    return 0;
}
