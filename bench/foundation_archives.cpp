// Times listing and extracting a 10,000-entry zip and extracting a ~200 MB
// tar.gz with the launcher's readers, side by side with unzip and tar on the
// same files, and reports each run's peak memory. Every measured run is a
// child process (this program re-started with a sub-command, or the system
// tool), so peak memory is that of the run alone; for tar it is tar's own,
// without the gzip process it starts.
//
// Usage: bench_foundation_archives [work-folder]

#include "foundation/Tar.h"
#include "foundation/Zip.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <csignal>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRuns = 3;

struct Measure {
    double ms = 0;
    double peakMiB = 0;
    bool ok = true;
};

// The VmHWM line of /proc/<pid>/status, in MiB.
double peakOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& l : status.readAll().split('\n')) {
        if (l.startsWith("VmHWM:"))
            return l.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Runs `argv` as a child and returns its wall time and peak resident size.
// The child is traced only to stop it once at its exit, while its memory is
// still there to be read: the resource usage that wait4 reports would also
// count the copy of this process that exists between fork and exec.
Measure runChild(const QStringList& args)
{
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);

    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    Measure m;
    int status = 0;
    bool first = true;
    while (waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        int signal = 0;
        if (first) {
            ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
            first = false;
        } else if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            m.peakMiB = peakOf(pid);
        } else {
            signal = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(intptr_t(signal)));
    }
    m.ms = timer.nsecsElapsed() / 1e6;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

// Best time and highest peak of several runs; `prepare` runs before each.
Measure best(const QStringList& args, const std::function<void()>& prepare = {})
{
    Measure out;
    out.ms = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        if (prepare)
            prepare();
        const Measure m = runChild(args);
        out.ok = out.ok && m.ok;
        out.ms = qMin(out.ms, m.ms);
        out.peakMiB = qMax(out.peakMiB, m.peakMiB);
    }
    return out;
}

QByteArray noise(int size, quint32& seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = char(seed >> 24);
    }
    return out;
}

