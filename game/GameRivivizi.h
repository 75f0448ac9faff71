#pragma once

#include "game/CrashAnalysis.h"
#include "game/GameOutputLines.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>

// The process-wide owner of the running game: builds the command line of an
// installed version, prepares its natives, starts the game as a child
// process, follows its output, stops it, counts play time and analyses a run
// that ended badly. Lives on the GUI thread; every signal is emitted there.
class GameRivivizi : public QObject {
    Q_OBJECT
public:
    static GameRivivizi* instance();
    ~GameRivivizi() override;

    // Builds the command line of an installed version and starts the game.
    // Runs on the GUI thread and blocks it throughout (a Java download
    // included); true once the game process has started, else false with
    // the reason for the player in `error`.
    bool launch(const QString& versionId, QString* error = nullptr);

    // Ends a running game: asks it to terminate and kills it when the same
    // run is still going 3 s later.
    void stop();
    bool isRunning() const;
    // Lets a running game go on without the launcher: the play time seen so
    // far is added and saved, the stop timer is disarmed and the process is
    // no longer followed or killed, not even when the launcher exits. The
    // game runs in its own session, so a hang-up aimed at the launcher does
    // not reach it. isRunning() is false afterwards.
    void release();

    // Every "${key}" of the table replaced by its value.
    static QString substitute(const QString& text, const QHash<QString, QString>& table);
    // Appends a description's argument array: strings, and the values of
    // objects whose rules allow them on this machine, all substituted.
    static void expandArguments(const QJsonArray& arguments, const QHash<QString, QString>& table,
                                QStringList& out);
    // Splits what a player typed as extra arguments: white space separates,
    // quotes group (a backslash inside them makes the next character literal).
    static QStringList splitArguments(const QString& text);

    // True when the folder holds usable native libraries for this machine;
    // the first unusable file name is appended to `bad`.
    static bool nativesValid(const QString& folder, QStringList& bad);
    // Unpacks the version's natives archives into the folder; empty on
    // success, else the message for the player.
    static QString ensureNatives(const QString& versionId, const QString& folder);

signals:
    void logLine(QString line);
    void prepared(QString javaPath, int javaMajor, QString version);
    void started();
    void windowReady();
    void exited(int code);
    void crashed(CrashAnalysis analysis);

private:
    GameRivivizi();
    friend class GameProcessTest;
    friend class GameLaunchTest;

    // Run state of a new launch.
    void resetRun(const QString& version, const QString& jar);
    // Starts the prepared command line; the last step of a launch.
    bool startProcess(const QString& program, const QStringList& arguments, QString* error);
    void emitLog(const QString& line);
    void onOutput();
    // One plain output line: masked, kept for the crash analysis, watched
    // for the window, passed on.
    void takeOutputLine(const QString& text);
    void onFinished(int exitCode);
    void onError(QProcess::ProcessError error);
    // Adds the time since the window appeared to the play time and saves it.
    void addPlayTime();

    QProcess* process = nullptr;
    GameOutputLines m_output;
    QString jarId;
    QString versionId;
    QString javaPath;
    QDateTime startTime;
    QStringList recentLines;
    bool stopRequested = false;
    bool windowSeen = false;
    bool launching = false;
    std::atomic<bool> finishHandled{false};

    // Counts started runs, so a stop timer never kills a later run.
    quint64 m_runSerial = 0;
    // The run reached the started state (a start that failed is no crash).
    bool m_runStarted = false;
    // Secrets of the current run, masked in every text that leaves it.
    QStringList m_secrets;
};
