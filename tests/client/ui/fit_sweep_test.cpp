// Every screen of the client at the interface scales a user picks and in a usual and a small window,
// with its tables and lists filled: each item lies where a pointer reaches it and a reader reads it
// whole, and every text reads on every theme.
//
// The items are taken from Dear ImGui itself: the system library is static, and this test program is
// linked with ImGui::ItemAdd wrapped (see CMakeLists.txt), so every item a widget adds passes through
// the wrapper below with its rectangle, its id, the clip rectangle it is drawn in and the table cell
// it sits in. The entries Dear ImGui adds from inside its own object (EndChild's child regions,
// EndGroup's groups) never reach the wrapper; zenth::test::stop_noting_items() takes them from the
// windows and from the items of each group. The text is read from the draw lists: every glyph against
// what is drawn under it (zenth::test::unreadable_text) and what is drawn over it in its window
// (zenth::test::covered_text).
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <functional>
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

// The linker sends every call of Dear ImGui's widgets and tables to ImGui::ItemAdd here first.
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

// A poll under the newest message, and unread and mention counts on the channels: text drawn on
// bars and badges of their own colours.
void polls_and_badges(Root& r) {
    PollState poll;
    poll.poll_id = 77;
    poll.message_id = 1012;
    poll.channel_id = 1;
    poll.question = "Where do we meet?";
    poll.author_id = sample::OWN_USER_ID;
    poll.options = {PollOption{0, "At the harbour", 3, {}}, PollOption{1, "In the park", 1, {}}};
    poll.own_votes = {0};
    r.state.polls[77] = poll;
    r.state.message_polls[1012] = 77;
    ChannelInfo news, muted;
    news.id = 6;
    news.name = "news";
    muted.id = 7;
    muted.name = "off-topic";
    r.state.channels.push_back(news);
    r.state.channels.push_back(muted);
    r.state.channel_index_dirty = true;
    r.state.unread_counts[6] = 4;
    r.state.mention_counts[6] = 2;
    r.state.unread_counts[7] = 12;
}

