// The dependency graph dialog on 500 mod jars with random dependencies:
// building, layout, one full paint at the fitted zoom and the mean frame of
// 100 paints while panning at 100 %. A frame under 16 ms keeps dragging smooth.

#include "bench/BestTime.h"
#include "bench/ModJarsGenerator.h"
#include "mods/ModGraphDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kJars = 500;
constexpr int kFrames = 100;

void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !benchjars::makeJars(dir.path(), kJars)) {
        std::fprintf(stderr, "could not write the jars\n");
        return 1;
    }
    ModGraphDialog dialog(dir.path());
    dialog.resize(940, 640);
    dialog.show();
    QApplication::processEvents();
    QWidget* canvas = dialog.canvas();

    const double build = bestSeconds([&] { dialog.buildGraph(); });
    const double layout = bestSeconds([&] { dialog.layoutGraph(); });
    dialog.fitToView();
    QImage frame(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    const double fitPaint = bestSeconds([&] {
        frame.fill(Qt::transparent);
        canvas->render(&frame);
    });

    dialog.zoomAt(1.0, QPointF(canvas->width() / 2, canvas->height() / 2));
    QPoint at(canvas->width() / 2, canvas->height() / 2);
    sendMouse(canvas, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kFrames; ++i) {
        at += QPoint(i < kFrames / 2 ? -7 : 7, i < kFrames / 2 ? -3 : 3);
        sendMouse(canvas, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        frame.fill(Qt::transparent);
        canvas->render(&frame);
    }
    const double panFrame = timer.nsecsElapsed() / 1e9 / kFrames;
    sendMouse(canvas, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);

    std::printf("jars %d, nodes %d, edges %d, canvas %dx%d\n", kJars, int(dialog.nodes().size()),
                int(dialog.edges().size()), canvas->width(), canvas->height());
    std::printf("buildGraph %.5f s, layoutGraph %.5f s, paint at fit zoom %.5f s, panning frame at 100%% %.5f s "
                "(aim below 0.016 s)\n",
                build, layout, fitPaint, panFrame);
    return 0;
}
