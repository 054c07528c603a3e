// The 8-byte frame header in front of every message on the TCP connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zenth {

constexpr uint16_t PROTOCOL_VERSION = 4;
// Largest payload a receiver accepts; a larger announced length ends the connection.
constexpr uint32_t MAX_FRAME_PAYLOAD = 16u * 1024u * 1024u;

struct FrameHeader {
    static constexpr size_t SIZE = 8;

    uint32_t payload_length = 0;  // payload bytes after the header
    uint16_t type = 0;            // MessageType code
    uint16_t version = 0;         // sender's protocol version

    void write_to(uint8_t out[SIZE]) const;
    static FrameHeader read_from(const uint8_t in[SIZE]);
};

// Header followed by a copy of the payload.
std::vector<uint8_t> make_frame(uint16_t type, const std::vector<uint8_t>& payload,
                                uint16_t version = PROTOCOL_VERSION);

}  // namespace zenth
