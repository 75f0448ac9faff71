#pragma once

#include "game/CrashAnalysis.h"
#include "ui/TesselDialog.h"

// Shows a game crash: the verdict, the advice and the crash report or log
// excerpt, with buttons to copy the analysis, open the report and close.
// Changes nothing on disk.
class CrashDialog : public TesselDialog {
    Q_OBJECT
public:
    CrashDialog(const CrashAnalysis& analysis, QWidget* parent = nullptr);

    // What "打开错误报告" opens: the report itself when it is an existing
    // regular ".txt" file inside gameDir's "crash-reports" folder, else that
    // folder.
    static QString reportTarget(const QString& reportPath, const QString& gameDir);

private:
    void copyAnalysis();
    void openReport();

    CrashAnalysis m_analysis;
};
