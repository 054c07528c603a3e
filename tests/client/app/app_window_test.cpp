// The client as a program and App with a real window, each on a private Xvfb.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "client/app/app.hpp"
#include "shared/util/subprocess.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/keyring_session.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

using namespace std::chrono_literals;
using zenth::test::read_file;
using zenth::test::start_client;
using zenth::test::TempDir;
using zenth::test::wait_until;

const std::string TITLE = "Vyn v1.3.0";

// Counts completed writes of one file name in a folder (written in place or renamed into place).
class WriteCounter {
public:
    WriteCounter(const std::string& dir, std::string name) : name_(std::move(name)) {
        fd_ = inotify_init1(IN_NONBLOCK);
        if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~WriteCounter() {
        if (fd_ >= 0) close(fd_);
    }
    int count() {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t off = 0; off < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
                if (ev->len > 0 && name_ == ev->name) ++count_;
                off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
        return count_;
    }

private:
    int fd_ = -1;
    std::string name_;
    int count_ = 0;
};

// Waits for the child to end; its exit code, or -1 after the deadline.
int wait_exit(Subprocess& p, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (p.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(20ms);
    }
    return p.exit_code();
}

// The Ostra preset's window background, the default theme's first colour.
constexpr uint8_t BG_R = 33, BG_G = 23, BG_B = 18;

bool looks_drawn(const zenth::test::Screenshot& shot) {
    // The window covers most of the screen in its background colour and shows text on it.
    return !shot.empty() && shot.share_of_color(BG_R, BG_G, BG_B, 3) > 0.5 && shot.distinct_colors() > 20;
}

TEST(ClientProgram, StartsDrawsAndExitsCleanlyOnWindowClose) {
    zenth::test::XvfbServer x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir dir;
    WriteCounter settings_writes(dir.path().string(), "vyn_settings.ini");

    Subprocess client;
    ASSERT_TRUE(start_client(client, dir.path().string(), {"DISPLAY=" + x.display()}));
    const std::string log = dir.file("vyn_client.log");
    ASSERT_TRUE(wait_until([&] { return read_file(log).find("[App] Initialized") != std::string::npos; }, 30s))
        << read_file(log);

    zenth::test::Screenshot shot;
    ASSERT_TRUE(wait_until(
        [&] {
            shot = zenth::test::take_screenshot(x.display());
            return looks_drawn(shot);
        },
        20s))
        << "the window was not drawn; colours: " << shot.distinct_colors();
    shot.save_png(std::string(VYN_BINARY_DIR) + "/client_window_test.png");
    EXPECT_NE(zenth::test::find_window(x.display(), TITLE), 0u);

    ASSERT_TRUE(zenth::test::request_window_close(x.display(), TITLE));
    EXPECT_EQ(wait_exit(client, 30s), 0) << read_file(log);
    EXPECT_EQ(settings_writes.count(), 1) << "shutdown saves the settings exactly once";
    const std::string text = read_file(log);
    EXPECT_NE(text.find("[EmojiAtlas] Loaded 32 builtin emojis"), std::string::npos) << text;
    EXPECT_NE(text.find("[App] Loaded monospace font: assets/fonts/JetBrainsMono-Regular.ttf"), std::string::npos);
    EXPECT_EQ(text.find("Could not load"), std::string::npos) << text;
    EXPECT_EQ(text.find("LeakSanitizer"), std::string::npos) << text;
    EXPECT_NE(read_file(dir.file("vyn_settings.ini")).find("window_width=1280"), std::string::npos);
}

TEST(ClientProgram, WithoutDisplayStartUpFailsWithExitCode1) {
    TempDir dir;
    Subprocess client;
    ASSERT_TRUE(start_client(client, dir.path().string(), {}));
    EXPECT_EQ(wait_exit(client, 30s), 1);
    EXPECT_NE(read_file(dir.file("vyn_client.log")).find("SDL_Init failed"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("vyn_settings.ini"))) << "nothing to save before a window";
}

TEST(ClientProgram, AppImageRunUsesTheDataFolder) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "cwd");
    Subprocess client;
    ASSERT_TRUE(start_client(client, dir.file("cwd"), {"APPIMAGE=/opt/Vyn.AppImage", "XDG_DATA_HOME=", "HOME=" + dir.path().string()}));
    EXPECT_EQ(wait_exit(client, 30s), 1);
    EXPECT_NE(read_file(dir.file(".local/share/vyn/vyn_client.log")).find("SDL_Init failed"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("cwd/vyn_client.log")));
}

