// The voice session: capture, encoding, sending, receiving and playback on two threads of its own.
//
// Minimal form: the flags the application core reads and writes every frame, and stop(). No voice
// session can be started yet, so `running` stays false and stop() has nothing to end.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <set>

namespace zenth::client {

using VoiceToken = std::array<uint8_t, 16>;

class VoiceClient {
public:
    std::atomic<bool> running{false};
    std::atomic<bool> muted{false};
    std::atomic<bool> deafened{false};
    std::atomic<bool> transmitting{false};
    std::atomic<float> level{0.0f};

    // Sender tokens heard within the last `milliseconds`.
    std::set<VoiceToken> active_users(int milliseconds) const;
    // Ends the session's threads and devices; nothing when no session runs.
    void stop();
};

}  // namespace zenth::client
