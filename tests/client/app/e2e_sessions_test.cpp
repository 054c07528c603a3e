// The end-to-end step of every frame: opening, storing, notifying and acknowledging direct messages,
// thread messages, read positions, key derivation and requests, notices, channel keys and the
// history mirror. Python's cryptography package seals and unwraps as an outside reference.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/app/app.hpp"
#include "client/state/dm_keys.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "shared/protocol/message_type.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/client/app/app_test_support.hpp"
#include "tests/support/command_output.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

// The reference script gets these ids as decimal text: "10 2" in a command is conversation 10 with
// BOB as sender, "10 1" the same with OWN. Changing a value here means changing those strings too.
constexpr uint32_t OWN = 1, BOB = 2, CAROL = 3;

// High half first and in lower case, so 0x5C becomes "5c". The results are compared as text with
// what the script prints.
std::string hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::vector<uint8_t> unhex(const std::string& text) {
    std::vector<uint8_t> out;
    // Takes two digits at a time and leaves out an odd last one, so "5c0" gives the single byte
    // 0x5C. A pair such as "Tr" makes stoi throw, so an error message from the script fails the
    // test instead of turning into bytes.
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

bool have_python_cryptography() {
    // The import alone decides: the exit status is 0 only if python3 runs and the package has
    // AESGCM.
    return std::system("python3 -c 'from cryptography.hazmat.primitives.ciphers.aead import AESGCM' "
                       ">/dev/null 2>&1") == 0;
}

std::string reference(const std::string& args) {
    // Error output is merged into the result, so a script that fails shows its message in the
    // comparison that goes wrong. The arguments are hex and decimal text, which needs no quoting.
    return zenth::test::command_output("python3 " VYN_SOURCE_DIR "/tests/client/app/e2e_reference.py " + args + " 2>&1");
}

// Alice is logged in with two conversations, 10 with bob and 11 with carol, and holds no key of
// either until a test supplies one. A test queues broadcasts in the pending lists, calls
// update_e2e_sessions() once for each frame it wants to play, and then looks at three results: the
// state, the history on disk and the frames sent.
class E2eSessions : public ::testing::Test {
protected:
    // Declared before the app so that it is destroyed after it: the history opened in SetUp lives
    // in this directory. In the same way s refers into t and has to come after it.
    zenth::test::TempDir dir;
    TestApp t;
    AppState& s = t.app.state;
    KeyPair own = generate_x25519_key_pair();
    KeyPair bob = generate_x25519_key_pair();
    KeyPair carol = generate_x25519_key_pair();

    void SetUp() override {
        s.own_user_id = OWN;
        s.own_username = "alice";
        s.identity_keys = own;
        s.connection_state = ConnectionState::LoggedIn;
        // Off by default here; the test about being away from the window switches it on to look at
        // the tones.
        t.app.config.notification_sounds = false;
        ASSERT_TRUE(t.app.dm_history.open(dir.file("alice@host_1")));
        s.dm_conversations.push_back(DmConversation{10, {OWN, BOB}, {"alice", "bob"}, false, {}, 0, false});
        s.dm_conversations.push_back(DmConversation{11, {OWN, CAROL}, {"alice", "carol"}, false, {}, 0, false});
        // The conversation view shows every message here: these tests are about what counts as
        // read among the messages shown (read_position_shown_test.cpp is about what was shown).
        s.dm_shown[10] = s.dm_shown[11] = UINT64_MAX;
    }
    // The friend entry carries the public key, which is enough for the next frame to derive the
    // conversation key with that person.
    void make_friend(uint32_t id, const std::string& name, const KeyPair& pair) {
        FriendInfo f;
        f.user_id = id;
        f.username = name;
        f.status = 2;
        f.public_key = pair.public_key;
        s.friends.push_back(f);
    }
    DmMessageBroadcast sealed(uint64_t id, uint64_t conv, uint32_t sender, const std::string& text,
                              const std::vector<uint8_t>& key, int64_t at = 1000) {
        DmMessageBroadcast m;
        m.message_id = id;
        m.conversation_id = conv;
        m.sender_id = sender;
        m.sender_name = sender == OWN ? "alice" : sender == BOB ? "bob" : "carol";
        m.sent_at = at;
        // The associated data ties the box to its conversation and sender. With an empty key the
        // ciphertext stays empty, which serves both as a case of its own and as a blank for
        // callers that fill in their own box.
        if (!key.empty()) m.ciphertext = aead_seal(key, bytes(text), dm_message_aad(conv, sender));
        return m;
    }
    // Derived from bob's side, with his private key and alice's public one. X25519 gives both
    // sides the same secret, so a message sealed with this opens only if the client derives the
    // matching key from its own half.
    std::vector<uint8_t> bob_key() { return derive_direct_message_key(bob.private_key, own.public_key); }
    // Frames of one type sent since the last call.
    template <class M>
    std::vector<M> sent(MessageType type) {
        std::vector<M> out;
        // Taking the frames empties the whole list, so those of other types are lost here. A test
        // that needs two types from the same frame has to call frames() once and sort the result
        // itself.
        for (const auto& f : t.take_sent())
            if (f.type == to_u16(type)) out.push_back(TestApp::decode<M>(f));
        return out;
    }
    std::vector<TestApp::Sent> frames() { return t.take_sent(); }
    // Works on a batch already taken, so several types can be counted from the same one.
    static size_t count(const std::vector<TestApp::Sent>& fs, MessageType type) {
        size_t n = 0;
        for (const auto& f : fs) n += f.type == to_u16(type);
        return n;
    }
};

TEST_F(E2eSessions, ReferenceSealedMessageIsOpenedStoredNotifiedAndAcknowledged) {
    if (!have_python_cryptography()) GTEST_SKIP() << "python3-cryptography is not installed";
    make_friend(BOB, "bob", bob);
    const std::string text = "h\xC3\xA9llo from python";
    const std::string box =
        reference("seal-dm " + hex(bob.private_key) + " " + hex(own.public_key) + " 10 2 " + hex(bytes(text)));
    // Made with an empty key so that only the envelope is filled in; the ciphertext then comes
    // from the script.
    DmMessageBroadcast m = sealed(500, 10, BOB, "", {});
    m.ciphertext = unhex(box);
    s.pending_dm_messages.push_back(m);
    t.app.update_e2e_sessions();

    ASSERT_EQ(s.dm_messages[10].size(), 1u);
    EXPECT_EQ(s.dm_messages[10][0].content, text);
    // The at(0) throws when the history is empty, where an index would read past the end.
    EXPECT_EQ(t.app.dm_history.load_recent_messages(10, 10).at(0).content, text);
    EXPECT_EQ(s.dm_unread_counts[10], 1u);
    ASSERT_EQ(s.notifications.size(), 1u);
    EXPECT_EQ(s.notifications[0].author_name, "bob");
    const auto acks = sent<DmAckRequest>(MessageType::DmAckRequest);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].message_id, 500u);
    // And the other way: what the client derives and seals, the reference opens.
    EXPECT_EQ(reference("dm-key " + hex(own.private_key) + " " + hex(bob.public_key)), hex(s.dm_keys[10]));
    // The sender in the associated data is now OWN, matching the "10 1" that the script is given
    // for opening.
    const auto box2 = aead_seal(s.dm_keys[10], bytes("back"), dm_message_aad(10, OWN));
    EXPECT_EQ(reference("open-dm " + hex(s.dm_keys[10]) + " 10 1 " + hex(box2)), hex(bytes("back")));
}

