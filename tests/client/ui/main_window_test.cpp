// The window root: column arithmetic, the splitter with its delayed save, the frame's dialogs
// (server key changed, voice invitations, thread creation), overlays and the splash, drawn headless
// and clicked like a user would.
#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/dm_history.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/main_window.hpp"
#include "client/ui/theme.hpp"
#include "client/voice/sound_players.hpp"
#include "client/voice/voice_client.hpp"
#include "shared/protocol/frame.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/client/ui/main_window_rig.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/support/client/contrast.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/pointer_reach.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using CS = ConnectionState;
using zenth::test::click_widget;
using zenth::test::HeadlessImGui;

TEST(Layout, ColumnWidthsAreLimitedAndTheColumnsNeverRunPastTheWindow) {
    struct Case {
        float W;
        bool sidebar, userlist;
        float sidebar_in, userlist_in, sidebar_min;
        float sidebar_out, userlist_out, centre;
    };
    const Case cases[] = {
        {1000, true, true, 240, 180, 0, 240, 180, 1000 - 246 - 186},
        {1000, true, true, 50, 20, 0, 120, 100, 1000 - 126 - 106},     // below the minimums
        {1000, true, true, 900, 900, 0, 400, 350, 1000 - 406 - 356},   // above the maximums
        {1000, true, true, 240, 180, 300, 300, 180, 1000 - 306 - 186}, // the rows' minimum
        {1000, true, true, 240, 180, 450, 400, 180, 1000 - 406 - 186}, // a minimum above the maximum: the maximum
        // Narrow: the side columns give up what the centre's 200 need, in proportion to their widths.
        {437, true, true, 240, 180, 0, 120, 105, 200},
        {300, true, true, 240, 180, 0, 120 * 88.0f / 225, 105 * 88.0f / 225, 200},
        {200, true, true, 240, 180, 0, 0, 0, 188},                     // nothing left for the sides
        {1000, false, true, 900, 180, 0, 400, 180, 1000 - 186},        // hidden: limited all the same
        {1000, false, false, 240, 180, 0, 240, 180, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "W=" << c.W << " sidebar=" << c.sidebar_in << " min=" << c.sidebar_min);
        const ColumnWidths w = layout_columns(c.W, 1.0f, c.sidebar, c.userlist, c.sidebar_in, c.userlist_in, c.sidebar_min);
        EXPECT_NEAR(w.sidebar, c.sidebar_out, 0.01f);
        EXPECT_NEAR(w.userlist, c.userlist_out, 0.01f);
        EXPECT_NEAR(w.centre, c.centre, 0.01f);
        const float total = w.centre + (c.sidebar ? w.sidebar + 6 : 0) + (c.userlist ? w.userlist + 6 : 0);
        EXPECT_LE(total, c.W + 0.01f);
    }
    EXPECT_FLOAT_EQ(layout_columns(1000, 2.0f, true, true, 240, 180).centre, 1000 - 252 - 212);  // minimums scaled
}

// The login group stays where it was in a window that holds it, and inside any smaller one: the logo
// is the first to go, then the group moves and the form's height gives way.
TEST(Layout, TheLoginGroupStaysInsideTheWindowAtEveryScale) {
    struct Case {
        float W, H, scale;
        bool panel;
        bool centred, logo;
    };
    const Case cases[] = {
        {1280, 720, 1.0f, true, true, true},     // the usual window: nothing moves
        {1280, 720, 1.0f, false, true, true},
        {800, 600, 1.0f, false, true, true},
        {800, 600, 1.0f, true, false, false},    // the panel would lie past the right edge
        {1280, 720, 1.25f, true, true, true},
        {1280, 720, 1.5f, true, true, true},
        {1280, 720, 1.75f, true, false, false},  // the form alone is 875 pixels high
        {1920, 1080, 1.75f, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " at " << c.scale << " panel " << c.panel);
        const LoginLayout l = layout_login(ImVec2(0, 0), ImVec2(c.W, c.H), c.scale, c.panel);
        const float left = l.form_centre.x - 200.0f * c.scale - (l.show_logo ? 176.0f * c.scale : 0.0f);
        const float right = l.form_centre.x + 200.0f * c.scale + (c.panel ? 312.0f : 0.0f);
        EXPECT_GE(left, 0.0f);
        EXPECT_LE(right, c.W);
        EXPECT_GE(l.form_centre.y - l.form_height / 2, 0.0f);
        EXPECT_LE(l.form_centre.y + l.form_height / 2, c.H);
        EXPECT_EQ(l.show_logo, c.logo);
        if (c.centred) {
            EXPECT_FLOAT_EQ(l.form_centre.x, c.W / 2);
            EXPECT_FLOAT_EQ(l.form_centre.y, c.H / 2);
            EXPECT_FLOAT_EQ(l.form_height, std::min(500.0f * c.scale, c.H - 16.0f * c.scale));
        }
    }
}

TEST(Layout, ComposerTakesAtMostSixtyPercent) {
    EXPECT_FLOAT_EQ(message_area_height(500, 0, 1.0f, 8, 4), 500 - 60 - 4);  // not measured yet
    EXPECT_FLOAT_EQ(message_area_height(500, 0, 2.0f, 8, 4), 500 - 120 - 4);
    EXPECT_FLOAT_EQ(message_area_height(500, 50, 1.0f, 8, 4), 500 - 60 - 4);  // 50 + 8 + 2
    EXPECT_FLOAT_EQ(message_area_height(500, 400, 1.0f, 8, 4), 500 - 300 - 4);
}

TEST(Layout, LoadingDotsTakeTurns) {
    EXPECT_EQ(loading_dot_lit(0), 0);
    EXPECT_EQ(loading_dot_lit(199), 0);
    EXPECT_EQ(loading_dot_lit(200), 1);
    EXPECT_EQ(loading_dot_lit(400), 2);
    EXPECT_EQ(loading_dot_lit(600), 0);
}

// The login form and the servers panel are drawn whole inside a 1280 x 720 window at every scale.
TEST(MainWindowFrame, TheLoginFormAndServersPanelFitTheWindowAtEveryScale) {
    for (float scale : {1.0f, 1.5f, 1.75f}) {
        SCOPED_TRACE(scale);
        Root r;
        r.ui.set_scale(scale);
        ServerHistoryEntry entry;
        entry.host = "chat.example";
        entry.port = 7770;
        r.config.server_history.push_back(entry);
        r.frame();
        r.frame();
        int found = 0;
        for (ImGuiWindow* w : GImGui->Windows) {
            if (!w->Active || (std::strcmp(w->Name, "Login") != 0 && std::strcmp(w->Name, "Servers##side_panel") != 0))
                continue;
            ++found;
            SCOPED_TRACE(w->Name);
            EXPECT_GE(w->Pos.x, 0.0f);
            EXPECT_GE(w->Pos.y, 0.0f);
            EXPECT_LE(w->Pos.x + w->Size.x, 1280.0f);
            EXPECT_LE(w->Pos.y + w->Size.y, 720.0f);
            if (scale == 1.0f && std::strcmp(w->Name, "Login") == 0) {
                EXPECT_FLOAT_EQ(w->Pos.x, 440.0f);  // centred as it always was
                EXPECT_FLOAT_EQ(w->Pos.y, 110.0f);
            }
        }
        EXPECT_EQ(found, 2);
    }
}

