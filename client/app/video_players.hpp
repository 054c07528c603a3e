// Watched streams: one player process per watched streamer, fed that stream's opened packets over
// UDP on 127.0.0.1, and the fragment bookkeeping behind retransmission requests and loss reports.
//
// Datagrams to a player (little-endian):
//   video:        the received 28-byte media header unchanged (stream token, kind 2), then the opened
//                 plaintext: the 12-byte fragment header and up to 1400 payload bytes;
//   screen audio: the received media header with its length replaced by the opened length, then that
//                 one Opus packet.
// Datagrams from a player: "KFRQ" (4 bytes) asks for a key frame; "AUDS", a muted byte and a 32-bit
// float volume (9 bytes) report its sound setting. Anything else is ignored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/voice/media_packet.hpp"
#include "shared/util/subprocess.hpp"
#include "shared/util/udp_socket.hpp"

namespace zenth::client {

// Largest number of fragment indices one retransmission request names.
inline constexpr int kPlayerNackIndices = 100;
inline constexpr uint16_t kFirstPlayerPort = 50001;
inline constexpr int kPlayerMaxSide = 3840;

// Opens the sealed part of a stream datagram with the current stream key, and with the previous
// one when that fails. The keys are copied under `key_mutex` to the stack and wiped after use; a
// previous key alone (no 32-byte current key) opens nothing. Plaintext length, or -1.
int64_t open_with_stream_keys(std::mutex& key_mutex, const std::vector<uint8_t>& key,
                              const std::vector<uint8_t>& previous_key, const MediaPacketHeader& header,
                              const uint8_t* box, size_t box_len, uint8_t* out, size_t out_capacity);

// The loss of a reporting period in percent: 0 without expected fragments, and 0 when repeated
// fragments made the arrivals exceed the expected count (the unsigned difference would wrap and
// report total loss, which would collapse the streamer's rate); at most 100.
uint8_t fragment_loss_percent(uint32_t expected, uint32_t received);

struct PlayerLossReport {
    uint8_t loss_percent = 0;
    uint16_t incomplete_frames = 0;
    uint16_t complete_frames = 0;
};

// One running player and the fragment counts of the stream it shows. Guarded by App's
// players_mutex.
struct VideoPlayerProcess {
    uint32_t user_id = 0;
    uint16_t port = 0;         // where the player listens (its --port)
    Subprocess process;
    UDPSocket socket;          // App's end (the player's --parent-port)
    uint32_t current_frame = 0;
    uint32_t expected_fragments = 0;  // fragment counts of the frames finished in this period
    uint32_t received_fragments = 0;  // arrivals for those frames, repeats included
    uint16_t complete_frames = 0;
    uint16_t incomplete_frames = 0;
    uint16_t frame_fragment_count = 0;  // of the current frame; 0 = none
    uint16_t frame_received_count = 0;
    std::vector<bool> fragment_bits;    // keeps its capacity, so counting does not allocate once warm
    bool nack_sent = false;

    // Counts one fragment (fragment_count not 0). A new frame number finishes the current frame;
    // there is no ordering check, so a late fragment of an older frame starts a frame of its own.
    void count_fragment(uint32_t frame_number, uint16_t fragment_index, uint16_t fragment_count);
    // Decided after every counted fragment: once per frame, when more than half of its fragments
    // (repeats included, at least 2) but not all have arrived, the indices not yet seen, ascending,
    // at most 100 of them, go to `out`; returns their number (0 = no request). Marks the frame as
    // asked either way once the condition held.
    int take_nack_indices(uint16_t out[kPlayerNackIndices]);
    // Adds the current frame to the period's totals and forgets it.
    void finish_frame();
    // The loss-report step: finishes the current frame, and when the period counted a frame,
    // returns its report and starts a new period.
    std::optional<PlayerLossReport> take_loss_report();
};

// The player's command line after the program path, in its fixed order.
struct PlayerLaunch {
    uint16_t port = 0;
    uint16_t parent_port = 0;
    uint32_t streamer_id = 0;
    int width = 0, height = 0;
    std::string username;
    bool has_audio = false;
    uint8_t codec = 0;
    bool has_audio_setting = false;  // the settings hold a sound entry for this user name
    bool audio_muted = false;
    float audio_volume = 1.0f;
};
std::vector<std::string> player_arguments(const PlayerLaunch& launch);

}  // namespace zenth::client
