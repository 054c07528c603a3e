// The settings window on the headless Dear ImGui fixture: page table and search, navigation, the
// autosave seam with a settable clock, the invite link, the key binders through their input seam,
// the Voice & Video and the three small pages, and the microphone meter.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "client/admin/settings_panel.hpp"
#include "client/app/client_config.hpp"
#include "client/app/connection_info.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/theme.hpp"
#include "tests/client/admin/settings_rig.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/client/pointer_reach.hpp"

namespace zenth::client {
namespace {


TEST(SettingsPages, VisibilityFollowsLoginAndSoundboardRights) {
    struct Case {
        bool logged_in;
        uint64_t permissions;
        int listed;
        bool my_account, soundboard;
    };
    const Case cases[] = {
        {false, 0, 8, false, false},
        {false, 0x80000000ULL, 8, false, false},
        {true, 0, 9, true, false},
        {true, 0x2000, 10, true, true},
        {true, 0x80000000ULL, 10, true, true},
        {true, 0x1000, 9, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.logged_in) + " " + std::to_string(c.permissions));
        bool visible[SettingsPageCount];
        settings_page_visibility(c.logged_in, c.permissions, visible);
        int n = 0;
        for (bool v : visible) n += v;
        EXPECT_EQ(n, c.listed);
        EXPECT_EQ(visible[PageMyAccount], c.my_account);
        EXPECT_EQ(visible[PageSoundboard], c.soundboard);
    }
}

TEST(SettingsSearch, ShowsMatchingSectionsWithOnePageLineAndDimsFromTheNextFrame) {
    struct Case {
        const char* search;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
        std::vector<int> matching_pages;
    };
    const Case cases[] = {
        {"AUDIO", {"Devices", "Volume"}, {"Microphone test", "Voice quality", "Screen sharing", "Snooze"}, {0}},
        {"system", {"Window", "Network", "Minimize to system tray"}, {"Devices", "Snooze"}, {8}},
        {"keybind", {"Input mode and voice keys", "Navigation", "Panels", "Voice keys"}, {"Devices"}, {0, 6}},
        {"zzz", {"No settings match \"zzz\"."}, {"Devices", "Window"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        Settings s;
        s.search(c.search);
        s.frame();
        s.frame();
        for (const char* t : c.shown) EXPECT_NE(s.drawn.find(t), std::string::npos) << t << "\n" << s.drawn;
        for (const char* t : c.hidden) EXPECT_EQ(s.drawn.find(t), std::string::npos) << t;
        for (int page = 0; page < SettingsPageCount; ++page) {
            const bool expected = std::find(c.matching_pages.begin(), c.matching_pages.end(), page) !=
                                  c.matching_pages.end();
            EXPECT_EQ(s.panel.page_matches[page], expected) << page;
        }
    }
    // The page line is drawn once above its sections: once in the list, once in the results.
    Settings s;
    s.search("AUDIO");
    s.frame();
    EXPECT_EQ(count_of(s.drawn, "Voice & Video"), 2) << s.drawn;
    EXPECT_TRUE(s.panel.page_matches[0]);
    // The list dims by the previous pass: after "zzz" every page is dimmed.
    s.search("zzz");
    s.frame();
    for (bool m : s.panel.page_matches) EXPECT_FALSE(m);
}

TEST(SettingsSearch, ClickingAPageWhileSearchingOpensItAndEmptiesTheField) {
    Settings s;
    s.search("zzz");
    s.frame();
    ImGuiWindow* nav = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::strncmp(w->Name, "Settings/##settings_nav", 23) == 0) nav = w;
    ASSERT_NE(nav, nullptr);
    // The list's own window: its row ids hash from it.
    const ImGuiID id = ImHashStr("Chat & Media", 0, nav->ID);
    bool clicked = false;
    for (float y = nav->Pos.y + 4; y < nav->Pos.y + nav->Size.y && !clicked; y += 6) {
        s.ui.io().MousePos = ImVec2(nav->Pos.x + 40, y);
        s.frame();
        if (GImGui->HoveredId == id) {
            s.ui.click(ImVec2(nav->Pos.x + 40, y), s.body());
            clicked = true;
        }
    }
    ASSERT_TRUE(clicked);
    EXPECT_EQ(s.panel.current_page, PageChatMedia);
    EXPECT_STREQ(s.panel.search_text, "");
    s.frame();
    EXPECT_NE(s.drawn.find("Images and GIFs"), std::string::npos);
}

TEST(SettingsWindow, LoggedOutFooterHasOnlyCloseAndLoggingOutLeavesMyAccount) {
    Settings s;
    s.frame();
    EXPECT_NE(s.drawn.find("Close"), std::string::npos);
    for (const char* t : {"Disconnect", "Copy Invite Link", "Export .vyn File", "My Account", "Soundboard"}) {
        EXPECT_EQ(s.drawn.find(t), std::string::npos) << t;
    }
    s.login();
    s.state.own_permissions = 0x2000;
    s.panel.current_page = PageMyAccount;
    s.frame();
    EXPECT_EQ(s.panel.current_page, PageMyAccount);
    for (const char* t : {"Disconnect", "Copy Invite Link", "My Account", "Soundboard"}) {
        EXPECT_NE(s.drawn.find(t), std::string::npos) << t;
    }
    s.state.connection_state = CS::Disconnected;
    s.frame();
    EXPECT_EQ(s.panel.current_page, PageVoiceVideo);
    // Close from the footer stops the window and saves once.
    ASSERT_TRUE(zenth::test::click_widget(s.ui, "Settings", "Close", s.body()));
    EXPECT_FALSE(s.open);
    EXPECT_FALSE(s.panel.was_open);
}

TEST(SettingsAutosave, WritesOnlyChangesAtMostOncePerSecondAndRetriesFailures) {
    Settings s;
    // Opening and closing without a change writes nothing, however long it stays open.
    s.frame();
    s.clock.advance_ms(5000);
    s.frame();
    s.open = false;
    s.frame();
    EXPECT_EQ(s.config_saves, 0);

    // A change is written once, within about a second, and not again while nothing changes.
    s.open = true;
    s.frame();
    s.config.voice_mode = 2;
    s.clock.advance_ms(500);
    s.frame();
    EXPECT_EQ(s.config_saves, 0);
    s.clock.advance_ms(600);
    s.frame();
    EXPECT_EQ(s.config_saves, 1);
    for (int i = 0; i < 5; ++i) {
        s.clock.advance_ms(1000);
        s.frame();
    }
    EXPECT_EQ(s.config_saves, 1);

    // A failed save keeps the old baseline and is tried again a second later.
    s.save_ok = false;
    s.config.voice_mode = 0;
    s.clock.advance_ms(1000);
    s.frame();
    EXPECT_EQ(s.config_saves, 2);
    s.save_ok = true;
    s.clock.advance_ms(1000);
    s.frame();
    EXPECT_EQ(s.config_saves, 3);
    s.clock.advance_ms(1000);
    s.frame();
    EXPECT_EQ(s.config_saves, 3);

    // A change just before closing is written by the closing steps, in the closing frame.
    s.config.voice_mode = 1;
    s.clock.advance_ms(10);
    s.open = false;
    s.frame();
    EXPECT_EQ(s.config_saves, 4);
}

TEST(SettingsAutosave, ThemeFileOnlyForAnEditedCustomTheme) {
    struct Case {
        const char* preset_at_save;
        bool edited;
        size_t theme_files;
    };
    const Case cases[] = {{"custom", true, 1}, {"dark", true, 0}, {"custom", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset_at_save) + (c.edited ? " edited" : ""));
        Settings s;
        s.frame();
        s.config.theme_preset = "custom";
        s.panel.theme_edited = c.edited;
        s.config.theme_preset = c.preset_at_save;  // another preset chosen before the autosave looks
        s.clock.advance_ms(1000);
        s.frame();
        EXPECT_EQ(s.theme_saves.size(), c.theme_files);
        if (c.theme_files) {
            EXPECT_EQ(s.theme_saves[0], "vyn_theme.json");
        }
        EXPECT_FALSE(s.panel.theme_edited);
    }
}

TEST(SettingsFooter, InviteLinkReadsBackThroughTheLinkParser) {
    struct Case {
        const char* name;
        const char* fingerprint;
        const char* link;
    };
    const std::string fp = "ab12-cd34-ef56-ab12-cd34-ef56-ab12-cd34";
    const Case cases[] = {
        {"Home", "", "zenth://127.0.0.1:7770/Home"},
        {"", "", "zenth://127.0.0.1:7770"},
        {"Home", fp.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string("|") + c.fingerprint);
        const std::string link = invite_link("127.0.0.1", 7770, c.name, c.fingerprint);
        if (c.link) EXPECT_EQ(link, c.link);
        else EXPECT_EQ(link, "zenth://127.0.0.1:7770/Home?fp=" + fp);
        const auto info = parse_connect_url(link);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->host, "127.0.0.1");
        EXPECT_EQ(info->port, 7770);
        EXPECT_EQ(info->server_name, c.name);
        EXPECT_EQ(info->fingerprint, c.fingerprint);
    }
    // The button puts it on the clipboard with a toast.
    Settings s;
    s.login();
    s.state.server_name = "Home";
    s.capture_text = false;
    ASSERT_TRUE(zenth::test::click_widget(s.ui, "Settings", "Copy Invite Link", s.body()));
    EXPECT_STREQ(ImGui::GetClipboardText(), "zenth://127.0.0.1:7770/Home");
    ASSERT_FALSE(s.state.toasts.empty());
    EXPECT_EQ(s.state.toasts.back().text, "Invite copied!");
}