// Every list the administration panel and the settings show, filled with rows as long as people
// make them: roles, members, bans, the logs, webhooks, AutoMod rules, emoji, sounds, storage.
void admin_lists(Root& r) {
    AppState& st = r.state;
    const char* role_names[] = {"Moderators", "Community Event Organisers", "Helpers", "Announcements Team"};
    for (uint32_t i = 0; i < 4; ++i)
        st.roles.push_back(RoleInfo{10 + i, role_names[i], 0x7ull << (3 * i), "#3498db", i + 1, {}});
    const char* member_names[] = {"dana_from_the_support_desk", "eve", "frank_the_moderator"};
    for (uint32_t i = 0; i < 3; ++i) {
        UserInfo u;
        u.user_id = 20 + i;
        u.username = member_names[i];
        st.users.push_back(u);
    }
    st.user_index_dirty = true;
    st.bans = {BanEntry{30, "spammer_account_4411", "Posting the same link in every channel", 1'699'000'000'000, 0, "carol"}};
    st.bans_stale = false;
    st.ip_bans = {IpBanEntry{"203.0.113.77", "Automated sign-ups", 1'699'000'000'000, 1'800'000'000'000, "carol"}};
    st.ip_bans_stale = false;
    st.connection_log = {ConnectionLogEntry{1, 21, "eve", "198.51.100.4", 1'699'999'000'000, "login"},
                         ConnectionLogEntry{2, 30, "spammer_account_4411", "203.0.113.77", 1'699'999'100'000, "failed_login"}};
    st.connection_log_stale = false;
    st.audit_log = {AuditLogEntry{1, 1'699'990'000'000, 9, "carol", "role_update", "", 11, "Community Event Organisers",
                                  "permissions changed"},
                    AuditLogEntry{2, 1'699'995'000'000, 9, "carol", "user_ban", "", 30, "spammer_account_4411", ""}};
    st.audit_log_stale = false;
    st.automod_rules = {AutomodRule{1, "No invite links", AutomodRuleKind::Links, "example.com", 0, true},
                        AutomodRule{2, "Mention storms", AutomodRuleKind::MentionLimit, "", 5, false}};
    st.automod_loaded = true;
    WebhookInfo in, out;
    in.webhook_id = 1;
    in.channel_id = 1;
    in.name = "CI builds";
    in.creator_name = "carol";
    in.last_used_at = 1'699'999'000'000;
    out.webhook_id = 2;
    out.channel_id = 1;
    out.name = "Archive";
    out.creator_name = "carol";
    out.outgoing_url = "https://archive.example.org/hooks/vyn";
    out.last_status = 200;
    out.last_used_at = 1'699'999'000'000;
    st.webhooks = {in, out};
    st.webhooks_loaded = true;
    st.webhook_endpoint_enabled = true;
    st.emoji_atlas.custom["custom:party_parrot"] = nullptr;
    st.emoji_atlas.custom["custom:thumbs_up_wide"] = nullptr;
    st.sounds = {SoundInfo{1, "Air horn", 501, 2.5f, "fire"}, SoundInfo{2, "Applause from the back row", 502, 7.0f, ""}};
    st.sounds_stale = false;
    st.channel_overrides[1] = {PermissionOverride{1, 0, 0x1, 0x2}, PermissionOverride{1, 11, 0x1000, 0}};
    st.channel_overrides_stale = false;
    st.approval_enabled = true;
    st.pending_members = {PendingUser{40, "newcomer_waiting", 0}};
    st.pending_members_stale = false;
    st.server_health_at = 1'699'999'000'000;
    st.server_health.uptime_seconds = 90061;
    st.server_health.memory_bytes = 512ull << 20;
    st.file_whitelist.loaded = true;
    st.file_whitelist.mode = 2;
    st.file_whitelist.extensions = {".png", ".pdf"};
    // A disk most of whose room is taken, below the error colour's threshold: the bar's own fill
    // runs under its text.
    StorageStats& storage = st.storage_stats;
    storage.total_bytes = 431ull << 30;
    storage.file_count = 1204;
    storage.disk_total = 500ull * 1000 * 1000 * 1000;
    storage.disk_free = 68'540ull * 1000 * 1000;
    storage.by_user = {StorageUsageRow{20, "dana_from_the_support_desk", 12ull << 30, 310}};
    storage.by_channel = {StorageUsageRow{1, "general", 9ull << 30, 220}, StorageUsageRow{0, "", 1ull << 30, 12}};
    StoredFileInfo file;
    file.media_id = 900;
    file.file_name = "conference-recording-day-two.mp4";
    file.size = 3ull << 30;
    file.uploader_id = 20;
    file.uploader_name = "dana_from_the_support_desk";
    file.uploaded_at = 1'699'000'000'000;
    storage.largest_files = {file};
    st.storage_stats_loaded = true;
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
    polls_and_badges(r);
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
    out.push_back({"main window in a call, the DMs tab", session, nullptr, "DMs###dms"});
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
                           admin_lists(r);
                           r.window.settings_open = true;
                           r.window.settings_panel.current_page = page;
                       }});
    }
    for (const AdminSectionGate& gate : admin_section_gates) {
        const std::string section = gate.title;
        out.push_back({"admin: " + section, [section](Root& r) {
                           session(r);
                           admin_lists(r);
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

bool named_from(const std::string& name, const char* prefix) { return name.rfind(prefix, 0) == 0; }

// Every item of the screens `which` picks by name within reach and every text whole and uncovered,
// at each scale in a usual and a small window. The screens are swept by three tests, which ctest
// runs side by side.
void sweep_fit(const std::function<bool(const std::string&)>& which) {
    int swept = 0;
    for (const Screen& screen : screens()) {
        if (!which(screen.name)) continue;
        ++swept;
        for (float scale : {1.0f, 1.5f, 1.75f, 2.0f}) {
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
                for (const std::string& f : zenth::test::items_out_of_reach(items)) ADD_FAILURE() << f;
                for (const std::string& f : zenth::test::overlapping_items(items)) ADD_FAILURE() << f;
                for (const std::string& f : zenth::test::covered_text(items)) ADD_FAILURE() << f;
            }
        }
    }
    EXPECT_GT(swept, 1) << "no screens swept";
}

TEST(FitSweep, AdministrationSectionsFitAtEveryScaleAndSize) {
    sweep_fit([](const std::string& name) { return named_from(name, "admin: "); });
}

TEST(FitSweep, SettingsPagesFitAtEveryScaleAndSize) {
    sweep_fit([](const std::string& name) { return named_from(name, "settings: "); });
}

TEST(FitSweep, MainWindowLoginAndDialogsFitAtEveryScaleAndSize) {
    sweep_fit([](const std::string& name) { return !named_from(name, "admin: ") && !named_from(name, "settings: "); });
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
