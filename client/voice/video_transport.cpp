// VideoStreamer's transport: each encoded frame cut into fragments of at most 1400 bytes, sealed
// with the channel's media key, kept for three frames in the retransmission ring, paced when large
// and sent; retransmission requests answered from the ring, each fragment at most once per 50 ms.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "client/voice/streamers.hpp"
#include "client/voice/video_fragment.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {

// Sends encoded frames as sealed datagrams and answers requests for lost ones.
// send_encoded_frame() claims a ring slot, stores each sealed fragment there before sending it,
// and moves ring_counter on when the frame is done. handle_nack() finds a frame by number in the
// same ring and sends the stored bytes again unchanged, so a resend uses no new sequence number.
// ring_mutex guards the ring between the two and is not held while a datagram is sent or the
// pacing sleeps.
void VideoStreamer::send_encoded_frame(const uint8_t* data, int size_in) {
    std::vector<uint8_t> key;
    {
        std::lock_guard<std::mutex> lock(key_mutex);
        key = media_key;
    }
    if (key.empty()) return;
    const size_t size = size_in > 0 ? static_cast<size_t>(size_in) : 0;
    const uint32_t count = video_fragment_count(size);
    {
        std::lock_guard<std::mutex> lock(ring_mutex);
        // The slot of the frame sent three frames ago is reused. Its datagrams are emptied, so a
        // request for a fragment not yet sealed finds nothing instead of old data.
        RetransmitSlot& slot = retransmit_ring[ring_counter % 3];
        slot.frame_number = frame_number;
        slot.datagrams.resize(count);
        for (auto& d : slot.datagrams) d.clear();
    }
    const bool paced = size > kPacedFrameBytes;
    const int64_t gap = video_pacing_gap_us(size, fps);

    uint8_t datagram[kMaxVideoDatagram];
    uint32_t failures = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t offset = static_cast<size_t>(i) * kVideoFragmentPayload;
        const size_t n = std::min(kVideoFragmentPayload, size - offset);
        VideoFragmentHeader fragment;
        fragment.frame_number = frame_number;
        fragment.fragment_index = static_cast<uint16_t>(i);
        fragment.fragment_count = static_cast<uint16_t>(count);
        fragment.payload_length = static_cast<uint16_t>(n);
        const uint32_t seq = sequence++;  // used up even when this fragment is not sent
        if (key.size() != 32) continue;
        const size_t length = seal_video_fragment(key.data(), key.size(), stream_token, channel_id, seq, fragment,
                                                  data + offset, datagram, sizeof datagram);
        if (length == 0) continue;
        {
            std::lock_guard<std::mutex> lock(ring_mutex);
            RetransmitSlot& slot = retransmit_ring[ring_counter % 3];
            if (i < slot.datagrams.size()) slot.datagrams[i].assign(datagram, datagram + length);
        }
        long sent = send_datagram(udp_fd, datagram, length, server);
        if (sent < 0 && errno == EAGAIN) {
            sleep_us(100);
            sent = send_datagram(udp_fd, datagram, length, server);
        }
        if (sent < 0) {
            ++failures;
            // Integer percentage of the whole frame: with 10 fragments the third failure gives 30
            // and goes on, the fourth gives 40 and gives the frame up.
            if (failures * 100 / count > 30) {
                std::fprintf(stderr, "[VideoStreamer] Dropped >30%% of frame %u (%u/%u fragments failed), forcing keyframe\n",
                             frame_number, failures, count);
                force_keyframe = true;
                break;
            }
        } else {
            datagrams_sent.fetch_add(1);
            bytes_sent.fetch_add(static_cast<uint64_t>(sent));
        }
        // Pauses after every eighth fragment but not after the last: 20 fragments pause after
        // indices 7 and 15, 16 fragments only after index 7.
        if (paced && i % 8 == 7 && i + 1 < count && gap != 0) sleep_us(gap);
    }
    {
        std::lock_guard<std::mutex> lock(ring_mutex);
        ++ring_counter;
    }
    ++frame_number;
    std::fill(key.begin(), key.end(), 0);
}

void VideoStreamer::handle_nack(const uint8_t* data, int length) {
    if (!data || length < 0) return;
    NackPacket request;
    if (!NackPacket::parse(data, static_cast<size_t>(length), request)) return;
    if (request.stream_token != stream_token) return;
    const int64_t now = steady_ns();
    std::vector<std::vector<uint8_t>> resend;
    {
        // Both locks are taken in this order; code that needs both must keep it to avoid a
        // deadlock.
        std::lock_guard<std::mutex> ring_lock(ring_mutex);
        std::lock_guard<std::mutex> resend_lock(resend_mutex);
        for (auto it = resend_times.begin(); it != resend_times.end();) {
            it = now - it->second > 200000000 ? resend_times.erase(it) : std::next(it);
        }
        const RetransmitSlot* slot = nullptr;
        for (const RetransmitSlot& s : retransmit_ring) {
            // An unused slot can carry a matching frame number, so it must also hold datagrams.
            if (s.frame_number == request.frame_number && !s.datagrams.empty()) {
                slot = &s;
                break;
            }
        }
        if (!slot || request.indices.empty()) return;
        for (uint16_t index : request.indices) {
            if (index >= slot->datagrams.size() || slot->datagrams[index].empty()) continue;
            const uint64_t key = video_fragment_key(request.frame_number, index);
            auto seen = resend_times.find(key);
            // A skipped request does not renew the time: after a resend at 0 ms, one at 30 ms is
            // skipped and one at 55 ms is answered. An index listed twice in one request is also
            // sent once, as its age is then 0.
            if (seen != resend_times.end() && now - seen->second < 50000000) continue;
            resend_times[key] = now;
            resend.push_back(slot->datagrams[index]);
        }
    }
    // The copies are sent after both locks are released, so the stream thread does not wait for
    // the socket.
    for (const auto& d : resend) {
        if (send_datagram(udp_fd, d.data(), d.size(), server) >= 0) datagrams_resent.fetch_add(1);
    }
}

}  // namespace zenth::client
