// Signed messages through the test server: the signature blocks of messages and edits arrive as they
// were sent, and each message fault changes exactly one message in the way a tampering server would.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "shared/crypto/keys.hpp"
#include "shared/crypto/message_signature.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {
namespace {

using namespace std::chrono_literals;

// Sends signed messages from alice through the server to bob and compares what arrives with what
// was signed. Signer builds a request whose signature covers channel, author, time, text and file
// digests; the fixture logs both users in, gives Signer alice's id and hands back what bob
// receives. The fault test arms a fault before the message it is meant for, then sends another
// message to see that the fault is spent. The last test uses a server of its own, with users whose
// names look alike.
struct Signer {
    KeyPair keys = generate_ed25519_key_pair();
    uint32_t author = 0;

    // Signing comes last because the signature covers the time and digests filled in before it.
    // The fourth payload argument is 0 for a new message, where an edit puts the message id.
    SendMessageRequest message(uint32_t channel, const std::string& text, const std::vector<uint64_t>& files = {}) {
        SendMessageRequest req;
        req.channel_id = channel;
        req.text = text;
        req.attachment_ids = files;
        std::vector<uint8_t> digests;
        // Each file id gives 32 bytes of its lowest byte, in attachment order: {41, 42} gives 64
        // bytes, 32 of 0x29 and then 32 of 0x2A. Ids 256 apart would get the same digest.
        for (uint64_t id : files) digests.insert(digests.end(), 32, static_cast<uint8_t>(id));
        req.signature.signed_at = wall_ms();
        req.signature.signing_key = keys.public_key;
        req.signature.file_hashes = digests;
        req.signature.signature = ed25519_sign(
            keys.private_key,
            build_message_signature_payload(channel, author, 0, 0, req.signature.signed_at, text, digests));
        return req;
    }
};

struct SigningServer : ::testing::Test {
    TestServer server{[] {
        ServerOptions o;
        o.users = {TestUser("alice", "alicepass1"), TestUser("bob", "bobpass123")};
        o.channels = 1;
        return o;
    }()};
    RawClient alice, bob;
    Signer signer;
    uint32_t general = 0;

    void SetUp() override {
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(connect_and_log_in(alice, server.port(), "alice", "alicepass1"));
        ASSERT_TRUE(connect_and_log_in(bob, server.port(), "bob", "bobpass123"));
        // Has to be set before signer.message is called, because the author id is part of the
        // signed payload; otherwise the signature would be made for author 0.
        signer.author = *server.user_id("alice");
        general = server.channels().front().id;
    }

