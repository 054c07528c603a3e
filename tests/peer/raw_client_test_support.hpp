// What the tests that drive the test server through raw clients share: message types by name, a
// message's payload, a frame decoded as a message, the next frame of a type decoded, a request and
// its answer, a connection that logs in, a started server with alice and bob logged in, one with
// alice, bob and carol logged in as scripted users of direct messages, and the read positions that
// reach a connection.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/messages.hpp"
#include "tests/peer/dm_script.hpp"
#include "tests/peer/raw_client.hpp"
#include "tests/peer/test_server.hpp"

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

// Starts `server` and logs alice (password "a") and bob ("b") in, in that order; their ids from the
// server's accounts go to `alice_id` and `bob_id` when given.
inline ::testing::AssertionResult start_with_alice_and_bob(TestServer& server, RawClient& alice, RawClient& bob,
                                                           uint32_t* alice_id = nullptr, uint32_t* bob_id = nullptr) {
    if (!server.start()) return ::testing::AssertionFailure() << "the test server did not start";
    if (!connect_and_log_in(alice, server.port(), "alice", "a")) return ::testing::AssertionFailure() << "alice's login";
    if (!connect_and_log_in(bob, server.port(), "bob", "b")) return ::testing::AssertionFailure() << "bob's login";
    if (!server.wait_for_logged_in_count(2, std::chrono::seconds(3)))
        return ::testing::AssertionFailure() << "the server does not count both logins";
    if (alice_id) *alice_id = *server.user_id("alice");
    if (bob_id) *bob_id = *server.user_id("bob");
    return ::testing::AssertionSuccess();
}

// `options` with the accounts of three scripted users of direct messages: alice, bob and carol
// (passwords "alicepass", "bobpass" and "carolpass").
inline ServerOptions with_dm_users(ServerOptions options = {}) {
    options.users = {TestUser("alice", "alicepass"), TestUser("bob", "bobpass"), TestUser("carol", "carolpass")};
    return options;
}

// Starts `server` (made with with_dm_users) and logs alice, bob and carol in, in that order.
inline ::testing::AssertionResult start_with_dm_users(TestServer& server, DmScriptUser& alice, DmScriptUser& bob,
                                                      DmScriptUser& carol) {
    if (!server.start()) return ::testing::AssertionFailure() << "the test server did not start";
    if (!alice.login(server.port(), "alice", "alicepass")) return ::testing::AssertionFailure() << "alice's login";
    if (!bob.login(server.port(), "bob", "bobpass")) return ::testing::AssertionFailure() << "bob's login";
    if (!carol.login(server.port(), "carol", "carolpass")) return ::testing::AssertionFailure() << "carol's login";
    return ::testing::AssertionSuccess();
}

// The read positions of `reader` that reach `c` before the answer to a ping sent now. The server
// handles a session's frames in order and queues each session's frames in order, so a position it
// sent for a read it handled before the ping arrives before the answer. Other frames are passed over.
inline std::vector<uint64_t> read_positions_before_pong(RawClient& c, uint32_t reader) {
    PingRequest ping;
    ping.client_time = 7;
    EXPECT_TRUE(c.send(MSG(PingRequest), payload_of(ping)));
    std::vector<uint64_t> out;
    while (auto frame = c.read(std::chrono::seconds(5))) {
        if (frame->type == MSG(PongResponse)) return out;
        if (frame->type != MSG(DmReadBroadcast)) continue;
        const DmReadBroadcast b = decoded<DmReadBroadcast>(*frame);
        if (b.user_id == reader) out.push_back(b.last_read_id);
    }
    ADD_FAILURE() << "no answer to the ping";
    return out;
}

}  // namespace zenth::peer
