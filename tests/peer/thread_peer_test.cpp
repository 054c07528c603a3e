// The test server's threads against scripted users. Channel threads: creation answered to the
// creator, the channel's new list pushed to the others, lists per channel, messages to every session (the sender's too), typing to the
// others, edits and deletions by their author (deletion also with the right), reactions kept on the
// message, pages by time. Threads of direct conversations: creation told to every member, lists for
// members only, sealed messages relayed unchanged to every member and recorded, opened by an
// independent python3-cryptography script, and history.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "shared/crypto/keys.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/peer/dm_script.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/command_output.hpp"
#include "tests/support/hex.hpp"

namespace zenth::peer {
namespace {

using namespace std::chrono_literals;

// Nothing of `type` arrives within a short wait (the server answers in microseconds).
bool quiet(RawClient& c, uint16_t type) { return !c.wait_for(type, 300ms).has_value(); }

// Fixture for threads in a channel. The server is declared before the two clients, so the clients
// are destroyed first and never outlive the server they are connected to. googletest builds a new
// fixture for each test, so thread and message ids do not carry over from one test to the next.
struct ChannelThreadServer : testing::Test {
    TestServer server{{.users = {TestUser("alice", "alicepass1"), TestUser("bob", "bobpass1")}, .seed_messages = 1}};
    RawClient alice, bob;
    uint32_t general = 0;
    uint64_t parent = 0;

