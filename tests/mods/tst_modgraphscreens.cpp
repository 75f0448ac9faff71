/*
 * Opens the mod graph dialog on temporary folders of generated jars and saves a picture of it in
 * several states. Each test builds its folder, shows the dialog at a fixed size, sets up its state
 * and ends in save, which rejects a blank-looking picture and writes a PNG named after the theme.
 * Dark pictures are compared with light ones left on disk, so the light run has to come first for
 * that check to happen.
 */
#include "mods/ModGraphDialog.h"
#include "tests/mods/GraphJars.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"

#include <QDir>
#include <QMouseEvent>
#include <QSet>
#include <QTemporaryDir>

#ifndef VR_BUILD_DIR
// Without a build directory from the build system, pictures go under the working directory.
#define VR_BUILD_DIR "."
#endif

// Pictures of the graph dialog for review, one run per theme; the dark run
// also checks that its pictures differ from the light ones.
class ModGraphScreensTest : public QObject {
    Q_OBJECT

    static void save(QWidget* w, const QString& name)
    {
        const QImage image = w->grab().toImage();
        // Every third pixel each way is enough to count colours: 940 x 640 pixels give 314 x 214
        // samples. At least 13 distinct colours are needed to pass.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() > 12, qPrintable(name + QStringLiteral(" looks blank")));
        const QString dir = QStringLiteral(VR_BUILD_DIR "/screenshots");
        QVERIFY(QDir().mkpath(dir));
        const QString theme = themeDark ? QStringLiteral("dark") : QStringLiteral("light");
        const QString path = QStringLiteral("%1/%2-%3.png").arg(dir, name, theme);
        QVERIFY(image.save(path));
        if (themeDark) {
            // A missing light picture loads as a null image and the comparison is skipped. The
            // format is converted because QImage treats images of different formats as unequal,
            // which would let identical pictures pass.
            const QImage light(QStringLiteral("%1/%2-light.png").arg(dir, name));
            if (!light.isNull())
                QVERIFY2(light.convertToFormat(image.format()) != image, qPrintable(name + QStringLiteral(" same in both themes")));
        }
    }

private slots:
    void empty()
    {
        QTemporaryDir dir;
        ModGraphDialog dialog(dir.path());
        QVERIFY(uitest::showWindow(&dialog, QSize(940, 640)));
        save(&dialog, QStringLiteral("mod-graph-empty"));
    }

    void fortyMods()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY2(graphjars::write(dir.path(), graphjars::forty(), &error), qPrintable(error));
        ModGraphDialog dialog(dir.path());
        QVERIFY(uitest::showWindow(&dialog, QSize(940, 640)));
        // Lets queued events run before the picture is taken.
        QTest::qWait(50);
        save(&dialog, QStringLiteral("mod-graph-40mods"));
    }

    void hover()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY2(graphjars::write(dir.path(), graphjars::forty(), &error), qPrintable(error));
        ModGraphDialog dialog(dir.path());
        QVERIFY(uitest::showWindow(&dialog, QSize(940, 640)));
        QTest::qWait(50);
        // nodeRect takes an index, so the id is looked up first; -1 means it was not found.
        int target = -1;
        for (int i = 0; i < dialog.nodes().size(); ++i)
            if (dialog.nodes().at(i).id == QStringLiteral("mod15"))
                target = i;
        QVERIFY(target >= 0);
        // Node rectangles are in graph coordinates; zoom applies first, then pan. A centre of
        // (100, 50) at zoom 0.5 and pan (20, 10) lands on canvas point (70, 35).
        const QPoint at = (dialog.nodeRect(target).center() * dialog.zoom() + dialog.pan()).toPoint();
        QWidget* canvas = dialog.canvas();
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(canvas->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // sendEvent delivers before it returns, so the hovered id can be checked at once without
        // moving the real pointer.
        QApplication::sendEvent(canvas, &move);
        QCOMPARE(dialog.hoveredId(), QStringLiteral("mod15"));
        QTest::qWait(50);
        save(&dialog, QStringLiteral("mod-graph-hover"));
    }

    // Nodes and the canvas corners follow the theme: in the dark one no
    // white box and no light corner; two jars sharing an id get the warning.
    void themedNodesAndCorners()
    {
        QTemporaryDir dir;
        QString error;
        // The last two entries share the id a, and the first of them also names gone, which no
        // entry provides.
        QVERIFY2(graphjars::write(dir.path(), {QStringLiteral("lib=Library"), QStringLiteral("a=Alpha:lib,gone"),
                                               QStringLiteral("a=Alpha copy")},
                                  &error),
                 qPrintable(error));
        ModGraphDialog dialog(dir.path());
        QVERIFY(uitest::showWindow(&dialog, QSize(940, 640)));
        QTest::qWait(50);
        QWidget* canvas = dialog.canvas();
        const QImage image = canvas->grab().toImage();
        const QColor back = cardSurfaceColor();
        for (const QPoint& corner : {QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(0, image.height() - 1),
                                     QPoint(image.width() - 1, image.height() - 1)})
            QCOMPARE(image.pixelColor(corner).name(), back.name());
        const int lib = 0;
        // Samples four graph units inside the left edge at mid height, mapped to the canvas as in
        // hover.
        const QPoint inside = (QPointF(dialog.nodeRect(lib).left() + 4, dialog.nodeRect(lib).center().y()) * dialog.zoom() +
                               dialog.pan())
                                  .toPoint();
        const QColor fill = image.pixelColor(inside);
        // Lightness runs from 0 to 255, so the dark fill may be any shade below 80, while the
        // light fill must be exactly white.
        if (themeDark)
            QVERIFY2(fill.lightness() < 80, qPrintable(fill.name()));
        else
            QCOMPARE(fill.name(), QStringLiteral("#ffffff"));
        save(&dialog, QStringLiteral("mod-graph-duplicates"));
    }
};

VR_UI_TEST_MAIN(ModGraphScreensTest)
#include "tst_modgraphscreens.moc"
