// A direct-message call as two people make it: two vyn_client processes (alice and bob, friends with
// published keys), each on its own private Xvfb with SDL's disk audio driver (alice's microphone a
// 440 Hz tone, bob's silence; each speaker written to a file), against the test server, whose media
// relay carries the call. Alice calls from the conversation, bob accepts, bob's speaker carries
// alice's tone, and alice's "Hang Up" ends the call on both screens and both voice sessions.
// Screenshots are kept in <build>/test-output/.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/client/voice/voice_tools.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/dm_screen.hpp"
#include "tests/support/client/two_windows.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::log_in_window;
using zenth::test::save_test_shot;
using zenth::test::Screenshot;
using zenth::test::wait_until;
using namespace zenth::test::dm_screen;

constexpr int CALL_SECONDS_OF_AUDIO = 120;
// The conversation view of the 1280 x 720 window: the call button in its header, "Call" in the
// "Start call?" question, "Accept" on the incoming bar, "Hang Up" on the running call's bar.
constexpr int CALL_BUTTON_X = 1056, CALL_BUTTON_Y = 45, CONFIRM_CALL_X = 547, CONFIRM_CALL_Y = 393;
constexpr int ACCEPT_X = 951, ACCEPT_Y = 74, HANG_UP_X = 1025, HANG_UP_Y = 71;

peer::ServerOptions with_relay(peer::ServerOptions options) {
    options.voice_relay = true;
    return options;
}

// Whether the pixel is close to an RGB colour given in 0..1.
bool call_bar_colour(const Screenshot& s, int x, int y, float r, float g, float b) {
    const uint8_t* p = s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3;
    return std::abs(p[0] - r * 255) + std::abs(p[1] - g * 255) + std::abs(p[2] - b * 255) < 24;
}
// The running call's bar (0.12, 0.18, 0.12) under the conversation's header.
bool in_call_bar(const Screenshot& s) { return call_bar_colour(s, 600, 64, 0.12f, 0.18f, 0.12f); }

size_t file_size(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<size_t>(n);
}

class CallWindowTest : public zenth::test::TwoWindowsTest {
protected:
    CallWindowTest() : TwoWindowsTest(with_relay(peer::alice_and_bob())) {}
    void SetUp() override {
        TwoWindowsTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(server_.make_friends("alice", "bob"));
    }
    // Starts a client in `dir` with its microphone file and its speaker file there.
    std::unique_ptr<ClientWindow> start(const zenth::test::XvfbServer& xvfb, const zenth::test::TempDir& dir,
                                        const std::vector<int16_t>& microphone, const std::string& settings) {
        zenth::test::voice::write_s16(dir.file("mic.raw"), microphone);
        zenth::test::write_file(dir.file("vyn_settings.ini"),
                                "voice_mode=0\nnotification_sounds=0\nconfirm_dm_calls=1\n" + settings);
        return std::make_unique<ClientWindow>(
            xvfb.display(), dir.path().string(), server_.port(),
            std::vector<std::string>{"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILEIN=" + dir.file("mic.raw"),
                                     "SDL_DISKAUDIOFILE=" + dir.file("speaker.raw")});
    }
};