    // The server must run before its port is asked for, and both users log in before a thread
    // exists, so bob is there for the first push. A failed ASSERT here ends the setup, and
    // googletest then skips the test body.
    void SetUp() override {
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(connect_and_log_in(alice, server.port(), "alice", "alicepass1"));
        ASSERT_TRUE(connect_and_log_in(bob, server.port(), "bob", "bobpass1"));
        general = server.channels().at(0).id;
        // The parent id is read from the server's own history because a thread on an unknown
        // message is refused, as the first test checks with 999999.
        auto page = answer<MessageHistoryResponse>(alice, MSG(MessageHistoryRequest),
                                                   payload_of(MessageHistoryRequest{general, 0, 50}),
                                                   MSG(MessageHistoryResponse));
        // Keeps `back()` below from running on an empty vector.
        ASSERT_FALSE(page.messages.empty());
        parent = page.messages.back().message_id;
    }
    // Sends a message and returns the sender's own copy of the broadcast, which carries the id and
    // timestamp that edits, deletions and paging need. That copy is used up here, while the copies
    // for other sessions stay unread until a test asks for them. EXPECT is used because an ASSERT
    // cannot stand in a function that returns a value.
    ThreadMessageBroadcast post(RawClient& from, uint64_t thread, const std::string& text) {
        EXPECT_TRUE(from.send(MSG(SendThreadMessageRequest), payload_of(SendThreadMessageRequest{thread, text, 0})));
        return next_of<ThreadMessageBroadcast>(from, MSG(ThreadMessageBroadcast));
    }
    // Asks for up to `limit` messages, oldest first in the result. `before` 0 gives the newest
    // page; any other value is a timestamp, and only messages from before it come back.
    std::vector<ThreadMessageBroadcast> page(RawClient& c, uint64_t thread, int64_t before, uint32_t limit) {
        return answer<ThreadHistoryResponse>(c, MSG(ThreadHistoryRequest),
                                             payload_of(ThreadHistoryRequest{thread, before, limit}),
                                             MSG(ThreadHistoryResponse))
            .messages;
    }
};

// One message runs through the whole test: bob posts it, then it is edited, reacted to and
// deleted. Each step counts on the state the previous one left, so the steps cannot be reordered
// freely.
TEST_F(ChannelThreadServer, ThreadsLiveInTheirChannelAndTheirMessagesReachEveryone) {
    CreateThreadRequest create;
    create.channel_id = general;
    create.parent_message_id = parent;
    create.title = "Plans";
    auto created = answer<CreateThreadResponse>(alice, MSG(CreateThreadRequest), payload_of(create),
                                                MSG(CreateThreadResponse));
    ASSERT_TRUE(created.success) << created.error;
    const uint64_t thread = created.thread.thread_id;
    EXPECT_EQ(created.thread.title, "Plans");
    // The wait looks for one message type only. The list push that reaches bob in the meantime is
    // of another type and is still there for the next read.
    EXPECT_TRUE(quiet(bob, MSG(CreateThreadResponse))) << "only the creator is answered";
    const auto pushed = next_of<ThreadListResponse>(bob, MSG(ThreadListResponse));
    EXPECT_EQ(pushed.channel_id, general) << "the others get the channel's new list";
    ASSERT_EQ(pushed.threads.size(), 1u);
    EXPECT_EQ(pushed.threads[0].thread_id, thread);
    // The request is otherwise the one that just succeeded, so the refusal can only come from the
    // parent id.
    create.parent_message_id = 999999;
    EXPECT_FALSE(answer<CreateThreadResponse>(alice, MSG(CreateThreadRequest), payload_of(create),
                                              MSG(CreateThreadResponse))
                     .success);

    // Asked after the refused creation was answered, so a size of 1 also shows that the refusal
    // left no second thread behind.
    auto listed = answer<ThreadListResponse>(bob, MSG(ThreadListRequest), payload_of(ThreadListRequest{general, false}),
                                             MSG(ThreadListResponse));
    ASSERT_EQ(listed.threads.size(), 1u);
    EXPECT_EQ(listed.threads[0].thread_id, thread);
    // `at(1)` throws if the server has a single channel, which fails the test instead of reading
    // past the end.
    const uint32_t other_channel = server.channels().at(1).id;
    EXPECT_TRUE(answer<ThreadListResponse>(bob, MSG(ThreadListRequest), payload_of(ThreadListRequest{other_channel, false}),
                                           MSG(ThreadListResponse))
                    .threads.empty());

    // A message reaches both sessions, the sender's included.
    const ThreadMessageBroadcast mine = post(bob, thread, "hi @alice");
    // The post has already read bob's copy, so this reads alice's. The two are compared as whole
    // records, id and timestamp included.
    const auto to_alice = next_of<ThreadMessageBroadcast>(alice, MSG(ThreadMessageBroadcast));
    EXPECT_EQ(to_alice, mine);
    EXPECT_EQ(mine.author_name, "bob");
    // The request named only the thread, so the server has to find the channel from it.
    EXPECT_EQ(mine.channel_id, general);

    // Typing goes to the others only.
    ASSERT_TRUE(alice.send(MSG(ThreadTypingRequest), payload_of(ThreadTypingRequest{thread})));
    // Bob's copy is read first: once it is here the server has handled the request, and the
    // silence checked on alice's side below means something.
    const auto typing = next_of<ThreadTypingBroadcast>(bob, MSG(ThreadTypingBroadcast));
    EXPECT_EQ(typing.thread_id, thread);
    EXPECT_EQ(typing.username, "alice");
    EXPECT_TRUE(quiet(alice, MSG(ThreadTypingBroadcast)));

    // Only the author edits; an empty edit is refused.
    ASSERT_TRUE(alice.send(MSG(EditThreadMessageRequest),
                           payload_of(EditThreadMessageRequest{thread, mine.message_id, "taken over"})));
    ASSERT_TRUE(bob.send(MSG(EditThreadMessageRequest), payload_of(EditThreadMessageRequest{thread, mine.message_id, ""})));
    // Bob would hear of either edit, since an edit that is accepted goes to both users, so one
    // wait covers both refusals. They travel on two connections and may be handled in either
    // order.
    EXPECT_TRUE(quiet(bob, MSG(ThreadMessageEditedBroadcast)));
    ASSERT_TRUE(bob.send(MSG(EditThreadMessageRequest),
                         payload_of(EditThreadMessageRequest{thread, mine.message_id, "hi @alice!"})));
    for (RawClient* c : {&alice, &bob}) {
        // The text check below also guards the refusals above: had one of them been applied late,
        // its broadcast would be read first here and carry the wrong text.
        const auto edited = next_of<ThreadMessageEditedBroadcast>(*c, MSG(ThreadMessageEditedBroadcast));
        EXPECT_EQ(edited.message_id, mine.message_id);
        EXPECT_EQ(edited.text, "hi @alice!");
    }

    // Reactions stay on the message and come with the next page.
    ASSERT_TRUE(alice.send(MSG(AddThreadReactionRequest),
                           payload_of(AddThreadReactionRequest{thread, mine.message_id, "thumbsup"})));
    // Asked on alice's own connection, which the server reads in order.
    auto seen = page(alice, thread, 0, 50);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].edited);
    ASSERT_EQ(seen[0].reactions.size(), 1u);
    EXPECT_EQ(seen[0].reactions[0].emoji, "thumbsup");
    EXPECT_EQ(seen[0].reactions[0].count, 1u);
    // The reaction names its users as well as counting them, so a count of 1 has to go with
    // exactly one id, that of alice.
    EXPECT_EQ(seen[0].reactions[0].user_ids, (std::vector<uint32_t>{*server.user_id("alice")}));
    ASSERT_TRUE(alice.send(MSG(RemoveThreadReactionRequest),
                           payload_of(RemoveThreadReactionRequest{thread, mine.message_id, "thumbsup"})));
    // Taking back the last reaction removes the whole entry; it does not stay with a count of 0.
    // `at(0)` throws if the message itself is gone.
    EXPECT_TRUE(page(alice, thread, 0, 50).at(0).reactions.empty());

