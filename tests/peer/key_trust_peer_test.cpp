// The test server's key-trust side against a raw client: account security from real login
// outcomes and the login-history switch, friend lists and public keys with a swapped key,
// key-holder lists changed between requests, and encrypted channels read by their members only
// (their messages, and all that follows them: pins, edits, reactions, threads).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

#include "shared/crypto/hashes.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {
namespace {

using namespace std::chrono_literals;

AccountSecurityResponse security_of(RawClient& c) {
    return answer<AccountSecurityResponse>(c, MSG(AccountSecurityRequest), {}, MSG(AccountSecurityResponse));
}

TEST(KeyTrustServer, AccountSecurityCountsWrongPasswordsSinceTheLastLogin) {
    TestServer server({.users = {TestUser("alice", "wonderland")}});
    ASSERT_TRUE(server.start());
    for (int i = 0; i < 2; ++i) {
        RawClient wrong;
        EXPECT_FALSE(connect_and_log_in(wrong, server.port(), "alice", "guess" + std::to_string(i)));
    }
    RawClient first;
    ASSERT_TRUE(connect_and_log_in(first, server.port(), "alice", "wonderland"));
    AccountSecurityResponse report = security_of(first);
    EXPECT_EQ(report.failed_logins, 2u);
    EXPECT_NE(report.last_failed_at, 0);
    EXPECT_EQ(report.last_login_at, 0);  // no login before this one
    EXPECT_TRUE(report.keep_login_history);
    ASSERT_EQ(report.logins.size(), 3u);
    EXPECT_FALSE(report.logins[0].success);
    EXPECT_TRUE(report.logins[2].success);
    EXPECT_EQ(report.logins[2].address, "127.0.0.1");
    const int64_t first_login_at = report.logins[2].time;

    // The next login is told about the first one, with nothing failed since.
    RawClient second;
    ASSERT_TRUE(connect_and_log_in(second, server.port(), "alice", "wonderland"));
    report = security_of(second);
    EXPECT_EQ(report.failed_logins, 0u);
    EXPECT_EQ(report.last_login_at, first_login_at);
    EXPECT_EQ(report.last_login_address, "127.0.0.1");

    // Dropping the history empties it and keeps later logins out of it.
    SetLoginHistoryRequest off;
    ASSERT_TRUE(second.send(MSG(SetLoginHistoryRequest), payload_of(off)));
    RawClient wrong_again, third;
    EXPECT_FALSE(connect_and_log_in(wrong_again, server.port(), "alice", "nope"));
    ASSERT_TRUE(connect_and_log_in(third, server.port(), "alice", "wonderland"));
    report = security_of(third);
    EXPECT_FALSE(report.keep_login_history);
    EXPECT_TRUE(report.logins.empty());
    EXPECT_EQ(report.failed_logins, 1u);  // counted whether or not the history is kept
}

TEST(KeyTrustServer, FriendListAndPublicKeysHandOutASwappedKey) {
    TestServer server({.users = {TestUser("alice", "wonderland"), TestUser("bob", "builder")}});
    ASSERT_TRUE(server.start());
    const std::vector<uint8_t> real(32, 0x11), swapped(32, 0x22);
    ASSERT_TRUE(server.set_public_key("bob", real));
    ASSERT_TRUE(server.make_friends("alice", "bob"));
    EXPECT_FALSE(server.make_friends("alice", "nobody"));
    RawClient alice;
    ASSERT_TRUE(connect_and_log_in(alice, server.port(), "alice", "wonderland"));
    const uint32_t bob_id = *server.user_id("bob");

    auto friends = [&] {
        return answer<FriendListResponse>(alice, MSG(FriendListRequest), {}, MSG(FriendListResponse)).friends;
    };
    auto key_answer = [&] {
        return answer<PublicKeyResponse>(alice, MSG(PublicKeyRequest), payload_of(PublicKeyRequest{bob_id}),
                                         MSG(PublicKeyResponse));
    };
    auto list = friends();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].user_id, bob_id);
    EXPECT_EQ(list[0].username, "bob");
    EXPECT_EQ(list[0].status, 2);
    EXPECT_FALSE(list[0].online);
    EXPECT_EQ(list[0].public_key, real);
    EXPECT_EQ(key_answer().public_key, real);

    ASSERT_TRUE(server.set_handed_out_key("bob", swapped));
    EXPECT_EQ(friends()[0].public_key, swapped);
    EXPECT_EQ(key_answer().public_key, swapped);
    EXPECT_EQ(server.user("bob")->public_key, real);  // the published key itself is unchanged
    ASSERT_TRUE(server.set_handed_out_key("bob", {}));
    EXPECT_EQ(key_answer().public_key, real);
}

