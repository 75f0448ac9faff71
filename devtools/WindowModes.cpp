/*
 * Chooses at most one test mode for the main window from environment variables and command-line
 * switches. The checks form one chain in which the first match returns, so a check's place is its
 * priority: with the drop-test variable set and "--integrityshot" given, the drop probe runs.
 */
#include "devtools/WindowModes.h"

#include "devtools/CloseTest.h"
#include "devtools/CurseForgeProbe.h"
#include "devtools/DownloadPageTest.h"
#include "devtools/DownloadShow.h"
#include "devtools/DropProbe.h"
#include "devtools/IntegrityShot.h"
#include "devtools/JavaDownloadTest.h"
#include "devtools/LanShot.h"
#include "devtools/ModUpdateProbe.h"
#include "devtools/ModeOutcome.h"
#include "devtools/MultiDownloadTest.h"
#include "devtools/SwitchArgs.h"
#include "devtools/TerracottaDownloadTest.h"
#include "devtools/TourModes.h"
#include "devtools/TranslateProbe.h"
#include "foundation/EnvSwitches.h"

namespace devmode {

namespace {

// Presence alone counts: a variable set to "0" still selects its mode.
bool isSet(const char* name)
{
    return qEnvironmentVariableIsSet(name);
}

} // namespace

WindowModeOutcome runWindowModes(MainWindow& window, const QStringList& arguments)
{
    const SwitchArgs args(arguments);
    // The environment variables work without the debug gate; the switches
    // only get here when the gate let them through.
    if (isSet(envswitch::kTcDl))
        return runTerracottaDownloadTest();
    if (isSet(envswitch::kJavaDl))
        return runJavaDownloadTest();
    if (isSet(envswitch::kXlateTest))
        return runTranslateProbe();
    if (isSet(envswitch::kDropTest))
        return runDropProbe();
    if (args.has(QStringLiteral("--integrityshot")))
        return runIntegrityShot(window, args);
    if (isSet(envswitch::kCloseTest))
        return runCloseTest();
    if (args.has(QStringLiteral("--dlshow")))
        return runDownloadShow(window, args);
    if (args.has(QStringLiteral("--cfmodtest")))
        return runCurseForgeProbe(args);
    if (args.has(QStringLiteral("--modtest")))
        return runModUpdateProbe();
    if (args.has(QStringLiteral("--multidl")))
        return runMultiDownloadTest(window);
    if (args.has(QStringLiteral("--dltest")))
        return runDownloadPageTest(window);
    if (args.has(QStringLiteral("--lanshot"))) {
        // A bare "--lanshot" falls back to ".", the working directory; the value is read only
        // after hasValues() has confirmed it.
        armLanShot(window, args.hasValues(QStringLiteral("--lanshot"), 1) ? args.value(QStringLiteral("--lanshot"))
                                                                             : QStringLiteral("."));
        // armLanShot() hands back no outcome, so the result is given here; without this return the
        // chain would go on and could arm a tour too.
        return modeRuns();
    }
    // tours, demo and recording: "--record", then "--tour=launch", "--tour=real",
    // "--tour" / "--tour=quick" and "--demo".
    if (armTourModes(window, arguments))
        return modeRuns();
    // Reached when no check matched; the default-built outcome tells the caller so.
    return WindowModeOutcome();
}

} // namespace devmode