// Bob is not a friend here and his key is unknown, so the message has to stay in the queue. Both
// halves run three frames, to show that waiting sends no acknowledgement and that storing happens
// a single time.
TEST_F(E2eSessions, MessageWaitsForThePeerKeyThenIsStoredAndAcknowledgedOnce) {
    s.pending_dm_messages.push_back(sealed(7, 10, BOB, "later", bob_key()));
    for (int i = 0; i < 3; ++i) t.app.update_e2e_sessions();
    EXPECT_EQ(s.pending_dm_messages.size(), 1u);
    EXPECT_TRUE(s.dm_messages[10].empty());
    EXPECT_EQ(count(frames(), MessageType::DmAckRequest), 0u);

    ByteWriter w;
    PublicKeyResponse{BOB, bob.public_key}.encode(w);
    // The answer goes in as encoded bytes through the message handler, so decoding and storing the
    // key are part of what is tested.
    s.handle_message(to_u16(MessageType::PublicKeyResponse), w.buffer.data(), w.buffer.size());
    for (int i = 0; i < 3; ++i) t.app.update_e2e_sessions();
    EXPECT_TRUE(s.pending_dm_messages.empty());
    ASSERT_EQ(s.dm_messages[10].size(), 1u);
    EXPECT_EQ(s.dm_messages[10][0].content, "later");
    EXPECT_EQ(t.app.dm_history.load_recent_messages(10, 10).size(), 1u);
    EXPECT_EQ(count(frames(), MessageType::DmAckRequest), 1u);
}

TEST_F(E2eSessions, WithoutTheIdentityKeyTheMessageIsShownButNeitherStoredNorAcknowledged) {
    // An empty own key pair means that no conversation key can be derived, even though bob's
    // public key is known. Unlike a missing peer key, this does not keep the message waiting: it
    // leaves the queue with a placeholder.
    s.identity_keys = KeyPair{};
    make_friend(BOB, "bob", bob);
    s.pending_dm_messages.push_back(sealed(8, 10, BOB, "secret", bob_key()));
    t.app.update_e2e_sessions();
    EXPECT_TRUE(s.pending_dm_messages.empty());
    ASSERT_EQ(s.dm_messages[10].size(), 1u);
    EXPECT_EQ(s.dm_messages[10][0].content, "[no key available]");
    EXPECT_TRUE(t.app.dm_history.load_recent_messages(10, 10).empty());
    // With neither a stored row nor an acknowledgement, this outcome differs from a failed
    // decryption, which gets both.
    EXPECT_EQ(count(frames(), MessageType::DmAckRequest), 0u);
}

TEST_F(E2eSessions, OpeningOutcomes) {
    make_friend(BOB, "bob", bob);
    const auto key = bob_key();
    struct Row {
        const char* what;
        DmMessageBroadcast m;
        std::string content;
    };
    DmMessageBroadcast no_aad = sealed(21, 10, BOB, "", {});
    // A box sealed with the right key but with empty associated data still opens.
    no_aad.ciphertext = aead_seal(key, bytes("plain box"), std::string());
    DmMessageBroadcast other_conv = sealed(22, 10, BOB, "", {});
    // Sealed for conversation 99 but delivered in 10. The key is right and only the associated
    // data differs, so this case shows that a box cannot be moved between conversations.
    other_conv.ciphertext = aead_seal(key, bytes("moved"), dm_message_aad(99, BOB));
    DmMessageBroadcast empty = sealed(23, 10, BOB, "", {});
    const Row rows[] = {
        {"with associated data", sealed(20, 10, BOB, "normal", key), "normal"},
        {"sealed without associated data", no_aad, "plain box"},
        {"sealed for another conversation", other_conv, "[decryption failed]"},
        {"no ciphertext", empty, "[no key available]"},
    };
    for (const Row& r : rows) s.pending_dm_messages.push_back(r.m);
    t.app.update_e2e_sessions();
    ASSERT_EQ(s.dm_messages[10].size(), 4u);
    // The messages come out in the order they were queued, which is what lets row i be compared
    // with message i.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(s.dm_messages[10][i].content, rows[i].content) << rows[i].what;
    // Failures are stored and acknowledged like the others.
    EXPECT_EQ(t.app.dm_history.load_recent_messages(10, 10).size(), 4u);
    EXPECT_EQ(count(frames(), MessageType::DmAckRequest), 4u);
}