// App in this process (in a child, with the private display): the driver is X11, F1 opens the help
// window and Escape closes it, the logo draws, and a close event ends the loop; shutdown runs once.
TEST(AppWindow, RunsFramesOnX11AndStopsOnClose) {
    zenth::test::XvfbServer x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    const int code = zenth::test::run_in_child(
        [&] {
            ASSERT_EQ(chdir(dir.path().c_str()), 0);
            App app;
            char arg0[] = "vyn_client";
            char* argv[] = {arg0, nullptr};
            ASSERT_TRUE(app.init(1, argv));
            zenth::test::expect_sdl_video_driver_x11();
            EXPECT_NE(app.logo_texture, 0u);
            EXPECT_NE(app.state.font_mono, nullptr);
            EXPECT_NE(app.state.font_bold, nullptr);
            EXPECT_NE(app.state.font_italic, nullptr);
            EXPECT_EQ(app.state.emoji_atlas.builtin.size(), 32u);
            EXPECT_NE(app.wake_event_type, 0u);

            auto push_key = [](SDL_Scancode sc) {
                for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
                    SDL_Event e{};
                    e.type = type;
                    e.key.type = type;
                    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
                    e.key.keysym.scancode = sc;
                    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
                    SDL_PushEvent(&e);
                }
            };
            // Without a window manager focus events are arbitrary; the frames here are foreground ones.
            auto frame = [&] {
                app.process_events();
                app.focused = true;
                app.update();
                app.render();
            };
            app.focused = true;
            frame();
            push_key(SDL_SCANCODE_F1);
            frame();
            EXPECT_TRUE(app.state.shortcuts_window_open);
            frame();
            EXPECT_NE(ImGui::FindWindowByName("Keyboard Shortcuts"), nullptr);
            // A font-size change rebuilds the atlas at the new scale and scales the style once.
            const float padding = ImGui::GetStyle().WindowPadding.x;
            app.config.font_scale = 1.5f;
            app.state.fonts_dirty = true;
            frame();
            EXPECT_FLOAT_EQ(app.applied_font_scale, 1.5f);
            EXPECT_FLOAT_EQ(ui_scale(), 1.5f);
            EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowPadding.x, padding * 1.5f);
            ASSERT_NE(app.state.font_mono, nullptr);
            EXPECT_FLOAT_EQ(app.state.font_mono->FontSize, 21.0f);
            EXPECT_FALSE(app.state.fonts_dirty);

            app.screensaver_active = true;
            frame();
            const auto shot = zenth::test::take_screenshot(x.display());
            shot.save_png(std::string(VYN_BINARY_DIR) + "/client_shortcuts_test.png");
            app.screensaver_active = false;

            // Escape reaches the popup through Dear ImGui's key state: down one frame, up the next.
            SDL_Event down{};
            down.type = down.key.type = SDL_KEYDOWN;
            down.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
            SDL_PushEvent(&down);
            frame();
            frame();
            SDL_Event up = down;
            up.type = up.key.type = SDL_KEYUP;
            SDL_PushEvent(&up);
            frame();
            EXPECT_FALSE(app.state.shortcuts_window_open);

            // A network message wakes the loop through the registered event: one event for a message
            // landing in an empty queue, none for the next one behind it.
            SDL_PumpEvents();
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            app.net->deliver(ReceivedMessage{0x0611, 4, {}});
            app.net->deliver(ReceivedMessage{0x0611, 4, {}});
            SDL_Event wake[2];
            EXPECT_EQ(SDL_PeepEvents(wake, 2, SDL_GETEVENT, app.wake_event_type, app.wake_event_type), 1);
            app.update();
            EXPECT_FALSE(app.net->poll().has_value());

            SDL_Event close{};
            close.type = SDL_WINDOWEVENT;
            close.window.event = SDL_WINDOWEVENT_CLOSE;
            close.window.windowID = SDL_GetWindowID(app.window);
            SDL_PushEvent(&close);
            app.run();
            EXPECT_FALSE(app.running);
            app.shutdown();
            app.shutdown();
            EXPECT_EQ(app.shutdown_saves, 1);
            EXPECT_EQ(app.window, nullptr);
        },
        {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}, {"SDL_VIDEODRIVER", std::nullopt}}, 60000);
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace zenth::client::test
