#pragma once

#include <QFile>
#include <QJsonObject>
#include <QStringList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

class QNetworkReply;

// Driver of the outside LAN tool "Terracotta": finds the installed
// executable under the tools folder, starts it with a port file, waits for
// its control port, polls its state document over local HTTP, asks it to
// host or join a room, and stops it (a peaceful request, then SIGTERM and
// SIGKILL). Values from the tool (room code, names, url) are only text.
//
// One process-wide instance on the GUI thread.
class Terracotta : public QObject {
    Q_OBJECT
public:
    static constexpr int kPortPollMs = 160;
    static constexpr int kPortPolls = 90;
    static constexpr int kStatePollMs = 600;
    static constexpr int kStateTimeoutMs = 3000;   // an unanswered poll is given up
    static constexpr int kStartWaitMs = 4000;
    static constexpr int kGraceMs = 1400;
    static constexpr int kKillWaitMs = 1200;

    static Terracotta& instance();
    explicit Terracotta(QObject* parent = nullptr);
    ~Terracotta() override;

    static QString version();
    static QString executableName();
    // The configuration folder + "/tools", created on every call.
    static QString toolsDir();
    // The executable found under toolsDir, else toolsDir/<executable name>.
    static QString exePath();
    // A regular, non-empty file named "terracotta*" that starts with the ELF
    // magic or "#!", in the folder or one folder down; empty when none.
    static QString findExecutable(const QString& folder);
    static QString findExecutableIn(const QString& folder);
    static bool isInstalled();

    bool isRunning() const;
    void start();
    void stop();
    // At exit: asks the tool to end (SIGTERM), kills it when it is still there
    // after termWaitMs, and waits for it; returns within about twice termWaitMs.
    void stopNow(int termWaitMs = 1000);
    void hostRoom(const QString& player);
    void joinRoom(const QString& room, const QString& player);
    void resetState();

    // Download and install (one at a time).
    static QString archiveName();
    static QString releaseUrl();
    static QStringList downloadSources();
    void downloadBinary();
    void installArchive(const QString& archivePath);
    bool isDownloading() const { return m_downloading; }
    // For tests: the expected SHA-256 of the archive (the build setting otherwise).
    void setExpectedSha256(const QString& hex) { m_expectedSha256 = hex.trimmed().toLower(); }
    QString expectedSha256() const { return m_expectedSha256; }
    // Whether downloadBinary can work: it installs only an archive whose
    // digest the build names.
    bool canDownload() const;
    // What the player reads when it cannot: the refusal and the way by hand.
    static QString missingDigestText();
    QString downloadFolder() const;   // the private folder of the running download

    int controlPort() const { return m_controlPort; }
    QJsonObject lastState() const { return m_lastState; }
    // The "difficulty" text of the last state document; empty when missing or not text.
    QString difficulty() const;
    int generation() const { return m_generation; }
    QString portFilePath() const { return m_portFilePath; }

signals:
    void changed();
    void logLine(QString line);
    void progress(qlonglong got, qlonglong total);
    void downloadDone(bool ok, QString message);

private:
    void checkPortFile();
    void pollState();
    void applyState(const QJsonObject& state);
    void onOutput(QProcess::ProcessChannel channel);
    void onFinished(int exitCode);
    void sendAction(const QString& path, const QList<QPair<QString, QString>>& query);
    void sendNextAction();
    void tryNextSource();
    void onSourceFinished();
    void nextSource();
    void endDownload(bool ok, const QString& message);
    bool digestMatches(const QString& path) const;

    QNetworkAccessManager* m_network = nullptr;
    // Actions go to the tool one at a time, in the order the player gave
    // them, so the last one is the one that stays in force.
    QList<QNetworkRequest> m_actions;
    bool m_actionInFlight = false;
    QProcess* m_process = nullptr;
    QTimer* m_pollTimer = nullptr;
    QTimer* m_portTimer = nullptr;
    QTemporaryDir m_privateDir;   // holds the port file; no other user can plant one
    QString m_portFilePath;
    int m_generation = 0;
    int m_portTries = 0;
    int m_controlPort = 0;
    int m_lastIndex = -1;
    QString m_lastStateName;
    QJsonObject m_lastState;
    QNetworkReply* m_statePoll = nullptr;   // the one poll in flight

    bool m_downloading = false;
    QStringList m_sources;
    int m_sourceIndex = 0;
    qint64 m_bytesGot = 0;
    qint64 m_bytesTotal = 0;
    qint64 m_resumeOffset = 0;
    QString m_expectedSha256;
    std::unique_ptr<QTemporaryDir> m_downloadDir;   // from downloadBinary to downloadDone
    QNetworkReply* m_download = nullptr;
    QFile* m_partFile = nullptr;
    QTimer* m_stallTimer = nullptr;
};
