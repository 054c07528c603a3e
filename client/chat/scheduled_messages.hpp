// Scheduling the composer's text for later, and the list of the user's pending scheduled
// messages. The server keeps and posts them; the client only asks. MessageInput's
// render_schedule_picker and render_scheduled_list (composer.hpp) draw them with these helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;

struct SchedulePreset {
    const char* label;
    uint32_t minutes;
};
inline constexpr int SCHEDULE_PRESET_COUNT = 11;
extern const SchedulePreset SCHEDULE_PRESETS[SCHEDULE_PRESET_COUNT];

// The request for posting `text` (as the user wrote it: not trimmed, not signed) in the current
// channel at now + minutes: sealed with the channel key in an encrypted channel. Nothing when the
// text is empty, or the channel is encrypted and its key is missing or sealing fails.
std::optional<ScheduleMessageRequest> build_schedule_request(const AppState& state, const std::string& text,
                                                             uint32_t minutes, int64_t now);

// "Sending now...", "In 59s", "In 12m", "In 1h 1m", "In 1d" for an entry due at send_at.
std::string scheduled_time_to_go(uint64_t send_at, int64_t now);
// The entry's text as listed: "[Encrypted message]" for a sealed one, cut to 77 bytes and "..."
// when longer than 80 bytes.
std::string scheduled_preview(const ScheduledMessage& entry);

}  // namespace zenth::client