// Text-like bytes that compress about as well as class files and libraries.
QByteArray text(int size, quint32& seed)
{
    static const char* words[] = {"java", "lang", "Object", "minecraft", "render", "block", "entity",
                                  "void", "int", "return", "public", "static", "final", "class"};
    QByteArray out;
    out.reserve(size + 16);
    while (out.size() < size) {
        seed = seed * 1664525u + 1013904223u;
        out += words[(seed >> 16) % 14];
        out += (seed & 7) ? ' ' : '\n';
        if ((seed & 31) == 0)
            out += QByteArray::number(seed % 100000);
    }
    out.resize(size);
    return out;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

bool tool(const QStringList& args, const QString& workDir)
{
    const QString old = QDir::currentPath();
    QDir::setCurrent(workDir);
    const bool ok = runChild(args).ok;
    QDir::setCurrent(old);
    return ok;
}

void removeTree(const QString& path)
{
    QDir(path).removeRecursively();
}

void line(const char* what, const Measure& ours, const char* toolName, const Measure& theirs)
{
    std::printf("%-12s ours %8.1f ms  peak %7.1f MiB%s | %-14s %8.1f ms  peak %7.1f MiB%s\n", what, ours.ms,
                ours.peakMiB, ours.ok ? "" : " FAILED", toolName, theirs.ms, theirs.peakMiB,
                theirs.ok ? "" : " FAILED");
}

int subCommand(const QStringList& args)
{
    const QString& cmd = args.at(1);
    QString error;
    if (cmd == QLatin1String("--zip-list") && args.size() == 3) {
        const QStringList names = zip::listEntries(args.at(2));
        std::printf("%d\n", int(names.size()));
        return names.isEmpty() ? 1 : 0;
    }
    if (cmd == QLatin1String("--zip-extract") && args.size() == 4)
        return zip::extractAll(args.at(2), args.at(3), false, &error) ? 0 : 1;
    if (cmd == QLatin1String("--tar-extract") && args.size() == 4)
        return util::extractTarGz(args.at(2), args.at(3), &error) ? 0 : 1;
    std::fprintf(stderr, "unknown sub-command\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 2 && args.at(1).startsWith(QLatin1String("--")))
        return subCommand(args);

    QTemporaryDir temp;
    const QString work = args.size() >= 2 ? args.at(1) : temp.path();
    QDir().mkpath(work);
    const QString self = QCoreApplication::applicationFilePath();
    quint32 seed = 7;

    // 10,000 small files in 100 folders, deflated by zip.
    const QString zipSource = work + QStringLiteral("/zip-src");
    const QString zipFile = work + QStringLiteral("/many.zip");
    if (!QFileInfo::exists(zipFile)) {
        for (int i = 0; i < 10000; ++i) {
            const int size = 200 + int((seed >> 8) % 8000);
            writeFile(QStringLiteral("%1/pkg%2/Class%3.class").arg(zipSource).arg(i / 100).arg(i), text(size, seed));
        }
        if (!tool({QStringLiteral("zip"), QStringLiteral("-q"), QStringLiteral("-r"), zipFile, QStringLiteral(".")},
                  zipSource)) {
            std::fprintf(stderr, "zip failed\n");
            return 1;
        }
        removeTree(zipSource);
    }

    // About 300 MB of files (half incompressible) giving a ~200 MB tar.gz.
    const QString tarSource = work + QStringLiteral("/tar-src");
    const QString tarFile = work + QStringLiteral("/big.tar.gz");
    if (!QFileInfo::exists(tarFile)) {
        for (int i = 0; i < 36; ++i)
            writeFile(QStringLiteral("%1/runtime/lib/module%2.so").arg(tarSource).arg(i), noise(5 << 20, seed));
        for (int i = 0; i < 120; ++i)
            writeFile(QStringLiteral("%1/runtime/conf/text%2.txt").arg(tarSource).arg(i), text(1 << 20, seed));
        if (!tool({QStringLiteral("tar"), QStringLiteral("-czf"), tarFile, QStringLiteral("runtime")}, tarSource)) {
            std::fprintf(stderr, "tar failed\n");
            return 1;
        }
        removeTree(tarSource);
    }

    std::printf("zip: %s (%.1f MiB, 10000 entries)\n", qPrintable(zipFile), QFileInfo(zipFile).size() / 1048576.0);
    std::printf("tar.gz: %s (%.1f MiB)\n", qPrintable(tarFile), QFileInfo(tarFile).size() / 1048576.0);

    const QString out = work + QStringLiteral("/out");
    const auto clean = [&out] { removeTree(out); };

    const Measure oursList = best({self, QStringLiteral("--zip-list"), zipFile});
    const Measure unzipList = best({QStringLiteral("unzip"), QStringLiteral("-Z1"), zipFile});
    line("zip list", oursList, "unzip -Z1", unzipList);

    const Measure oursZip = best({self, QStringLiteral("--zip-extract"), zipFile, out}, clean);
    const Measure unzipX = best({QStringLiteral("unzip"), QStringLiteral("-q"), QStringLiteral("-o"), zipFile,
                                 QStringLiteral("-d"), out},
                                [&] { clean(); QDir().mkpath(out); });
    line("zip extract", oursZip, "unzip -q", unzipX);

    const Measure oursTar = best({self, QStringLiteral("--tar-extract"), tarFile, out}, clean);
    const Measure tarX = best({QStringLiteral("tar"), QStringLiteral("xzf"), tarFile, QStringLiteral("-C"), out},
                              [&] { clean(); QDir().mkpath(out); });
    line("tar.gz", oursTar, "tar xzf", tarX);
    clean();

    std::printf("summary: zip list %.0f/%.0f ms, zip extract %.0f/%.0f ms, tar.gz extract %.0f/%.0f ms "
                "(ours/tool); peak %.0f/%.0f, %.0f/%.0f, %.0f/%.0f MiB%s\n",
                oursList.ms, unzipList.ms, oursZip.ms, unzipX.ms, oursTar.ms, tarX.ms, oursList.peakMiB,
                unzipList.peakMiB, oursZip.peakMiB, unzipX.peakMiB, oursTar.peakMiB, tarX.peakMiB,
                oursList.ok && oursZip.ok && oursTar.ok ? "" : " (a run FAILED)");
    return 0;
}
