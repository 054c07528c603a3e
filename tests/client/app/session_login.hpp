// Logging an App in to a test server over its own network client, without the state's login handlers:
// waits for the salt, sends the proof, waits for the answer, and leaves the state as the login handler
// does. Messages after the answer stay queued. No test framework: benchmarks use it too.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "client/app/app.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client::test {

// "" when logged in, else what went wrong.
inline std::string log_in_app(App& app, uint16_t port, const std::string& fingerprint, const std::string& user,
                              const std::string& password) {
    NetworkClient& net = *app.net;
    if (!net.connect("127.0.0.1", port, fingerprint)) return "connect failed";
    // Generous limits: a loaded machine running sanitizer builds takes seconds for the proof, and a
    // passing run never waits them out.
    if (!net.wait_connected(20000)) return "not connected";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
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
            if (!b.decode(r)) return "bad salt";
            LoginRequest request;
            request.username = user;
            request.password_proof = derive_login_proof(sha256_hex(password), b.salt, user);
            net.send(MessageType::LoginRequest, request);
        } else if (m->type == to_u16(MessageType::LoginResponse)) {
            if (!answer.decode(r)) return "bad answer";
            answered = true;
        }
    }
    if (!answered) return "no answer";
    if (!answer.success) return answer.error.empty() ? "refused" : answer.error;
    AppState& s = app.state;
    s.connection_state = ConnectionState::LoggedIn;
    s.own_username = answer.username;
    s.own_user_id = answer.user_id;
    s.server_name = answer.server_name;
    s.session_password = sha256_hex(password);
    return "";
}

}  // namespace zenth::client::test
