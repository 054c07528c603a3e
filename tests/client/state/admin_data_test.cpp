// Administration data the state keeps from the server: the server theme, the settings and their
// change results, reports with their encrypted-channel confirmation, the open-report count, audit log
// pages, AutoMod rules, moderation notes, storage and health. A message that does not decode changes
// nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client/state/app_state.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "shared/util/subprocess.hpp"
#include "tests/client/state/deliver.hpp"
#include "tests/support/hex.hpp"

namespace zenth::client::test {
namespace {

using MT = MessageType;

// The two flags after the value are fixed at false, because the tests below compare settings by
// key and value alone.
ServerSetting setting(const char* key, const char* value) { return ServerSetting{key, value, false, false}; }

// ---- Server theme and settings ----

TEST(ServerThemeHandler, BuildsOnTheDarkPresetUnderTheServersName) {
    // A row holds the entries the server sends and the colour one key must have afterwards. The
    // loop below also compares the remaining slots with the Dark preset, so a row fails if an
    // entry touches a colour it does not name.
    struct Case {
        const char* what;
        std::vector<ServerThemeColor> colors;
        std::string key;     // a colour key to look at
        ImVec4 expected;     // its colour afterwards
    };
    const Theme dark = Theme::dark();
    const int key_index = Theme::color_index("window_bg");
    // The result is used as an array index in the rows and in the loop, so a negative value,
    // meaning an unknown key, has to stop the test here.
    ASSERT_GE(key_index, 0);
    const Case cases[] = {
        {"no entries: the Dark preset", {}, "window_bg", dark.colors[key_index]},
        {"unknown key only: nothing changes", {{"no_such_key", 1, 0, 0, 1}}, "window_bg", dark.colors[key_index]},
        {"a named key", {{"window_bg", 0.1f, 0.2f, 0.3f, 1}}, "window_bg", ImVec4(0.1f, 0.2f, 0.3f, 1)},
        {"a key twice: the later wins", {{"window_bg", 1, 0, 0, 1}, {"window_bg", 0, 1, 0, 1}}, "window_bg", ImVec4(0, 1, 0, 1)},
    };
    for (const Case& c : cases) {
        AppState s;
        // Whatever theme the user had before, the server's starts from Dark.
        s.server_theme = Theme::light();
        // The handler writes its log line while the message is delivered, so the capture encloses
        // just that call. It ends before the checks, because gtest prints failures to standard
        // output too and they would otherwise be swallowed.
        testing::internal::CaptureStdout();
        deliver(s, MT::ServerThemeBroadcast, ServerThemeBroadcast{"Harbour", c.colors});
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.server_theme_name, "Harbour") << c.what;
        EXPECT_EQ(s.server_theme.name, "Harbour") << c.what;
        EXPECT_TRUE(s.server_theme_pending) << c.what;
        // One slot may differ from Dark, the one at key_index. Since the state began with Light, a
        // slot the handler forgot to reset shows up here wherever the two presets differ.
        for (int i = 0; i < THEME_COLOR_COUNT; ++i) {
            const ImVec4 want = i == key_index ? c.expected : dark.colors[i];
            const ImVec4 got = s.server_theme.colors[i];
            // The comparison is exact on purpose: the components are to arrive as they were sent,
            // with no rounding or conversion on the way.
            EXPECT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z && got.w == want.w) << c.what << " colour " << i;
        }
        EXPECT_EQ(s.server_theme.window_rounding, dark.window_rounding);
        // The logged number counts the entries received, not the colours changed: the row with an
        // unknown key logs 1 although nothing changes, and the row with a repeated key logs 2 for
        // a single slot.
        const std::string counted = "[State] Server theme: Harbour (" + std::to_string(c.colors.size()) + " colors)\n";
        EXPECT_NE(log.find(counted), std::string::npos) << c.what << ": " << log;
    }
}

