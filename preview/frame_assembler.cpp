/*
 * Collects datagrams into per-frame buffers and publishes a frame once all its announced chunks
 * have been copied. Each call filters by frame id, finds or opens the entry, copies the chunk,
 * then checks for completion and sweeps out old entries. The owner reads the result from
 * ready_frame between calls.
 */
#include "preview/frame_assembler.hpp"
#include "shared/util/little_endian.hpp"

#include <algorithm>
#include <cstring>

namespace zenth::preview {
// Negative sides count as 0, so they cannot turn into huge unsigned sizes; 1280x720 gives 3686400
// bytes.
PreviewFrameAssembler::PreviewFrameAssembler(int width, int height)
    : frame_bytes_(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)) * 4) {}

void PreviewFrameAssembler::add_datagram(const uint8_t* data, int length) {
    if (!data || length < kPreviewHeaderSize) return;
    const uint32_t id = get_le32(data + 28);
    const uint16_t index = get_le16(data + 32);
    const uint16_t count = get_le16(data + 34);
    const uint16_t payload = get_le16(data + 36);
    // Ids must rise: after frame 7 completes, chunks of frames up to 7 are dropped, so an older
    // frame cannot replace a newer one.
    if (id <= last_completed_) return;

    const Clock::time_point t = now();
    auto found = entries_.find(id);
    if (found == entries_.end()) {
        // Bound the frames held: the lowest ids are the oldest and the least likely to complete.
        while (entries_.size() >= kMaxPartialFrames) {
            auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                           [](const auto& a, const auto& b) { return a.first < b.first; });
            entries_.erase(oldest);
        }
        found = entries_.emplace(id, Partial{}).first;
    }
    Partial& frame = found->second;
    // The first chunk fixes the count and sizes the bitmap; a different count in a later chunk is
    // ignored.
    if (frame.chunk_count == 0 && !frame.complete) {
        frame.chunk_count = count;
        frame.received = 0;
        frame.pixels.assign(frame_bytes_, 0);
        frame.have.assign(count, false);
        frame.first_seen = t;
    }

    if (!frame.complete && index < frame.chunk_count && !frame.have[index]) {
        const size_t offset = static_cast<size_t>(index) * kPreviewChunkSize;
        const size_t room = offset < frame.pixels.size() ? frame.pixels.size() - offset : 0;
        // The copy is bounded by the claimed length, the space left and the bytes received. For
        // 1280x720, chunk 2633 starts at 3686200 and has room for 200 bytes.
        const size_t n = std::min({static_cast<size_t>(payload), room, static_cast<size_t>(length - kPreviewHeaderSize)});
        if (n > 0) {
            std::memcpy(frame.pixels.data() + offset, data + kPreviewHeaderSize, n);
            frame.have[index] = true;
            ++frame.received;
        }
    }

    if (!frame.complete && frame.received == frame.chunk_count) {
        ready_frame = std::move(frame.pixels);  // a frame not shown yet is replaced
        frame.pixels = {};
        frame.have = {};
        frame.complete = true;
        last_completed_ = id;
        ++completed_;
        if (entries_.size() > 10) {
            const uint32_t floor = last_completed_ - 5;
            for (auto it = entries_.begin(); it != entries_.end();)
                it = it->first < floor ? entries_.erase(it) : std::next(it);
        }
    }

    // Age runs from a frame's first chunk, so later chunks do not extend it. The sweep may erase
    // the entry behind the frame reference, which must not be used afterwards.
    for (auto it = entries_.begin(); it != entries_.end();)
        it = t - it->second.first_seen > kExpiry ? entries_.erase(it) : std::next(it);
}

}  // namespace zenth::preview
