// Every screen of the client at the interface scales a user picks and in a usual and a small window:
// each interactive item lies where a pointer reaches it (inside the visible part of its window, or
// of a window that scrolls to it, and inside the main window), and every text reads on every theme.
//
// The items are taken from Dear ImGui itself: the system library is static, and this test program is
// linked with ImGui::ItemAdd wrapped (see CMakeLists.txt), so every widget the library adds passes
// through item_added() below with its rectangle, its id and the clip rectangle it is drawn in.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/admin/admin_panel.hpp"
#include "client/ui/theme.hpp"
#include "client/ui/widgets.hpp"
#include "tests/client/ui/every_theme.hpp"
#include "tests/client/ui/main_window_rig.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/pointer_reach.hpp"
#include "tests/support/client/sample_channel.hpp"

// The linker sends every call Dear ImGui's widgets make to ImGui::ItemAdd here first.
extern "C" bool __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb,
                                                         ImGuiItemFlags flags);
extern "C" bool __wrap__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb,
                                                         ImGuiItemFlags flags) {
    zenth::test::note_item(bb, id, flags);
    return __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(bb, id, nav_bb, flags);
}

namespace zenth::client {
namespace {

using CS = ConnectionState;

// One screen: what is set up before its frames, by name, and what a user then clicks (a widget
// drawn directly in a window, by label) to reach it.
struct Screen {
    std::string name;
    std::function<void(Root&)> set_up;
    const char* click = nullptr;
    // The sidebar's tab a user picks first, or nothing.
    const char* tab = nullptr;
};

// Clicks the widget of that label among the items of a frame, as a user would; false when no window
// drew it.
bool click_label(Root& r, const char* label) {
    zenth::test::start_noting_items();
    r.frame();
    for (const zenth::test::NotedItem& item : zenth::test::stop_noting_items()) {
        if (item.id != ImHashStr(label, 0, item.window->ID)) continue;
        r.ui.click(item.rect.GetCenter(), r.body());
        r.ui.io().MousePos = ImVec2(-100, -100);
        return true;
    }
    return false;
}

// Sets the screen up and draws it until it has settled.
void show(Root& r, const Screen& screen) {
    screen.set_up(r);
    r.ui.io().MousePos = ImVec2(-100, -100);
    for (int i = 0; i < 3; ++i) r.frame();
    if (screen.tab != nullptr) {
        // The sidebar's tab of that label (in a narrow sidebar its label may be cut, the tab is not).
        zenth::test::start_noting_items();
        r.frame();
        std::optional<ImVec2> at;
        for (const zenth::test::NotedItem& item : zenth::test::stop_noting_items())
            if (item.id == ImHashStr(screen.tab, 0, ImHashStr("##SidebarTabs", 0, item.window->ID)))
                at = item.rect.GetCenter();
        ASSERT_TRUE(at.has_value()) << "the tab " << screen.tab << " is not drawn";
        r.ui.click(*at, r.body());
        r.ui.io().MousePos = ImVec2(-100, -100);
        for (int i = 0; i < 3; ++i) r.frame();
    }
    if (screen.click != nullptr) {
        ASSERT_TRUE(click_label(r, screen.click)) << screen.click << " is not drawn";
        for (int i = 0; i < 2; ++i) r.frame();
    }
}

// A session with a text channel open (a page of messages, alice and bob in the member list) and a
// voice channel joined with bob.
void session(Root& r) {
    sample::open_channel(r.state, 1);
    sample::fill_history(r.state, 1, 12, 1'700'000'000'000);
    r.state.connection_state = CS::LoggedIn;
    r.window.splash_done = true;
    r.state.own_username = "carol";
    r.state.server_name = "Sweep Server";
    r.state.own_permissions = 0x80000000u;  // an administrator: every tab and section
    r.state.is_owner = true;
    UserInfo bob;
    bob.user_id = sample::BOB_ID;
    bob.username = "bob";
    r.state.users.push_back(bob);
    r.state.user_index_dirty = true;
    ChannelInfo voice;
    voice.id = 5;
    voice.kind = 1;
    voice.name = "Lounge";
    r.state.channels.push_back(voice);
    r.state.channel_index_dirty = true;
    r.state.voice_channel_id = 5;
    VoiceParticipant own, other;
    own.user_id = sample::OWN_USER_ID;
    own.username = "carol";
    other.user_id = sample::BOB_ID;
    other.username = "bob";
    r.state.voice_participants[5] = {own, other};
}

std::vector<Screen> screens() {
    std::vector<Screen> out;
    out.push_back({"login with the servers panel", [](Root& r) {
                       ServerHistoryEntry entry;
                       entry.host = "chat.example";
                       entry.port = 7770;
                       r.config.server_history.push_back(entry);
                   }});
    out.push_back({"main window in a call", session});
    out.push_back({"main window, the own bar and the bell's list", [](Root& r) {
                       session(r);
                       r.state.voice_channel_id = 0;  // the own-user bar instead of the voice panel
                       for (int i = 0; i < 2; ++i) {
                           NotificationItem n;
                           n.id = static_cast<uint64_t>(i + 1);
                           n.message_id = 1001 + static_cast<uint64_t>(i);
                           n.channel_id = 1;
                           n.author_id = sample::ALICE_ID;
                           n.author_name = "alice";
                           n.text = "@carol have a look";
                           n.timestamp = 1'700'000'000'000;
                           n.read = i == 0;
                           r.state.notifications.push_back(n);
                       }
                       r.window.sidebar.notifications_open = true;
                   }});
    for (int page = 0; page < SettingsPageCount; ++page) {
        out.push_back({std::string("settings: ") + SETTINGS_PAGE_NAMES[page], [page](Root& r) {
                           session(r);
                           r.window.settings_open = true;
                           r.window.settings_panel.current_page = page;
                       }});
    }
    for (const AdminSectionGate& gate : admin_section_gates) {
        const std::string section = gate.title;
        out.push_back({"admin: " + section, [section](Root& r) {
                           session(r);
                           // The section's title in the panel's search opens it, as a user finds it.
                           std::snprintf(r.window.admin_panel.filter, sizeof r.window.admin_panel.filter, "%s",
                                         section.c_str());
                           r.state.server_settings_loaded = true;
                           for (const char* key : {"server_name", "server_password", "message_edit_window_sec",
                                                   "max_users", "require_approval", "welcome_message"})
                               r.state.server_settings.push_back(ServerSetting{key, "1", false, false});
                       },
                       nullptr, "Admin"});
    }
    out.push_back({"emoji picker",
                   [](Root& r) {
                       session(r);
                       r.state.emoji_atlas.loaded = true;  // no pictures: the picker's text button
                   },
                   ":)"});
    out.push_back({"dialog: error", [](Root& r) {
                       session(r);
                       r.window.error_popup.show("The server refused the request.");
                   }});
    out.push_back({"dialog: create thread", [](Root& r) {
                       session(r);
                       r.state.create_thread_open = true;
                       r.state.create_thread_message_id = 1001;
                       r.state.create_thread_channel_id = 1;
                   }});
    out.push_back({"dialog: report", [](Root& r) {
                       session(r);
                       r.state.report_dialog_open = true;
                   }});
    out.push_back({"dialog: voice invitation", [](Root& r) {
                       session(r);
                       VoiceInviteBroadcast invite;
                       invite.inviter_id = sample::BOB_ID;
                       invite.inviter_name = "bob";
                       invite.channel_id = 5;
                       invite.channel_name = "Lounge";
                       r.state.voice_invites.push_back(invite);
                   }});
    out.push_back({"dialog: server browser", [](Root& r) {
                       session(r);
                       r.state.server_browser_open = true;
                   }});
    return out;
}

TEST(FitSweep, EveryInteractiveItemIsWithinReachAtEveryScaleAndSize) {
    for (const Screen& screen : screens()) {
        for (float scale : {1.0f, 1.5f, 1.75f}) {
            for (const ImVec2 size : {ImVec2(1280, 720), ImVec2(800, 600)}) {
                SCOPED_TRACE(testing::Message() << screen.name << " at " << scale * 100 << " % in " << size.x << "x"
                                                << size.y);
                Root r;
                r.ui.io().DisplaySize = size;
                r.ui.set_scale(scale);
                show(r, screen);
                zenth::test::start_noting_items();
                r.frame();
                const std::vector<zenth::test::NotedItem> items = zenth::test::stop_noting_items();
                ASSERT_GT(items.size(), 20u) << "the items of the frame were not noted (is ItemAdd wrapped?)";
                const std::vector<std::string> faults = zenth::test::items_out_of_reach(items);
                for (const std::string& f : faults) ADD_FAILURE() << f;
            }
        }
    }
}

TEST(FitSweep, EveryTextReadsOnEveryTheme) {
    const std::vector<Theme> themes = every_theme();
    ASSERT_GE(themes.size(), 6u) << "the three built-in themes and the files in themes/";
    for (const Theme& theme : themes) {
        for (const Screen& screen : screens()) {
            SCOPED_TRACE(testing::Message() << screen.name << " in " << theme.name);
            Root r;
            r.theme = theme;
            r.state.theme = theme;
            theme.apply();
            show(r, screen);
            zenth::test::start_noting_items();
            r.frame();
            const auto items = zenth::test::stop_noting_items();
            ASSERT_GT(items.size(), 20u) << "the items of the frame were not noted (is ItemAdd wrapped?)";
            for (const std::string& f : zenth::test::unreadable_text(items, zenth::test::READABLE_RATIO)) ADD_FAILURE() << f;
        }
    }
}

}  // namespace
}  // namespace zenth::client
