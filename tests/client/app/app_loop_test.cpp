// Main-loop rules, start-up rules and the frame pieces that need no window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "client/app/app.hpp"
#include "client/app/client_config.hpp"
#include "client/media/texture_store.hpp"
#include <SDL2/SDL_scancode.h>
#include "tests/client/app/app_test_support.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

TEST(FramePacing, SleepOnlyAfterShortFramesThatDidNotWait) {
    struct Case {
        int64_t frame_ms;
        bool waited;
        int sleep;
    };
    // The sleep is what remains of 15 ms: a 5 ms frame leaves 10, a 14 ms frame leaves 1, and from
    // 15 on nothing. A negative time, as after a clock step, counts as 0 and gives 15, so the
    // sleep never exceeds one frame. A turn that already waited for events does not sleep again.
    const Case cases[] = {{5, false, 10}, {0, false, 15}, {14, false, 1}, {15, false, 0}, {40, false, 0},
                          {5, true, 0},   {-3, false, 15}};
    for (const Case& c : cases) {
        EXPECT_EQ(App::pacing_sleep_ms(c.frame_ms, c.waited), c.sleep) << c.frame_ms << " waited " << c.waited;
    }
}

TEST(FrameWait, IdleAfterAQuarterSecondWithoutInputAndACallAtItsOwnPace) {
    // Each case starts from a frame built `since` ms ago and says how long the turn waits (0: it
    // draws at once).
    struct Case {
        const char* name;
        std::function<void(TestApp&)> change;
        int64_t since;
        int64_t wait;
    };
    // Adds a speaker whose last packet came `ms_ago` milliseconds ago. Packet times are in
    // nanoseconds, hence the factor of a million, and are taken from steady_now_ns rather than
    // from the test app's clock.
    auto heard = [](TestApp& t, int64_t ms_ago) {
        auto remote = std::make_unique<RemoteVoice>();
        remote->last_packet_time = steady_now_ns() - ms_ago * 1'000'000;
        t.app.voice.remotes.emplace(VoiceToken{1}, std::move(remote));
    };
    // Whatever moves at full rate gives 0. A call in motion waits for the rest of its own frame
    // time, so 20 ms after the last frame CALL_FRAME_MS - 20 remain, and 0 once it is due.
    // Everything else waits IDLE_WAIT_MS, unless a timed change comes sooner: due 300 ms after a
    // frame built 280 ms ago, it leaves 20. At 250 ms without input the app is already idle; at
    // 249 it is not.
    const Case cases[] = {
        {"nothing happens (idle-eligible before the first input)", [](TestApp&) {}, 20, IDLE_WAIT_MS},
        {"input 249 ms ago", [](TestApp& t) { t.app.last_input_ms = t.steady() - 249; }, 20, 0},
        {"input 250 ms ago", [](TestApp& t) { t.app.last_input_ms = t.steady() - 250; }, 20, IDLE_WAIT_MS},
        {"a panel asked for the next frame", [](TestApp& t) { t.app.state.redraw_requested = true; }, 20, 0},
        {"a toast", [](TestApp& t) { t.app.state.toasts.push_back(Toast{"x", t.wall(), 1, 1, 1}); }, 20, 0},
        {"a silent voice session", [](TestApp& t) { t.app.voice.running = true; }, 20, IDLE_WAIT_MS},
        {"talking", [](TestApp& t) { t.app.voice.running = true; t.app.voice.transmitting = true; }, 20,
         CALL_FRAME_MS - 20},
        {"talking, frame due", [](TestApp& t) { t.app.voice.running = true; t.app.voice.transmitting = true; },
         CALL_FRAME_MS, 0},
        {"listening", [&](TestApp& t) { t.app.voice.running = true; heard(t, 100); }, 20, CALL_FRAME_MS - 20},
        {"the last voice heard 400 ms ago", [&](TestApp& t) { t.app.voice.running = true; heard(t, 400); }, 20,
         IDLE_WAIT_MS},
        {"the frame after the call stopped moving", [](TestApp& t) { t.app.last_frame_call_moving = true; }, 20,
         CALL_FRAME_MS - 20},
        {"a direct-message call ringing", [](TestApp& t) { t.app.state.dm_call.state = 1; }, 20, CALL_FRAME_MS - 20},
        {"talking with a toast shown",
         [](TestApp& t) {
             // Both paces apply here and the faster one wins; at the call's pace the toast would
             // move in jerks.
             t.app.voice.running = true;
             t.app.voice.transmitting = true;
             t.app.state.toasts.push_back(Toast{"x", t.wall(), 1, 1, 1});
         },
         20, 0},
        {"the call's timer changes in 300 ms", [](TestApp& t) { t.app.timed_change_in_ms = 300; }, 280, 20},
    };
    for (const Case& c : cases) {
        TestApp t;
        // Past the first frame, which is forced and shown whole.
        t.app.last_build_ms = t.steady() - c.since;
        t.app.force_present = false;
        // The counter is shared by the whole process, so earlier tests may have raised it. Taking
        // its present value keeps that from looking like a new picture to draw.
        t.app.textures_seen = TextureStore::textures_changed();
        // Applied after the common starting point, so that a row's own change is not overwritten
        // by it.
        c.change(t);
        EXPECT_EQ(t.app.frame_wait_ms(t.steady()), c.wait) << c.name;
    }
}

