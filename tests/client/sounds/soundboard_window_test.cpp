// Two users in a voice channel meet the soundboard as they would: two vyn_client processes, each on
// its own private Xvfb with SDL's disk audio driver, against the test server. Alice (with the
// Manage Soundboard right) opens the soundboard, uploads a sox-made WAV through a fake zenity and
// sees it in the grid; her click plays it into both speaker files. While alice's window has no
// keyboard focus (its frames then come far apart), bob writes in another channel: alice's speaker
// file holds the whole two-part message tone. Screenshots are kept in
// <build>/test-output/.
//
// The speaker file: SDL's disk driver opens the file anew for every playback device, and each
// device writes at its own offset from the moment it opens, silence included. The voice's stereo
// stream is always ahead of the mono soundboard and tone devices, and a device opened later
// overwrites what an earlier one wrote at the same place only later still, so sounds are looked for
// as their exact samples in order anywhere in the file, as soon as they are played.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/voice/sound_players.hpp"
#include "client/voice/wav_decode.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/client/sounds/sound_fixtures.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/screen_regions.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/fake_programs.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

using namespace std::chrono_literals;
using zenth::test::bands;
using zenth::test::changed;
using zenth::test::ClientWindow;
using zenth::test::describe;
using zenth::test::log_in_window;
using zenth::test::Rect;
using zenth::test::save_test_shot;
using zenth::test::Screenshot;
using zenth::test::wait_until;

// Positions inside the 1280 x 720 window: the second text channel in the sidebar, the channel
// composer.
constexpr int ROW_X = 50, CHANNEL2_Y = 127;
constexpr int COMPOSER_X = 640, COMPOSER_Y = 690;
// The voice panel at the bottom of the sidebar, inside the sidebar's borders, where "Soundboard" is
// the right half of a line.
const Rect VOICE_PANEL{14, 420, 242, 715};
// The soundboard popup opens to the right of the pointer on that button, over the button itself:
// what changes right of x = 195 is the popup (left of it the panel's session clock ticks).
const Rect POPUP_SIDE{195, 0, ClientWindow::WIDTH, ClientWindow::HEIGHT};

// Whether the file holds `samples` in order, silence aside. A device whose queue runs dry between
// two frames plays silence (zeros) there: frames of a sanitized build on a loaded machine can take a
// few hundred milliseconds, longer than the ~100 ms the mixers keep queued, so zeros are left out of
// both before comparing. (That the queue does not run dry at the frame spacing of a normal build,
// focused or not, is the mixer tests' part, through the same driver.)
bool holds_sound(const std::string& path, const std::vector<int16_t>& samples) {
    std::vector<int16_t> wanted;
    for (int16_t v : samples)
        if (v != 0) wanted.push_back(v);
    const std::vector<uint8_t> bytes = zenth::test::sounds::read_file(path);
    std::vector<int16_t> file;
    file.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        int16_t v;
        std::memcpy(&v, bytes.data() + i, 2);
        if (v != 0) file.push_back(v);
    }
    return !wanted.empty() && std::search(file.begin(), file.end(), wanted.begin(), wanted.end()) != file.end();
}

struct Side {
    explicit Side(std::string n) : name(std::move(n)) {}
    std::string name;
    zenth::test::TempDir dir;
    zenth::test::XvfbServer xvfb{1280, 800};
    std::unique_ptr<ClientWindow> window;
    std::string speaker() const { return dir.file("speaker.raw"); }
    void start(uint16_t port) {
        // Silence held back by the noise gate: nobody speaks, the speaker files hold only sounds.
        zenth::test::voice::write_s16(dir.file("mic.raw"), std::vector<int16_t>(48000 * 200, 0));
        zenth::test::write_file(dir.file("vyn_settings.ini"),
                                "voice_mode=0\nnotification_sounds=1\nnoise_gate_threshold=0.01\nseen_welcome_toast=1\n");
        window = std::make_unique<ClientWindow>(
            xvfb.display(), dir.path().string(), port,
            std::vector<std::string>{"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILEIN=" + dir.file("mic.raw"),
                                     "SDL_DISKAUDIOFILE=" + speaker()});
    }
    std::string xdotool(const std::string& args) const {
        return zenth::test::voice::run_command("DISPLAY=" + xvfb.display() + " xdotool " + args + " 2>/dev/null").output;
    }
};

