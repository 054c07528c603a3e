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
#include "tests/client/app/session_login.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::client::test {

// Logs in on the application's network client without the state's login handlers (which are not
// what these tests are about); see log_in_app.
inline void log_in(TestApp& t, peer::TestServer& server, const std::string& user, const std::string& password) {
    const std::string error = log_in_app(t.app, server.port(), server.fingerprint(), user, password);
    ASSERT_EQ(error, "");
}

}  // namespace zenth::client::test