// Bob creates the encrypted channel "ops" with alice as its other member (placeholder wrapped keys:
// the server never opens them); its id, 0 when refused.
uint32_t create_ops_channel(TestServer& server, RawClient& bob) {
    CreateChannelRequest create;
    create.name = "ops";
    create.is_encrypted = true;
    create.member_ids = {*server.user_id("bob"), *server.user_id("alice")};
    create.wrapped_keys = {std::vector<uint8_t>(80, 1), std::vector<uint8_t>(80, 2)};
    auto created = answer<CreateChannelResponse>(bob, MSG(CreateChannelRequest), payload_of(create),
                                                 MSG(CreateChannelResponse));
    return created.success ? created.channel.id : 0;
}

TEST(KeyTrustServer, KeyHolderListsFollowTheGrants) {
    TestServer server({.users = {TestUser("alice", "wonderland"), TestUser("bob", "builder"), TestUser("carl", "c4rl")}});
    ASSERT_TRUE(server.start());
    RawClient bob;
    ASSERT_TRUE(connect_and_log_in(bob, server.port(), "bob", "builder"));
    const uint32_t ops = create_ops_channel(server, bob);
    ASSERT_NE(ops, 0u);

    auto holders = [&] {
        std::vector<std::string> names;
        auto res = answer<KeyHolderListResponse>(bob, MSG(KeyHolderListRequest), payload_of(KeyHolderListRequest{ops}),
                                                 MSG(KeyHolderListResponse));
        EXPECT_EQ(res.channel_id, ops);
        for (const auto& h : res.holders) {
            names.push_back(h.username);
            EXPECT_EQ(h.given_by_name, "bob");
        }
        return names;
    };
    EXPECT_EQ(holders(), (std::vector<std::string>{"alice", "bob"}));
    ASSERT_TRUE(server.grant_channel_key(ops, "carl", "bob"));
    EXPECT_EQ(holders(), (std::vector<std::string>{"alice", "bob", "carl"}));
    ASSERT_TRUE(server.revoke_channel_key(ops, "alice"));
    EXPECT_EQ(holders(), (std::vector<std::string>{"bob", "carl"}));
    EXPECT_FALSE(server.grant_channel_key(ops, "nobody", "bob"));
    EXPECT_FALSE(server.grant_channel_key(ops + 100, "carl", "bob"));
}

