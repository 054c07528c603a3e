// Server settings and moderation on the test server, driven by raw clients: settings with owner-only
// and read-only flags and checked values; the posting rules pushed after lockdown and rules changes
// and after an acceptance; reports (one from an encrypted channel with its sealed text), open counts
// and resolving; moderators deleting messages; notes and warnings reaching the warned member; health
// and storage figures that follow the server; stored-file deletion; a theme push.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "shared/crypto/sealed_box.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {
namespace {

using namespace std::chrono_literals;

// Each test gets its own server and two logged-in raw clients, sends a request through one client,
// then checks the typed answer or the broadcast that reaches the other, and at times the server's
// own state through its accessors. Broadcasts are read one after another, so a test has to take
// each one it causes before it can judge the next. Rights are changed in mid-test with
// `set_rights`, which lets one client play owner, administrator, moderator and plain member in
// turn. Where a refusal gives no answer, the test waits 300 ms and expects silence.
constexpr uint64_t MANAGE_MESSAGES = 0x100000;

// The server is declared before the clients, so it is built first and destroyed last. Carol has an
// account but never logs in, so tests that count users online expect 2, not 3.
struct ModerationPeer : ::testing::Test {
    TestServer server{[] {
        // The options are built in a lambda called on the spot because `server` needs them
        // complete when it is constructed, before SetUp runs.
        ServerOptions o;
        o.users = {TestUser("alice", "a"), TestUser("bob", "b"), TestUser("carol", "c")};
        o.users[0].admin = true;
        o.channels = 2;
        // This makes the second channel the encrypted one. Tests reach it as `channels()[1]`, and
        // the report test asserts that flag before relying on it.
        o.encrypted_channels = {2};
        PeerMediaFile file;
        file.id = 500;
        file.file_name = "big.bin";
        file.mime_type = "application/octet-stream";
        // The two file sizes are the source of the storage figures further down: 3000 + 100 = 3100
        // bytes in total, and 100 once file 500 is deleted. Changing either size means changing
        // those expectations too.
        file.bytes.assign(3000, 7);
        PeerMediaFile sealed;
        sealed.id = 501;
        sealed.file_name = "hidden.txt";
        sealed.bytes.assign(100, 1);
        sealed.encrypted = true;
        o.media = {file, sealed};
        // Only file 500 is attached to a post, which gives it bob as uploader and a channel to be
        // counted under. File 501 is left without a post on purpose, so that the storage
        // statistics have something to list under channel id 0.
        o.attachment_posts = {SeededAttachmentPost{1, "bob", "look", {}, {500}}};
        return o;
    }()};
    RawClient alice, bob;
    uint32_t alice_id = 0, bob_id = 0;
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // client that failed to log in or with ids still at 0.
        ASSERT_TRUE(start_with_alice_and_bob(server, alice, bob, &alice_id, &bob_id));
    }
    // Waits for the server's answer before returning, so callers can look for the resulting
    // broadcast or read the held settings straight afterwards.
    SetServerSettingResponse set(RawClient& c, const std::string& key, const std::string& value) {
        return answer<SetServerSettingResponse>(c, MSG(SetServerSettingRequest), payload_of(SetServerSettingRequest{key, value}),
                                                MSG(SetServerSettingResponse));
    }
};