// In a small window (800 x 600, 640 x 480) at 100, 150 and 175 %, every field and button of the login
// form, and the servers panel's buttons with its add form and "Add", can be pointed at across their
// width: the form and the panel lie inside the display, the panel under the form where the two do
// not fit side by side, and each is scrolled through as a user scrolls it. The form ran past the
// display's edges and the panel lay off its right edge before.
TEST(MainWindowFrame, TheLoginFormAndServersPanelAreWithinReachInASmallWindow) {
    const ImVec2 displays[] = {{800, 600}, {640, 480}};
    for (const ImVec2& display : displays) {
        for (float scale : {1.0f, 1.5f, 1.75f}) {
            SCOPED_TRACE(testing::Message() << display.x << "x" << display.y << " at " << scale);
            Root r;
            r.ui.io().DisplaySize = display;
            r.ui.set_scale(scale);
            ServerHistoryEntry entry;
            entry.host = "chat.example";
            entry.port = 7770;
            r.config.server_history.push_back(entry);
            r.window.server_browser.show_add_form = true;
            std::strcpy(r.window.server_browser.add_host, "x");  // "Add" is disabled, never hovered, while empty
            r.frame();
            r.frame();
            ImGuiWindow* login = ImGui::FindWindowByName("Login");
            ImGuiWindow* panel = ImGui::FindWindowByName("Servers##side_panel");
            ASSERT_TRUE(login != nullptr && panel != nullptr);
            const ImRect screen(0, 0, display.x, display.y);
            // What a window can show of itself, and how to scroll it through.
            struct Target {
                ImGuiWindow* window;
                std::vector<std::pair<ImGuiID, const char*>> widgets;  // a field's label starts with "##"
            };
            const auto id = [](ImGuiWindow* w, const char* label) { return ImHashStr(label, 0, w->ID); };
            const Target targets[] = {
                {login,
                 {{id(login, "##host"), "##host"},
                  {ImHashStr("", 0, id(login, "##port")), "##port"},
                  {id(login, "##username"), "##username"},
                  {id(login, "##password"), "##password"},
                  {id(login, "Remember me"), "##Remember me"},
                  {id(login, "Login"), "Login"},
                  {id(login, "Register"), "Register"},
                  {id(login, "Settings"), "Settings"},
                  {id(login, "Import .vyn"), "Import .vyn"},
                  {id(login, "Paste Invite"), "Paste Invite"}}},
                {panel,
                 {{id(panel, "Add Server"), "Add Server"},
                  {id(panel, "Refresh"), "Refresh"},
                  {id(panel, "##add_host"), "##add_host"},
                  {id(panel, "##add_port"), "##add_port"},
                  {id(panel, "Add"), "Add"}}},
            };
            for (const Target& t : targets) {
                SCOPED_TRACE(t.window->Name);
                const ImRect box(t.window->Pos.x, t.window->Pos.y, t.window->Pos.x + t.window->Size.x, t.window->Pos.y + t.window->Size.y);
                EXPECT_TRUE(screen.Contains(box)) << box.Min.x << "," << box.Min.y << " " << box.Max.x << "," << box.Max.y;
                std::vector<ImGuiID> ids;
                for (const auto& [widget, label] : t.widgets) ids.push_back(widget);
                // Half a view at a time from the top down to the end, the window's part of the
                // display scanned at each place (8 pixels apart: every widget is taller than 16).
                const float step = 8.0f;
                std::map<ImGuiID, ImRect> reached;
                const float page = std::max(20.0f, 0.5f * t.window->InnerRect.GetHeight());
                for (float scroll = 0.0f;; scroll += page) {
                    ImGui::SetScrollY(t.window, std::min(scroll, t.window->ScrollMax.y));
                    r.frame();
                    ImRect area = box;
                    area.Max.x += 40.0f;
                    area.ClipWith(screen);
                    for (const auto& [widget, at] : zenth::test::pointable_widgets(area, step, [&] { r.frame(); }, ids)) {
                        auto [it, first] = reached.emplace(widget, at);
                        if (!first) it->second.Add(at);
                    }
                    if (scroll >= t.window->ScrollMax.y) break;
                }
                ImGui::SetScrollY(t.window, 0.0f);
                r.frame();
                for (const auto& [widget, label] : t.widgets) {
                    if (std::strncmp(label, "##", 2) != 0) {
                        EXPECT_TRUE(zenth::test::pointed_across(reached, widget, zenth::test::button_width(label), step))
                            << label << " is cut off or cannot be pointed at";
                    } else {
                        EXPECT_TRUE(reached.count(widget) == 1) << label + 2 << " cannot be pointed at";
                    }
                }
            }
        }
    }
}

TEST(MainWindowFrame, SplitterDragSavesTheWidthsOneSecondAfterTheLastChange) {
    Root r;
    r.state.connection_state = CS::LoggedIn;
    r.window.splash_done = true;
    r.frame();
    ImGuiWindow* sidebar = nullptr;
    for (ImGuiWindow* w : GImGui->Windows) {
        if (std::strstr(w->Name, "##Sidebar") && w->ParentWindow && std::strcmp(w->ParentWindow->Name, "##MainWindow") == 0)
            sidebar = w;
    }
    ASSERT_NE(sidebar, nullptr);
    const ImVec2 grip(sidebar->Pos.x + sidebar->Size.x + 3, sidebar->Pos.y + sidebar->Size.y / 2);
    ImGuiIO& io = r.ui.io();
    io.MousePos = grip;
    r.frame();
    io.MouseDown[0] = true;
    r.frame();
    io.MousePos = ImVec2(grip.x + 30, grip.y);
    r.frame();
    io.MouseDown[0] = false;
    r.frame();
    EXPECT_FLOAT_EQ(r.config.sidebar_width, 270);
    EXPECT_TRUE(r.window.layout_save_pending);

    const std::string file = r.config.settings_path;
    r.tick += 1000;
    r.frame();
    EXPECT_FALSE(std::filesystem::exists(file));  // not on every change
    r.tick += 1;
    r.frame();
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(r.window.layout_save_pending);
}

// The region of a child window of the layout, by its own name ("##Sidebar", "##UserList").
ImGuiWindow* layout_region(const char* name) {
    for (ImGuiWindow* w : GImGui->Windows) {
        const char* own = std::strrchr(w->Name, '/');
        if (w->Active && own && std::strncmp(own + 1, name, std::strlen(name)) == 0 && w->ParentWindow &&
            std::strcmp(w->ParentWindow->Name, "##MainWindow") == 0)
            return w;
    }
    return nullptr;
}

// alice (7) in the voice channel "Lounge" (9), with bob (8) when `with_bob`.
void join_lounge(Root& r, bool with_bob) {
    r.state.own_user_id = 7;
    r.state.own_username = "alice";
    r.state.channels.push_back(ChannelInfo{});
    r.state.channels.back().id = 9;
    r.state.channels.back().name = "Lounge";
    r.state.channels.back().kind = 1;
    r.state.voice_channel_id = 9;
    VoiceParticipant own;
    own.user_id = 7;
    own.username = "alice";
    r.state.voice_participants[9] = {own};
    if (!with_bob) return;
    VoiceParticipant other;
    other.user_id = 8;
    other.username = "bob";
    r.state.voice_participants[9].push_back(other);
}

// A window made tiny and grown again draws the columns as the user chose them: only what is drawn
// is limited, the widths in the settings stay.
TEST(MainWindowFrame, ColumnsComeBackWhenTheWindowGrowsAgain) {
    Root r;
    r.state.connection_state = CS::LoggedIn;
    r.window.splash_done = true;
    r.config.sidebar_width = 300;
    r.config.userlist_width = 220;
    for (const ImVec2 size : {ImVec2(1280, 720), ImVec2(360, 300), ImVec2(640, 480), ImVec2(1280, 720)}) {
        SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
        r.ui.io().DisplaySize = size;
        r.frame();
        r.frame();
        ImGuiWindow* sidebar = layout_region("##Sidebar");
        ImGuiWindow* users = layout_region("##UserList");
        ASSERT_NE(sidebar, nullptr);
        ASSERT_NE(users, nullptr);
        EXPECT_FLOAT_EQ(r.config.sidebar_width, 300);
        EXPECT_FLOAT_EQ(r.config.userlist_width, 220);
        EXPECT_LE(users->Pos.x + users->Size.x, size.x) << "the columns run past the window";
        if (size.x == 1280) {
            EXPECT_FLOAT_EQ(sidebar->Size.x, 300);
            EXPECT_FLOAT_EQ(users->Size.x, 220);
        } else {
            EXPECT_LT(sidebar->Size.x, 300);
        }
    }
}

