/*
 * Opens sealed stream datagrams, keeps the fragment counts of one watched stream, and builds the
 * arguments for its player process. Each fragment goes through count_fragment, and
 * take_nack_indices then looks at the frame still being collected, so it has to run before another
 * frame number replaces the bitmap. take_loss_report closes that frame and resets the period's
 * totals. The counters have no lock of their own and rely on the caller's; only the stream keys
 * are locked here.
 */
#include "client/app/video_players.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {

int64_t open_with_stream_keys(std::mutex& key_mutex, const std::vector<uint8_t>& key,
                              const std::vector<uint8_t>& previous_key, const MediaPacketHeader& header,
                              const uint8_t* box, size_t box_len, uint8_t* out, size_t out_capacity) {
    uint8_t current[kSealKeySize];
    uint8_t previous[kSealKeySize];
    bool have_previous = false;
    {
        // Both keys are copied under one lock, so they belong to the same moment, and decryption
        // runs after the lock is released.
        std::lock_guard<std::mutex> lock(key_mutex);
        if (key.size() != kSealKeySize) return -1;
        std::memcpy(current, key.data(), kSealKeySize);
        if (previous_key.size() == kSealKeySize) {
            std::memcpy(previous, previous_key.data(), kSealKeySize);
            have_previous = true;
        }
    }
    uint8_t aad[kMediaAadSize];
    // The token, channel, sequence and kind are authenticated along with the box, so a header
    // changed on the way fails to open under either key.
    build_media_aad(aad, header.token.data(), header.channel_id, header.sequence, header.kind);
    int64_t n = aead_open_into(current, box, box_len, aad, sizeof aad, out, out_capacity);
    if (n < 0 && have_previous) n = aead_open_into(previous, box, box_len, aad, sizeof aad, out, out_capacity);
    OPENSSL_cleanse(current, sizeof current);
    OPENSSL_cleanse(previous, sizeof previous);
    return n;
}

uint8_t fragment_loss_percent(uint32_t expected, uint32_t received) {
    if (expected == 0 || received >= expected) return 0;
    // Integer division rounds down: 37 of 40 gives 300 / 40 = 7, and 199 of 200 gives 0, which
    // decide_bitrate treats as no loss.
    const uint32_t loss = (expected - received) * 100u / expected;
    return static_cast<uint8_t>(std::min<uint32_t>(loss, 100));
}

void VideoPlayerProcess::finish_frame() {
    received_fragments += frame_received_count;
    expected_fragments += frame_fragment_count;
    if (frame_received_count == frame_fragment_count) {
        ++complete_frames;
    } else {
        ++incomplete_frames;
    }
}

void VideoPlayerProcess::count_fragment(uint32_t frame_number, uint16_t fragment_index, uint16_t fragment_count) {
    if (fragment_count == 0) return;
    if (frame_number == current_frame) {
        // Repeats included. After a loss report the rest of the reported frame lands here with a
        // fragment count of 0, so it is neither finished twice nor asked for.
        ++frame_received_count;
        if (fragment_index < fragment_bits.size()) fragment_bits[fragment_index] = true;
        return;
    }
    // A count of 0 means no frame is open, as at the start or after a loss report, so there is
    // nothing to add to the totals.
    if (frame_fragment_count != 0) finish_frame();
    current_frame = frame_number;
    frame_fragment_count = fragment_count;
    frame_received_count = 1;
    fragment_bits.assign(fragment_count, false);
    if (fragment_index < fragment_count) fragment_bits[fragment_index] = true;
    nack_sent = false;
}

int VideoPlayerProcess::take_nack_indices(uint16_t out[kPlayerNackIndices]) {
    // With 10 fragments, 5 arrivals are too few and 6 to 9 pass. The minimum of 2 matters for a
    // two-fragment frame, where one arrival never asks.
    if (nack_sent || frame_received_count < 2 || frame_received_count <= frame_fragment_count / 2 ||
        frame_received_count >= frame_fragment_count) {
        return 0;
    }
    int n = 0;
    for (size_t i = 0; i < fragment_bits.size() && n < kPlayerNackIndices; ++i) {
        if (!fragment_bits[i]) out[n++] = static_cast<uint16_t>(i);
    }
    nack_sent = true;
    return n;
}

std::optional<PlayerLossReport> VideoPlayerProcess::take_loss_report() {
    if (frame_fragment_count != 0) {
        finish_frame();
        // Fragments of this frame that arrive later enter no total: a frame of 10 reported after 6
        // arrivals stays counted as 4 lost.
        frame_fragment_count = 0;
        frame_received_count = 0;
        fragment_bits.clear();
        nack_sent = false;
    }
    if (complete_frames == 0 && incomplete_frames == 0) return std::nullopt;
    PlayerLossReport report;
    report.loss_percent = fragment_loss_percent(expected_fragments, received_fragments);
    report.incomplete_frames = incomplete_frames;
    report.complete_frames = complete_frames;
    expected_fragments = 0;
    received_fragments = 0;
    complete_frames = 0;
    incomplete_frames = 0;
    return report;
}

std::vector<std::string> player_arguments(const PlayerLaunch& l) {
    std::vector<std::string> a = {"--port",  std::to_string(l.port),
                                  "--parent-port", std::to_string(l.parent_port),
                                  "--streamer-id", std::to_string(l.streamer_id),
                                  "--width", std::to_string(std::min(l.width, kPlayerMaxSide)),
                                  "--height", std::to_string(std::min(l.height, kPlayerMaxSide)),
                                  "--username", l.username};
    if (l.has_audio) a.push_back("--has-audio");
    a.push_back("--codec");
    a.push_back(std::to_string(l.codec));
    // The muted flag is passed only together with a volume, so audio_muted has no effect without a
    // stored setting.
    if (l.has_audio_setting) {
        char volume[32];
        std::snprintf(volume, sizeof volume, "%f", static_cast<double>(l.audio_volume));
        a.push_back("--audio-volume");
        a.push_back(volume);
        if (l.audio_muted) a.push_back("--audio-muted");
    }
    return a;
}

}  // namespace zenth::client