TEST_F(E2eSessions, NotificationRules) {
    make_friend(BOB, "bob", bob);
    const auto key = bob_key();
    struct Row {
        const char* what;
        uint64_t open;
        bool friends_shown;
        uint32_t sender;
        uint8_t presence;
        bool unread;
    };
    // The unread column stands for both effects, the counter and the entry in the notification
    // list. The second and third rows differ only in the friends page covering the conversation,
    // which makes the message count as unseen.
    const Row rows[] = {
        {"other conversation", 0, false, BOB, 0, true},
        {"open and visible", 10, false, BOB, 0, false},
        {"open under the friends page", 10, true, BOB, 0, true},
        {"own message", 0, false, OWN, 0, false},
        {"do not disturb still counts", 0, false, BOB, 2, true},
    };
    uint64_t id = 100;
    for (const Row& r : rows) {
        s.dm_unread_counts.clear();
        s.notifications.clear();
        s.open_dm_id = r.open;
        s.show_friends = r.friends_shown;
        s.own_presence = r.presence;
        // A new id for each row, also used as its time, keeps a message from being taken for one
        // of the earlier rows.
        ++id;
        s.pending_dm_messages.push_back(sealed(id, 10, r.sender, "x", key, static_cast<int64_t>(id)));
        t.app.update_e2e_sessions();
        EXPECT_EQ(s.dm_unread_counts[10], r.unread ? 1u : 0u) << r.what;
        EXPECT_EQ(s.notifications.size(), r.unread ? 1u : 0u) << r.what;
    }
    // The 201st notification pushes the oldest out.
    s.open_dm_id = 0;
    s.notifications.clear();
    // Ids 1000 to 1200 are 201 messages for a list that holds 200, so 1000 is dropped and 1001
    // becomes the front.
    for (int i = 0; i < 201; ++i) s.pending_dm_messages.push_back(sealed(1000 + i, 10, BOB, "n", key, 5000 + i));
    t.app.update_e2e_sessions();
    ASSERT_EQ(s.notifications.size(), 200u);
    EXPECT_EQ(s.notifications.front().dm_message_id, 1001u);
}

TEST_F(E2eSessions, NotificationTextEndsOnAWholeCharacter) {
    make_friend(BOB, "bob", bob);
    const std::string text = std::string(99, 'a') + "\xE2\x82\xAC" + "rest";  // euro sign across byte 100
    s.pending_dm_messages.push_back(sealed(5, 10, BOB, text, bob_key()));
    t.app.update_e2e_sessions();
    ASSERT_EQ(s.notifications.size(), 1u);
    // The euro sign takes bytes 99 to 101, so a cut at 100 would keep only its first byte and
    // leave broken UTF-8. The whole character is left out and 99 letters remain.
    EXPECT_EQ(s.notifications[0].text, std::string(99, 'a'));
}

TEST_F(E2eSessions, ServerCopyReplacesTheLocalCopyOfAnOwnMessage) {
    make_friend(BOB, "bob", bob);
    DmMessage local;
    local.conversation_id = 10;
    local.sender_id = OWN;
    local.sender_username = "alice";
    local.content = "sent";
    local.timestamp = 777;
    // The copy made at sending time has no message id yet. It goes into both the list and the
    // history, because the replacement is checked in both.
    s.append_dm_message(local);
    t.app.dm_history.store_message(local);
    // Same sender, text and time as the local copy, now with id 900. Own messages are sealed with
    // the same conversation key as the other side's, only with OWN in the associated data.
    s.pending_dm_messages.push_back(sealed(900, 10, OWN, "sent", bob_key(), 777));
    t.app.update_e2e_sessions();
    ASSERT_EQ(s.dm_messages[10].size(), 1u);
    EXPECT_EQ(s.dm_messages[10][0].message_id, 900u);
    const auto stored = t.app.dm_history.load_recent_messages(10, 10);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].message_id, 900u);
    EXPECT_EQ(s.dm_unread_counts[10], 0u);
}

TEST_F(E2eSessions, ReadPositionReportedOncePerNewestMessage) {
    make_friend(BOB, "bob", bob);
    s.open_dm_id = 10;
    s.pending_dm_messages.push_back(sealed(40, 10, BOB, "a", bob_key()));
    t.app.update_e2e_sessions();
    // The second frame has nothing newer to report, so both frames together send one request.
    t.app.update_e2e_sessions();
    auto reads = sent<DmReadRequest>(MessageType::DmReadRequest);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].last_read_id, 40u);
    // The friends page covers the open conversation, so message 41 is held back from the read
    // position until the page is closed again.
    s.show_friends = true;
    s.pending_dm_messages.push_back(sealed(41, 10, BOB, "b", bob_key()));
    t.app.update_e2e_sessions();
    EXPECT_TRUE(sent<DmReadRequest>(MessageType::DmReadRequest).empty());
    s.show_friends = false;
    t.app.update_e2e_sessions();
    EXPECT_EQ(sent<DmReadRequest>(MessageType::DmReadRequest).size(), 1u);
}

TEST_F(E2eSessions, KeyRequestsForTheOpenConversationArePaced) {
    s.open_dm_id = 10;
    t.app.update_e2e_sessions();
    EXPECT_EQ(sent<PublicKeyRequest>(MessageType::PublicKeyRequest).size(), 1u);
    // One millisecond short of the 2000 ms pause, so the request is not repeated.
    t.advance(1999);
    t.app.update_e2e_sessions();
    EXPECT_TRUE(sent<PublicKeyRequest>(MessageType::PublicKeyRequest).empty());
    s.open_dm_id = 11;  // another conversation asks at once
    t.app.update_e2e_sessions();
    auto asked = sent<PublicKeyRequest>(MessageType::PublicKeyRequest);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].user_id, CAROL);
    // Counted from the request for CAROL, which was sent on the switch to conversation 11.
    t.advance(2001);
    t.app.update_e2e_sessions();
    EXPECT_EQ(sent<PublicKeyRequest>(MessageType::PublicKeyRequest).size(), 1u);
    // Queued requests: not for the own user, 0, or a known key.
    s.user_keys[BOB] = bob.public_key;
    s.public_key_requests = {0, OWN, BOB, 9};
    // With no conversation open, the requests counted below can come only from the queue.
    s.open_dm_id = 0;
    t.app.update_e2e_sessions();
    asked = sent<PublicKeyRequest>(MessageType::PublicKeyRequest);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].user_id, 9u);
    // The skipped entries are removed as well, not kept for a later frame.
    EXPECT_TRUE(s.public_key_requests.empty());
}

