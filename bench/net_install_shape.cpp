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
// one 1 GiB file (queue vs curl, and curl + openssl), how long a server
// whose certificate does not verify takes to fail one file, with the
// services table's extra authority and with the system bundle alone, and
// the failover cases of the whole install: behind a certificate nobody
// trusts (beside curl --fail-early), and with the download mirror on a port
// that refuses and on one that accepts and never answers (beside the same
// install with the mirror off, and curl fetching from the official host
// directly).
//
// Peak memory is each child's own high-water mark, read at its exit (a
// spawned child otherwise reports the parent's mark it inherited).
//
//   bench_net_install_shape [rounds [part...]]   (default 5; 3 for the rest)
//
// Parts: install, scale, big, certificate, failover; all of them when none is
// named (the "done" checks of a part not run read NO).
//
// Needs nginx, curl, openssl, find and xargs on PATH. The last lines are the
// "done" checks and then the ratios (queue / curl; below 1 is better):
//   ratio http/1.1 wall=<x> cpu=<x> h2-tls wall=<x> cpu=<x> flat=<x> 1GiB=<x>
//   goals ...   (each figure beside its goal)
#include "bench/LoopbackNginx.h"
#include "foundation/MemTrim.h"
#include "foundation/OutsideServices.h"
#include "net/DownloadQueue.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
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
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <csignal>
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
    bool ownPeak = false;   // read from the child at its exit, not inherited
};

// VmHWM of a live process in MiB; -1 when it cannot be read.
double highWaterMiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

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
    // Traced only to stop it at its exit, where its own high-water mark can
    // still be read; every other stop is let through as it came.
    const bool traced = ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT)) == 0;
    double own = -1;
    int status = 0;
    rusage usage{};
    for (;;) {
        if (wait4(pid, &status, __WALL, &usage) != pid) {
            if (errno == EINTR)
                continue;
            return m;
        }
        if (!WIFSTOPPED(status))
            break;
        int forward = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
            own = highWaterMiB(pid);
        else if (status >> 16 == 0)
            forward = WSTOPSIG(status);
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(forward)));
    }
    m.wall = now() - start;
    m.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
          + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.ownPeak = traced && own > 0;
    m.peakMiB = m.ownPeak ? own : static_cast<double>(usage.ru_maxrss) / 1024.0;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

// A loopback port nothing listens on: connections to it are refused.
int refusingPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
                 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok ? ntohs(a.sin_port) : -1;
}

// A loopback socket whose connections the kernel takes and nobody ever
// answers; its port in *port. -1 when none could be made.
int silentListener(int* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4096) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// A services table that names the official library host and the mirror.
QString writeMirrorTable(const QString& path, const QString& official, const QString& mirror)
{
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(QJsonDocument(QJsonObject{{"entries", QJsonObject{{"gameLibraries", official}, {"bmclapi", mirror}}}})
                  .toJson());
    return path;
}

