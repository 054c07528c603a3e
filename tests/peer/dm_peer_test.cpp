// The test server's direct messages against scripted users: conversations one-to-one and grouped
// (wrapped keys per member, owner), delivery to every member's session with server ids,
// redelivery of what was not acknowledged, read positions (and the reader's receipt setting), pins
// and a refused open.
#include <gtest/gtest.h>

#include <chrono>

#include "shared/crypto/sealed_box.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/peer/dm_script.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {
namespace {

using namespace std::chrono_literals;

// The associated data is rebuilt from the ids in the broadcast itself. A message that arrives
// under another conversation or sender than it was sealed for does not open to its text.
std::string open_text(const DmMessageBroadcast& m, const std::vector<uint8_t>& key) {
    const auto plain = aead_open(key, m.ciphertext, dm_message_aad(m.conversation_id, m.sender_id));
    return {plain.begin(), plain.end()};
}

// All three users are logged in before a test begins, with their identity keys published by that
// login. Alice and bob are friends and carol is not on alice's list, which is why the friend list
// below holds one entry.
struct DmServer : testing::Test {
    TestServer server{with_dm_users()};
    DmScriptUser alice, bob, carol;
    void SetUp() override {
        ASSERT_TRUE(start_with_dm_users(server, alice, bob, carol));
        ASSERT_TRUE(server.make_friends("alice", "bob"));
    }
};

TEST_F(DmServer, FriendsCarryTheirKeysAndOneToOneConversationsAreReused) {
    alice.client().send(MSG(FriendListRequest), {});
    auto frame = alice.client().wait_for(MSG(FriendListResponse), 3s);
    ASSERT_TRUE(frame);
    FriendListResponse friends;
    ByteReader r(frame->payload);
    ASSERT_TRUE(friends.decode(r));
    ASSERT_EQ(friends.friends.size(), 1u);
    // The key in the friend entry is the one bob published at login, so alice can derive the
    // conversation key without asking for it separately.
    EXPECT_EQ(friends.friends[0].public_key, bob.identity().public_key);

    auto first = alice.open({bob.user_id()});
    ASSERT_TRUE(first);
    auto again = alice.open({bob.user_id()});
    // Compares two optionals: as the first is known to hold an id, an unanswered second open fails
    // here as well.
    EXPECT_EQ(again, first);
    // Both members were sent the list without asking.
    auto listed = bob.conversations(false);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].conversation_id, *first);
    EXPECT_FALSE(listed[0].is_group);
    EXPECT_EQ(listed[0].member_names, (std::vector<std::string>{"alice", "bob"}));
}

TEST_F(DmServer, GroupHandsEachMemberItsWrappedKey) {
    const std::vector<uint8_t> group_key(32, 0x66);
    // Alice wraps with her private key and the member's public one; the member unwraps with the
    // opposite halves. Both sides need the other's public key, so a member has to know who wrapped
    // it, here the owner.
    const auto for_bob = wrap_group_key(group_key, alice.identity().private_key, bob.identity().public_key);
    const auto for_carol = wrap_group_key(group_key, alice.identity().private_key, carol.identity().public_key);
    // The wrapped keys stand in the same order as the member ids. Alice, who made the key, is in
    // neither list.
    auto id = alice.open({bob.user_id(), carol.user_id()}, {for_bob, for_carol});
    ASSERT_TRUE(id);
    for (DmScriptUser* member : {&bob, &carol}) {
        auto list = member->conversations(true);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_TRUE(list[0].is_group);
        EXPECT_EQ(list[0].owner_id, alice.user_id());
        EXPECT_EQ(unwrap_group_key(list[0].wrapped_key, member->identity().private_key, alice.identity().public_key),
                  group_key);
    }
    // A group whose keys do not match its members is refused.
    EXPECT_FALSE(alice.open({bob.user_id(), carol.user_id()}, {for_bob}));
}

