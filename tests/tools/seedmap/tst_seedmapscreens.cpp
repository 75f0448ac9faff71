// Pictures of the seed map page and its dialogs for review, one run per
// theme on a real X server; blank pictures fail, and the dark run checks
// that its pictures differ from the light ones.
#include "foundation/RiviviziConfig.h"
#include "tests/tools/seedmap/SeedPageTesting.h"
#include "tests/ui/UiTestMain.h"
#include "tools/seedmap/OreSectionDialog.h"
#include "tools/seedmap/StructureFinderDialog.h"
#include "ui/Motion.h"
#include "ui/TesselButton.h"

#include <QDir>
#include <QSet>
#include <QtTest>

#include <memory>

#ifndef VR_BUILD_DIR
#define VR_BUILD_DIR "."
#endif

using seedpage::settle;

// Each test builds a fresh ToolsPage through page() or a dialog of its own, drives it into one
// state, waits for rendering and fades, and passes the widget to save(). save() grabs the widget,
// counts its colours and writes a PNG named after state and theme. The PNG on disk is the one
// thing the two theme runs share: the dark run reads back what the light run wrote, so the light
// run has to come first for the comparison to happen.
class SeedMapScreensTest : public QObject {
    Q_OBJECT

    static void save(QWidget* w, const QString& state)
    {
        QApplication::processEvents();
        const QImage image = w->grab().toImage();
        QSet<QRgb> colours;
        // Every third pixel both ways is enough: 1180 x 780 gives 394 x 260 = 102,440 samples.
        // Thirteen distinct colours is the least that passes.
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                colours.insert(image.pixel(x, y));
        const QString name = QStringLiteral("seedmap-page-") + state;
        QVERIFY2(colours.size() > 12, qPrintable(name + QStringLiteral(" looks blank")));
        const QString dir = QStringLiteral(VR_BUILD_DIR "/screenshots");
        QVERIFY(QDir().mkpath(dir));
        const QString theme = themeDark ? QStringLiteral("dark") : QStringLiteral("light");
        QVERIFY(image.save(QStringLiteral("%1/%2-%3.png").arg(dir, name, theme)));
        if (themeDark) {
            // With no light picture on disk the image loads as null and the comparison is skipped,
            // so a dark run on its own still passes.
            const QImage light(QStringLiteral("%1/%2-light.png").arg(dir, name));
            // QImage counts two images of different formats as unequal, so without the conversion
            // this check could pass on identical pictures.
            if (!light.isNull())
                QVERIFY2(light.convertToFormat(image.format()) != image,
                         qPrintable(name + QStringLiteral(" same in both themes")));
        }
    }

    std::unique_ptr<ToolsPage> page()
    {
        auto p = std::make_unique<ToolsPage>();
        p->resize(1180, 780);
        p->show();
        // QVERIFY returns without a value and cannot be used in here, so failure is reported as
        // null and callers test the pointer first.
        if (!QTest::qWaitForWindowExposed(p.get()) || !settle(*p))
            return nullptr;
        QTest::qWait(400); // the last fades
        return p;
    }

private slots:
    void initTestCase() { Motion::installStateFades(); } // as start-up does: the dark style sheets
    void cleanup() { seedpage::drainPool(); }

    void overworld()
    {
        auto p = page();
        QVERIFY(p);
        seedpage::click(p->canvas, QPoint(200, 160));
        save(p.get(), QStringLiteral("overworld"));
    }

    void nether()
    {
        auto p = page();
        QVERIFY(p);
        QTest::mouseClick(p->dimButtons.at(1), Qt::LeftButton);
        QVERIFY(settle(*p));
        QTest::qWait(400);
        save(p.get(), QStringLiteral("nether"));
    }

    void relief()
    {
        auto p = page();
        QVERIFY(p);
        QTest::mouseClick(p->reliefButton, Qt::LeftButton);
        QVERIFY(settle(*p));
        QTest::qWait(400);
        save(p.get(), QStringLiteral("relief"));
    }

    void allLabels()
    {
        auto p = page();
        QVERIFY(p);
        // Writing the field directly bypasses the controls, so the render timer is started by hand
        // before settle() waits.
        p->scale = 16;
        p->renderTimer->start();
        QVERIFY(settle(*p));
        QTest::mouseClick(p->showAllButton, Qt::LeftButton);
        QTest::qWait(400);
        save(p.get(), QStringLiteral("all-labels"));
    }

    void marks()
    {
        // The variable is set just while the page is built and settles, and removed before the
        // first check, so a failure cannot leave it set for later tests.
        qputenv("MARROW_MARK_TEST", "1");
        auto p = page();
        qunsetenv("MARROW_MARK_TEST");
        QVERIFY(p);
        QCOMPARE(p->currentMarks().size(), 3);
        save(p.get(), QStringLiteral("marks"));
    }

    void finder()
    {
        auto p = page();
        QVERIFY(p);
        QTest::mouseClick(p->finderButton, Qt::LeftButton);
        StructureFinderDialog* dialog = p->findChild<StructureFinderDialog*>();
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->findButton->isEnabled(), 120000);
        QTest::qWait(400);
        save(dialog, QStringLiteral("finder"));
        dialog->close();
    }

    void veinSection()
    {
        OreSectionDialog dialog(114514, 28, 0, 0, 0);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // A pixmap width above zero shows that the section has arrived; before that the picture
        // would lack it.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.shown.pixmapSize.width() > 0, 120000);
        QTest::qWait(400);
        save(&dialog, QStringLiteral("vein-section"));
    }
};

VR_UI_TEST_MAIN(SeedMapScreensTest)
#include "tst_seedmapscreens.moc"
