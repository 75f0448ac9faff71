/*
 * Runs two checks over one folder and joins their results in one verdict, with the same report
 * handed to both.
 */
#include "selfcheck/SelfCheck.h"

#include "selfcheck/LibraryCheck.h"
#include "selfcheck/ManifestCheck.h"
#include "selfcheck/ReportFile.h"
#include "selfcheck/SystemInfo.h"
#include "selfcheck/Verdict.h"

namespace selfcheck {

int runSelfCheck(const std::string& folder)
{
    const ReportFile report(folder + "/启动诊断.txt");
    // Appending keeps what a file already holds, so the old report has to go before the first
    // line.
    report.clear();
    report.appendLine(systemLine());
    report.appendLine("模式: 目录自检（VelmarCheck）");
    // An empty folder stands for the root, and the report path is then "/启动诊断.txt".
    report.appendLine("目录: " + (folder.empty() ? std::string("/") : folder));

    // Both checks always run, whatever the first one found.
    const ManifestResult manifest = checkManifest(folder, report);
    const std::vector<RuntimeLibrary>& table = launcherLibraries();
    const LibraryCheckResult libraries = checkLibraries(folder, table, manifest.states, report);

    const Verdict verdict = decideVerdict(manifest, libraries, table.size(), report.path());
    showVerdict(verdict);
    return verdict.exitCode;
}

}  // namespace selfcheck
