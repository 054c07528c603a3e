// Window test: alice and bob, each on a private Xvfb, in the channel "general" of one test server.
// Alice posts a link and both screens show the server's preview card; a PNG made by ImageMagick
// reaches bob, who widens it by dragging, opens it in the full-window viewer and closes it again; an
// animated GIF made by ImageMagick lands in the server's GIF library, where bob finds it through the
// GIF picker and posts it. In a second run alice attaches a picture with "+" through a fake zenity,
// and records a voice message from a sox tone fed to SDL's disk driver, which bob downloads and
// plays: his disk output carries the tone. In a third, she pastes with Ctrl+V a picture that xclip
// holds on the X clipboard. Screenshots are kept in test-output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "shared/util/subprocess.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/screen_regions.hpp"
#include "tests/support/command_output.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/fake_programs.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::log_in_window;
using zenth::test::save_test_shot;
using zenth::test::Screenshot;
using zenth::test::TempDir;
using zenth::test::wait_until;

// Positions inside the 1280 x 720 window: the channel composer's text box, its "GIF" button, and
// the GIF picker opens above it.
constexpr int COMPOSER_X = 640, COMPOSER_Y = 686;
constexpr int GIF_X = 1058, GIF_Y = 686;
constexpr int PLUS_X = 277, PLUS_Y = 686;
// The composer's menu (opened with the right button on the text box, drawn above it).
constexpr int RECORD_X = 712, RECORD_Y = 666;
// The recording bar's "Stop" and the preview bar's "Send", at the right end of the composer's row.
constexpr int STOP_X = 1038, STOP_Y = 688, SEND_X = 1027, SEND_Y = 688;
// Bob's row of the voice message under the picture: "Download Audio", then the audio bar's ">".
constexpr int DOWNLOAD_X = 370, DOWNLOAD_Y = 264, AUDIO_PLAY_X = 279, AUDIO_PLAY_Y = 272;

// Pixels of the window within `tolerance` of an RGB colour (0..255), in [x0, x1) x [y0, y1).
int count_colour(const Screenshot& s, int r, int g, int b, int tolerance, int x0 = 0, int y0 = 0, int x1 = -1,
                 int y1 = -1) {
    if (x1 < 0) x1 = s.width;
    if (y1 < 0) y1 = s.height;
    int n = 0;
    for (int y = y0; y < y1 && y < s.height; ++y)
        for (int x = x0; x < x1 && x < s.width; ++x) {
            const uint8_t* p = s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3;
            if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance)
                ++n;
        }
    return n;
}

// The bounding box of the pixels of one colour; empty when there are none.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool empty() const { return x1 < 0; }
    int width() const { return x1 - x0 + 1; }
};
Box colour_box(const Screenshot& s, int r, int g, int b, int tolerance) {
    Box box;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const uint8_t* p = s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3;
            if (std::abs(p[0] - r) > tolerance || std::abs(p[1] - g) > tolerance || std::abs(p[2] - b) > tolerance)
                continue;
            box.x0 = std::min(box.x0, x);
            box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x);
            box.y1 = std::max(box.y1, y);
        }
    return box;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// What a client played through SDL's disk driver (48 kHz, 16 bit; the media player's stereo): the
// span of its left channel that is not silent, and the frequency its zero crossings give.
struct ToneHeard {
    double seconds = 0, hz = 0;
};
ToneHeard tone_heard(const std::string& path) {
    const std::vector<uint8_t> bytes = read_bytes(path);
    std::vector<int16_t> left;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
        left.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
    size_t first = left.size(), last = 0;
    for (size_t i = 0; i < left.size(); ++i)
        if (std::abs(left[i]) > 1000) {
            first = std::min(first, i);
            last = i;
        }
    ToneHeard heard;
    if (first >= last) return heard;
    int crossings = 0;
    for (size_t i = first + 1; i <= last; ++i) crossings += (left[i - 1] < 0) != (left[i] < 0);
    heard.seconds = static_cast<double>(last - first) / 48000.0;
    heard.hz = crossings / 2.0 / heard.seconds;
    return heard;
}

// The audio bar (350 px wide, in the player's darker background) drawn where "Download Audio" was.
bool audio_bar_shown(const Screenshot& s) {
    return zenth::test::diff(zenth::test::px(s, AUDIO_PLAY_X + 320, AUDIO_PLAY_Y),
                             zenth::test::px(s, AUDIO_PLAY_X + 420, AUDIO_PLAY_Y)) > 12;
}

class AttachmentsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb_a_.ok() && xvfb_b_.ok()) << "Xvfb did not start";
        if (std::system("/usr/bin/convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is missing";
        // Fixtures made by ImageMagick: a 400 x 300 magenta PNG, a 120 x 90 orange preview picture
        // and an animated GIF of two 160 x 120 frames, green and blue.
        png_ = files_.file("magenta.png");
        preview_png_ = files_.file("preview.png");
        gif_ = files_.file("dance.gif");
        ASSERT_EQ(std::system(("/usr/bin/convert -size 400x300 xc:'#ff00ff' " + png_).c_str()), 0);
        ASSERT_EQ(std::system(("/usr/bin/convert -size 120x90 xc:'#ff8000' " + preview_png_).c_str()), 0);
        ASSERT_EQ(std::system(("/usr/bin/convert -delay 20 -size 160x120 xc:'#00ff00' xc:'#0000ff' -loop 0 " + gif_).c_str()),
                  0);
        peer::ServerOptions o;
        o.users = {peer::TestUser("alice", "alicepass1"), peer::TestUser("bob", "bobpass123")};
        LinkPreview p;
        p.url = "https://example.com/article";
        p.title = "An Example Article";
        p.description = "What the page says about itself.";
        p.site_name = "Example Site";
        p.image = read_bytes(preview_png_);
        o.link_previews = {p};
        o.media = {peer::PeerMediaFile{7001, "image/png", "magenta.png", read_bytes(png_), false, {}},
                   peer::PeerMediaFile{7002, "image/gif", "dance.gif", read_bytes(gif_), false, {}}};
        server_ = std::make_unique<peer::TestServer>(o);
        ASSERT_TRUE(server_->start());
        std::filesystem::create_directories(dir_a_.path());
        std::filesystem::create_directories(dir_b_.path());
    }

    // Alice in a, bob in b, both logged in and past the welcome splash.
    void log_in_both(ClientWindow& a, ClientWindow& b) {
        ASSERT_TRUE(log_in_window(a, *server_, "alice", "alicepass1", 1, 0ms));
        ASSERT_TRUE(log_in_window(b, *server_, "bob", "bobpass123", 2));
    }
    // The media id of a message in the channel whose one attachment has that name; 0 while none has.
    uint64_t posted_attachment(uint32_t channel, const std::string& file_name) const {
        for (const auto& m : server_->channel_messages(channel))
            if (m.attachments.size() == 1 && m.attachments[0].file_name == file_name) return m.attachments[0].media_id;
        return 0;
    }

    zenth::test::XvfbServer xvfb_a_{1280, 800};
    zenth::test::XvfbServer xvfb_b_{1280, 800};
    std::unique_ptr<peer::TestServer> server_;
    TempDir dir_a_, dir_b_, files_;
    std::string png_, preview_png_, gif_;
};