// An encrypted channel's messages go to its members (the key holders) only: live, in history and
// catch-up pages, in the pinned list and in the unread counts at login. A member added later reads
// what was written before.
TEST(KeyTrustServer, AnEncryptedChannelsMessagesReachItsMembersOnly) {
    TestServer server({.users = {TestUser("alice", "wonderland"), TestUser("bob", "builder"), TestUser("carl", "c4rl")}});
    ASSERT_TRUE(server.start());
    RawClient bob, alice, carl;
    ASSERT_TRUE(connect_and_log_in(bob, server.port(), "bob", "builder"));
    ASSERT_TRUE(connect_and_log_in(alice, server.port(), "alice", "wonderland"));
    const uint32_t ops = create_ops_channel(server, bob);
    ASSERT_NE(ops, 0u);
    uint32_t plain = 0;
    for (const ChannelInfo& c : server.channels())
        if (c.kind == 0 && !c.is_encrypted && plain == 0) plain = c.id;
    ASSERT_NE(plain, 0u);
    const auto send = [&](uint32_t channel, const std::string& text) {
        SendMessageRequest m;
        m.channel_id = channel;
        if (channel == ops) m.encrypted_text = std::vector<uint8_t>(text.begin(), text.end());
        else m.text = text;
        EXPECT_TRUE(bob.send(MSG(SendMessageRequest), payload_of(m)));
        // The sender's copy comes back once the server has handled it.
        const auto copy = next_of<TextMessageBroadcast>(bob, MSG(TextMessageBroadcast));
        EXPECT_EQ(copy.channel_id, channel);
        return copy.message_id;
    };
    const uint64_t first = send(ops, "written before carl came");
    ASSERT_TRUE(bob.send(MSG(PinMessageRequest), payload_of(PinMessageRequest{ops, first})));
    EXPECT_EQ(next_of<TextMessageBroadcast>(alice, MSG(TextMessageBroadcast)).channel_id, ops) << "a member gets it";

    // Carl logs in afterwards: nothing of ops is unread for him.
    ASSERT_TRUE(connect_and_log_in(carl, server.port(), "carl", "c4rl"));
    const auto states = next_of<ReadStatesBroadcast>(carl, MSG(ReadStatesBroadcast));
    for (const ReadState& st : states.states) EXPECT_NE(st.channel_id, ops) << "listed with " << st.unread_count << " unread";

    // Live: the next message of ops passes him by; the plain one after it is the first he gets.
    send(ops, "while carl is here");
    send(plain, "hello all");
    EXPECT_EQ(next_of<TextMessageBroadcast>(carl, MSG(TextMessageBroadcast)).channel_id, plain);
    EXPECT_EQ(next_of<TextMessageBroadcast>(alice, MSG(TextMessageBroadcast)).channel_id, ops);

    struct Ask {
        const char* what;
        std::function<size_t(RawClient&)> count;
        size_t for_members;
    };
    const Ask asks[] = {
        {"history page",
         [&](RawClient& c) {
             return answer<MessageHistoryResponse>(c, MSG(MessageHistoryRequest), payload_of(MessageHistoryRequest{ops, 0, 50}),
                                                   MSG(MessageHistoryResponse))
                 .messages.size();
         },
         2},
        {"catch-up page",
         [&](RawClient& c) {
             return answer<MessagesSinceResponse>(c, MSG(MessagesSinceRequest), payload_of(MessagesSinceRequest{ops, 0, 50}),
                                                  MSG(MessagesSinceResponse))
                 .messages.size();
         },
         2},
        {"pinned list",
         [&](RawClient& c) {
             return answer<PinnedMessagesResponse>(c, MSG(PinnedMessagesRequest), payload_of(PinnedMessagesRequest{ops}),
                                                   MSG(PinnedMessagesResponse))
                 .messages.size();
         },
         1},
    };
    for (const Ask& a : asks) {
        EXPECT_EQ(a.count(alice), a.for_members) << a.what << " of a member";
        EXPECT_EQ(a.count(carl), 0u) << a.what << " of a non-member";
    }
    ASSERT_TRUE(server.grant_channel_key(ops, "carl", "bob"));
    for (const Ask& a : asks) EXPECT_EQ(a.count(carl), a.for_members) << a.what << " once carl holds the key";
}