// The window takes its size for the interface scale in use when it first opens and again whenever
// the scale changes (Settings > Appearance), inside the main window: at 100, 150 and 175 % in a
// window of 1280 x 720 the footer's buttons are whole within the pointer's reach, the server's long
// name cut to leave them room.
TEST(SettingsFooter, FitsTheWindowWheneverTheScaleChanges) {
    Settings s;
    s.login();
    s.state.server_name = "A Server Whose Name Is Long Enough To Matter";
    s.config.server_host = "chat.example.org";
    s.ui.io().DisplaySize = ImVec2(1280, 720);
    const auto body = [&] { s.panel.render(&s.open, s.config, s.state, s.net, s.theme); };
    const char* labels[] = {"Copy Invite Link", "Export .vyn File", "Disconnect", "Close"};
    for (float scale : {1.0f, 1.5f, 1.75f, 1.0f}) {
        SCOPED_TRACE(scale);
        s.ui.set_scale(scale);
        s.ui.io().MousePos = ImVec2(-100, -100);
        s.ui.frames(3, body);
        ImGuiWindow* w = ImGui::FindWindowByName("Settings");
        ASSERT_NE(w, nullptr);
        EXPECT_GE(w->Pos.x, 0.0f);
        EXPECT_GE(w->Pos.y, 0.0f);
        EXPECT_LE(w->Pos.x + w->Size.x, 1280.0f);
        EXPECT_LE(w->Pos.y + w->Size.y, 720.0f);
        // The footer's row of buttons, at the window's bottom.
        const float step = 4.0f;
        const float row = w->Pos.y + w->Size.y - w->WindowPadding.y - ImGui::GetFrameHeight();
        const ImRect footer(w->Pos.x, row - step, w->Pos.x + w->Size.x + 40.0f, row + ImGui::GetFrameHeight() + step);
        std::vector<ImGuiID> ids;
        for (const char* label : labels) ids.push_back(ImHashStr(label, 0, w->ID));
        const auto reached = zenth::test::pointable_widgets(footer, step, [&] { s.ui.frame(body); }, ids);
        for (const char* label : labels)
            EXPECT_TRUE(zenth::test::pointed_over(reached, ImHashStr(label, 0, w->ID),
                                                  ImVec2(zenth::test::button_width(label), ImGui::GetFrameHeight()), step))
                << label << " is cut off or cannot be pointed at";
    }
}

