// Install-shape download benchmark: the files of a game install (a 25 MiB
// client jar, its description, asset index, logging setup and natives, 60
// libraries, 4,000 assets of 1-64 KiB in 256 folders: 4,065 files, about
// 210 MB) from a loopback nginx, fetched by a DownloadQueue and by
// curl --parallel --parallel-max 64, over HTTP/1.1 and over HTTP/2 with TLS.
// The two take turns, round after round (who goes first alternates), and the
// medians are printed. Each fetch runs in a child process of its own, so wall
// time, CPU (user + system) and peak memory are taken the same way for both;
// the queue's child is this program again ("--fetch"), with the launcher's
// heap settings. curl verifies nothing, so its CPU is shown beside the CPU of
// `openssl dgst -sha1` over the tree it wrote (the same pass checks every
// file of both sides).
//
// Then: time per file over 1,000 / 4,000 / 16,000 small files (HTTP/1.1),
// one 1 GiB file (queue vs curl, and curl + openssl), and how long a server
// whose certificate does not verify takes to fail, with the services table's
// extra authority and with the system bundle alone.
//
//   bench_net_install_shape [rounds [part...]]   (default 5; 3 for the rest)
//
// Parts: install, scale, big, certificate; all of them when none is named
// (the "done" checks of a part not run read NO).
//
// Needs nginx, curl, openssl, find and xargs on PATH. The last lines are the
// "done" checks and then the ratios (queue / curl; below 1 is better):
//   ratio http/1.1 wall=<x> cpu=<x> h2-tls wall=<x> cpu=<x> flat=<x> 1GiB=<x>
#include "bench/LoopbackNginx.h"
#include "foundation/MemTrim.h"
#include "foundation/OutsideServices.h"
#include "net/DownloadQueue.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

extern char** environ;

