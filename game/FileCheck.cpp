/*
 * Spreads file checks over several threads while the calling thread reports progress in list
 * order. Workers draw the next index from a shared counter, test that item and publish the result
 * under one mutex; the caller waits for each index in turn and joins the workers before returning
 * the flags.
 */
#include "game/FileCheck.h"

#include "foundation/Util.h"
#include "game/GameFiles.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace filecheck {

namespace {

bool check(const Item& item)
{
    if (item.statOnly)
        return gamefiles::assetPresent(item.path, item.size);
    return util::verifyFile(item.path, item.sha1, item.size);
}

} // namespace

QVector<bool> verifyAll(const QVector<Item>& items, const std::function<void(int checked)>& inOrder,
                        const std::atomic<bool>* stop)
{
    const int n = items.size();
    QVector<bool> good(n, false);
    if (n == 0)
        return good;

    // Guards good and known; a worker sets both before it wakes the caller.
    std::mutex lock;
    std::condition_variable ready;
    std::vector<char> known(static_cast<size_t>(n), 0);
    std::atomic<int> next{0};

    // Workers take items in list order, so the front of the list, which the
    // caller reports first, is always being worked on.
    auto work = [&] {
        // fetch_add gives each index to one worker. A raised stop does not end the loop: the
        // remaining items are still marked known, or the caller would wait forever.
        for (int i = next.fetch_add(1); i < n; i = next.fetch_add(1)) {
            const bool ok = !(stop && stop->load()) && check(items.at(i));
            {
                std::lock_guard<std::mutex> guard(lock);
                good[i] = ok;
                known[static_cast<size_t>(i)] = 1;
            }
            ready.notify_all();
        }
    };

    // idealThreadCount() may be -1, which becomes 1; clamp needs n to be at least 1, which the
    // early return ensures.
    const int workers = std::clamp(QThread::idealThreadCount(), 1, n);
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(workers));
    for (int t = 0; t < workers; ++t)
        threads.emplace_back(work);

    for (int i = 0; i < n; ++i) {
        {
            std::unique_lock<std::mutex> guard(lock);
            ready.wait(guard, [&] { return known[static_cast<size_t>(i)] != 0; });
        }
        // Called without the lock, so a slow callback does not hold up the workers.
        if (inOrder)
            inOrder(i + 1);
    }
    for (std::thread& t : threads)
        t.join();
    return good;
}

} // namespace filecheck