// Opened in a window of 1280 x 720, the settings window stays inside the main window when the user
// makes that smaller: its whole rectangle within the display, the close box and every footer button
// within the pointer's reach. It kept its size and place before, and lost Close and the close box
// past the edges.
TEST(SettingsFooter, StaysInsideTheMainWindowWhenItShrinks) {
    const struct {
        float width, height, scale;
    } cases[] = {{800, 600, 1.0f}, {640, 480, 1.0f}, {800, 600, 1.5f}};
    const char* labels[] = {"Copy Invite Link", "Export .vyn File", "Disconnect", "Close"};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.scale);
        Settings s;
        s.login();
        s.state.server_name = "Home";
        const auto body = [&] { s.panel.render(&s.open, s.config, s.state, s.net, s.theme); };
        s.ui.io().DisplaySize = ImVec2(1280, 720);
        s.ui.set_scale(c.scale);
        s.ui.io().MousePos = ImVec2(-100, -100);
        s.ui.frames(3, body);
        s.ui.io().DisplaySize = ImVec2(c.width, c.height);
        s.ui.frames(3, body);
        ImGuiWindow* w = ImGui::FindWindowByName("Settings");
        ASSERT_NE(w, nullptr);
        EXPECT_GE(w->Pos.x, 0.0f);
        EXPECT_GE(w->Pos.y, 0.0f);
        EXPECT_LE(w->Pos.x + w->Size.x, c.width);
        EXPECT_LE(w->Pos.y + w->Size.y, c.height);
        const float step = 4.0f;
        const float row = w->Pos.y + w->Size.y - w->WindowPadding.y - ImGui::GetFrameHeight();
        const ImRect footer(w->Pos.x, row - step, w->Pos.x + w->Size.x + 40.0f, row + ImGui::GetFrameHeight() + step);
        std::vector<ImGuiID> ids;
        for (const char* label : labels) ids.push_back(ImHashStr(label, 0, w->ID));
        auto reached = zenth::test::pointable_widgets(footer, step, [&] { s.ui.frame(body); }, ids);
        for (const char* label : labels)
            EXPECT_TRUE(zenth::test::pointed_over(reached, ImHashStr(label, 0, w->ID),
                                                  ImVec2(zenth::test::button_width(label), ImGui::GetFrameHeight()), step))
                << label << " is cut off or cannot be pointed at";
        // The close box at the title bar's right end.
        const ImGuiID close = w->GetID("#CLOSE");
        const float bar = w->TitleBarHeight();
        const ImRect title(w->Pos.x + w->Size.x - 2.0f * bar, w->Pos.y, w->Pos.x + w->Size.x + 40.0f, w->Pos.y + bar);
        reached = zenth::test::pointable_widgets(title, 2.0f, [&] { s.ui.frame(body); }, {close});
        EXPECT_TRUE(zenth::test::pointed_over(reached, close, ImVec2(ImGui::GetFontSize(), ImGui::GetFontSize()), 2.0f))
            << "the close box is cut off or cannot be pointed at";
    }
}