TEST_F(ModerationPeer, SettingsAreListedToAdministratorsAndCheckedWhenChanged) {
    auto list = answer<ServerSettingListResponse>(alice, MSG(ServerSettingListRequest), {}, MSG(ServerSettingListResponse));
    ASSERT_FALSE(list.settings.empty());
    EXPECT_EQ(list.settings[0].key, "server_name");
    auto list_bob = answer<ServerSettingListResponse>(bob, MSG(ServerSettingListRequest), {}, MSG(ServerSettingListResponse));
    EXPECT_TRUE(list_bob.settings.empty()) << "members are told of none";

    struct Case {
        RawClient* who;
        const char* key;
        const char* value;
        bool ok;
        const char* error;
    };
    // The order matters. "250" is accepted first, then alice's "lots" and bob's "1" are refused
    // for the same key, so finding 250 at the end shows that neither refused value replaced it.
    const Case cases[] = {
        {&alice, "max_users", "250", true, ""},
        {&alice, "max_users", "lots", false, "Not a whole number"},
        {&alice, "db_path", "/tmp/x", false, "Setting is read-only"},
        {&alice, "server_password", "pw", true, ""},  // alice owns the server
        {&alice, "nope", "1", false, "Unknown setting"},
        {&bob, "max_users", "1", false, "Permission denied"},
    };
    for (const Case& c : cases) {
        const auto res = set(*c.who, c.key, c.value);
        EXPECT_EQ(res.success, c.ok) << c.key << "=" << c.value;
        EXPECT_EQ(res.error, c.error) << c.key;
        // The key is echoed in refusals too, even for the unknown "nope", so a client can match an
        // answer to the setting it tried to change.
        EXPECT_EQ(res.key, c.key);
    }
    // This has to come after the table, whose `server_password` case needs alice to be the owner
    // still. The same key is then refused for her, and the held value must remain "pw" rather than
    // "x".
    ASSERT_TRUE(server.set_rights("alice", 0x80000000, false));  // an administrator who is not the owner
    EXPECT_EQ(set(alice, "server_password", "x").error, "Only the owner can change this setting");
    // The accepted changes are held, the refused ones are not; a setting missing from the list fails.
    const auto held = server.moderation_state().settings;
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"max_users", "250"}, {"server_password", "pw"}}) {
        const auto it = std::find_if(held.begin(), held.end(), [&](const ServerSetting& s) { return s.key == key; });
        ASSERT_NE(it, held.end()) << key;
        EXPECT_EQ(it->value, value) << key;
    }
}

TEST_F(ModerationPeer, LockdownAndRulesArePushedAndAcceptedPerVersion) {
    // The server pushes the posting rules before anything has been changed. This read also takes
    // that first broadcast out of the way; otherwise the lockdown check below would look at it and
    // see `lockdown` false.
    auto first = next_of<PostingRulesBroadcast>(bob, MSG(PostingRulesBroadcast));
    EXPECT_FALSE(first.lockdown);
    EXPECT_TRUE(first.rules_accepted) << "no rules: nothing to accept";
    ASSERT_TRUE(set(alice, "lockdown", "true").success);
    auto locked = next_of<PostingRulesBroadcast>(bob, MSG(PostingRulesBroadcast));
    EXPECT_TRUE(locked.lockdown);
    // The test never sets a slow mode, so 30 seconds is the test server's own default for a
    // lockdown.
    EXPECT_EQ(locked.lockdown_slowmode_seconds, 30u);

    // The flag is false here, yet bob still counts as not having accepted: it only decides whether
    // an earlier acceptance carries over, and he has none so far.
    ASSERT_TRUE(alice.send(MSG(SetRulesRequest), payload_of(SetRulesRequest{"Be kind.", false})));
    auto rules = next_of<PostingRulesBroadcast>(bob, MSG(PostingRulesBroadcast));
    EXPECT_EQ(rules.rules_text, "Be kind.");
    EXPECT_EQ(rules.rules_version, 1u);
    EXPECT_FALSE(rules.rules_accepted);
    ASSERT_TRUE(bob.send(MSG(AcceptRulesRequest), payload_of(AcceptRulesRequest{1})));
    EXPECT_TRUE(next_of<PostingRulesBroadcast>(bob, MSG(PostingRulesBroadcast)).rules_accepted);

    // A change without re-acceptance keeps bob's acceptance; one with it does not.
    ASSERT_TRUE(alice.send(MSG(SetRulesRequest), payload_of(SetRulesRequest{"Be kind. No spam.", false})));
    auto v2 = next_of<PostingRulesBroadcast>(bob, MSG(PostingRulesBroadcast));
    EXPECT_EQ(v2.rules_version, 2u);
    EXPECT_TRUE(v2.rules_accepted);
    // With the flag true, the acceptance bob gave for version 1, which had carried over to version
    // 2, no longer counts for version 3.
    ASSERT_TRUE(alice.send(MSG(SetRulesRequest), payload_of(SetRulesRequest{"New rules.", true})));
    auto v3 = next_of<PostingRulesBroadcast>(bob, MSG(PostingRulesBroadcast));
    EXPECT_EQ(v3.rules_version, 3u);
    EXPECT_FALSE(v3.rules_accepted);
    // An old version is not accepted for the new one.
    ASSERT_TRUE(bob.send(MSG(AcceptRulesRequest), payload_of(AcceptRulesRequest{2})));
    // An outdated acceptance is still answered with a broadcast. Bob names version 2 while 3 is
    // current, so he gets the rules again with `rules_accepted` false.
    EXPECT_FALSE(next_of<PostingRulesBroadcast>(bob, MSG(PostingRulesBroadcast)).rules_accepted);
    // Members cannot set rules.
    ASSERT_TRUE(bob.send(MSG(SetRulesRequest), payload_of(SetRulesRequest{"mine", false})));
    ASSERT_TRUE(set(alice, "lockdown", "false").success);
    auto after = next_of<PostingRulesBroadcast>(bob, MSG(PostingRulesBroadcast));
    EXPECT_FALSE(after.lockdown);
    EXPECT_EQ(after.rules_text, "New rules.");
}