// The state is shared by the rows, so their order matters: the first row turns the first max_users
// into 50, and the later rows expect to find that 50 still there.
TEST(ServerSettingsHandlers, ListReplacesAndResultsUpdateTheFirstMatchingKey) {
    AppState s;
    // This entry is absent from the reply. Three settings afterwards, not four, show that the list
    // was replaced and not merged.
    s.server_settings = {setting("stale", "x")};
    deliver(s, MT::ServerSettingListResponse,
            ServerSettingListResponse{{setting("server_name", "Old"), setting("max_users", "10"), setting("max_users", "20")}});
    ASSERT_EQ(s.server_settings.size(), 3u);
    EXPECT_TRUE(s.server_settings_loaded);
    EXPECT_EQ(s.server_settings[0].key, "server_name");

    struct Case {
        SetServerSettingResponse reply;
        std::string status;
        std::vector<std::string> values;  // the three values afterwards
    };
    // In the first row "max_users" matches index 1 and then stops, so index 2 keeps "20". The
    // status line quotes the key from the reply and reports success even where no held setting
    // matches it. The refused row carries the value "Evil", which must not be stored.
    const Case cases[] = {
        {{true, "max_users", "50", ""}, "Setting 'max_users' updated", {"Old", "50", "20"}},
        {{true, "Server_Name", "New", ""}, "Setting 'Server_Name' updated", {"Old", "50", "20"}},  // exact keys only
        {{true, "unlisted", "1", ""}, "Setting 'unlisted' updated", {"Old", "50", "20"}},
        {{false, "server_name", "Evil", "Not allowed"}, "Failed: Not allowed", {"Old", "50", "20"}},
    };
    for (const Case& c : cases) {
        deliver(s, MT::SetServerSettingResponse, c.reply);
        EXPECT_EQ(s.server_settings_status, c.status);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(s.server_settings[i].value, c.values[i]) << c.status << " #" << i;
    }
    // A truncated message changes nothing.
    const uint8_t broken[] = {1, 9, 0};
    // The bytes go straight to the dispatcher, past the encoder. The status left by the last row
    // serves as the marker: a handler that acted on the fragment would overwrite it.
    s.handle_message(to_u16(MT::SetServerSettingResponse), broken, sizeof broken);
    EXPECT_EQ(s.server_settings_status, "Failed: Not allowed");
}

// ---- Reports ----

TEST(ReportHandlers, OnlyARisingOpenCountReloadsTheList) {
    // A row gives the count held, the count broadcast, and whether the report list must then be
    // marked for another request.
    struct Case {
        uint32_t before, after;
        bool stale;
    };
    // Going from 2 to 5 and from 0 to 1 means there are reports the list cannot hold yet. A fall
    // from 3 to 2 or an unchanged 4 brings nothing new to fetch, so the mark stays off.
    for (const Case& c : {Case{3, 2, false}, Case{2, 5, true}, Case{4, 4, false}, Case{0, 1, true}}) {
        AppState s;
        // Cleared by hand so that a raised mark can only come from the broadcast.
        s.reports_stale = false;
        s.open_report_count = c.before;
        deliver(s, MT::OpenReportCountBroadcast, OpenReportCountBroadcast{c.after});
        EXPECT_EQ(s.reports_stale, c.stale) << c.before << " then " << c.after;
        // The number itself is taken over in each row, also where the list is not reloaded.
        EXPECT_EQ(s.open_report_count, c.after);
    }
}

// A successful reply gives a fixed text with full green, a refusal gives the server's own words
// with full red and green at 0.4. The two replies make two toasts in order of arrival, so the
// second does not replace the first.
TEST(ReportHandlers, OwnReportResultIsAToast) {
    AppState s;
    deliver(s, MT::ReportMessageResponse, ReportMessageResponse{{true, ""}});
    deliver(s, MT::ReportMessageResponse, ReportMessageResponse{{false, "Already reported"}});
    ASSERT_EQ(s.toasts.size(), 2u);
    EXPECT_EQ(s.toasts[0].text, "Report sent to the moderators");
    EXPECT_FLOAT_EQ(s.toasts[0].g, 1.0f);
    EXPECT_EQ(s.toasts[1].text, "Already reported");
    EXPECT_FLOAT_EQ(s.toasts[1].r, 1.0f);
    EXPECT_FLOAT_EQ(s.toasts[1].g, 0.4f);
}

