// The voice session: one UDP socket towards the server's media relay, the microphone with its
// denoiser, gates, effect chain and Opus encoder on the capture thread, and on the receive thread
// one Opus decoder and jitter buffer per remote speaker, mixed by a 20 ms playout clock into one
// stereo stream on the playback device.
//
// The user-interface thread calls every method; the two threads read the public atomics. Locks:
// the key mutex, each handler's mutex and the user-map mutex are taken alone, except that the
// receive thread takes the user-map mutex while it holds the decoder mutex. No lock is held while
// sending or sleeping. The socket also carries the own screen share; the streamers send on it and
// the receive thread hands other users' video and screen audio to the installed handlers.
#pragma once

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/voice/audio_device.hpp"
#include "client/voice/voice_denoiser.hpp"
#include "client/voice/voice_effects.hpp"
#include "client/voice/voice_jitter_buffer.hpp"
#include "shared/util/opus_codec.hpp"

namespace zenth::client {

using VoiceToken = std::array<uint8_t, 16>;

// Hashes a token by its first 8 bytes; equality compares all 16.
struct VoiceTokenHash {
    size_t operator()(const VoiceToken& token) const;
};

template <typename V>
using VoiceTokenMap = std::unordered_map<VoiceToken, V, VoiceTokenHash>;
using VoiceTokenSet = std::unordered_set<VoiceToken, VoiceTokenHash>;

using MediaPacketHandler = std::function<void(const uint8_t* data, int size)>;

// One remote speaker, owned by the receive thread under the decoder mutex.
struct RemoteVoice {
    OpusDecoderHandle decoder;
    uint32_t last_sequence = 0;     // newest accepted sequence number
    int64_t last_packet_time = 0;   // steady-clock ns of the last datagram that opened
    std::atomic<float> level{0.0f}; // RMS of the last decoded frame
    VoiceJitterBuffer jitter;
};

// Totals since the session started (the statistics line shows them per 5 s); for tests and the
// interface.
struct VoiceCounters {
    std::atomic<uint32_t> sent{0}, gated{0}, muted{0}, errors{0};
    std::atomic<uint32_t> recv{0}, dec{0}, late{0}, full{0}, plc{0}, clears{0};
    std::atomic<uint32_t> mixed_blocks{0};
    // Blocks that found the playback queue empty although speakers were playing: this thread was
    // not scheduled in time (or the device runs faster than the playout clock).
    std::atomic<uint32_t> underruns{0};
    void reset();
};

class VoiceClient {
public:
    VoiceClient();
    ~VoiceClient();
    VoiceClient(const VoiceClient&) = delete;
    VoiceClient& operator=(const VoiceClient&) = delete;

    std::atomic<bool> running{false};
    std::atomic<bool> muted{false};
    std::atomic<bool> deafened{false};
    std::atomic<bool> transmitting{false};
    std::atomic<float> level{0.0f};
    std::atomic<float> gate_threshold{0.0f};
    std::atomic<bool> noise_suppression{false};
    std::atomic<bool> vad_gate{false};
    std::atomic<float> vad_threshold{0.5f};
    std::atomic<float> vad_probability{0.0f};
    std::atomic<float> transmit_gain{1.0f};
    std::atomic<float> receive_gain{1.0f};

    std::mutex user_mutex;
    VoiceTokenMap<float> user_volumes;
    VoiceTokenMap<float> user_positions;

    int socket_fd = -1;
    sockaddr_in server_address{};
    VoiceToken voice_token{};
    uint32_t channel_id = 0;
    std::atomic<uint32_t> sequence{0};  // written by the capture thread only (atomic so others may read it)

    AudioDevice capture_device;
    AudioDevice playback_device;
    OpusEncoderHandle encoder;

    mutable std::mutex decoder_mutex;
    VoiceTokenMap<std::unique_ptr<RemoteVoice>> remotes;

    std::mutex key_mutex;
    std::vector<uint8_t> current_key;   // not 32 bytes = no key
    std::vector<uint8_t> previous_key;

    VoiceCounters counters;

    // Steps and messages as the session's start-up requires; false leaves nothing open and
    // start_error() says why.
    bool start(const std::string& host, uint16_t port, uint64_t token_lo, uint64_t token_hi, uint32_t channel,
               const std::string& input_device, const std::string& output_device);
    void stop();
    // Takes effect between two frames of the capture thread (the encoder belongs to it).
    // A value of 0 or less leaves the encoder's rate as it is.
    void set_bitrate(int bits_per_second);
    // The last value given to set_bitrate (for the interface and tests).
    int requested_bitrate() const { return requested_bitrate_; }
    // Created on first use; the same chain for the life of the session object.
    VoiceEffectChain* effect_chain();
    void set_video_packet_handler(MediaPacketHandler handler);
    void set_screen_audio_packet_handler(MediaPacketHandler handler);
    void set_user_volumes(const VoiceTokenMap<float>& volumes);
    void set_user_positions(const VoiceTokenMap<float>& positions);
    // Speakers heard within 300 ms, with their levels.
    VoiceTokenMap<float> speaking_users() const;
    // Speakers heard within `within_ms`.
    VoiceTokenSet active_users(int within_ms) const;
    // The UDP port the socket is bound to (0 when stopped).
    uint16_t local_port() const { return local_port_; }
    // Why the last start failed, in words for the user (the audio system's own text for a device
    // that would not open); empty after a successful start.
    const std::string& start_error() const { return start_error_; }

private:
    void capture_loop();
    void receive_loop();
    void handle_datagram(const uint8_t* data, int size, int64_t now_ns);
    void playout_tick();

    std::mutex video_handler_mutex_;
    MediaPacketHandler video_packet_handler_;
    std::mutex screen_audio_mutex_;
    MediaPacketHandler screen_audio_packet_handler_;

    std::unique_ptr<Denoiser> denoiser_;
    std::unique_ptr<VoiceEffectChain> effects_owner_;
    std::atomic<VoiceEffectChain*> effects_{nullptr};
    std::atomic<int> pending_bitrate_{0};
    std::atomic<int> requested_bitrate_{0};

    std::thread capture_thread_;
    std::thread receive_thread_;
    uint16_t local_port_ = 0;
    std::string start_error_;

    // Receive-thread state.
    bool first_audio_logged_ = false;
    int playing_blocks_ = 0;  // > 0 while blocks were mixed in the last ticks (underrun accounting)
    int64_t pulled_at_write_ = 0;  // device's transferred bytes when the last block was written
    int64_t queued_at_write_ = 0;  // queue size right after that write
    int64_t stats_time_ns_ = 0;
    uint32_t window_[6] = {};  // recv, dec, late, full, plc, clears since the last statistics line
};

}  // namespace zenth::client
