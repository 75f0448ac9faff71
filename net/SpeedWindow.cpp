/*
 * Sums transferred bytes in numbered buckets of a steady clock and divides the recent ones by the
 * time they span; add() discards old buckets, while the const reader only skips them.
 */
#include "net/SpeedWindow.h"

#include <algorithm>
#include <chrono>

namespace tesselhttp {

int64_t SpeedWindow::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SpeedWindow::add(int64_t bytes)
{
    m_total.fetch_add(bytes, std::memory_order_relaxed);
    const int64_t bucket = nowMs() / kBucketMs;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_buckets.empty() && m_buckets.back().first == bucket)
        m_buckets.back().second += bytes;
    else
        m_buckets.emplace_back(bucket, bytes);
    // Ten buckets can stay: the current one and the nine before it.
    while (!m_buckets.empty() && bucket - m_buckets.front().first > kKeepBuckets)
        m_buckets.pop_front();
}

double SpeedWindow::bytesPerSecond() const
{
    const int64_t bucket = nowMs() / kBucketMs;
    std::lock_guard<std::mutex> lock(m_mutex);
    int64_t sum = 0;
    int64_t oldest = -1;
    for (const auto& entry : m_buckets) {
        if (bucket - entry.first > kKeepBuckets)
            continue;
        if (oldest < 0)
            oldest = entry.first;
        sum += entry.second;
    }
    if (oldest < 0)
        return 0;
    // At least two buckets' time is assumed, so a first burst does not read too high: 100,000
    // bytes in a single bucket give 250,000 per second, not 500,000.
    const double seconds = std::max(0.4, static_cast<double>(bucket - oldest + 1) * 0.2);
    return static_cast<double>(sum) / seconds;
}

} // namespace tesselhttp
