// What the tests that drive the test server through raw clients share: message types by name, a
// message's payload, a frame decoded as a message, the next frame of a type decoded, a request and
// its answer, and a connection that logs in.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/messages.hpp"
#include "tests/peer/raw_client.hpp"

#define MSG(name) ::zenth::to_u16(::zenth::MessageType::name)

namespace zenth::peer {

template <class T>
std::vector<uint8_t> payload_of(const T& message) {
    ByteWriter w;
    message.encode(w);
    return w.buffer;
}

// The frame's payload decoded as T (a failed decode is a test failure).
template <class T>
T decoded(const ClientFrame& frame) {
    T out;
    ByteReader r(frame.payload);
    EXPECT_TRUE(out.decode(r)) << "frame 0x" << std::hex << frame.type;
    return out;
}

// The next frame of `type` decoded as T; a default T (and a test failure) when none arrives.
template <class T>
T next_of(RawClient& c, uint16_t type, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto frame = c.wait_for(type, timeout);
    EXPECT_TRUE(frame.has_value()) << "no frame 0x" << std::hex << type;
    return frame ? decoded<T>(*frame) : T{};
}

// Sends a request and decodes the reply of type `reply`.
template <class T>
T answer(RawClient& c, uint16_t request, const std::vector<uint8_t>& payload, uint16_t reply) {
    EXPECT_TRUE(c.send(request, payload));
    return next_of<T>(c, reply);
}

// Connects and logs in; true only when the server accepted the login.
inline bool connect_and_log_in(RawClient& c, uint16_t port, const std::string& name, const std::string& password) {
    if (!c.connect(port)) return false;
    auto frame = c.login(name, password);
    if (!frame) return false;
    ByteReader r(frame->payload);
    LoginResponse res;
    return res.decode(r) && res.success;
}

}  // namespace zenth::peer
