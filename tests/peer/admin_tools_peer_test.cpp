// The administration tools on the test server, driven by raw clients: the connection log fed by real
// logins, failures and logouts; the approval queue behind "require_approval"; the audit log paged by
// entry id and filtered by action; custom emoji uploads and deletions pushed to everyone; AutoMod
// rules; webhooks with secrets, endpoint and delivery status; each checked against the sender's rights.
#include <gtest/gtest.h>

#include <chrono>

#include "shared/crypto/hashes.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {
namespace {

using namespace std::chrono_literals;

// Alice becomes the admin through her index, so she has to stay first in the list; bob keeps a
// member's rights. The single voice channel serves the webhook test, which needs a channel that
// refuses webhooks.
ServerOptions tools_options(bool require_approval) {
    ServerOptions o;
    o.users = {TestUser("alice", "a"), TestUser("bob", "b")};
    o.users[0].admin = true;
    o.voice_channels = 1;
    o.require_approval = require_approval;
    return o;
}

// Each test gets a new fixture and with it a new server, so logs and ids start afresh. SetUp logs
// both users in, which already puts two entries in the connection log.
struct ToolsPeer : ::testing::Test {
    TestServer server{tools_options(false)};
    RawClient alice, bob;
    void SetUp() override {
        ASSERT_TRUE(start_with_alice_and_bob(server, alice, bob));
    }
};

TEST_F(ToolsPeer, TheConnectionLogRecordsLoginsFailuresAndLogoutsNewestFirst) {
    {
        // This client never logged in, so its going away at the end of the block must not count as
        // a logout: the four entries expected below leave no room for one.
        RawClient wrong;
        ASSERT_TRUE(wrong.connect(server.port()));
        auto refused = wrong.login("bob", "not it");
        ASSERT_TRUE(refused);
        EXPECT_FALSE(decoded<LoginResponse>(*refused).success);
    }
    bob.close();
    // The server notices the closed connection in its own time. Without this wait the request
    // could overtake bob's logout and find three entries.
    ASSERT_TRUE(server.wait_for_logged_in_count(1, 3s));
    auto log = answer<ConnectionLogResponse>(alice, MSG(ConnectionLogRequest), payload_of(ConnectionLogRequest{200, 0}),
                                             MSG(ConnectionLogResponse));
    // Two logins from the fixture, the failed one and bob's logout.
    ASSERT_EQ(log.entries.size(), 4u);
    EXPECT_EQ(log.entries[0].action, "logout");
    EXPECT_EQ(log.entries[0].username, "bob");
    EXPECT_EQ(log.entries[1].action, "failed_login");
    EXPECT_EQ(log.entries[2].action, "login");
    EXPECT_EQ(log.entries[2].username, "bob");
    EXPECT_EQ(log.entries[3].username, "alice");
    EXPECT_EQ(log.entries[3].ip, "127.0.0.1");
    EXPECT_GT(log.entries[0].entry_id, log.entries[3].entry_id);
    EXPECT_NEAR(static_cast<double>(log.entries[0].timestamp), static_cast<double>(wall_ms()), 10000.0);
    // The second field is the entry id to page back from, with 0 for the newest, and that entry is
    // left out: two entries before the failed login at index 1 are those at index 2 and 3.
    auto older = answer<ConnectionLogResponse>(alice, MSG(ConnectionLogRequest),
                                               payload_of(ConnectionLogRequest{2, log.entries[1].entry_id}),
                                               MSG(ConnectionLogResponse));
    ASSERT_EQ(older.entries.size(), 2u);
    EXPECT_EQ(older.entries[0].entry_id, log.entries[2].entry_id);
}

TEST(ToolsApprovals, AWaitingAccountLogsInOnlyOnceApprovedAndADeniedOneIsGone) {
    // The fixture has approval switched off, so this test starts its own server. Alice is among
    // the users it was created with and needs no approval.
    TestServer server{tools_options(true)};
    ASSERT_TRUE(server.start());
    RawClient alice;
    ASSERT_TRUE(connect_and_log_in(alice, server.port(), "alice", "a"));
    for (const char* name : {"dave", "erin"}) {
        RawClient c;
        ASSERT_TRUE(c.connect(server.port()));
        // The proof mixes the password hash with this connection's salt and the user name, so it
        // is made anew for each client. Registration succeeds although the account still waits;
        // the refusal comes at login.
        RegisterRequest reg{name, derive_login_proof(sha256_hex("pw"), c.wait_salt(), name), ""};
        EXPECT_TRUE(answer<RegisterResponse>(c, MSG(RegisterRequest), payload_of(reg), MSG(RegisterResponse)).success);
    }
    // Folds a whole login into one string: "ok", the server's error, or a text of its own when no
    // connection or answer came, so a broken connection cannot pass for a refusal.
    const auto log_in = [&](const char* name) {
        RawClient c;
        if (!c.connect(server.port())) return std::string("no connection");
        auto first = c.login(name, "pw");
        if (!first) return std::string("no answer");
        LoginResponse res = decoded<LoginResponse>(*first);
        // The server may answer the first attempt by asking for the password hash too. The second
        // request uses the same connection, hence the salt already received, and adds the hash.
        if (res.password_hash_required) {
            LoginRequest with_hash{name, derive_login_proof(sha256_hex("pw"), c.salt(), name), sha256_hex("pw")};
            res = answer<LoginResponse>(c, MSG(LoginRequest), payload_of(with_hash), MSG(LoginResponse));
        }
        return res.success ? std::string("ok") : res.error;
    };
    EXPECT_EQ(log_in("dave"), "Account pending admin approval");

    auto pending = answer<PendingApprovalsResponse>(alice, MSG(PendingApprovalsRequest), {}, MSG(PendingApprovalsResponse));
    EXPECT_TRUE(pending.approval_enabled);
    ASSERT_EQ(pending.pending.size(), 2u);
    EXPECT_EQ(pending.pending[0].username, "dave");
    // The queue keeps the order of registration, so erin is at index 1. Both ids are taken now
    // because a decided account leaves the queue.
    const uint32_t dave = pending.pending[0].user_id, erin = pending.pending[1].user_id;

    EXPECT_TRUE(answer<ApproveUserResponse>(alice, MSG(ApproveUserRequest), payload_of(ApproveUserRequest{dave}),
                                            MSG(ApproveUserResponse))
                    .success);
    EXPECT_EQ(log_in("dave"), "ok");
    EXPECT_TRUE(answer<DenyUserResponse>(alice, MSG(DenyUserRequest), payload_of(DenyUserRequest{erin, ""}),
                                         MSG(DenyUserResponse))
                    .success);
    // Denial removes the account itself, so erin's next login gets the answer for an unknown user
    // and no longer the one about pending approval.
    EXPECT_FALSE(server.user_id("erin").has_value());
    EXPECT_EQ(log_in("erin"), "Invalid username or password");
    auto again = answer<ApproveUserResponse>(alice, MSG(ApproveUserRequest), payload_of(ApproveUserRequest{dave}),
                                             MSG(ApproveUserResponse));
    EXPECT_FALSE(again.success);
    EXPECT_TRUE(answer<PendingApprovalsResponse>(alice, MSG(PendingApprovalsRequest), {}, MSG(PendingApprovalsResponse))
                    .pending.empty());
}

TEST_F(ToolsPeer, TheAuditLogIsPagedByEntryIdAndFilteredByAction) {
    // The actions are dealt out in turn, so the timeouts are entries 1, 4, 7 up to 298, a hundred
    // in all. The ids below count on a log that was empty before.
    server.add_audit_entries("alice", 300, {"user_timeout", "channel_update", "role_create"});
    // Fifty entries down from 300 end at 251. That id is the cursor of the next page, which starts
    // at 250.
    auto page = answer<AuditLogResponse>(alice, MSG(AuditLogRequest), payload_of(AuditLogRequest{50, 0, ""}),
                                         MSG(AuditLogResponse));
    ASSERT_EQ(page.entries.size(), 50u);
    EXPECT_EQ(page.entries[0].entry_id, 300u);
    EXPECT_EQ(page.entries[49].entry_id, 251u);
    auto next = answer<AuditLogResponse>(alice, MSG(AuditLogRequest), payload_of(AuditLogRequest{50, 251, ""}),
                                         MSG(AuditLogResponse));
    ASSERT_EQ(next.entries.size(), 50u);
    EXPECT_EQ(next.entries[0].entry_id, 250u);
    // The filter has to apply before the page size. Among the newest fifty entries, 300 to 251,
    // sixteen are timeouts (298 down to 253), so cutting the page first would return sixteen.
    auto timeouts = answer<AuditLogResponse>(alice, MSG(AuditLogRequest), payload_of(AuditLogRequest{50, 0, "user_timeout"}),
                                             MSG(AuditLogResponse));
    ASSERT_EQ(timeouts.entries.size(), 50u);
    for (const AuditLogEntry& e : timeouts.entries) EXPECT_EQ(e.action, "user_timeout");
    auto last = answer<AuditLogResponse>(alice, MSG(AuditLogRequest), payload_of(AuditLogRequest{50, 4, "user_timeout"}),
                                         MSG(AuditLogResponse));
    ASSERT_EQ(last.entries.size(), 1u) << "entries 1, 4, 7... are timeouts";
    EXPECT_EQ(last.entries[0].entry_id, 1u);
    // A member sees nothing.
    ASSERT_TRUE(bob.send(MSG(AuditLogRequest), payload_of(AuditLogRequest{50, 0, ""})));
    // The refusal here is silence, not an error answer as for AutoMod rules and webhooks, so the
    // test has to wait out the half second.
    EXPECT_FALSE(bob.wait_for(MSG(AuditLogResponse), 500ms));
}

TEST_F(ToolsPeer, CustomEmojiUploadsAndDeletionsArePushedToEveryone) {
    UploadCustomEmojiRequest upload{"party", {1, 2, 3}};
    EXPECT_TRUE(answer<UploadCustomEmojiResponse>(alice, MSG(UploadCustomEmojiRequest), payload_of(upload),
                                                  MSG(UploadCustomEmojiResponse))
                    .success);
    auto pushed = next_of<CustomEmojiListBroadcast>(bob, MSG(CustomEmojiListBroadcast));
    ASSERT_EQ(pushed.emojis.size(), 1u);
    // The server puts "custom:" before the uploaded name, and the deletion below has to use that
    // longer form.
    EXPECT_EQ(pushed.emojis[0].name, "custom:party");
    EXPECT_EQ(pushed.emojis[0].image, (std::vector<uint8_t>{1, 2, 3}));
    // Taken, too large, or from a member: refused.
    EXPECT_FALSE(answer<UploadCustomEmojiResponse>(alice, MSG(UploadCustomEmojiRequest), payload_of(upload),
                                                   MSG(UploadCustomEmojiResponse))
                     .success);
    // One byte more than 256 KiB, which is 262144.
    UploadCustomEmojiRequest big{"big", std::vector<uint8_t>(262145, 7)};
    EXPECT_FALSE(answer<UploadCustomEmojiResponse>(alice, MSG(UploadCustomEmojiRequest), payload_of(big),
                                                   MSG(UploadCustomEmojiResponse))
                     .success);
    EXPECT_FALSE(answer<UploadCustomEmojiResponse>(bob, MSG(UploadCustomEmojiRequest),
                                                   payload_of(UploadCustomEmojiRequest{"mine", {1}}),
                                                   MSG(UploadCustomEmojiResponse))
                     .success);
    ASSERT_TRUE(alice.send(MSG(DeleteCustomEmojiRequest), payload_of(DeleteCustomEmojiRequest{"custom:party"})));
    // Had a refused upload been pushed too, bob would find its list here first, and it would not
    // be empty.
    EXPECT_TRUE(next_of<CustomEmojiListBroadcast>(bob, MSG(CustomEmojiListBroadcast)).emojis.empty());
    const PeerToolsState tools = server.tools_state();
    // The three refused uploads must leave no entry.
    ASSERT_EQ(tools.audit_log.size(), 2u);
    EXPECT_EQ(tools.audit_log[0].action, "emoji_upload");
    EXPECT_EQ(tools.audit_log[1].action, "emoji_delete");
}

TEST_F(ToolsPeer, AutoModRulesAreCreatedSwitchedAndDeleted) {
    AutomodRule rule;
    rule.name = "no spam";
    rule.kind = AutomodRuleKind::Keywords;
    rule.pattern = "buy*";
    rule.enabled = true;
    auto list = answer<AutomodRuleListResponse>(alice, MSG(SaveAutomodRuleRequest), payload_of(SaveAutomodRuleRequest{rule}),
                                                MSG(AutomodRuleListResponse));
    ASSERT_EQ(list.rules.size(), 1u);
    EXPECT_NE(list.rules[0].rule_id, 0u);
    // The copy keeps the id the server assigned, which makes the next save change the stored rule
    // instead of adding a second. The whole rule is sent, not just the switch.
    AutomodRule off = list.rules[0];
    off.enabled = false;
    list = answer<AutomodRuleListResponse>(alice, MSG(SaveAutomodRuleRequest), payload_of(SaveAutomodRuleRequest{off}),
                                           MSG(AutomodRuleListResponse));
    ASSERT_EQ(list.rules.size(), 1u);
    EXPECT_FALSE(list.rules[0].enabled);
    EXPECT_EQ(list.rules[0].pattern, "buy*");
    auto refused = answer<AutomodRuleListResponse>(bob, MSG(AutomodRuleListRequest), {}, MSG(AutomodRuleListResponse));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.error, "Permission denied");
    // A deletion is answered with the rules that remain, so the list need not be asked for again.
    list = answer<AutomodRuleListResponse>(alice, MSG(DeleteAutomodRuleRequest),
                                           payload_of(DeleteAutomodRuleRequest{off.rule_id}), MSG(AutomodRuleListResponse));
    EXPECT_TRUE(list.rules.empty());
}

