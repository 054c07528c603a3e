// A user drops a file on the running client's window (SDL_DROPFILE in its event queue, on a private
// Xvfb): the toast shows, the file reaches the test server and its message appears in the channel.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "client/app/app.hpp"
#include "shared/crypto/hashes.hpp"
#include "tests/client/app/session_login.hpp"
#include "tests/client/media/image_fixtures.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/keyring_session.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

using namespace std::chrono_literals;

void push_drop(Uint32 type, const std::string& file = "") {
    SDL_Event e{};
    e.type = type;
    e.drop.type = type;
    e.drop.file = file.empty() ? nullptr : SDL_strdup(file.c_str());
    SDL_PushEvent(&e);
}

TEST(UploadWindow, ADroppedFileIsUploadedAndPosted) {
    zenth::test::XvfbServer x;
    ASSERT_TRUE(x.ok());
    zenth::test::TempDir dir, files;
    ASSERT_FALSE(magick(files, "-size 160x120 plasma:fractal -seed 7", "dropped.png").empty());
    const std::string path = files.file("dropped.png");
    const std::vector<uint8_t> picture = bytes_of(path);
    const int code = zenth::test::run_in_child(
        [&] {
            // The server runs in the child too: its threads do not survive a fork.
            peer::ServerOptions options;
            options.users = {{"alice", "secret"}};
            peer::TestServer server(options);
            ASSERT_TRUE(server.start());
            ASSERT_EQ(chdir(dir.path().c_str()), 0);
            App app;
            char arg0[] = "vyn_client";
            char* argv[] = {arg0, nullptr};
            ASSERT_TRUE(app.init(1, argv));
            zenth::test::expect_sdl_video_driver_x11();
            AppState& s = app.state;
            auto frame = [&] {
                app.process_events();
                app.focused = true;
                app.update();
                app.render();
            };
            ASSERT_EQ(log_in_app(app, server.port(), server.fingerprint(), "alice", "secret"), "");
            ASSERT_TRUE(zenth::test::wait_until([&] {
                frame();
                return !s.channels.empty();
            }, 30s));
            if (s.current_channel_id == 0) s.current_channel_id = s.channels[0].id;
            for (int i = 0; i < 5; ++i) frame();

            push_drop(SDL_DROPBEGIN);
            push_drop(SDL_DROPFILE, path);
            push_drop(SDL_DROPCOMPLETE);
            frame();
            ASSERT_FALSE(s.toasts.empty());
            EXPECT_EQ(s.toasts.back().text, "Uploading dropped.png...");
            const uint32_t channel = s.current_channel_id;
            auto posted = [&] {
                for (const TextMessageBroadcast& m : s.channel_messages[channel])
                    for (const MessageAttachment& a : m.attachments)
                        if (a.file_name == "dropped.png") return true;
                return false;
            };
            ASSERT_TRUE(zenth::test::wait_until([&] {
                frame();
                return posted();
            }, 60s));
            // The picture is drawn from the sender's own copy; a few frames let it reach its texture.
            for (int i = 0; i < 30; ++i) {
                frame();
                SDL_Delay(10);
            }
            const auto shot = zenth::test::take_screenshot(x.display());
            zenth::test::save_test_shot(shot, "upload_drop.png");
            app.shutdown();
            // The server holds the file as it was dropped.
            auto stored = server.media_file(9001);
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(stored->file_name, "dropped.png");
            EXPECT_EQ(stored->mime_type, "image/png");
            EXPECT_EQ(stored->bytes, picture);
        },
        {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}, {"SDL_VIDEODRIVER", std::nullopt}}, 120000);
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace zenth::client::test
