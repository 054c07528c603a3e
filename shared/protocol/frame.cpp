#include "shared/protocol/frame.hpp"

#include <cstring>

namespace zenth {

void FrameHeader::write_to(uint8_t out[SIZE]) const {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(payload_length >> (8 * i));
    out[4] = static_cast<uint8_t>(type);
    out[5] = static_cast<uint8_t>(type >> 8);
    out[6] = static_cast<uint8_t>(version);
    out[7] = static_cast<uint8_t>(version >> 8);
}

FrameHeader FrameHeader::read_from(const uint8_t in[SIZE]) {
    FrameHeader h;
    h.payload_length = static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                       (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
    h.type = static_cast<uint16_t>(in[4] | (in[5] << 8));
    h.version = static_cast<uint16_t>(in[6] | (in[7] << 8));
    return h;
}

std::vector<uint8_t> make_frame(uint16_t type, const std::vector<uint8_t>& payload, uint16_t version) {
    std::vector<uint8_t> frame(FrameHeader::SIZE + payload.size());
    FrameHeader h{static_cast<uint32_t>(payload.size()), type, version};
    h.write_to(frame.data());
    if (!payload.empty()) std::memcpy(frame.data() + FrameHeader::SIZE, payload.data(), payload.size());
    return frame;
}

}  // namespace zenth
