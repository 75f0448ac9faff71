#pragma once

#include "mods/ModLangEntry.h"
#include "mods/ModTranslateReports.h"
#include "ui/ToolDialog.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTextEdit;

// Turns the English language files of the installed mods into a Simplified
// Chinese resource pack: lists every jar of the mods folder with its number
// of texts, lets the player tick mods and choose the pack's name, and runs
// one translation at a time on a worker that reports back here.
class ModTranslateDialog : public ToolDialog {
    Q_OBJECT
public:
    static constexpr int kLogLines = 400;

    explicit ModTranslateDialog(const QString& modsDir, QWidget* parent = nullptr);
    ~ModTranslateDialog() override;

    void start();
    // Adds "[hh:mm:ss] line" to the log, which keeps the last kLogLines lines.
    void appendLog(const QString& line);

    // The pack's file name for what was typed: trimmed, the dated default
    // when blank, ".zip" added unless it is there in any letter case.
    static QString packFileName(const QString& typed, const QDateTime& now);
    // The label text of the engine the settings choose.
    static QString engineText();
    // The log line that says how this run translates.
    static QString modeLine();

    const QList<ModLangEntry>& entries() const { return m_entries; }
    bool running() const { return m_running; }
    QListWidget* modList() const { return m_list; }
    QTextEdit* logView() const { return m_log; }
    QPushButton* startButton() const { return m_startButton; }
    QPushButton* stopButton() const { return m_stopButton; }
    QPushButton* toggleButton() const { return m_toggleButton; }
    QPushButton* folderButton() const { return m_folderButton; }
    QLabel* summaryLabel() const { return m_summaryLabel; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QLabel* engineLabel() const { return m_engineLabel; }
    QProgressBar* progressBar() const { return m_progress; }
    QCheckBox* onlyMissingBox() const { return m_onlyMissing; }
    QLineEdit* packNameEdit() const { return m_packName; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void scanMods();
    // When a pack of that name exists: asks whether to replace it, keep
    // both (*packName becomes a free name) or stop (false).
    bool settleExistingPack(QString* packName, bool* replace);
    void updateSummary();
    void setRunning(bool running);
    void openPackFolder();
    void toggleAll();
    void requestStop();
    void onProgress(int done, int total, int percent);
    void onAiProgress(int percent);
    void onModPacked(int row, int machine, int glossary, int unchanged, const QString& jarName);
    void onNothingToTranslate();
    void onStopped();
    void onFinished(const modlang::PackResult& result);

    QString m_modsDir;
    QListWidget* m_list = nullptr;
    QTextEdit* m_log = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_toggleButton = nullptr;
    QPushButton* m_folderButton = nullptr;
    QLabel* m_summaryLabel = nullptr;
    QLabel* m_engineLabel = nullptr;
    QLabel* m_statusLabel = nullptr;
    QProgressBar* m_progress = nullptr;
    QCheckBox* m_onlyMissing = nullptr;
    QLineEdit* m_packName = nullptr;
    QList<ModLangEntry> m_entries;
    bool m_running = false;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    ModTranslateReports* m_reports = nullptr; // child: gone with the dialog, so late reports are dropped
};