int filesUnder(const QString& dir)
{
    int n = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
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
    // The whole list from base through a queue child with the given services
    // table; its standard output (one line per failed file) into said.
    Measured queueFrom(const QList<File>& files, const QString& from, const QString& table, const QString& said,
                       QString* dest) const
    {
        *dest = freshDest();
        const QString jobs = writeQueueJobs(files, from, *dest, root + "/queue-jobs.tsv");
        return spawnMeasured({self, "--fetch", jobs, table}, said, root + "/queue-stderr.txt");
    }
    // Lines of the last queue child's standard error that contain text.
    int stderrLines(const QByteArray& text) const { return countIn(root + "/queue-stderr.txt", text); }
    static int countIn(const QString& path, const QByteArray& text)
    {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return -1;
        int n = 0;
        for (const QByteArray& line : in.readAll().split('\n'))
            n += line.contains(text) ? 1 : 0;
        return n;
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

    // Failover, the whole install: behind a certificate nobody trusts (the
    // system bundle alone, as a player has it), beside curl --fail-early;
    // with the mirror refusing and silent, beside the mirror off and curl
    // fetching from the official host directly.
    const bool failoverRan = runs("failover");
    const int refused = refusingPort();
    int silentPort = -1;
    const int silentFd = failoverRan ? silentListener(&silentPort) : -1;
    const QString officialBase = bench.base(false);
    const QString refusedTable = writeMirrorTable(bench.root + "/mirror-refused.json", officialBase,
                                                  QStringLiteral("http://127.0.0.1:%1").arg(refused));
    const QString silentTable = writeMirrorTable(bench.root + "/mirror-silent.json", officialBase,
                                                 QStringLiteral("http://127.0.0.1:%1").arg(silentPort));
    const QString certBase = QStringLiteral("https://127.0.0.1:%1").arg(kWrongCertPort);
    Series certQueue, certCurl, mirrorOff, mirrorRefused, mirrorSilent, mirrorCurl;
    bool certTexts = true;
    int refusedLines = 0, silentLines = 0;
    for (int round = 1; round <= (failoverRan && refused > 0 && silentFd >= 0 ? scaleRounds : 0); ++round) {
        for (int turn = 0; turn < 6; ++turn) {
            const int which = (turn + round) % 6;
            QString dest;
            const QString said = bench.root + "/failover-said.txt";
            if (which == 0) {
                Measured m = bench.queueFrom(sets.install, certBase, QStringLiteral("-"), said, &dest);
                const int named = Bench::countIn(said, QStringLiteral("证书校验失败：127.0.0.1").toUtf8());
                const int failedLines = Bench::countIn(said, "failed ");
                const int left = filesUnder(dest);
                const bool fine = !m.ok && named == sets.install.size() && failedLines == named && left == 0;
                certTexts = certTexts && fine;
                m.ok = fine;
                certQueue.add(m);
                printRun("queue", "cert", round, m);
                std::printf("    %d of %d files said \"证书校验失败：127.0.0.1\", %d left at the destinations\n", named,
                            sets.install.size(), left);
            } else if (which == 1) {
                dest = bench.freshDest();
                const QString config = writeCurlConfig(sets.install, certBase, dest, bench.root + "/curl.cfg");
                Measured m = spawnMeasured({"curl", "--parallel", "--parallel-max", "64", "--fail-early", "-s", "-f",
                                            "--create-dirs", "-K", config, "--cacert", bench.root + "/cert.pem",
                                            "--http2"});
                m.ok = !m.ok;   // it must fail
                certCurl.add(m);
                printRun("curl", "cert", round, m);
            } else if (which == 5) {
                Measured verify;
                const Measured m = bench.curl(sets.install, false, &verify);
                mirrorCurl.add(m);
                printRun("curl", "official", round, m);
            } else {
                const QString table = which == 2 ? QStringLiteral("-") : which == 3 ? refusedTable : silentTable;
                Measured m = bench.queueFrom(sets.install, officialBase, table, said, &dest);
                m.ok = m.ok && verifyTree(sets.install, dest, bench.root).ok;
                const int skipped = bench.stderrLines("[mirror] skipped");
                Series& series = which == 2 ? mirrorOff : which == 3 ? mirrorRefused : mirrorSilent;
                series.add(m);
                (which == 3 ? refusedLines : silentLines) += which == 2 ? 0 : skipped;
                printRun("queue", which == 2 ? "mirror-off" : which == 3 ? "refused" : "silent", round, m);
                if (which != 2)
                    std::printf("    skip lines: %d\n", skipped);
            }
        }
    }
    if (silentFd >= 0)
        ::close(silentFd);
    auto peakOf = [](const Series& series) {
        return series.peak.isEmpty() ? -1.0 : *std::max_element(series.peak.begin(), series.peak.end());
    };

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

    if (failoverRan) {
        std::printf("  failover (%d rounds): certificate queue wall=%.3f peak=%.0fMiB%s | curl --fail-early wall=%.3f\n",
                    scaleRounds, median(certQueue.wall), peakOf(certQueue), certQueue.ok ? "" : " UNEXPECTED",
                    median(certCurl.wall));
        std::printf("  failover: mirror off wall=%.3f | refused wall=%.3f peak=%.0fMiB (skip lines %d)%s | silent wall=%.3f"
                    " peak=%.0fMiB (skip lines %d)%s | curl from the official host wall=%.3f\n",
                    median(mirrorOff.wall), median(mirrorRefused.wall), peakOf(mirrorRefused), refusedLines,
                    mirrorRefused.ok ? "" : " INCOMPLETE", median(mirrorSilent.wall), peakOf(mirrorSilent), silentLines,
                    mirrorSilent.ok ? "" : " INCOMPLETE", median(mirrorCurl.wall));
    }
    std::printf("  peak memory is each child's own%s\n",
                queueRuns[0].ok || certQueue.ok ? "" : " (where it could be read; else inherited)");

    const double flat = perFile[0][2] / perFile[0][0];
    const double certWorst = std::max(certCases[0].m.wall, certCases[1].m.wall);
    // A part that did not run passes no check.
    const bool installRan = runs("install"), scaleRan = runs("scale"), bigRan = runs("big");
    const bool certOk = runs("certificate") && certCases[0].m.ok && certCases[1].m.ok;
    for (int tls : {0, 1}) {
        if (!installRan)
            ratioWall[tls] = ratioCpu[tls] = peak[tls] = 1e9;
    }
    const double refusedOver = median(mirrorRefused.wall) - median(mirrorOff.wall);
    const double silentOver = median(mirrorSilent.wall) - median(mirrorOff.wall);
    const double certInstall = median(certQueue.wall);
    const bool failoverOk = failoverRan && certQueue.ok && mirrorOff.ok && mirrorRefused.ok && mirrorSilent.ok
                         && !certQueue.wall.isEmpty();
    const double failoverPeak = std::max({peakOf(certQueue), peakOf(mirrorOff), peakOf(mirrorRefused),
                                          peakOf(mirrorSilent)});
    const bool allOk = installRan && scaleRan && bigRan && queueRuns[0].ok && queueRuns[1].ok && scaleOk
                    && bigQueue.ok && certOk && failoverOk;
    auto yes = [](bool b) { return b ? "yes" : "NO"; };
    std::printf("done: all verified %s; http/1.1 wall <= curl %s; h2-tls wall <= curl %s; cpu <= 2x curl+openssl %s;"
                " peak < 100 MB %s; flat (16k/1k per file %.2f <= 1.25) %s; 1 GiB <= curl %s;"
                " certificate < 2 s (%.3f s) %s\n",
                yes(allOk), yes(ratioWall[0] <= 1.0), yes(ratioWall[1] <= 1.0),
                yes(ratioCpu[0] <= 2.0 && ratioCpu[1] <= 2.0), yes(std::max(peak[0], peak[1]) * 1048576 < 100e6),
                flat, yes(scaleRan && flat <= 1.25), yes(bigRan && bq <= bc), certWorst, yes(certOk && certWorst < 2.0));
    std::printf("ratio http/1.1 wall=%.2f cpu=%.2f h2-tls wall=%.2f cpu=%.2f flat=%.2f 1GiB=%.2f\n", ratioWall[0],
                ratioCpu[0], ratioWall[1], ratioCpu[1], flat, bq / bc);
    const double thousand = perFile[1][0] > 0 ? perFile[0][0] / perFile[1][0] : -1;
    std::printf("goals 1000 files %.2f x curl (<= 1.0) %s; 4065 files http/1.1 %.2f h2-tls %.2f x curl (<= 0.8) %s;"
                " peak %.0f MiB (< 100) %s\n",
                thousand, yes(scaleRan && thousand <= 1.0), ratioWall[0], ratioWall[1],
                yes(installRan && ratioWall[0] <= 0.8 && ratioWall[1] <= 0.8),
                std::max({peak[0], peak[1], failoverPeak}),
                yes(std::max({peak[0], peak[1], failoverPeak}) * 1048576 < 100e6));
    std::printf("goals failover: refused %+.3f s over mirror off (<= 1 s) %s; silent %+.3f s over mirror off (<= 11 s)"
                " %s; untrusted certificate install %.3f s (< 2 s, every file named, nothing left) %s\n",
                refusedOver, yes(failoverOk && refusedOver <= 1.0), silentOver, yes(failoverOk && silentOver <= 11.0),
                certInstall, yes(failoverOk && certTexts && certInstall < 2.0));
    return allOk ? 0 : 1;
}
