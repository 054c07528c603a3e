// The client program as a user meets it: logged in through its login screen on a private Xvfb, the
// server stops and comes back on the same port with the same key, and the client logs in again by
// itself. The server runs in this process, so the restarted one presents the key the client pinned.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shared/util/subprocess.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using namespace std::chrono_literals;
using zenth::test::count_of;
using zenth::test::read_file;
using zenth::test::start_client;
using zenth::test::TempDir;
using zenth::test::wait_until;

const std::string TITLE = "Vyn v1.3.0";

// Runs xdotool on the display and waits for it.
bool xdotool(const std::string& display, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"DISPLAY=" + display, "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    Subprocess p;
    if (!p.spawn_detached("env", argv)) return false;
    if (!wait_until([&] { return !p.is_running(); }, 10s)) return false;
    return p.exit_code() == 0;
}

TEST(ClientReconnect, LogsInAgainByItselfWhenTheServerComesBack) {
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
    zenth::test::XvfbServer x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    auto server = std::make_unique<peer::TestServer>(peer::ServerOptions{.users = {{"alice", "secret"}}});
    ASSERT_TRUE(server->start());
    const uint16_t port = server->port();

    TempDir dir;
    Subprocess client;
    ASSERT_TRUE(start_client(client, dir.path().string(), {"DISPLAY=" + x.display(), "HOME=" + dir.path().string()},
                             {"--host", "127.0.0.1", "--port", std::to_string(port)}));
    const std::string log_path = dir.file("vyn_client.log");
    auto log = [&] { return read_file(log_path); };
    ASSERT_TRUE(wait_until([&] { return log().find("[App] Initialized") != std::string::npos; }, 30s)) << log();
    unsigned long window = 0;
    ASSERT_TRUE(wait_until([&] { return (window = zenth::test::find_window(x.display(), TITLE)) != 0; }, 20s));
    const std::string wid = std::to_string(window);
    std::this_thread::sleep_for(500ms);  // a few frames, so the form is laid out

    // The login form of a 1280 x 720 window: user name and password fields in the middle column;
    // Enter in the password field logs in. The pointer rests before each click: the interface
    // reads its position once per frame. Typed text arrives as queued text events.
    ASSERT_TRUE(xdotool(x.display(), {"mousemove", "--window", wid, "640", "212", "sleep", "0.3", "click", "1",
                                      "sleep", "0.3", "type", "--delay", "30", "alice"}));
    ASSERT_TRUE(xdotool(x.display(), {"mousemove", "--window", wid, "640", "254", "sleep", "0.3", "click", "1",
                                      "sleep", "0.3", "type", "--delay", "30", "secret"}));
    // Held over a few frames: a press and release inside one frame would go unseen.
    ASSERT_TRUE(xdotool(x.display(), {"keydown", "Return", "sleep", "0.3", "keyup", "Return"}));
    ASSERT_TRUE(wait_until([&] { return server->logged_in_count() == 1; }, 20s)) << log();
    ASSERT_TRUE(wait_until([&] { return log().find("[State] Logged in as alice") != std::string::npos; }, 10s));

    // The server goes away: the client notices and starts counting attempts.
    server->stop();
    ASSERT_TRUE(wait_until([&] { return log().find("[App] Next retry in") != std::string::npos; }, 20s)) << log();
    EXPECT_NE(log().find("[App] Server connection lost, entering reconnect mode"), std::string::npos);

    // Back on the same port with the same key: the next attempt logs in again, unattended.
    server = std::make_unique<peer::TestServer>(peer::ServerOptions{.port = port, .users = {{"alice", "secret"}}});
    ASSERT_TRUE(server->start());
    ASSERT_TRUE(wait_until([&] { return server->logged_in_count() == 1; }, 30s)) << log();
    ASSERT_TRUE(wait_until([&] { return count_of(log(), "[State] Logged in as alice") == 2; }, 10s)) << log();
    const std::string text = log();
    EXPECT_NE(text.find("[App] Reconnecting, re-authenticating..."), std::string::npos);
    EXPECT_EQ(text.find("SERVER KEY MISMATCH"), std::string::npos) << text;

    // The title now names the server; the program is ended the way a session manager would.
    client.stop();
}

}  // namespace
}  // namespace zenth::client