TEST_F(ModerationPeer, ReportsCarryTheirSealedTextAndCountsFollowTheQueue) {
    const std::vector<ChannelInfo> channels = server.channels();
    const uint32_t plain_channel = channels[0].id, sealed_channel = channels[1].id;
    ASSERT_TRUE(channels[1].is_encrypted);
    // Alice is the author of both messages, so she is the `author_id` expected in the report and
    // the sender bound into the sealed box. The returned ids matter because a report has to name
    // an existing message.
    const uint64_t posted = server.post_message(plain_channel, alice_id, "rude words");
    const uint64_t sealed_posted = server.post_message(sealed_channel, alice_id, "");
    const std::vector<uint8_t> key(32, 9);
    // The length 11 covers "secret rude" without its terminating zero. Channel and author go in as
    // additional authenticated data, so the box opens only when the same two ids are supplied
    // again.
    const auto box = aead_seal(key, reinterpret_cast<const uint8_t*>("secret rude"), 11,
                               channel_message_aad(sealed_channel, alice_id));

    ReportMessageRequest r1;
    r1.channel_id = plain_channel;
    r1.message_id = posted;
    r1.reason = "rude";
    r1.text = "rude words";
    ASSERT_TRUE(answer<ReportMessageResponse>(bob, MSG(ReportMessageRequest), payload_of(r1), MSG(ReportMessageResponse)).success);
    // Taking the count after each report pins the sequence 1, 2. Left unread, the first broadcast
    // would be mistaken for the second one below.
    EXPECT_EQ(next_of<OpenReportCountBroadcast>(alice, MSG(OpenReportCountBroadcast)).open_count, 1u);
    ReportMessageRequest r2 = r1;
    r2.channel_id = sealed_channel;
    r2.message_id = sealed_posted;
    r2.text = "secret rude";
    r2.encrypted_text = box;
    ASSERT_TRUE(answer<ReportMessageResponse>(bob, MSG(ReportMessageRequest), payload_of(r2), MSG(ReportMessageResponse)).success);
    EXPECT_EQ(next_of<OpenReportCountBroadcast>(alice, MSG(OpenReportCountBroadcast)).open_count, 2u);
    EXPECT_FALSE(bob.wait_for(MSG(OpenReportCountBroadcast), 300ms)) << "members are not told";

    // With false the list holds open reports only; with true it includes resolved ones. After one
    // of the two is resolved below, the same request gives 1 report with false and 2 with true.
    auto list = answer<ReportListResponse>(alice, MSG(ReportListRequest), payload_of(ReportListRequest{false}),
                                           MSG(ReportListResponse));
    ASSERT_EQ(list.reports.size(), 2u);
    EXPECT_EQ(list.open_count, 2u);
    const MessageReport& sealed = list.reports[0];  // newest first
    EXPECT_TRUE(sealed.encrypted_channel);
    EXPECT_EQ(sealed.encrypted_text, box);
    EXPECT_EQ(sealed.author_id, alice_id);
    EXPECT_EQ(sealed.reporter_name, "bob");
    // The ids come from the report itself rather than from the test's variables, so this also
    // proves that a moderator holding the channel key can open the text using only what the report
    // carries.
    EXPECT_EQ(aead_open(key, sealed.encrypted_text, channel_message_aad(sealed.channel_id, sealed.author_id)).size(), 11u);
    EXPECT_FALSE(list.reports[1].encrypted_channel);

    // Index 1 is the older report, the one from the plain channel. Resolving it keeps its place,
    // so it is found at index 1 again in the full list.
    ASSERT_TRUE(alice.send(MSG(ResolveReportRequest),
                           payload_of(ResolveReportRequest{list.reports[1].report_id, ReportStatus::Resolved, "done"})));
    EXPECT_EQ(next_of<OpenReportCountBroadcast>(alice, MSG(OpenReportCountBroadcast)).open_count, 1u);
    auto open_only = answer<ReportListResponse>(alice, MSG(ReportListRequest), payload_of(ReportListRequest{false}),
                                                MSG(ReportListResponse));
    EXPECT_EQ(open_only.reports.size(), 1u);
    auto all = answer<ReportListResponse>(alice, MSG(ReportListRequest), payload_of(ReportListRequest{true}),
                                          MSG(ReportListResponse));
    ASSERT_EQ(all.reports.size(), 2u);
    EXPECT_EQ(all.reports[1].status, ReportStatus::Resolved);
    EXPECT_EQ(all.reports[1].resolver_name, "alice");
    EXPECT_EQ(all.reports[1].note, "done");

    // A moderator with Manage Messages deletes another's message; a member cannot.
    ASSERT_TRUE(server.set_rights("bob", MANAGE_MESSAGES, false));
    DeleteMessageRequest del;
    del.channel_id = plain_channel;
    del.message_id = posted;
    ASSERT_TRUE(bob.send(MSG(DeleteMessageRequest), payload_of(del)));
    EXPECT_EQ(decoded<MessageDeletedBroadcast>(*alice.wait_for(MSG(MessageDeletedBroadcast), 5s)).message_id, posted);
}

