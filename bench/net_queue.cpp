// Download queue benchmark: 5,000 files of 1-64 KiB plus 40 files of 1-8 MiB
// from a loopback nginx, fetched by a DownloadQueue, by aria2c -j64 -x4 and by
// curl --parallel --parallel-max 64, over HTTP/1.1 and over HTTP/2 with TLS
// (a self-signed certificate that every client is told to trust).
//
//   bench_net_queue [small-count [queue|faults]]
//
// With "queue" only the queue runs (for profiling). With "faults" only the
// queue runs, over HTTP/1.1 through a relay that cuts one connection in ten
// mid-answer, holds one in twenty for 3 s and inverts a byte in one in
// twenty; it prints the faults dealt and whether every file arrived correct.
// Needs nginx, openssl, aria2c and curl on PATH; aria2c is given every
// SHA-1, so it verifies as the queue does. Each run gets a fresh nginx whose
// access log counts the connections opened. Then comes the queue's HTTP/2
// run:
//   files=<n> bytes=<n> wall=<s> files/s=<x>
// and last the wall-time ratios (queue / tool; below 1 is faster):
//   ratio http/1.1 curl=<x> aria2c=<x> h2-tls curl=<x> aria2c=<x>
#include "foundation/OutsideServices.h"
#include "net/DownloadQueue.h"
#include "tests/net/FaultProxy.h"
#include "bench/LoopbackNginx.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr int kHttpPort = 18480;
constexpr int kHttpsPort = 18443;

struct File {
    QString name;
    qint64 size = 0;
    QString sha1;
};

struct Outcome {
    int files = 0;
    qint64 bytes = 0;
    double seconds = 0;
    int connections = 0;
    bool ok = false;
};

QList<File> makeFiles(const QString& root, int small)
{
    QList<File> files;
    QRandomGenerator rng(7);
    QDir().mkpath(root + "/www/s");
    QDir().mkpath(root + "/www/l");
    auto add = [&](const QString& name, qint64 size) {
        QByteArray bytes(static_cast<int>(size), Qt::Uninitialized);
        rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), static_cast<qsizetype>(size / 4));
        QFile f(root + "/www/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        files.append({name, size, QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()});
    };
    for (int i = 0; i < small; ++i)
        add(QStringLiteral("s/%1.bin").arg(i), 1024 + rng.bounded(63 * 1024 + 1));
    for (int i = 0; i < 40; ++i)
        add(QStringLiteral("l/%1.bin").arg(i), 1048576 + rng.bounded(7 * 1048576 + 1));
    return files;
}

QList<NginxServer> benchServers(const QString& root)
{
    return {{kHttpPort, {}, {}}, {kHttpsPort, root + "/cert.pem", root + "/key.pem"}};
}

Outcome check(const QList<File>& files, const QString& dest)
{
    Outcome o;
    o.ok = true;
    for (const File& f : files) {
        QFile in(dest + "/" + f.name);
        if (!in.open(QIODevice::ReadOnly)) {
            o.ok = false;
            continue;
        }
        const QByteArray bytes = in.readAll();
        if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex() != f.sha1.toLatin1()) {
            o.ok = false;
            continue;
        }
        ++o.files;
        o.bytes += bytes.size();
    }
    return o;
}

Outcome runQueue(const QList<File>& files, const QString& base, const QString& dest)
{
    DownloadQueue queue;
    for (const File& f : files) {
        DownloadJob job;
        job.url = QUrl(base + "/" + f.name);
        job.dest = dest + "/" + f.name;
        job.sha1 = f.sha1;
        job.size = f.size;
        queue.addJob(job);
    }
    QElapsedTimer t;
    t.start();
    queue.start(64);
    queue.wait(0);
    const double seconds = t.elapsed() / 1000.0;
    Outcome o = check(files, dest);
    o.seconds = seconds;
    return o;
}

Outcome runTool(const QString& tool, const QList<File>& files, const QString& base, const QString& dest,
                const QString& root, bool tls)
{
    QDir().mkpath(dest);
    const QString list = root + "/" + tool + "-list.txt";
    QFile out(list);
    out.open(QIODevice::WriteOnly);
    QTextStream s(&out);
    for (const File& f : files) {
        if (tool == "aria2c")   // told each SHA-1, so it verifies as the queue does
            s << base << "/" << f.name << "\n  out=" << f.name << "\n  checksum=sha-1=" << f.sha1 << "\n";
        else
            s << "url = \"" << base << "/" << f.name << "\"\noutput = \"" << dest << "/" << f.name << "\"\n";
    }
    out.close();
    QStringList args;
    if (tool == "aria2c") {
        args << "-j64" << "-x4" << "--input-file" << list << "-d" << dest << "--allow-overwrite=true"
             << "--auto-file-renaming=false" << "--console-log-level=error" << "--summary-interval=0"
             << "--file-allocation=none";
        if (tls)
            args << "--ca-certificate=" + root + "/cert.pem";
    } else {
        args << "--parallel" << "--parallel-max" << "64" << "-s" << "-f" << "--create-dirs" << "-K" << list;
        if (tls)
            args << "--cacert" << root + "/cert.pem" << "--http2";
    }
    QElapsedTimer t;
    t.start();
    const bool ran = runQuietly(tool, args);
    const double seconds = t.elapsed() / 1000.0;
    Outcome o = check(files, dest);
    o.ok = o.ok && ran;
    o.seconds = seconds;
    return o;
}

