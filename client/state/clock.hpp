// The client's two time bases, in one place so that tests can set them.
//
// `now_ms` is wall-clock milliseconds since the Unix epoch: the base of stored timestamps, toasts,
// typing entries, notifications and effect start times. `steady_now_ns` is a monotonic clock for
// time-outs that must not jump with the wall clock (login time-out, ring start, loss reports).
//
// Both normally read the system clocks; App and the state read the same two, so one ManualClock
// installed by a test freezes the whole client at values it controls until it goes out of scope,
// and expiry and pacing tests never sleep.
#pragma once

#include <cstdint>

namespace zenth::client {

int64_t now_ms();
int64_t steady_now_ns();
inline int64_t steady_now_ms() { return steady_now_ns() / 1000000; }

// Replaces both clocks while it lives. Clocks nest: a second one installed inside the first's
// lifetime takes over, and its destructor puts back the first one's values (they must end in the
// reverse order of their start, as scopes do). Meant for tests; safe to read from any thread, but
// set only from the thread that owns it.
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

private:
    // What was installed before this clock, restored by the destructor.
    bool previous_manual_ = false;
    int64_t previous_wall_ms_ = 0;
    int64_t previous_steady_ns_ = 0;
};

}  // namespace zenth::client