TEST(IsBusy, EachConditionKeepsTheLoopAwake) {
    // Each entry makes exactly one thing busy. Transmitting also sets `running`, which does not
    // count by itself, as the first idle entry below shows.
    const std::map<std::string, std::function<void(App&)>> busy = {
        {"transmitting", [](App& a) { a.voice.running = true; a.voice.transmitting = true; }},
        {"own stream", [](App& a) { a.state.own_stream_active = true; }},
        {"streamer", [](App& a) { a.video_streamer.running = true; }},
        {"ringing", [](App& a) { a.state.dm_call.state = 1; }},
        {"in a call", [](App& a) { a.state.dm_call.state = 2; }},
        {"toast", [](App& a) { a.state.toasts.push_back(Toast{}); }},
        {"confetti", [](App& a) { a.state.particles.push_back(Particle{}); }},
        {"snow", [](App& a) { a.state.snow_started_ms = 1; }},
        {"matrix", [](App& a) { a.state.matrix_rain_started_ms = 1; }},
        {"disco", [](App& a) { a.state.disco_started_ms = 1; }},
        {"dvd", [](App& a) { a.state.dvd_started_ms = 1; }},
        {"screensaver", [](App& a) { a.screensaver_active = true; }},
        {"connecting", [](App& a) { a.state.connection_state = ConnectionState::Connecting; }},
        {"logging in", [](App& a) { a.state.connection_state = ConnectionState::LoggingIn; }},
        {"registering", [](App& a) { a.state.connection_state = ConnectionState::Registering; }},
        {"reconnect wait", [](App& a) { a.state.connection_state = ConnectionState::ReconnectWait; }},
        {"upload", [](App& a) { a.state.pending_uploads[1] = PendingUpload{}; }},
        {"preparing", [](App& a) { a.state.uploads_preparing = 1; }},
    };
    // A call's own moving parts are drawn at the call's pace; the rest at the loop's full rate.
    const std::set<std::string> call = {"transmitting", "ringing", "in a call"};
    for (const auto& [name, make_busy] : busy) {
        // Checked before the change too, so the busy answer can only come from the one thing the
        // entry sets.
        App app;
        EXPECT_FALSE(app.is_busy()) << name;
        make_busy(app);
        EXPECT_TRUE(app.is_busy()) << name;
        // The two rates exclude each other for each single cause: it counts as a moving call or as
        // full rate, never both.
        EXPECT_EQ(app.call_moving(), call.contains(name)) << name;
        EXPECT_EQ(app.busy_at_full_rate(), !call.contains(name)) << name;
    }
    const std::map<std::string, std::function<void(App&)>> idle = {
        {"silent voice session", [](App& a) { a.voice.running = true; }},
        {"logged in", [](App& a) { a.state.connection_state = ConnectionState::LoggedIn; }},
        {"second-factor prompt", [](App& a) { a.state.connection_state = ConnectionState::AwaitingTotp; }},
        {"idle image decoder", [](App& a) { a.image_decoder = std::make_unique<AsyncImageDecoder>(); }},
    };
    for (const auto& [name, change] : idle) {
        App app;
        change(app);
        EXPECT_FALSE(app.is_busy()) << name;
    }
}

