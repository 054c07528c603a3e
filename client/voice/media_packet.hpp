// The clear 28-byte header in front of every media datagram exchanged with the server's relay
// (voice, video fragments, retransmission requests, screen audio), and the sealing that binds the
// header's identifying fields into the AES-256-GCM tag.
//
// Layout (little-endian, no padding): token (16) | channel_id u32 | sequence u32 | length u16 |
// kind u8 | reserved u8. `length` counts the sealed bytes behind the header for voice and screen
// audio (0 in video fragments and in the registration datagram). The associated data of a seal
// covers token, channel_id, sequence and kind; `length` and `reserved` are not covered.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zenth::client {

// Single bits: receivers classify by bit tests, never by equality.
enum class MediaPacketKind : uint8_t {
    Voice = 0,
    VideoFragment = 2,
    ScreenAudio = 4,
    Nack = 8,
};

inline constexpr size_t kMediaHeaderSize = 28;

struct MediaPacketHeader {
    std::array<uint8_t, 16> token{};
    uint32_t channel_id = 0;
    uint32_t sequence = 0;
    uint16_t length = 0;
    uint8_t kind = 0;
    uint8_t reserved = 0;

    // Writes the 28 header bytes (reserved always written as 0).
    void write(uint8_t* out) const;
    // Reads 28 bytes; the caller has checked the size.
    static MediaPacketHeader read(const uint8_t* in);
};

// Where a received datagram goes, in the receiver's order of tests (source and deafened checks are
// the caller's, they need the session).
enum class MediaRoute {
    Drop,         // shorter than a header
    Video,        // kind & 0x0A: video fragments and retransmission requests
    ScreenAudio,  // else kind & 0x04
    Voice,        // everything else
};
MediaRoute classify_media_datagram(const uint8_t* data, size_t size);

// For a datagram routed to Voice: true when it may be opened (not the own token echoed back,
// length not 0 and not beyond the datagram). Bytes after 28 + length are ignored.
bool voice_datagram_acceptable(const MediaPacketHeader& header, size_t datagram_size,
                               const std::array<uint8_t, 16>& own_token);

// Seals `plaintext` behind `header` (whose token, channel_id, sequence and kind are used; length is
// set here) into `out`. Returns the datagram size (28 + plaintext + 28), or 0 when sealing failed or
// `out_capacity` is too small; nothing should be sent then. `key` is 32 bytes.
size_t seal_media_datagram(MediaPacketHeader& header, const uint8_t* key, const uint8_t* plaintext,
                           size_t plaintext_length, uint8_t* out, size_t out_capacity);

// Opens the `length` sealed bytes behind the header of a datagram already checked with
// voice_datagram_acceptable. Plaintext length, or -1 when the seal does not open with this key.
int64_t open_media_datagram(const MediaPacketHeader& header, const uint8_t* datagram, const uint8_t* key,
                            uint8_t* out, size_t out_capacity);

}  // namespace zenth::client
