/*
 * Takes one picture of the integrity dialog over the main window and then ends the program.
 * runIntegrityShot settles the output folder and the game folder at once, and integrityShot does
 * the rest in two nested timers, so the picture comes about 3.2 seconds after the call (600 + 2600
 * ms).
 */
#include "devtools/IntegrityShot.h"

#include "app/MainWindow.h"
#include "devtools/ModeOutcome.h"
#include "devtools/TestFolder.h"
#include "foundation/EnvSwitches.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Trace.h"
#include "pages/IntegrityDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace devmode {

void integrityShot(MainWindow& window, const QString& folder)
{
    QPointer<MainWindow> host(&window);
    // The folder is captured by value because the caller's string is gone when the timer fires.
    QTimer::singleShot(600, Qt::PreciseTimer, &window, [host, folder] {
        if (!host)
            return;
        auto* dialog = new IntegrityDialog(host.data(), QString());
        dialog->show();
        // The dialog is the timer's context: if it is destroyed within the 2600 ms, the callback
        // does not run and no picture is taken.
        QTimer::singleShot(2600, Qt::CoarseTimer, dialog, [dialog, folder] {
            dialog->grab().save(QDir(folder).filePath(QStringLiteral("integrity.png")), "PNG");
            dialog->deleteLater();
            QCoreApplication::quit();
        });
    });
}

WindowModeOutcome runIntegrityShot(MainWindow& window, const SwitchArgs& args)
{
    const QString sw = QStringLiteral("--integrityshot");
    QString folder;
    if (args.hasValues(sw, 1)) {
        folder = args.value(sw);
        if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
            util::trace("[integrityshot] 无法创建目录: %s\n", folder.toLocal8Bit().constData());
            return modeEnded(1);
        }
    } else {
        folder = testSubfolder(QStringLiteral("tessel-integrity"));
        if (folder.isEmpty())
            return modeEnded(1);
    }
    const QString gameDir = qEnvironmentVariable(envswitch::kIntegrityGamedir);
    // Set before the timers start, so the dialog is created with this game folder already in the
    // configuration.
    if (!gameDir.isEmpty())
        RiviviziConfig::instance().gameDir = gameDir;   // in memory only
    integrityShot(window, folder);
    return modeRuns();
}

} // namespace devmode
