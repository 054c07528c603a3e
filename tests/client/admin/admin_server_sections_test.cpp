// Server Settings, Reports, Server Health, Storage, Raid Protection and New Members on the headless
// fixture, judged by what they draw and by the requests they leave on an unconnected client's queue;
// and the panel forgetting one server's settings when the session ends.
#include <gtest/gtest.h>
#include <SDL.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/admin/admin_formats.hpp"
#include "client/admin/admin_reports.hpp"
#include "client/admin/raid_members.hpp"
#include "client/admin/server_settings.hpp"
#include "client/app/app.hpp"
#include "client/ui/main_window.hpp"
#include "client/ui/sidebar.hpp"
#include "client/ui/widgets.hpp"
#include "tests/client/admin/admin_rig.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/pointer_reach.hpp"

namespace zenth::client::test {
namespace admin_server_sections_test {
namespace {

// These masks are ORed together to make the signed-in user's rights or a role's permissions. ADMIN
// contains none of the other bits, so a test that gives ADMIN alone and expects, say, the timeout
// button shows that the panel lets Administrator stand for the narrower rights.
constexpr uint64_t ADMIN = 0x80000000;
constexpr uint64_t MANAGE_SERVER = 0x1000000;
constexpr uint64_t MANAGE_MESSAGES = 0x100000;
constexpr uint64_t MUTE_USERS = 0x200;

// The values fill ServerSetting by position, owner_only before read_only. A read-only row that is
// open to non-owners therefore has to be written as (key, value, false, true).
ServerSetting setting(const std::string& key, const std::string& value, bool owner_only = false, bool read_only = false) {
    return ServerSetting{key, value, owner_only, read_only};
}

struct Rig : AdminRig {
    // Administrator is the default because it lets the sections under test draw. A test about a
    // narrower right passes its own mask, and one about the settings request clears the loaded
    // flag before it opens a section.
    explicit Rig(uint64_t permissions = ADMIN) {
        state.own_permissions = permissions;
        state.server_settings_loaded = true;  // the list is held; tests that want the request clear it
    }
    // A plain substring search over the last drawn text. A short word also matches inside a longer
    // one, and a change made to the state shows up only after another frame has been drawn.
    bool shows(const std::string& text) const { return drawn.find(text) != std::string::npos; }
    // Replaces a number field's text by typing, as a user selecting all and typing would.
    void type_number(const IdPath& scope, const char* label, const char* typed) {
        // ImGui draws a number input as a group: the label opens an ID scope, the text field
        // inside it has an empty label, and the step buttons sit beside it. The typing has to go
        // to that inner field, not to an ID made from the label.
        type_over(scope.in(label).id(""), typed);
        // Takes the focus from the field, as leaving it would. The frame after this draws the row
        // with the edit finished, so callers can read the stored number or press Save at once.
        ImGui::ClearActiveID();
        frame();
    }
    std::string last_saved(const char* key) {
        const std::vector<SentFrame> frames = sent();
        for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
            // The queue mixes request types, so the type is checked before the payload is decoded
            // as a settings save.
            if (it->type != to_u16(MessageType::SetServerSettingRequest)) continue;
            const auto req = decode_sent<SetServerSettingRequest>(*it);
            if (req.key == key) return req.value;
        }
        return "<none>";
    }
};

// ---- Server Settings ----

TEST(AdminServerSettings, KeyClassesPickTheirEditors) {
    // The editor is chosen by the exact key. "Server_Password" falls through to plain text because
    // case matters, and so does a key the client does not know. The three kept-out keys are edited
    // in Raid Protection, Storage and New Members instead.
    const struct {
        const char* key;
        SettingKind kind;
    } cases[] = {
        {"lockdown", SettingKind::KeptOut},          {"user_storage_quota_mb", SettingKind::KeptOut},
        {"auto_role_id", SettingKind::KeptOut},      {"require_approval", SettingKind::OnOff},
        {"tls_enabled", SettingKind::OnOff},         {"server_password", SettingKind::Secret},
        {"tcp_port", SettingKind::WholeNumber},      {"max_threads_per_channel", SettingKind::WholeNumber},
        {"server_name", SettingKind::Text},          {"Server_Password", SettingKind::Text},
        {"brand_new_key", SettingKind::Text},
    };
    for (const auto& c : cases) EXPECT_EQ(setting_kind(c.key), c.kind) << c.key;
    // The whole text must be a number that fits an int, otherwise the result is 0: "12abc" does
    // not give 12, and 99999999999 is not cut down to the largest int.
    const struct {
        const char* text;
        int value;
    } numbers[] = {{"007", 7}, {"-3", -3}, {"+4", 4}, {"abc", 0}, {"12abc", 0}, {"", 0}, {"99999999999", 0}};
    for (const auto& n : numbers) EXPECT_EQ(parse_setting_int(n.text), n.value) << n.text;
    // A tick box accepts exactly "true" or "1". The lockdown check further down is stricter and
    // takes "true" alone.
    for (const char* v : {"true", "1"}) EXPECT_TRUE(setting_ticked(v)) << v;
    for (const char* v : {"TRUE", "yes", "", "0", "false"}) EXPECT_FALSE(setting_ticked(v)) << v;
}

TEST(AdminServerSettings, FirstOpenAsksOnceThenShowsTheEditors) {
    Rig rig;
    // Cleared before the section opens, because the first drawing of the open section is what
    // sends the request.
    rig.state.server_settings_loaded = false;
    rig.open("Server Settings");
    // No reply ever arrives on this client, so the extra frames show that waiting does not send
    // the request again.
    rig.frames(3);
    EXPECT_EQ(count_type(rig, MessageType::ServerSettingListRequest), 1);
    EXPECT_TRUE(rig.shows("[ Refresh##settings ]") || rig.shows("Refresh")) << rig.drawn;
    // An empty list shows only Refresh and the separator.
    EXPECT_FALSE(rig.shows("Save")) << rig.drawn;
    // The part after ## is not displayed but belongs to the button's ID, so the press has to name
    // it.
    rig.press(rig.host(), "Refresh##settings");
    rig.frame();
    EXPECT_EQ(count_type(rig, MessageType::ServerSettingListRequest), 2);
}

TEST(AdminServerSettings, EditorsSaveWhatTheRowHolds) {
    Rig rig;
    const std::string long_name(300, 'x');
    // One row for each way an editor can behave: a tick box stored as "1", a number field holding
    // no number, a text longer than the editor takes, a row with both locks, a masked owner-only
    // password, a key that belongs to another section and an unknown key.
    rig.state.server_settings = {
        setting("require_approval", "1"),
        setting("max_users", "abc"),
        setting("server_name", long_name),
        setting("db_path", "/srv/db", true, true),
        setting("server_password", "hunter2", true, false),
        setting("lockdown", "true"),
        setting("brand_new_key", "v"),
    };
    rig.open("Server Settings");
    EXPECT_TRUE(rig.shows("[x] Require Admin Approval")) << rig.drawn;
    EXPECT_FALSE(rig.shows("lockdown")) << "kept out of this section";
    EXPECT_TRUE(rig.shows("brand_new_key")) << "an unknown key is its own label";
    EXPECT_FALSE(rig.shows("hunter2")) << "the password is masked";
    EXPECT_TRUE(rig.shows("(read-only)"));
    EXPECT_TRUE(rig.shows("(owner only)"));

    const IdPath approval = rig.host().in("require_approval");
    rig.press(approval, "Save");
    EXPECT_EQ(rig.last_saved("require_approval"), "1") << "untouched, the text goes back as it was";
    // Two clicks bring the box back to ticked but count as an edit, so the row now holds "true"
    // where the server had "1". Together with the save before it, this shows that the value is
    // rewritten only when the user touches it.
    rig.press(approval, "Require Admin Approval");
    rig.press(approval, "Require Admin Approval");
    rig.press(approval, "Save");
    EXPECT_EQ(rig.last_saved("require_approval"), "true");

    const IdPath users = rig.host().in("max_users");
    rig.press(users, "Save");
    EXPECT_EQ(rig.last_saved("max_users"), "abc") << "a non-number is saved unchanged until edited";
    // The step button lives in the scope opened by the field's label, while Save lives one level
    // up in the scope of the key. "abc" parses to 0, so one step gives 1.
    rig.press(users.in("Max Users"), "+");
    rig.press(users, "Save");
    EXPECT_EQ(rig.last_saved("max_users"), "1") << "shown as 0, one step up";

    // An edit of an over-long value works on its first 255 bytes.
    const IdPath name = rig.host().in("server_name");
    // The caret goes to the end of the text the editor holds, and one character is removed there.
    // Of the 300 bytes 255 are kept, and the backspace leaves 254, which is what Save must send.
    rig.focus(name.id("Server Name"));
    rig.ui.press_key(SDL_SCANCODE_END, rig.body());
    rig.ui.press_key(SDL_SCANCODE_BACKSPACE, rig.body());
    ImGui::ClearActiveID();
    rig.frame();
    rig.press(name, "Save");
    EXPECT_EQ(rig.last_saved("server_name"), std::string(254, 'x'));

    // Locked rows have no Save: read-only (also owner-only) and owner-only for a non-owner.
    rig.clear_sent();
    rig.press(rig.host().in("db_path"), "Save");
    rig.press(rig.host().in("server_password"), "Save");
    EXPECT_EQ(count_type(rig, MessageType::SetServerSettingRequest), 0);
    // db_path carries both locks but shows a single note, the read-only one.
    EXPECT_EQ(count_of(rig.drawn, "(read-only)"), 1);

    // The owner may save the owner-only password; read-only stays locked.
    rig.state.is_owner = true;
    // Ownership is read while drawing, so the password row gets its Save only in the next frame.
    rig.frame();
    EXPECT_FALSE(rig.shows("(owner only)"));
    // The field draws a mask, but the row still holds the real text, and that is what goes out.
    rig.press(rig.host().in("server_password"), "Save");
    EXPECT_EQ(rig.last_saved("server_password"), "hunter2");
}

TEST(AdminServerSettings, SearchHidesTheSectionOrFiltersItsRows) {
    Rig rig;
    rig.state.server_settings = {setting("server_name", "Harbour"), setting("tcp_port", "7000"),
                                 setting("server_password", ""), setting("db_path", "/x")};
    rig.frame();
    // The search text is put straight into the panel's buffer, as if typed in its search box.
    // "tcp" would match the TCP Port row, but the section's title is tested first and hides the
    // whole section.
    std::snprintf(rig.panel.filter, sizeof rig.panel.filter, "%s", "tcp");
    rig.frame();
    EXPECT_FALSE(rig.shows("Server Settings")) << "the title does not contain tcp";
    EXPECT_FALSE(rig.shows("TCP Port"));
    // The search ignores case. Once the title matches, the rows are filtered one by one on label
    // or key: "Registration Password" stays because its key is server_password, while tcp_port and
    // db_path match in neither. The test never opens the section itself; the search is enough to
    // show the rows.
    std::snprintf(rig.panel.filter, sizeof rig.panel.filter, "%s", "SERVER");
    rig.frame();
    EXPECT_TRUE(rig.shows("Server Settings")) << rig.drawn;
    EXPECT_TRUE(rig.shows("Server Name"));
    EXPECT_TRUE(rig.shows("Registration Password")) << "matched by its key";
    EXPECT_FALSE(rig.shows("TCP Port"));
    EXPECT_FALSE(rig.shows("Database Path"));
}

// A status counts as a refusal when it begins with the full word "Failed". The same word inside a
// message, such as a setting's quoted name, does not turn a success into an error.
TEST(AdminServerSettings, StatusLineReadsRefusalsInTheErrorColour) {
    EXPECT_TRUE(settings_status_is_failure("Failed: no"));
    EXPECT_TRUE(settings_status_is_failure("Failed"));
    EXPECT_FALSE(settings_status_is_failure("Fail"));
    EXPECT_FALSE(settings_status_is_failure("Setting 'Failed' updated"));
}

// ---- integer_setting_row, through Raid Protection ----

TEST(AdminIntegerSettingRow, ClampsAndOffersSaveWhileTheTextDiffers) {
    struct Case {
        const char* typed;
        const char* saved;
    };
    // Slow mode runs from 0 to 21600 seconds: -5 is raised to 0, 30000 is lowered to 21600 and 45
    // is left alone. Each case has its own Rig, so last_saved cannot find the request of the case
    // before.
    for (const Case& c : {Case{"-5", "0"}, Case{"30000", "21600"}, Case{"45", "45"}}) {
        Rig rig;
        rig.state.server_settings = {setting("lockdown_slowmode_sec", "10")};
        rig.open("Raid Protection");
        const IdPath row = rig.host().in("lockdown_slowmode_sec");
        rig.type_number(row, "Slow mode (seconds)", c.typed);
        // The stored number is already clamped before Save is pressed, so the row never offers an
        // out-of-range value for saving.
        EXPECT_EQ(rig.panel.setting_int_edits["lockdown_slowmode_sec"], std::stoi(c.saved)) << c.typed;
        rig.press(row, "Save");
        EXPECT_EQ(rig.last_saved("lockdown_slowmode_sec"), c.saved) << c.typed;
    }
    // New accounts wait keeps within 720.
    Rig rig;
    rig.state.server_settings = {setting("lockdown_new_member_hours", "0")};
    rig.open("Raid Protection");
    // The range belongs to the row, not to the editor: 1000 would be a valid slow mode, but here
    // it is lowered to 720.
    rig.type_number(rig.host().in("lockdown_new_member_hours"), "New accounts wait (hours)", "1000");
    EXPECT_EQ(rig.panel.setting_int_edits["lockdown_new_member_hours"], 720);
}

TEST(AdminIntegerSettingRow, SaveIsDisabledOnlyWhileTheTextsMatch) {
    struct Case {
        const char* server;
        bool save_enabled;
        const char* saved;
    };
    // Save compares texts, not numbers. "7" is shown as 7 and written back as "7", so there is
    // nothing to save. "007" is also shown as 7, but "7" differs from it, so Save is offered and
    // tidies the value. A setting the server did not list shows 0, and "0" differs from the empty
    // text.
    for (const Case& c : {Case{"7", false, ""}, Case{"007", true, "7"}, Case{"", true, "0"}}) {
        Rig rig;
        rig.state.server_settings = {setting("lockdown_slowmode_sec", c.server)};
        // The list keeps one unrelated entry, so the case tests a missing key in a held list and
        // not an empty list.
        if (c.server[0] == 0) rig.state.server_settings = {setting("other", "1")};  // not listed at all
        rig.open("Raid Protection");
        rig.press(rig.host().in("lockdown_slowmode_sec"), "Save");
        if (c.save_enabled) EXPECT_EQ(rig.last_saved("lockdown_slowmode_sec"), c.saved) << "'" << c.server << "'";
        else EXPECT_EQ(count_type(rig, MessageType::SetServerSettingRequest), 0) << c.server;
    }
    // A new server value replaces the number shown, an edit or not.
    Rig rig;
    rig.state.server_settings = {setting("lockdown_slowmode_sec", "10")};
    rig.open("Raid Protection");
    // Stands for an edit not yet saved. When the server's text goes from "10" to "20", the row
    // takes 20 and drops the 99. The rules editor does the opposite and keeps an unsaved edit.
    rig.panel.setting_int_edits["lockdown_slowmode_sec"] = 99;
    rig.state.server_settings[0].value = "20";
    rig.frame();
    EXPECT_EQ(rig.panel.setting_int_edits["lockdown_slowmode_sec"], 20);
}

// ---- Raid Protection ----

TEST(AdminRaidProtection, OnlyTheExactValueTrueIsALockdown) {
    struct Case {
        const char* value;
        bool on;
    };
    // "1" ticks an ordinary tick box but is no lockdown here. The panel therefore offers Start
    // Lockdown for it, and the press writes the exact "true" that the check accepts.
    for (const Case& c : {Case{"true", true}, Case{"1", false}, Case{"TRUE", false}, Case{"", false}}) {
        Rig rig;
        rig.state.server_settings = {setting("lockdown", c.value)};
        EXPECT_EQ(lockdown_on(rig.state), c.on) << c.value;
        rig.open("Raid Protection");
        EXPECT_EQ(rig.shows("Start Lockdown"), !c.on) << c.value;
        EXPECT_EQ(rig.shows("The server is in lockdown."), c.on) << c.value;
        // The button shown depends on the current state, and pressing it sends the opposite value
        // at once, without a separate Save.
        rig.press(rig.host(), c.on ? "End Lockdown" : "Start Lockdown");
        EXPECT_EQ(rig.last_saved("lockdown"), c.on ? "false" : "true") << c.value;
        EXPECT_EQ(rig.state.server_settings_status, "") << "a save empties the status line";
    }
}

TEST(AdminRaidProtection, WithoutSettingsItKeepsLoading) {
    Rig rig;
    // With no list held, this section asks for the settings itself, once, and draws the loading
    // text in the frames that follow.
    rig.state.server_settings_loaded = false;
    rig.open("Raid Protection");
    rig.frames(3);
    EXPECT_TRUE(rig.shows("Loading...")) << rig.drawn;
    EXPECT_EQ(count_type(rig, MessageType::ServerSettingListRequest), 1);
    // The loaded flag stays false. With a row in the list and a refusal in the status, the section
    // must draw the refusal, so the user is not left with the loading text alone.
    rig.state.server_settings_status = "Failed: nope";
    rig.state.server_settings = {setting("lockdown", "")};
    rig.frame();
    EXPECT_TRUE(rig.shows("Failed: nope"));
}

// ---- New Members ----

TEST(AdminNewMembers, RoleOnJoinOffersOnlyPlainRolesButPreviewsAny) {
    Rig rig;
    // Role 2 is built like 5 and 7 apart from its number and name, yet it is not offered. Role 6
    // carries the ADMIN bit, so handing it to newcomers is not offered either.
    rig.state.roles = {role(1, "Admin", "#FFFFFF", ADMIN), role(2, "Member"), role(5, "Newcomer"),
                       role(6, "Helpers", "#FFFFFF", ADMIN | 1), role(7, "Guest")};
    for (const RoleInfo& r : rig.state.roles)
        EXPECT_EQ(role_offered_on_join(r), r.role_id == 5 || r.role_id == 7) << r.name;

    struct Case {
        const char* value;
        const char* preview;
    };
    // The preview tells what the server holds, even a role the list would not offer, such as 2 or
    // 6. "0", a text that is no number and the number of a role that does not exist all read as
    // None.
    for (const Case& c : {Case{"0", "None"}, Case{"2", "Member"}, Case{"6", "Helpers"}, Case{"7", "Guest"},
                          Case{"x", "None"}, Case{"44", "None"}}) {
        rig.state.server_settings = {setting("auto_role_id", c.value)};
        EXPECT_EQ(auto_role_preview(rig.state), c.preview) << c.value;
    }
    rig.state.server_settings = {setting("auto_role_id", "2")};
    rig.open("New Members");
    EXPECT_TRUE(rig.shows("{ Member }")) << rig.drawn;
    rig.press(rig.host(), "Give new accounts");
    // ImGui names a combo's popup window after its nesting depth, so the first level is
    // "##Combo_00". The test stops here if it is absent, because the checks on its entries would
    // mean nothing.
    ASSERT_TRUE(rig.ui.window_exists("##Combo_00"));
    rig.frame();
    // The popup's entries are logged with the panel's text.
    EXPECT_TRUE(rig.shows("Newcomer")) << rig.drawn;
    EXPECT_TRUE(rig.shows("Guest"));
    EXPECT_FALSE(rig.shows("Helpers"));
    // The line end limits the match to an entry that ends in "Admin", so longer words in the panel
    // that start the same way do not count.
    EXPECT_FALSE(rig.shows("Admin\n"));
    // Each role's entry sits in a scope made from the role's number, which keeps two roles of the
    // same name apart, while None sits directly in the popup. A pick saves straight away, and None
    // is stored as "0".
    rig.pick("Give new accounts", [](const IdPath& popup) { return popup.in(7).id("Guest"); }, rig.host());
    EXPECT_EQ(rig.last_saved("auto_role_id"), "7");
    rig.pick("Give new accounts", [](const IdPath& popup) { return popup.id("None"); }, rig.host());
    EXPECT_EQ(rig.last_saved("auto_role_id"), "0");
}

TEST(AdminNewMembers, ManageServerAloneSeesOnlyTheRulesEditor) {
    Rig rig(MANAGE_SERVER);
    // If any part drawn for this right needed the settings list, the section would now show the
    // loading text and send a request. The rules editor reads its text from other fields of the
    // state and needs neither.
    rig.state.server_settings_loaded = false;
    rig.open("New Members");
    rig.frames(2);
    EXPECT_TRUE(rig.shows("Server rules"));
    EXPECT_FALSE(rig.shows("Join gate"));
    EXPECT_FALSE(rig.shows("Loading..."));
    EXPECT_EQ(count_type(rig, MessageType::ServerSettingListRequest), 0) << "the settings are not needed";
}

TEST(AdminNewMembers, RulesEditorFollowsTheServerUntilEdited) {
    Rig rig;
    rig.state.server_settings = {setting("auto_role_id", "0")};
    rig.open("New Members");
    // No rules and an empty editor: "Remove Rules", disabled, no Version, no re-accept box.
    EXPECT_TRUE(rig.shows("Remove Rules"));
    EXPECT_FALSE(rig.shows("Version"));
    EXPECT_FALSE(rig.shows("Everyone must accept"));
    // The button is drawn but disabled while there is nothing to remove, so pressing it must leave
    // the queue empty.
    rig.press(rig.host(), "Remove Rules");
    EXPECT_EQ(count_type(rig, MessageType::SetRulesRequest), 0);

    // The rules arrive as their own fields of the state, not as a setting. The editor still
    // matches the old server text, so it counts as unedited and takes the new one.
    rig.state.rules_text = "Be kind.";
    rig.state.rules_version = 3;
    rig.frame();
    EXPECT_STREQ(rig.panel.rules_edit, "Be kind.");
    EXPECT_TRUE(rig.shows("Version 3"));
    EXPECT_FALSE(rig.shows("Not saved."));
    // An unsaved edit is kept when the server's text moves on.
    std::snprintf(rig.panel.rules_edit, sizeof rig.panel.rules_edit, "%s", "Be kind. No spam.");
    rig.state.rules_text = "Be kinder.";
    rig.frame();
    EXPECT_STREQ(rig.panel.rules_edit, "Be kind. No spam.");
    EXPECT_TRUE(rig.shows("Not saved."));
    rig.press(rig.host(), "Everyone must accept the changed rules");
    rig.press(rig.host(), "Save Rules");
    const auto saved = decode_sent<SetRulesRequest>(last_of(rig, MessageType::SetRulesRequest));
    EXPECT_EQ(saved.rules_text, "Be kind. No spam.");
    EXPECT_TRUE(saved.require_reaccept);
    // The server's push of the saved text changes nothing in the editor.
    rig.state.rules_text = "Be kind. No spam.";
    rig.frame();
    EXPECT_FALSE(rig.shows("Not saved."));
    rig.press(rig.host(), "Show as Members See It");
    EXPECT_TRUE(rig.state.rules_window_open);
}

TEST(AdminNewMembers, RulesEditorHoldsEightThousandBytes) {
    // One byte more than the limit, for the terminating zero. The buffer and the seen text both
    // start empty, which means no edit is pending, so the server's 9000 bytes are taken and cut to
    // 8000.
    char edit[8001] = {};
    std::string seen;
    sync_rules_editor(edit, sizeof edit, seen, std::string(9000, 'r'));
    EXPECT_EQ(std::strlen(edit), 8000u);
    Rig rig;
    rig.state.server_settings = {setting("auto_role_id", "0")};
    rig.state.rules_text = std::string(8000, 'r');
    rig.open("New Members");
    EXPECT_TRUE(rig.shows("8000 / 8000 characters")) << rig.drawn;
    rig.focus(rig.host().id("##rules_edit"));
    // The panel's own buffer is already full, so the four typed characters must be refused without
    // pushing out any of the old text.
    rig.ui.type_text("more", rig.body());
    EXPECT_EQ(std::strlen(rig.panel.rules_edit), 8000u);
}

// ---- Reports ----

MessageReport report(uint64_t id, uint32_t channel, uint64_t conversation = 0) {
    MessageReport r;
    r.report_id = id;
    r.reporter_name = "bob";
    r.author_name = "mallory";
    r.channel_id = channel;
    r.conversation_id = conversation;
    r.message_id = 900 + id;
    r.author_id = 9;
    r.text = "the words";
    r.reason = "spam";
    return r;
}

TEST(AdminReports, TitleCountsOpenReportsAndTheListIsAskedWhenStale) {
    Rig rig(MANAGE_MESSAGES);
    rig.state.open_report_count = 3;
    rig.frame();
    EXPECT_TRUE(rig.shows("Reports (3 open)")) << rig.drawn;
    rig.state.open_report_count = 0;
    rig.frame();
    EXPECT_TRUE(rig.shows("Reports\n") || rig.shows("Reports")) << rig.drawn;
    EXPECT_FALSE(rig.shows("open)"));
    EXPECT_EQ(count_type(rig, MessageType::ReportListRequest), 0) << "a closed section asks nothing";
    // ImGui takes a widget's ID from ### onwards and ignores the text before it. The title can
    // gain or lose its count of open reports while the section stays the same widget and stays
    // open.
    rig.open("Reports###reports");
    EXPECT_EQ(count_type(rig, MessageType::ReportListRequest), 1);
    EXPECT_TRUE(rig.shows("No open reports."));
    // Changing the tick box makes the held list stale, so a second request goes out that includes
    // closed reports. The frames after it show that one change asks once.
    rig.press(rig.host(), "Show closed##reports");
    EXPECT_TRUE(decode_sent<ReportListRequest>(last_of(rig, MessageType::ReportListRequest)).include_closed);
    EXPECT_TRUE(rig.shows("No reports."));
    rig.frames(3);
    EXPECT_EQ(count_type(rig, MessageType::ReportListRequest), 2);
}

TEST(AdminReports, ActionsFollowTheKindOfReportAndTheRights) {
    struct Case {
        MessageReport r;
        uint64_t perms;
        ReportActions want;
    };
    MessageReport closed = report(3, 4);
    closed.status = ReportStatus::Dismissed;
    // A timeout needs MUTE_USERS or ADMIN, while MANAGE_MESSAGES is enough for the other actions.
    // A direct message has no channel to jump to or delete from, so even ADMIN gets neither there,
    // and a closed report offers nothing to anyone.
    const Case cases[] = {
        {report(1, 4), MANAGE_MESSAGES, {true, true, false, true, true}},
        {report(1, 4), MANAGE_MESSAGES | MUTE_USERS, {true, true, true, true, true}},
        {report(1, 4), ADMIN, {true, true, true, true, true}},
        {report(2, 0, 77), ADMIN, {false, false, true, true, true}},
        {closed, ADMIN, {false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        const ReportActions a = report_actions(c.r, c.perms);
        EXPECT_EQ(a.jump, c.want.jump) << c.r.report_id;
        EXPECT_EQ(a.delete_message, c.want.delete_message) << c.r.report_id;
        EXPECT_EQ(a.timeout, c.want.timeout) << c.r.report_id << " " << c.perms;
        EXPECT_EQ(a.resolve, c.want.resolve);
        EXPECT_EQ(a.dismiss, c.want.dismiss);
    }
}

TEST(AdminReports, ClosedLinesEndWithTheNoteOrTheDate) {
    MessageReport r = report(1, 4);
    r.status = ReportStatus::Resolved;
    r.resolver_name = "root";
    // A time of 0 is printed as "never". A note does not replace the date but follows it after a
    // colon.
    r.resolved_at = 0;
    EXPECT_EQ(report_closed_line(r), "Resolved by root, never");
    r.note = "handled";
    EXPECT_EQ(report_closed_line(r), "Resolved by root, never: handled");
    r.status = ReportStatus::Dismissed;
    EXPECT_EQ(report_closed_line(r), "Dismissed by root, never: handled");
}

TEST(AdminReports, ButtonsSendTheirRequests) {
    Rig rig(ADMIN);
    ChannelInfo general = channel(4, 0, "general");
    rig.state.channels = {general};
    MessageReport encrypted = report(2, 4);
    encrypted.encrypted_channel = true;
    // Report 1 is in a known channel, 2 in an encrypted one, 3 is a direct message and 5 is in
    // channel 8, which the client does not know. Quotes and jump buttons appear for 1, 2 and 5,
    // hence three of each, while the timeout applies to the author and appears on all four.
    rig.state.reports = {report(1, 4), encrypted, report(3, 0, 77), report(5, 8)};
    // Marks the text of report 2 as checked against the channel key, which is what brings up the
    // confirmation line.
    rig.state.confirmed_reports = {2};
    // Keeps the opening section from asking for the list, so the later count of zero list requests
    // speaks for the buttons alone.
    rig.state.reports_stale = false;
    rig.open("Reports###reports");
    EXPECT_TRUE(rig.shows("bob reported mallory in #general")) << rig.drawn;
    EXPECT_TRUE(rig.shows("bob reported mallory in a DM"));
    EXPECT_TRUE(rig.shows("in #8")) << "an unknown channel by its number";
    EXPECT_TRUE(rig.shows("Reason: spam"));
    EXPECT_EQ(count_of(rig.drawn, "\"the words\""), 3) << "no quote for the direct message";
    EXPECT_TRUE(rig.shows("DM: the text stays end-to-end encrypted"));
    EXPECT_TRUE(rig.shows("Encrypted channel: text confirmed with the channel key."));
    EXPECT_EQ(count_of(rig.drawn, "Jump to message"), 3);
    EXPECT_EQ(count_of(rig.drawn, "Timeout 1h"), 4);

    // Each report draws its buttons in a scope made from its report number, so equal labels on
    // different reports do not collide.
    const IdPath r1 = rig.host().in(1);
    rig.press(r1, "Delete message");
    const auto del = decode_sent<DeleteMessageRequest>(last_of(rig, MessageType::DeleteMessageRequest));
    EXPECT_EQ(del.channel_id, 4u);
    EXPECT_EQ(del.message_id, 901u);
    // One hour is sent as 3600 seconds, and the reason is made up from the report's number. Report
    // 3 is a direct message, so this also shows that a timeout needs no channel.
    rig.press(rig.host().in(3), "Timeout 1h");
    const auto t = decode_sent<ModerateUserRequest>(last_of(rig, MessageType::ModerateUserRequest));
    EXPECT_EQ(t.user_id, 9u);
    EXPECT_EQ(t.action, 2);
    EXPECT_TRUE(t.enabled);
    EXPECT_EQ(t.duration_seconds, 3600u);
    EXPECT_EQ(t.reason, "Report #3");
    // All reports share this one note buffer. Resolving report 1 must empty it, or the note would
    // go out again with the dismissal of report 3, which is checked to carry an empty one.
    std::snprintf(rig.panel.report_note, sizeof rig.panel.report_note, "%s", "dealt with");
    rig.press(r1, "Resolve");
    auto res = decode_sent<ResolveReportRequest>(last_of(rig, MessageType::ResolveReportRequest));
    EXPECT_EQ(res.report_id, 1u);
    EXPECT_EQ(res.status, ReportStatus::Resolved);
    EXPECT_EQ(res.note, "dealt with");
    EXPECT_EQ(rig.panel.report_note[0], 0) << "the shared note is emptied";
    rig.press(rig.host().in(3), "Dismiss");
    res = decode_sent<ResolveReportRequest>(last_of(rig, MessageType::ResolveReportRequest));
    EXPECT_EQ(res.status, ReportStatus::Dismissed);
    EXPECT_EQ(res.note, "");
    EXPECT_EQ(count_type(rig, MessageType::ReportListRequest), 0) << "a resolve does not itself reload";

    rig.state.show_admin = true;
    // The jump leaves its target in the state, switches to the channels tab and closes the admin
    // view so that the message can be seen.
    rig.press(r1, "Jump to message");
    EXPECT_EQ(rig.state.jump_request_channel_id, 4u);
    EXPECT_EQ(rig.state.jump_request_message_id, 901u);
    EXPECT_TRUE(rig.state.select_channels_tab);
    EXPECT_FALSE(rig.state.show_admin);
}

// ---- Server Health and Storage ----

TEST(AdminServerHealth, PollsEveryFiveSecondsOnlyWhileOpen) {
    Rig rig;
    // A closed section must not poll, however many frames pass.
    rig.frames(2);
    EXPECT_EQ(count_type(rig, MessageType::ServerHealthRequest), 0);
    rig.open("Server Health");
    EXPECT_EQ(count_type(rig, MessageType::ServerHealthRequest), 1);
    EXPECT_TRUE(rig.shows("Loading..."));
    // The clock moves only when the test moves it, so the limit can be tested to the millisecond:
    // exactly 5000 ms is still too early, and 5001 ms sends the second request.
    rig.clock.advance_ms(5000);
    rig.frame();
    EXPECT_EQ(count_type(rig, MessageType::ServerHealthRequest), 1) << "not before more than 5 s";
    rig.clock.advance_ms(1);
    rig.frame();
    EXPECT_EQ(count_type(rig, MessageType::ServerHealthRequest), 2);

    ServerHealth h;
    // 90061 is 86400 + 3600 + 60 + 1, so it reads "1d 1h 1m" and the last second is dropped. The
    // byte counts below are exact powers of 1024 and give 1.0 KB, 1.0 MB and 1.00 GB. "unknown"
    // and "0 B" come from fields left at their defaults.
    h.uptime_seconds = 90061;
    h.users_online = 3;
    h.connections = 4;
    h.voice_users = 1;
    h.voice_channels = 1;
    h.messages_last_minute = 2;
    h.messages_last_hour = 50;
    h.bytes_in = 1024;
    h.bytes_out = 1048576;
    h.database_bytes = 1073741824;
    rig.state.server_health = h;
    // 7.5 seconds old is shown as 7s, since whole seconds are cut and not rounded.
    rig.state.server_health_at = now_ms() - 7500;
    rig.frame();
    for (const char* text : {"1d 1h 1m", "unknown", "3 users, 4 connections", "1 users in 1 channels",
                             "2 last minute, 50 last hour", "1.0 KB in, 1.0 MB out since start", "1.00 GB",
                             "0 B", "Updated 7s ago"})
        EXPECT_TRUE(rig.shows(text)) << text << "\n" << rig.drawn;
}

TEST(AdminStorage, AsksOnceShowsTablesAndConfirmsDeletes) {
    Rig rig(MANAGE_SERVER);
    rig.open("Storage");
    // Opening asks once. Unlike Server Health this section does not poll, so more frames leave the
    // count at one until Refresh is pressed.
    rig.frames(2);
    EXPECT_EQ(count_type(rig, MessageType::StorageStatsRequest), 1);
    EXPECT_TRUE(rig.shows("Loading..."));
    StorageStats st;
    st.notice = "Disk almost full";
    st.total_bytes = 2048;
    st.file_count = 2;
    st.disk_total = 100;
    st.disk_free = 5;
    // A row without a name is shown by its number as deleted, here "(deleted 42)". In the channel
    // table, number 0 gathers what belongs to no channel and has its own label.
    st.by_user = {StorageUsageRow{42, "", 1024, 1}, StorageUsageRow{1, "alice", 1024, 1}};
    st.by_channel = {StorageUsageRow{0, "", 10, 1}, StorageUsageRow{4, "general", 20, 1}};
    // This file keeps the default upload time, which is drawn as "never". Its 1536 bytes read as
    // 1.5 KB.
    StoredFileInfo plain;
    plain.media_id = 11;
    plain.file_name = "cat.png";
    plain.uploader_name = "alice";
    plain.size = 1536;
    // An encrypted file still has a name in the data, but the panel must not draw it. The table
    // shows "(encrypted)" and the delete prompt says "this encrypted file".
    StoredFileInfo sealed;
    sealed.media_id = 12;
    sealed.file_name = "secret.txt";
    sealed.encrypted = true;
    sealed.uploaded_at = 1'700'000'000'000;
    st.largest_files = {plain, sealed};
    rig.state.storage_stats = st;
    rig.state.storage_stats_loaded = true;
    rig.frame();
    for (const char* text : {"Disk almost full", "Files: 2, 2.0 KB", "5 B free of 100 B", "(deleted 42)", "alice",
                             "DMs and soundboard", "#general", "cat.png", "1.5 KB", "(encrypted)", "never"})
        EXPECT_TRUE(rig.shows(text)) << text << "\n" << rig.drawn;
    EXPECT_FALSE(rig.shows("secret.txt"));
    EXPECT_FALSE(rig.shows("Limit per user")) << "no storage limit without Administrator";
    // The arguments are free bytes, then total: (100 - 5) / 100 = 0.95. More free than total gives
    // 0 instead of a negative share, and a total of 0 gives 0 instead of a division by zero.
    EXPECT_FLOAT_EQ(disk_used_fraction(5, 100), 0.95f);
    EXPECT_FLOAT_EQ(disk_used_fraction(200, 100), 0.0f);
    EXPECT_FLOAT_EQ(disk_used_fraction(0, 0), 0.0f);

    // The table adds its own ID scope, and within it each file's row has one made from its media
    // number.
    const IdPath files = rig.host().table("##storage_files");
    // Delete sends nothing yet. It stores the file's number and display name for the prompt, and
    // both Cancel and Delete File set the number back to 0.
    rig.press(files.in(12), "Delete");
    EXPECT_EQ(rig.panel.storage_delete_id, 12u);
    EXPECT_EQ(rig.panel.storage_delete_name, "this encrypted file");
    // The prompt's ID is built inside the row's scope, so each file has its own popup and the path
    // has to be worked out again for file 11.
    const IdPath popup = popup_path(files.in(12).id("##confirm_media_delete"));
    rig.press(popup, "Cancel");
    EXPECT_EQ(rig.panel.storage_delete_id, 0u);
    EXPECT_EQ(count_type(rig, MessageType::DeleteStoredFileRequest), 0);
    rig.press(files.in(11), "Delete");
    EXPECT_EQ(rig.panel.storage_delete_name, "cat.png");
    rig.press(popup_path(files.in(11).id("##confirm_media_delete")), "Delete File");
    EXPECT_EQ(decode_sent<DeleteStoredFileRequest>(last_of(rig, MessageType::DeleteStoredFileRequest)).media_id, 11u);
    EXPECT_EQ(rig.panel.storage_delete_id, 0u);
    EXPECT_EQ(count_type(rig, MessageType::StorageStatsRequest), 1) << "a delete does not ask again";
    rig.press(rig.host(), "Refresh##storage");
    EXPECT_EQ(count_type(rig, MessageType::StorageStatsRequest), 2);
}

TEST(AdminStorage, AdministratorsGetTheLimitRow) {
    Rig rig(ADMIN);
    // Marks the figures as held, so the section draws its content instead of the loading text.
    rig.state.storage_stats_loaded = true;
    rig.state.server_settings = {setting("user_storage_quota_mb", "500")};
    rig.open("Storage");
    EXPECT_TRUE(rig.shows("Limit per user (MB)")) << rig.drawn;
    // 20000000 is over this row's upper limit, so the value saved is 10000000.
    rig.type_number(rig.host().in("user_storage_quota_mb"), "Limit per user (MB)", "20000000");
    rig.press(rig.host().in("user_storage_quota_mb"), "Save");
    EXPECT_EQ(rig.last_saved("user_storage_quota_mb"), "10000000");
}

// ---- A new session ----

// The panel lives as long as the main window; the state is replaced at every session's end. What the
// panel mirrors of the old server must go with it.
TEST(AdminSessionEnd, TheNextServersSettingsShowWithoutRefreshAndStorageAsksAgain) {
    ManualClock clock;
    App app;
    app.main_window = std::make_unique<MainWindow>();
    AdminPanel& panel = app.main_window->admin_panel;
    // Each field the panel keeps from the old server gets a leftover value, so the checks after
    // reset_session fail for any that is forgotten. A leftover edit would otherwise be shown, and
    // could be saved, on the next server.
    panel.settings_edits = {{"server_password", "old-secret"}, {"db_path", "/old"}};
    panel.settings_edits_synced = true;
    panel.setting_int_edits = {{"lockdown_slowmode_sec", 5}};
    panel.setting_int_seen = {{"lockdown_slowmode_sec", "5"}};
    panel.storage_requested = true;
    panel.health_requested_at = 123;
    std::snprintf(panel.rules_edit, sizeof panel.rules_edit, "%s", "old rules");
    panel.rules_seen = "old rules";
    app.reset_session();
    EXPECT_TRUE(panel.settings_edits.empty());
    EXPECT_FALSE(panel.settings_edits_synced);
    EXPECT_TRUE(panel.setting_int_edits.empty());
    EXPECT_TRUE(panel.setting_int_seen.empty());
    EXPECT_FALSE(panel.storage_requested);
    EXPECT_EQ(panel.health_requested_at, 0);
    EXPECT_EQ(panel.rules_edit[0], 0);

    // Drawn: the second server's settings and a fresh storage request, without Refresh.
    Rig rig;
    rig.state.server_settings = {setting("db_path", "/first")};
    rig.open("Server Settings");
    rig.open("Storage");
    EXPECT_EQ(count_type(rig, MessageType::StorageStatsRequest), 1);
    // The state and the panel's mirrors have to go together. With a fresh state but an old panel,
    // db_path would still hold "/first" and the storage request would count as already made. The
    // login fields are then set again because the new state has none of them.
    rig.state = AppState();
    rig.panel.reset_server_view();
    rig.state.own_permissions = ADMIN;
    rig.state.own_user_id = 1;
    rig.state.connection_state = ConnectionState::LoggedIn;
    rig.state.server_settings_loaded = true;
    rig.state.server_settings = {setting("db_path", "/second")};
    rig.frames(2);
    EXPECT_EQ(count_type(rig, MessageType::StorageStatsRequest), 2);
    // Pressing Save without an edit sends what the row holds, so this shows that the row took its
    // text from the second server.
    rig.press(rig.host().in("db_path"), "Save");
    EXPECT_EQ(rig.last_saved("db_path"), "/second");
}


// ---- Rows of label, editor and Save, in the client's window ----

// Every row of a label, an editor and its Save, in each section built of them, as the centre column of
// a 1280x720 window holds it with the sidebar and member list at their usual widths: the label reads
// whole and the pointer reaches the whole Save. At a large interface scale a long label pushed Save
// past the column's edge, where nothing scrolls to it, and that setting could not be saved.
TEST(AdminSettingRows, EveryLabelReadsWholeAndEverySaveIsWithinThePointersReach) {
    struct Row {
        const char* key;
        const char* label;
        bool save;  // false: a read-only setting, whose note stands where Save would
    };
    // The labels must match the drawn text exactly, since they are searched for on screen. A
    // read-only row has to come last in its section, because the check for its note looks at the
    // last row only.
    const struct {
        const char* section;
        std::vector<Row> rows;
    } sections[] = {
        {"Server Settings",
         {{"server_name", "Server Name", true},
          {"server_password", "Registration Password", true},
          {"require_approval", "Require Admin Approval", true},
          {"max_users", "Max Users", true},
          {"message_edit_window_sec", "Edit Window (sec, 0=unlimited)", true},
          {"max_avatar_size_kb", "Max Avatar Size (KB)", true},
          {"max_voice_bitrate_kbps", "Max Voice Bitrate (kbps)", true},
          {"thread_expiry_hours", "Thread Expiry (hours, 0=never)", true},
          {"max_threads_per_channel", "Max Threads Per Channel", true},
          {"tcp_port", "TCP Port", true},
          {"udp_port", "UDP Port", true},
          {"tls_enabled", "TLS Enabled", true},
          {"db_path", "Database Path", false}}},
        {"Raid Protection",
         {{"lockdown_slowmode_sec", "Slow mode (seconds)", true},
          {"lockdown_new_member_hours", "New accounts wait (hours)", true}}},
        {"New Members", {{"min_account_age_min", "Minimum account age (minutes)", true}}},
        {"Storage", {{"user_storage_quota_mb", "Limit per user (MB)", true}}},
    };
    for (const auto& section : sections) {
        for (float scale : {1.0f, 1.5f, 1.75f}) {
            SCOPED_TRACE(testing::Message() << section.section << " at " << scale);
            Rig rig;
            // An owner is not held back by owner-only locks, so a missing Save can only come from
            // a read-only row or from the layout.
            rig.state.is_owner = true;
            rig.state.storage_stats_loaded = true;
            // A row without a Save is made read-only through the last argument. The value "12"
            // does not matter beyond giving each editor something to draw.
            for (const Row& r : section.rows) rig.state.server_settings.push_back(setting(r.key, "12", false, !r.save));
            rig.ui.io().DisplaySize = ImVec2(1280, 720);
            rig.ui.set_scale(scale);
            // Drawn once at the new scale before the style is read, because the paddings used
            // below depend on it.
            rig.frame();
            // The centre column as the main window works it out, with the settings' usual widths.
            ClientConfig defaults;
            const ImGuiStyle& style = ImGui::GetStyle();
            const float W = 1280.0f - 2.0f * style.WindowPadding.x;
            // The sidebar's smallest width grows with the scale, and what it takes comes off the
            // centre column. That is why the larger scales are the hard cases.
            const float sidebar_min = std::max(120.0f * scale, sidebar_min_width(rig.state));
            rig.host_size.x = layout_columns(W, scale, true, true, defaults.sidebar_width, defaults.userlist_width,
                                             sidebar_min)
                                  .centre;
            // The column's height: the panel scrolls in it.
            rig.host_size.y = 720.0f - 2.0f * style.WindowPadding.y;
            rig.open(section.section);
            rig.frames(2);
            ImGuiWindow* host = ImGui::FindWindowByName(AdminRig::HOST);
            ASSERT_NE(host, nullptr);
            std::vector<ImGuiID> ids;
            // The scan reports only the widgets listed here. The ID of a read-only row matches
            // nothing on screen and is skipped again in the final check.
            for (const Row& r : section.rows) ids.push_back(rig.host().in(r.key).id("Save"));
            // The panel is scrolled through half a view at a time. At each place, the lines of the
            // rows in view, from the one above each label to two lines under it (a row whose label
            // stands above its editor), are scanned across the column and past its right edge, where
            // a Save cut off at the edge has its hidden part. Scrolling moves nothing sideways, so
            // what each place finds adds up.
            const float line = ImGui::GetFrameHeightWithSpacing();
            const float step = 4.0f;
            const ImRect screen(0, 0, 1280, 720);
            // Holds, for each Save, the box that grows from the places where the pointer reached
            // it. It is kept across scroll positions, as is the set of labels read, so a row needs
            // to be in full view at only one of them.
            std::map<ImGuiID, ImRect> reached;
            std::set<std::string> read;
            // Half a view per step makes neighbouring positions overlap, so a row cut by the lower
            // edge at one of them is whole at the next.
            const float page = 0.5f * host->InnerRect.GetHeight();
            // The position is capped at the furthest scroll, and the loop ends only after that
            // place has been scanned. With a page of 300 and a furthest scroll of 700 it visits 0,
            // 300, 600 and 700. A panel that does not scroll is scanned once.
            for (float scroll = 0.0f;; scroll += page) {
                ImGui::SetScrollY(host, std::min(scroll, host->ScrollMax.y));
                // ImGui applies a requested scroll when the window is next begun, so frames are
                // drawn before anything is looked up.
                rig.frames(2);
                for (const Row& r : section.rows) {
                    const auto at = zenth::test::find_drawn(AdminRig::HOST, r.label);
                    // The label is not drawn whole at this position. That is no failure yet, since
                    // another position may show it.
                    if (!at) continue;
                    read.insert(r.label);
                    if (!r.save && zenth::test::drawn_text(AdminRig::HOST).find("(read-only)") != std::string::npos)
                        read.insert("(read-only)");
                    ImRect band(host->Pos.x, at->y - line, host->Pos.x + host->Size.x + 40.0f, at->y + 2.5f * line);
                    // The strip reaches 40 pixels past the column, which may lie outside the
                    // window, where no pointer can go.
                    band.ClipWith(screen);
                    // The scan lines lie half a widget's height apart, so a Save of ordinary
                    // height cannot fall between two of them.
                    for (float y = band.Min.y; y < band.Max.y; y += 0.5f * ImGui::GetFrameHeight()) {
                        const ImRect area(band.Min.x, y, band.Max.x, y + 1.0f);
                        for (const auto& [id, box] :
                             zenth::test::pointable_widgets(area, step, [&] { rig.frame(); }, ids)) {
                            // The first hit stores the box, and later ones widen it to cover both.
                            auto [it, first] = reached.emplace(id, box);
                            if (!first) it->second.Add(box);
                        }
                    }
                }
                if (scroll >= host->ScrollMax.y) break;
            }
            for (const Row& r : section.rows) EXPECT_EQ(read.count(r.label), 1u) << r.label << " never reads whole";
            if (!section.rows.back().save) {
                EXPECT_EQ(read.count("(read-only)"), 1u) << "the read-only note is not drawn";
            }
            for (const Row& r : section.rows) {
                if (!r.save) continue;
                // A Save that was found is not enough. The reached box is measured against the
                // full width of a Save button, with the scan step passed along because the pointer
                // lands only every 4 pixels. A button cut off at the column's edge comes out too
                // narrow.
                EXPECT_TRUE(zenth::test::pointed_across(reached, rig.host().in(r.key).id("Save"),
                                                        zenth::test::button_width("Save"), step))
                    << "the Save of " << r.label << " is cut off or cannot be pointed at";
            }
        }
    }
}

}  // namespace
}  // namespace admin_server_sections_test
}  // namespace zenth::client::test
