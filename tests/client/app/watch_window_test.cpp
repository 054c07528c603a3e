// Watching another user's stream as a user does: bob's vyn_client (a copy in a private folder, with
// the fake vyn_video_player beside it) on a private Xvfb, in a voice channel of the test server;
// alice, a raw client in the same channel, shares a VP8 testsrc2 clip and a 440 Hz tone through the
// server's relay. Bob clicks "Watch": the player starts with the exact command line, what it
// receives reassembles into a stream ffprobe decodes and audio opusdec decodes to the tone; a
// restarted share is watched again by the same player; the player's exit shows "Stream viewer
// closed" and ends the watch on the server. Screenshots stay in <build>/test-output/.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "client/ui/theme.hpp"
#include "client/voice/media_packet.hpp"
#include "client/voice/video_fragment.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "shared/protocol/messages.hpp"
#include "shared/util/opus_codec.hpp"
#include "shared/util/udp_socket.hpp"
#include "tests/client/app/fake_player.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/peer/media_relay.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/test_streams.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/ogg_opus.hpp"
#include "tests/support/temp_dir.hpp"

#include <opus/opus.h>

namespace zenth::client::test {
namespace {

using namespace std::chrono_literals;
using zenth::peer::RawClient;
using zenth::test::ClientWindow;
using zenth::test::log_in_window;
using zenth::test::save_test_shot;
using zenth::test::Screenshot;
using zenth::test::wait_until;
using zenth::test::voice::run_command;

// The "Watch" button: the lowest row of the sidebar holding a short run of the accent button colour
// of one of the theme presets, right of a streamer's name.
bool find_watch_button(const Screenshot& s, int& x, int& y) {
    // The built-in themes' accent button as drawn (made readable under the theme's text), at rest
    // and hovered.
    auto rgb = [](const ImVec4& c) {
        return std::array<int, 3>{static_cast<int>(c.x * 255.0f + 0.5f), static_cast<int>(c.y * 255.0f + 0.5f),
                                  static_cast<int>(c.z * 255.0f + 0.5f)};
    };
    std::vector<std::array<int, 3>> colours;
    for (const zenth::client::Theme& theme :
         {zenth::client::Theme::dark(), zenth::client::Theme::light(), zenth::client::Theme::ostra()}) {
        colours.push_back(rgb(theme.color(zenth::client::ThemeAccentButton)));
        colours.push_back(rgb(theme.color(zenth::client::ThemeAccentButtonHovered)));
    }
    auto accent = [&](int px, int py) {
        const uint8_t* p = s.rgb.data() + (static_cast<size_t>(py) * s.width + px) * 3;
        for (const auto& c : colours) {
            if (std::abs(p[0] - c[0]) <= 4 && std::abs(p[1] - c[1]) <= 4 && std::abs(p[2] - c[2]) <= 4) return true;
        }
        return false;
    };
    for (int py = std::min(s.height, 719) - 1; py > 300; --py) {
        int first = -1, count = 0;
        for (int px = 0; px < std::min(s.width, 300); ++px) {
            if (!accent(px, py)) continue;
            if (first < 0) first = px;
            ++count;
        }
        // A button after the streamer's name, not the level meter that starts at the panel's edge.
        if (count >= 20 && count <= 80 && first >= 60) {
            x = first + count / 2;
            y = py - 4;  // a few rows up from the button's lower edge
            return true;
        }
    }
    return false;
}

// Alice in the voice channel on her own UDP socket registered with the relay, sending a share.
struct Streamer {
    RawClient tcp;
    VoiceJoinResponse join;
    std::vector<uint8_t> key;
    UDPSocket socket;
    uint16_t relay_port = 0;
    uint32_t channel = 0;
    uint32_t video_sequence = 0, audio_sequence = 0;

