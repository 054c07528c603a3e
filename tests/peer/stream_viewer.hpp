// A test viewer of screen shares: a UDP endpoint registered with the media relay under a voice
// token, that opens the video fragments and screen audio of one stream with the channel key,
// reassembles frames, asks for missing fragments, can drop datagrams on purpose, and writes what
// it got as IVF (VP8) or Annex-B (H.264) and as raw Opus packets for an Ogg file.
//
// It reads the wire formats on its own (only the shared library's crypto), so it checks the
// sender's formats instead of sharing their code. One thread receives; results are read under a
// mutex.
#pragma once

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace zenth::peer {

struct ViewerFrame {
    uint32_t number = 0;
    std::vector<uint8_t> data;
    int64_t completed_ns = 0;  // steady clock
    bool repaired = false;     // completed only through retransmitted fragments
};

struct ViewerLossWindow {
    uint32_t expected = 0;  // fragments of the frames seen in the window
    uint32_t dropped = 0;   // of those, dropped on purpose on first arrival
    uint16_t complete_frames = 0;
    uint16_t incomplete_frames = 0;
    uint8_t loss_percent() const { return expected == 0 ? 0 : static_cast<uint8_t>(dropped * 100u / expected); }
};

// The datagram that registers an endpoint with the media relay: the 28-byte media header with the
// voice token (bytes 0-15) and the channel id (16-19, little-endian), nothing after it.
std::vector<uint8_t> relay_registration(const std::array<uint8_t, 16>& voice_token, uint32_t channel_id);

class StreamViewer {
public:
    StreamViewer() = default;
    ~StreamViewer();
    StreamViewer(const StreamViewer&) = delete;
    StreamViewer& operator=(const StreamViewer&) = delete;

    // Binds, registers `voice_token` in `channel_id` with the relay and starts receiving.
    bool start(uint16_t relay_port, const std::array<uint8_t, 16>& voice_token, uint32_t channel_id);
    void stop();

    void set_key(const std::vector<uint8_t>& key);
    void set_stream(const std::array<uint8_t, 16>& stream_token);
    // Drops this share of received video fragments (every n-th first arrival, not at random); 0 = none.
    void set_drop(double probability, uint32_t seed = 7);
    // Whether missing fragments are asked for (on by default).
    void set_retransmission(bool on);

    std::vector<ViewerFrame> frames() const;      // completed, in the order of completion
    std::vector<std::vector<uint8_t>> audio() const;  // opened Opus packets, in arrival order
    std::vector<uint32_t> audio_sequences() const;
    ViewerLossWindow take_loss_window();
    uint64_t video_bytes() const { return video_bytes_; }  // datagram bytes received (kept ones)
    uint32_t nacks_sent() const { return nacks_sent_; }
    uint32_t fragments_received() const { return fragments_; }
    uint32_t open_failures() const { return open_failures_; }

    // Completed frames by frame number, as one IVF file (VP8) or Annex-B stream (H.264); frames
    // that never completed are left out.
    bool write_ivf(const std::string& path, int width, int height, int fps) const;
    bool write_annexb(const std::string& path) const;

private:
    struct Pending {
        uint16_t count = 0;
        std::vector<std::vector<uint8_t>> pieces;
        std::vector<bool> have;
        uint16_t received = 0;
        int64_t first_ns = 0;
        int64_t last_nack_ns = 0;
        int nacks = 0;
        bool repaired = false;
    };
    void run();
    void handle(const uint8_t* data, size_t size, int64_t now_ns);
    void send_nack(uint32_t frame, const std::vector<uint16_t>& indices);
    void sweep(int64_t now_ns);

    int fd_ = -1;
    sockaddr_in relay_{};
    std::array<uint8_t, 16> voice_token_{};
    uint32_t channel_id_ = 0;
    std::atomic<bool> running_{false};
    std::thread thread_;

    mutable std::mutex mutex_;
    std::vector<uint8_t> key_;
    std::array<uint8_t, 16> stream_token_{};
    double drop_ = 0;
    double drop_credit_ = 0;
    bool retransmission_ = true;
    std::mt19937 rng_{7};
    std::map<uint32_t, Pending> pending_;
    std::map<uint32_t, bool> done_;  // frame numbers completed (or given up)
    uint32_t newest_frame_ = 0;
    bool any_frame_ = false;
    std::vector<ViewerFrame> frames_;
    std::vector<std::vector<uint8_t>> audio_;
    std::vector<uint32_t> audio_sequences_;
    ViewerLossWindow window_;
    std::atomic<uint64_t> video_bytes_{0};
    std::atomic<uint32_t> nacks_sent_{0};
    std::atomic<uint32_t> fragments_{0};
    std::atomic<uint32_t> open_failures_{0};
    uint32_t nack_sequence_ = 0;
};

}  // namespace zenth::peer
