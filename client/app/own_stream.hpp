// Decisions of the own screen share that App takes every frame, as plain functions: the source
// handed to the streamer, and the bitrate control from the viewers' loss reports (additive
// increase, multiplicative decrease).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "client/state/state_records.hpp"
#include "client/voice/screen_capture.hpp"

namespace zenth::client {

// The dialog's choice as the grabber's configuration (a monitor keeps its position).
ScreenCaptureConfig capture_config_from(const CaptureSource& source);

struct BitrateDecision {
    int new_kbps = 0;       // 0 = leave the rate alone
    bool reduce = false;    // a decrease (logged by the caller)
    unsigned median = 0;    // the median loss in percent
    size_t reports = 0;     // n
};

// Median of the kept reports' loss (upper middle for an even count). Above 2 %: 85 % of the
// current rate, 200 when that falls below 200. Exactly 0 with some report of complete frames:
// +100 up to 2019 kbit/s, +5 % above, never beyond the configured rate limited by the server cap
// (0 = no cap). Anything else leaves the rate.
BitrateDecision decide_bitrate(const std::deque<LossReportEntry>& reports, int current_kbps, int configured_kbps,
                               uint32_t server_cap_kbps);

}  // namespace zenth::client
