// The test server's voice channels: who is in which channel with which session token, each
// channel's current voice key and its epoch, who whispers to whom, and the shared soundboard.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "shared/protocol/messages.hpp"

namespace zenth::peer {

struct PeerVoiceMember {
    uint32_t user_id = 0;
    std::array<uint8_t, 16> token{};
    bool muted = false;
    bool deafened = false;
};

struct PeerVoiceChannel {
    std::vector<PeerVoiceMember> members;  // in the order they joined
    uint32_t key_epoch = 0;
    std::vector<uint8_t> key;  // 32 bytes once anyone has joined
};

// A screen share: its owner, token, announced format and watchers (user ids).
struct PeerStream {
    uint32_t user_id = 0;
    uint32_t channel_id = 0;
    std::array<uint8_t, 16> token{};
    StartVideoStreamRequest request;
    std::vector<uint32_t> watchers;
};

struct PeerVoiceState {
    std::map<uint32_t, PeerStream> streams;                // by owner user id
    std::vector<StartVideoStreamRequest> stream_starts;    // as received, oldest first
    std::vector<StopVideoStreamRequest> stream_stops;
    std::vector<std::pair<uint32_t, VideoStreamLossReportBroadcast>> loss_reports;  // reporter, report

    std::map<uint32_t, PeerVoiceChannel> channels;         // by channel id
    std::map<uint32_t, std::vector<uint32_t>> whispers;    // user -> targets
    std::vector<VoiceStateRequest> states_received;        // as sent by clients, oldest first
    // The shared soundboard: sounds in the order they were added, each naming a stored file.
    std::vector<SoundInfo> sounds;
    uint32_t next_sound_id = 1;
};

// A WAV file's length in seconds from its header (data size over byte rate); 0 when not a WAV
// (peer_handlers_soundboard.cpp).
float wav_duration_seconds(const std::vector<uint8_t>& bytes);

}  // namespace zenth::peer