    // Another user without the right cannot delete; the author can.
    ASSERT_TRUE(alice.send(MSG(DeleteThreadMessageRequest), payload_of(DeleteThreadMessageRequest{thread, mine.message_id})));
    // The wait matters here. A deletion carries only ids, so a late broadcast from alice's refused
    // attempt would look just like the one bob's own request causes below.
    EXPECT_TRUE(quiet(bob, MSG(ThreadMessageDeletedBroadcast)));
    ASSERT_TRUE(bob.send(MSG(DeleteThreadMessageRequest), payload_of(DeleteThreadMessageRequest{thread, mine.message_id})));
    for (RawClient* c : {&alice, &bob}) {
        const auto deleted = next_of<ThreadMessageDeletedBroadcast>(*c, MSG(ThreadMessageDeletedBroadcast));
        EXPECT_EQ(deleted.thread_id, thread);
        EXPECT_EQ(deleted.message_id, mine.message_id);
    }
    // A deleted message leaves the page altogether, with no empty entry in its place.
    EXPECT_TRUE(page(alice, thread, 0, 50).empty());
}

// Five messages with pages of three: the first page holds m2, m3 and m4, the time of m2 then gives
// m0 and m1, and the time of m0 gives nothing. The cursor is strict, so the message it comes from
// is not repeated, and m1 has to be stamped earlier than m2 to show up on the second page.
TEST_F(ChannelThreadServer, HistoryPagesSplitByTime) {
    CreateThreadRequest create;
    create.channel_id = general;
    create.parent_message_id = parent;
    create.title = "Pages";
    const uint64_t thread =
        answer<CreateThreadResponse>(alice, MSG(CreateThreadRequest), payload_of(create), MSG(CreateThreadResponse))
            .thread.thread_id;
    std::vector<ThreadMessageBroadcast> posted;
    // Each post waits for its own broadcast before the next is sent, which fixes the order m0 to
    // m4.
    for (int i = 0; i < 5; ++i) posted.push_back(post(alice, thread, "m" + std::to_string(i)));
    const auto newest = page(bob, thread, 0, 3);
    ASSERT_EQ(newest.size(), 3u);
    EXPECT_EQ(newest.front().text, "m2");
    EXPECT_EQ(newest.back().text, "m4");
    const auto older = page(bob, thread, newest.front().timestamp, 3);
    ASSERT_EQ(older.size(), 2u);
    EXPECT_EQ(older.front().text, "m0");
    EXPECT_TRUE(page(bob, thread, older.front().timestamp, 3).empty());
}