// The text is what the reporter claims was written, and the box is the sealed message. If this
// text is still there after delivery, the handler did not accept the box.
MessageReport encrypted_report(uint64_t id, uint32_t channel, uint32_t author, std::vector<uint8_t> box) {
    MessageReport r;
    r.report_id = id;
    r.channel_id = channel;
    r.author_id = author;
    r.text = "as the reporter says";
    r.encrypted_channel = true;
    r.encrypted_text = std::move(box);
    return r;
}

// Seals a channel message with an implementation other than ours: Python's `cryptography`.
std::vector<uint8_t> python_sealed(const std::vector<uint8_t>& key, uint32_t channel, uint32_t author,
                                   const std::string& text) {
    // The text travels as the hex of its bytes, so characters of more than one byte reach the
    // script unchanged whatever the locale.
    const std::string hex_text = zenth::test::to_hex(std::vector<uint8_t>(text.begin(), text.end()));
    // Drops the spaces from a hex string, so that key and text are each one unbroken argument.
    auto squeeze = [](std::string h) {
        std::string out;
        for (char c : h)
            if (c != ' ') out += c;
        return out;
    };
    // The command is a list with one element per argument, and the first line of its output is
    // taken as the sealed box in hex. Channel and author are handed over because the box is bound
    // to both.
    const std::string out = run_command_first_line(
        {"python3", VYN_SOURCE_DIR "/tests/client/app/e2e_reference.py", "seal-channel",
         squeeze(zenth::test::to_hex(key)), std::to_string(channel), std::to_string(author), squeeze(hex_text)});
    return zenth::test::from_hex(out);
}