    // What bob receives when alice sends this.
    TextMessageBroadcast relayed(const SendMessageRequest& req) {
        EXPECT_TRUE(alice.send(MSG(SendMessageRequest), payload_of(req)));
        auto frame = bob.wait_for(MSG(TextMessageBroadcast), 5s);
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value. After a timeout the failure is recorded and the caller goes on with an empty
        // broadcast.
        EXPECT_TRUE(frame);
        return frame ? decoded<TextMessageBroadcast>(*frame) : TextMessageBroadcast{};
    }
};

TEST_F(SigningServer, SignedMessagesAndEditsArriveIntact) {
    const SendMessageRequest req = signer.message(general, "signed text", {41, 42});
    const TextMessageBroadcast m = relayed(req);
    EXPECT_EQ(m.signature, req.signature);
    EXPECT_EQ(m.attachments.size(), 2u);
    EXPECT_TRUE(verify_message_signature(m));

    EditMessageRequest edit;
    edit.channel_id = general;
    edit.message_id = m.message_id;
    edit.text = "edited text";
    edit.signature.signed_at = wall_ms();
    edit.signature.signing_key = signer.keys.public_key;
    edit.signature.file_hashes = req.signature.file_hashes;
    // The payload names the message being edited, so this signature differs from one for a new
    // message with the same text. It also covers the digests carried over from the original
    // request.
    edit.signature.signature = ed25519_sign(
        signer.keys.private_key, build_message_signature_payload(general, signer.author, 0, m.message_id,
                                                                 edit.signature.signed_at, edit.text,
                                                                 edit.signature.file_hashes));
    ASSERT_TRUE(alice.send(MSG(EditMessageRequest), payload_of(edit)));
    auto note = bob.wait_for(MSG(MessageEditedBroadcast), 5s);
    ASSERT_TRUE(note);
    EXPECT_EQ(decoded<MessageEditedBroadcast>(*note).signature, edit.signature);
    // The stored message, as history gives it, carries the edit's block and still verifies.
    const TextMessageBroadcast stored = server.channel_messages(general).back();
    EXPECT_EQ(stored.signature, edit.signature);
    EXPECT_TRUE(stored.edited);
    EXPECT_TRUE(verify_message_signature(stored));
}

TEST_F(SigningServer, EachFaultChangesOneMessage) {
    // The text.
    server.set_next_message_fault(MessageFault::ChangeText);
    TextMessageBroadcast m = relayed(signer.message(general, "pay 10"));
    EXPECT_NE(m.text, "pay 10");
    // The signature still covers "pay 10", so any other text under it must fail.
    EXPECT_FALSE(verify_message_signature(m));
    EXPECT_TRUE(verify_message_signature(relayed(signer.message(general, "pay 10")))) << "only once";

    // A file digest: a message without digests passes untouched, the next one with digests does not.
    server.set_next_message_fault(MessageFault::ChangeFileHash);
    EXPECT_TRUE(verify_message_signature(relayed(signer.message(general, "no files"))));
    const SendMessageRequest with_file = signer.message(general, "a file", {7});
    m = relayed(with_file);
    EXPECT_NE(m.signature.file_hashes, with_file.signature.file_hashes);
    EXPECT_FALSE(verify_message_signature(m));
    EXPECT_TRUE(verify_message_signature(relayed(signer.message(general, "a file", {7}))));

    // The time: 601 s between signing and the server's time, the signature intact.
    server.set_next_message_fault(MessageFault::TimeFarOff);
    m = relayed(signer.message(general, "late"));
    EXPECT_TRUE(verify_message_signature(m));
    // Both times are in milliseconds, and the server's lies before the signing time. The signature
    // still verifies because the payload holds signed_at but not the server's timestamp.
    EXPECT_EQ(m.signature.signed_at - m.timestamp, 601000);
    m = relayed(signer.message(general, "on time"));
    EXPECT_LT(std::llabs(m.timestamp - m.signature.signed_at), 60000);
}

TEST(SigningServerUsers, LookalikeUsersLogInAndAreListed) {
    ServerOptions o;
    o.users = lookalike_users();
    TestServer server(o);
    ASSERT_TRUE(server.start());
    RawClient flight, imitation;
    ASSERT_TRUE(connect_and_log_in(flight, server.port(), "Flight", "Flightpass1"));
    ASSERT_TRUE(connect_and_log_in(imitation, server.port(), "FIight", "FIightpass1"));
    // The bytes D0 B0 are the UTF-8 form of the Cyrillic letter that looks like a Latin "a", so
    // this name and the next are different users.
    ASSERT_TRUE(server.user_id("S\xd0\xb0sha"));
    ASSERT_TRUE(server.user_id("Sasha"));
    // The second login's list names both.
    std::vector<std::string> names;
    // A list may arrive that does not yet name both users, so a second one is awaited if needed.
    // Names are cleared for each list, so the check sees one list and not a mixture.
    for (int i = 0; i < 2 && names.size() < 2; ++i) {
        auto list = imitation.wait_for(MSG(UserListBroadcast), 5s);
        ASSERT_TRUE(list);
        names.clear();
        for (const UserInfo& u : decoded<UserListBroadcast>(*list).users) names.push_back(u.username);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Flight", "FIight"}));
}

}  // namespace
}  // namespace zenth::peer