TEST_F(AttachmentsWindowTest, LinkPreviewPictureViewerAndGifPicker) {
    ClientWindow a(xvfb_a_.display(), dir_a_.path().string(), server_->port());
    ClientWindow b(xvfb_b_.display(), dir_b_.path().string(), server_->port());
    log_in_both(a, b);
    if (HasFatalFailure()) return;

    // 1. Alice posts a link: both ask the server once and draw its card with the orange picture.
    a.click(COMPOSER_X, COMPOSER_Y);
    a.type("read https://example.com/article please");
    a.key("Return");
    const auto card_shown = [](const Screenshot& s) {
        return count_colour(s, 80, 130, 220, 8) > 30 && count_colour(s, 255, 128, 0, 12) > 2000;
    };
    const bool a_card = a.wait_for_shot(card_shown);
    const bool b_card = b.wait_for_shot(card_shown);
    save_test_shot(a.shot(), "attach_a_link_preview.png");
    save_test_shot(b.shot(), "attach_b_link_preview.png");
    ASSERT_TRUE(a_card) << a.log();
    ASSERT_TRUE(b_card) << b.log();
    const auto asked = server_->link_preview_requests();
    ASSERT_EQ(asked.size(), 2u) << "one request per client";
    EXPECT_EQ(asked[0].url, "https://example.com/article");

    // 2. A PNG from alice reaches bob at the default width (1280 x 0.15 = 192 px).
    peer::SeededAttachmentPost post;
    post.author = "alice";
    post.text = "a picture";
    post.media_ids = {7001};
    ASSERT_NE(server_->post_attachments(post), 0u);
    const auto magenta = [](const Screenshot& s) { return colour_box(s, 255, 0, 255, 10); };
    const bool at_default = b.wait_for_shot([&](const Screenshot& s) { return magenta(s).width() == 192; });
    save_test_shot(b.shot(), "attach_b_picture.png");
    ASSERT_TRUE(at_default) << magenta(b.shot()).width() << "\n" << b.log();

    // Bob drags the picture 120 px wider.
    Box box = magenta(b.shot());
    b.drag(box.x0 + 100, box.y0 + 50, box.x0 + 220, box.y0 + 50, 12);
    ASSERT_TRUE(b.wait_for_shot([&](const Screenshot& s) { return magenta(s).width() > 260; })) << b.log();
    box = magenta(b.shot());
    save_test_shot(b.shot(), "attach_b_picture_wider.png");

    // The menu's "View Fullscreen" shows the picture whole (400 x 300, smaller than the window).
    b.right_click(box.x0 + 40, box.y0 + 40);
    std::this_thread::sleep_for(500ms);
    b.click(box.x0 + 40 + 40, box.y0 + 40 + 12);  // the menu's first item
    ASSERT_TRUE(b.wait_for_shot([&](const Screenshot& s) { return magenta(s).width() == 400; })) << b.log();
    save_test_shot(b.shot(), "attach_b_viewer.png");
    b.key("Escape");
    ASSERT_TRUE(b.wait_for_shot([&](const Screenshot& s) { return magenta(s).width() < 400; })) << b.log();

    // 3. Alice's GIF lands in the library; bob opens the picker, finds it and posts it.
    post.text = "dancing";
    post.media_ids = {7002};
    ASSERT_NE(server_->post_attachments(post), 0u);
    ASSERT_EQ(server_->gif_library().size(), 1u);
    const auto gif_shown = [](const Screenshot& s) {
        return count_colour(s, 0, 255, 0, 10) > 2000 || count_colour(s, 0, 0, 255, 10) > 2000;
    };
    ASSERT_TRUE(b.wait_for_shot(gif_shown)) << b.log();
    const size_t messages_before = server_->channel_messages(server_->channels().front().id).size();
    b.click(GIF_X, GIF_Y);
    ASSERT_TRUE(wait_until([&] { return !server_->gif_searches().empty(); })) << b.log();
    std::this_thread::sleep_for(1000ms);
    save_test_shot(b.shot(), "attach_b_gif_picker.png");
    // The first cell: the picker's grid starts below its header and search field.
    const Screenshot picker = b.shot();
    Box cells;
    for (int tries = 0; tries < 50 && cells.empty(); ++tries) {
        const Screenshot s = b.shot();
        // The picker's cell is the square crop of the GIF: look for green or blue above the composer.
        Box g = colour_box(s, 0, 255, 0, 10), bl = colour_box(s, 0, 0, 255, 10);
        for (const Box& c : {g, bl})
            if (!c.empty() && c.y1 < GIF_Y - 20 && c.width() < 140) cells = c;
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_FALSE(cells.empty()) << "no GIF cell in the picker";
    b.click((cells.x0 + cells.x1) / 2, (cells.y0 + cells.y1) / 2);
    ASSERT_TRUE(wait_until([&] {
        const auto all = server_->channel_messages(server_->channels().front().id);
        return all.size() > messages_before && all.back().attachments.size() == 1 &&
               all.back().attachments[0].media_id == 7002 && all.back().text.empty();
    })) << b.log();
    std::this_thread::sleep_for(1000ms);
    save_test_shot(b.shot(), "attach_b_gif_posted.png");
    save_test_shot(a.shot(), "attach_a_gif_posted.png");
    (void)picker;
}


// Alice attaches a picture with "+" (the desktop's chooser is a fake zenity naming a file made by
// ImageMagick) and it reaches bob; then she records a voice message from a microphone fed by SDL's
// disk driver with a sox tone, sends it from the preview bar, and bob plays it: his playback, also
// through the disk driver, carries the tone.
TEST_F(AttachmentsWindowTest, AttachWithPlusAndAVoiceMessageBobPlays) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    const std::string cyan = files_.file("cyan.png");
    ASSERT_EQ(std::system(("/usr/bin/convert -size 300x200 xc:'#00ffff' " + cyan).c_str()), 0);
    zenth::test::FakePrograms fakes;
    fakes.add_recording("zenity", cyan + "\n");
    // A 440 Hz tone as alice's microphone (48 kHz mono, 16 bit: the recorder's format); what each
    // client plays goes to a file of its own.
    const std::string tone = files_.file("tone.raw"), a_out = files_.file("a_out.raw"), b_out = files_.file("b_out.raw");
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 -e signed-integer " + tone + " synth 20 sine 440 vol 0.5").c_str()),
              0);
    ClientWindow a(xvfb_a_.display(), dir_a_.path().string(), server_->port(),
                   {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILEIN=" + tone, "SDL_DISKAUDIOFILE=" + a_out});
    ClientWindow b(xvfb_b_.display(), dir_b_.path().string(), server_->port(),
                   {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + b_out});
    log_in_both(a, b);
    if (HasFatalFailure()) return;
    const uint32_t general = server_->channels().front().id;

    // 1. "+": the chooser names the PNG, it is uploaded and posted, and bob sees it.
    const auto cyan_box = [](const Screenshot& s) { return colour_box(s, 0, 255, 255, 10); };
    for (int i = 0; i < 3 && fakes.calls("zenity").empty(); ++i) {
        a.click(PLUS_X, PLUS_Y);
        wait_until([&] { return !fakes.calls("zenity").empty(); }, 6000ms);
    }
    ASSERT_EQ(fakes.calls("zenity").size(), 1u) << a.log();
    ASSERT_TRUE(wait_until([&] { return posted_attachment(general, "cyan.png") != 0; }, 30000ms)) << a.log();
    const bool b_cyan = b.wait_for_shot([&](const Screenshot& s) { return cyan_box(s).width() == 192; });
    save_test_shot(a.shot(), "attach_a_plus.png");
    save_test_shot(b.shot(), "attach_b_plus.png");
    ASSERT_TRUE(b_cyan) << cyan_box(b.shot()).width() << "\n" << b.log();

    // 2. The composer's menu: "Record voice message".
    const Screenshot before_menu = a.shot();
    ASSERT_TRUE(a.click_until(COMPOSER_X, COMPOSER_Y, [&](const Screenshot& s) { return s.rgb != before_menu.rgb; }, 3))
        << a.log();
    std::this_thread::sleep_for(500ms);
    save_test_shot(a.shot(), "attach_a_tools.png");
    // The recording bar replaces the composer's row; its red "Stop" ends the recording. The red is
    // darkened where the theme's light text would not read on it: any strong red counts.
    const auto stop_shown = [](const Screenshot& s) {
        int red = 0;
        for (int y = STOP_Y - 6; y < STOP_Y + 6 && y < s.height; ++y)
            for (int x = STOP_X - 20; x < STOP_X + 20 && x < s.width; ++x) {
                const uint8_t* p = s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3;
                red += p[0] >= 100 && p[0] > 3 * p[1] && p[0] > 3 * p[2];
            }
        return red > 100;
    };
    ASSERT_TRUE(a.click_until(RECORD_X, RECORD_Y, stop_shown, 1, 2)) << a.log();
    std::this_thread::sleep_for(3000ms);  // about three seconds of the tone
    save_test_shot(a.shot(), "attach_a_recording.png");
    ASSERT_TRUE(a.click_until(STOP_X, STOP_Y, [&](const Screenshot& s) { return !stop_shown(s); })) << a.log();
    std::this_thread::sleep_for(500ms);
    save_test_shot(a.shot(), "attach_a_preview.png");
    uint64_t voice_id = 0;
    const auto voice_posted = [&] { return (voice_id = posted_attachment(general, "voice_message.wav")) != 0; };
    for (int i = 0; i < 3 && !voice_posted(); ++i) {
        a.click(SEND_X, SEND_Y);
        wait_until(voice_posted, 10000ms);
    }
    ASSERT_NE(voice_id, 0u) << a.log();
    // Stored as a 16-bit mono WAV at 48 kHz of about the three seconds recorded.
    const auto stored = server_->media_file(voice_id);
    ASSERT_TRUE(stored);
    ASSERT_GT(stored->bytes.size(), 44u);
    EXPECT_EQ(std::string(stored->bytes.begin(), stored->bytes.begin() + 4), "RIFF");
    EXPECT_EQ(stored->mime_type, "audio/wav");
    const double recorded = static_cast<double>(stored->bytes.size() - 44) / (48000 * 2);
    EXPECT_GT(recorded, 2.5);
    EXPECT_LT(recorded, 30.0);
    std::this_thread::sleep_for(2000ms);
    save_test_shot(a.shot(), "attach_a_voice_sent.png");
    save_test_shot(b.shot(), "attach_b_voice.png");
    const Screenshot before_download = b.shot();
    ASSERT_TRUE(b.click_until(DOWNLOAD_X, DOWNLOAD_Y, [&](const Screenshot& s) {
        return s.rgb != before_download.rgb;
    })) << b.log();
    std::this_thread::sleep_for(2000ms);
    save_test_shot(b.shot(), "attach_b_voice_downloaded.png");
    ASSERT_TRUE(b.wait_for_shot([](const Screenshot& s) { return audio_bar_shown(s); })) << b.log();
    save_test_shot(b.shot(), "attach_b_voice_downloaded.png");
    // ">" plays it: bob's output carries alice's tone, as long as she recorded it.
    ToneHeard heard;
    for (int i = 0; i < 3 && heard.seconds < 1.0; ++i) {
        b.click(AUDIO_PLAY_X, AUDIO_PLAY_Y);
        wait_until([&] {
            heard = tone_heard(b_out);
            return heard.seconds >= 2.0;
        }, 10000ms);
    }
    save_test_shot(b.shot(), "attach_b_voice_played.png");
    EXPECT_GE(heard.seconds, 2.0) << b.log();
    EXPECT_LT(heard.seconds, recorded + 0.5) << "longer than the recording";
    EXPECT_NEAR(heard.hz, 440.0, 20.0) << heard.seconds << " s heard";
}

// Alice copies a picture in another program (xclip owns the X clipboard with it as image/png) and
// presses Ctrl+V in the composer: the picture is uploaded as "clipboard_image.png" and posted, and
// the status line says so.
TEST_F(AttachmentsWindowTest, CtrlVPastesAClipboardImage) {
    const std::string green = files_.file("green.png");
    ASSERT_EQ(std::system(("/usr/bin/convert -size 240x160 xc:'#00c000' " + green).c_str()), 0);
    ClientWindow a(xvfb_a_.display(), dir_a_.path().string(), server_->port());
    ASSERT_TRUE(log_in_window(a, *server_, "alice", "alicepass1", 1));
    const uint32_t general = server_->channels().front().id;

    // xclip in the foreground (-quiet) holds the selection until it is stopped.
    Subprocess owner;
    ASSERT_TRUE(owner.spawn_detached("env", {"DISPLAY=" + xvfb_a_.display(), "xclip", "-quiet", "-selection", "clipboard",
                                             "-t", "image/png", "-i", green}));
    ASSERT_TRUE(wait_until([&] {
        return zenth::test::command_output("DISPLAY=" + xvfb_a_.display() +
                                           " timeout 5 xclip -o -selection clipboard -t TARGETS 2>/dev/null")
                   .find("image/png") != std::string::npos;
    }, 10000ms)) << "xclip never offered the picture";

    uint64_t media_id = 0;
    const auto pasted = [&] { return (media_id = posted_attachment(general, "clipboard_image.png")) != 0; };
    // A click or key lost on a loaded machine is given again; a paste that arrived is never repeated.
    for (int i = 0; i < 3 && !pasted(); ++i) {
        a.click(COMPOSER_X, COMPOSER_Y);
        a.key("ctrl+v");
        wait_until(pasted, 10000ms);
    }
    save_test_shot(a.shot(), "attach_a_clipboard_paste.png");
    ASSERT_NE(media_id, 0u) << a.log();
    const auto stored = server_->media_file(media_id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->mime_type, "image/png");
    EXPECT_EQ(stored->bytes, read_bytes(green)) << "the clipboard's PNG, unchanged";
    // The posted picture shows in alice's channel.
    const bool shown = a.wait_for_shot([](const Screenshot& s) { return count_colour(s, 0, 192, 0, 10) > 2000; });
    save_test_shot(a.shot(), "attach_a_clipboard_posted.png");
    EXPECT_TRUE(shown) << a.log();
    owner.stop();
}

}  // namespace
}  // namespace zenth::client