// In a window too small for the columns the user chose, the columns are drawn narrower; a press on a
// splitter that does not move the pointer (a click, or a press and release in place) keeps the
// widths the user chose, and nothing is saved. Moving the pointer still drags.
TEST(MainWindowFrame, APressOnASplitterWithoutADragChangesNoWidth) {
    struct Case {
        const char* splitter;
        float width, height, scale;
    };
    const Case cases[] = {
        {"##lsplit", 360, 300, 1.0f}, {"##rsplit", 360, 300, 1.0f}, {"##lsplit", 640, 480, 1.75f},
        {"##rsplit", 640, 480, 1.75f}, {"##lsplit", 1280, 720, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.splitter << " in " << c.width << "x" << c.height << " at " << c.scale);
        Root r;
        r.ui.io().DisplaySize = ImVec2(c.width, c.height);
        r.ui.set_scale(c.scale);
        r.state.connection_state = CS::LoggedIn;
        r.window.splash_done = true;
        r.config.sidebar_width = 300;
        r.config.userlist_width = 220;
        r.frame();
        r.frame();
        ImGuiWindow* main = ImGui::FindWindowByName("##MainWindow");
        ASSERT_NE(main, nullptr);
        const ImGuiID splitter = ImHashStr("##splitter", 0, ImHashStr(c.splitter, 0, main->ID));
        // The splitter as a user finds it: the pointer along the columns' middle height.
        ImGuiWindow* sidebar = layout_region("##Sidebar");
        ASSERT_NE(sidebar, nullptr);
        const float y = sidebar->Pos.y + sidebar->Size.y * 0.5f;
        std::optional<ImVec2> grip;
        for (float x = 0; x < c.width && !grip; x += 1.0f) {
            r.ui.io().MousePos = ImVec2(x, y);
            r.frame();
            if (GImGui->HoveredId == splitter) grip = ImVec2(x, y);
        }
        ASSERT_TRUE(grip.has_value()) << "the splitter cannot be pointed at";
        const float drawn_sidebar = layout_region("##Sidebar")->Size.x;
        ImGuiIO& io = r.ui.io();
        io.MouseDown[0] = true;
        r.frame();
        r.frame();
        io.MouseDown[0] = false;
        r.frame();
        r.frame();
        EXPECT_FLOAT_EQ(r.config.sidebar_width, 300);
        EXPECT_FLOAT_EQ(r.config.userlist_width, 220);
        EXPECT_FALSE(r.window.layout_save_pending) << "a press alone was taken for a change";
        EXPECT_FLOAT_EQ(layout_region("##Sidebar")->Size.x, drawn_sidebar) << "the column jumped under the pointer";

        // A drag of 12 pixels outwards from the column does change it.
        io.MouseDown[0] = true;
        r.frame();
        io.MousePos = ImVec2(grip->x + (std::strcmp(c.splitter, "##lsplit") == 0 ? 12.0f : -12.0f), grip->y);
        r.frame();
        io.MouseDown[0] = false;
        r.frame();
        EXPECT_TRUE(r.window.layout_save_pending) << "the drag was lost";
    }
}

// In a call at 150 and 175 % in a 1280 x 720 window on a fresh start (the settings' column widths),
// the own row's mute, deafen and leave buttons lie whole inside the sidebar within the pointer's
// reach, "Share Screen" and "Soundboard" read whole, and the header shows the channel's name.
TEST(MainWindowFrame, TheVoicePanelFitsTheSidebarAtEveryScale) {
    for (float scale : {1.0f, 1.5f, 1.75f}) {
        SCOPED_TRACE(scale);
        Root r;
        r.ui.set_scale(scale);
        r.state.connection_state = CS::LoggedIn;
        r.window.splash_done = true;
        join_lounge(r, true);
        for (int i = 0; i < 3; ++i) r.frame();
        ImGuiWindow* sidebar = layout_region("##Sidebar");
        ASSERT_NE(sidebar, nullptr);

        const std::string text = zenth::test::drawn_text("##MainWindow");
        for (const char* whole : {"Share Screen", "Soundboard", "Voice: Lounge", "alice (you)"})
            EXPECT_NE(text.find(whole), std::string::npos) << whole << " does not read whole:\n" << text;

        const int uid = 7;
        const ImGuiID row = ImHashData(&uid, sizeof uid, sidebar->ID);
        const char* buttons[] = {"##voice_mic", "##voice_headphones", "##voice_leave"};
        std::vector<ImGuiID> ids;
        for (const char* b : buttons) ids.push_back(ImHashStr(b, 0, row));
        const float step = 3.0f;
        const ImRect area(sidebar->Pos.x, sidebar->Pos.y + sidebar->Size.y * 0.3f, sidebar->Pos.x + sidebar->Size.x + 60,
                          sidebar->Pos.y + sidebar->Size.y);
        const auto reached = zenth::test::pointable_widgets(area, step, [&] { r.frame(); }, ids);
        const float side = ImGui::GetFontSize() * 1.4f;
        for (size_t i = 0; i < ids.size(); ++i) {
            EXPECT_TRUE(zenth::test::pointed_over(reached, ids[i], ImVec2(side, side), step))
                << buttons[i] << " is cut off or cannot be pointed at";
            const auto box = reached.find(ids[i]);
            if (box != reached.end()) {
                EXPECT_LE(box->second.Max.x, sidebar->Pos.x + sidebar->Size.x) << buttons[i];
            }
        }
    }
}

// Every control the sidebar drew in the last frame, by id, with its rectangle.
std::map<ImGuiID, ImRect> sidebar_controls(Root& r) {
    zenth::test::start_noting_items();
    r.frame();
    std::map<ImGuiID, ImRect> out;
    for (const zenth::test::NotedItem& item : zenth::test::stop_noting_items())
        if (item.id != 0 && std::strstr(item.window->Name, "##Sidebar") != nullptr) out[item.id] = item.rect;
    return out;
}

