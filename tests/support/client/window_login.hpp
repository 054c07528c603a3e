// The log-in step of the window tests: a vyn_client window started against the in-process test
// server is logged in through its login form, as a user does, and the test goes on once the server
// counts the login and the welcome splash has passed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"

namespace zenth::test {

// The welcome splash fades out 1.2 s after the login; this is past it.
inline constexpr std::chrono::milliseconds PAST_THE_SPLASH{1500};

// Waits for the window and its login form, logs in as `name`, and waits until the server counts
// `logged_in` connections logged in (this window's and those logged in before it); then waits
// `settle`. The form is filled and sent again, twice at most, when the server counted nothing within
// 20 s: a loaded machine loses the odd synthetic click or key (after a login that was only slow, those
// clicks land on the message list and do nothing). A failure names the step and carries the log.
inline ::testing::AssertionResult log_in_window(ClientWindow& client, const peer::TestServer& server,
                                                const std::string& name, const std::string& password,
                                                size_t logged_in,
                                                std::chrono::milliseconds settle = PAST_THE_SPLASH) {
    using namespace std::chrono_literals;
    if (!client.wait_for_window())
        return ::testing::AssertionFailure() << name << "'s window did not appear\n" << client.log();
    if (!client.log_in(name, password))
        return ::testing::AssertionFailure() << name << "'s login form was not drawn\n" << client.log();
    bool counted = server.wait_for_logged_in_count(logged_in, 20000ms);
    for (int retry = 0; retry < 2 && !counted; ++retry) {
        client.fill_login_form(name, password);
        client.click(ClientWindow::LOGIN_BUTTON_X, ClientWindow::LOGIN_BUTTONS_Y);
        counted = server.wait_for_logged_in_count(logged_in, 20000ms);
    }
    if (!counted)
        return ::testing::AssertionFailure() << "after " << name << "'s login the server counts "
                                             << server.logged_in_count() << " logged in, not " << logged_in << "\n"
                                             << client.log();
    std::this_thread::sleep_for(settle);
    return ::testing::AssertionSuccess();
}

}  // namespace zenth::test
