// CPU time of repeated frames for the panel benchmarks: the median and 90th percentile of the
// calling thread's CPU time per call, in milliseconds (thread CPU time, so other processes on a
// loaded machine do not count against the frame).
#pragma once

#include <time.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "bench/bench_checks.hpp"

namespace zenth::bench {

inline double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Stats {
    double median = 0, p90 = 0;
};

// Calls body(i) for i in [0, frames) and times each call.
inline Stats measure(int frames, const std::function<void(int)>& body) {
    if (frames <= 0) fail("no frames to time");
    std::vector<double> t;
    t.reserve(frames);
    for (int i = 0; i < frames; ++i) {
        const double start = cpu_ms();
        body(i);
        t.push_back(cpu_ms() - start);
    }
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], t[t.size() * 9 / 10]};
}

}  // namespace zenth::bench