namespace {

constexpr int kHttpPort = 18580;
constexpr int kHttpsPort = 18543;
constexpr int kWrongCertPort = 18544;   // serves a certificate nobody trusts

struct File {
    QString name;   // relative to the served folder
    qint64 size = 0;
    QByteArray sha1;
};

struct Measured {
    bool ok = false;
    double wall = 0;
    double cpu = 0;
    double peakMiB = 0;
};

double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Runs argv as a child, standard output into outPath (or nowhere), and takes
// its wall time and the resources of it and every child it waited for.
Measured spawnMeasured(const QStringList& argv, const QString& outPath = {}, const QString& errPath = {})
{
    std::vector<QByteArray> bytes;
    for (const QString& a : argv)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> args;
    for (QByteArray& b : bytes)
        args.push_back(b.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = outPath.isEmpty() ? QByteArray("/dev/null") : outPath.toLocal8Bit();
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const QByteArray err = errPath.isEmpty() ? QByteArray("/dev/null") : errPath.toLocal8Bit();
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Measured m;
    const double start = now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return m;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return m;
    m.wall = now() - start;
    m.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
          + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

double median(QVector<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class FileMaker {
public:
    explicit FileMaker(const QString& www) : m_www(www), m_rng(7) {}

    File add(const QString& name, qint64 size)
    {
        const QString path = m_www + "/" + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QCryptographicHash hash(QCryptographicHash::Sha1);
        QByteArray chunk;
        for (qint64 left = size; left > 0;) {
            const int n = static_cast<int>(std::min<qint64>(left, 8 << 20));
            chunk.resize(n);
            m_rng.fillRange(reinterpret_cast<quint32*>(chunk.data()), static_cast<qsizetype>(n / 4));
            hash.addData(chunk);
            f.write(chunk);
            left -= n;
        }
        return {name, size, hash.result().toHex()};
    }
    int bounded(int lowest, int highest) { return lowest + static_cast<int>(m_rng.bounded(highest - lowest + 1)); }

private:
    QString m_www;
    QRandomGenerator m_rng;
};

QString assetName(const QString& folder, int i)
{
    return QStringLiteral("%1/%2/%3.bin").arg(folder).arg(i % 256, 2, 16, QLatin1Char('0')).arg(i);
}

struct Sets {
    QList<File> install;   // the 4,065-file shape
    QList<File> small;     // 16,000 files of 1-64 KiB
    QList<File> big;       // one 1 GiB file
};

Sets makeSets(const QString& www)
{
    FileMaker maker(www);
    Sets sets;
    sets.install.append(maker.add(QStringLiteral("versions/client.jar"), 25 << 20));
    // The version's own description, asset index, logging setup and natives.
    sets.install.append(maker.add(QStringLiteral("versions/client.json"), 28 << 10));
    sets.install.append(maker.add(QStringLiteral("indexes/assets.json"), 420 << 10));
    sets.install.append(maker.add(QStringLiteral("log_configs/client.xml"), 2 << 10));
    sets.install.append(maker.add(QStringLiteral("libraries/natives.jar"), 1200 << 10));
    for (int i = 0; i < 60; ++i)
        sets.install.append(maker.add(QStringLiteral("libraries/lib%1.jar").arg(i), maker.bounded(16 << 10, 1600 << 10)));
    for (int i = 0; i < 4000; ++i)
        sets.install.append(maker.add(assetName(QStringLiteral("objects"), i), maker.bounded(1 << 10, 64 << 10)));
    for (int i = 0; i < 16000; ++i)
        sets.small.append(maker.add(assetName(QStringLiteral("small"), i), maker.bounded(1 << 10, 64 << 10)));
    sets.big.append(maker.add(QStringLiteral("big/one.bin"), qint64(1) << 30));
    return sets;
}

qint64 totalBytes(const QList<File>& files)
{
    qint64 n = 0;
    for (const File& f : files)
        n += f.size;
    return n;
}

// `openssl dgst -sha1` over every file under dest, 256 files per process and
// as many processes as cores, each writing to a file of its own (a shared
// output would interleave their lines); true when every file of the set is
// there with its SHA-1 and nothing else is.
Measured verifyTree(const QList<File>& files, const QString& dest, const QString& scratch)
{
    const QString digests = scratch + "/digests";
    QDir(digests).removeRecursively();
    QDir().mkpath(digests);
    const QString script =
        QStringLiteral("cd '%1' && find . -type f -print0 | xargs -0 -n 256 -P %2 "
                       "sh -c 'exec openssl dgst -sha1 \"$@\" >> \"$0/$$.txt\"' '%3'")
            .arg(dest)
            .arg(std::max(1, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN))))
            .arg(digests);
    Measured m = spawnMeasured({"sh", "-c", script});
    QHash<QString, QByteArray> got;
    const QStringList parts = QDir(digests).entryList(QDir::Files);
    for (const QString& part : parts) {
        QFile in(digests + "/" + part);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        while (!in.atEnd()) {
            // SHA1(./objects/0a/10.bin)= 3f...
            const QByteArray line = in.readLine().trimmed();
            const int open = line.indexOf('(');
            const int close = line.lastIndexOf(")= ");
            if (open < 0 || close < open)
                continue;
            got.insert(QString::fromUtf8(line.mid(open + 3, close - open - 3)), line.mid(close + 3));
        }
    }
    bool all = got.size() == files.size();
    for (const File& f : files)
        all = all && got.value(f.name) == f.sha1;
    m.ok = m.ok && all;
    return m;
}

// Writes one entry per file, as lineOf words it, and returns path.
QString writeList(const QList<File>& files, const QString& path, const std::function<QString(const File&)>& lineOf)
{
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    QTextStream s(&out);
    for (const File& f : files)
        s << lineOf(f);
    return path;
}

QString writeQueueJobs(const QList<File>& files, const QString& base, const QString& dest, const QString& path)
{
    return writeList(files, path, [&](const File& f) {
        return QStringLiteral("%1/%2\t%3/%2\t%4\t%5\n").arg(base, f.name, dest, QString::fromLatin1(f.sha1)).arg(f.size);
    });
}

QString writeCurlConfig(const QList<File>& files, const QString& base, const QString& dest, const QString& path)
{
    return writeList(files, path, [&](const File& f) {
        return QStringLiteral("url = \"%1/%2\"\noutput = \"%3/%2\"\n").arg(base, f.name, dest);
    });
}

struct Bench {
    QString root;
    QString self;
    QString services;   // the services table trusting cert.pem

    QString base(bool tls) const
    {
        return tls ? QStringLiteral("https://127.0.0.1:%1").arg(kHttpsPort)
                   : QStringLiteral("http://127.0.0.1:%1").arg(kHttpPort);
    }
    // An empty output folder, and the disk settled: the writeback of what a
    // run left behind would slow the next one's writes down several times.
    QString freshDest() const
    {
        const QString dest = root + "/out";
        runQuietly("rm", {"-rf", dest});
        QDir().mkpath(dest);
        ::sync();
        return dest;
    }
    Measured queue(const QList<File>& files, bool tls) const
    {
        const QString dest = freshDest();
        const QString jobs = writeQueueJobs(files, base(tls), dest, root + "/queue-jobs.tsv");
        // Plain HTTP runs as a player's launcher does, with no services file;
        // the TLS runs need one to trust the loopback certificate.
        Measured m = spawnMeasured({self, "--fetch", jobs, tls ? services : QStringLiteral("-")}, {},
                                   root + "/queue-stderr.txt");
        m.ok = m.ok && verifyTree(files, dest, root).ok;
        return m;
    }
    // The connections the last queue run planned for its first large file.
    QString lastPlan() const
    {
        QFile in(root + "/queue-stderr.txt");
        if (!in.open(QIODevice::ReadOnly))
            return {};
        while (!in.atEnd()) {
            const QByteArray line = in.readLine();
            const int at = line.indexOf(" threads=");
            if (line.startsWith("[dl-plan]") && at > 0)
                return QString::fromLatin1(line.mid(at + 1).split(' ').value(0));
        }
        return {};
    }
    // curl's own figures, and in verify the openssl pass over what it wrote.
    Measured curl(const QList<File>& files, bool tls, Measured* verify) const
    {
        const QString dest = freshDest();
        const QString config = writeCurlConfig(files, base(tls), dest, root + "/curl.cfg");
        QStringList args{"curl", "--parallel", "--parallel-max", "64", "-s", "-f", "--create-dirs", "-K", config};
        if (tls)
            args << "--cacert" << root + "/cert.pem" << "--http2";
        Measured m = spawnMeasured(args);
        *verify = verifyTree(files, dest, root);
        m.ok = m.ok && verify->ok;
        return m;
    }
};

void printRun(const char* who, const char* what, int round, const Measured& m)
{
    std::printf("  round %d %-8s %-6s wall=%.3f cpu=%.2f peak=%.0fMiB%s\n", round, what, who, m.wall, m.cpu,
                m.peakMiB, m.ok ? "" : " INCOMPLETE");
    std::fflush(stdout);
}

struct Series {
    QVector<double> wall, cpu, peak;
    bool ok = true;
    void add(const Measured& m)
    {
        wall << m.wall;
        cpu << m.cpu;
        peak << m.peakMiB;
        ok = ok && m.ok;
    }
};

// The child: fetches the jobs of a list through one DownloadQueue of 64
// connections, as an install does; prints each failure; exit 0 when none.
int fetchChild(const QString& jobsPath, const QString& servicesPath)
{
    memtrim::limitHeapArenas();   // as the launcher's main does
    if (servicesPath != QLatin1String("-"))
        services::loadOverrides(servicesPath);
    QFile in(jobsPath);
    if (!in.open(QIODevice::ReadOnly))
        return 2;
    DownloadQueue queue;
    while (!in.atEnd()) {
        const QList<QByteArray> cells = in.readLine().trimmed().split('\t');
        if (cells.size() != 4)
            continue;
        DownloadJob job;
        job.url = QUrl(QString::fromUtf8(cells[0]));
        job.dest = QString::fromUtf8(cells[1]);
        job.sha1 = QString::fromLatin1(cells[2]);
        job.size = cells[3].toLongLong();
        queue.addJob(job);
    }
    QObject::connect(&queue, &DownloadQueue::jobFailed, [](const QString& dest, const QString& error) {
        std::printf("failed %s: %s\n", qPrintable(dest), qPrintable(error));
    });
    queue.start(64);
    queue.wait(0);
    std::fflush(stdout);
    return queue.failed == 0 && queue.finishedCount == queue.total ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--fetch")
        return fetchChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    QStringList parts;
    for (int i = 2; i < argc; ++i)
        parts << QString::fromLocal8Bit(argv[i]);
    auto runs = [&parts](const char* part) { return parts.isEmpty() || parts.contains(QLatin1String(part)); };

    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    Bench bench;
    bench.root = dir.path();
    bench.self = QCoreApplication::applicationFilePath();
    const QString www = bench.root + "/www";
    std::fprintf(stderr, "[bench] writing the files\n");
    const Sets sets = makeSets(www);
    if (!makeLoopbackCertificate(bench.root + "/key.pem", bench.root + "/cert.pem")
        || !makeLoopbackCertificate(bench.root + "/wrong-key.pem", bench.root + "/wrong.pem")) {
        std::fprintf(stderr, "[bench] openssl failed\n");
        return 2;
    }
    bench.services = bench.root + "/services.json";
    QFile services(bench.services);
    services.open(QIODevice::WriteOnly);
    services.write(
        QJsonDocument(QJsonObject{{"entries", QJsonObject()}, {"caFile", bench.root + "/cert.pem"}}).toJson());
    services.close();

    LoopbackNginx nginx(www, bench.root + "/nginx",
                        {{kHttpPort, {}, {}},
                         {kHttpsPort, bench.root + "/cert.pem", bench.root + "/key.pem"},
                         {kWrongCertPort, bench.root + "/wrong.pem", bench.root + "/wrong-key.pem"}});
    if (!nginx.running()) {
        std::fprintf(stderr, "[bench] nginx did not start\n");
        return 2;
    }

    // The install shape, interleaved.
    std::printf("install shape: %d files, %lld bytes, %d rounds\n", sets.install.size(),
                static_cast<long long>(totalBytes(sets.install)), rounds);
    Series queueRuns[2], curlRuns[2], verifyRuns[2];
    for (int round = 1; round <= (runs("install") ? rounds : 0); ++round) {
        for (bool tls : {false, true}) {
            const char* proto = tls ? "h2-tls" : "http/1.1";
            for (int turn = 0; turn < 2; ++turn) {
                const bool queueTurn = (turn == 0) == (round % 2 == 1);
                if (queueTurn) {
                    const Measured m = bench.queue(sets.install, tls);
                    queueRuns[tls].add(m);
                    printRun("queue", proto, round, m);
                } else {
                    Measured verify;
                    const Measured m = bench.curl(sets.install, tls, &verify);
                    curlRuns[tls].add(m);
                    verifyRuns[tls].add(verify);
                    printRun("curl", proto, round, m);
                }
            }
        }
    }

    // Time per file as the count grows (HTTP/1.1).
    const int scaleRounds = std::max(1, std::min(rounds, 3));
    const int counts[] = {1000, 4000, 16000};
    double perFile[2][3] = {};   // [queue, curl][count] in ms
    bool scaleOk = true;
    for (int c = 0; c < (runs("scale") ? 3 : 0); ++c) {
        const QList<File> files = sets.small.mid(0, counts[c]);
        QVector<double> ours, theirs;
        for (int round = 1; round <= scaleRounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                Measured verify;
                const bool queueTurn = (turn == 0) == (round % 2 == 1);
                const Measured m = queueTurn ? bench.queue(files, false) : bench.curl(files, false, &verify);
                (queueTurn ? ours : theirs) << m.wall;
                scaleOk = scaleOk && m.ok;
                printRun(queueTurn ? "queue" : "curl", qPrintable(QString::number(counts[c])), round, m);
            }
        }
        perFile[0][c] = median(ours) * 1000 / counts[c];
        perFile[1][c] = median(theirs) * 1000 / counts[c];
    }

    // One 1 GiB file.
    Series bigQueue, bigCurl, bigVerify;
    qputenv("TESSEL_DL_DIAG", "1");   // the queue child says how many connections it planned
    for (int round = 1; round <= (runs("big") ? scaleRounds : 0); ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (round % 2 == 1)) {
                const Measured m = bench.queue(sets.big, false);
                bigQueue.add(m);
                printRun("queue", "1GiB", round, m);
                std::printf("    planned %s\n", qPrintable(bench.lastPlan()));
            } else {
                Measured verify;
                const Measured m = bench.curl(sets.big, false, &verify);
                bigCurl.add(m);
                bigVerify.add(verify);
                printRun("curl", "1GiB", round, m);
            }
        }
    }

    qunsetenv("TESSEL_DL_DIAG");

    // A certificate that does not verify: with the extra authority the
    // services table names, and with the system bundle alone.
    const QList<File> jar = sets.install.mid(0, 1);   // the client jar
    struct CertCase {
        const char* label;
        QString services;
        Measured m;
        QString said;
    } certCases[] = {{"with-ca", bench.services, {}, {}}, {"system", QStringLiteral("-"), {}, {}}};
    for (CertCase& cc : certCases) {
        if (!runs("certificate"))
            break;
        const QString dest = bench.freshDest();
        const QString jobs = writeQueueJobs(jar, QStringLiteral("https://127.0.0.1:%1").arg(kWrongCertPort), dest,
                                            bench.root + "/cert-jobs.tsv");
        const QString said = bench.root + "/cert-said.txt";
        cc.m = spawnMeasured({bench.self, "--fetch", jobs, cc.services}, said);
        QFile in(said);
        in.open(QIODevice::ReadOnly);
        cc.said = QString::fromUtf8(in.readAll()).trimmed().section(QLatin1String(": "), 1);
        // The fetch must fail, with the certificate and the host named.
        cc.m.ok = !cc.m.ok && cc.said.contains(QStringLiteral("证书校验失败")) && cc.said.contains("127.0.0.1")
               && !QFile::exists(dest + "/" + jar[0].name);
        std::printf("certificate %-7s wall=%.3f said=\"%s\"%s\n", cc.label, cc.m.wall, qPrintable(cc.said),
                    cc.m.ok ? "" : " UNEXPECTED");
    }

    std::printf("\nmedians of %d interleaved rounds (install shape, %d files):\n", rounds, sets.install.size());
    double ratioWall[2], ratioCpu[2], peak[2];
    for (bool tls : {false, true}) {
        const double qw = median(queueRuns[tls].wall), cw = median(curlRuns[tls].wall);
        const double qc = median(queueRuns[tls].cpu), cc = median(curlRuns[tls].cpu), vc = median(verifyRuns[tls].cpu);
        ratioWall[tls] = qw / cw;
        ratioCpu[tls] = qc / (cc + vc);
        peak[tls] = queueRuns[tls].peak.isEmpty()
                      ? -1
                      : *std::max_element(queueRuns[tls].peak.begin(), queueRuns[tls].peak.end());
        std::printf("  %-8s queue wall=%.3f cpu=%.2f peak=%.0fMiB%s | curl wall=%.3f cpu=%.2f peak=%.0fMiB"
                    " + openssl cpu=%.2f wall=%.3f%s\n",
                    tls ? "h2-tls" : "http/1.1", qw, qc, peak[tls], queueRuns[tls].ok ? "" : " INCOMPLETE", cw, cc,
                    median(curlRuns[tls].peak), vc, median(verifyRuns[tls].wall),
                    curlRuns[tls].ok ? "" : " INCOMPLETE");
    }
    std::printf("  ms per file (http/1.1):");
    for (int c = 0; c < 3; ++c)
        std::printf(" %d: queue %.3f curl %.3f;", counts[c], perFile[0][c], perFile[1][c]);
    std::printf("%s\n", scaleOk ? "" : " INCOMPLETE");
    const double bq = median(bigQueue.wall), bc = median(bigCurl.wall), bv = median(bigVerify.wall);
    std::printf("  1 GiB: queue wall=%.3f cpu=%.2f peak=%.0fMiB | curl wall=%.3f, curl + openssl wall=%.3f%s\n", bq,
                median(bigQueue.cpu), median(bigQueue.peak), bc, bc + bv,
                bigQueue.ok && bigCurl.ok ? "" : " INCOMPLETE");

    const double flat = perFile[0][2] / perFile[0][0];
    const double certWorst = std::max(certCases[0].m.wall, certCases[1].m.wall);
    // A part that did not run passes no check.
    const bool installRan = runs("install"), scaleRan = runs("scale"), bigRan = runs("big");
    const bool certOk = runs("certificate") && certCases[0].m.ok && certCases[1].m.ok;
    for (int tls : {0, 1}) {
        if (!installRan)
            ratioWall[tls] = ratioCpu[tls] = peak[tls] = 1e9;
    }
    const bool allOk = installRan && scaleRan && bigRan && queueRuns[0].ok && queueRuns[1].ok && scaleOk
                    && bigQueue.ok && certOk;
    auto yes = [](bool b) { return b ? "yes" : "NO"; };
    std::printf("done: all verified %s; http/1.1 wall <= curl %s; h2-tls wall <= curl %s; cpu <= 2x curl+openssl %s;"
                " peak < 100 MB %s; flat (16k/1k per file %.2f <= 1.25) %s; 1 GiB <= curl %s;"
                " certificate < 2 s (%.3f s) %s\n",
                yes(allOk), yes(ratioWall[0] <= 1.0), yes(ratioWall[1] <= 1.0),
                yes(ratioCpu[0] <= 2.0 && ratioCpu[1] <= 2.0), yes(std::max(peak[0], peak[1]) * 1048576 < 100e6),
                flat, yes(scaleRan && flat <= 1.25), yes(bigRan && bq <= bc), certWorst, yes(certOk && certWorst < 2.0));
    std::printf("ratio http/1.1 wall=%.2f cpu=%.2f h2-tls wall=%.2f cpu=%.2f flat=%.2f 1GiB=%.2f\n", ratioWall[0],
                ratioCpu[0], ratioWall[1], ratioCpu[1], flat, bq / bc);
    return allOk ? 0 : 1;
}