TEST_F(ModerationPeer, NotesAndWarningsReachTheWarnedMember) {
    auto notes = answer<ModerationNotesResponse>(alice, MSG(ModerationNotesRequest), payload_of(ModerationNotesRequest{bob_id}),
                                                 MSG(ModerationNotesResponse));
    EXPECT_TRUE(notes.success);
    EXPECT_EQ(notes.username, "bob");
    EXPECT_TRUE(notes.notes.empty());
    ASSERT_TRUE(alice.send(MSG(AddModerationNoteRequest),
                           payload_of(AddModerationNoteRequest{bob_id, ModerationNoteKind::Note, "watch him"})));
    // Adding a note is answered with the member's whole list, not just the new entry, hence 1 here
    // and 2 after the warning.
    EXPECT_EQ(next_of<ModerationNotesResponse>(alice, MSG(ModerationNotesResponse)).notes.size(), 1u);
    ASSERT_TRUE(alice.send(MSG(AddModerationNoteRequest),
                           payload_of(AddModerationNoteRequest{bob_id, ModerationNoteKind::Warning, "Stop spamming."})));
    auto after = next_of<ModerationNotesResponse>(alice, MSG(ModerationNotesResponse));
    ASSERT_EQ(after.notes.size(), 2u);
    // Notes are listed oldest first, unlike reports, so the warning added second is at index 1.
    EXPECT_EQ(after.notes[1].kind, ModerationNoteKind::Warning);
    EXPECT_EQ(after.notes[1].author_name, "alice");
    // The plain note was added before the warning. Had it been sent to bob as well, this first
    // broadcast would read "watch him".
    auto warning = next_of<UserWarningBroadcast>(bob, MSG(UserWarningBroadcast));
    EXPECT_EQ(warning.text, "Stop spamming.");
    EXPECT_GT(warning.sent_at, 0);

    // Bob, a member, may neither read nor write notes.
    auto refused = answer<ModerationNotesResponse>(bob, MSG(ModerationNotesRequest), payload_of(ModerationNotesRequest{alice_id}),
                                                   MSG(ModerationNotesResponse));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.error, "Permission denied");
    // A moderator who is not an administrator removes only notes he wrote.
    ASSERT_TRUE(server.set_rights("bob", 0x8000000, false));
    ASSERT_TRUE(bob.send(MSG(DeleteModerationNoteRequest), payload_of(DeleteModerationNoteRequest{bob_id, after.notes[0].note_id})));
    // The refused deletion is answered with the unchanged list, so the count stays at 2. Alice,
    // who wrote the note, then removes the same one and the count drops to 1.
    EXPECT_EQ(next_of<ModerationNotesResponse>(bob, MSG(ModerationNotesResponse)).notes.size(), 2u);
    ASSERT_TRUE(alice.send(MSG(DeleteModerationNoteRequest), payload_of(DeleteModerationNoteRequest{bob_id, after.notes[0].note_id})));
    EXPECT_EQ(next_of<ModerationNotesResponse>(alice, MSG(ModerationNotesResponse)).notes.size(), 1u);
}

