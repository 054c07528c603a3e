// The access, emoji, audit-log, soundboard, AutoMod and webhook sections of the administration
// panel on the headless fixture, judged by what they draw and by the requests they leave on an
// unconnected client's queue; their decisions (labels, names, ages, health, URLs) as tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "client/admin/admin_tools.hpp"
#include "client/media/sound_upload.hpp"
#include "tests/client/admin/admin_rig.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace admin_tools_test {
namespace {

// Admin stores this mask in the state while it is constructed, so the permission is already there
// when a test opens its first section.
constexpr uint64_t ADMIN = 0x80000000;

// A plain substring search over everything drawn, so a short text can match anywhere. Checks for
// absent text rely on drawn holding nothing from earlier frames: "Choose Audio File", for example,
// has to be gone one frame after an upload starts.
bool shows(const AdminRig& rig, const std::string& text) { return rig.drawn.find(text) != std::string::npos; }

struct Admin : AdminRig {
    Admin() { state.own_permissions = ADMIN; }
};

// ---- Connection Log ----

TEST(AdminConnectionLog, ActionsAreLabelledAndColouredExactlyAndTheRestShownAsReceived) {
    // The green component, 0.8, is the one the login check below looks for, which shows that the
    // colour passed in is used and not a built-in one.
    const ImVec4 success(0.1f, 0.8f, 0.2f, 1.0f);
    struct Case {
        const char* action;
        const char* label;
        bool coloured;
    } cases[] = {{"login", "Login", true},         {"logout", "Logout", true}, {"failed_login", "Failed", true},
                 {"Login", "Login", false},        {"", "", false},           {"kicked", "kicked", false}};
    for (const Case& c : cases) {
        // Matching is case-sensitive. "login" is recognised and coloured, while "Login" only
        // happens to read the same because unknown actions are returned unchanged and uncoloured.
        // An empty action gives an empty label.
        const ConnectionActionStyle style = connection_action_style(c.action, success);
        EXPECT_EQ(style.label, c.label) << c.action;
        EXPECT_EQ(style.coloured, c.coloured) << c.action;
    }
    EXPECT_EQ(connection_action_style("login", success).colour.y, 0.8f) << "logins take the theme's success colour";
    // The success colour has 0.1 red, so 0.9 here proves that a failed login brings its own
    // colour.
    EXPECT_EQ(connection_action_style("failed_login", success).colour.x, 0.9f);
}

// The expected text comes from the system's date command, so the function is compared with an
// independent conversion. The zones cover no offset, one west of UTC and one with a half-hour
// offset. The two later instants fall in November and July, so New York is tried at both of its
// offsets: 1700000000 is 22:13:20 UTC and 17:13:20 there.
TEST(AdminConnectionLog, TimesAreTheLocalClockTimeAsDateShowsIt) {
    const char* old_tz = std::getenv("TZ");
    // The value is copied because a later setenv may invalidate the pointer getenv returned. The
    // pointer itself is afterwards used only to tell whether TZ was set at all.
    const std::string saved = old_tz ? old_tz : "";
    for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
        setenv("TZ", zone, 1);
        // setenv changes only the environment. The C library's zone data follows once tzset has
        // read it, and not every local time function does that by itself.
        tzset();
        for (int64_t seconds : {int64_t{0}, int64_t{1700000000}, int64_t{1719830399}}) {
            char command[128];
            // The doubled percent signs reach date as single ones. The zone is also written into
            // the command, so both sides convert the same second in the same zone.
            std::snprintf(command, sizeof command, "TZ=%s date -d @%lld +%%H:%%M:%%S", zone, static_cast<long long>(seconds));
            FILE* pipe = popen(command, "r");
            ASSERT_NE(pipe, nullptr);
            char line[32] = {};
            ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
            pclose(pipe);
            // fgets keeps the line's newline, which has to go before the comparison.
            std::string expected(line);
            while (!expected.empty() && expected.back() == '\n') expected.pop_back();
            // Milliseconds within the second do not move the time shown.
            EXPECT_EQ(connection_log_time(seconds * 1000 + 999), expected) << zone << " " << seconds;
        }
    }
    // An unset TZ means the system's zone, which an empty value does not, so the two are restored
    // differently. Without this, later tests in the same process would run in Asia/Kolkata.
    if (old_tz) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// The section's code runs on every frame, so a request that is not remembered would be sent again
// each time. No server answers here, and the test puts the entries into the state itself.
TEST(AdminConnectionLog, AskedOnceOnOpeningAndAgainAfterRefresh) {
    Admin rig;
    rig.open("Connection Log");
    ASSERT_EQ(count_type(rig, MessageType::ConnectionLogRequest), 1);
    const auto request = decode_sent<ConnectionLogRequest>(last_of(rig, MessageType::ConnectionLogRequest));
    EXPECT_EQ(request.limit, 200);
    EXPECT_EQ(request.before_id, 0u);
    EXPECT_TRUE(shows(rig, "No connection log entries"));
    // One action that has its own label and one that does not: "failed_login" must appear as
    // "Failed", and "reconnect" as it was received.
    rig.state.connection_log = {ConnectionLogEntry{1, 2, "bob", "10.0.0.7", 1'700'000'000'000, "failed_login"},
                                ConnectionLogEntry{2, 3, "carol", "10.0.0.8", 1'700'000'100'000, "reconnect"}};
    rig.frames(3);
    EXPECT_EQ(count_type(rig, MessageType::ConnectionLogRequest), 1) << "asked again only after Refresh";
    EXPECT_TRUE(shows(rig, "Failed")) << rig.drawn;
    EXPECT_TRUE(shows(rig, "reconnect"));
    EXPECT_TRUE(shows(rig, "10.0.0.8"));
    // In ImGui the text after ## belongs to the widget's id but is not drawn. The suffix tells
    // this Refresh from those of the other sections.
    rig.press(rig.host(), "Refresh##conn_log");
    EXPECT_EQ(count_type(rig, MessageType::ConnectionLogRequest), 2);
}

// ---- Pending Approvals ----

TEST(AdminApprovals, WithTheQueueOffNeitherTheListNorRefreshIsShown) {
    Admin rig;
    // A member is waiting although the queue is off, so the missing name below is due to the flag
    // and not to an empty list.
    rig.state.pending_members = {PendingUser{5, "dave", 0}};
    rig.state.approval_enabled = false;
    rig.open("Pending Approvals");
    // The request goes out on opening even while approval_enabled is false.
    EXPECT_EQ(count_type(rig, MessageType::PendingApprovalsRequest), 1);
    EXPECT_TRUE(shows(rig, "Approval queue is disabled."));
    EXPECT_TRUE(shows(rig, "Enable 'require_approval' in Server Settings above."));
    EXPECT_FALSE(shows(rig, "dave"));
    EXPECT_FALSE(shows(rig, "Refresh"));

    rig.state.approval_enabled = true;
    rig.frame();
    EXPECT_TRUE(shows(rig, "1 user(s) pending approval:"));
    EXPECT_TRUE(shows(rig, "(id: 5)"));
    // Each row's buttons sit under the user's id, so the Approve of user 5 is found by that number
    // and not by its place in the list.
    rig.press(rig.host().in(5), "Approve");
    EXPECT_EQ(decode_sent<ApproveUserRequest>(last_of(rig, MessageType::ApproveUserRequest)).user_id, 5u);
    rig.press(rig.host().in(5), "Deny");
    const auto deny = decode_sent<DenyUserRequest>(last_of(rig, MessageType::DenyUserRequest));
    EXPECT_EQ(deny.user_id, 5u);
    EXPECT_EQ(deny.reason, "");

    // Approving and denying only send requests. The list is emptied here by hand, in place of the
    // server's update.
    rig.state.pending_members.clear();
    rig.frame();
    EXPECT_TRUE(shows(rig, "No pending users."));
    rig.press(rig.host(), "Refresh##pending");
    EXPECT_EQ(count_type(rig, MessageType::PendingApprovalsRequest), 2);
}

// ---- File Transfers ----

struct FileRules : Admin {
    FileRules() {
        state.file_whitelist.loaded = true;
        state.file_whitelist.mode = 2;
        state.file_whitelist.extensions = {".png", ".txt", ".md"};
        open("File Transfers");
    }
};

TEST(AdminFileTransfers, ExtensionsAreStoredWithOneLeadingDotAndAnEmptyTextAddsNothing) {
    struct Case {
        const char* typed;
        // The whole list expected after the press. Order counts: a new extension goes to the end,
        // and its letter case is kept.
        std::vector<std::string> after;
    } cases[] = {{"zip", {".png", ".txt", ".md", ".zip"}},
                 {".zip", {".png", ".txt", ".md", ".zip"}},
                 {"", {".png", ".txt", ".md"}},
                 {"ZIP", {".png", ".txt", ".md", ".ZIP"}}};
    for (const Case& c : cases) {
        // A new rig for each case, since an extension added by one case would otherwise still be
        // listed in the next.
        FileRules rig;
        // The text is written straight into the panel's input buffer, which has the same effect
        // for the button as typing it.
        std::snprintf(rig.panel.new_extension, sizeof rig.panel.new_extension, "%s", c.typed);
        rig.press(rig.host(), "Add Extension");
        EXPECT_EQ(rig.state.file_whitelist.extensions, c.after) << c.typed;
        EXPECT_EQ(rig.panel.new_extension[0], 0);
        EXPECT_EQ(count_type(rig, MessageType::UpdateFileSettingsRequest), 0) << "only Apply sends the list";
    }
}

TEST(AdminFileTransfers, TwoRemovalsInTwoFramesRemoveBothAndApplySendsTheRules) {
    FileRules rig;
    // The X buttons are identified by position. Removing 0 from .png, .txt, .md leaves .txt, .md,
    // so position 1 is then .md and only .txt remains. With positions from the original list the
    // second press would have removed .txt.
    rig.press(rig.host().in(0), "X");
    rig.press(rig.host().in(1), "X");  // ".md", now second
    EXPECT_EQ(rig.state.file_whitelist.extensions, std::vector<std::string>{".txt"});
    EXPECT_EQ(count_type(rig, MessageType::UpdateFileSettingsRequest), 0);
    // Safe Mode hides the extensions without clearing them, and Apply still sends the list along
    // with mode 1. Switching back therefore loses nothing.
    rig.press(rig.host(), "Safe Mode");
    EXPECT_EQ(rig.state.file_whitelist.mode, 1);
    EXPECT_TRUE(shows(rig, "Allows: images, videos, documents, archives, text files"));
    EXPECT_FALSE(shows(rig, "Allowed Extensions:"));
    rig.press(rig.host(), "Apply File Settings");
    const auto sent = decode_sent<UpdateFileSettingsRequest>(last_of(rig, MessageType::UpdateFileSettingsRequest));
    EXPECT_EQ(sent.mode, 1);
    EXPECT_EQ(sent.extensions, std::vector<std::string>{".txt"});
    EXPECT_EQ(sent.max_file_size_mb, 100u);
    EXPECT_EQ(sent.max_avatar_size_kb, 256u);
}

// The limits are 1 to 10240 for megabytes and 1 to 2048 for kilobytes. The negative case matters
// because the stored value is unsigned: if -4 were converted before being limited, it would wrap
// to 4294967292 and end up as 10240 instead of 1.
TEST(AdminFileTransfers, TypedSizesAreKeptWithinTheirLimits) {
    struct Case {
        const char* field;
        const char* typed;
        uint32_t mb, kb;
    } cases[] = {{"Max File Size (MB)", "0", 1, 256},          {"Max File Size (MB)", "-4", 1, 256},
                 {"Max File Size (MB)", "20000", 10240, 256},  {"Max File Size (MB)", "512", 512, 256},
                 {"Max Avatar Size (KB)", "5000", 100, 2048},  {"Max Avatar Size (KB)", "0", 100, 1}};
    for (const Case& c : cases) {
        FileRules rig;
        // ImGui's InputInt with step buttons pushes its label as an id and gives the text box
        // inside it an empty label, hence the field name followed by an empty id.
        rig.type_over(rig.host().in(c.field).id(""), c.typed);
        // Both sizes are checked in each case, so an edit that spills over into the other field is
        // caught too.
        EXPECT_EQ(rig.state.file_whitelist.max_file_size_mb, c.mb) << c.field << " " << c.typed;
        EXPECT_EQ(rig.state.file_whitelist.max_avatar_size_kb, c.kb) << c.field << " " << c.typed;
    }
}

TEST(AdminFileTransfers, TheRulesAreAskedForWhileNotLoaded) {
    Admin rig;
    rig.open("File Transfers");
    EXPECT_EQ(count_type(rig, MessageType::FileSettingsRequest), 1);
    // No reply arrives during these frames, so asking has to be remembered without one.
    rig.frames(3);
    EXPECT_EQ(count_type(rig, MessageType::FileSettingsRequest), 1);
    rig.state.file_whitelist.loaded = false;  // as after an update result
    rig.frame();
    EXPECT_EQ(count_type(rig, MessageType::FileSettingsRequest), 2);
}

// ---- Custom Emojis ----

TEST(AdminCustomEmojis, ThePrefixIsHiddenButDeletedWith) {
    Admin rig;
    // The shown name is the key without its seven-character prefix, set between colons:
    // "custom:party" becomes ":party:". A key that is nothing but the prefix is kept whole, which
    // gives ":custom::". The textures are null because only the names matter here.
    rig.state.emoji_atlas.custom["custom:party"] = nullptr;
    rig.state.emoji_atlas.custom["custom:"] = nullptr;
    rig.state.emoji_atlas.custom["plain"] = nullptr;
    rig.open("Custom Emojis");
    EXPECT_TRUE(shows(rig, ":party:")) << rig.drawn;
    EXPECT_FALSE(shows(rig, "custom:party"));
    EXPECT_TRUE(shows(rig, ":custom::")) << "exactly the prefix is a name of its own";
    EXPECT_TRUE(shows(rig, ":plain:"));
    // Sorted: "custom:", "custom:party", "plain".
    rig.press(rig.host().in(1), "Delete");
    // The server is sent the full key, not the shortened name that was drawn.
    EXPECT_EQ(decode_sent<DeleteCustomEmojiRequest>(last_of(rig, MessageType::DeleteCustomEmojiRequest)).name, "custom:party");
    rig.press(rig.host().in(0), "Delete");
    EXPECT_EQ(decode_sent<DeleteCustomEmojiRequest>(last_of(rig, MessageType::DeleteCustomEmojiRequest)).name, "custom:");
}

// The name is what stands between the last slash or backslash and the last dot after it. So
// "party.parrot.png" keeps its first dot, the dot in the folder "u.d" is ignored, and ".hidden"
// has nothing before its only dot and gives an empty name.
TEST(AdminCustomEmojis, NamesFromFilesAndTheSizeLimit) {
    struct Case {
        const char* path;
        const char* name;
    } names[] = {{"/home/u/pics/party.parrot.png", "party.parrot"},
                 {"/home/u/pics/noext", "noext"},
                 {"C:\\pics\\wave.gif", "wave"},
                 {"/home/u.d/pics/.hidden", ""},
                 {"smile.png", "smile"}};
    for (const Case& c : names) EXPECT_EQ(emoji_name_from_path(c.path), c.name) << c.path;

    zenth::test::TempDir dir;
    // 262144 bytes is 256 * 1024, the largest image accepted. The next file is one byte longer and
    // must be refused, which fixes the limit as inclusive.
    zenth::test::write_file(dir.file("party.parrot.png"), std::string(262144, 'p'));
    zenth::test::write_file(dir.file("big.png"), std::string(262145, 'b'));
    zenth::test::write_file(dir.file("empty.png"), "");
    Admin rig;
    rig.open("Custom Emojis");
    EXPECT_TRUE(shows(rig, "No custom emojis yet."));
    // The chooser's answer ends in a newline that must be cut off before the path is opened, or
    // the file would not be found.
    rig.chooser_answer = dir.file("party.parrot.png") + "\n";
    rig.press(rig.host(), "Choose Image...");
    // An ASSERT, because the next line indexes the first call and must not run on an empty list.
    ASSERT_EQ(rig.chooser_calls.size(), 1u);
    EXPECT_EQ(rig.chooser_calls[0][2], "--title=Select Emoji Image");
    auto upload = decode_sent<UploadCustomEmojiRequest>(last_of(rig, MessageType::UploadCustomEmojiRequest));
    EXPECT_EQ(upload.name, "party.parrot");
    EXPECT_EQ(upload.image.size(), 262144u);

    // A typed name wins and is emptied afterwards.
    std::snprintf(rig.panel.emoji_name, sizeof rig.panel.emoji_name, "%s", "parrot");
    // The chooser still answers with party.parrot.png, so the name "parrot" can only come from the
    // typed text.
    rig.press(rig.host(), "Choose Image...");
    EXPECT_EQ(decode_sent<UploadCustomEmojiRequest>(last_of(rig, MessageType::UploadCustomEmojiRequest)).name, "parrot");
    EXPECT_EQ(rig.panel.emoji_name[0], 0);

    // One byte over, empty, missing or cancelled: nothing sent and nothing said.
    for (const std::string& answer : {dir.file("big.png"), dir.file("empty.png"), dir.file("missing.png"), std::string()}) {
        // The typed name must survive a failed choice, so that the user can pick another file
        // without entering it again.
        std::snprintf(rig.panel.emoji_name, sizeof rig.panel.emoji_name, "%s", "kept");
        rig.chooser_answer = answer;
        // Drawn once with the new name in the buffer, so that the text saved next differs from the
        // later one only if the choice itself draws something.
        rig.frame();
        const std::string before = rig.drawn;
        rig.press(rig.host(), "Choose Image...");
        // Still the two uploads from the successful choices above.
        EXPECT_EQ(count_type(rig, MessageType::UploadCustomEmojiRequest), 2) << answer;
        EXPECT_STREQ(rig.panel.emoji_name, "kept");
        EXPECT_EQ(rig.drawn, before) << answer;
    }
}

// ---- Audit Log ----

TEST(AdminAuditLog, AgesAtTheirBoundaries) {
    struct Case {
        int64_t ms;
        const char* text;
    } cases[] = {{0, "0s ago"},          {59999, "59s ago"},       {60000, "1m ago"},     {3599999, "59m ago"},
                 {3600000, "1h ago"},    {86399999, "23h ago"},    {86400000, "1d ago"},  {864000000, "10d ago"},
                 {-5000, "-5s ago"}};
    for (const Case& c : cases) EXPECT_EQ(audit_age_text(c.ms), c.text) << c.ms;
}

// Names and labels are matched by index alone, so an entry added to one table needs its partner at
// the same place in the other. Index 0 is "All" with an empty name, which means no filter.
// audit_action_name gives an empty name for an index outside 0 to 29.
TEST(AdminAuditLog, TheTablesHoldThirtyActionsInParallel) {
    EXPECT_EQ(AUDIT_ACTION_COUNT, 30);
    EXPECT_STREQ(audit_action_name(0), "");
    EXPECT_STREQ(audit_action_labels[0], "All");
    EXPECT_STREQ(audit_action_name(25), "user_timeout");
    EXPECT_STREQ(audit_action_labels[25], "User Timeout");
    EXPECT_STREQ(audit_action_name(29), "webhook_delete");
    EXPECT_STREQ(audit_action_labels[26], "AutoMod Hit");
    EXPECT_STREQ(audit_action_name(30), "");
    EXPECT_STREQ(audit_action_name(-1), "");
    // An empty name at any other index would make that filter silently ask for the whole log.
    for (int i = 1; i < AUDIT_ACTION_COUNT; ++i) EXPECT_NE(audit_action_name(i)[0], 0) << i;
}

// Entries run from newest to oldest with ids falling from 1000, so the last of n has id 1001 - n.
// Only the first has a target and details, which also covers lines that lack them.
std::vector<AuditLogEntry> audit_entries(int n, int64_t now) {
    std::vector<AuditLogEntry> out;
    for (int i = 0; i < n; ++i) {
        AuditLogEntry e;
        e.entry_id = 1000 - static_cast<uint64_t>(i);
        // 90 seconds is shown as "1m ago" and stays so for another 30 seconds, so a slow run does
        // not change the text.
        e.created_at = now - 90'000;
        e.actor_name = "alice";
        e.action = "user_timeout";
        e.target_name = i == 0 ? "bob" : "";
        e.details = i == 0 ? "10 minutes" : "";
        out.push_back(e);
    }
    return out;
}

TEST(AdminAuditLog, UserTimeoutIsSentByRefreshTheFilterAndLoadMore) {
    Admin rig;
    rig.open("Audit Log");
    ASSERT_EQ(count_type(rig, MessageType::AuditLogRequest), 1);
    // A before_id of 0 asks for the newest entries.
    auto first = decode_sent<AuditLogRequest>(last_of(rig, MessageType::AuditLogRequest));
    EXPECT_EQ(first.limit, 50);
    EXPECT_EQ(first.before_id, 0u);
    EXPECT_EQ(first.action, "");
    EXPECT_TRUE(rig.state.audit_log_loading);
    EXPECT_TRUE(shows(rig, "Loading..."));
    rig.frames(2);
    EXPECT_EQ(count_type(rig, MessageType::AuditLogRequest), 1) << "nothing more while one is in flight";

    // The first request is still unanswered, so the loading flag is still set. Choosing a filter
    // sends a new request in spite of it, and starts from the newest entries again. The popup's
    // items are identified by their index in the action tables.
    rig.pick("Filter##audit", [](const IdPath& popup) { return popup.in(25).id("User Timeout"); }, rig.host());
    ASSERT_EQ(rig.panel.audit_filter_index, 25);
    auto filtered = decode_sent<AuditLogRequest>(last_of(rig, MessageType::AuditLogRequest));
    EXPECT_EQ(filtered.action, "user_timeout");
    EXPECT_EQ(filtered.before_id, 0u);

    rig.press(rig.host(), "Refresh##audit");
    EXPECT_EQ(decode_sent<AuditLogRequest>(last_of(rig, MessageType::AuditLogRequest)).action, "user_timeout");

    // The page arrives (the handler clears both flags).
    rig.state.audit_log = audit_entries(50, now_ms());
    rig.state.audit_log_loading = false;
    rig.state.audit_log_stale = false;
    rig.frame();
    EXPECT_TRUE(shows(rig, "1m ago")) << rig.drawn;
    EXPECT_TRUE(shows(rig, "alice"));
    EXPECT_TRUE(shows(rig, "(10 minutes)"));
    rig.press(rig.host(), "Load More##audit");
    // The 50 entries have the ids 1000 down to 951. The next page keeps the filter and starts
    // below the last of them.
    auto more = decode_sent<AuditLogRequest>(last_of(rig, MessageType::AuditLogRequest));
    EXPECT_EQ(more.action, "user_timeout");
    EXPECT_EQ(more.before_id, 951u) << "older than the last listed entry";
    EXPECT_EQ(more.limit, 50);
}

// A page holds 50 entries. Fewer than that means the log has already been read to its end, so
// there is nothing more to offer.
TEST(AdminAuditLog, LoadMoreFromFiftyEntriesNotFortyNine) {
    for (int n : {49, 50, 51}) {
        Admin rig;
        rig.state.audit_log = audit_entries(n, now_ms());
        // Clearing the stale flag before opening makes the panel draw these entries as they are,
        // without asking for new ones.
        rig.state.audit_log_stale = false;
        rig.open("Audit Log");
        EXPECT_EQ(shows(rig, "Load More"), n >= 50) << n;
    }
    Admin empty;
    empty.state.audit_log_stale = false;
    empty.open("Audit Log");
    EXPECT_TRUE(shows(empty, "No audit log entries."));
    EXPECT_FALSE(shows(empty, "Load More"));
}

// ---- Soundboard Management ----

SoundInfo sound(uint32_t id, const char* name, float seconds, const char* emoji) {
    SoundInfo s;
    s.sound_id = id;
    s.name = name;
    s.media_id = 9000 + id;
    s.duration_seconds = seconds;
    s.emoji = emoji;
    return s;
}

TEST(AdminSoundboard, TheTableShowsDurationsEmojiAndDeletes) {
    Admin rig;
    rig.state.sounds = {sound(1, "airhorn", 2.25f, ""), sound(2, "drum", 0.0f, "missing_one")};
    rig.state.sounds_stale = true;
    rig.open("Soundboard Management");
    EXPECT_EQ(count_type(rig, MessageType::SoundListRequest), 1);
    EXPECT_FALSE(rig.state.sounds_stale);
    // 2.25 lies exactly halfway between two one-decimal texts, so the result depends on how the C
    // library rounds. Both are accepted.
    EXPECT_TRUE(shows(rig, "2.2s") || shows(rig, "2.3s")) << rig.drawn;
    EXPECT_TRUE(shows(rig, "9002"));
    EXPECT_TRUE(shows(rig, ":missing_one:")) << "an emoji the atlas lacks is named";
    // Counting starts at the section's heading, so dashes drawn before it do not count. If the
    // heading is missing, substr throws and the test fails.
    const std::string table = rig.drawn.substr(rig.drawn.find("### Soundboard Management ###"));
    // One "--" for the airhorn's empty emoji and one for the drum's zero duration.
    EXPECT_EQ(count_of(table, "--"), 2) << "no emoji, and no duration";
    EXPECT_FALSE(shows(rig, "Pick...")) << "no picker while the atlas is not loaded";
    rig.press(rig.host().table("##sb_table").in(2), "Delete");
    EXPECT_EQ(decode_sent<DeleteSoundRequest>(last_of(rig, MessageType::DeleteSoundRequest)).sound_id, 2u);
    rig.state.emoji_atlas.loaded = true;
    rig.frame();
    EXPECT_TRUE(shows(rig, "Pick..."));
}

TEST(AdminSoundboard, UploadsShareTheLimitTypesAndNamesOfTheSoundUploads) {
    EXPECT_EQ(sound_name_from_path("/home/u/sounds/air horn.mp3"), "air horn");
    zenth::test::TempDir dir;
    // 10485760 bytes is 10 * 1024 * 1024, the largest sound accepted; huge.wav is one byte longer.
    zenth::test::write_file(dir.file("air horn.mp3"), std::string(10485760, 'a'));
    zenth::test::write_file(dir.file("huge.wav"), std::string(10485761, 'h'));

    Admin rig;
    rig.state.sounds_stale = false;
    rig.open("Soundboard Management");
    rig.chooser_answer = dir.file("huge.wav");
    rig.press(rig.host(), "Choose Audio File...##sb_admin");
    EXPECT_EQ(count_type(rig, MessageType::UploadBeginRequest), 0);
    EXPECT_EQ(rig.state.sound_upload_status, "File too large (max 10MB)");
    EXPECT_TRUE(shows(rig, "File too large (max 10MB)"));
    EXPECT_STREQ(rig.panel.sound_name, "huge") << "the stem fills the empty name before the file is checked";

    // Emptied because a name in the field takes precedence over the file's: "huge" would otherwise
    // be sent for the second file.
    rig.panel.sound_name[0] = 0;
    std::snprintf(rig.panel.sound_emoji, sizeof rig.panel.sound_emoji, "%s", "tada");
    // Both characters of the line ending have to be removed from the path, not just the newline.
    rig.chooser_answer = dir.file("air horn.mp3") + "\r\n";
    rig.press(rig.host(), "Choose Audio File...##sb_admin");
    ASSERT_EQ(count_type(rig, MessageType::UploadBeginRequest), 1);
    const auto begin = decode_sent<UploadBeginRequest>(last_of(rig, MessageType::UploadBeginRequest));
    EXPECT_EQ(begin.file_name, "air horn.mp3");
    EXPECT_EQ(begin.size, 10485760u);
    EXPECT_EQ(begin.mime_type, "audio/mpeg");
    EXPECT_EQ(begin.channel_id, 0u);
    EXPECT_FALSE(begin.is_encrypted);
    ASSERT_EQ(rig.state.pending_sound_uploads.size(), 1u);
    EXPECT_EQ(rig.state.pending_sound_uploads[0].name, "air horn");
    EXPECT_EQ(rig.state.pending_sound_uploads[0].emoji, "tada");
    // The key ties the three records together: the panel's upload id, the sound's name and emoji
    // waiting for registration, and the file's bytes in pending_uploads.
    EXPECT_EQ(rig.state.pending_sound_uploads[0].key, rig.panel.sound_upload_id);
    EXPECT_EQ(rig.state.pending_uploads.at(rig.panel.sound_upload_id).data.size(), 10485760u);
    EXPECT_TRUE(rig.panel.sound_uploading);

    // While pending: the yellow status only, no inputs or chooser; the table stays.
    rig.state.sounds = {sound(4, "gong", 1.0f, "")};
    rig.frame();
    EXPECT_TRUE(shows(rig, "Uploading..."));
    EXPECT_FALSE(shows(rig, "Choose Audio File"));
    EXPECT_TRUE(shows(rig, "gong"));
    rig.press(rig.host().table("##sb_table").in(4), "Delete");
    EXPECT_EQ(count_type(rig, MessageType::DeleteSoundRequest), 1);

    // Registered: the upload leaves the queue, the form comes back empty with the result.
    rig.state.pending_uploads.erase(rig.panel.sound_upload_id);
    rig.state.sound_upload_status = "Sound uploaded successfully!";
    rig.frame();
    EXPECT_FALSE(rig.panel.sound_uploading);
    EXPECT_EQ(rig.panel.sound_name[0], 0);
    EXPECT_EQ(rig.panel.sound_emoji[0], 0);
    // The frame that notices the end resets the fields; the form is looked for in the frame after
    // it.
    rig.frame();
    EXPECT_TRUE(shows(rig, "Choose Audio File"));
    EXPECT_TRUE(shows(rig, "Sound uploaded successfully!"));
}

// ---- AutoMod ----

AutomodRule rule(uint32_t id, const char* name, AutomodRuleKind kind, const char* pattern, uint32_t mentions, bool on) {
    AutomodRule r;
    r.rule_id = id;
    r.name = name;
    r.kind = kind;
    r.pattern = pattern;
    r.max_mentions = mentions;
    r.enabled = on;
    return r;
}

TEST(AdminAutoMod, MaxMentionsIsKeptWithinOneToAHundred) {
    for (auto [typed, kept] : {std::pair<const char*, int>{"0", 1}, {"250", 100}, {"-3", 1}, {"42", 42}}) {
        Admin rig;
        // With the list marked as loaded, opening the section sends no request, and the test is
        // left with just the form.
        rig.state.automod_loaded = true;
        rig.open("AutoMod");
        // The rule type is chosen first, because the mention field belongs to this type.
        rig.pick("Type##am", [](const IdPath& popup) { return popup.in(1).id("Mention limit"); }, rig.host());
        ASSERT_EQ(rig.panel.am_kind, 1);
        rig.type_over(rig.host().in("Max mentions##am").id(""), typed);
        EXPECT_EQ(rig.panel.am_max_mentions, kept) << typed;
    }
}

// A save carries the complete rule, so a checkbox that sent only the id and the flag would wipe
// the name, pattern and limit. The expected value is a copy of the listed rule with that one field
// flipped.
TEST(AdminAutoMod, TheCheckboxSendsTheWholeRuleWithOnlyEnabledChanged) {
    Admin rig;
    rig.state.automod_rules = {rule(7, "no spam", AutomodRuleKind::Keywords, "buy*, *casino*", 5, true),
                               rule(8, "pings", AutomodRuleKind::MentionLimit, "", 4, false)};
    rig.open("AutoMod");
    EXPECT_EQ(count_type(rig, MessageType::AutomodRuleListRequest), 1);
    EXPECT_TRUE(shows(rig, "no spam  [Keywords]")) << rig.drawn;
    EXPECT_TRUE(shows(rig, "pings  [Mention limit]"));
    // The checkbox has no visible label, only the id "##on". The rule's id around it tells the
    // rows apart.
    rig.press(rig.host().in(7), "##on");
    const auto saved = decode_sent<SaveAutomodRuleRequest>(last_of(rig, MessageType::SaveAutomodRuleRequest));
    AutomodRule expected = rig.state.automod_rules[0];
    expected.enabled = false;
    EXPECT_EQ(saved.rule, expected);
    EXPECT_TRUE(rig.state.automod_rules[0].enabled) << "the list changes only when the server sends it";
    rig.press(rig.host().in(8), "Delete");
    EXPECT_EQ(decode_sent<DeleteAutomodRuleRequest>(last_of(rig, MessageType::DeleteAutomodRuleRequest)).rule_id, 8u);

    // 3 is beyond the kinds used here, as a newer server might send it. The row must still be
    // drawn, with "?" for its type, and not read past a table of names.
    rig.state.automod_rules.push_back(rule(9, "odd", static_cast<AutomodRuleKind>(3), "", 0, true));
    rig.state.automod_error = "Not allowed";
    rig.frame();
    EXPECT_TRUE(shows(rig, "odd  [?]"));
    EXPECT_TRUE(shows(rig, "Not allowed"));
}

TEST(AdminAutoMod, AMentionRuleKeepsTheHiddenPatternAndAddKeepsTheType) {
    Admin rig;
    rig.state.automod_loaded = true;
    rig.open("AutoMod");
    EXPECT_TRUE(shows(rig, "New rule"));
    // The pattern is filled in before the type changes, since Mention limit hides that field.
    // Hiding it must not clear it, and the text is still sent with the rule.
    std::snprintf(rig.panel.am_pattern, sizeof rig.panel.am_pattern, "%s", "left over");
    std::snprintf(rig.panel.am_name, sizeof rig.panel.am_name, "%s", "pings");
    rig.pick("Type##am", [](const IdPath& popup) { return popup.in(1).id("Mention limit"); }, rig.host());
    EXPECT_FALSE(shows(rig, "(comma or newline separated)"));
    rig.press(rig.host(), "Add rule##am");
    const auto added = decode_sent<SaveAutomodRuleRequest>(last_of(rig, MessageType::SaveAutomodRuleRequest));
    // Rule id 0 marks a new rule. Editing sends the existing id instead, as the 4 further down
    // shows.
    EXPECT_EQ(added.rule.rule_id, 0u);
    EXPECT_EQ(added.rule.name, "pings");
    EXPECT_EQ(added.rule.kind, AutomodRuleKind::MentionLimit);
    EXPECT_EQ(added.rule.pattern, "left over");
    // The form's own starting value; nothing in this test changes it.
    EXPECT_EQ(added.rule.max_mentions, 5u);
    EXPECT_TRUE(added.rule.enabled);
    EXPECT_EQ(rig.panel.am_name[0], 0);
    EXPECT_EQ(rig.panel.am_pattern[0], 0);
    EXPECT_EQ(rig.panel.am_kind, 1) << "the type stays for the next rule";

    // Edit loads a rule; Cancel returns to a new one.
    rig.state.automod_rules = {rule(4, "links", AutomodRuleKind::Links, "example.com", 3, false)};
    rig.frame();
    // Edit copies the listed rule into the form's buffers and notes its id. The enabled flag is
    // copied too, so saving does not switch a disabled rule on.
    rig.press(rig.host().in(4), "Edit");
    EXPECT_EQ(rig.panel.am_edit_id, 4u);
    EXPECT_STREQ(rig.panel.am_pattern, "example.com");
    EXPECT_EQ(rig.panel.am_kind, 2);
    EXPECT_FALSE(rig.panel.am_enabled);
    rig.frame();
    EXPECT_TRUE(shows(rig, "Edit rule"));
    EXPECT_TRUE(shows(rig, "(empty = flag every link)"));
    rig.press(rig.host(), "Save rule##am");
    const auto edited = decode_sent<SaveAutomodRuleRequest>(last_of(rig, MessageType::SaveAutomodRuleRequest));
    EXPECT_EQ(edited.rule.rule_id, 4u);
    EXPECT_EQ(edited.rule.pattern, "example.com");
    // After saving, the form is back to making a new rule, so the next save cannot overwrite rule
    // 4.
    EXPECT_EQ(rig.panel.am_edit_id, 0u);
}

// ---- Webhooks ----

TEST(AdminWebhooks, HealthOfOutgoingWebhooks) {
    struct Case {
        int32_t status;
        uint32_t failures;
        const char* text;
        float red;  // the colour's red component, or -1 for greyed
    } cases[] = {{500, 50, "paused after 50 failures (delete and create it again)", 1.0f},
                 {200, 49, "last delivery: HTTP 200, 2024-01-01 10:00", 0.5f},
                 {302, 0, "last delivery: HTTP 302, 2024-01-01 10:00", 1.0f},
                 {204, 0, "last delivery: HTTP 204, 2024-01-01 10:00", 0.5f},
                 {-1, 0, "last delivery: no response", 1.0f},
                 {0, 0, "not used yet", -1.0f}};
    for (const Case& c : cases) {
        WebhookInfo w;
        w.outgoing_url = "https://example.com/h";
        w.last_status = c.status;
        w.failures = c.failures;
        const WebhookHealth h = webhook_health(w, "2024-01-01 10:00");
        EXPECT_EQ(h.text, c.text) << c.status;
        // A greyed line has no colour of its own worth comparing, so only the flag is checked.
        if (c.red < 0) {
            EXPECT_TRUE(h.greyed);
        } else {
            EXPECT_FALSE(h.greyed);
            EXPECT_EQ(h.colour.x, c.red) << c.status;
        }
    }
    // A paused webhook and a bad status both have full red, so the table above cannot tell them
    // apart. The green component, 0.75, makes this one orange.
    WebhookInfo orange;
    orange.last_status = 302;
    EXPECT_EQ(webhook_health(orange, "").colour.y, 0.75f);
    WebhookInfo green;
    green.last_status = 204;
    EXPECT_EQ(webhook_health(green, "").colour.y, 0.9f);
}

// A rig with a fixed server name, five channels and a recorded clipboard. ImGui keeps a pointer to
// this object as the clipboard's user data, so it must stay where it was constructed. Of the
// channels, type 1 is voice and channel 3 is encrypted; that leaves general, builds and hybrid for
// webhooks.
struct Hooks : Admin {
    // The whole history is kept, because the rig's frame log may overwrite a copied URL before the
    // test looks.
    std::vector<std::string> copied;
    std::string clipboard;
    Hooks() {
        config.server_host = "chat.example.org";
        state.channels = {channel(1, 0, "general"), channel(2, 1, "Voice 1"), channel(3, 0, "secret", false, true),
                          channel(4, 0, "builds"), channel(5, 2, "hybrid")};
        state.webhooks_loaded = true;
        // Every clipboard write is recorded (the rig's own frame log goes through it too).
        ImGuiIO& io = ui.io();
        io.ClipboardUserData = this;
        // ImGui takes plain function pointers here, so the lambdas capture nothing and find the
        // rig through the user data pointer.
        io.SetClipboardTextFn = [](void* self, const char* text) {
            auto* h = static_cast<Hooks*>(self);
            h->clipboard = text;
            h->copied.push_back(text);
        };
        // The returned pointer refers to the member string and so stays valid until the next
        // write.
        io.GetClipboardTextFn = [](void* self) { return static_cast<Hooks*>(self)->clipboard.c_str(); };
    }
    bool was_copied(const std::string& text) const {
        for (const std::string& c : copied)
            if (c == text) return true;
        return false;
    }
};

TEST(AdminWebhooks, AnIncomingUrlIsBuiltFromTheEndpointAndCopied) {
    // The port is written out even when it is the scheme's usual one, as the 80 in the second URL
    // shows.
    EXPECT_EQ(incoming_webhook_url(true, "chat.example.org", 8443, 12, "tok"), "https://chat.example.org:8443/webhooks/12/tok");
    EXPECT_EQ(incoming_webhook_url(false, "10.0.0.2", 80, 1, "x"), "http://10.0.0.2:80/webhooks/1/x");

    Hooks rig;
    rig.state.webhook_endpoint_enabled = true;
    rig.state.webhook_endpoint_tls = true;
    rig.state.webhook_endpoint_port = 8443;
    // An id and a secret without a created_webhook_url mean that an incoming webhook was just
    // made. The outgoing case in the next test sets that URL as well.
    rig.state.created_webhook_id = 12;
    rig.state.created_webhook_secret = "Zx9-secret";
    rig.open("Webhooks");
    const std::string url = "https://chat.example.org:8443/webhooks/12/Zx9-secret";
    EXPECT_TRUE(shows(rig, url)) << rig.drawn;
    EXPECT_TRUE(shows(rig, "Webhook created. Copy its URL now: the token is not shown again."));
    EXPECT_FALSE(shows(rig, "The incoming endpoint is off."));
    rig.press(rig.host(), "Copy URL##wh");
    EXPECT_TRUE(rig.was_copied(url));
    rig.press(rig.host(), "Done##wh");
    // Done wipes the id and the secret from the state, not just from the screen, so the token
    // cannot be drawn again.
    EXPECT_EQ(rig.state.created_webhook_id, 0u);
    EXPECT_TRUE(rig.state.created_webhook_secret.empty());
    EXPECT_FALSE(shows(rig, "Zx9-secret"));
}

TEST(AdminWebhooks, AnOutgoingSecretIsShownOnceAndCopied) {
    Hooks rig;
    rig.state.created_webhook_id = 3;
    rig.state.created_webhook_secret = "whsec_abc";
    // This URL is what makes the panel offer the signing secret instead of an incoming address.
    rig.state.created_webhook_url = "https://ci.example.com/hook";
    rig.open("Webhooks");
    EXPECT_TRUE(shows(rig, "Outgoing webhook created. Copy its signing secret now: it is not shown again."));
    EXPECT_TRUE(shows(rig, "whsec_abc"));
    EXPECT_TRUE(shows(rig, "The incoming endpoint is off."));
    rig.press(rig.host(), "Copy secret##wh");
    EXPECT_TRUE(rig.was_copied("whsec_abc"));
    rig.press(rig.host(), "Done##wh");
    EXPECT_TRUE(rig.state.created_webhook_url.empty());
    EXPECT_FALSE(shows(rig, "whsec_abc"));
}

TEST(AdminWebhooks, ListLinesNameTheChannelAndHealth) {
    Hooks rig;
    WebhookInfo out;
    out.webhook_id = 5;
    out.channel_id = 4;
    out.name = "deploy";
    out.outgoing_url = "https://ci.example.com/in";
    out.failures = 50;
    WebhookInfo in;
    in.webhook_id = 6;
    // No channel has the id 99, as after a deletion, so the line falls back to the number.
    in.channel_id = 99;
    in.name = "alerts";
    // Without an outgoing URL the webhook counts as incoming, and its line names the creator and
    // the last use instead of the delivery health.
    in.creator_name = "alice";
    rig.state.webhooks = {out, in};
    rig.open("Webhooks");
    EXPECT_TRUE(shows(rig, "Out: deploy: #builds -> https://ci.example.com/in")) << rig.drawn;
    EXPECT_TRUE(shows(rig, "paused after 50 failures"));
    EXPECT_TRUE(shows(rig, "In: alerts -> #99"));
    EXPECT_TRUE(shows(rig, "by alice, last used never"));
    rig.press(rig.host().in(6), "Delete");
    EXPECT_EQ(decode_sent<DeleteWebhookRequest>(last_of(rig, MessageType::DeleteWebhookRequest)).webhook_id, 6u);
}

TEST(AdminWebhooks, AChangedChannelListKeepsTheChosenChannel) {
    Hooks rig;
    rig.open("Webhooks");
    EXPECT_EQ(count_type(rig, MessageType::WebhookListRequest), 0) << "the list was already asked for";
    // The qualifying channels are 1, 4 and 5, which puts builds at position 1. Once channel 1 is
    // gone they are 4 and 5, and position 1 would be hybrid. The panel therefore has to remember
    // the id.
    rig.pick("##wh_channel", [](const IdPath& popup) { return popup.in(4).id("#builds"); }, rig.host());
    ASSERT_EQ(rig.panel.wh_channel_id, 4u);
    // A channel ahead of it goes away: by position, the choice would now be "hybrid".
    rig.state.channels.erase(rig.state.channels.begin());
    rig.frame();
    std::snprintf(rig.panel.wh_name, sizeof rig.panel.wh_name, "%s", "CI");
    std::snprintf(rig.panel.wh_url, sizeof rig.panel.wh_url, "%s", "https://ci.example.com/out");
    rig.press(rig.host(), "Create webhook");
    const auto made = decode_sent<CreateWebhookRequest>(last_of(rig, MessageType::CreateWebhookRequest));
    EXPECT_EQ(made.channel_id, 4u);
    EXPECT_EQ(made.name, "CI");
    EXPECT_EQ(made.outgoing_url, "https://ci.example.com/out");
    EXPECT_EQ(rig.panel.wh_name[0], 0);
    EXPECT_EQ(rig.panel.wh_url[0], 0);

    // The chosen channel itself goes away: the first qualifying one is taken.
    rig.state.channels = {channel(2, 1, "Voice 1"), channel(5, 2, "hybrid"), channel(1, 0, "general")};
    // The voice channel is skipped and hybrid comes next. It is taken ahead of general because the
    // order of the list decides, not the lower id.
    rig.frame();
    std::snprintf(rig.panel.wh_name, sizeof rig.panel.wh_name, "%s", "In");
    rig.press(rig.host(), "Create webhook");
    const auto fallback = decode_sent<CreateWebhookRequest>(last_of(rig, MessageType::CreateWebhookRequest));
    EXPECT_EQ(fallback.channel_id, 5u);
    // An empty URL asks for an incoming webhook. The earlier URL was cleared when its webhook was
    // created, so it does not slip into this one.
    EXPECT_EQ(fallback.outgoing_url, "");

    // An empty name does nothing.
    rig.press(rig.host(), "Create webhook");
    // The name was emptied by the creation before, so this press finds nothing to send and the
    // count stays at 2.
    EXPECT_EQ(count_type(rig, MessageType::CreateWebhookRequest), 2);
}

TEST(AdminWebhooks, OnlyVoiceOrEncryptedChannelsOfferNoForm) {
    Hooks rig;
    rig.state.channels = {channel(2, 1, "Voice 1"), channel(3, 0, "secret", false, true)};
    rig.state.webhooks_loaded = false;
    rig.open("Webhooks");
    EXPECT_EQ(count_type(rig, MessageType::WebhookListRequest), 1);
    // The flag is set as the request is sent, not when the answer arrives, which keeps the next
    // frames from asking again.
    EXPECT_TRUE(rig.state.webhooks_loaded);
    EXPECT_FALSE(shows(rig, "Create webhook"));
    EXPECT_TRUE(webhook_channels(rig.state.channels).empty());
    // With no channel to choose from, the earlier choice of 3 is dropped and 0 stands for none.
    EXPECT_EQ(webhook_channel_choice({}, 3), 0u);
}

}  // namespace
}  // namespace admin_tools_test
}  // namespace zenth::client::test
