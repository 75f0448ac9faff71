#pragma once

#include "game/IntegrityReport.h"
#include "net/DownloadJob.h"
#include "ui/TesselDialog.h"

#include <QFutureWatcher>
#include <QList>
#include <QPointer>
#include <QStringList>

class DownloadQueue;
class QLabel;
class QListWidget;
class SmoothBar;
class Spinner;
class TesselButton;
class TesselComboBox;

// Checks the files of installed versions, the mods, shader and resource
// packs and the Java setting, lists what is wrong, downloads the missing or
// damaged game files again and checks once more. The check and the job list
// are made on the thread pool; closing drops whatever arrives later.
class IntegrityDialog : public TesselDialog {
    Q_OBJECT
public:
    IntegrityDialog(QWidget* parent, const QString& versionId);
    ~IntegrityDialog() override;

    void startScan();
    void startRepair();
    void done(int result) override;

    TesselComboBox* versionCombo = nullptr;
    QListWidget* issueList = nullptr;
    QLabel* statusLabel = nullptr;
    Spinner* spinner = nullptr;
    SmoothBar* progressBar = nullptr;
    TesselButton* scanButton = nullptr;
    TesselButton* repairButton = nullptr;
    TesselButton* openButton = nullptr;
    TesselButton* closeButton = nullptr;
    QPointer<DownloadQueue> queue;
    QFutureWatcher<IntegrityReport>* scanWatcher = nullptr;
    QFutureWatcher<QList<DownloadJob>>* jobsWatcher = nullptr;
    QString initialVersion;
    QStringList repairVersions;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void reloadVersions();
    QStringList selectedVersions() const;
    void onScanProgress(int done, int total, const QString& label);
    void onScanFinished();
    void showReport(const IntegrityReport& report);
    void onJobsCollected();
    void startRepairDownloads(const QList<DownloadJob>& jobs);
    void onDownloadProgress(int finished, int total, qlonglong bytesDone, qlonglong bytesTotal);
    void onDownloadFinished(int failedCount, bool cancelled);
    void openGameFolder();
    void setStatus(const QString& text, const QColor& colour);
    void stopWork();
};