// The voice panel stands at the sidebar's bottom. Muting, unmuting, deafening, and the microphone
// starting or stopping to transmit change what the panel shows, but none of its controls (nor the
// list's above it) moves: a second click where the first one was reaches the same button and undoes
// it, with an open microphone, push-to-talk and voice activity, at 100 and 175 %.
TEST(MainWindowFrame, TheVoicePanelsControlsStayInPlaceWhenMuteDeafenOrTransmittingChange) {
    struct Case {
        const char* what;
        int mode;
        const char* button;  // clicked twice; empty: the microphone starts transmitting by itself
    };
    const Case cases[] = {
        {"mute, open microphone", 0, "##voice_mic"},
        {"deafen, open microphone", 0, "##voice_headphones"},
        {"mute, push-to-talk", 1, "##voice_mic"},
        {"mute, voice activity", 2, "##voice_mic"},
        {"speaking starts, open microphone", 0, ""},
    };
    for (const Case& c : cases) {
        for (float scale : {1.0f, 1.75f}) {
            SCOPED_TRACE(testing::Message() << c.what << " at " << scale);
            Root r;
            r.ui.set_scale(scale);
            r.state.connection_state = CS::LoggedIn;
            r.window.splash_done = true;
            join_lounge(r, true);
            r.config.voice_mode = c.mode;
            r.config.ptt_key = 44;
            // Speaking with the microphone open: the meter and "TRANSMITTING" show.
            const bool speaking = c.button[0] != '\0';
            r.voice.transmitting = speaking;
            r.voice.level = speaking ? 0.5f : 0.0f;
            r.ui.io().MousePos = ImVec2(-100, -100);
            // The panel settles over a few frames (its height sizes the list of the next one).
            for (int i = 0; i < 6; ++i) r.frame();
            const std::map<ImGuiID, ImRect> before = sidebar_controls(r);
            ASSERT_GT(before.size(), 5u);
            const auto expect_in_place = [&](const char* when) {
                const std::map<ImGuiID, ImRect> now = sidebar_controls(r);
                for (const auto& [id, rect] : before) {
                    const auto it = now.find(id);
                    ASSERT_NE(it, now.end()) << when << ": a control went away";
                    EXPECT_NEAR(it->second.Min.y, rect.Min.y, 0.5f) << when << ": a control moved";
                    EXPECT_NEAR(it->second.Min.x, rect.Min.x, 0.5f) << when << ": a control moved";
                }
            };
            if (!speaking) {
                r.voice.transmitting = true;
                r.voice.level = 0.5f;
                r.frame();
                expect_in_place("transmitting");
                r.voice.transmitting = false;
                r.frame();
                expect_in_place("silent again");
                continue;
            }
            ImGuiWindow* sidebar = layout_region("##Sidebar");
            ASSERT_NE(sidebar, nullptr);
            const int uid = 7;
            const ImGuiID button = ImHashStr(c.button, 0, ImHashData(&uid, sizeof uid, sidebar->ID));
            ASSERT_TRUE(before.count(button)) << c.button << " is not drawn";
            const ImVec2 at = before.at(button).GetCenter();
            const bool mic = std::strcmp(c.button, "##voice_mic") == 0;
            const auto flag = [&] { return mic ? r.voice.muted.load() : r.voice.deafened.load(); };
            r.ui.click(at, r.body());
            ASSERT_TRUE(flag()) << "the first click did nothing";
            // Muted, the microphone no longer transmits.
            if (mic) r.voice.transmitting = false;
            r.frame();
            r.frame();
            expect_in_place("after the first click");
            r.ui.click(at, r.body());
            EXPECT_FALSE(flag()) << "the second click at the same place reached another control";
            EXPECT_FALSE(r.state.voice_effects_panel_open || r.state.spatial_panel_open) << "FX or Spatial opened";
        }
    }
}

// The DMs tab without an open conversation, and a channel without messages, say what to do in the
// centre: in a narrow centre (a small window at a large scale) the sentences wrap inside it and read
// whole, not cut at its edges.
TEST(MainWindowFrame, TheCentresPlaceholdersReadWholeInANarrowCentre) {
    struct Case {
        bool dms_tab;
        const char* region;
        std::vector<std::string> sentences;
    };
    const Case cases[] = {
        {true, "##DmPlaceholder", {"Select a conversation to start messaging"}},
        {false, "##MainWindow", {"No messages yet.", "Be the first to say hi - send a message below."}},
    };
    for (const Case& c : cases) {
        for (const float scale : {1.0f, 1.75f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << c.region << " at " << scale);
            Root r;
            r.ui.io().DisplaySize = ImVec2(800, 600);
            r.ui.set_scale(scale);
            r.state.connection_state = CS::LoggedIn;
            r.window.splash_done = true;
            r.state.select_dms_tab = c.dms_tab;
            if (!c.dms_tab) {
                ChannelInfo general;
                general.id = 1;
                general.name = "general";
                r.state.channels.push_back(general);
                r.state.current_channel_id = 1;
            }
            for (int i = 0; i < 3; ++i) r.frame();
            ASSERT_EQ(r.state.dm_mode, c.dms_tab);
            const ImGuiWindow* region = nullptr;
            for (const ImGuiWindow* w : GImGui->Windows)
                if (region == nullptr && w->Active && std::strstr(w->Name, c.region) != nullptr) region = w;
            ASSERT_NE(region, nullptr);
            std::string read;
            for (const zenth::test::DrawnLine& l : zenth::test::drawn_lines(region->Name)) read += l.text + " ";
            // Lines of other columns come between the lines of a wrapped sentence: each word is
            // looked for in order, whole.
            for (const std::string& sentence : c.sentences) {
                size_t at = 0;
                std::istringstream words(sentence);
                for (std::string word; words >> word;) {
                    at = read.find(word, at);
                    ASSERT_NE(at, std::string::npos) << "\"" << word << "\" of \"" << sentence << "\" is cut:\n" << read;
                    at += word.size();
                }
            }
        }
    }
}

// In a small window at a large scale the sidebar cannot hold two buttons side by side with their
// labels whole: "Settings" and "Disconnect" (the own-user bar, and the voice panel's last row) and
// "Share Screen" and "Soundboard" take a line each and read whole. At the smallest window a user
// keeps (640 x 480) the column is narrower than some of those labels: their words go on lines of
// their own and are drawn smaller, and read whole wherever the column is scrolled to.
TEST(MainWindowFrame, TheSidebarsButtonsReadWholeInASmallWindow) {
    struct Case {
        ImVec2 window;
        float scale;
    };
    for (const Case& c : {Case{ImVec2(800, 600), 1.75f}, Case{ImVec2(640, 480), 1.5f}, Case{ImVec2(640, 480), 1.75f}}) {
        for (const bool in_call : {false, true}) {
            SCOPED_TRACE(testing::Message() << (in_call ? "in a call" : "outside a call") << " in " << c.window.x
                                            << " x " << c.window.y << " at " << c.scale);
            Root r;
            r.ui.io().DisplaySize = c.window;
            r.ui.set_scale(c.scale);
            r.state.connection_state = CS::LoggedIn;
            r.window.splash_done = true;
            r.state.own_user_id = 7;
            r.state.own_username = "alice";
            if (in_call) join_lounge(r, false);
            for (int i = 0; i < 3; ++i) r.frame();
            // What the column shows as it scrolls from its top to its end, where the last buttons stand.
            ImGuiWindow* sidebar = layout_region("##Sidebar");
            ASSERT_NE(sidebar, nullptr);
            std::vector<std::string> lines;
            for (float y = 0;; y += sidebar->InnerClipRect.GetHeight() * 0.5f) {
                ImGui::SetScrollY(sidebar, y);
                for (int i = 0; i < 2; ++i) r.frame();
                // The column's own lines (with the regions inside it), apart from the other columns.
                for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
                    if (w->Active && std::strstr(w->Name, "##Sidebar") != nullptr)
                        for (const zenth::test::DrawnLine& l : zenth::test::drawn_lines(w->Name)) lines.push_back(l.text);
                if (y >= sidebar->ScrollMax.y) break;
            }
            std::vector<std::string> labels = {"Settings", "Disconnect"};
            if (in_call) labels.insert(labels.end(), {"Share Screen", "Soundboard"});
            for (const std::string& label : labels) {
                const bool whole = std::any_of(lines.begin(), lines.end(),
                                               [&](const std::string& l) { return l.find(label) != std::string::npos; });
                // A label of two words may take two lines of its button.
                const size_t space = label.find(' ');
                const bool two_lines =
                    space != std::string::npos &&
                    std::adjacent_find(lines.begin(), lines.end(), [&](const std::string& a, const std::string& b) {
                        return a.ends_with(label.substr(0, space)) && b.starts_with(label.substr(space + 1));
                    }) != lines.end();
                std::string shown;
                for (const std::string& l : lines) shown += l + "\n";
                EXPECT_TRUE(whole || two_lines) << label << " is cut:\n" << shown;
            }
        }
    }
}

