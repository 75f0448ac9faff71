// Download benchmark: fetches the jobs of a JSON file the way an install
// does (one job through the single-file entry point, several through a
// DownloadQueue) and prints what arrived and how fast.
//
//   bench_net_download jobs.json
//   bench_net_download --example [MiB]
//
// jobs.json is an array of {"url", "dest" (absolute path), "sha1", "size"}.
// --example needs no file: it writes one file of pseudo-random bytes (1024
// MiB unless given) into a private temporary folder, serves it from the
// loopback fixture server on 127.0.0.1 and fetches it once.
// It starts as the launcher does, with the heap capped at a few arenas
// (memtrim::limitHeapArenas), and says so. Exit code 0 only when every file
// arrived verified. The last line is
//   files=<n> bytes=<n> wall=<s> MiB/s=<x> cpu=<s> peak=<MiB>
#include "foundation/MemTrim.h"
#include "foundation/RiviviziConfig.h"
#include "net/Download.h"
#include "net/DownloadQueue.h"
#include "tests/support/FixtureServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Job {
    QUrl url;
    QString dest;
    QString sha1;
    qint64 size = 0;
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
         + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool readJobs(const QString& path, std::vector<Job>* jobs, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + path;
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isArray()) {
        *error = QStringLiteral("not a JSON array: ") + path;
        return false;
    }
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        Job job;
        job.url = QUrl(o.value(QStringLiteral("url")).toString());
        job.dest = o.value(QStringLiteral("dest")).toString();
        job.sha1 = o.value(QStringLiteral("sha1")).toString();
        job.size = static_cast<qint64>(o.value(QStringLiteral("size")).toDouble());
        if (!job.url.isValid() || job.dest.isEmpty()) {
            *error = QStringLiteral("job without url or dest");
            return false;
        }
        jobs->push_back(job);
    }
    return true;
}

// Writes `mib` MiB of pseudo-random bytes to `path`; its SHA-1, or empty.
QString writeExample(const QString& path, qint64 mib)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return QString();
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    QRandomGenerator random(20240309);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (qint64 i = 0; i < mib; ++i) {
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        sha1.addData(block);
        if (out.write(block) != block.size())
            return QString();
    }
    return QString::fromLatin1(sha1.result().toHex());
}

} // namespace

int main(int argc, char** argv)
{
    // First thing, as the launcher's start-up does: the memory figure is
    // then the one a player's launcher shows.
    memtrim::limitHeapArenas();
    QCoreApplication app(argc, argv);
    std::printf("[bench] heap arenas limited as at the launcher's start (memtrim::limitHeapArenas)\n");
    const bool example = argc >= 2 && qstrcmp(argv[1], "--example") == 0;
    if (argc != 2 && !(example && argc == 3)) {
        std::fprintf(stderr, "usage: %s jobs.json\n       %s --example [MiB]\n", argv[0], argv[0]);
        return 2;
    }
    std::vector<Job> jobs;
    QString error;
    QTemporaryDir folder;
    std::unique_ptr<FixtureServer> server;
    if (example) {
        const qint64 mib = argc == 3 ? QByteArray(argv[2]).toLongLong() : 1024;
        const QString source = folder.filePath(QStringLiteral("big.bin"));
        const QString sha1 = mib > 0 && folder.isValid() ? writeExample(source, mib) : QString();
        if (sha1.isEmpty()) {
            std::fprintf(stderr, "[bench] cannot write the example file in %s\n", qPrintable(folder.path()));
            return 2;
        }
        server = std::make_unique<FixtureServer>(QStringLiteral("127.0.0.1"));
        server->route(QStringLiteral("/big.bin"), FixtureRoute::file(source));
        Job job;
        job.url = QUrl(server->url(QStringLiteral("/big.bin")));
        job.dest = folder.filePath(QStringLiteral("fetched/big.bin"));
        job.sha1 = sha1;
        job.size = mib * 1024 * 1024;
        jobs.push_back(job);
        std::printf("[bench] example: %lld MiB, sha1 %s, from %s\n", static_cast<long long>(mib), qPrintable(sha1),
                    qPrintable(job.url.toString()));
        std::fflush(stdout);
    } else if (!readJobs(QString::fromLocal8Bit(argv[1]), &jobs, &error)) {
        std::fprintf(stderr, "[bench] %s\n", qPrintable(error));
        return 2;
    }

    QElapsedTimer wall;
    wall.start();
    const double cpuStart = cpuSeconds();
    int ok = 0;
    qint64 bytes = 0;
    if (jobs.size() == 1) {
        const Job& job = jobs.front();
        QString text;
        if (net::download(job.url, job.dest, job.sha1, job.size, {}, &text, false, nullptr)) {
            ok = 1;
            bytes = QFile(job.dest).size();
        } else {
            std::fprintf(stderr, "[bench] failed %s: %s\n", qPrintable(job.url.toString()), qPrintable(text));
        }
    } else {
        DownloadQueue queue;
        for (const Job& job : jobs) {
            DownloadJob j;
            j.url = job.url;
            j.dest = job.dest;
            j.sha1 = job.sha1;
            j.size = job.size;
            queue.addJob(j);
        }
        QObject::connect(&queue, &DownloadQueue::jobFailed, [](const QString& dest, const QString& text) {
            std::fprintf(stderr, "[bench] failed %s: %s\n", qPrintable(dest), qPrintable(text));
        });
        // As many at once as the default of the "threads" setting allows.
        queue.start(std::max(1, RiviviziConfig().threads));
        queue.wait(0);
        for (const DownloadQueue::TaskRow& row : queue.rows) {
            if (row.state == DownloadQueue::TaskRow::Done) {
                ++ok;
                bytes += QFile(row.dest).size();
            }
        }
    }
    const double seconds = std::max(0.001, wall.elapsed() / 1000.0);
    const double cpu = cpuSeconds() - cpuStart;
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    std::printf("files=%d bytes=%lld wall=%.3f MiB/s=%.1f cpu=%.3f peak=%.0f\n", ok, static_cast<long long>(bytes),
                seconds, static_cast<double>(bytes) / 1048576.0 / seconds, cpu,
                static_cast<double>(self.ru_maxrss) / 1024.0);
    return ok == static_cast<int>(jobs.size()) ? 0 : 1;
}