// Fixture for threads in a direct conversation between alice and bob. Carol is logged in but stays
// outside it, so each rule about members can be tried with a real session that does not belong.
struct DmThreadServer : testing::Test {
    TestServer server{with_dm_users()};
    DmScriptUser alice, bob, carol;
    uint64_t conversation = 0;
    uint64_t parent = 0;
    // The conversation key as alice derives it, from her private key and bob's public one. Bob
    // reaches the same key from the opposite halves, which the reference script confirms below.
    std::vector<uint8_t> key;

    void SetUp() override {
        ASSERT_TRUE(start_with_dm_users(server, alice, bob, carol));
        ASSERT_TRUE(server.make_friends("alice", "bob"));
        auto id = alice.open({bob.user_id()});
        ASSERT_TRUE(id);
        conversation = *id;
        key = derive_direct_message_key(alice.identity().private_key, bob.identity().public_key);
        ASSERT_TRUE(alice.send(conversation, key, "parent", 1000));
        // Both copies of the parent message are read during setup. Alice's supplies the id that
        // threads hang on, and bob's shows that it was delivered before a test begins.
        auto sent = alice.next_message(3s);
        ASSERT_TRUE(sent);
        parent = sent->message_id;
        ASSERT_TRUE(bob.next_message(3s));
    }
    // Sends the request as `who` and returns the next creation response on that connection.
    // Members are told of a new thread with the same message type, so a notice still unread would
    // be taken for the answer; read it before calling this again for that user.
    CreateDmThreadResponse create(DmScriptUser& who, uint64_t parent_id, const std::string& title) {
        CreateDmThreadRequest req;
        req.conversation_id = conversation;
        req.parent_message_id = parent_id;
        req.title = title;
        return answer<CreateDmThreadResponse>(who.client(), MSG(CreateDmThreadRequest), payload_of(req),
                                              MSG(CreateDmThreadResponse));
    }
    std::vector<DmThreadInfo> listed(DmScriptUser& who) {
        return answer<DmThreadListResponse>(who.client(), MSG(DmThreadListRequest),
                                            payload_of(DmThreadListRequest{conversation}), MSG(DmThreadListResponse))
            .threads;
    }
};