TEST(SoundboardWindow, UploadClickHearAndToneWhileUnfocused) {
    if (!zenth::test::voice::have_tool("sox --version") || !zenth::test::voice::have_tool("xdotool --version")) {
        GTEST_SKIP() << "sox and xdotool are needed";
    }
    zenth::peer::TestServer server{zenth::peer::voice_server(zenth::peer::alice_and_bob().users, 1)};
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.set_rights("alice", static_cast<uint64_t>(Permission::ManageSoundboard), false));

    // The sound: half a second of 1 kHz, made by sox; the fake chooser returns it.
    zenth::test::TempDir files;
    const std::string wav = files.file("airhorn.wav");
    ASSERT_EQ(zenth::test::voice::run_command("sox -n -r 48000 -b 16 -c 1 " + wav + " synth 0.5 sine 1000 vol 0.5").status, 0);
    std::vector<int16_t> sound;
    ASSERT_TRUE(decode_wav_mono48k(zenth::test::sounds::read_file(wav), sound));
    zenth::test::FakePrograms fakes;
    fakes.add_recording("zenity", wav + "\n");

    Side alice{"alice"}, bob{"bob"};
    ASSERT_TRUE(alice.xvfb.ok() && bob.xvfb.ok());
    alice.start(server.port());
    bob.start(server.port());
    ASSERT_TRUE(log_in_window(*alice.window, server, "alice", "alicepass1", 1, 0ms));
    ASSERT_TRUE(log_in_window(*bob.window, server, "bob", "bobpass123", 2, 0ms));

    uint32_t voice = 0, second_text = 0;
    for (const ChannelInfo& c : server.channels()) {
        if (c.kind == 1 && voice == 0) voice = c.id;
        if (c.kind == 0 && c.name == "channel-2") second_text = c.id;
    }
    ASSERT_NE(voice, 0u);
    ASSERT_NE(second_text, 0u);
    auto members = [&] {
        const auto v = server.voice_state();
        auto it = v.channels.find(voice);
        return it == v.channels.end() ? size_t{0} : it->second.members.size();
    };
    // A click the server never heard of (a loaded machine drops the odd synthetic click) is given
    // again; one that reached it is not, since a second click on the voice row would leave.
    auto click_for_request = [&](ClientWindow& c, int x, int y, MessageType type) {
        const uint64_t seq = server.log().last_seq();
        return c.click_until(x, y, [&](const Screenshot&) { return server.log().wait_for(to_u16(type), 0ms, seq).has_value(); });
    };
    ASSERT_TRUE(click_for_request(*alice.window, ClientWindow::VOICE_ROW_X, ClientWindow::VOICE_ROW_Y, MessageType::VoiceJoinRequest)) << alice.window->log();
    ASSERT_TRUE(wait_until([&] { return members() == 1; }, 30000ms)) << alice.window->log();
    ASSERT_TRUE(click_for_request(*bob.window, ClientWindow::VOICE_ROW_X, ClientWindow::VOICE_ROW_Y, MessageType::VoiceJoinRequest)) << bob.window->log();
    ASSERT_TRUE(wait_until([&] { return members() == 2; }, 30000ms)) << bob.window->log();

    // Alice opens the soundboard from the voice panel: its "Soundboard" button is the right half of
    // the line under the transmission line; the popup is what appears.
    // The panel's lines settle once both members are listed.
    alice.window->wait_for_shot([&](const Screenshot& s) { return bands(s, VOICE_PANEL).size() >= 5; });
    Screenshot before = alice.window->shot();
    save_test_shot(before, "soundboard_voice_panel.png");
    const std::vector<Rect> panel_lines = bands(before, VOICE_PANEL);
    ASSERT_GE(panel_lines.size(), 3u) << describe(panel_lines);
    Rect popup;
    auto popup_open = [&](const Screenshot& s) {
        popup = changed(before, s, POPUP_SIDE);
        return popup.x1 - popup.x0 > 300 && popup.y1 - popup.y0 > 60;
    };
    // The line of "Share Screen" and "Soundboard": the third from the panel's bottom ("Settings" and
    // "Disconnect" are last, the separator above them is no line).
    const Rect sound_line = panel_lines[panel_lines.size() - 2];
    ASSERT_TRUE(alice.window->click_until(190, sound_line.cy(), popup_open)) << "no soundboard popup\n" << describe(panel_lines);
    Screenshot opened = alice.window->shot();
    popup_open(opened);
    save_test_shot(opened, "soundboard_empty.png");

    // "+ Upload Sound" is its last line; the form it opens adds lines (name, emoji, chooser), and
    // "Choose Audio File..." (with "Cancel" beside it) stands above the form's last line (the formats).
    const std::vector<Rect> empty_lines = bands(opened, popup);
    ASSERT_GE(empty_lines.size(), 3u) << describe(empty_lines);
    ASSERT_TRUE(alice.window->click_until(popup.x0 + 40, empty_lines.back().cy(), [&](const Screenshot& s) {
        return bands(s, popup).size() >= empty_lines.size() + 2;
    })) << "no upload form";
    const Screenshot form = alice.window->shot();
    save_test_shot(form, "soundboard_upload_form.png");
    const std::vector<Rect> form_lines = bands(form, popup);
    alice.window->click(popup.x0 + 60, form_lines[form_lines.size() - 2].cy());
    ASSERT_TRUE(wait_until([&] { return fakes.calls("zenity").size() == 1; })) << alice.window->log();
    ASSERT_TRUE(wait_until([&] { return server.sounds().size() == 1; }, 30000ms)) << alice.window->log();
    const auto chooser = fakes.calls("zenity")[0];
    EXPECT_NE(std::find(chooser.begin(), chooser.end(), "--title=Select Audio File"), chooser.end());
    const SoundInfo registered = server.sounds()[0];
    EXPECT_EQ(registered.name, "airhorn") << "the file's stem";
    EXPECT_FLOAT_EQ(registered.duration_seconds, 0.5f);

    // The grid shows it: the first line of the popup as tall as its 40 px cell.
    Rect cell;
    ASSERT_TRUE(alice.window->wait_for_shot([&](const Screenshot& s) {
        for (const Rect& line : bands(s, popup)) {
            if (line.y1 - line.y0 < 30) continue;
            cell = line;
            return true;
        }
        return false;
    })) << "no sound in the grid: " << describe(bands(alice.window->shot(), popup));
    save_test_shot(alice.window->shot(), "soundboard_with_sound.png");

    // Her click plays it for both.
    alice.window->click(popup.x0 + 8 + 20, cell.cy());
    ASSERT_TRUE(wait_until([&] { return server.sound_plays().size() == 1; })) << alice.window->log();
    EXPECT_EQ(server.sound_plays()[0], std::make_pair(*server.user_id("alice"), registered.sound_id));
    EXPECT_TRUE(wait_until([&] { return holds_sound(alice.speaker(), sound); }, 30000ms)) << alice.window->log();
    EXPECT_TRUE(wait_until([&] { return holds_sound(bob.speaker(), sound); }, 30000ms)) << bob.window->log();
    alice.window->key("Escape");

    // Alice's window loses the keyboard, as when a person switches to another program: the
    // pointer leaves it and the keyboard goes to the screen's root window. Her client then draws
    // frames far apart.
    const std::string client_windows = alice.xdotool("search --name Vyn");
    ASSERT_FALSE(client_windows.empty());
    alice.xdotool("mousemove 1275 795");
    const std::string where = alice.xdotool("getmouselocation --shell");
    const size_t at = where.find("WINDOW=");
    ASSERT_NE(at, std::string::npos) << where;
    const std::string root = where.substr(at + 7, where.find('\n', at) - at - 7);
    ASSERT_TRUE(wait_until([&] {
        alice.xdotool("windowfocus " + root);
        const std::string focused = alice.xdotool("getwindowfocus");
        const std::string first = focused.substr(0, focused.find('\n'));
        return first.empty() || client_windows.find(first) == std::string::npos;
    })) << "the client keeps the focus";

    // Bob writes in channel-2, which alice is not looking at.
    ASSERT_TRUE(click_for_request(*bob.window, ROW_X, CHANNEL2_Y, MessageType::ChannelOpenRequest)) << bob.window->log();
    bob.window->click_into_field(COMPOSER_X, COMPOSER_Y);  // false when it already has the keyboard
    bob.window->type("ping from bob");
    bob.window->key("Return");
    ASSERT_TRUE(wait_until([&] { return !server.channel_messages(second_text).empty(); })) << bob.window->log();
    std::vector<int16_t> tone = notification_tone(0);
    for (int16_t& v : tone) v = static_cast<int16_t>(static_cast<float>(v) * 0.5f);  // notification_volume
    EXPECT_TRUE(wait_until([&] { return holds_sound(alice.speaker(), tone); }, 30000ms)) << alice.window->log();
    save_test_shot(alice.window->shot(), "soundboard_tone_unfocused.png");
}

}  // namespace
}  // namespace zenth::client::test
