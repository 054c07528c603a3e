/*
 * Converts the frame header to and from its fixed byte layout, and joins a header and payload into
 * one buffer.
 */
#include "shared/protocol/frame.hpp"

#include <cstring>

#include "shared/util/little_endian.hpp"

namespace zenth {

void FrameHeader::write_to(uint8_t out[SIZE]) const {
    put_le32(out, payload_length);
    put_le16(out + 4, type);
    put_le16(out + 6, version);
}

// Accepts any values; checking length, type and version is left to the caller.
FrameHeader FrameHeader::read_from(const uint8_t in[SIZE]) {
    FrameHeader h;
    h.payload_length = get_le32(in);
    h.type = get_le16(in + 4);
    h.version = get_le16(in + 6);
    return h;
}

std::vector<uint8_t> make_frame(uint16_t type, const std::vector<uint8_t>& payload, uint16_t version) {
    std::vector<uint8_t> frame(FrameHeader::SIZE + payload.size());
    FrameHeader h{static_cast<uint32_t>(payload.size()), type, version};
    h.write_to(frame.data());
    // A 5-byte payload gives a 13-byte frame with payload_length 5, since the header is not
    // counted.
    if (!payload.empty()) std::memcpy(frame.data() + FrameHeader::SIZE, payload.data(), payload.size());
    return frame;
}

}  // namespace zenth