// A report counts as confirmed when the key held for its channel opens the box with the report's
// own channel and author as associated data. The opened text then takes the place of the
// reporter's. If any of this fails, the reporter's text stays and the id is left out of the
// confirmed set.
TEST(ReportHandlers, EncryptedReportsAreConfirmedOnlyWithTheChannelKey) {
    // The import is tried first, so a machine without Python or the package skips the test instead
    // of failing in the middle of it.
    if (std::system("python3 -c 'import cryptography.hazmat.primitives.ciphers.aead' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 with the cryptography package (python3-cryptography) is not installed";
    const std::vector<uint8_t> key(32, 0x5a), other_key(32, 0x33);
    // 800 bytes ending in two-byte characters: the 500-byte cut falls inside one ("é" at 499..500).
    std::string long_text(499, 'a');
    // The sum is 499 + 150 × 2 + 1 = 800 bytes. A plain cut at 500 would keep the first byte of
    // the first "é" and lose its second, leaving invalid UTF-8.
    for (int i = 0; i < 150; ++i) long_text += "\xC3\xA9";
    long_text += 'z';
    ASSERT_EQ(long_text.size(), 800u);

    AppState s;
    s.channel_keys[3] = key;
    // Report 2 is sealed with the other key, so a key is found for channel 4 but does not open the
    // box. Channel 9 gets no entry at all, which is a separate path for report 4.
    s.channel_keys[4] = other_key;
    ReportListResponse list;
    list.open_count = 5;
    list.reports = {
        encrypted_report(1, 3, 7, python_sealed(key, 3, 7, "the real words")),
        encrypted_report(2, 4, 7, python_sealed(key, 4, 7, "sealed with another key")),   // wrong key held
        encrypted_report(3, 3, 8, python_sealed(key, 3, 7, "author swapped")),           // other associated data
        encrypted_report(4, 9, 7, python_sealed(key, 9, 7, "no key held")),
        encrypted_report(5, 3, 7, python_sealed(key, 3, 7, long_text)),
    };
    // Checked before delivery, so that a script that produced nothing is reported as such and not
    // as a handler that confirms too little.
    ASSERT_FALSE(list.reports[0].encrypted_text.empty()) << "python did not seal";
    MessageReport plain;  // not from an encrypted channel: never opened, even with a box
    plain.report_id = 6;
    plain.channel_id = 3;
    plain.text = "plain";
    plain.encrypted_text = list.reports[0].encrypted_text;
    list.reports.push_back(plain);

    // Id 99 is not in the new list. It has to disappear, because the confirmed set is rebuilt with
    // each list and does not accumulate.
    s.confirmed_reports = {99};
    s.reports_stale = true;
    deliver(s, MT::ReportListResponse, list);
    EXPECT_FALSE(s.reports_stale);
    // The count comes from the reply's own field: it says 5 although six reports are listed.
    EXPECT_EQ(s.open_report_count, 5u);
    ASSERT_EQ(s.reports.size(), 6u);
    EXPECT_EQ(s.confirmed_reports, (std::unordered_set<uint64_t>{1, 5}));
    EXPECT_EQ(s.reports[0].text, "the real words");
    for (int i : {1, 2, 3}) EXPECT_EQ(s.reports[i].text, "as the reporter says") << i;
    EXPECT_EQ(s.reports[4].text, long_text.substr(0, 499)) << "cut to at most 500 bytes on a character boundary";
    EXPECT_EQ(s.reports[5].text, "plain");
}

// ---- Audit log ----

std::vector<AuditLogEntry> entries(uint64_t from, uint64_t to) {  // from > to, newest first
    std::vector<AuditLogEntry> out;
    // The ids are unsigned, so with a lower bound of 0 the step below 0 would wrap to the largest
    // value and the first condition would hold for ever. The second condition ends the loop there.
    // As an example, entries(51, 40) yields 12 entries.
    for (uint64_t id = from; id >= to && id > 0; --id) {
        AuditLogEntry e;
        e.entry_id = id;
        out.push_back(e);
    }
    return out;
}

TEST(AuditLogHandler, OlderPagesAppendOthersReplaceAndEmptyEmpties) {
    struct Case {
        const char* what;
        std::vector<AuditLogEntry> held, reply;
        uint64_t first, last;
        size_t size;
    };
    // The reply's newest id is weighed against the last id held. With 100 to 51 held, a page
    // starting at 50 lies below 51 and is appended, making 100 entries. A page starting at 51 does
    // not lie below it and replaces the list, leaving 12.
    const Case cases[] = {
        {"first page", {}, entries(100, 51), 100, 51, 50},
        {"an older page appends", entries(100, 51), entries(50, 1), 100, 1, 100},
        {"a page at or above the last held replaces", entries(100, 51), entries(120, 71), 120, 71, 50},
        {"the same newest id replaces", entries(100, 51), entries(51, 40), 51, 40, 12},
        {"an empty reply empties", entries(100, 51), {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        AppState s;
        s.audit_log = c.held;
        // Raised as if a request were under way; a decoded reply, even an empty one, must lower it
        // so that the next page can be asked for.
        s.audit_log_loading = true;
        deliver(s, MT::AuditLogResponse, AuditLogResponse{c.reply});
        ASSERT_EQ(s.audit_log.size(), c.size) << c.what;
        // The ends may be read only when there are entries, since front() and back() on an empty
        // vector are undefined.
        if (c.size) {
            EXPECT_EQ(s.audit_log.front().entry_id, c.first) << c.what;
            EXPECT_EQ(s.audit_log.back().entry_id, c.last) << c.what;
        }
        EXPECT_FALSE(s.audit_log_stale) << c.what;
        EXPECT_FALSE(s.audit_log_loading) << c.what;
    }
    AppState s;
    s.audit_log_loading = true;
    const uint8_t broken[] = {2, 0, 1};
    s.handle_message(to_u16(MT::AuditLogResponse), broken, sizeof broken);
    EXPECT_TRUE(s.audit_log_loading) << "an undecodable page leaves the request outstanding";
}

// ---- AutoMod, moderation notes, storage and health ----

TEST(AdminToolHandlers, AutomodRefusalStillReplacesTheRules) {
    // Both replies go to the same state. The refusal empties the rules, counts as loaded and
    // leaves its error; the success that follows must remove that error.
    AppState s;
    AutomodRule rule;
    rule.rule_id = 4;
    s.automod_rules = {rule, rule};
    deliver(s, MT::AutomodRuleListResponse, AutomodRuleListResponse{{}, false, "No permission"});
    EXPECT_TRUE(s.automod_rules.empty());
    EXPECT_TRUE(s.automod_loaded);
    EXPECT_EQ(s.automod_error, "No permission");
    // A successful reply that still carries a text must not show it, so the error becomes empty.
    deliver(s, MT::AutomodRuleListResponse, AutomodRuleListResponse{{rule}, true, "ignored"});
    EXPECT_EQ(s.automod_rules.size(), 1u);
    EXPECT_EQ(s.automod_error, "");
}

TEST(AdminToolHandlers, ModerationNotesOnlyForTheOpenWindow) {
    struct Case {
        uint32_t open, reply;
        bool kept;
    };
    // A reply for user 7 that arrives while 9 is open belongs to another window and is dropped,
    // and so is one that arrives while the open id is 0. Only equal ids are taken.
    for (const Case& c : {Case{9, 7, false}, Case{9, 9, true}, Case{0, 7, false}}) {
        AppState s;
        s.moderation_notes_user_id = c.open;
        // Marks what was held before, so a dropped reply can be told from one that was stored.
        s.moderation_notes.username = "earlier";
        ModerationNotesResponse reply;
        reply.success = true;
        reply.user_id = c.reply;
        reply.username = "someone";
        reply.notes = {ModerationNote{1, ModerationNoteKind::Warning, 2, "mod", "be nice", 5}};
        deliver(s, MT::ModerationNotesResponse, reply);
        EXPECT_EQ(s.moderation_notes.username, c.kept ? "someone" : "earlier") << c.open << "/" << c.reply;
        EXPECT_EQ(s.moderation_notes.notes.size(), c.kept ? 1u : 0u);
    }
}

TEST(AdminToolHandlers, StorageIsStoredAndHealthAgesFromTheLatestReply) {
    // The test drives the time itself, so the stamp on a health reply can be checked exactly:
    // 1,000,000 at first, and 1,005,000 after 5000 ms more.
    ManualClock clock(1'000'000);
    AppState s;
    StorageStatsResponse storage;
    storage.total_bytes = 77;
    storage.by_user = {StorageUsageRow{42, "", 10, 1}};
    deliver(s, MT::StorageStatsResponse, storage);
    EXPECT_TRUE(s.storage_stats_loaded);
    EXPECT_EQ(s.storage_stats, storage);

    ServerHealthResponse health;
    health.uptime_seconds = 10;
    deliver(s, MT::ServerHealthResponse, health);
    EXPECT_EQ(s.server_health_at, 1'000'000);
    clock.advance_ms(5000);
    // The second reply differs from the first in two fields, so the checks show that the newer one
    // replaced it along with its time.
    health.uptime_seconds = 15;
    health.messages_last_minute = 3;
    deliver(s, MT::ServerHealthResponse, health);
    EXPECT_EQ(s.server_health_at, 1'005'000);
    EXPECT_EQ(s.server_health.uptime_seconds, 15u);
    EXPECT_EQ(s.server_health.messages_last_minute, 3u);
    // Ten zero bytes are too few for this reply. Had the fields been filled as they were read, the
    // uptime would now be 0 instead of 15.
    const uint8_t short_health[10] = {};
    s.handle_message(to_u16(MT::ServerHealthResponse), short_health, sizeof short_health);
    EXPECT_EQ(s.server_health.uptime_seconds, 15u);
}

}  // namespace
}  // namespace zenth::client::test