TEST(ScreensaverLogo, BouncesAndReportsCorners) {
    struct Case {
        const char* name;
        float x, y, vx, vy, w, h;
        int hit;
        float ex, ey, evx, evy;
    };
    // Each step lasts 0.1 s, so a speed of (120, 90) moves the logo by (12, 9). The logo is 100
    // pixels on a side: in an 800 by 600 window its corner may reach (700, 500). From 695, 707 is
    // cut back to 700 and the speed reversed; the same on both axes gives 2, a corner. In a window
    // 60 wide the right limit is 60 - 100 = -40, so the logo sits there and counts one hit.
    const Case cases[] = {
        {"free flight", 100, 100, 120, 90, 800, 600, 0, 112, 109, 120, 90},
        {"right and bottom at once", 695, 495, 120, 90, 800, 600, 2, 700, 500, -120, -90},
        {"bottom only", 300, 495, 120, 90, 800, 600, 1, 312, 500, 120, -90},
        {"left edge", 5, 300, -120, 90, 800, 600, 1, 0, 309, 120, 90},
        {"narrower than the logo", 0, 300, 120, 90, 60, 600, 1, -40, 309, -120, 90},
    };
    for (const Case& c : cases) {
        // step_logo changes position and speed in place, so it works on copies and leaves the row
        // as it was.
        float x = c.x, y = c.y, vx = c.vx, vy = c.vy;
        EXPECT_EQ(step_logo(x, y, vx, vy, 0.1f, c.w, c.h), c.hit) << c.name;
        EXPECT_FLOAT_EQ(x, c.ex) << c.name;
        EXPECT_FLOAT_EQ(y, c.ey) << c.name;
        EXPECT_FLOAT_EQ(vx, c.evx) << c.name;
        EXPECT_FLOAT_EQ(vy, c.evy) << c.name;
    }
}

TEST(ThemeChoice, PresetRules) {
    // The fake loader knows two files; loading one names the theme after it.
    auto loader = [](Theme& t, const std::string& path) {
        if (path == "/themes/mine.json" || path == "vyn_theme.json") {
            // The name carries the path, so the checks can tell which file supplied the theme.
            t.name = "from " + path;
            return true;
        }
        return false;
    };
    auto loader_without_custom = [](Theme&, const std::string&) { return false; };
    struct Case {
        std::string preset;
        bool custom_file_exists;
        std::string name;
    };
    // A "file:" preset that cannot be loaded falls back to vyn_theme.json and then to Dark. An
    // unknown name goes straight to Dark even if the custom file exists, and names are
    // case-sensitive: "light" is a preset and "Light" is not.
    const Case cases[] = {
        {"file:/themes/mine.json", true, "from /themes/mine.json"},
        {"file:/themes/missing.json", true, "from vyn_theme.json"},
        {"file:/themes/missing.json", false, "Dark"},
        {"custom", true, "from vyn_theme.json"},
        {"custom", false, "Dark"},
        {"light", true, "Light"},
        {"ostra", true, "Ostra"},
        {"Light", true, "Dark"},
        {"file:", false, "Dark"},
        {"", true, "Dark"},
    };
    for (const Case& c : cases) {
        const Theme t = c.custom_file_exists ? choose_theme(c.preset, loader) : choose_theme(c.preset, loader_without_custom);
        EXPECT_EQ(t.name, c.name) << "preset \"" << c.preset << "\"";
    }
}

TEST(ShortcutHelp, EighteenRowsWithTwoSpacers) {
    int spacers = 0;
    // A spacer has both texts empty; a row with only one of them empty is not counted.
    for (const ShortcutRow& row : SHORTCUT_ROWS) spacers += row.key[0] == '\0' && row.action[0] == '\0';
    EXPECT_EQ(spacers, 2);
    EXPECT_STREQ(SHORTCUT_ROWS[0].key, "Ctrl+K");
    EXPECT_STREQ(SHORTCUT_ROWS[17].action, "Configurable in Settings -> Voice");
}

