// Pictures of the schematic tools for review, one run per theme: the empty
// page, a loaded model, edit mode, the create dialog and a failed load. The
// dark run also checks that its pictures differ from the light ones.
#include "foundation/RiviviziConfig.h"
#include "tests/tools/schematics/SchematicModels.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/Motion.h"
#include "tools/schematics/CreateSchematicDialog.h"
#include "tools/schematics/IsoCanvas.h"
#include "tools/schematics/SchematicPage.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"

#include <QDir>
#include <QLabel>
#include <QSet>
#include <QTemporaryDir>
#include <QVBoxLayout>

#ifndef VR_BUILD_DIR
// Fallback when the build passes no directory: the pictures then go to "./screenshots", relative
// to where the test is started.
#define VR_BUILD_DIR "."
#endif

// Each test brings a window of its own into one state and ends by handing it to save(). The tests
// share only m_box, the temporary folder for the files they open.
class SchematicScreensTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_box;

    // A failed check in here returns from save() but not from the test that called it, so keep
    // save() as the last step of a test.
    static void save(QWidget* w, const QString& state)
    {
        QTest::qWait(400); // let fades and the card pop settle
        const QImage image = w->grab().toImage();
        // Every third pixel across and down is sampled. A page that painted nothing but its
        // background yields very few colours, so 12 or fewer count as blank.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                colours.insert(image.pixel(x, y));
        const QString name = QStringLiteral("schematic-tools-") + state;
        QVERIFY2(colours.size() > 12, qPrintable(name + QStringLiteral(" looks blank")));
        const QString dir = QStringLiteral(VR_BUILD_DIR "/screenshots");
        QVERIFY(QDir().mkpath(dir));
        const QString path = QStringLiteral("%1/%2-%3.png").arg(dir, name, themeDark ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY(image.save(path));
        // The light run has to come first and leave its pictures in the same folder; with no light
        // picture the comparison is skipped. Images of different formats are never equal in Qt, so
        // without the conversion this check would pass even for identical pictures.
        if (themeDark) {
            const QImage light(QStringLiteral("%1/%2-light.png").arg(dir, name));
            if (!light.isNull())
                QVERIFY2(light.convertToFormat(image.format()) != image, qPrintable(name + QStringLiteral(" same in both themes")));
        }
    }

    QString sample()
    {
        litematic::Loaded m = schematicmodels::terrain(24, 12, 18);
        m.name = QStringLiteral("山丘小样");
        m.author = QStringLiteral("Velmar");
        const QString path = m_box.filePath(QStringLiteral("hills.litematic"));
        QString error;
        // QVERIFY returns without a value and so can't stand in a function that returns a string;
        // a failed write is logged instead.
        if (!litematic::save(path, m, &error))
            qWarning("%s", qPrintable(error));
        return path;
    }

    // The page on a window background, as the main window shows it.
    struct Host {
        QWidget window;
        // Owned by the window as its child, so it goes when the Host does.
        SchematicPage* page = nullptr;
        Host()
        {
            window.setAutoFillBackground(true);
            QPalette p = window.palette();
            p.setColor(QPalette::Window, windowBackgroundColor());
            window.setPalette(p);
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            page = new SchematicPage(&window);
            layout->addWidget(page);
        }
    };

    static bool settled(SchematicPage& page)
    {
        // Waits for the end of the load and of the busy cursor, up to a minute, while events keep
        // running. A failed load ends the wait too, so callers still check the outcome.
        return QTest::qWaitFor([&] { return !page.loadPending() && !QApplication::overrideCursor(); }, 60000);
    }

private slots:
    void initTestCase()
    {
        Motion::installStateFades(); // as start-up does: widget sheets follow the theme
        RiviviziConfig::instance().gameDir = QDir::homePath() + QStringLiteral("/.minecraft");
    }

    void emptyPage()
    {
        Host host;
        SchematicPage& page = *host.page;
        QVERIFY(uitest::showWindow(&host.window, QSize(1000, 700)));
        save(&host.window, QStringLiteral("empty"));
    }

    void loadedModel()
    {
        Host host;
        SchematicPage& page = *host.page;
        QVERIFY(uitest::showWindow(&host.window, QSize(1000, 700)));
        page.openFile(sample());
        QVERIFY(settled(page));
        QVERIFY(page.canvas()->hasModel());
        save(&host.window, QStringLiteral("loaded"));
    }

    void editMode()
    {
        Host host;
        SchematicPage& page = *host.page;
        QVERIFY(uitest::showWindow(&host.window, QSize(1000, 700)));
        page.openFile(sample());
        QVERIFY(settled(page));
        QTest::mouseClick(page.editBarButton(), Qt::LeftButton);
        QVERIFY(page.canvas()->editMode());
        page.canvas()->setRotation(1);
        save(&host.window, QStringLiteral("edit"));
    }

    void createDialog()
    {
        CreateSchematicDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, dialog.size()));
        save(&dialog, QStringLiteral("create"));
    }

    void loadFailed()
    {
        Host host;
        SchematicPage& page = *host.page;
        QVERIFY(uitest::showWindow(&host.window, QSize(1000, 700)));
        const QString bad = m_box.filePath(QStringLiteral("broken.litematic"));
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The first two bytes are the gzip signature, so a look at the signature alone accepts the
        // file and the failure comes from unpacking it. The file is closed before the page opens
        // it, so the bytes are on disk.
        f.write("\x1f\x8b not really gzip");
        f.close();
        page.openFile(bad);
        QVERIFY(settled(page));
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("载入失败"));
        save(&host.window, QStringLiteral("failed"));
    }
};

VR_UI_TEST_MAIN(SchematicScreensTest)
#include "tst_schematicscreens.moc"