// At the smallest window a user keeps (640 x 480) and at 150 and 175 %, the sidebar is squeezed far
// below the width its rows would like: every control of it (the header's, the tabs and lists, the
// voice panel's rows in a call, the own-user bar outside one) still lies where the pointer reaches
// it, its rows wrapping rather than running past the column's edge, which does not scroll sideways,
// and the list of the Channels or the DMs tab keeps room for whole rows, in a call too (the column
// scrolls as a whole). The leave button, pressed there, leaves the call.
TEST(MainWindowFrame, EveryControlOfTheSidebarIsWithinReachInASmallWindow) {
    struct Case {
        bool in_call;
        bool dms_tab;
    };
    const Case cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    for (const Case& c : cases) {
        const bool in_call = c.in_call;
        for (float scale : {1.5f, 1.75f}) {
            SCOPED_TRACE(testing::Message() << (in_call ? "in a call" : "outside a call")
                                            << (c.dms_tab ? ", the DMs tab" : "") << " at " << scale);
            Root r;
            r.ui.io().DisplaySize = ImVec2(640, 480);
            r.ui.set_scale(scale);
            r.state.connection_state = CS::LoggedIn;
            r.window.splash_done = true;
            r.state.server_name = "Home";
            r.state.rules_text = "Be kind.";
            r.state.own_permissions = 0x80000000u;  // the Admin tab too
            join_lounge(r, true);
            if (in_call) {
                StreamInfo stream;
                stream.user_id = 8;
                stream.username = "bob";
                stream.width = 1920;
                stream.height = 1080;
                stream.has_audio = true;
                r.state.streams[8] = stream;
                r.state.auto_rewatch_users.insert(8);  // watched: Stop, its sound's Mute and volume
                // Speaking: the meter and "TRANSMITTING" show.
                r.voice.transmitting = true;
                r.voice.level = 0.5f;
                // Push-to-talk whispering to bob: the banner with its names and its button.
                r.config.voice_mode = 1;
                r.config.ptt_key = 44;
                r.state.whisper_targets.insert(8);
            } else {
                r.state.voice_channel_id = 0;
            }
            r.state.select_dms_tab = c.dms_tab;
            r.ui.io().MousePos = ImVec2(-100, -100);
            for (int i = 0; i < 3; ++i) r.frame();
            zenth::test::start_noting_items();
            r.frame();
            std::vector<zenth::test::NotedItem> items;
            for (const zenth::test::NotedItem& item : zenth::test::stop_noting_items())
                if (std::strstr(item.window->Name, "##Sidebar") != nullptr) items.push_back(item);
            ASSERT_GT(items.size(), 8u) << "the sidebar's items were not noted (is ItemAdd wrapped?)";
            for (const std::string& fault : zenth::test::items_out_of_reach(items)) ADD_FAILURE() << fault;
            // The tab's list shows whole rows where it stands, with the header and the tabs above it:
            // its view, as the regions around it cut it, is as tall as each of its controls. (A list
            // squeezed under them would be read only by scrolling them away.)
            const char* body_name = c.dms_tab ? "##dms_body" : "##channels_body";
            const ImGuiWindow* body = nullptr;
            for (const zenth::test::NotedItem& item : items)
                if (item.child != nullptr && std::strstr(item.child->Name, body_name) != nullptr) body = item.child;
            ASSERT_NE(body, nullptr) << "no " << body_name;
            int controls = 0;
            for (const zenth::test::NotedItem& item : items) {
                if (item.window != body || item.id == 0) continue;
                ++controls;
                EXPECT_GE(body->InnerClipRect.GetHeight(), item.rect.GetHeight())
                    << body_name << " shows " << body->InnerClipRect.GetHeight() << " pixels, a control of it is "
                    << item.rect.GetHeight() << " high";
            }
            EXPECT_GT(controls, 0) << body_name << " has no controls";
            if (!in_call) continue;

            // As the column scrolls along the panel (a region scrolled out of sight draws nothing):
            // - no control reaches past the column's right edge, where it would be cut (reached only
            //   in part, its label lost), since the column does not scroll sideways;
            // - the panel's texts read: "TRANSMITTING", one word that cannot wrap, whole (drawn cut at
            //   the column's edge, its last letters would be lost), and the own row's name with "(you)"
            //   (the name not cut down to its ellipsis).
            ImGuiWindow* column = layout_region("##Sidebar");
            ASSERT_NE(column, nullptr);
            std::string seen;
            for (float y = 0;; y += column->InnerClipRect.GetHeight() * 0.5f) {
                ImGui::SetScrollY(column, y);
                r.frame();
                zenth::test::start_noting_items();
                r.frame();
                for (const zenth::test::NotedItem& item : zenth::test::stop_noting_items()) {
                    if (item.id == 0 || item.child != nullptr || item.group ||
                        std::strstr(item.window->Name, "##Sidebar") == nullptr)
                        continue;
                    const float edge = item.window->InnerClipRect.Max.x;
                    EXPECT_LE(item.rect.Max.x, edge + ImGui::GetStyle().ItemSpacing.x * 0.5f + 2.0f)
                        << "a control of " << item.window->Name << " ends at " << item.rect.Max.x
                        << ", past the edge at " << edge;
                }
                seen += zenth::test::drawn_text(column->Name);
                if (y >= column->ScrollMax.y) break;
            }
            for (const char* whole : {"TRANSMITTING", "alice", "(you)"})
                EXPECT_NE(seen.find(whole), std::string::npos) << whole << " does not read whole:\n" << seen;
            ImGui::SetScrollY(column, 0);
            r.frame();

            // Leave, scrolled to as a user would (the column scrolls up and down), pointed at and pressed.
            ImGuiWindow* sidebar = layout_region("##Sidebar");
            ASSERT_NE(sidebar, nullptr);
            const int uid = 7;
            const ImGuiID leave = ImHashStr("##voice_leave", 0, ImHashData(&uid, sizeof uid, sidebar->ID));
            const auto leave_box = [&]() -> std::optional<ImRect> {
                zenth::test::start_noting_items();
                r.frame();
                for (const zenth::test::NotedItem& item : zenth::test::stop_noting_items())
                    if (item.id == leave) return item.rect;
                return std::nullopt;
            };
            std::optional<ImRect> box = leave_box();
            ASSERT_TRUE(box.has_value()) << "no leave button";
            if (box->Max.y > sidebar->InnerClipRect.Max.y) {
                ImGui::SetScrollY(sidebar, sidebar->Scroll.y + box->Max.y - sidebar->InnerClipRect.Max.y + 4.0f);
                r.frame();
                box = leave_box();
                ASSERT_TRUE(box.has_value());
            }
            const ImVec2 at = box->GetCenter();
            r.ui.io().MousePos = at;
            r.frame();
            EXPECT_EQ(GImGui->HoveredId, leave) << "the leave button cannot be pointed at";
            r.ui.click(at, r.body());
            EXPECT_EQ(r.state.voice_channel_id, 0u) << "the call goes on";
        }
    }
}

// The server's name and the own name both come from the login reply: a line break in either is drawn
// as a space, so the sidebar's header, the own-user bar and the member list keep one line each.
TEST(MainWindowFrame, ServerAndOwnNamesAreDrawnOnOneLine) {
    Root r;
    r.state.connection_state = CS::LoggedIn;
    r.window.splash_done = true;
    r.state.server_name = "Evil\nhost=x";
    r.state.own_username = "alice\nbob";
    r.frame();
    r.frame();
    const std::vector<zenth::test::DrawnLine> lines = zenth::test::drawn_lines("##MainWindow");
    auto line_holding = [&](const std::string& text) -> std::string {
        for (const zenth::test::DrawnLine& l : lines)
            if (l.text.find(text) != std::string::npos) return l.text;
        return "";
    };
    EXPECT_EQ(line_holding("host=x").find("Evil host=x"), 0u) << zenth::test::drawn_text("##MainWindow");
    EXPECT_NE(line_holding("alice bob"), "") << zenth::test::drawn_text("##MainWindow");
    // The member list shows the own name until the server's list arrives: also on one line.
    for (const zenth::test::DrawnLine& l : lines) EXPECT_NE(l.text, "bob") << zenth::test::drawn_text("##MainWindow");
}