    void take_keys(std::chrono::milliseconds wait) {
        while (auto f = tcp.wait_for(to_u16(MessageType::VoiceKeyBroadcast), wait)) {
            const auto k = zenth::peer::decoded<VoiceKeyBroadcast>(*f);
            key = aead_open(derive_voice_transport_key(join.voice_token.data()), k.sealed_key,
                            voice_key_aad(k.channel_id, k.key_epoch));
            wait = 500ms;
        }
    }
    void register_endpoint() {
        socket.bind(0);
        std::vector<uint8_t> registration(28, 0);
        MediaPacketHeader h;
        h.token = join.voice_token;
        h.channel_id = channel;
        h.write(registration.data());
        socket.send_to(registration.data(), registration.size(), "127.0.0.1", relay_port);
    }
    StartVideoStreamResponse start() {
        return zenth::peer::answer<StartVideoStreamResponse>(
            tcp, to_u16(MessageType::StartVideoStreamRequest),
            zenth::peer::payload_of(StartVideoStreamRequest{channel, 320, 240, 15, true, 0}),
            to_u16(MessageType::StartVideoStreamResponse));
    }
    void send_frame(const std::array<uint8_t, 16>& token, uint32_t number, const std::vector<uint8_t>& frame) {
        const uint16_t count = static_cast<uint16_t>(video_fragment_count(frame.size()));
        for (uint16_t i = 0; i < count; ++i) {
            const size_t at = static_cast<size_t>(i) * kVideoFragmentPayload;
            const uint16_t n = static_cast<uint16_t>(std::min(kVideoFragmentPayload, frame.size() - at));
            uint8_t d[kMaxVideoDatagram];
            const size_t size = seal_video_fragment(key.data(), key.size(), token, channel, video_sequence++,
                                                    VideoFragmentHeader{number, i, count, n, 0}, frame.data() + at, d,
                                                    sizeof d);
            socket.send_to(d, size, "127.0.0.1", relay_port);
        }
    }
    void send_audio(const std::array<uint8_t, 16>& token, const uint8_t* opus, size_t length) {
        MediaPacketHeader h;
        h.token = token;
        h.channel_id = channel;
        h.sequence = audio_sequence++;
        h.kind = static_cast<uint8_t>(MediaPacketKind::ScreenAudio);
        uint8_t d[1600];
        const size_t size = seal_media_datagram(h, key.data(), opus, length, d, sizeof d);
        socket.send_to(d, size, "127.0.0.1", relay_port);
    }
};

// The watched stream as the player received it: complete frames by number, and the Opus packets.
struct Received {
    std::map<uint32_t, std::vector<uint8_t>> frames;
    std::vector<std::vector<uint8_t>> audio;
    size_t video_datagrams = 0;
};
Received reassemble(const std::vector<std::vector<uint8_t>>& datagrams, const std::array<uint8_t, 16>& token) {
    struct Parts {
        uint16_t count = 0;
        std::map<uint16_t, std::vector<uint8_t>> pieces;
    };
    std::map<uint32_t, Parts> parts;
    Received r;
    for (const auto& d : datagrams) {
        if (d.size() < 28) continue;
        const MediaPacketHeader h = MediaPacketHeader::read(d.data());
        if (h.token != token) continue;
        if (h.kind == 4) {
            EXPECT_EQ(h.length, d.size() - 28) << "the header's length is the opened length";
            r.audio.emplace_back(d.begin() + 28, d.end());
            continue;
        }
        if (h.kind != 2 || d.size() < 40) continue;
        ++r.video_datagrams;
        const VideoFragmentHeader f = VideoFragmentHeader::read(d.data() + 28);
        if (f.payload_length != d.size() - 40) continue;
        Parts& p = parts[f.frame_number];
        p.count = f.fragment_count;
        p.pieces[f.fragment_index].assign(d.begin() + 40, d.end());
    }
    for (auto& [number, p] : parts) {
        if (p.pieces.size() != p.count) continue;
        std::vector<uint8_t> whole;
        for (auto& [i, piece] : p.pieces) whole.insert(whole.end(), piece.begin(), piece.end());
        r.frames[number] = std::move(whole);
    }
    return r;
}

TEST(WatchWindow, WatchThroughThePlayerReuseItAndCloseIt) {
    if (!zenth::test::voice::have_tool("xdotool --version") || !zenth::test::voice::have_tool("ffprobe -version") ||
        !zenth::test::voice::have_tool("opusdec --version") || !zenth::test::voice::have_tool("sox --version")) {
        GTEST_SKIP() << "xdotool, ffprobe, opusdec and sox are needed";
    }
    zenth::peer::TestServer server{zenth::peer::voice_server(zenth::peer::alice_and_bob().users, 2)};
    ASSERT_TRUE(server.start());
    uint32_t voice = 0;
    for (const ChannelInfo& c : server.channels())
        if (c.kind == 1 && voice == 0) voice = c.id;
    const uint32_t alice_id = *server.user_id("alice");
    auto members = [&] {
        const auto v = server.voice_state();
        auto it = v.channels.find(voice);
        return it == v.channels.end() ? size_t{0} : it->second.members.size();
    };

    // The clip alice shares, and her tone.
    zenth::test::TempDir media;
    const std::string clip = media.file("clip.ivf");
    ASSERT_TRUE(zenth::test::make_test_stream(clip, false, 320, 240, 30, 15));
    const std::vector<std::vector<uint8_t>> frames = zenth::test::read_packets(clip);
    ASSERT_EQ(frames.size(), 30u);
    OpusEncoderHandle encoder;
    ASSERT_TRUE(encoder.create(48000, 2, OPUS_APPLICATION_AUDIO));
    std::vector<std::vector<uint8_t>> opus;
    for (int block = 0; block < 50; ++block) {
        std::vector<int16_t> pcm(960 * 2);
        for (int i = 0; i < 960; ++i)
            pcm[2 * i] = pcm[2 * i + 1] =
                static_cast<int16_t>(9000 * std::sin(2 * M_PI * 440 * (block * 960 + i) / 48000.0));
        std::vector<uint8_t> packet(1500);
        packet.resize(encoder.encode(pcm.data(), 960, packet.data(), 1500));
        opus.push_back(std::move(packet));
    }

    // Bob's client: a copy of the program in a folder with the fake player beside it (never beside
    // the client that ./run.sh starts), its assets reached through a link.
    FakePlayerDir folder;
    const std::string program = folder.dir() + "/vyn_client";
    std::error_code ec;
    std::filesystem::create_hard_link(std::string(VYN_BINARY_DIR) + "/bin/vyn_client", program, ec);
    if (ec) std::filesystem::copy_file(std::string(VYN_BINARY_DIR) + "/bin/vyn_client", program);
    std::filesystem::create_directory_symlink(std::string(VYN_BINARY_DIR) + "/bin/assets", folder.dir() + "/assets");
    zenth::test::write_file(folder.dir() + "/vyn_settings.ini", "voice_mode=0\nnotification_sounds=0\n");
    zenth::test::XvfbServer x(1280, 800);
    ASSERT_TRUE(x.ok());
    ClientWindow bob(x.display(), folder.dir(), server.port(), {}, program);
    ASSERT_TRUE(log_in_window(bob, server, "bob", "bobpass123", 1));

    Streamer alice;
    alice.channel = voice;
    alice.relay_port = server.media_relay()->port();
    ASSERT_TRUE(zenth::peer::connect_and_log_in(alice.tcp, server.port(), "alice", "alicepass1"));
    ASSERT_TRUE(server.wait_for_logged_in_count(2, 30000ms)) << bob.log();

    // Bob joins the voice channel by its row, then alice joins and shares.
    ASSERT_TRUE(wait_until([&] {
        if (members() == 1) return true;
        bob.click(ClientWindow::VOICE_ROW_X, ClientWindow::VOICE_ROW_Y);
        return wait_until([&] { return members() == 1; }, 5000ms);
    }, 30000ms)) << bob.log();
    alice.join = zenth::peer::answer<VoiceJoinResponse>(alice.tcp, to_u16(MessageType::VoiceJoinRequest),
                                                        zenth::peer::payload_of(VoiceJoinRequest{voice}),
                                                        to_u16(MessageType::VoiceJoinResponse));
    ASSERT_TRUE(alice.join.accepted);
    alice.take_keys(3000ms);
    ASSERT_EQ(alice.key.size(), 32u);
    alice.register_endpoint();
    const StartVideoStreamResponse first = alice.start();
    ASSERT_TRUE(first.accepted) << first.error;

    // "Watch" in bob's voice panel.
    int wx = 0, wy = 0;
    ASSERT_TRUE(bob.wait_for_shot([&](const Screenshot& s) { return find_watch_button(s, wx, wy); }))
        << [&] {
               save_test_shot(bob.shot(), "watch_failed_no_watch_button.png");
               return bob.log();
           }();
    save_test_shot(bob.shot(), "watch_live_stream_listed.png");
    const std::string args_file = folder.dir() + "/player-50001.args";
    ASSERT_TRUE(wait_until([&] {
        if (std::filesystem::exists(args_file)) return true;
        // The button where it is drawn now, at rest (a click that was lost leaves the pointer over
        // it, and a loaded machine may still have been laying the panel out at the first look).
        bob.hover(640, 300);
        if (bob.wait_for_shot([&](const Screenshot& s) { return find_watch_button(s, wx, wy); }, 3000ms))
            bob.click(wx, wy);
        return wait_until([&] { return std::filesystem::exists(args_file); }, 5000ms);
    }, 40000ms)) << "watch requests at the server: "
                 << server.log().count_of_type(to_u16(MessageType::WatchVideoStreamRequest)) << "\n"
                 << [&] {
                        save_test_shot(bob.shot(), "watch_failed_click.png");
                        return bob.log();
                    }();
    bob.hover(640, 300);  // off the button, which is found by its colour at rest again below
    const std::vector<std::string> args = folder.args(50001);
    ASSERT_EQ(args.size(), 15u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 2), (std::vector<std::string>{"--port", "50001"}));
    EXPECT_EQ(args[2], "--parent-port");
    EXPECT_GT(std::atoi(args[3].c_str()), 0);
    EXPECT_EQ(std::vector<std::string>(args.begin() + 4, args.end()),
              (std::vector<std::string>{"--streamer-id", std::to_string(alice_id), "--width", "320", "--height", "240",
                                        "--username", "alice", "--has-audio", "--codec", "0"}));
    ASSERT_TRUE(wait_until([&] {
        const auto streams = server.voice_state().streams;
        auto it = streams.find(alice_id);
        return it != streams.end() && it->second.watchers.size() == 1;
    })) << "the watch reached the server";