TEST_F(ToolsPeer, WebhooksCarryTheirSecretEndpointAndDeliveryStatus) {
    server.set_webhook_endpoint(8443, true);
    // Relies on the one voice channel being last in the server's list.
    const uint32_t voice = server.channels().back().id;
    // With an empty address the webhook is incoming; with one, as in the next request, it is
    // outgoing. The secret comes with the answer to the creation.
    auto incoming = answer<CreateWebhookResponse>(alice, MSG(CreateWebhookRequest),
                                                  payload_of(CreateWebhookRequest{1, "CI", ""}), MSG(CreateWebhookResponse));
    ASSERT_TRUE(incoming.success) << incoming.error;
    EXPECT_GE(incoming.secret.size(), 16u);
    EXPECT_EQ(incoming.webhook.creator_name, "alice");
    auto outgoing = answer<CreateWebhookResponse>(
        alice, MSG(CreateWebhookRequest), payload_of(CreateWebhookRequest{1, "deploy", "https://ci.example.com/in"}),
        MSG(CreateWebhookResponse));
    ASSERT_TRUE(outgoing.success);
    EXPECT_NE(outgoing.secret, incoming.secret);
    EXPECT_FALSE(answer<CreateWebhookResponse>(alice, MSG(CreateWebhookRequest),
                                               payload_of(CreateWebhookRequest{voice, "v", ""}), MSG(CreateWebhookResponse))
                     .success);
    EXPECT_FALSE(answer<CreateWebhookResponse>(alice, MSG(CreateWebhookRequest),
                                               payload_of(CreateWebhookRequest{1, "x", "ftp://a"}), MSG(CreateWebhookResponse))
                     .success);
    EXPECT_EQ(answer<CreateWebhookResponse>(bob, MSG(CreateWebhookRequest), payload_of(CreateWebhookRequest{1, "b", ""}),
                                            MSG(CreateWebhookResponse))
                  .error,
              "Permission denied");

    // Writes the outcome of a delivery straight into the server, so the test needs no receiver
    // that fails fifty times.
    ASSERT_TRUE(server.set_webhook_delivery(outgoing.webhook.webhook_id, 502, 50, 1'700'000'000'000));
    auto list = answer<WebhookListResponse>(alice, MSG(WebhookListRequest), {}, MSG(WebhookListResponse));
    EXPECT_TRUE(list.endpoint_enabled);
    EXPECT_EQ(list.endpoint_port, 8443);
    EXPECT_TRUE(list.endpoint_tls);
    // The three refused creations left nothing behind. The list is in order of creation, so index
    // 1 is the outgoing webhook.
    ASSERT_EQ(list.webhooks.size(), 2u);
    EXPECT_EQ(list.webhooks[1].last_status, 502);
    EXPECT_EQ(list.webhooks[1].failures, 50u);
    EXPECT_EQ(list.webhooks[1].outgoing_url, "https://ci.example.com/in");
    list = answer<WebhookListResponse>(alice, MSG(DeleteWebhookRequest),
                                       payload_of(DeleteWebhookRequest{incoming.webhook.webhook_id}), MSG(WebhookListResponse));
    ASSERT_EQ(list.webhooks.size(), 1u);
    EXPECT_EQ(list.webhooks[0].name, "deploy");
}

}  // namespace
}  // namespace zenth::peer
