// The pictures the dialog hook takes of every tool dialog it opens by name,
// kept per theme as <build>/screenshots/window-modes-<name>-<theme>.png for
// looking at; a blank picture fails.
#include "app/MainWindow.h"
#include "devtools/DeveloperHarness.h"
#include "devtools/MainWindowTestHooks.h"
#include "foundation/RiviviziConfig.h"
#include "tests/support/TestEnv.h"
#include "tests/ui/UiTestMain.h"
#include "ui/ButtonStateFader.h"
#include "ui/Motion.h"

#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QSet>

#include <memory>

using devmode::MainWindowTestHooks;

#ifndef VR_BUILD_DIR
#define VR_BUILD_DIR "."
#endif

namespace {

// Enough different colours that something was drawn: text, frames, fields.
int colourCount(const QImage& image)
{
    // The step of two in both directions samples about a quarter of the pixels, which is plenty
    // for a count. A null image has no rows, so it gives 0 and falls under the caller's limit of
    // 24.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    }
    return colours.size();
}

} // namespace

class WindowHookShotsTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    std::unique_ptr<MainWindow> m_window;

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        // The program's own filters: they turn the dialogs' light style
        // sheets dark in the dark theme.
        Motion::installStateFades();
        ButtonStateFader::install();
        m_env.fenceServices();
        // Animations and theme are set before the window is built, so it is constructed under the
        // values this run photographs.
        RiviviziConfig::instance().animations = false;
        RiviviziConfig::instance().darkTheme = themeDark;
        m_window = std::make_unique<MainWindow>();
        devmode::DeveloperHarness::install(*m_window);
        m_window->startCloseWatchdog = [] {};
        m_window->quitApplication = [] {};
        m_window->resize(1200, 780);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanupTestCase()
    {
        // The variable belongs to the whole process, so it is cleared once the last row is done.
        qunsetenv("MARROW_DLG_SHOT");
        m_window.reset();
    }

    void dialogPicture_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"import", "graph", "translate", "loot", "craft", "dye", "damage", "command", "gradient",
                                 "brew", "anvil", "banner", "structure", "ore"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void dialogPicture()
    {
        QFETCH(QString, name);
        const QString base = m_env.tempDir() + QLatin1Char('/') + name;
        // A picture left under this name would satisfy the wait below at once, so it goes first.
        QFile::remove(base + QStringLiteral(".png"));
        // The variable carries the path without its suffix: for "loot" it is <temp>/loot, and the
        // picture is awaited at <temp>/loot.png.
        qputenv("MARROW_DLG_SHOT", base.toUtf8());
        auto* hooks = m_window->findChild<MainWindowTestHooks*>();
        QVERIFY(hooks);
        hooks->testOpenDialog(name);
        QPointer<QWidget> dialog;
        // The last visible top-level child wins, so this relies on the previous row having closed
        // its dialog.
        for (QWidget* w : m_window->findChildren<QWidget*>()) {
            if (w->isWindow() && w->isVisible())
                dialog = w;
        }
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(base + QStringLiteral(".png")), 30000);
        const QImage picture(base + QStringLiteral(".png"));
        QVERIFY(!picture.isNull());
        QVERIFY2(colourCount(picture) > 24, qPrintable(QStringLiteral("%1 colours").arg(colourCount(picture))));

        const QString folder = QStringLiteral(VR_BUILD_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        const QString kept = folder + QStringLiteral("/window-modes-%1-%2.png").arg(name, themeDark ? "dark" : "light");
        // QFile::copy refuses to overwrite, so the picture of an earlier run has to be removed
        // first.
        QFile::remove(kept);
        QVERIFY(QFile::copy(base + QStringLiteral(".png"), kept));
        dialog->close();
        // The QPointer turns null only when the dialog is destroyed, so a dialog that merely hides
        // on close fails here.
        QTRY_VERIFY(dialog.isNull());
    }
};

VR_UI_TEST_MAIN(WindowHookShotsTest)
#include "tst_windowhookshots.moc"
