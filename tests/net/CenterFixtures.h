#pragma once

#include "net/DownloadCenter.h"
#include "net/DownloadQueue.h"
#include "tests/net/DownloadFixtures.h"

#include <QTemporaryDir>
#include <QTest>

// Queues for the download centre's tests: self-deleting like most owners',
// with jobs for fixed paths of a fixture server.
namespace centretest {

inline DownloadCenter* dc() { return DownloadCenter::instance(); }

inline DownloadQueue* startQueue(const QList<DownloadJob>& jobs, const QString& title = QString(), int conc = 4)
{
    auto* queue = new DownloadQueue;
    queue->title = title;
    queue->addJobs(jobs);
    QObject::connect(queue, &DownloadQueue::finished, queue, &QObject::deleteLater);
    queue->start(conc);
    return queue;
}

inline QList<DownloadJob> jobsAt(const FixtureServer& server, const QString& dir, const QStringList& paths, qint64 size)
{
    QList<DownloadJob> jobs;
    for (const QString& path : paths) {
        DownloadJob job;
        job.url = QUrl(server.url(path));
        job.dest = dir + path;
        job.size = size;
        jobs.append(job);
    }
    return jobs;
}

inline QStringList paths(const QString& prefix, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(prefix + QString::number(i));
    return out;
}

inline int liveSources()
{
    int n = 0;
    for (const DownloadCenter::Source& s : dc()->sources())
        n += s.running ? 1 : 0;
    return n;
}

// Fresh folders under one private temporary folder.
class Scratch {
public:
    QString freshDir() { return m_dir.path() + QStringLiteral("/run%1").arg(++m_folder); }
    QList<DownloadJob> jobsAt(const FixtureServer& server, const QStringList& list, qint64 size)
    {
        return centretest::jobsAt(server, freshDir(), list, size);
    }

private:
    QTemporaryDir m_dir;
    int m_folder = 0;
};

// True when the centre starts a test empty, with no queue running.
inline bool startsEmpty()
{
    dc()->clear();
    return liveSources() == 0;
}

// Leaves the centre idle and empty, with no end check or retry pending.
inline bool settle()
{
    dc()->cancelAll();
    if (!QTest::qWaitFor([] { return !dc()->isBusy(); }, 5000))
        return false;
    dc()->clear();
    return true;
}

} // namespace centretest
