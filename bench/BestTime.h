#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

// The shortest of several runs, in seconds: the figure least disturbed by
// other work on the machine.
inline double bestSeconds(const std::function<void()>& run, int runs = 5)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}
