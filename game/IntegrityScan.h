#pragma once

#include "game/IntegrityReport.h"
#include "net/DownloadJob.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The integrity check a player asks for: every file of the chosen versions
// (SHA-1 of all of them, assets included), the archives in the mods,
// shader-pack and resource-pack folders (a structural zip test), and the
// configured Java. Runs entirely on the calling thread and keeps no state.
namespace integrity {

using Progress = std::function<void(int done, int total, const QString& text)>;

IntegrityReport scan(const QStringList& versionIds, const Progress& progress);

// The archive test of one folder's files that match the filters, in name
// order: adds issues and counts to the report and advances both counters.
void checkArchives(const QString& folder, const QString& category, const QStringList& nameFilters,
                   IntegrityReport& report, int& done, int& total, const Progress& progress);

// What is wrong with one archive, or empty when it looks like a whole zip.
QString archiveProblem(const QString& path);

// The downloads that repair a version: its missing files in quick mode.
QList<DownloadJob> repairJobs(const QString& versionId);

} // namespace integrity
