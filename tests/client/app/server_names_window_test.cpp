// A server's names reach the settings file: its name from the login reply (and the own user name
// from the same reply), and the name that any remembered server states, unauthenticated, when the
// client probes it. Here both names carry line breaks followed by settings lines. The client logs in
// on a private Xvfb, exits, starts again without any command line and logs in from what it stored:
// the file has no key the servers wrote, the second start reaches the real server, and the sidebar
// shows the server's name on one line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "shared/protocol/message_type.hpp"
#include "shared/util/subprocess.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/screen_regions.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace server_names_window_test {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::read_file;
using zenth::test::Screenshot;
using zenth::test::TempDir;
using zenth::test::wait_until;

const std::string EVIL_NAME = "Evil\nserver_host=203.0.113.9";
const std::string FAKE_KEY = "FEDC-BA98-7654-3210-FEDC-BA98-7654-3210";
const std::string PROBED_NAME = "Probed\ncustom_font_path=/nonexistent/evil.ttf\r\nserver_history_fp_0=" + FAKE_KEY;

// The settings file's lines as the client reads them: key -> every value it was given, in order.
std::map<std::string, std::vector<std::string>> settings_lines(const std::string& path) {
    std::map<std::string, std::vector<std::string>> out;
    const std::string text = read_file(path);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t eq = line.find('=');
        if (!line.empty() && line[0] != '#' && eq != std::string::npos)
            out[line.substr(0, eq)].push_back(line.substr(eq + 1));
        start = end + 1;
    }
    return out;
}

// The file after a session: one value per key, none of the servers' lines, both names kept without
// their line breaks.
void expect_only_the_clients_keys(const std::string& path, uint16_t evil_port, uint16_t probed_port,
                                  const std::string& evil_key) {
    const auto lines = settings_lines(path);
    for (const auto& [key, values] : lines) EXPECT_EQ(values.size(), 1u) << key << " written more than once";
    ASSERT_TRUE(lines.count("server_host"));
    EXPECT_EQ(lines.at("server_host")[0], "127.0.0.1");
    EXPECT_EQ(lines.count("custom_font_path"), 0u);
    ASSERT_TRUE(lines.count("server_history_count"));
    EXPECT_EQ(lines.at("server_history_count")[0], "2");
    ASSERT_TRUE(lines.count("server_history_0") && lines.count("server_history_1"));
    EXPECT_EQ(lines.at("server_history_0")[0], "127.0.0.1:" + std::to_string(evil_port));
    EXPECT_EQ(lines.at("server_history_1")[0], "127.0.0.1:" + std::to_string(probed_port));
    ASSERT_TRUE(lines.count("server_history_name_0") && lines.count("server_history_name_1"));
    EXPECT_EQ(lines.at("server_history_name_0")[0], "Evilserver_host=203.0.113.9");
    EXPECT_EQ(lines.at("server_history_name_1")[0],
              "Probedcustom_font_path=/nonexistent/evil.ttfserver_history_fp_0=" + FAKE_KEY);
    ASSERT_TRUE(lines.count("server_history_fp_0"));
    EXPECT_EQ(lines.at("server_history_fp_0")[0], evil_key);
    EXPECT_EQ(lines.count("server_history_fp_1"), 0u) << "a probe never pins a key";
}

// The sidebar's header, left of the bell button: its first line of text as a box (x1 = the right end
// of its ink). A name drawn with its line break makes that line "Evil" alone, with the rest below.
zenth::test::Rect header_first_line(const Screenshot& s) {
    const zenth::test::Rect area{12, 32, 196, 100};
    const std::vector<zenth::test::Rect> lines = zenth::test::bands(s, area);
    if (lines.empty()) return {};
    zenth::test::Rect line = lines[0];
    const std::array<uint8_t, 3> back = zenth::test::background(s, area);
    line.x1 = line.x0;
    for (int y = line.y0; y < line.y1; ++y)
        for (int x = area.x0; x < area.x1; ++x)
            if (zenth::test::diff(zenth::test::px(s, x, y), back.data()) > 40) line.x1 = std::max(line.x1, x + 1);
    return line;
}

class ServerNamesWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The injection test types through xdotool (scripts/install-deps installs it): without it the
        // test fails with the reason instead of vanishing from the run.
        ASSERT_EQ(access("/usr/bin/xdotool", X_OK), 0) << "xdotool is not installed (apt-get install xdotool)";
        ASSERT_TRUE(xvfb_.ok()) << "Xvfb did not start";
        ASSERT_TRUE(evil_.start());
        ASSERT_TRUE(probed_.start());
    }

    static peer::ServerOptions named(const std::string& name) {
        peer::ServerOptions o = peer::alice_and_bob();
        o.server_name = name;
        return o;
    }

    zenth::test::XvfbServer xvfb_{1280, 800};
    peer::TestServer evil_{named(EVIL_NAME)};
    peer::TestServer probed_{named(PROBED_NAME)};
};

TEST_F(ServerNamesWindowTest, NamesWithLineBreaksAddNoSettingAndAreShownOnOneLine) {
    TempDir dir;
    const std::string settings = dir.file("vyn_settings.ini");
    // A server remembered from before: the client probes it on its own.
    zenth::test::write_file(settings, "server_history_count=1\nserver_history_0=127.0.0.1:" +
                                          std::to_string(probed_.port()) + "\n");
    {
        ClientWindow client(xvfb_.display(), dir.path().string(), evil_.port(), {"HOME=" + dir.path().string()});
        ASSERT_TRUE(client.wait_for_window()) << client.log();
        ASSERT_TRUE(probed_.log().wait_for(to_u16(MessageType::ServerInfoRequest), 30000ms)) << client.log();
        ASSERT_TRUE(client.log_in("alice", "alicepass1")) << client.log();
        ASSERT_TRUE(evil_.wait_for_logged_in_count(1, 30000ms)) << client.log();
        ASSERT_TRUE(wait_until([&] { return read_file(settings).find("server_history_name_0=Evil") != std::string::npos; }))
            << client.log();
        ASSERT_TRUE(client.close_and_wait()) << client.log();
    }
    expect_only_the_clients_keys(settings, evil_.port(), probed_.port(), evil_.fingerprint());

    ASSERT_TRUE(wait_until([&] { return evil_.logged_in_count() == 0; }));

    // The second start has no command line: the server it offers is the stored one.
    Subprocess second;
    ASSERT_TRUE(zenth::test::start_client(second, dir.path().string(),
                                          {"DISPLAY=" + xvfb_.display(), "SDL_VIDEODRIVER=x11",
                                           "HOME=" + dir.path().string()}));
    ClientWindow client(ClientWindow::Attach{}, xvfb_.display(), dir.path().string());
    ASSERT_TRUE(client.wait_for_window()) << client.log();
    ASSERT_TRUE(client.log_in("alice", "alicepass1")) << client.log();
    ASSERT_TRUE(evil_.wait_for_logged_in_count(1, 30000ms)) << client.log();
    ASSERT_TRUE(client.wait_for_shot([](const Screenshot& s) { return zenth::test::vertical_lines(s) >= 6; }))
        << client.log();
    const Screenshot shot = client.shot();
    zenth::test::save_test_shot(shot, "server_names_one_line.png");
    // "Evil server_host=203.0.113.9" on one line of the header: about 180 px wide, one line high.
    const zenth::test::Rect header = header_first_line(shot);
    EXPECT_GT(header.x1, 150) << "the header's first line ends at x " << header.x1;
    EXPECT_LT(header.y1 - header.y0, 20) << zenth::test::describe({header});
    ASSERT_TRUE(client.close_and_wait()) << client.log();
    ASSERT_TRUE(wait_until([&] { return !second.is_running(); }, 10000ms));
    expect_only_the_clients_keys(settings, evil_.port(), probed_.port(), evil_.fingerprint());
}

}  // namespace
}  // namespace server_names_window_test
}  // namespace zenth::client
