// vyn_client started where SDL's audio part cannot start (its PulseAudio driver named, no sound
// server behind it), as a user meets it: on a private Xvfb against the test server. It starts,
// says so on the terminal it was started from, in its log and under the login form; alice logs in
// and chats; joining the voice channel says that audio is unavailable and leaves the channel again.
// Screenshots are kept in <build>/test-output/ for a person to look at.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/screen_regions.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::count_of;
using zenth::test::Rect;
using zenth::test::save_test_shot;
using zenth::test::Screenshot;
using zenth::test::wait_until;

// The login form below its "Settings" button, where the notice of a start without sound stands.
constexpr Rect BELOW_SETTINGS{444, 372, 836, 420};
// The composer at the bottom of the centre column.
constexpr int COMPOSER_X = 640, COMPOSER_Y = 690;

// Pixels of a warm yellow (the notice's amber), bright enough to be text on the form.
int amber_pixels(const Screenshot& s, const Rect& r) {
    int n = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const uint8_t* p = zenth::test::px(s, x, y);
            n += p[0] > 150 && p[1] > 120 && p[2] + 60 < p[1];
        }
    return n;
}

TEST(AudioUnavailableWindow, StartsWithoutSoundSaysSoAndChats) {
    zenth::test::XvfbServer xvfb{1280, 800};
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    peer::TestServer server(peer::voice_server(peer::alice_and_bob().users, 1));
    ASSERT_TRUE(server.start());
    uint32_t general = 0, voice = 0;
    for (const ChannelInfo& c : server.channels()) {
        if (c.kind == 0 && general == 0) general = c.id;
        if (c.kind == 1 && voice == 0) voice = c.id;
    }
    ASSERT_NE(voice, 0u);

    // The client's standard error (its starting terminal) goes to a file: a wrapper in its folder
    // starts the built program with that redirection.
    zenth::test::TempDir dir;
    const std::string terminal = dir.file("terminal.txt");
    const std::string wrapper = dir.file("vyn_client_on_a_terminal");
    zenth::test::write_file(wrapper, "#!/bin/sh\nexec '" + std::string(VYN_BINARY_DIR) + "/bin/vyn_client' \"$@\" 2>'" +
                                         terminal + "'\n");
    ASSERT_EQ(::chmod(wrapper.c_str(), 0755), 0);
    // No server at this socket: SDL's PulseAudio driver cannot connect and its audio part fails.
    ClientWindow alice(xvfb.display(), dir.path().string(), server.port(),
                       {"SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=unix:" + dir.file("no-sound-server"),
                        "XDG_RUNTIME_DIR=" + dir.path().string()},
                       wrapper);
    ASSERT_TRUE(alice.wait_for_window()) << "no window\n" << alice.log() << zenth::test::read_file(terminal);
    ASSERT_TRUE(alice.wait_for_login_form()) << alice.log();

    const std::string line = "[App] Audio is unavailable: ";
    EXPECT_EQ(count_of(zenth::test::read_file(terminal), line), 1u) << zenth::test::read_file(terminal);
    EXPECT_NE(alice.log().find("[WARN ] " + line), std::string::npos) << alice.log();
    EXPECT_TRUE(alice.wait_for_shot([](const Screenshot& s) { return amber_pixels(s, BELOW_SETTINGS) > 60; }, 10s))
        << "no notice under the login form";
    save_test_shot(alice.shot(), "audio_unavailable_login.png");

    // Everything else works: the login, and a message sent with Enter.
    ASSERT_TRUE(zenth::test::log_in_window(alice, server, "alice", "alicepass1", 1));
    save_test_shot(alice.shot(), "audio_unavailable_session.png");
    alice.click(COMPOSER_X, COMPOSER_Y);
    alice.type("chatting without sound");
    alice.key("Return");
    EXPECT_TRUE(wait_until([&] {
        for (const TextMessageBroadcast& m : server.channel_messages(general))
            if (m.text == "chatting without sound") return true;
        return false;
    })) << alice.log();

    // Voice says why it cannot start and leaves the channel the server had put her in.
    const size_t leaves = server.log().count_of_type(to_u16(MessageType::VoiceLeaveRequest));
    alice.click(ClientWindow::VOICE_ROW_X, ClientWindow::VOICE_ROW_Y);
    ASSERT_TRUE(server.log().wait_for_count(to_u16(MessageType::VoiceLeaveRequest), leaves + 1, 20000ms))
        << alice.log();
    EXPECT_NE(alice.log().find("[Voice] Audio is unavailable: "), std::string::npos) << alice.log();
    std::this_thread::sleep_for(500ms);
    save_test_shot(alice.shot(), "audio_unavailable_voice.png");
    EXPECT_TRUE(wait_until([&] {
        const auto state = server.voice_state();
        auto it = state.channels.find(voice);
        return it == state.channels.end() || it->second.members.empty();
    }));
    EXPECT_TRUE(alice.running());
    EXPECT_TRUE(alice.close_and_wait());
}

}  // namespace
}  // namespace zenth::client::test