TEST_F(E2eSessions, DerivedSessionsAreAnnouncedInListOrder) {
    // The member names hold only alice, so the other side has no name to show and its toast ends
    // without one.
    s.dm_conversations.push_back(DmConversation{12, {OWN, 4}, {"alice"}, false, {}, 0, false});
    // Carol is added before bob, yet the toasts expect bob first: the order follows the
    // conversation list and not the friend list.
    make_friend(CAROL, "carol", carol);
    make_friend(BOB, "bob", bob);
    // This key comes from the table of user keys and not from a friend entry; either source is
    // enough to derive a conversation key.
    s.user_keys[4] = generate_x25519_key_pair().public_key;
    t.app.update_e2e_sessions();
    ASSERT_EQ(s.toasts.size(), 3u);
    EXPECT_EQ(s.toasts[0].text, "E2E encryption established with bob");
    EXPECT_EQ(s.toasts[1].text, "E2E encryption established with carol");
    EXPECT_EQ(s.toasts[2].text, "E2E encryption established");
    EXPECT_EQ(s.dm_keys[10], derive_direct_message_key(bob.private_key, own.public_key));
    // Nothing new the next frame.
    t.app.update_e2e_sessions();
    EXPECT_EQ(s.toasts.size(), 3u);
    // No key is derived without the own identity key.
    AppState fresh;
    // Conversations and friends are copied but the identity keys are left out, so the missing own
    // key is the only reason for the empty result.
    fresh.dm_conversations = s.dm_conversations;
    fresh.friends = s.friends;
    EXPECT_TRUE(make_dm_conversation_key(fresh, fresh.dm_conversations[0]).empty());
}

TEST_F(E2eSessions, ChannelKeysAndPacedOwnerRequests) {
    const std::vector<uint8_t> channel_key(32, 0x5C);
    ChannelInfo known, unknown, ownerless, unwrapped;
    known.id = 1;
    known.owner_id = BOB;
    known.wrapped_key = wrap_group_key(channel_key, bob.private_key, own.public_key);
    unknown.id = 2;
    unknown.owner_id = 8;
    unknown.wrapped_key = {1, 2, 3};
    ownerless.id = 3;
    ownerless.wrapped_key = {1, 2, 3};
    unwrapped.id = 4;
    unwrapped.owner_id = BOB;
    s.channels = {known, unknown, ownerless, unwrapped};
    s.user_keys[BOB] = bob.public_key;
    // Channel 1 has a known owner and opens. Channel 2 waits for the key of owner 8. Channel 3 has
    // no owner set, 4 has no wrapped key and 5 is not in the channel list; these three leave the
    // queue, since asking for a key would not help them.
    s.channels_needing_key = {1, 2, 3, 4, 5};
    t.app.update_e2e_sessions();
    EXPECT_EQ(s.channel_keys[1], channel_key);
    EXPECT_EQ(s.channels_needing_key, (std::vector<uint32_t>{2}));
    EXPECT_EQ(sent<PublicKeyRequest>(MessageType::PublicKeyRequest).size(), 1u);
    // The owner is not asked again every frame, only once the 2000 ms have passed.
    for (int i = 0; i < 5; ++i) {
        // Five steps of 300 ms make 1500, still inside the pause. The 600 ms after the loop bring
        // it to 2100, and the request goes out again.
        t.advance(300);
        t.app.update_e2e_sessions();
    }
    EXPECT_TRUE(sent<PublicKeyRequest>(MessageType::PublicKeyRequest).empty());
    t.advance(600);
    t.app.update_e2e_sessions();
    EXPECT_EQ(sent<PublicKeyRequest>(MessageType::PublicKeyRequest).size(), 1u);
    EXPECT_EQ(s.channels_needing_key, (std::vector<uint32_t>{2}));

    // The owner's own copy (after a restart) opens with her own identity key; nobody is asked.
    ChannelInfo owned;
    owned.id = 6;
    owned.owner_id = OWN;
    owned.is_encrypted = true;
    // Wrapped by alice for herself, with her private and her public key, so no other person's key
    // is needed to open it.
    owned.wrapped_key = wrap_group_key(channel_key, own.private_key, own.public_key);
    s.channels.push_back(owned);
    s.channels_needing_key = {6};
    t.app.update_e2e_sessions();
    EXPECT_EQ(s.channel_keys[6], channel_key);
    EXPECT_TRUE(s.channels_needing_key.empty());
    EXPECT_TRUE(sent<PublicKeyRequest>(MessageType::PublicKeyRequest).empty());
}