TEST_F(DmServer, DeliveryAcknowledgementRedeliveryAndReadPositions) {
    auto id = alice.open({bob.user_id()});
    ASSERT_TRUE(id);
    // X25519 yields the same secret from alice's private and bob's public key as from the opposite
    // pair, so bob derives his own key further down and can read what was sealed with this one.
    const auto key = derive_direct_message_key(alice.identity().private_key, bob.identity().public_key);
    ASSERT_TRUE(alice.send(*id, key, "first", 1000));
    ASSERT_TRUE(alice.send(*id, key, "second", 2000));
    // Every member's session gets it, the sender's too, with the server's id.
    auto to_bob = bob.next_message(3s);
    auto to_alice = alice.next_message(3s);
    ASSERT_TRUE(to_bob && to_alice);
    EXPECT_EQ(to_bob->message_id, to_alice->message_id);
    EXPECT_NE(to_bob->message_id, 0u);
    EXPECT_EQ(open_text(*to_bob, derive_direct_message_key(bob.identity().private_key, alice.identity().public_key)),
              "first");
    EXPECT_EQ(to_bob->sender_name, "alice");
    EXPECT_EQ(to_bob->sent_at, 1000);

    // Bob acknowledges the first only: the second comes again, alone, at his next login.
    bob.client().send(MSG(DmAckRequest), payload_of(DmAckRequest{to_bob->message_id}));
    // An acknowledgement brings no answer to wait for. The ping goes after it on the same
    // connection, so once the pong is back the server has dealt with the acknowledgement and can
    // be asked about it.
    PingRequest ping;
    ping.client_time = 1;
    bob.client().send(MSG(PingRequest), payload_of(ping));
    ASSERT_TRUE(bob.client().wait_for(MSG(PongResponse), 3s));
    EXPECT_TRUE(server.dm_acknowledged(bob.user_id(), to_bob->message_id));
    // Logging in again drops the old connection and opens a new one, and the new login triggers
    // the redelivery.
    ASSERT_TRUE(bob.login(server.port(), "bob", "bobpass"));
    auto batch_frame = bob.client().wait_for(MSG(DmMessageBatchBroadcast), 3s);
    ASSERT_TRUE(batch_frame);
    DmMessageBatchBroadcast batch;
    ByteReader r(batch_frame->payload);
    ASSERT_TRUE(batch.decode(r));
    ASSERT_EQ(batch.messages.size(), 1u);
    // The two messages were sent one after the other and got consecutive ids, so the next id
    // proves that this is the second.
    EXPECT_EQ(batch.messages[0].message_id, to_bob->message_id + 1);

    // A read position reaches every member, and never moves back.
    bob.client().send(MSG(DmReadRequest), payload_of(DmReadRequest{*id, batch.messages[0].message_id}));
    auto read = alice.client().wait_for(MSG(DmReadBroadcast), 3s);
    ASSERT_TRUE(read);
    DmReadBroadcast position;
    ByteReader rr(read->payload);
    ASSERT_TRUE(position.decode(rr));
    EXPECT_EQ(position.user_id, bob.user_id());
    EXPECT_EQ(position.last_read_id, batch.messages[0].message_id);
    EXPECT_EQ(server.conversations().at(0).read_positions.at(bob.user_id()), batch.messages[0].message_id);
}

TEST_F(DmServer, PinsAreEachMembersOwnAndOpensCanBeRefused) {
    auto id = alice.open({bob.user_id()});
    ASSERT_TRUE(id);
    // Opening the conversation already pushed a list to alice. It is read off here, or the next
    // call would return that older one, in which nothing is pinned.
    alice.conversations(false);
    alice.client().send(MSG(PinDmRequest), payload_of(PinDmRequest{*id, true}));
    auto mine = alice.conversations(false);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_TRUE(mine[0].pinned);
    // Bob's pushed list is read off for the same reason, so the one checked is the answer to his
    // own request after the pin.
    bob.conversations(false);
    EXPECT_FALSE(bob.conversations(true).at(0).pinned);

    server.set_refuse_open_dm(true);
    OpenDmRequest req;
    req.member_ids = {carol.user_id()};
    alice.client().send(MSG(OpenDmRequest), payload_of(req));
    auto frame = alice.client().wait_for(MSG(OpenDmResponse), 3s);
    ASSERT_TRUE(frame);
    OpenDmResponse res;
    ByteReader r(frame->payload);
    ASSERT_TRUE(res.decode(r));
    EXPECT_FALSE(res.success);
    EXPECT_FALSE(res.error.empty());
    // The refusal names the members asked for, which lets a client tell which open failed.
    EXPECT_EQ(res.member_ids, req.member_ids);
}