// What happens to an encrypted channel's messages after they are posted reaches its members only:
// pin notes, edits, reactions, deletions, and its threads (the list pushed on creation, thread
// messages with their edits, typing and deletions, the thread's own deletion), as well as the
// thread list, thread history and change pages asked for. Each step is done in the encrypted
// channel and then in a plain one: the non-member's next frame of that kind is the plain one's,
// while a member gets both in that order.
TEST(KeyTrustServer, AnEncryptedChannelsPinsEditsReactionsAndThreadsReachItsMembersOnly) {
    TestServer server({.users = {TestUser("alice", "wonderland"), TestUser("bob", "builder"), TestUser("carl", "c4rl")}});
    ASSERT_TRUE(server.start());
    RawClient bob, alice, carl;
    ASSERT_TRUE(connect_and_log_in(bob, server.port(), "bob", "builder"));
    ASSERT_TRUE(connect_and_log_in(alice, server.port(), "alice", "wonderland"));
    ASSERT_TRUE(connect_and_log_in(carl, server.port(), "carl", "c4rl"));
    const uint32_t ops = create_ops_channel(server, bob);
    ASSERT_NE(ops, 0u);

    // One message, thread and thread message in each channel; bob acts on both.
    struct Place {
        uint32_t channel = 0;
        uint64_t message = 0, thread = 0, thread_message = 0;
    };
    Place secret{ops}, open;
    for (const ChannelInfo& c : server.channels())
        if (c.kind == 0 && !c.is_encrypted && open.channel == 0) open.channel = c.id;
    ASSERT_NE(open.channel, 0u);
    for (Place* p : {&secret, &open}) {
        SendMessageRequest m;
        m.channel_id = p->channel;
        if (p == &secret) m.encrypted_text = std::vector<uint8_t>(8, 7);
        else m.text = "plain";
        ASSERT_TRUE(bob.send(MSG(SendMessageRequest), payload_of(m)));
        p->message = next_of<TextMessageBroadcast>(bob, MSG(TextMessageBroadcast)).message_id;
    }
    std::map<uint64_t, uint32_t> channel_of_thread;
    auto by_channel = [](auto message) {
        return [](const ClientFrame& f) { return decoded<decltype(message)>(f).channel_id; };
    };
    auto by_thread = [&](auto message) {
        return [&](const ClientFrame& f) { return channel_of_thread[decoded<decltype(message)>(f).thread_id]; };
    };

    struct Step {
        const char* what;
        uint16_t type;  // the frame the other users get
        std::function<void(Place&)> act;
        std::function<uint32_t(const ClientFrame&)> channel_of;
    };
    const Step steps[] = {
        {"pin note", MSG(MessagePinBroadcast),
         [&](Place& p) { bob.send(MSG(PinMessageRequest), payload_of(PinMessageRequest{p.channel, p.message})); },
         by_channel(MessagePinBroadcast{})},
        {"edit", MSG(MessageEditedBroadcast),
         [&](Place& p) {
             EditMessageRequest e;
             e.channel_id = p.channel;
             e.message_id = p.message;
             e.text = "changed";
             bob.send(MSG(EditMessageRequest), payload_of(e));
         },
         by_channel(MessageEditedBroadcast{})},
        {"reaction", MSG(ReactionBroadcast),
         [&](Place& p) {
             AddReactionRequest a;
             a.message_id = p.message;
             a.emoji = "+1";
             bob.send(MSG(AddReactionRequest), payload_of(a));
         },
         by_channel(ReactionBroadcast{})},
        {"new thread", MSG(ThreadListResponse),
         [&](Place& p) {
             CreateThreadRequest c;
             c.channel_id = p.channel;
             c.parent_message_id = p.message;
             c.title = "side talk";
             p.thread = answer<CreateThreadResponse>(bob, MSG(CreateThreadRequest), payload_of(c), MSG(CreateThreadResponse))
                            .thread.thread_id;
             channel_of_thread[p.thread] = p.channel;
         },
         by_channel(ThreadListResponse{})},
        {"thread message", MSG(ThreadMessageBroadcast),
         [&](Place& p) {
             SendThreadMessageRequest m;
             m.thread_id = p.thread;
             m.text = "in the thread";
             bob.send(MSG(SendThreadMessageRequest), payload_of(m));
             p.thread_message = next_of<ThreadMessageBroadcast>(bob, MSG(ThreadMessageBroadcast)).message_id;
         },
         by_channel(ThreadMessageBroadcast{})},
        {"thread edit", MSG(ThreadMessageEditedBroadcast),
         [&](Place& p) {
             bob.send(MSG(EditThreadMessageRequest), payload_of(EditThreadMessageRequest{p.thread, p.thread_message, "fixed"}));
         },
         by_thread(ThreadMessageEditedBroadcast{})},
        {"thread typing", MSG(ThreadTypingBroadcast),
         [&](Place& p) { bob.send(MSG(ThreadTypingRequest), payload_of(ThreadTypingRequest{p.thread})); },
         by_thread(ThreadTypingBroadcast{})},
    };
    const Step endings[] = {
        {"thread message deletion", MSG(ThreadMessageDeletedBroadcast),
         [&](Place& p) {
             bob.send(MSG(DeleteThreadMessageRequest), payload_of(DeleteThreadMessageRequest{p.thread, p.thread_message}));
         },
         by_thread(ThreadMessageDeletedBroadcast{})},
        {"thread deletion", MSG(ThreadDeletedBroadcast),
         [&](Place& p) { bob.send(MSG(DeleteThreadRequest), payload_of(DeleteThreadRequest{p.thread})); },
         by_channel(ThreadDeletedBroadcast{})},
        {"deletion", MSG(MessageDeletedBroadcast),
         [&](Place& p) {
             DeleteMessageRequest d;
             d.channel_id = p.channel;
             d.message_id = p.message;
             bob.send(MSG(DeleteMessageRequest), payload_of(d));
         },
         by_channel(MessageDeletedBroadcast{})},
    };
    auto run = [&](const Step& step) {
        step.act(secret);
        step.act(open);
        auto first = alice.wait_for(step.type, 5s), second = alice.wait_for(step.type, 5s);
        ASSERT_TRUE(first && second) << step.what << " of both channels for a member";
        EXPECT_EQ(step.channel_of(*first), ops) << step.what;
        EXPECT_EQ(step.channel_of(*second), open.channel) << step.what;
        auto frame = carl.wait_for(step.type, 5s);
        ASSERT_TRUE(frame) << step.what << " of the plain channel for a non-member";
        EXPECT_EQ(step.channel_of(*frame), open.channel) << step.what << " of the encrypted channel reached a non-member";
    };
    for (const Step& step : steps) run(step);

    // What the thread and change pages hold, asked for by a member and a non-member.
    struct Ask {
        const char* what;
        std::function<size_t(RawClient&)> count;
    };
    const Ask asks[] = {
        {"thread list",
         [&](RawClient& c) {
             return answer<ThreadListResponse>(c, MSG(ThreadListRequest), payload_of(ThreadListRequest{ops}),
                                               MSG(ThreadListResponse))
                 .threads.size();
         }},
        {"thread history",
         [&](RawClient& c) {
             return answer<ThreadHistoryResponse>(c, MSG(ThreadHistoryRequest),
                                                  payload_of(ThreadHistoryRequest{secret.thread, 0, 50}),
                                                  MSG(ThreadHistoryResponse))
                 .messages.size();
         }},
        {"change page",
         [&](RawClient& c) {
             const auto changes = answer<ChannelChangesBroadcast>(c, MSG(ChannelChangesRequest),
                                                                  payload_of(ChannelChangesRequest{ops, 0}),
                                                                  MSG(ChannelChangesBroadcast));
             return changes.edits.size() + changes.reactions_added.size();
         }},
    };
    for (const Ask& a : asks) {
        EXPECT_GT(a.count(alice), 0u) << a.what << " of a member";
        EXPECT_EQ(a.count(carl), 0u) << a.what << " of a non-member";
    }

    for (const Step& step : endings) run(step);
}

}  // namespace
}  // namespace zenth::peer