// Each of the footer's buttons lies whole within the pointer's reach: scanned over the window's lower
// part (the footer's lines), pointed at across its width and height.
void expect_footer_buttons_reachable(Settings& s, const std::function<void()>& body) {
    ImGuiWindow* w = ImGui::FindWindowByName("Settings");
    ASSERT_NE(w, nullptr);
    const char* labels[] = {"Copy Invite Link", "Export .vyn File", "Disconnect", "Close"};
    const float step = 6.0f;
    const float footer_top = w->Pos.y + w->Size.y - 5.0f * ImGui::GetFrameHeightWithSpacing() - w->WindowPadding.y;
    const ImRect area(w->Pos.x, std::max(w->Pos.y, footer_top), w->Pos.x + w->Size.x + 40.0f,
                      w->Pos.y + w->Size.y + step);
    std::vector<ImGuiID> ids;
    for (const char* label : labels) ids.push_back(ImHashStr(label, 0, w->ID));
    const auto reached = zenth::test::pointable_widgets(area, step, [&] { s.ui.frame(body); }, ids);
    for (const char* label : labels)
        EXPECT_TRUE(zenth::test::pointed_over(reached, ImHashStr(label, 0, w->ID),
                                              ImVec2(zenth::test::button_width(label), ImGui::GetFrameHeight()), step))
            << label << " is cut off or cannot be pointed at in a window " << w->Size.x << " wide";
    s.ui.io().MousePos = ImVec2(-100, -100);
}

