// Logging a TestApp in to the in-process test server over its real network client.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/app/app.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/client/app/app_test_support.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::client::test {

// Logs in on the application's network client without the state's login handlers (which are not
// what these tests are about): waits for the salt, sends the proof, waits for the answer, and leaves
// the state as the login handler does. Messages after the answer stay queued.
inline void log_in(TestApp& t, peer::TestServer& server, const std::string& user, const std::string& password) {
    NetworkClient& net = *t.app.net;
    ASSERT_TRUE(net.connect("127.0.0.1", server.port(), server.fingerprint()));
    // Generous limits: a loaded machine running sanitizer builds takes seconds for the proof, and a
    // passing test never waits them out.
    ASSERT_TRUE(net.wait_connected(20000));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string salt;
    LoginResponse answer;
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        auto m = net.poll();
        if (!m) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        ByteReader r(m->payload);
        if (m->type == to_u16(MessageType::LoginSaltBroadcast)) {
            LoginSaltBroadcast b;
            ASSERT_TRUE(b.decode(r));
            salt = b.salt;
            LoginRequest request;
            request.username = user;
            request.password_proof = derive_login_proof(sha256_hex(password), salt, user);
            net.send(MessageType::LoginRequest, request);
        } else if (m->type == to_u16(MessageType::LoginResponse)) {
            ASSERT_TRUE(answer.decode(r));
            answered = true;
        }
    }
    ASSERT_TRUE(answered && answer.success) << answer.error;
    AppState& s = t.app.state;
    s.connection_state = ConnectionState::LoggedIn;
    s.own_username = answer.username;
    s.own_user_id = answer.user_id;
    s.server_name = answer.server_name;
    s.session_password = sha256_hex(password);
}

}  // namespace zenth::client::test
