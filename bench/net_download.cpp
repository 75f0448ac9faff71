// Download benchmark: fetches the jobs of a JSON file through the real entry
// point and prints what arrived and how fast.
//
//   bench_net_download jobs.json
//
// jobs.json is an array of {"url", "dest" (absolute path), "sha1", "size"}.
// Exit code 0 only when every file arrived verified. The last line is
//   files=<n> bytes=<n> wall=<s> MiB/s=<x> cpu=<s>
#include "foundation/RiviviziConfig.h"
#include "net/Download.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s jobs.json\n", argv[0]);
        return 2;
    }
    std::vector<Job> jobs;
    QString error;
    if (!readJobs(QString::fromLocal8Bit(argv[1]), &jobs, &error)) {
        std::fprintf(stderr, "[bench] %s\n", qPrintable(error));
        return 2;
    }

    QElapsedTimer wall;
    wall.start();
    const double cpuStart = cpuSeconds();
    std::atomic<int> ok{0};
    std::atomic<qint64> bytes{0};
    std::atomic<size_t> next{0};
    auto runJobs = [&] {
        for (size_t i = next.fetch_add(1); i < jobs.size(); i = next.fetch_add(1)) {
            const Job& job = jobs[i];
            QString text;
            if (net::download(job.url, job.dest, job.sha1, job.size, {}, &text, false, nullptr)) {
                ok.fetch_add(1);
                bytes.fetch_add(QFile(job.dest).size());
            } else {
                std::fprintf(stderr, "[bench] failed %s: %s\n", qPrintable(job.url.toString()), qPrintable(text));
            }
        }
    };
    if (jobs.size() == 1) {
        runJobs();
    } else {
        std::vector<std::thread> pool;
        // As many at once as the default of the "threads" setting allows.
        const size_t n = std::min<size_t>(jobs.size(), static_cast<size_t>(std::max(1, RiviviziConfig().threads)));
        for (size_t i = 0; i < n; ++i)
            pool.emplace_back(runJobs);
        for (std::thread& t : pool)
            t.join();
    }
    const double seconds = std::max(0.001, wall.elapsed() / 1000.0);
    const double cpu = cpuSeconds() - cpuStart;
    std::printf("files=%d bytes=%lld wall=%.3f MiB/s=%.1f cpu=%.3f\n", ok.load(), static_cast<long long>(bytes.load()),
                seconds, static_cast<double>(bytes.load()) / 1048576.0 / seconds, cpu);
    return ok.load() == static_cast<int>(jobs.size()) ? 0 : 1;
}
