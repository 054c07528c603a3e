// Two users in a voice channel as they meet it: two vyn_client processes, each on its own private
// Xvfb with SDL's disk audio driver (alice's microphone a 440 Hz tone, bob's silence; each speaker
// written to a file), against the test server and its media relay. Judged by the server's view,
// the speaker files (sox), the voice-sessions log and screenshots, which are kept in
// <build>/test-output/ for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "shared/protocol/messages.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::log_in_window;
using zenth::test::save_test_shot;
using zenth::test::Screenshot;
using zenth::test::wait_until;

constexpr int SECONDS_OF_AUDIO = 150;
// The voice panel at the bottom of the sidebar. Its height changes with the transmission line, so
// rows are found by their avatars (x = AVATAR_X); the header is 27 px above the first row's
// centre, rows are 28 px apart, the own row's buttons 3 px above its centre.
constexpr int AVATAR_X = 30, SPATIAL_X = 209, MIC_X = 173, LEAVE_X = 228;
constexpr int ROW_H = 18;
// The "Spatial Audio" window where it first opens: its box, close box and pad (centre, half side).
constexpr int ENABLE_SPATIAL_X = 78, ENABLE_SPATIAL_Y = 98, SPATIAL_CLOSE_X = 568, SPATIAL_CLOSE_Y = 70;
constexpr int PAD_CENTRE_X = 298, PAD_CENTRE_Y = 371, PAD_HALF = 230;

const uint8_t* pixel(const Screenshot& s, int x, int y) {
    return s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3;
}
bool near(const uint8_t* p, int r, int g, int b, int tolerance = 12) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}
// The centre of the first avatar circle (filled (60, 70, 90)) in the voice panel; -1 without one.
int first_avatar_y(const Screenshot& s) {
    int top = -1;
    for (int y = 480; y < std::min(s.height, 700); ++y) {
        const bool fill = near(pixel(s, AVATAR_X, y), 60, 70, 90, 6);
        if (fill && top < 0) top = y;
        if (!fill && top >= 0) return (top + y) / 2;
    }
    return -1;
}

struct Side {
    explicit Side(std::string who) : name(std::move(who)) {}
    std::string name;
    zenth::test::TempDir dir;
    zenth::test::XvfbServer xvfb{1280, 800};
    std::unique_ptr<ClientWindow> window;
    std::string mic() const { return dir.file("mic.raw"); }
    std::string speaker() const { return dir.file("speaker.raw"); }
    void start(uint16_t port, const std::vector<int16_t>& microphone, const std::string& settings) {
        zenth::test::voice::write_s16(mic(), microphone);
        zenth::test::write_file(dir.file("vyn_settings.ini"), "voice_mode=0\nnotification_sounds=0\n" + settings);
        window = std::make_unique<ClientWindow>(
            xvfb.display(), dir.path().string(), port,
            std::vector<std::string>{"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILEIN=" + mic(),
                                     "SDL_DISKAUDIOFILE=" + speaker()});
    }
};

class VoiceWindowTest : public ::testing::Test {
protected:
    zenth::peer::TestServer server{zenth::peer::voice_server(zenth::peer::alice_and_bob().users, 2)};
    Side alice{"alice"}, bob{"bob"};
    size_t members(uint32_t channel) {
        const auto voice = server.voice_state();
        auto it = voice.channels.find(channel);
        return it == voice.channels.end() ? 0 : it->second.members.size();
    }
    uint32_t voice_channel(int nth) {
        for (const ChannelInfo& c : server.channels())
            if (c.kind == 1 && nth-- == 0) return c.id;
        return 0;
    }
    uint32_t voice1() { return voice_channel(0); }
    uint32_t voice2() { return voice_channel(1); }
};

// sox's view of the last `seconds` of the side's speaker file: one channel's RMS and rough frequency.
using zenth::test::voice::ChannelStat;
ChannelStat speaker_stat(const Side& side, int channel, double seconds = 1.0) {
    return zenth::test::voice::speaker_tail_stat(side.speaker(), side.dir.file("speaker_tail.raw"), channel, seconds);
}

// Pixels close to (r, g, b) in the rectangle.
int count_colour(const Screenshot& s, int x0, int y0, int x1, int y1, int r, int g, int b, int tolerance) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, s.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, s.width); ++x) n += near(pixel(s, x, y), r, g, b, tolerance);
    return n;
}