// The sidebar at the interface scales a user picks (Settings > Appearance), in a window of 1280 x 720
// with a long server name and rules: the name is cut before the buttons of its line instead of
// running under the bell (whole in its tooltip), the header's buttons and the own-user bar's Settings
// and Disconnect are whole within the pointer's reach (none cut off at the column's bottom edge),
// and the Channels, DMs and Admin tabs read whole.
TEST(MainWindowFrame, TheSidebarFitsAndReadsAtEveryScale) {
    const std::string name = "The Rather Long Name Of A Server";
    for (float scale : {1.0f, 1.5f, 1.75f}) {
        SCOPED_TRACE(scale);
        Root r;
        r.ui.set_scale(scale);
        r.state.connection_state = CS::LoggedIn;
        r.window.splash_done = true;
        r.state.server_name = name;
        r.state.rules_text = "Be kind.";
        r.state.own_username = "alice";
        r.state.own_permissions = 0x80000000u;  // an administrator: the Admin tab too
        r.frame();
        r.frame();
        r.frame();
        // The sidebar's region (a child window is named by its parents' names and its own).
        ImGuiWindow* list = nullptr;
        for (ImGuiWindow* w : GImGui->Windows) {
            const char* own = std::strrchr(w->Name, '/');
            if (w->Active && own && std::strncmp(own + 1, "##ChannelList", 13) == 0) list = w;
        }
        ASSERT_NE(list, nullptr);

        const auto lines = zenth::test::drawn_lines("##MainWindow");
        bool tabs = false, cut_name = false;
        for (const zenth::test::DrawnLine& l : lines) {
            if (l.text.find("Channels") != std::string::npos && l.text.find("DMs") != std::string::npos &&
                l.text.find("Admin") != std::string::npos)
                tabs = true;
            if (l.text.rfind("The Rather", 0) == 0 && l.text.find(name) == std::string::npos)
                cut_name = true;
        }
        EXPECT_TRUE(tabs) << zenth::test::drawn_text("##MainWindow");
        EXPECT_TRUE(cut_name) << zenth::test::drawn_text("##MainWindow");

        const float step = 4.0f;
        const ImGuiStyle& style = ImGui::GetStyle();
        auto id = [&](const char* label) { return ImHashStr(label, 0, list->ID); };
        // The header's lines (name, rules and bell; the tabs) and the own-user bar at the bottom.
        const float row = ImGui::GetFrameHeightWithSpacing();
        const ImRect top(list->Pos.x, list->Pos.y, list->Pos.x + list->Size.x, list->Pos.y + 2.0f * row);
        const char* header[] = {"...##switch_server", "Rules##server_rules", "Bell"};
        std::vector<ImGuiID> ids;
        for (const char* label : header) ids.push_back(id(label));
        auto reached = zenth::test::pointable_widgets(top, step, [&] { r.frame(); }, ids);
        for (const char* label : header)
            EXPECT_TRUE(zenth::test::pointed_across(reached, id(label), zenth::test::button_width(label), step))
                << label << " is cut off or cannot be pointed at";

        const float bottom = list->Pos.y + list->Size.y;
        const ImRect bar(list->Pos.x, bottom - 2.5f * row, list->Pos.x + list->Size.x, bottom + 2.0f * step);
        reached = zenth::test::pointable_widgets(bar, step, [&] { r.frame(); }, {id("Settings"), id("Disconnect")});
        const ImVec2 button((list->WorkRect.GetWidth() - style.ItemSpacing.x) * 0.5f, ImGui::GetFrameHeight());
        for (const char* label : {"Settings", "Disconnect"})
            EXPECT_TRUE(zenth::test::pointed_over(reached, id(label), button, step))
                << label << " is cut off or cannot be pointed at";

        // The whole name in the tooltip of the cut one.
        const auto at = zenth::test::find_drawn("##MainWindow", "The Rather");
        ASSERT_TRUE(at.has_value());
        r.ui.io().MousePos = *at;
        r.frame();
        r.frame();
        std::string tips;
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::strncmp(w->Name, "##Tooltip", 9) == 0) tips += zenth::test::drawn_text(w->Name);
        EXPECT_NE(tips.find(name), std::string::npos) << tips;
    }
}

// The voice panel's height is measured while drawing and sizes the channel list of the next frame:
// a frame in which it changed asks for another at once (an idle client would otherwise show the
// panel cut off at the sidebar's bottom until its next input), and a steady one asks for nothing.
TEST(MainWindowFrame, AVoicePanelThatChangedHeightAsksForTheFrameThatFitsIt) {
    Root r;
    r.state.connection_state = CS::LoggedIn;
    r.window.splash_done = true;
    r.state.channels.push_back(ChannelInfo{});
    r.state.channels.back().id = 9;
    r.state.channels.back().name = "Voice 1";
    r.state.channels.back().kind = 1;
    r.frame();
    r.state.redraw_requested = false;
    r.frame();
    EXPECT_FALSE(r.state.redraw_requested) << "nothing changed";

    r.state.voice_channel_id = 9;  // joined: the panel appears below the list
    r.frame();
    EXPECT_TRUE(r.state.redraw_requested) << "the list was sized for no panel";
    r.state.redraw_requested = false;
    r.frame();
    EXPECT_FALSE(r.state.redraw_requested) << "the panel's height holds";

    r.state.voice_channel_id = 0;
    r.frame();
    EXPECT_TRUE(r.state.redraw_requested) << "the panel went away";
}

TEST(MainWindowFrame, AcceptingOneOfTwoInvitationsJoinsOnlyThatChannel) {
    Root r;
    r.state.connection_state = CS::LoggedIn;
    r.window.splash_done = true;
    r.state.voice_invites.push_back(VoiceInviteBroadcast{7, "ann", 11, "Lounge"});
    r.state.voice_invites.push_back(VoiceInviteBroadcast{8, "ben", 12, "Studio"});
    r.frame();
    r.frame();
    ASSERT_TRUE(r.ui.window_exists("Voice Invite##7"));
    ASSERT_TRUE(click_widget(r.ui, "Voice Invite##7", "Accept", r.body()));
    const auto sent = r.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, to_u16(MessageType::VoiceJoinRequest));
    VoiceJoinRequest join;
    ByteReader reader(sent[0].second);
    ASSERT_TRUE(join.decode(reader));
    EXPECT_EQ(join.channel_id, 11u);
    ASSERT_EQ(r.state.voice_invites.size(), 1u);
    EXPECT_EQ(r.state.voice_invites[0].inviter_id, 8u);

    r.frame();
    r.frame();
    ASSERT_TRUE(r.ui.window_exists("Voice Invite##8"));
    ASSERT_TRUE(click_widget(r.ui, "Voice Invite##8", "Decline", r.body()));
    EXPECT_TRUE(r.state.voice_invites.empty());
    EXPECT_EQ(r.sent().size(), 1u);
}

