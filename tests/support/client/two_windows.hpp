// The fixture of the window tests in which two people meet: two vyn_client windows, each on its
// own private Xvfb, against one in-process test server. The windows log in through log_in_window().
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/peer/test_server.hpp"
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

    // Whether the user's client has published its identity key to the server (after its login).
    bool key_published(const std::string& name) {
        auto u = server_.user(name);
        return u && u->public_key.size() == 32;
    }

    XvfbServer xvfb_a_{1280, 800};
    XvfbServer xvfb_b_{1280, 800};
    peer::TestServer server_;
    TempDir dir_a_, dir_b_;
};

}  // namespace zenth::test
