/*
 * Shares the texts out to worker threads through one atomic counter and collects the translations
 * by index, so the order holds without a lock. The calling thread sets up one Batch on its stack,
 * starts the workers on it, joins them and only then reads the results. The failure run and the
 * stop flag are shared too, so one worker can end the batch for the others.
 */
#include "foundation/BatchTranslate.h"

#include "foundation/FreeTranslate.h"

#include <system_error>
#include <thread>
#include <vector>

namespace xlate {
namespace {

constexpr int kMaxWorkers = 16;
// Youdao answers a short text within this time or the next engine is tried.
constexpr int kTextTimeoutMs = 4000;

// Holds references to the caller's arguments, so it must not outlive the call; joining every
// worker ensures that.
struct Batch {
    Batch(const QStringList& texts, const QString& lang, int engine, const std::function<void(int, int)>& progress,
          std::atomic<bool>* cancel, int maxFails)
        : texts(texts), lang(lang), engine(engine), progress(progress), cancel(cancel), maxFails(maxFails),
          results(static_cast<size_t>(texts.size()))
    {
    }

    const QStringList& texts;
    const QString& lang;
    int engine;
    const std::function<void(int, int)>& progress;
    std::atomic<bool>* cancel;
    int maxFails;

    std::atomic<int> next{0};
    std::atomic<int> finished{0};
    std::atomic<int> failsInRow{0};
    std::atomic<bool> stop{false};
    // Sized once and never resized; an element is written only by the worker that drew its index.
    std::vector<QString> results;

    bool goOn() const { return !stop.load() && !(cancel && cancel->load()); }

    void work()
    {
        const int total = texts.size();
        while (goOn()) {
            const int index = next.fetch_add(1);
            if (index >= total)
                return;
            const QString& text = texts.at(index);
            // A blank text is not sent and leaves the failure run alone, but still counts as
            // finished.
            if (!text.trimmed().isEmpty()) {
                QString ignored;
                const QString result = freeTranslate(text, lang, engine, &ignored, kTextTimeoutMs);
                if (!result.trimmed().isEmpty()) {
                    results[static_cast<size_t>(index)] = result;
                    // The run follows completion order across all workers: with maxFails 3, a
                    // success after two failures starts the count again.
                    failsInRow.store(0);
                } else if (failsInRow.fetch_add(1) + 1 >= maxFails) {
                    stop.store(true);
                }
            }
            const int done = finished.fetch_add(1) + 1;
            if (progress)
                progress(done, total);
        }
    }
};

} // namespace

int batchWorkerCount(int textCount, int threads)
{
    // 5 texts with 8 threads give 5 workers, 100 texts with 40 give 16, and 0 threads give 1.
    return qBound(1, threads, qMax(1, qMin(textCount, kMaxWorkers)));
}

QStringList freeTranslateMany(const QStringList& texts, const QString& lang, int engine,
                              const std::function<void(int, int)>& progress, std::atomic<bool>* cancel, int threads,
                              int maxFails)
{
    QStringList out = texts;
    if (texts.isEmpty())
        return out;
    Batch batch(texts, lang, engine, progress, cancel, maxFails);

    std::vector<std::thread> workers;
    const int count = batchWorkerCount(texts.size(), threads);
    workers.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        try {
            workers.emplace_back([&batch] { batch.work(); });
        } catch (const std::system_error&) {
            break;   // out of threads: the ones running share the work
        }
    }
    // Not even one thread started, so the calling thread does the work and gets the progress
    // calls.
    if (workers.empty())
        batch.work();
    for (std::thread& worker : workers)
        worker.join();

    for (int i = 0; i < texts.size(); ++i) {
        const QString& result = batch.results[static_cast<size_t>(i)];
        // Empty means failed, blank or not reached; the copied source text stays.
        if (!result.isEmpty())
            out[i] = result;
    }
    return out;
}

} // namespace xlate
