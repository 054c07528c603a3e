// Reassembly of the preview frames: BGRA frames of width x height x 4 bytes arrive cut into chunks
// of 1400 bytes, one per datagram behind a 40-byte header (frame id at 28, chunk index at 32,
// chunk count at 34, payload length at 36; little-endian). The newest complete frame is kept for
// the window; incomplete frames expire after 100 ms.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace zenth::preview {

inline constexpr int kPreviewHeaderSize = 40;
inline constexpr int kPreviewChunkSize = 1400;

class PreviewFrameAssembler {
public:
    using Clock = std::chrono::steady_clock;

    // At most this many partial frames are held. A sender that opens frames faster than they
    // expire would otherwise make the program allocate a full frame buffer per datagram.
    static constexpr size_t kMaxPartialFrames = 16;
    static constexpr std::chrono::milliseconds kExpiry{100};

    PreviewFrameAssembler(int width, int height);

    // Takes one received datagram; bad, late, duplicate and foreign chunks change nothing.
    void add_datagram(const uint8_t* data, int length);

    // The newest complete frame not shown yet (empty when none); the window empties it once shown.
    std::vector<uint8_t> ready_frame;

    uint32_t last_completed_id() const { return last_completed_; }
    size_t partial_frames() const { return entries_.size(); }
    uint32_t frames_completed() const { return completed_; }
    size_t frame_bytes() const { return frame_bytes_; }

    // Seam for tests: the steady clock read for first-seen times and expiry.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

private:
    struct Partial {
        uint16_t chunk_count = 0;
        uint16_t received = 0;
        bool complete = false;
        std::vector<uint8_t> pixels;
        std::vector<bool> have;
        Clock::time_point first_seen;
    };

    std::unordered_map<uint32_t, Partial> entries_;
    uint32_t last_completed_ = 0;
    uint32_t completed_ = 0;
    size_t frame_bytes_ = 0;
};

}  // namespace zenth::preview