TEST(MainWindowFrame, TrustingTheNewServerKeyIsTheOnlyWayItReplacesTheStoredOne) {
    for (bool has_entry : {true, false}) {
        SCOPED_TRACE(has_entry ? "remembered server" : "no entry");
        Root r;
        r.config.server_host = "chat.example";
        r.config.server_port = 7770;
        if (has_entry) {
            ServerHistoryEntry e;
            e.host = "chat.example";
            e.port = 7770;
            e.fingerprint = "OLD";
            r.config.server_history.push_back(e);
        }
        r.state.fingerprint_previous = "OLD";
        r.state.fingerprint_seen = "NEW";
        r.state.server_name = "Renamed";
        for (int i = 0; i < 5; ++i) r.frame();  // shown every frame; nothing changes by waiting
        ASSERT_TRUE(r.ui.window_exists("Server Fingerprint Changed"));
        if (has_entry) {
            EXPECT_EQ(r.config.server_history[0].fingerprint, "OLD");
        }
        ASSERT_TRUE(click_widget(r.ui, "Server Fingerprint Changed", "Trust new fingerprint", r.body()));
        EXPECT_EQ(r.state.fingerprint_previous, "");
        EXPECT_EQ(r.state.fingerprint_seen, "");
        if (has_entry) {
            EXPECT_EQ(r.config.server_history[0].fingerprint, "NEW");
            EXPECT_EQ(r.config.server_history[0].name, "Renamed");
        }
        EXPECT_FALSE(r.state.disconnect_requested);
    }
    Root r;
    r.state.fingerprint_previous = "OLD";
    r.state.fingerprint_seen = "NEW";
    r.frame();
    ASSERT_TRUE(click_widget(r.ui, "Server Fingerprint Changed", "Disconnect", r.body()));
    EXPECT_TRUE(r.state.disconnect_requested);
    EXPECT_EQ(r.state.fingerprint_previous, "");
}

// A changed key refused at login: the form says so under its fields, beside the key dialog. Once the
// user trusts the new key the refusal is answered and the form no longer shows it; a user who
// chose to disconnect still reads why.
TEST(MainWindowFrame, TrustingTheNewKeyTakesTheRefusalOffTheLoginForm) {
    const std::string refusal = "Server identity changed. Connection refused for your safety.";
    struct Case {
        const char* button;
        bool line_stays;
    };
    for (const Case& c : {Case{"Trust new fingerprint", false}, Case{"Disconnect", true}}) {
        SCOPED_TRACE(c.button);
        Root r;
        r.state.connection_state = CS::Disconnected;
        r.state.status_text = refusal;
        r.state.fingerprint_previous = "OLD";
        r.state.fingerprint_seen = "NEW";
        r.frame();
        r.frame();
        // Wrapped in the form: its first words stand for the line.
        EXPECT_NE(zenth::test::drawn_text("Login").find("Server identity changed."), std::string::npos)
            << zenth::test::drawn_text("Login");
        ASSERT_TRUE(click_widget(r.ui, "Server Fingerprint Changed", c.button, r.body()));
        r.frame();
        EXPECT_FALSE(r.ui.window_exists("Server Fingerprint Changed"));
        EXPECT_EQ(r.state.status_text == refusal, c.line_stays);
        EXPECT_EQ(zenth::test::drawn_text("Login").find("Server identity changed.") != std::string::npos, c.line_stays)
            << zenth::test::drawn_text("Login");
    }
}

TEST(MainWindowFrame, CreateThreadDialogSendsTheTitleAndTheTemporaryFlag) {
    Root r;
    r.state.connection_state = CS::LoggedIn;
    r.window.splash_done = true;
    r.state.create_thread_open = true;
    r.state.create_thread_channel_id = 3;
    r.state.create_thread_message_id = 99;
    r.frame();
    EXPECT_FALSE(r.state.create_thread_open);  // one-shot request
    r.frame();
    const char* dialog = "Create Thread##thread_create";
    ASSERT_TRUE(r.ui.window_exists(dialog));
    ASSERT_TRUE(click_widget(r.ui, dialog, "Create", r.body()));  // disabled while the title is empty
    EXPECT_TRUE(r.sent().empty());
    EXPECT_TRUE(r.ui.window_exists(dialog));
    ASSERT_TRUE(click_widget(r.ui, dialog, "##thread_title", r.body()));
    r.ui.type_text("Release plan", r.body());
    ASSERT_TRUE(click_widget(r.ui, dialog, "Temporary", r.body()));
    ASSERT_TRUE(click_widget(r.ui, dialog, "Create", r.body()));
    const auto sent = r.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, to_u16(MessageType::CreateThreadRequest));
    CreateThreadRequest request;
    ByteReader reader(sent[0].second);
    ASSERT_TRUE(request.decode(reader));
    EXPECT_EQ(request.channel_id, 3u);
    EXPECT_EQ(request.parent_message_id, 99u);
    EXPECT_EQ(request.title, "Release plan");
    EXPECT_TRUE(request.temporary);
    EXPECT_STREQ(r.window.thread_title, "");
    EXPECT_FALSE(r.window.thread_temporary);
}

TEST(MainWindowFrame, ToastsWaitOnTheLoginScreenAndExpireInTheSession) {
    ManualClock clock(1'700'000'000'000);
    Root r;
    r.window.splash_done = true;
    r.state.toasts.push_back(Toast{"old", 1'700'000'000'000 - 10000, 1, 1, 1});
    r.frame();
    EXPECT_EQ(r.state.toasts.size(), 1u);  // neither drawn nor expired while logged out
    r.state.connection_state = CS::LoggedIn;
    r.frame();
    EXPECT_TRUE(r.state.toasts.empty());
}

TEST(MainWindowFrame, JumpRequestScrollsToTheMessageAndSettingsRequestOpensSettings) {
    Root r;
    r.state.connection_state = CS::LoggedIn;
    r.window.splash_done = true;
    r.state.current_channel_id = 4;
    r.state.scroll_to_bottom = true;
    r.state.jump_request_channel_id = 4;
    r.state.jump_request_message_id = 77;
    r.state.open_settings_requested = true;
    r.frame();
    EXPECT_EQ(r.state.jump_request_channel_id, 0u);
    EXPECT_EQ(r.state.jump_request_message_id, 0u);
    EXPECT_EQ(r.state.scroll_to_message_id, 77u);
    EXPECT_FALSE(r.state.scroll_to_bottom);
    EXPECT_TRUE(r.window.settings_open);
    EXPECT_FALSE(r.state.open_settings_requested);
    // The open channel is not opened again (the settings window may ask for the server's sound list,
    // whose entrance-sound choice it offers).
    for (const auto& frame : r.sent())
        EXPECT_EQ(frame.first, to_u16(MessageType::SoundListRequest)) << "unexpected request " << frame.first;

    ChannelInfo other;
    other.id = 9;
    other.name = "other";
    r.state.channels.push_back(other);
    r.state.jump_request_channel_id = 9;
    r.state.jump_request_message_id = 88;
    r.frame();
    EXPECT_EQ(r.state.current_channel_id, 9u);
    EXPECT_EQ(r.state.scroll_to_message_id, 88u);
    EXPECT_FALSE(r.state.scroll_to_bottom);
    bool opened = false;
    for (const auto& [type, payload] : r.sent()) opened |= type == to_u16(MessageType::ChannelOpenRequest);
    EXPECT_TRUE(opened);
}

TEST(MainWindowFrame, ReconnectOverlayButtonsAskApp) {
    Root r;
    r.state.connection_state = CS::ReconnectWait;
    r.window.splash_done = true;
    r.state.reconnect_attempts = 3;
    r.state.reconnect_countdown_ms = 1500;
    r.frame();
    EXPECT_EQ(r.window.reconnect_quip_base, 5000u);
    const ImRect buttons(ImVec2(480, 380), ImVec2(800, 520));  // the button row under the texts
    ASSERT_TRUE(click_widget(r.ui, "##ReconnectOverlay", "Retry Now", r.body(), buttons));
    EXPECT_TRUE(r.state.reconnect_retry_now);
    ASSERT_TRUE(click_widget(r.ui, "##ReconnectOverlay", "Disconnect", r.body(), buttons));
    EXPECT_TRUE(r.state.disconnect_requested);
    r.tick += 100000;
    r.frame();
    EXPECT_EQ(r.window.reconnect_quip_base, 5000u);  // taken once
}

