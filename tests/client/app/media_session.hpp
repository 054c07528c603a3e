// A client session for media tests against the in-process test server: a TestApp in a temporary
// working directory (settings, key files, media cache), logged in over its real network client, and
// turns of the application's loop as far as media and uploads are concerned.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "client/app/app.hpp"
#include "tests/client/app/app_test_support.hpp"
#include "tests/client/app/server_login.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {

// Runs the client in a temporary working directory (settings, key files and the media cache).
class MediaSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        start_app();
    }
    void TearDown() override {
        t.reset();
        std::filesystem::current_path(old_cwd_);
    }
    void start_app() {
        t.reset();  // clocks nest: the old one ends before the new one starts
        t = std::make_unique<TestApp>();
        t->app.config.settings_path = dir_.file("vyn_settings.ini");
        t->app.config.server_host = "127.0.0.1";
        t->app.config.show_signature_badges = true;  // the cache hashes what it receives
        t->app.state.media_cache.set_cache_root(t->app.config.media_cache_dir);
    }
    void log_in_to(peer::TestServer& server) {
        t->app.config.server_port = server.port();
        ASSERT_NO_FATAL_FAILURE(log_in(*t, server, "alice", "secret"));
        // As the login handler does: the cache makes its textures in the state's store.
        t->app.state.media_cache.set_texture_store(&t->app.state.textures);
    }
    // One turn of the application's loop, as far as media are concerned.
    void frame() {
        AppState& s = t->app.state;
        while (auto m = t->app.net->poll()) s.handle_message(m->type, m->payload.data(), m->payload.size());
        t->app.update_account();
        t->app.update_server_data();
        t->app.update_media_and_uploads();
    }
    bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return zenth::test::wait_until(
            [&] {
                frame();
                return done();
            },
            limit);
    }
    MediaCache& cache() { return t->app.state.media_cache; }

    zenth::test::TempDir dir_;
    std::filesystem::path old_cwd_;
    std::unique_ptr<TestApp> t;
};

}  // namespace zenth::client::test
