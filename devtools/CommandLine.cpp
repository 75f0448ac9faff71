/*
 * Picks at most one window-less mode from the arguments and passes on its exit code. The gate
 * comes first and can end the process before a mode is looked at. The order of the tests is their
 * priority: with --dlspeed and --memtest both given, only the speed test runs.
 */
#include "devtools/CommandLine.h"

#include "devtools/DownloadTestModes.h"
#include "devtools/HeadlessJobs.h"
#include "devtools/MemoryTest.h"
#include "devtools/RoomModes.h"
#include "devtools/TestGate.h"

namespace devmode {

std::optional<int> runCommandLine(const QStringList& arguments)
{
    const SwitchArgs args(arguments);
    if (const std::optional<int> refused = runGate(args))
        return refused;

    if (args.has(QStringLiteral("--dlspeed")))
        return runDownloadSpeed(args);
    if (args.has(QStringLiteral("--dlbatch")))
        return runDownloadBatch(args);
    if (args.has(QStringLiteral("--repairtest")))
        return runRepairTest(args);
    if (args.has(QStringLiteral("--integritytest")))
        return runIntegrityTest(args);
    if (args.has(QStringLiteral("--p2ptest")))
        return runP2pSelfTest();
    if (args.has(QStringLiteral("--lanhost")) || args.has(QStringLiteral("--lanjoin")))
        return runLanRoomMode(args);
    // A bare --unzip without its two values does not count and falls through to the tests below.
    if (args.hasValues(QStringLiteral("--unzip"), 2))
        return runUnzip(args);
    if (args.has(QStringLiteral("--memtest")))
        return runMemoryTest();
    if (args.has(QStringLiteral("--launchtest")))
        return runLaunchTest(args);
    if (args.hasValues(QStringLiteral("--java"), 1))
        return runJava(args);
    if (installFamilyRequested(args))
        return runInstallFamily(args);
    // Empty is not the same as 0, which would mean a mode that ran and ended well.
    return std::nullopt;
}

} // namespace devmode
