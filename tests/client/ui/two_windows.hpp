// The fixture of the window tests in which two people meet: two vyn_client windows, each on its
// own private Xvfb, against one in-process test server.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::test {

class TwoWindowsTest : public ::testing::Test {
protected:
    explicit TwoWindowsTest(peer::ServerOptions options) : server_(std::move(options)) {}

    void SetUp() override {
        ASSERT_TRUE(xvfb_a_.ok() && xvfb_b_.ok()) << "Xvfb did not start";
        ASSERT_TRUE(server_.start());
    }

    // Waits for the window, logs in, waits until the server counts `count` users logged in, and
    // lets the splash pass.
    void log_in(ClientWindow& client, const std::string& name, const std::string& password, size_t count) {
        using namespace std::chrono_literals;
        ASSERT_TRUE(client.wait_for_window());
        ASSERT_TRUE(client.log_in(name, password)) << client.log();
        ASSERT_TRUE(server_.wait_for_logged_in_count(count, 30000ms)) << client.log();
        std::this_thread::sleep_for(1500ms);  // past the splash
    }

    XvfbServer xvfb_a_{1280, 800};
    XvfbServer xvfb_b_{1280, 800};
    peer::TestServer server_;
    TempDir dir_a_, dir_b_;
};

}  // namespace zenth::test