void print(const char* who, const char* proto, const Outcome& o)
{
    std::printf("%-8s %-8s files=%d bytes=%lld wall=%.3f files/s=%.0f connections=%d%s\n", who, proto, o.files,
                static_cast<long long>(o.bytes), o.seconds, o.files / std::max(0.001, o.seconds), o.connections,
                o.ok ? "" : " INCOMPLETE");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int small = argc > 1 ? std::max(40, QString::fromLocal8Bit(argv[1]).toInt()) : 5000;
    const bool faults = argc > 2 && QByteArray(argv[2]) == "faults";
    const bool queueOnly = faults || (argc > 2 && QByteArray(argv[2]) == "queue");
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    const QString root = dir.path();
    std::fprintf(stderr, "[bench] writing %d + 40 files\n", small);
    const QList<File> files = makeFiles(root, small);
    if (!makeLoopbackCertificate(root + "/key.pem", root + "/cert.pem")) {
        std::fprintf(stderr, "[bench] openssl failed\n");
        return 2;
    }
    // The queue trusts the certificate through the outside-services table.
    QFile services(root + "/services.json");
    services.open(QIODevice::WriteOnly);
    services.write(QJsonDocument(QJsonObject{{"entries", QJsonObject()}, {"caFile", root + "/cert.pem"}}).toJson());
    services.close();
    services::loadOverrides(root + "/services.json");

    if (faults) {
        LoopbackNginx nginx(root + "/www", root + "/nginx-faults", benchServers(root));
        FaultProxy proxy(kHttpPort, [](int connection) { return FaultProxy::spoilShare(connection); });
        if (!nginx.running() || proxy.port() == 0) {
            std::fprintf(stderr, "[bench] nginx or the relay did not start\n");
            return 2;
        }
        const Outcome o = runQueue(files, QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()), root + "/out-faults");
        const FaultProxy::Counts c = proxy.counts();
        std::printf("faults: connections=%d drops=%d stalls=%d flips=%d\n", proxy.connections(), c.drops, c.stalls,
                    c.flips);
        print("queue", "faults", o);
        std::printf("every file correct: %s (%d of %d) wall=%.3f\n", o.ok ? "yes" : "NO", o.files, files.size(),
                    o.seconds);
        return o.ok ? 0 : 1;
    }

    Outcome last;
    QMap<QString, double> wall;   // "who proto" -> seconds of a complete run
    int n = 0;
    for (bool tls : {false, true}) {
        const char* proto = tls ? "h2-tls" : "http/1.1";
        const QString base = tls ? QStringLiteral("https://127.0.0.1:%1").arg(kHttpsPort)
                                 : QStringLiteral("http://127.0.0.1:%1").arg(kHttpPort);
        for (const QString& who : {QStringLiteral("aria2c"), QStringLiteral("curl"), QStringLiteral("queue")}) {
            if (queueOnly && who != "queue")
                continue;
            LoopbackNginx nginx(root + "/www", root + "/nginx-" + QString::number(++n), benchServers(root));
            if (!nginx.running()) {
                std::fprintf(stderr, "[bench] nginx did not start\n");
                return 2;
            }
            const QString dest = root + "/out-" + QString::number(n);
            Outcome o = who == "queue" ? runQueue(files, base, dest) : runTool(who, files, base, dest, root, tls);
            o.connections = nginx.connections();
            print(qPrintable(who), proto, o);
            if (o.ok)
                wall.insert(who + QLatin1Char(' ') + QLatin1String(proto), o.seconds);
            QDir(dest).removeRecursively();
            if (who == "queue")
                last = o;
        }
    }
    std::printf("files=%d bytes=%lld wall=%.3f files/s=%.0f\n", last.files, static_cast<long long>(last.bytes),
                last.seconds, last.files / std::max(0.001, last.seconds));
    std::printf("ratio");
    for (const char* proto : {"http/1.1", "h2-tls"}) {
        std::printf(" %s", proto);
        for (const char* tool : {"curl", "aria2c"}) {
            const double ours = wall.value(QStringLiteral("queue ") + QLatin1String(proto), -1);
            const double theirs = wall.value(QLatin1String(tool) + QLatin1Char(' ') + QLatin1String(proto), -1);
            std::printf(" %s=%.2f", tool, ours > 0 && theirs > 0 ? ours / theirs : -1.0);
        }
    }
    std::printf("\n");
    return last.ok ? 0 : 1;
}
