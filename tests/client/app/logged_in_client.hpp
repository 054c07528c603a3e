// A client logged in to the in-process test server and run as the application runs it, without a
// window: the state's handlers take the server's messages, and the per-frame list requests and the
// direct-message step follow, as in App::update. The account's files stay out of the working
// directory: the identity key is made here and published as the post-login set-up would, and the
// local history lives in a folder of the client's own. Tests draw the panels they need over
// `state()` and call `step()` once per frame. Several may run side by side (their frozen clocks
// nest: the one made last is read while it lives, so they go in the reverse order of their making).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shared/crypto/keys.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/client/app/app_test_support.hpp"
#include "tests/client/app/session_login.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {

struct LoggedInClient {
    TestApp t;
    zenth::test::TempDir dir;

    AppState& state() { return t.app.state; }
    NetworkClient& net() { return *t.app.net; }

    // Logs in, publishes a fresh identity key and asks for the friend and conversation lists.
    ::testing::AssertionResult log_in(peer::TestServer& server, const std::string& user, const std::string& password) {
        const std::string error = log_in_app(t.app, server.port(), server.fingerprint(), user, password);
        if (!error.empty()) return ::testing::AssertionFailure() << user << ": " << error;
        if (!t.app.dm_history.open(dir.file(user + "@test"))) return ::testing::AssertionFailure() << "history";
        t.app.post_login_done = true;
        AppState& s = state();
        s.identity_keys = generate_x25519_key_pair();
        net().send(MessageType::PublicKeyUploadRequest, PublicKeyUploadRequest{s.identity_keys.public_key});
        net().send(MessageType::FriendListRequest);
        net().send(MessageType::DmListRequest);
        return ::testing::AssertionSuccess();
    }

    // Hands the server's messages received so far to the state; their types, in order.
    std::vector<uint16_t> pump() {
        std::vector<uint16_t> types;
        while (auto m = net().poll()) {
            types.push_back(m->type);
            state().handle_message(m->type, m->payload.data(), m->payload.size());
        }
        return types;
    }
    // One frame's work outside the drawing.
    void step() {
        pump();
        t.app.update_server_data();
        t.app.update_e2e_sessions();
    }
    // Steps (and runs `frame`, the test's drawing, after each) until `done` holds; false after
    // `timeout`.
    template <class Done, class Frame>
    bool step_until(const Done& done, const Frame& frame,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            step();
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Sends a ping and hands over everything up to its answer: the server has then handled every
    // frame this client sent before, and what it sent this client meanwhile has been taken in.
    bool sync() {
        net().send(MessageType::PingRequest, PingRequest{1});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            for (uint16_t type : pump())
                if (type == to_u16(MessageType::PongResponse)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

}  // namespace zenth::client::test
