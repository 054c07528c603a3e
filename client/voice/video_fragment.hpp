// Wire formats of the screen share's video transport, shared by the sender (VideoStreamer), the
// viewers' relay and receivers, and the tests' viewer.
//
// Video datagram (sealed, kind VideoFragment = 2), little-endian:
//   0   28  MediaPacketHeader {stream token, channel, sequence (one per datagram), length 0, kind 2, 0}
//   28  ..  sealed box (12-byte nonce | ciphertext | 16-byte tag) of the fragment plaintext:
//             0  u32 frame_number
//             4  u16 fragment_index     0 .. fragment_count - 1
//             6  u16 fragment_count     (frame bytes + 1399) / 1400
//             8  u16 payload_length     1 .. 1400
//             10 u16 reserved (0)
//             12 payload: frame bytes [fragment_index * 1400, + payload_length)
// The seal's associated data is build_media_aad(token, channel, sequence, 2); the header's length
// field is 0 and not covered. A datagram with n payload bytes is n + 68 bytes (1468 at most).
//
// Retransmission request (clear, kind Nack = 8), little-endian, 50 + 2 * count bytes:
//   0   28  MediaPacketHeader of the requester {own voice token, voice channel, request counter, 0, 8, 0}
//   28  16  stream token of the stream whose fragments are wanted
//   44  4   u32 frame_number
//   48  2   u16 count (the streamer accepts at most 500; this client asks for at most 100)
//   50  2*count u16 fragment indices
//
// Screen-audio datagram (sealed, kind ScreenAudio = 4): the header with length = sealed bytes,
// then the sealed box of one Opus packet of 20 ms of 48 kHz stereo (seal_media_datagram).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/voice/media_packet.hpp"

namespace zenth::client {

inline constexpr size_t kVideoFragmentPayload = 1400;   // payload bytes of every fragment but the last
inline constexpr size_t kVideoFragmentHeaderSize = 12;
// Header + fragment header + seal overhead: a datagram is payload + 68 bytes.
inline constexpr size_t kVideoDatagramOverhead = 68;
inline constexpr size_t kMaxVideoDatagram = kVideoFragmentPayload + kVideoDatagramOverhead;  // 1468
// Capacity of the sealed part behind the header: the largest plaintext (1412) plus 28.
inline constexpr size_t kVideoSealCapacity = 1440;
inline constexpr size_t kNackHeaderSize = 50;
inline constexpr uint16_t kNackMaxAccepted = 500;   // larger requests are ignored by the streamer
inline constexpr uint16_t kNackMaxRequested = 100;  // what this client asks for at most per request
// Frames of more than this many bytes (8 full fragments) are paced.
inline constexpr size_t kPacedFrameBytes = 11200;

struct VideoFragmentHeader {
    uint32_t frame_number = 0;
    uint16_t fragment_index = 0;
    uint16_t fragment_count = 0;
    uint16_t payload_length = 0;
    uint16_t reserved = 0;

    void write(uint8_t* out) const;               // 12 bytes
    static VideoFragmentHeader read(const uint8_t* in);  // 12 bytes, the caller checked the size
};

// (frame bytes + 1399) / 1400; 0 for an empty frame.
uint32_t video_fragment_count(size_t frame_bytes);

// Key of one fragment in the streamer's resend map: frame number << 16 | index.
inline uint64_t video_fragment_key(uint32_t frame_number, uint16_t fragment_index) {
    return (static_cast<uint64_t>(frame_number) << 16) | fragment_index;
}

// Microseconds to sleep between groups of 8 fragments of a frame of `frame_bytes` at `fps`: 0 when
// the frame is not above 11,200 bytes; else four fifths of the frame interval spread over the gaps
// between the groups, clamped to 50..5000. An fps below 1 counts as 1.
int64_t video_pacing_gap_us(size_t frame_bytes, int fps);

// Builds and seals one fragment datagram into `out` (capacity at least kMaxVideoDatagram). Returns
// the datagram size, or 0 when the key is not 32 bytes, the payload is empty or over 1400 bytes, or
// sealing failed.
size_t seal_video_fragment(const uint8_t* key, size_t key_size, const std::array<uint8_t, 16>& stream_token,
                           uint32_t channel_id, uint32_t sequence, const VideoFragmentHeader& fragment,
                           const uint8_t* payload, uint8_t* out, size_t out_capacity);

// Opens the sealed part of a received video datagram (header included in `datagram`) with one key.
// Returns the plaintext length (fragment header + payload) written to `out`, or -1.
int64_t open_video_fragment(const uint8_t* datagram, size_t size, const uint8_t* key, uint8_t* out,
                            size_t out_capacity);

struct NackPacket {
    MediaPacketHeader header;  // the requester's: own voice token, channel, request counter, kind 8
    std::array<uint8_t, 16> stream_token{};
    uint32_t frame_number = 0;
    std::vector<uint16_t> indices;

    // 50 + 2 * count bytes; header.kind is written as 8 and length as 0.
    std::vector<uint8_t> encode() const;
    // False for fewer than 50 bytes, a count above 500, or fewer bytes than the count needs.
    static bool parse(const uint8_t* data, size_t size, NackPacket& out);
};

}  // namespace zenth::client