// The main window shrinks and grows back in a burst of sizes (a user dragging its corner), ending at
// 1280 x 720 where it started: the settings window, pushed in and made smaller meanwhile, takes its
// own size and place again, the size it opened at or the one the user gave it, at 100 and 175 %.
TEST(SettingsWindow, TakesItsOwnSizeAndPlaceAgainWhenTheMainWindowGrowsBack) {
    const struct {
        float scale;
        ImVec2 resized;  // the size the user gave the window before (0: the size it opened at)
    } cases[] = {{1.0f, {0, 0}}, {1.0f, {700, 500}}, {1.75f, {0, 0}}};
    const ImVec2 burst[] = {{1100, 700}, {900, 600}, {600, 452}, {800, 560}, {600, 452}, {1000, 640}, {1280, 720}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " resized to " << c.resized.x << "x" << c.resized.y);
        Settings s;
        s.login();
        s.state.server_name = "Home";
        const auto body = [&] { s.panel.render(&s.open, s.config, s.state, s.net, s.theme); };
        s.ui.io().DisplaySize = ImVec2(1280, 720);
        s.ui.set_scale(c.scale);
        s.ui.io().MousePos = ImVec2(-100, -100);
        s.ui.frames(3, body);
        if (c.resized.x > 0) {
            // As the user's drag of its corner leaves it.
            s.ui.frame([&] {
                ImGui::SetWindowSize("Settings", c.resized);
                body();
            });
            s.ui.frames(2, body);
        }
        ImGuiWindow* w = ImGui::FindWindowByName("Settings");
        ASSERT_NE(w, nullptr);
        const ImVec2 pos = w->Pos, size = w->Size;
        for (const ImVec2& display : burst) {
            s.ui.io().DisplaySize = display;
            s.ui.frame(body);
            EXPECT_LE(w->Pos.x + w->Size.x, display.x + 0.5f) << "in " << display.x << "x" << display.y;
            EXPECT_LE(w->Pos.y + w->Size.y, display.y + 0.5f) << "in " << display.x << "x" << display.y;
        }
        s.ui.frames(2, body);
        EXPECT_NEAR(w->Size.x, size.x, 0.5f);
        EXPECT_NEAR(w->Size.y, size.y, 0.5f);
        EXPECT_NEAR(w->Pos.x, pos.x, 0.5f);
        EXPECT_NEAR(w->Pos.y, pos.y, 0.5f);
        expect_footer_buttons_reachable(s, body);
    }
}

// However narrow the user makes the settings window, or the main window makes it, the footer wraps
// its buttons onto more lines: "Copy Invite Link", "Export .vyn File", "Disconnect" and "Close" stay
// whole inside the window, within the pointer's reach, at 100 and 175 %. The window is never made
// narrower than its widest button.
TEST(SettingsFooter, WrapsSoEveryButtonStaysInReachAtAnyWidth) {
    for (float scale : {1.0f, 1.75f}) {
        for (float width : {560.0f, 300.0f, 120.0f}) {
            SCOPED_TRACE(testing::Message() << width << " wide at " << scale);
            Settings s;
            s.login();
            s.state.server_name = "A Server Whose Name Is Long Enough To Matter";
            const auto body = [&] { s.panel.render(&s.open, s.config, s.state, s.net, s.theme); };
            s.ui.io().DisplaySize = ImVec2(1280, 720);
            s.ui.set_scale(scale);
            s.ui.io().MousePos = ImVec2(-100, -100);
            s.ui.frames(2, body);
            s.ui.frame([&] {
                ImGui::SetWindowSize("Settings", ImVec2(width, 600));
                body();
            });
            s.ui.frames(3, body);
            ImGuiWindow* w = ImGui::FindWindowByName("Settings");
            ASSERT_NE(w, nullptr);
            EXPECT_GE(w->Size.x, zenth::test::button_width("Copy Invite Link") + 2.0f * w->WindowPadding.x - 0.5f);
            expect_footer_buttons_reachable(s, body);
        }
    }
}

TEST(KeyBinders, ShortcutTextNamesModifiersInOrder) {
    const std::pair<int, const char*> cases[] = {
        {0, "None"},          {0x3000C, "Ctrl + Shift + I"}, {0x10036, "Ctrl + ,"},
        {68, "F11"},          {0x70004, "Ctrl + Shift + Alt + A"}, {0x10000 | 0, "Ctrl + ?"},
        {0x40052, "Alt + Up"},
    };
    for (const auto& [chord, text] : cases) EXPECT_EQ(shortcut_text(chord), text) << chord;
    EXPECT_EQ(voice_key_text(1002), "Mouse Middle");
    EXPECT_EQ(voice_key_text(228), "Right Ctrl");
    EXPECT_EQ(voice_key_text(0), "None");
}