TEST(MainWindowFrame, SplashEndsAfterItsTimeOrOnEscapeSpaceEnterButNotOtherKeys) {
    struct Case {
        int scancode;  // 0: no key, wait instead
        bool ends;
    };
    const Case cases[] = {{SDL_SCANCODE_ESCAPE, true}, {SDL_SCANCODE_SPACE, true}, {SDL_SCANCODE_RETURN, true},
                          {SDL_SCANCODE_A, false},     {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scancode);
        Root r;
        r.state.connection_state = CS::LoggedIn;
        r.frame();
        EXPECT_EQ(r.window.splash_started_at, 5000u);
        EXPECT_FALSE(r.window.splash_done);
        if (c.scancode != 0) r.ui.press_key(c.scancode, r.body());
        r.tick += 600;
        r.frame();
        EXPECT_EQ(r.window.splash_done, c.ends);
        r.tick += 600;  // 1200 ms in
        r.frame();
        EXPECT_TRUE(r.window.splash_done);
    }
}

// The version mark stays clear of what shares the window's corner: it is drawn in the member
// list's own corner, inside its border (not across it) and under the foreground where the toasts
// are; before the splash ends there is none.
// The version mark sits in the window's bottom-right corner whether the member list is shown or not,
// once the splash is over, and a dialog opened later is drawn over it.
TEST(MainWindowFrame, VersionMarkSitsInTheWindowsCornerUnderDialogs) {
    Root r;
    r.state.connection_state = CS::LoggedIn;
    for (const auto& [splash_done, members] : {std::pair{false, true}, std::pair{true, true}, std::pair{true, false}}) {
        SCOPED_TRACE(testing::Message() << "splash done " << splash_done << ", member list " << members);
        r.window.splash_done = splash_done;
        r.window.splash_started_at = r.tick;  // the splash has only begun
        r.config.show_userlist = members;
        r.frame();
        r.frame();
        const ImGuiWindow* mark = ImGui::FindWindowByName("##VersionMark");
        std::optional<zenth::test::DrawnLine> line;
        if (mark != nullptr && mark->Active)
            for (const zenth::test::DrawnLine& l : zenth::test::drawn_lines(mark->Name))
                if (l.text == "v1.3.0") line = l;
        ASSERT_EQ(line.has_value(), splash_done);
        if (!splash_done) continue;
        EXPECT_NEAR(line->right, 1280 - 6, 2.0f);
        EXPECT_NEAR(line->y + ImGui::GetFontSize(), 720 - 6, 2.0f);
    }
    r.window.error_popup.show("Something went wrong");
    r.frame();
    r.frame();
    int mark_at = -1, popup_at = -1, layout_at = -1;
    for (int i = 0; i < GImGui->Windows.Size; ++i) {
        const ImGuiWindow* w = GImGui->Windows[i];
        if (!w->Active) continue;
        if (std::strcmp(w->Name, "##VersionMark") == 0) mark_at = i;
        if (std::strcmp(w->Name, "##MainWindow") == 0) layout_at = i;
        if (std::strncmp(w->Name, "Error", 5) == 0) popup_at = i;
    }
    ASSERT_GE(popup_at, 0);
    EXPECT_LT(layout_at, mark_at) << "the layout is drawn over the mark";
    EXPECT_LT(mark_at, popup_at) << "the mark is drawn over the dialog";
}

// ---- the connection banner's colours ----

// `top` (with its alpha) laid over the opaque `under`.
ImVec4 over(ImU32 top, const ImVec4& under) {
    return zenth::test::laid_over(ImGui::ColorConvertU32ToFloat4(top), under);
}
// The colour of the first glyph drawn into a window (any vertex not on the white pixel).
std::optional<ImU32> first_glyph_colour(const ImGuiWindow* w) {
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
        if (v.uv.x != white.x || v.uv.y != white.y) return v.col;
    return std::nullopt;
}

// The "Encrypted" badge under the title is read in every built-in theme: its text, as drawn, stands
// against the badge's fill laid over the window with at least WCAG's 4.5:1 for normal text.
TEST(MainWindowFrame, EncryptedBadgeTextReadsInEveryBuiltInTheme) {
    for (const Theme& preset : {Theme::dark(), Theme::light(), Theme::ostra()}) {
        SCOPED_TRACE(preset.name);
        Root r;
        r.theme = preset;
        r.theme.apply();
        r.state.theme = preset;
        r.state.connection_state = CS::LoggedIn;
        r.window.splash_done = true;
        r.frame();
        r.frame();
        const ImGuiWindow* main = ImGui::FindWindowByName("##MainWindow");
        const ImGuiWindow* badge = nullptr;
        for (const ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::strstr(w->Name, "##EncryptedBadge")) badge = w;
        ASSERT_NE(main, nullptr);
        ASSERT_NE(badge, nullptr) << "no badge drawn";
        const auto window_fill = zenth::test::background_fill(main);
        const auto badge_fill = zenth::test::background_fill(badge);
        const auto text = first_glyph_colour(badge);
        ASSERT_TRUE(window_fill.has_value());
        ASSERT_TRUE(badge_fill.has_value());
        ASSERT_TRUE(text.has_value());
        const ImVec4 window = over(*window_fill, ImVec4(0, 0, 0, 1));
        const ImVec4 behind_text = over(*badge_fill, window);
        const float ratio = zenth::test::contrast_ratio(over(*text, behind_text), behind_text);
        EXPECT_GE(ratio, 4.5f);
    }
}

// The connection banner's close button is whole at the banner's right end at every scale, on the
// plaintext warning as on the encrypted badge: its place comes from its width as drawn.
TEST(MainWindowFrame, ConnectionBannerCloseButtonIsWholeAtEveryScale) {
    for (const bool plaintext : {false, true}) {
        for (const float scale : {1.0f, 1.5f, 1.75f}) {
            SCOPED_TRACE(testing::Message() << (plaintext ? "plaintext" : "encrypted") << " at " << scale);
            Root r;
            r.ui.set_scale(scale);
            r.state.connection_state = CS::LoggedIn;
            r.state.connection_plaintext = plaintext;
            r.window.splash_done = true;
            r.frame();
            r.frame();
            const ImGuiWindow* banner = nullptr;
            for (const ImGuiWindow* w : GImGui->Windows)
                if (w->Active && std::strstr(w->Name, plaintext ? "##PlaintextWarn" : "##EncryptedBadge")) banner = w;
            ASSERT_NE(banner, nullptr) << "no banner drawn";
            const ImGuiID close = ImHashStr("x##banner", 0, banner->ID);
            // The banner's right end, a little past its edge.
            const float step = 2.0f;
            const float width = zenth::test::button_width("x##banner");
            const ImRect end(banner->Pos.x + banner->Size.x - 3.0f * width, banner->Pos.y,
                             banner->Pos.x + banner->Size.x + 2.0f * step, banner->Pos.y + banner->Size.y);
            const auto reached = zenth::test::pointable_widgets(end, step, [&] { r.frame(); }, {close});
            EXPECT_TRUE(zenth::test::pointed_over(reached, close, ImVec2(width, ImGui::GetFontSize()), step))
                << "the close button is cut off or cannot be pointed at";
            // And it still closes the banner.
            ASSERT_TRUE(reached.count(close));
            r.ui.click(reached.at(close).GetCenter(), r.body());
            EXPECT_TRUE(r.window.banner_dismissed);
        }
    }
}

}  // namespace
}  // namespace zenth::client
