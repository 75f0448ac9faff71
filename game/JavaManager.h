#pragma once

#include "game/JavaVendors.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>

class DownloadQueue;

// The speed watch of one download attempt: after the first 6 s, each window
// of at least half a second that moves under 60 KiB/s counts as slow; the
// third slow window in a row gives the source up.
struct SlowSourceWatch {
    qint64 lastMs = 0;
    qint64 lastBytes = 0;
    int slowWindows = 0;
    bool switched = false;

    // One timer tick at `elapsedMs` with `bytes` received so far; true when
    // this tick decides to give the source up.
    bool tick(qint64 elapsedMs, qint64 bytes);
};

// Fetches a Java runtime of a major version and type from one of four
// vendors and installs it below the game folder's "runtime" folder. The
// package is checked against the vendor's published checksum before it is
// unpacked, and the unpacked runtime must start before it is put in place.
class JavaManager : public QObject {
    Q_OBJECT
public:
    static JavaManager* instance();

    // Runs downloadSync on the global thread pool unless a run started here
    // is still going; results arrive only through the signals. Returns
    // whether it took the request (a run that ends at once still counts).
    bool download(int major, const QString& type, const QString& vendor);

    // The whole run on the calling thread; the Java executable's path, or
    // empty on failure or cancel. Runs never overlap: on the application's
    // thread a run that finds another one going refuses at once, since the
    // other run may be waiting for this thread.
    QString downloadSync(int major, const QString& type, const QString& vendor);

    // The refusal a run gets while another one is going.
    static QString busyMessage();

    // <game folder>/runtime
    static QString runtimeDir();
    // "bin/java" below the folder's first sub-folder (or the folder itself
    // when it has none); empty when there is none.
    static QString findJavaExe(const QString& dir);

    // The vendor lookups and the source list (see game/JavaVendors.h).
    static bool queryTemurin(const JavaRequest& request, JavaPackage* package);
    static bool queryZulu(const JavaRequest& request, JavaPackage* package);
    static bool queryLiberica(const JavaRequest& request, JavaPackage* package);
    static bool queryCorretto(const JavaRequest& request, JavaPackage* package);
    static void addSource(QList<QUrl>& sources, const QString& address);

    std::atomic<bool> busy{false};
    std::atomic<bool> cancelRequested{false};
    std::atomic<DownloadQueue*> activeQueue{nullptr};
    QMutex mutex;

signals:
    void stageChanged(QString msg);
    void progress(qlonglong done, qlonglong total);
    void finished(bool ok, QString javaPath, QString msg);

private:
    JavaManager() = default;

    struct Run;
    enum class Attempt { Ok, Failed, Cancelled };

    QString runLocked(int major, const QString& type, const QString& vendor, const QString& runtimeFolder);
    Attempt attempt(Run& run, const QUrl& source, int n, int count, QString* error);
    QString install(Run& run);
    QString fail(Run& run, const QString& message);
    QString cancelled(Run& run);
    void slowSourceCheck(SlowSourceWatch& watch, qint64 elapsedMs, qint64 bytes, DownloadQueue* queue);
    void setActiveQueue(DownloadQueue* queue);
    void cancelActiveQueue();

    // Orders the cancel handler's use of activeQueue against the run
    // clearing it before the queue is destroyed.
    QMutex m_queueLock;
};