// Bob starts again on a new device: his messages are sealed with a key made from his new identity
// key, which alice's client does not use yet.
TEST_F(E2eSessions, AMessageThatDoesNotOpenAsksForTheSendersKeyAtMostEveryFewSeconds) {
    make_friend(BOB, "bob", bob);
    make_friend(CAROL, "carol", carol);
    const KeyPair bob_new = generate_x25519_key_pair();
    // Sealed with bob's new key while the friend entry still holds the old one, so the client has
    // a key for the conversation but the wrong one.
    const auto new_key = derive_direct_message_key(bob_new.private_key, own.public_key);
    s.pending_dm_messages.push_back(sealed(60, 10, BOB, "from the new device", new_key));
    s.pending_dm_messages.push_back(sealed(61, 10, BOB, "again", new_key));
    t.app.update_e2e_sessions();
    auto fs = frames();
    EXPECT_EQ(count(fs, MessageType::DmAckRequest), 2u) << "delivery is still acknowledged";
    std::vector<uint32_t> asked;
    for (const auto& f : fs)
        if (f.type == to_u16(MessageType::PublicKeyRequest)) asked.push_back(TestApp::decode<PublicKeyRequest>(f).user_id);
    EXPECT_EQ(asked, std::vector<uint32_t>{BOB}) << "one request for two failures";
    EXPECT_EQ(s.dm_messages[10].back().content, "[decryption failed]");

    struct Row {
        const char* what;
        int64_t after_ms;
        uint32_t sender;
        uint64_t conversation;
        bool opens;
        size_t requests;
    };
    // The clock runs on from row to row. At 4000 ms after the first request bob is still not asked
    // for again; the next two rows bring the clock to 6000, and there he is. Carol's request in
    // between shows that the pause is kept per sender. The rows therefore depend on their order.
    const Row rows[] = {
        {"bob again within the pause", 4000, BOB, 10, false, 0},
        {"carol is asked for on her own", 0, CAROL, 11, false, 1},
        {"a message that opens asks nothing", 2000, BOB, 10, true, 0},
        {"bob again after the pause", 0, BOB, 10, false, 1},
        {"an own message that does not open", 6000, OWN, 10, false, 0},
    };
    uint64_t id = 70;
    for (const Row& r : rows) {
        t.advance(r.after_ms);
        // An own message belongs to the conversation with bob, so OWN falls under bob's keys here.
        const KeyPair& peer = r.sender == CAROL ? carol : bob;
        const auto key = r.opens ? derive_direct_message_key(peer.private_key, own.public_key) : new_key;
        s.pending_dm_messages.push_back(sealed(++id, r.conversation, r.sender, "x", key));
        t.app.update_e2e_sessions();
        const auto asked_now = sent<PublicKeyRequest>(MessageType::PublicKeyRequest);
        EXPECT_EQ(asked_now.size(), r.requests) << r.what;
        if (!asked_now.empty()) {
            EXPECT_EQ(asked_now[0].user_id, r.sender) << r.what;
        }
    }
}

// The changed key comes back, is held as pending until alice accepts it, and then the messages of
// the gap open: on screen, in the notification list, in reply previews and in the history.
TEST_F(E2eSessions, SealedMessagesOpenOnceTheSendersNewKeyIsAccepted) {
    // Pinning has to be on, or the new key would be taken into use as soon as it arrives and there
    // would be nothing to accept.
    s.adv_pin_dm_keys = true;
    make_friend(BOB, "bob", bob);
    // Pins the old key first, so that the new one counts as a change and not as a first sight of
    // bob.
    s.dm_key_pins.check_and_pin(BOB, bob.public_key, 0);
    const KeyPair bob_new = generate_x25519_key_pair();
    const auto new_key = derive_direct_message_key(bob_new.private_key, own.public_key);
    DmMessageBroadcast first = sealed(80, 10, BOB, "new laptop, same bob", new_key, 1000);
    MessageAttachment photo;
    photo.media_id = 555;
    photo.is_encrypted = true;
    // An encrypted attachment gets its media key from the message it came with, so the key may be
    // known only once that message has opened.
    first.attachments.push_back(photo);
    DmMessageBroadcast reply = sealed(81, 10, BOB, "did you get it?", new_key, 1001);
    reply.reply_to_id = 80;
    s.pending_dm_messages = {first, reply};
    t.app.update_e2e_sessions();
    ASSERT_EQ(s.dm_messages[10].size(), 2u);
    // The reply preview is copied from message 80, so it shows the placeholder too and has to be
    // rewritten when 80 opens.
    EXPECT_EQ(s.dm_messages[10][1].reply_text, "[decryption failed]");
    EXPECT_EQ(s.media_cache.media_key(555), nullptr) << "no key from a box that did not open";
    EXPECT_EQ(count(frames(), MessageType::DmAckRequest), 2u);

    // The server answers with bob's new key: pinned as a change waiting for alice, not used yet.
    ByteWriter w;
    PublicKeyResponse{BOB, bob_new.public_key}.encode(w);
    s.handle_message(to_u16(MessageType::PublicKeyResponse), w.buffer.data(), w.buffer.size());
    t.app.update_e2e_sessions();
    // Fatal on purpose: the next line dereferences the result, which is null for a user without a
    // pin.
    ASSERT_NE(s.dm_key_pins.find(BOB), nullptr);
    EXPECT_EQ(s.dm_key_pins.find(BOB)->new_key, bob_new.public_key);
    EXPECT_EQ(s.dm_messages[10][0].content, "[decryption failed]");

    s.accept_changed_key(BOB);
    t.app.update_e2e_sessions();
    EXPECT_EQ(s.dm_messages[10][0].content, "new laptop, same bob");
    EXPECT_EQ(s.dm_messages[10][1].content, "did you get it?");
    EXPECT_EQ(s.dm_messages[10][1].reply_text, "new laptop, same bob");
    ASSERT_NE(s.media_cache.media_key(555), nullptr);
    // The photo's key is the new conversation key, the one that opened its message.
    EXPECT_EQ(*s.media_cache.media_key(555), new_key);
    ASSERT_EQ(s.notifications.size(), 2u);
    EXPECT_EQ(s.notifications[0].text, "new laptop, same bob");
    const auto stored = t.app.dm_history.load_recent_messages(10, 10);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].content, "new laptop, same bob");
    EXPECT_EQ(stored[1].content, "did you get it?");
    // Once opened, the sealed copies are dropped, so a later key change has nothing left to try
    // again.
    EXPECT_TRUE(s.sealed_dm_messages.empty());
    EXPECT_EQ(count(frames(), MessageType::DmAckRequest), 0u) << "acknowledged once, on arrival";
}

