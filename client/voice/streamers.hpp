// The own screen share: the video streamer and the desktop-audio streamer.
//
// Minimal form: constructed idle; nothing can start them yet, so `running` and `enabled` stay false.
#pragma once

#include <atomic>

namespace zenth::client {

class VideoStreamer {
public:
    std::atomic<bool> running{false};
    std::atomic<bool> force_keyframe{false};
    void stop() { running = false; }
};

class ScreenAudioStreamer {
public:
    std::atomic<bool> enabled{false};
    void disable() { enabled = false; }
};

}  // namespace zenth::client
