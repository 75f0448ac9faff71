// The dependency graph dialog on 300 and 500 mod jars with random
// dependencies, in both themes: building, layout, the first paint at the
// fitted zoom (a large graph's layer is then being drawn by a worker), when
// that layer is ready after the fit, a paint from the layer, the first paint
// at 100 % and the mean frame of 100 paints while panning there.
// Goals: a first paint and a panning frame under 16 ms at 500 jars, in both
// themes.

#include "bench/BestTime.h"
#include "bench/ModJarsGenerator.h"
#include "mods/ModGraphDialog.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>

namespace {

constexpr int kFrames = 100;

void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

struct Figures {
    double firstFit = 0, layerReady = 0, fit = 0, firstFull = 0, pan = 0;
};

Figures measure(const QString& folder, int jars, bool dark)
{
    themeDark = dark;
    Figures f;
    ModGraphDialog dialog(folder);
    dialog.resize(940, 640);
    dialog.show();
    QApplication::processEvents();
    QWidget* canvas = dialog.canvas();
    const double build = bestSeconds([&] { dialog.buildGraph(); });
    const double layout = bestSeconds([&] { dialog.layoutGraph(); });
    QImage frame(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    const auto paint = [&] {
        frame.fill(Qt::transparent);
        canvas->render(&frame);
    };
    QElapsedTimer fitted;
    fitted.start();
    dialog.fitToView();
    QElapsedTimer t;
    t.start();
    paint();
    f.firstFit = t.nsecsElapsed() / 1e6;
    while (dialog.layerPending())
        QThread::usleep(200);
    f.layerReady = fitted.nsecsElapsed() / 1e6;
    QApplication::processEvents();
    f.fit = bestSeconds(paint) * 1e3;

    dialog.fitToView();   // the zoom below then starts from the same place
    dialog.zoomAt(1.0, QPointF(canvas->width() / 2, canvas->height() / 2));
    QApplication::processEvents();
    QTest::qWait(200);   // the wheel rests: the layer is drawn at the new step
    t.restart();
    paint();
    f.firstFull = t.nsecsElapsed() / 1e6;
    QPoint at(canvas->width() / 2, canvas->height() / 2);
    sendMouse(canvas, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    t.restart();
    for (int i = 0; i < kFrames; ++i) {
        at += QPoint(i < kFrames / 2 ? -7 : 7, i < kFrames / 2 ? -3 : 3);
        sendMouse(canvas, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        paint();
    }
    f.pan = t.nsecsElapsed() / 1e6 / kFrames;
    sendMouse(canvas, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    std::printf("%d jars (%s): nodes %d, edges %d, canvas %dx%d; build %.2f ms, layout %.2f ms, fitted first paint "
                "%.1f ms, its layer ready %.1f ms after the fit, then %.2f ms, paint at 100%% once its layer is drawn %.1f ms, panning frame %.2f ms\n",
                jars, dark ? "dark" : "light", int(dialog.nodes().size()), int(dialog.edges().size()), canvas->width(),
                canvas->height(), build * 1e3, layout * 1e3, f.firstFit, f.layerReady, f.fit, f.firstFull, f.pan);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir small, large;
    if (!small.isValid() || !large.isValid() || !benchjars::makeJars(small.path(), 300)
        || !benchjars::makeJars(large.path(), 500)) {
        std::fprintf(stderr, "could not write the jars\n");
        return 1;
    }
    const Figures smallLight = measure(small.path(), 300, false);
    const Figures largeLight = measure(large.path(), 500, false);
    const Figures largeDark = measure(large.path(), 500, true);
    std::printf("summary: panning frame at 100%% with 500 jars %.2f ms light, %.2f ms dark (goal 16); with 300 jars "
                "%.2f ms; fitted first paint with 500 jars %.1f ms light, %.1f ms dark (goal 16), its layer ready "
                "after %.1f ms\n",
                largeLight.pan, largeDark.pan, smallLight.pan, largeLight.firstFit, largeDark.firstFit,
                largeLight.layerReady);
    return 0;
}