// Only the delivery acknowledgement goes for a message that did not open; the read position stops
// below it until a message from the other side opens above it.
TEST_F(E2eSessions, AMessageThatDidNotOpenIsNeverReportedRead) {
    make_friend(BOB, "bob", bob);
    s.open_dm_id = 10;
    const auto key = bob_key();
    // A key that belongs to nobody here; a message sealed with it cannot open under the
    // conversation key.
    const auto stale = std::vector<uint8_t>(32, 0x13);
    struct Row {
        const char* what;
        uint64_t id;
        uint32_t sender;
        bool opens;
        const char* text;
        uint64_t read;  // the read position sent, 0 for none
    };
    // The rows build on each other. After 91 fails, the position stays at 90 even when the own
    // message 92 opens above it, and 93 from bob then carries it past 91. The last row has the
    // placeholder as its real text and still counts as read.
    const Row rows[] = {
        {"an opened message is read", 90, BOB, true, "text", 90},
        {"one that did not open is not", 91, BOB, false, "text", 0},
        {"an own reply does not carry the position past it", 92, OWN, true, "text", 0},
        {"a later message that opens is read", 93, BOB, true, "text", 93},
        // Whether a message opened is its mark, not what it says.
        {"an opened message that says the placeholder is read", 94, BOB, true, "[decryption failed]", 94},
    };
    for (const Row& r : rows) {
        s.pending_dm_messages.push_back(sealed(r.id, 10, r.sender, r.text, r.opens ? key : stale, 1000 + r.id));
        t.app.update_e2e_sessions();
        auto fs = frames();
        EXPECT_EQ(count(fs, MessageType::DmAckRequest), 1u) << r.what;
        std::vector<uint64_t> reads;
        for (const auto& f : fs)
            if (f.type == to_u16(MessageType::DmReadRequest))
                reads.push_back(TestApp::decode<DmReadRequest>(f).last_read_id);
        // Comparing whole lists checks the number of reports together with the position: a second
        // report in the same frame would fail as well.
        EXPECT_EQ(reads, r.read ? std::vector<uint64_t>{r.read} : std::vector<uint64_t>{}) << r.what;
    }
}

TEST_F(E2eSessions, ThreadMessages) {
    const auto key = bob_key();
    // The key is set directly, so no friend entry or derivation is needed for this test.
    s.dm_keys[10] = key;
    // Thread 70 is the one on screen, and the list of thread messages is checked for this thread
    // alone.
    s.open_dm_thread_id = 70;
    auto thread_msg = [&](uint64_t id, uint64_t thread, uint32_t author, const std::string& text,
                          const std::vector<uint8_t>& with) {
        DmThreadMessageBroadcast m;
        m.thread_id = thread;
        m.conversation_id = 10;
        m.message_id = id;
        m.author_id = author;
        m.author_name = "x";
        m.encrypted_text = aead_seal(with, bytes(text), dm_message_aad(10, author));
        m.timestamp = 5;
        m.extra_a = 99;
        return m;
    };
    DmThreadMessage local;
    local.thread_id = 70;
    local.author_id = OWN;
    local.text = "mine";
    s.dm_thread_messages.push_back(local);
    // Four messages come in and the list ends with two. Message 1 is queued twice and added once,
    // 2 belongs to thread 71 and is not added, and 3 takes the place of the local copy with the
    // same text and author.
    s.pending_dm_thread_messages = {thread_msg(1, 70, BOB, "one", key), thread_msg(1, 70, BOB, "one", key),
                                    thread_msg(2, 71, BOB, "other thread", key),
                                    thread_msg(3, 70, OWN, "mine", key)};
    t.app.update_e2e_sessions();
    ASSERT_EQ(s.dm_thread_messages.size(), 2u);
    EXPECT_EQ(s.dm_thread_messages[0].message_id, 3u);  // the local copy, replaced in place
    EXPECT_EQ(s.dm_thread_messages[1].text, "one");
    EXPECT_EQ(s.dm_thread_messages[1].extra, 99u);
    EXPECT_TRUE(s.pending_dm_thread_messages.empty());

    // Sealed with a key the client does not have yet: it waits, and is not retried with the same key,
    // but opens as soon as the conversation's key changes.
    const std::vector<uint8_t> new_key(32, 0x42);
    s.pending_dm_thread_messages = {thread_msg(4, 70, BOB, "rekeyed", new_key)};
    t.app.update_e2e_sessions();
    ASSERT_EQ(s.pending_dm_thread_messages.size(), 1u);
    // The key that failed is remembered under the message id. As long as the conversation still
    // has that same key the message is passed over, and a different key is the signal to try
    // again.
    EXPECT_EQ(t.app.failed_thread_keys.at(4), key);
    t.app.update_e2e_sessions();
    EXPECT_EQ(s.pending_dm_thread_messages.size(), 1u);
    s.dm_keys[10] = new_key;
    t.app.update_e2e_sessions();
    EXPECT_TRUE(s.pending_dm_thread_messages.empty());
    EXPECT_EQ(s.dm_thread_messages.back().text, "rekeyed");
    // The entry goes away with the message it belonged to.
    EXPECT_TRUE(t.app.failed_thread_keys.empty());
}

TEST_F(E2eSessions, ConversationListIsMirroredAndOwnGroupKeysKept) {
    s.dm_conversations_changed = true;
    const std::vector<uint8_t> group_key(32, 0x77);
    // The new group's key is filed under the invited members, without OWN, because the
    // conversation has no id yet. The answer below lists the own id too and still has to find this
    // entry.
    s.pending_dm_keys.push_back({{BOB, CAROL}, group_key});
    ByteWriter w;
    OpenDmResponse answer;
    answer.success = true;
    answer.conversation_id = 30;
    answer.member_ids = {OWN, BOB, CAROL};
    answer.encode(w);
    s.handle_message(to_u16(MessageType::OpenDmResponse), w.buffer.data(), w.buffer.size());
    t.app.update_e2e_sessions();
    EXPECT_FALSE(s.dm_conversations_changed);
    EXPECT_EQ(t.app.dm_history.load_conversations().size(), 3u);  // two listed + the kept group key
    const auto kept = t.app.dm_history.load_own_group_keys();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].first, 30u);
    EXPECT_NE(kept[0].second, group_key);  // sealed, never the key itself
    if (have_python_cryptography()) {
        // The wrapped copy opens with alice's own key pair alone, which is how she gets the group
        // key back later.
        EXPECT_EQ(reference("unwrap " + hex(kept[0].second) + " " + hex(own.private_key) + " " + hex(own.public_key)),
                  hex(group_key));
    }

    // After a restart the creator's group still opens with the key it made, not a two-person key.
    AppState restarted;
    restarted.own_user_id = OWN;
    restarted.identity_keys = own;
    // Bob's key is provided so that a two-person key could be derived; without it the check below
    // would pass for the wrong reason.
    restarted.user_keys[BOB] = bob.public_key;
    restarted.dm_conversations.push_back(DmConversation{30, {OWN, BOB, CAROL}, {"a", "b", "c"}, true, {}, OWN, false});
    restore_own_group_keys(restarted, t.app.dm_history);
    EXPECT_EQ(dm_conversation_key(restarted, 30), group_key);
    // With the restored key gone the group has no key at all. Falling back to a key shared with
    // bob would seal messages that carol cannot open.
    restarted.dm_keys.clear();
    EXPECT_TRUE(dm_conversation_key(restarted, 30).empty());
}

