// The client's two time bases, in one place so that tests can set them.
//
// `now_ms` is wall-clock milliseconds since the Unix epoch: the base of stored timestamps, toasts,
// typing entries, notifications and effect start times. `steady_now_ns` is a monotonic clock for
// time-outs that must not jump with the wall clock (login time-out, ring start, loss reports).
//
// Both normally read the system clocks. A ManualClock installed by a test freezes both at values it
// controls until it goes out of scope, so expiry and pacing tests never sleep.
#pragma once

#include <cstdint>

namespace zenth::client {

int64_t now_ms();
int64_t steady_now_ns();
inline int64_t steady_now_ms() { return steady_now_ns() / 1000000; }

// Replaces both clocks while it lives (one at a time; installing a second one replaces the first,
// and the first one's destructor then restores the system clocks). Meant for tests; safe to read
// from any thread, but set only from the thread that owns it.
class ManualClock {
public:
    explicit ManualClock(int64_t wall_ms = 1700000000000, int64_t steady_ns = 1000000000000);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void set_now_ms(int64_t wall_ms);
    void set_steady_ns(int64_t ns);
    // Moves both clocks forward by the same amount.
    void advance_ms(int64_t ms);
};

}  // namespace zenth::client
