/*
 * Serves wall and steady time from the system clocks until a manual flag is set, then from two
 * process-wide atomics. A ManualClock saves flag and values, overwrites them, and puts them back
 * on destruction, so nested clocks unwind like a stack.
 */
#include "client/state/clock.hpp"

#include <atomic>
#include <chrono>

namespace zenth::client {

namespace {

std::atomic<bool> g_manual{false};
std::atomic<int64_t> g_wall_ms{0};
std::atomic<int64_t> g_steady_ns{0};

}  // namespace

int64_t now_ms() {
    if (g_manual.load(std::memory_order_acquire)) return g_wall_ms.load(std::memory_order_relaxed);
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t steady_now_ns() {
    if (g_manual.load(std::memory_order_acquire)) return g_steady_ns.load(std::memory_order_relaxed);
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

ManualClock::ManualClock(int64_t wall_ms, int64_t steady_ns)
    : previous_manual_(g_manual.load(std::memory_order_acquire)),
      previous_wall_ms_(g_wall_ms.load(std::memory_order_relaxed)),
      previous_steady_ns_(g_steady_ns.load(std::memory_order_relaxed)) {
    g_wall_ms.store(wall_ms, std::memory_order_relaxed);
    g_steady_ns.store(steady_ns, std::memory_order_relaxed);
    // Stored last with release: a reader whose acquire load sees this true also sees both values
    // above.
    g_manual.store(true, std::memory_order_release);
}

ManualClock::~ManualClock() {
    g_wall_ms.store(previous_wall_ms_, std::memory_order_relaxed);
    g_steady_ns.store(previous_steady_ns_, std::memory_order_relaxed);
    // For the outermost clock this puts back false, so readers return to the system clocks.
    g_manual.store(previous_manual_, std::memory_order_release);
}

void ManualClock::set_now_ms(int64_t wall_ms) { g_wall_ms.store(wall_ms, std::memory_order_relaxed); }

void ManualClock::set_steady_ns(int64_t ns) { g_steady_ns.store(ns, std::memory_order_relaxed); }

void ManualClock::advance_ms(int64_t ms) {
    g_wall_ms.fetch_add(ms, std::memory_order_relaxed);
    // Milliseconds to nanoseconds: 1500 adds 1500000000. The two adds are separate, so another
    // thread can read between them.
    g_steady_ns.fetch_add(ms * 1000000, std::memory_order_relaxed);
}

}  // namespace zenth::client