TEST_F(CallWindowTest, TheCalleeHearsTheCallerAndHangingUpEndsTheCallForBoth) {
    if (!zenth::test::voice::have_tool("sox --version") || !zenth::test::voice::have_tool("xdotool --version")) {
        GTEST_SKIP() << "sox and xdotool are needed";
    }
    auto a = start(xvfb_a_, dir_a_, zenth::test::voice::sine(440, 0.3, 48000 * CALL_SECONDS_OF_AUDIO), "");
    // Bob's silence is held back by the noise gate, so only alice speaks.
    auto b = start(xvfb_b_, dir_b_, std::vector<int16_t>(48000 * CALL_SECONDS_OF_AUDIO, 0),
                   "noise_gate_threshold=0.01\n");
    const std::string bob_speaker = dir_b_.file("speaker.raw"), alice_speaker = dir_a_.file("speaker.raw");
    ASSERT_TRUE(log_in_window(*b, server_, "bob", "bobpass123", 1, 0ms));
    ASSERT_TRUE(wait_until([&] { return key_published("bob"); })) << b->log();
    ASSERT_TRUE(log_in_window(*a, server_, "alice", "alicepass1", 2));
    ASSERT_TRUE(wait_until([&] { return key_published("alice"); })) << a->log();

    // Both open their conversation.
    start_conversation_with_first_friend(*a);
    ASSERT_TRUE(wait_until([&] { return !server_.conversations().empty(); })) << a->log();
    std::this_thread::sleep_for(800ms);
    a->click(CONVERSATION_X, FIRST_CONVERSATION_Y);
    b->click(DMS_TAB_X, TABS_Y);
    std::this_thread::sleep_for(800ms);
    b->click(CONVERSATION_X, FIRST_CONVERSATION_Y);
    std::this_thread::sleep_for(500ms);

    // Alice calls; bob accepts.
    a->click(CALL_BUTTON_X, CALL_BUTTON_Y);
    std::this_thread::sleep_for(300ms);
    a->click(CONFIRM_CALL_X, CONFIRM_CALL_Y);
    ASSERT_TRUE(wait_until([&] { return server_.calls().size() == 1; })) << a->log();
    std::this_thread::sleep_for(800ms);
    save_test_shot(b->shot(), "call_b_ringing.png");
    b->click(ACCEPT_X, ACCEPT_Y);
    ASSERT_TRUE(wait_until([&] {
        const auto calls = server_.calls();
        return calls.size() == 1 && calls[0].state == 2;
    })) << b->log();

    // Bob hears alice's tone through the relay.
    ASSERT_TRUE(wait_until(
        [&] { return zenth::test::voice::speaker_tail_stat(bob_speaker, dir_b_.file("tail.raw"), 1).rms > 0.05; },
        15000ms))
        << "bob:\n" << b->log() << "\nalice:\n" << a->log();
    std::this_thread::sleep_for(1500ms);  // a whole second of the call, not its first words
    const auto heard = zenth::test::voice::speaker_tail_stat(bob_speaker, dir_b_.file("tail.raw"), 1);
    EXPECT_GT(heard.rms, 0.05);
    // The strongest frequency of the last half second (sox's zero-crossing estimate drifts with the
    // concealed gaps of a loaded machine; the tone's own bin does not).
    const auto samples = zenth::test::voice::read_s16(bob_speaker);
    std::vector<float> left;
    for (size_t i = samples.size() >= 48000 ? samples.size() - 48000 : 0; i + 1 < samples.size(); i += 2)
        left.push_back(samples[i] / 32768.0f);
    EXPECT_NEAR(zenth::test::voice::dominant_frequency(left.data(), static_cast<int>(left.size()), 200, 1000), 440.0,
                5.0)
        << "the tone itself";
    const Screenshot a_in_call = a->shot(), b_in_call = b->shot();
    save_test_shot(a_in_call, "call_a_in_call.png");
    save_test_shot(b_in_call, "call_b_in_call.png");
    EXPECT_TRUE(in_call_bar(a_in_call));
    EXPECT_TRUE(in_call_bar(b_in_call));

    // Alice hangs up: the call is gone on the server and on both screens, and both sessions stop
    // (the speaker files stop growing once the playback devices close).
    a->click(HANG_UP_X, HANG_UP_Y);
    ASSERT_TRUE(wait_until([&] { return server_.calls().empty(); })) << a->log();
    ASSERT_TRUE(wait_until([&] { return !in_call_bar(a->shot()) && !in_call_bar(b->shot()); }));
    save_test_shot(a->shot(), "call_a_hung_up.png");
    save_test_shot(b->shot(), "call_b_hung_up.png");
    for (const auto* side : {a.get(), b.get()})
        EXPECT_TRUE(wait_until([&] { return side->log().find("[Voice] Stopped") != std::string::npos; }, 5000ms))
            << side->log();
    std::this_thread::sleep_for(300ms);
    const size_t bob_bytes = file_size(bob_speaker), alice_bytes = file_size(alice_speaker);
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(file_size(bob_speaker), bob_bytes) << "bob's playback still runs";
    EXPECT_EQ(file_size(alice_speaker), alice_bytes) << "alice's playback still runs";
    EXPECT_EQ(a->log().find("sendto error"), std::string::npos) << a->log();
}

}  // namespace
}  // namespace zenth::client::test