TEST_F(ModerationPeer, HealthAndStorageFollowTheServer) {
    auto h1 = answer<ServerHealthResponse>(alice, MSG(ServerHealthRequest), {}, MSG(ServerHealthResponse));
    EXPECT_EQ(h1.users_online, 2u);
    EXPECT_EQ(h1.connections, 2u);
    EXPECT_GT(h1.memory_bytes, 0u);
    EXPECT_GT(h1.bytes_in, 0u);
    EXPECT_EQ(h1.media_bytes, 3100u);
    // The count is compared with a baseline because messages posted earlier, such as the seeded
    // attachment post, may already fall within the last minute.
    const uint32_t before = h1.messages_last_minute;
    server.post_message(server.channels()[0].id, bob_id, "one more");
    auto h2 = answer<ServerHealthResponse>(alice, MSG(ServerHealthRequest), {}, MSG(ServerHealthResponse));
    EXPECT_EQ(h2.messages_last_minute, before + 1);
    EXPECT_GT(h2.bytes_out, h1.bytes_out);
    ASSERT_TRUE(bob.send(MSG(ServerHealthRequest), {}));
    EXPECT_FALSE(bob.wait_for(MSG(ServerHealthResponse), 300ms)) << "members get no health figures";

    auto st = answer<StorageStatsResponse>(alice, MSG(StorageStatsRequest), {}, MSG(StorageStatsResponse));
    EXPECT_EQ(st.file_count, 2u);
    EXPECT_EQ(st.total_bytes, 3100u);
    ASSERT_EQ(st.largest_files.size(), 2u);
    // Files are listed largest first, so the 3000-byte file 500 comes before the 100-byte file
    // 501.
    EXPECT_EQ(st.largest_files[0].media_id, 500u);
    EXPECT_EQ(st.largest_files[0].uploader_name, "bob");
    EXPECT_EQ(st.largest_files[0].hover_text, "application/octet-stream");
    EXPECT_TRUE(st.largest_files[1].encrypted);
    EXPECT_EQ(st.largest_files[1].file_name, "") << "an encrypted file's name is not shown";
    // Two entries, though the server has two channels and some files outside both: the encrypted
    // channel holds no files and is left out, leaving "general" and the entry with id 0.
    ASSERT_EQ(st.by_channel.size(), 2u);
    EXPECT_EQ(st.by_channel[0].name, "general");
    EXPECT_EQ(st.by_channel[1].id, 0u) << "files in no channel: direct messages and the soundboard";
    EXPECT_GT(st.disk_total, 0u);

    // No answer to the deletion is awaited. The statistics request follows on the same connection,
    // so the server deals with it after the deletion and the new figures already leave out file
    // 500.
    ASSERT_TRUE(alice.send(MSG(DeleteStoredFileRequest), payload_of(DeleteStoredFileRequest{500})));
    auto st2 = answer<StorageStatsResponse>(alice, MSG(StorageStatsRequest), {}, MSG(StorageStatsResponse));
    EXPECT_EQ(st2.file_count, 1u);
    EXPECT_EQ(st2.total_bytes, 100u);
    EXPECT_EQ(server.moderation_state().deleted_media, (std::vector<uint64_t>{500}));
}

TEST_F(ModerationPeer, ThemePushReachesEveryone) {
    ServerThemeBroadcast theme;
    theme.name = "Harbour";
    theme.colors = {ServerThemeColor{"window_bg", 0.1f, 0.2f, 0.3f, 1.0f}};
    // The push starts from the server without any client request. Each client has its own
    // connection, so the broadcast is read once from each.
    server.push_server_theme(theme);
    for (RawClient* c : {&alice, &bob}) {
        auto got = next_of<ServerThemeBroadcast>(*c, MSG(ServerThemeBroadcast));
        EXPECT_EQ(got.name, "Harbour");
        ASSERT_EQ(got.colors.size(), 1u);
        EXPECT_EQ(got.colors[0].key, "window_bg");
    }
}

}  // namespace
}  // namespace zenth::peer