TEST(DataFolder, ChosenOnlyForAnAppImage) {
    struct Case {
        const char* appimage;
        const char* xdg;
        const char* home;
        std::string folder;
    };
    // The pointers are as getenv returns them, null for an unset variable. For APPIMAGE only null
    // means "not an AppImage"; an empty value still counts as one. For the XDG folder empty is the
    // same as unset, and HOME is used instead. An empty HOME gives a path from the root, while a
    // null one gives no folder at all.
    const Case cases[] = {
        {nullptr, "/xdg", "/home/u", ""},
        {"", "/xdg", "/home/u", "/xdg/vyn"},
        {"/opt/Vyn.AppImage", "", "/home/u", "/home/u/.local/share/vyn"},
        {"/opt/Vyn.AppImage", nullptr, "", "/.local/share/vyn"},
        {"/opt/Vyn.AppImage", nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_data_folder(c.appimage, c.xdg, c.home), c.folder)
            << (c.appimage ? c.appimage : "(no APPIMAGE)") << " / " << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(LogRotation, AtFiveMebibytesKeepingTwoOldLogs) {
    namespace fs = std::filesystem;
    zenth::test::TempDir dir;
    const std::string log = dir.file("vyn_client.log");
    // Only the mark is written; resize_file then brings the file to its size, filling with zero
    // bytes. That avoids writing megabytes and leaves the mark at the front, where mark_of reads
    // it.
    auto make = [](const std::string& path, uint64_t size, const std::string& mark) {
        std::ofstream(path, std::ios::binary) << mark;
        fs::resize_file(path, size);
    };
    auto mark_of = [](const std::string& path) { return zenth::test::read_file(path).substr(0, 3); };

    // 5 * 1024 * 1024 is 5242880, so this is the largest size that is left alone and the next one
    // is the smallest that is rotated.
    make(log, 5242879, "cur");
    rotate_startup_log(log);
    EXPECT_TRUE(fs::exists(log)) << "one byte short of 5 MiB stays";
    EXPECT_FALSE(fs::exists(log + ".1"));

    make(log, 5242880, "cur");
    rotate_startup_log(log);
    EXPECT_FALSE(fs::exists(log));
    EXPECT_EQ(mark_of(log + ".1"), "cur");
    EXPECT_FALSE(fs::exists(log + ".2"));

    make(log, 6000000, "new");
    // Now all three names exist, with "cur" in .1 from the rotation before. The shift has to start
    // at the old end: .1 replaces .2, then the log becomes .1. In the other order "new" would
    // overwrite "cur" before it was moved, and "old" is the one that is lost.
    make(log + ".2", 10, "old");
    rotate_startup_log(log);
    EXPECT_EQ(mark_of(log + ".1"), "new");
    EXPECT_EQ(mark_of(log + ".2"), "cur");

    rotate_startup_log(dir.file("missing.log"));  // nothing to do, nothing thrown
}

// The windows App draws itself around the main window, on the headless Dear ImGui fixture.
TEST(FrameContents, MessageOfTheDayOpensOncePerState) {
    zenth::test::HeadlessImGui gui;
    TestApp t;
    t.app.state.motd_pending = true;
    gui.frame([&] { t.app.draw_frame(); });
    EXPECT_FALSE(t.app.state.motd_shown) << "an empty text opens nothing";
    // The pending flag is not set again: the frame with the empty text left it waiting, so a text
    // that arrives later still opens the window.
    t.app.state.motd_text = "Maintenance at noon";
    gui.frame([&] { t.app.draw_frame(); });
    EXPECT_TRUE(t.app.state.motd_shown);
    EXPECT_TRUE(gui.window_exists("Message of the Day"));
}

TEST(FrameContents, ShortcutHelpOpensWithTheFlagAndClosesOnEscape) {
    zenth::test::HeadlessImGui gui;
    TestApp t;
    auto body = [&] { t.app.draw_frame(); };
    gui.frame(body);
    EXPECT_FALSE(gui.window_exists("Keyboard Shortcuts"));
    t.app.state.shortcuts_window_open = true;
    gui.frames(2, body);
    EXPECT_TRUE(gui.window_exists("Keyboard Shortcuts"));
    gui.press_key(SDL_SCANCODE_ESCAPE, body);
    EXPECT_FALSE(t.app.state.shortcuts_window_open);
    // The window may already have been drawn in the frame that handled Escape, so its absence is
    // checked one frame later.
    gui.frame(body);
    EXPECT_FALSE(gui.window_exists("Keyboard Shortcuts"));
}

TEST(FrameContents, DvdLogoRestartsAtARandomSpotAndEndsAfterTenSeconds) {
    zenth::test::HeadlessImGui gui;
    TestApp t;
    t.app.logo_texture = 1;  // only its name reaches the draw list here
    // A position far outside the range of starting spots, so the bounds below show that the logo
    // was placed anew.
    t.app.logo_x = t.app.logo_y = 1000;
    t.app.state.dvd_started_ms = t.wall() - 20;
    gui.frame([&] { t.app.draw_frame(); });
    EXPECT_GE(t.app.logo_x, 50.0f);
    // The start lies between 50 and 450, and the frame may already have moved the logo by one step
    // of at most 12 by 9 pixels: 450 + 12 is 462, and likewise 350 + 9 is 359 for the height.
    EXPECT_LE(t.app.logo_x, 462.0f);
    EXPECT_LE(t.app.logo_y, 359.0f);
    EXPECT_EQ(t.app.state.dvd_started_ms, t.wall() - 20);

    // The effect began 20 ms before the first frame, so it is now 10021 ms old and past its ten
    // seconds.
    t.advance(10001);
    t.app.screensaver_active = true;
    gui.frame([&] { t.app.draw_frame(); });
    EXPECT_EQ(t.app.state.dvd_started_ms, 0) << "ended; the logo stays for the screensaver";
    // Something must still be drawn in the foreground after the effect has ended, because the
    // screensaver shows the same logo.
    EXPECT_GT(ImGui::GetForegroundDrawList()->CmdBuffer.Size + ImGui::GetForegroundDrawList()->VtxBuffer.Size, 0);
}

}  // namespace
}  // namespace zenth::client::test
