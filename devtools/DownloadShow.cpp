/*
 * Checks the arguments, fills a queue with numbered jobs and runs it while the window shows page
 * 3. The numbers are checked before the folder is touched, so a usage error removes no files. The
 * finished handler is connected before the start is scheduled, so even a very short run is
 * reported. That handler holds a copy of the bench data, which keeps the shared clock alive after
 * runDownloadShow has returned.
 */
#include "devtools/DownloadShow.h"

#include "app/MainWindow.h"
#include "devtools/ModeOutcome.h"
#include "devtools/TestFolder.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Trace.h"
#include "net/DownloadQueue.h"

#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <limits>
#include <unistd.h>

namespace devmode {

namespace {

// Bounds the size as well: a size may be at most the largest qint64 divided by this, so count
// times size cannot overflow.
constexpr qint64 kMaxFiles = 100000;
constexpr int kMaxThreads = 256;

// Reads base 10 only. The output is written even on failure, as 0 for text that is not a number,
// so callers must go by the returned value.
bool wholeNumber(const QString& text, qint64 low, qint64 high, qint64* out)
{
    bool ok = false;
    *out = text.toLongLong(&ok, 10);
    return ok && *out >= low && *out <= high;
}

} // namespace

void wireDownloadShowBench(const DownloadShowBench& bench)
{
    QObject::connect(bench.queue.data(), &DownloadQueue::finished, bench.queue.data(), [bench](int failed, bool) {
        // At least 1 ms, so the divisions below never divide by zero. Ten files of 1048576 bytes
        // in 2 seconds print 5.00MB/s and 5 files per second.
        const double wall = qMax<qint64>(bench.clock->elapsed(), 1) / 1000.0;
        util::trace("[bench] files=%d size=%lld failed=%d wall=%.2fs throughput=%.2fMB/s filesPerSec=%.0f\n",
                     bench.count, static_cast<long long>(bench.size), failed, wall,
                     double(bench.size) * bench.count / wall / 1048576.0, bench.count / wall);
        // _exit would drop buffered output, so the line is flushed first.
        std::fflush(stderr);
        ::_exit(failed > 0 ? 4 : 0);
    });
}

void wireDownloadShowPage(DownloadQueue* queue, int threads)
{
    // The timer has no context object to cancel it, so the guarded pointer does that job when the
    // queue is gone.
    QPointer<DownloadQueue> guarded(queue);
    QTimer::singleShot(700, [guarded, threads] {
        if (guarded)
            guarded->start(threads);
    });
}

WindowModeOutcome runDownloadShow(MainWindow& window, const SwitchArgs& args)
{
    const QString sw = QStringLiteral("--dlshow");
    if (!args.hasValues(sw, 3))
        return modeRuns();   // the window runs as usual, with no test
    qint64 count = 0;
    qint64 size = 0;
    // The setting stands unless a fourth value is given.
    qint64 threads = RiviviziConfig::instance().threads;
    if (!wholeNumber(args.value(sw, 2), 1, kMaxFiles, &count) ||
        !wholeNumber(args.value(sw, 3), 0, std::numeric_limits<qint64>::max() / kMaxFiles, &size) ||
        (args.hasValues(sw, 4) && !wholeNumber(args.value(sw, 4), 1, kMaxThreads, &threads))) {
        std::fputs("用法: --dlshow <base-url> <count 1-100000> <size> [threads 1-256]\n", stderr);
        return modeEnded(2);
    }
    const QString folder = testSubfolder(QStringLiteral("tessel-dlshow"));
    if (folder.isEmpty())
        return modeEnded(1);
    removeNumberedTestFiles(folder);

    const QString base = args.value(sw, 1);
    auto* queue = new DownloadQueue();   // lives until the process ends
    queue->title = QStringLiteral("安装游戏 26.4");
    QList<DownloadJob> jobs;
    // The count is at most 100000 here, so it fits an int.
    jobs.reserve(int(count));
    for (int i = 0; i < count; ++i) {
        DownloadJob job;
        job.url = QUrl(base + QStringLiteral("/f%1.bin").arg(i));
        job.dest = folder + QStringLiteral("/f%1.bin").arg(i);
        job.size = size;
        job.name = QStringLiteral("资源文件 %1").arg(i + 1);
        jobs << job;
    }
    queue->addJobs(jobs);
    window.switchPage(3);
    DownloadShowBench bench;
    bench.queue = queue;
    bench.clock = std::make_shared<QElapsedTimer>();
    bench.clock->start();
    bench.count = int(count);
    bench.size = size;
    wireDownloadShowBench(bench);
    wireDownloadShowPage(queue, int(threads));
    return modeRuns();
}

} // namespace devmode