// One binder row in a plain window, driven through the panel's input seam.
struct BinderRig {
    zenth::test::HeadlessImGui ui;
    SettingsPanel panel;
    std::set<int> keys;
    int mods = 0;
    uint32_t mouse = 0;
    int value = 0;
    bool voice = false;
    BinderRig(bool voice_key, int initial) : value(initial), voice(voice_key) {
        panel.input.key_down = [this](int sc) { return keys.count(sc) != 0; };
        panel.input.modifiers = [this] { return mods; };
        panel.input.mouse_buttons = [this] { return mouse; };
    }
    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 200));
            ImGui::Begin("t");
            if (voice) panel.key_bind_button("Push-to-Talk", &value);
            else panel.shortcut_bind_button("Toggle User List", &value);
            ImGui::End();
        };
    }
    void capture() {
        panel.capture_target = &value;
        (voice ? panel.capturing_voice_key : panel.capturing_shortcut) = true;
    }
    bool capturing() const { return panel.capture_target == &value; }
};

TEST(KeyBinders, CaptureTakesTheRightInputThroughTheSeam) {
    struct Case {
        const char* label;
        bool voice;
        std::set<int> keys;
        int mods;
        uint32_t mouse;
        int stored;  // with 777 as the old value
        bool still_capturing;
    };
    const uint32_t LEFT = 1u << 0, MIDDLE = 1u << 1, RIGHT = 1u << 2, X1 = 1u << 3;
    const Case cases[] = {
        {"escape keeps the shortcut", false, {41}, 0, 0, 777, false},
        {"ctrl shift I", false, {12, 224, 225}, 0x30000, 0, 0x3000C, false},
        {"shift alone waits", false, {225}, 0x20000, 0, 777, true},
        {"nothing waits", false, {}, 0, 0, 777, true},
        {"escape keeps the voice key", true, {41}, 0, 0, 777, false},
        {"right ctrl binds 228", true, {228}, 0x10000, 0, 228, false},
        {"left button waits", true, {}, 0, LEFT, 777, true},
        {"right button waits", true, {}, 0, RIGHT, 777, true},
        {"middle binds 1002", true, {}, 0, MIDDLE | LEFT, 1002, false},
        {"first extra binds 1004", true, {}, 0, X1, 1004, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BinderRig rig(c.voice, 777);
        rig.capture();
        rig.keys = c.keys;
        rig.mods = c.mods;
        rig.mouse = c.mouse;
        rig.ui.frame(rig.body());
        EXPECT_EQ(rig.value, c.stored);
        EXPECT_EQ(rig.capturing(), c.still_capturing);
    }
    // The stored chord is shown by name; "X" clears it to "None".
    BinderRig rig(false, 0x3000C);
    const std::string button = "Ctrl + Shift + I##sbind_Toggle User List";
    ASSERT_TRUE(zenth::test::click_widget(rig.ui, "t", button.c_str(), rig.body()));
    EXPECT_TRUE(rig.capturing());
    rig.keys = {41};
    rig.ui.frame(rig.body());
    EXPECT_FALSE(rig.capturing());
    ASSERT_TRUE(zenth::test::click_widget(rig.ui, "t", "X##sclr_Toggle User List", rig.body()));
    EXPECT_EQ(rig.value, 0);
    EXPECT_FALSE(zenth::test::find_widget(rig.ui, "t", "X##sclr_Toggle User List", rig.body()).has_value());
}

TEST(KeyboardShortcutsPage, GoToVoiceAndVideoLeavesSearch) {
    Settings s;
    s.search("whisper");
    s.frame();
    EXPECT_NE(s.drawn.find("Push-to-talk, mute, deafen and whisper keys are on the Voice & Video page."),
              std::string::npos);
    ImGuiWindow* page = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::strncmp(w->Name, "Settings/##settings_page", 24) == 0) page = w;
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(zenth::test::click_widget(s.ui, page->Name, "Go to Voice & Video", s.body()));
    EXPECT_EQ(s.panel.current_page, PageVoiceVideo);
    EXPECT_STREQ(s.panel.search_text, "");
}

}  // namespace
}  // namespace zenth::client
