// What a panel queued on a NetworkClient that never connected: the frames split into type and
// payload, and one payload decoded into its request structure.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "client/app/network_client.hpp"
#include "shared/protocol/byte_codec.hpp"

namespace zenth::client::test {

struct SentFrame {
    uint16_t type = 0;
    std::vector<uint8_t> payload;
};

inline std::vector<SentFrame> sent_frames(const NetworkClient& net) {
    std::vector<SentFrame> out;
    for (const std::vector<uint8_t>& f : net.queued_frames()) {
        if (f.size() < 8) continue;
        SentFrame s;
        s.type = static_cast<uint16_t>(f[4] | (f[5] << 8));
        s.payload.assign(f.begin() + 8, f.end());
        out.push_back(std::move(s));
    }
    return out;
}

inline std::vector<uint16_t> sent_types(const NetworkClient& net) {
    std::vector<uint16_t> types;
    for (const SentFrame& f : sent_frames(net)) types.push_back(f.type);
    return types;
}

template <class T>
T decode_sent(const SentFrame& frame) {
    T message{};
    ByteReader r(frame.payload.data(), frame.payload.size());
    EXPECT_TRUE(message.decode(r) && !r.error);
    return message;
}

}  // namespace zenth::client::test