TEST_F(DmThreadServer, MembersShareThreadsAndTheirSealedMessages) {
    // Each of the three requests has one thing wrong: an unknown parent, a title one byte over the
    // longest allowed 127, and a sender outside the conversation. They come before any thread
    // exists, so no notice can be mixed up with their answers.
    EXPECT_FALSE(create(bob, 424242, "nowhere").success) << "the parent must be in the conversation";
    EXPECT_FALSE(create(bob, parent, std::string(128, 't')).success) << "titles are under 128 bytes";
    EXPECT_FALSE(create(carol, parent, "outsider").success) << "only members start threads";

    const auto created = create(alice, parent, "Side");
    ASSERT_TRUE(created.success) << created.error;
    // Kept whole, so that bob's notice and his list entry can be compared with it field for field.
    const DmThreadInfo thread = created.thread;
    EXPECT_EQ(thread.conversation_id, conversation);
    EXPECT_EQ(thread.parent_message_id, parent);
    EXPECT_EQ(thread.creator_id, alice.user_id());
    EXPECT_EQ(thread.creator_name, "alice");
    // The other member is told too (its client lists the thread without opening it).
    const auto told = next_of<CreateDmThreadResponse>(bob.client(), MSG(CreateDmThreadResponse));
    EXPECT_EQ(told.thread, thread);
    // Carol's own refusal was already read by `create`, so another response here could only be
    // news of the thread.
    EXPECT_TRUE(quiet(carol.client(), MSG(CreateDmThreadResponse)));

    // The size of 1 also shows that the three refused requests stored nothing. It is an ASSERT
    // because the next line indexes the list.
    ASSERT_EQ(listed(bob).size(), 1u);
    EXPECT_EQ(listed(bob)[0], thread);
    EXPECT_TRUE(listed(carol).empty()) << "not a member";

    // A sealed message goes to every member, unchanged, and is recorded as received.
    const std::string text = "sealed in a thread \xE2\x9C\x93";
    // The associated data ties the sealed bytes to the conversation and the author, so they open
    // only with both ids. The thread id is not part of it. The text ends in a three-byte UTF-8
    // character, so bytes outside ASCII are covered too.
    const std::vector<uint8_t> sealed = aead_seal(key, std::vector<uint8_t>(text.begin(), text.end()),
                                                  dm_message_aad(conversation, alice.user_id()));
    ASSERT_TRUE(alice.client().send(MSG(SendDmThreadMessageRequest),
                                    payload_of(SendDmThreadMessageRequest{thread.thread_id, sealed, 0})));
    // Overwritten on each pass of the loop, so it ends up holding bob's copy, which the history is
    // compared with at the end.
    DmThreadMessageBroadcast relayed;
    for (DmScriptUser* member : {&alice, &bob}) {
        relayed = next_of<DmThreadMessageBroadcast>(member->client(), MSG(DmThreadMessageBroadcast));
        EXPECT_EQ(relayed.encrypted_text, sealed);
        EXPECT_EQ(relayed.conversation_id, conversation);
        EXPECT_EQ(relayed.author_id, alice.user_id());
        EXPECT_NE(relayed.message_id, 0u);
    }
    EXPECT_TRUE(quiet(carol.client(), MSG(DmThreadMessageBroadcast)));
    // The thread id and the bytes are those alice just used with success, so only the sender is
    // different.
    ASSERT_TRUE(carol.client().send(MSG(SendDmThreadMessageRequest),
                                    payload_of(SendDmThreadMessageRequest{thread.thread_id, sealed, 0})));
    EXPECT_TRUE(quiet(bob.client(), MSG(DmThreadMessageBroadcast))) << "an outsider's message is dropped";

    // Bob's side opens what the server recorded, with an independent implementation.
    if (std::system("python3 -c 'from cryptography.hazmat.primitives.ciphers.aead import AESGCM' >/dev/null 2>&1") == 0) {
        // Carol's dropped request carries the same sealed bytes, so the check below holds
        // whichever of the two the log returns.
        auto recorded = server.log().wait_for(MSG(SendDmThreadMessageRequest), 3s);
        ASSERT_TRUE(recorded);
        SendDmThreadMessageRequest request;
        ByteReader r(recorded->payload);
        ASSERT_TRUE(request.decode(r));
        // Spaces are dropped so that each value stays a single argument on the command line.
        const auto plain_hex = [](const std::vector<uint8_t>& v) {
            std::string out;
            for (char c : test::to_hex(v))
                if (c != ' ') out += c;
            return out;
        };
        const std::string script = "python3 " VYN_SOURCE_DIR "/tests/client/app/e2e_reference.py ";
        // Derived from bob's private key and alice's public one, the reverse of the fixture's
        // `key`. The script's output is hex and goes straight back in as an argument below.
        const std::string bob_key = test::command_output(script + "dm-key " + plain_hex(bob.identity().private_key) +
                                                         " " + plain_hex(alice.identity().public_key));
        EXPECT_EQ(test::command_output(script + "open-dm " + bob_key + " " + std::to_string(conversation) + " " +
                                       std::to_string(alice.user_id()) + " " + plain_hex(request.encrypted_text)),
                  plain_hex(std::vector<uint8_t>(text.begin(), text.end())));
    }

    // History: the page holds the same bytes; an outsider gets an empty page.
    const auto history = answer<DmThreadHistoryResponse>(bob.client(), MSG(DmThreadHistoryRequest),
                                                         payload_of(DmThreadHistoryRequest{thread.thread_id, 0, 50}),
                                                         MSG(DmThreadHistoryResponse));
    // One message only: what carol sent was not stored either.
    ASSERT_EQ(history.messages.size(), 1u);
    EXPECT_EQ(history.messages[0], relayed);
    EXPECT_TRUE(answer<DmThreadHistoryResponse>(carol.client(), MSG(DmThreadHistoryRequest),
                                                payload_of(DmThreadHistoryRequest{thread.thread_id, 0, 50}),
                                                MSG(DmThreadHistoryResponse))
                    .messages.empty());
}

}  // namespace
}  // namespace zenth::peer
