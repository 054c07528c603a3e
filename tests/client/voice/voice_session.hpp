// In-process pieces for voice session tests: a UDP endpoint standing in for the server's relay,
// Opus tone packets sealed as another speaker would send them, and small waits.
#pragma once

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "client/voice/media_packet.hpp"
#include "client/voice/voice_client.hpp"
#include "shared/util/opus_codec.hpp"
#include "shared/util/udp_socket.hpp"

namespace zenth::test::voice {

using namespace std::chrono_literals;

inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline client::VoiceToken token_from(uint64_t lo, uint64_t hi) {
    client::VoiceToken t{};
    std::memcpy(t.data(), &lo, 8);
    std::memcpy(t.data() + 8, &hi, 8);
    return t;
}

// The relay's side of one voice session, on 127.0.0.1.
struct FakeRelay {
    UDPSocket socket;
    FakeRelay() { socket.bind(0); }
    uint16_t port() const { return socket.local_port(); }
    // One datagram, or an empty vector after `timeout_ms`.
    std::vector<uint8_t> receive(int timeout_ms = 2000) {
        std::vector<uint8_t> buf(4096);
        const int n = socket.receive(buf.data(), buf.size(), timeout_ms);
        buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buf;
    }
    void send(const std::vector<uint8_t>& datagram, uint16_t client_port) {
        socket.send_to(datagram.data(), datagram.size(), "127.0.0.1", client_port);
    }
};

// Another speaker: Opus frames of a steady tone, sealed with a key.
struct RemoteSpeaker {
    client::VoiceToken token;
    uint32_t channel = 7;
    OpusEncoderHandle encoder;
    double hz;
    int frame_index = 0;
    explicit RemoteSpeaker(client::VoiceToken t, double tone_hz = 440.0) : token(t), hz(tone_hz) {
        encoder.create(48000, 1, 2048);
        encoder.set_bitrate(64000);
    }
    std::vector<uint8_t> opus_frame() {
        int16_t pcm[960];
        for (int i = 0; i < 960; ++i) {
            pcm[i] = static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * hz * (frame_index * 960 + i) / 48000.0));
        }
        ++frame_index;
        uint8_t out[4000];
        const int n = encoder.encode(pcm, 960, out, sizeof out);
        return std::vector<uint8_t>(out, out + std::max(n, 0));
    }
    std::vector<uint8_t> datagram(uint32_t sequence, const std::vector<uint8_t>& key, uint8_t kind = 0) {
        const auto opus = opus_frame();
        client::MediaPacketHeader h;
        h.token = token;
        h.channel_id = channel;
        h.sequence = sequence;
        h.kind = kind;
        std::vector<uint8_t> out(28 + opus.size() + 28);
        out.resize(client::seal_media_datagram(h, key.data(), opus.data(), opus.size(), out.data(), out.size()));
        return out;
    }
};

}  // namespace zenth::test::voice