// A message in the open conversation while the user is away from the window (unfocused or hidden)
// counts, is listed and sounds as in any other conversation, and is reported read only once the
// window is back.
TEST_F(E2eSessions, MessageInTheOpenConversationWhileAwayAlertsAndIsReportedReadOnReturn) {
    make_friend(BOB, "bob", bob);
    t.app.config.notification_sounds = true;
    s.open_dm_id = 10;
    // The conversation is still the open one; only the window is out of view. This alone turns a
    // message that would count as read into an unread one.
    s.window_in_view = false;
    s.pending_dm_messages.push_back(sealed(60, 10, BOB, "are you there?", bob_key()));
    t.app.update_e2e_sessions();
    EXPECT_EQ(s.dm_unread_counts[10], 1u);
    ASSERT_EQ(s.notifications.size(), 1u);
    EXPECT_EQ(s.notifications[0].dm_message_id, 60u);
    EXPECT_EQ(t.tones, std::vector<int>{0});
    EXPECT_TRUE(sent<DmReadRequest>(MessageType::DmReadRequest).empty()) << "not read while away";

    s.window_in_view = true;
    // No new message arrives in this frame, so the report comes from the return of the window.
    t.app.update_e2e_sessions();
    const auto reads = sent<DmReadRequest>(MessageType::DmReadRequest);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].last_read_id, 60u);
}

// A message whose sealed copy is no longer kept still never opened: the read position of its
// conversation stops below it, whether the store dropped the copy to make room for later failures
// or the message was restored, as stored, after a restart.
TEST_F(E2eSessions, AMessageThatNeverOpenedIsNotReportedReadOnceItsSealedCopyIsGone) {
    make_friend(BOB, "bob", bob);
    make_friend(CAROL, "carol", carol);
    const auto stale = std::vector<uint8_t>(32, 0x13);
    // Both cases end with a failed message on screen and no sealed copy of it, reached in two
    // ways. The read position therefore cannot rely on the sealed store to know that the message
    // never opened.
    const struct {
        const char* what;
        bool restart;
    } cases[] = {{"restored from the history", true}, {"dropped from the full store", false}};
    uint64_t id = 1000;
    for (const auto& c : cases) {
        s.dm_messages.clear();
        // The record of what was reported is cleared as well, so the second case starts without
        // the position sent in the first.
        s.dm_read_reported.clear();
        s.dm_read_checked.clear();
        s.sealed_dm_messages.clear();
        // No conversation is open while the case is set up, so no read position goes out before
        // the sealed copy is gone.
        s.open_dm_id = 0;
        // The message that opens has the lower id: 1001 before 1002 in the first case, 1003 before
        // 1004 in the second. The position expected at the end is the lower one.
        const uint64_t opened = ++id, failed = ++id;
        s.pending_dm_messages = {sealed(opened, 10, BOB, "hi", bob_key(), 1), sealed(failed, 10, BOB, "x", stale, 2)};
        t.app.update_e2e_sessions();
        ASSERT_EQ(s.dm_messages[10].back().content, "[decryption failed]") << c.what;
        if (c.restart) {
            s.dm_messages.clear();
            s.sealed_dm_messages.clear();
            // Only the stored rows are loaded back, not the sealed copies, so the mark of the
            // unopened message has to come from the history itself.
            for (const DmMessage& m : t.app.dm_history.load_recent_messages(10, 50)) s.append_dm_message(m);
            ASSERT_EQ(s.dm_messages[10].size(), 2u) << c.what;
        } else {
            // Carol's messages that do not open fill the store and push bob's out of it.
            for (size_t i = 0; i < MAX_SEALED_DM_MESSAGES; ++i)
                s.pending_dm_messages.push_back(sealed(++id, 11, CAROL, "y", stale, 3));
            t.app.update_e2e_sessions();
            ASSERT_EQ(s.sealed_dm_messages.size(), MAX_SEALED_DM_MESSAGES) << c.what;
            // The store is full and its oldest entry is carol's, which proves that bob's message
            // was the one pushed out.
            ASSERT_EQ(s.sealed_dm_messages.front().message.conversation_id, 11u) << c.what;
        }
        frames();
        s.open_dm_id = 10;
        // Several frames, so that a position creeping upwards or a repeated report would show up
        // as more than one request.
        for (int frame = 0; frame < 3; ++frame) t.app.update_e2e_sessions();
        const auto reads = sent<DmReadRequest>(MessageType::DmReadRequest);
        ASSERT_EQ(reads.size(), 1u) << c.what;
        EXPECT_EQ(reads[0].last_read_id, opened) << c.what;
    }
}

