#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace tesselhttp {

// Bytes per second over roughly the last two seconds, in 200 ms buckets.
// Fed by every transfer callback of a task, read by its progress thread.
class SpeedWindow {
public:
    void add(int64_t bytes);
    double bytesPerSecond() const;
    int64_t total() const { return m_total.load(std::memory_order_relaxed); }

    // The monotonic clock in milliseconds, shared by the whole engine.
    static int64_t nowMs();

private:
    static constexpr int64_t kBucketMs = 200;
    static constexpr int64_t kKeepBuckets = 9;

    mutable std::mutex m_mutex;
    std::deque<std::pair<int64_t, int64_t>> m_buckets;  // (bucket, bytes)
    std::atomic<int64_t> m_total{0};
};

} // namespace tesselhttp