// The speaking ring ((80, 220, 120)) on the lower half of the avatar of the row centred at row_y
// (the upper half would also catch the fading pulse of the row above).
int ring_pixels(const Screenshot& s, int row_y) { return count_colour(s, 16, row_y, 44, row_y + 14, 80, 220, 120, 45); }

// The struck-through "M" or "H" badges of a row: the strike line's (230, 100, 100).
int badge_pixels(const Screenshot& s, int row_y) { return count_colour(s, 60, row_y - 10, 160, row_y + 6, 230, 100, 100, 40); }

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream t;
    t << in.rdbuf();
    return t.str();
}

TEST_F(VoiceWindowTest, TwoUsersTalkSeeWhoSpeaksMuteAndLeave) {
    if (!zenth::test::voice::have_tool("sox --version") || !zenth::test::voice::have_tool("xdotool --version")) {
        GTEST_SKIP() << "sox and xdotool are needed";
    }
    const int64_t test_start_s = zenth::peer::wall_ms() / 1000;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(alice.xvfb.ok() && bob.xvfb.ok());
    alice.start(server.port(), zenth::test::voice::sine(440, 0.3, 48000 * SECONDS_OF_AUDIO), "");
    // Bob's silence is held back by the noise gate, so only alice speaks.
    bob.start(server.port(), std::vector<int16_t>(48000 * SECONDS_OF_AUDIO, 0), "noise_gate_threshold=0.01\n");
    ASSERT_TRUE(log_in_window(*alice.window, server, "alice", "alicepass1", 1, 0ms));
    ASSERT_TRUE(log_in_window(*bob.window, server, "bob", "bobpass123", 2));

    // Both click the voice channel; both panels list both users.
    alice.window->click(ClientWindow::VOICE_ROW_X, ClientWindow::VOICE_ROW_Y);
    ASSERT_TRUE(wait_until([&] { return members(voice1()) == 1; })) << alice.window->log();
    bob.window->click(ClientWindow::VOICE_ROW_X, ClientWindow::VOICE_ROW_Y);
    ASSERT_TRUE(wait_until([&] { return members(voice1()) == 2; })) << bob.window->log();
    int alice_row = -1, bob_row = -1;  // the first row's centre on each screen (alice joined first)
    for (Side* side : {&alice, &bob}) {
        int& row = side == &alice ? alice_row : bob_row;
        ASSERT_TRUE(side->window->wait_for_shot([&](const Screenshot& s) {
            row = first_avatar_y(s);
            return row > 0 && near(pixel(s, AVATAR_X, row + 28), 60, 70, 90, 6);
        })) << side->name << " sees two rows";
    }

    // The listener sees alice speak and hears her tone.
    ASSERT_TRUE(bob.window->wait_for_shot([&](const Screenshot& s) {
        bob_row = first_avatar_y(s);
        return bob_row > 0 && ring_pixels(s, bob_row) > 10 && ring_pixels(s, bob_row + 28) == 0;
    })) << [&] {
        const Screenshot s = bob.window->shot();
        save_test_shot(s, "voice_failed_speaking_ring.png");
        const int row = first_avatar_y(s);
        return "row " + std::to_string(row) + " rings " + std::to_string(ring_pixels(s, row)) + " / " +
               std::to_string(ring_pixels(s, row + 28));
    }();
    save_test_shot(bob.window->shot(), "voice_listener_sees_alice_speak.png");
    save_test_shot(alice.window->shot(), "voice_speaker_panel.png");
    ASSERT_TRUE(wait_until([&] { return speaker_stat(bob, 1).rms > 0.05; }, 10000ms)) << bob.window->log();
    const ChannelStat heard = speaker_stat(bob, 1);
    EXPECT_NEAR(heard.hz, 440, 15) << "the tone itself";

    // Alice mutes: bob's screen shows her "M".
    alice_row = first_avatar_y(alice.window->shot());
    alice.window->click(MIC_X, alice_row - 3);
    ASSERT_TRUE(bob.window->wait_for_shot([&](const Screenshot& s) {
        const int row = first_avatar_y(s);
        return row > 0 && badge_pixels(s, row) > 5;
    })) << alice.window->log();
    save_test_shot(bob.window->shot(), "voice_listener_sees_alice_muted.png");
    alice_row = first_avatar_y(alice.window->shot());
    alice.window->click(MIC_X, alice_row - 3);
    ASSERT_TRUE(bob.window->wait_for_shot([&](const Screenshot& s) {
        const int row = first_avatar_y(s);
        return row > 0 && badge_pixels(s, row) == 0;
    }));

    // Spatial audio on, alice dragged to the right edge: the right channel gets louder.
    bob_row = first_avatar_y(bob.window->shot());
    bob.window->click(SPATIAL_X, bob_row - 27);
    std::this_thread::sleep_for(800ms);
    bob.window->click(ENABLE_SPATIAL_X, ENABLE_SPATIAL_Y);
    std::this_thread::sleep_for(1500ms);
    const ChannelStat centre_l = speaker_stat(bob, 1), centre_r = speaker_stat(bob, 2);
    EXPECT_GT(centre_l.rms, 0.02);
    EXPECT_NEAR(centre_l.rms, centre_r.rms, 0.3 * centre_r.rms) << "in front of the listener: both sides alike";
    bob.window->drag(PAD_CENTRE_X, PAD_CENTRE_Y - static_cast<int>(0.4 * PAD_HALF), PAD_CENTRE_X + PAD_HALF + 40,
                     PAD_CENTRE_Y - static_cast<int>(0.4 * PAD_HALF));
    std::this_thread::sleep_for(1500ms);
    save_test_shot(bob.window->shot(), "voice_spatial_alice_right.png");
    const ChannelStat right_l = speaker_stat(bob, 1, 0.8), right_r = speaker_stat(bob, 2, 0.8);
    EXPECT_GT(right_r.rms, 0.02) << bob.window->log();
    EXPECT_GT(right_r.rms, 5 * right_l.rms) << "left " << right_l.rms << " right " << right_r.rms << bob.window->log();
    bob.window->click(SPATIAL_CLOSE_X, SPATIAL_CLOSE_Y);

    // Both move to the second voice channel; bob still hears alice.
    alice.window->click(ClientWindow::VOICE_ROW_X, ClientWindow::VOICE_ROW_Y + 3 * ROW_H);  // under Voice 1 and its two members
    ASSERT_TRUE(wait_until([&] { return members(voice2()) == 1 && members(voice1()) == 1; })) << alice.window->log();
    std::this_thread::sleep_for(500ms);
    bob.window->click(ClientWindow::VOICE_ROW_X, ClientWindow::VOICE_ROW_Y + 2 * ROW_H);  // under Voice 1 and bob
    ASSERT_TRUE(wait_until([&] { return members(voice2()) == 2; })) << bob.window->log();
    const auto switched = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2500ms);
    const ChannelStat after_l = speaker_stat(bob, 1), after_r = speaker_stat(bob, 2);
    EXPECT_GT(std::max(after_l.rms, after_r.rms), 0.02) << "heard in the new channel\n" << bob.window->log();
    save_test_shot(bob.window->shot(), "voice_second_channel.png");

    // Ten seconds on, bob leaves with his leave button: his session line names alice.
    std::this_thread::sleep_until(switched + 10500ms);
    bob_row = first_avatar_y(bob.window->shot());
    ASSERT_GT(bob_row, 0);
    bob.window->click(LEAVE_X, bob_row + 28 - 3);
    ASSERT_TRUE(wait_until([&] { return members(voice2()) == 1; })) << bob.window->log();
    const std::string log_path = std::string(VYN_BINARY_DIR) + "/bin/voice_sessions.log";
    std::vector<std::string> lines;
    ASSERT_TRUE(wait_until([&] {
        lines.clear();
        std::stringstream in(read_text(log_path));
        std::string line;
        while (std::getline(in, line)) {
            if (std::atoll(line.c_str()) >= test_start_s && line.size() > 6 && line.substr(line.size() - 6) == "|alice")
                lines.push_back(line);
        }
        return lines.size() >= 2;  // the first channel's session ended at the move, the second at the leave
    }, 5000ms)) << read_text(log_path) << bob.window->log();
    save_test_shot(bob.window->shot(), "voice_bob_left.png");
}

}  // namespace
}  // namespace zenth::client::test
