/*
 * Serves files whose bytes follow from the size and seed in their path, and builds the matching
 * download jobs. The server and the job both call downloadtest::blob() with the same two numbers,
 * so the job's hash and size match what is served without any stored file. The remaining helpers
 * count requests for a path and write files to disk.
 */
#pragma once

#include "net/DownloadJob.h"
#include "tests/net/DownloadTestData.h"
#include "tests/support/FixtureServer.h"

#include <QDir>
#include <QFile>
#include <QStringList>

// Files with the shared test bytes, served by a fixture server under
// "/f/<size>/<seed>", and the jobs that fetch them.
namespace dltest {

inline QString generatedPath(qint64 size, int seed)
{
    return QStringLiteral("/f/%1/%2").arg(size).arg(seed);
}

inline void serveGenerated(FixtureServer& server)
{
    server.routePrefix(QStringLiteral("/f/"), FixtureRoute::handler([](const FixtureRequest& request) {
        const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        FixtureResponse response;
        // "/f/1000/7" splits into "f", "1000" and "7"; a path with more or fewer parts gets a 404.
        if (parts.size() != 3) {
            response.status = 404;
            return response;
        }
        response.body = downloadtest::blob(parts.at(1).toLongLong(), parts.at(2).toInt());
        return response;
    }));
}

inline DownloadJob generatedJob(const FixtureServer& server, const QString& dir, qint64 size, int seed)
{
    DownloadJob job;
    job.url = QUrl(server.url(generatedPath(size, seed)));
    // Spreads the files over at most 16 folders for seeds from 0 up: seed 35 gives "/3/35.bin".
    job.dest = dir + QStringLiteral("/%1/%2.bin").arg(seed % 16).arg(seed);
    job.sha1 = downloadtest::sha1(downloadtest::blob(size, seed));
    job.size = size;
    return job;
}

// Requests the server saw for one path.
inline int requestsFor(const FixtureServer& server, const QString& path)
{
    int n = 0;
    const QList<FixtureRequest> all = server.requests();
    for (const FixtureRequest& r : all)
        n += r.path == path ? 1 : 0;
    return n;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    // QFile does not create missing folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace dltest