// Bob's "dm_read_receipts" account setting decides who learns how far he read in a group: with it
// at "0" his position is kept and reaches his own sessions only; any other value, or none, lets
// it reach every member.
TEST_F(DmServer, ReadPositionsFollowTheReadersReceiptSetting) {
    const std::vector<uint8_t> group_key(32, 0x42);
    auto id = alice.open({bob.user_id(), carol.user_id()},
                         {wrap_group_key(group_key, alice.identity().private_key, bob.identity().public_key),
                          wrap_group_key(group_key, alice.identity().private_key, carol.identity().public_key)});
    ASSERT_TRUE(id);
    // This object has its own key pair, and its login publishes that key for bob. The group key
    // was wrapped before that, with the first object's key, and the messages below use the group
    // key directly.
    DmScriptUser bob_elsewhere;  // bob's second device
    ASSERT_TRUE(bob_elsewhere.login(server.port(), "bob", "bobpass"));
    struct Case {
        const char* what;
        const char* setting;  // nullptr: never set
        bool others_told;
    };
    // The order matters: a setting stays in force on the server from one case to the next, and
    // nothing here unsets it, so "never set" has to come first. The rest cross from on to off and
    // back.
    const Case cases[] = {
        {"never set", nullptr, true},
        {"turned off", "0", false},
        {"turned on again", "1", true},
        {"off once more", "0", false},
        {"any other value is on", "yes", true},
    };
    uint64_t read = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setting) {
            const SetUserSettingRequest setting{{"dm_read_receipts", c.setting}};
            // Waiting for the answer makes sure the setting is stored before bob reports a
            // position.
            const auto set = answer<SetUserSettingResponse>(bob.client(), MSG(SetUserSettingRequest),
                                                            payload_of(setting), MSG(SetUserSettingResponse));
            ASSERT_TRUE(set.success);
        }
        // Each round has a new message and so a new position; one left over from an earlier round
        // would show up as a wrong id.
        ASSERT_TRUE(alice.send(*id, group_key, c.what, 1000));
        const auto message = bob.next_message(3s);
        ASSERT_TRUE(message);
        read = message->message_id;
        ASSERT_TRUE(bob.client().send(MSG(DmReadRequest), payload_of(DmReadRequest{*id, read})));
        // Bob's own connection is checked first: his pong shows that the read request has been
        // handled. An empty list from the others afterwards means that nothing was sent to them,
        // with no timeout to wait out.
        EXPECT_EQ(read_positions_before_pong(bob.client(), bob.user_id()), std::vector<uint64_t>{read})
            << "the reader's own session";
        EXPECT_EQ(read_positions_before_pong(bob_elsewhere.client(), bob.user_id()), std::vector<uint64_t>{read})
            << "the reader's other session";
        const std::vector<uint64_t> told = c.others_told ? std::vector<uint64_t>{read} : std::vector<uint64_t>{};
        EXPECT_EQ(read_positions_before_pong(alice.client(), bob.user_id()), told) << "alice";
        EXPECT_EQ(read_positions_before_pong(carol.client(), bob.user_id()), told) << "carol";
        EXPECT_EQ(server.conversations().at(0).read_positions.at(bob.user_id()), read) << "kept either way";
    }
}

}  // namespace
}  // namespace zenth::peer