// Messages that do not open are kept within a byte budget as well as a count: the oldest go first,
// and one larger than the whole budget is not kept (it still shows, and is never reported read).
TEST_F(E2eSessions, TheSealedStoreKeepsWithinItsByteBudget) {
    make_friend(BOB, "bob", bob);
    // Two fifths of the budget, so two of these fit and the third goes over it.
    const size_t big = MAX_SEALED_DM_BYTES / 5 * 2;
    const struct {
        const char* what;
        uint64_t id;
        size_t bytes;
        // The ids expected in the store after this row, oldest first. The rows share one store, so
        // each list continues from the one before.
        std::vector<uint64_t> kept;
    } rows[] = {
        {"two fifths", 1, big, {1}},
        {"four fifths", 2, big, {1, 2}},
        {"six fifths: the first goes", 3, big, {2, 3}},
        {"a small one fits beside them", 4, 100, {2, 3, 4}},
        {"one over the whole budget is not kept", 5, MAX_SEALED_DM_BYTES + 1, {2, 3, 4}},
    };
    for (const auto& r : rows) {
        DmMessageBroadcast m = sealed(r.id, 10, BOB, "", {}, static_cast<int64_t>(r.id));
        // Filler bytes in place of a sealed box: it cannot open, and its size is exactly the one
        // the row asks for.
        m.ciphertext.assign(r.bytes, 0x5C);
        s.pending_dm_messages.push_back(std::move(m));
        t.app.update_e2e_sessions();
        std::vector<uint64_t> kept, boxed;
        for (const SealedDmMessage& k : s.sealed_dm_messages) kept.push_back(k.message.message_id);
        EXPECT_EQ(kept, r.kept) << r.what;
        // The history keeps the same boxes, so that the next login takes back what this one held.
        for (const DmMessageBroadcast& m : t.app.dm_history.load_sealed_messages()) boxed.push_back(m.message_id);
        // The last row matters most here: the message that is too large leaves 2, 3 and 4 in place
        // instead of pushing them out for something that cannot fit.
        EXPECT_EQ(boxed, r.kept) << r.what;
        EXPECT_EQ(s.dm_messages[10].back().content, "[decryption failed]") << r.what;
    }
    frames();
    s.open_dm_id = 10;
    t.app.update_e2e_sessions();
    // None of bob's messages opened, so there is no position to report even with the conversation
    // on screen.
    EXPECT_TRUE(sent<DmReadRequest>(MessageType::DmReadRequest).empty());
}

// With pinning off, bob's (and carol's) new key replaces the one in use however it comes: in the
// answer to the key request, or first in a friend list (after which the answer brings no change).
// The two-person conversation key follows it, the sealed messages open and the next ones open
// without asking.
TEST_F(E2eSessions, WithoutPinningARenewedKeyOpensTheSealedMessagesAndTheNextOnes) {
    // Relies on pinning being off by default and stops the test if that changes, since a renewed
    // key would then wait to be accepted.
    ASSERT_FALSE(s.adv_pin_dm_keys);
    make_friend(BOB, "bob", bob);
    make_friend(CAROL, "carol", carol);
    const struct {
        const char* what;
        uint32_t peer;
        uint64_t conversation;
        bool friend_list_first;
    } ways[] = {{"the key answer", BOB, 10, false}, {"a friend list, then the key answer", CAROL, 11, true}};
    uint64_t id = 40;
    for (const auto& w : ways) {
        s.open_dm_id = w.conversation;
        const KeyPair renewed = generate_x25519_key_pair();
        const auto new_key = derive_direct_message_key(renewed.private_key, own.public_key);
        const uint64_t first = ++id;
        s.pending_dm_messages.push_back(sealed(first, w.conversation, w.peer, "my new laptop", new_key));
        t.app.update_e2e_sessions();
        ASSERT_TRUE(s.dm_messages[w.conversation].back().unopened) << w.what;
        // The old key is known, so the request comes from the failed opening and not from a
        // missing key. Each round uses a different person, which keeps the pause of the first from
        // holding back the second.
        ASSERT_EQ(sent<PublicKeyRequest>(MessageType::PublicKeyRequest).size(), 1u) << w.what;

        if (w.friend_list_first) {
            FriendListResponse list;
            // Starts from the current friends and changes one key, so the other person's key stays
            // as it is.
            list.friends = s.friends;
            for (FriendInfo& f : list.friends)
                if (f.user_id == w.peer) f.public_key = renewed.public_key;
            ByteWriter fw;
            list.encode(fw);
            s.handle_message(to_u16(MessageType::FriendListResponse), fw.buffer.data(), fw.buffer.size());
            t.app.update_e2e_sessions();
            // The message has to open on the friend list alone, before the key answer that follows
            // with the same key.
            EXPECT_EQ(s.dm_messages[w.conversation].back().content, "my new laptop") << w.what;
        }
        ByteWriter kw;
        PublicKeyResponse{w.peer, renewed.public_key}.encode(kw);
        s.handle_message(to_u16(MessageType::PublicKeyResponse), kw.buffer.data(), kw.buffer.size());
        t.app.update_e2e_sessions();
        EXPECT_EQ(s.dm_keys[w.conversation], new_key) << w.what;
        EXPECT_EQ(s.dm_messages[w.conversation].back().content, "my new laptop") << w.what;
        EXPECT_FALSE(s.dm_messages[w.conversation].back().unopened) << w.what;
        EXPECT_TRUE(s.sealed_dm_messages.empty()) << w.what;
        // The history row has to follow as well; otherwise the placeholder and its mark would come
        // back after a restart.
        const DmMessage row = t.app.dm_history.load_recent_messages(w.conversation, 10).back();
        EXPECT_EQ(row.content, "my new laptop") << w.what;
        EXPECT_FALSE(row.unopened) << w.what;

        // After this wait a request would be allowed again, so finding none below means that none
        // was needed, not that the pause held it back.
        t.advance(10000);  // past the pause between key requests
        const uint64_t next = ++id;
        s.pending_dm_messages.push_back(sealed(next, w.conversation, w.peer, "and this one?", new_key));
        t.app.update_e2e_sessions();
        EXPECT_EQ(s.dm_messages[w.conversation].back().content, "and this one?") << w.what;
        const auto fs = frames();
        EXPECT_EQ(count(fs, MessageType::PublicKeyRequest), 0u) << w.what;
        // Stays 0 when no report was sent, which can never equal the id of the new message, so a
        // missing report fails the check too.
        uint64_t read = 0;
        for (const auto& f : fs)
            if (f.type == to_u16(MessageType::DmReadRequest)) read = TestApp::decode<DmReadRequest>(f).last_read_id;
        EXPECT_EQ(read, next) << w.what;
    }
}

}  // namespace
}  // namespace zenth::client::test