    // Alice shares her clip at 15 frames and 50 audio blocks a second.
    auto share = [&](const std::array<uint8_t, 16>& token, size_t frame_count) {
        size_t audio = 0;
        for (size_t f = 0; f < frame_count; ++f) {
            alice.send_frame(token, static_cast<uint32_t>(f), frames[f]);
            for (int i = 0; i < 3 && audio < opus.size(); ++i, ++audio) {
                alice.send_audio(token, opus[audio].data(), opus[audio].size());
                std::this_thread::sleep_for(20ms);
            }
        }
    };
    share(first.stream_token, frames.size());
    Received got;
    ASSERT_TRUE(wait_until([&] {
        got = reassemble(folder.datagrams(50001), first.stream_token);
        return got.frames.size() == frames.size() && got.audio.size() == 50;
    })) << got.frames.size() << " frames, " << got.audio.size() << " audio packets\n" << bob.log();
    std::vector<std::vector<uint8_t>> in_order;
    for (auto& [n, f] : got.frames) in_order.push_back(f);
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(in_order[i], frames[i]) << "frame " << i;
    const std::string ivf = media.file("received.ivf");
    ASSERT_TRUE(zenth::test::write_vp8_ivf(ivf, in_order, 320, 240, 15));
    const auto probe = run_command("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                   "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " + ivf);
    EXPECT_EQ(probe.output, "vp8,320,240,30\n");
    const std::string ogg = media.file("received.opus");
    zenth::test::write_file(ogg, zenth::test::ogg_opus_file(got.audio, 2));
    const std::string wav = media.file("received.wav");
    ASSERT_EQ(run_command("opusdec --quiet " + ogg + " " + wav).status, 0);
    const auto stat = run_command("sox " + wav + " -n remix 1 trim 0.1 0.8 stat");
    const auto at = stat.output.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << stat.output;
    EXPECT_NEAR(std::atoi(stat.output.c_str() + at + 18), 440, 20) << stat.output;
    save_test_shot(bob.shot(), "watch_watching.png");

    // Alice restarts her share: bob's client watches the new stream by itself, with the same player.
    alice.tcp.send(to_u16(MessageType::StopVideoStreamRequest), zenth::peer::payload_of(StopVideoStreamRequest{voice}));
    std::this_thread::sleep_for(500ms);
    const StartVideoStreamResponse second = alice.start();
    ASSERT_TRUE(second.accepted);
    ASSERT_TRUE(wait_until([&] {
        const auto streams = server.voice_state().streams;
        auto it = streams.find(alice_id);
        return it != streams.end() && it->second.watchers.size() == 1;
    })) << bob.log();
    ASSERT_TRUE(wait_until([&] { return bob.log().find("Reusing player subprocess for user") != std::string::npos; }))
        << bob.log();
    share(second.stream_token, 5);
    ASSERT_TRUE(wait_until([&] { return reassemble(folder.datagrams(50001), second.stream_token).frames.size() == 5; }))
        << bob.log();
    EXPECT_FALSE(std::filesystem::exists(folder.dir() + "/player-50002.args")) << "no second player";

    // The player is closed: bob sees "Stream viewer closed" and the server's watch ends.
    folder.command(50001, "EXIT 0");
    // The toast is light grey text in the lower right, shown for a few seconds (its glyphs reach
    // about 150 on this background; the panels around it are brown and the version mark dim).
    Screenshot last;
    const bool toast = bob.wait_for_shot([&](const Screenshot& s) {
        last = s;
        int grey = 0;
        for (int py = 560; py < std::min(s.height, 720); ++py)
            for (int px = 900; px < std::min(s.width, 1280); ++px) {
                const uint8_t* p = s.rgb.data() + (static_cast<size_t>(py) * s.width + px) * 3;
                const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
                grey += high - low <= 8 && high >= 120;
            }
        return grey > 60;
    }, 10000ms);
    save_test_shot(last, "watch_viewer_closed.png");
    EXPECT_TRUE(toast) << "the toast";
    ASSERT_TRUE(wait_until([&] {
        const auto streams = server.voice_state().streams;
        auto it = streams.find(alice_id);
        return it != streams.end() && it->second.watchers.empty();
    })) << bob.log();
    EXPECT_NE(bob.log().find("[App] Video player subprocess exited for user"), std::string::npos);
    // Stopping watching ended the automatic re-watch: "Watch" is offered again.
    EXPECT_TRUE(bob.wait_for_shot([&](const Screenshot& s) { return find_watch_button(s, wx, wy); }));
    EXPECT_TRUE(bob.close_and_wait());
}

}  // namespace
}  // namespace zenth::client::test
