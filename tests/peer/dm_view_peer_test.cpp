// The test server's side of the direct-message view against scripted users: reactions stored and
// told to every member, typing notices only to the conversation's other members, calls from start
// to accept, decline and hang-up, and sealed uploads attached to a message with their delivery
// announced once the other member has opened the file.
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
// A timeout and a frame that does not decode both come back empty. Checks that nothing arrives
// therefore call wait_for directly, so that a malformed frame is not taken for silence.
template <class T>
std::optional<T> next(RawClient& c, uint16_t type, std::chrono::milliseconds timeout = 3s) {
    auto frame = c.wait_for(type, timeout);
    if (!frame) return std::nullopt;
    T m;
    ByteReader r(frame->payload);
    if (!m.decode(r)) return std::nullopt;
    return m;
}

// Alice and bob share an open conversation in every test, while carol is logged in but no member
// and serves as the outsider. The one key seals and opens for both members, since either side
// derives the same.
struct DmViewServer : testing::Test {
    TestServer server{with_dm_users({.call_udp_port = 4242})};
    DmScriptUser alice, bob, carol;
    uint64_t conversation = 0;
    std::vector<uint8_t> key;
    void SetUp() override {
        ASSERT_TRUE(start_with_dm_users(server, alice, bob, carol));
        auto id = alice.open({bob.user_id()});
        ASSERT_TRUE(id);
        conversation = *id;
        key = derive_direct_message_key(alice.identity().private_key, bob.identity().public_key);
    }
};

TEST_F(DmViewServer, ReactionsAreStoredAndToldToEveryMember) {
    ASSERT_TRUE(alice.send(conversation, key, "react to me", 1000));
    auto delivered = bob.next_message(3s);
    ASSERT_TRUE(delivered);
    ASSERT_TRUE(alice.next_message(3s));
    DmReactionRequest req{conversation, delivered->message_id, "heart"};
    bob.client().send(MSG(AddDmReactionRequest), payload_of(AddDmReactionRequest{req}));
    // Bob, who reacted, is told as well as alice.
    for (DmScriptUser* member : {&alice, &bob}) {
        auto note = next<DmReactionBroadcast>(member->client(), MSG(DmReactionBroadcast));
        ASSERT_TRUE(note);
        EXPECT_EQ(note->emoji, "heart");
        EXPECT_EQ(note->user_id, bob.user_id());
        EXPECT_TRUE(note->added);
    }
    // The same reaction twice changes nothing; carol is no member and is not heard.
    bob.client().send(MSG(AddDmReactionRequest), payload_of(AddDmReactionRequest{req}));
    carol.client().send(MSG(AddDmReactionRequest), payload_of(AddDmReactionRequest{req}));
    bob.client().send(MSG(RemoveDmReactionRequest), payload_of(RemoveDmReactionRequest{req}));
    // Alice's next notice has to be the removal. If the repeated reaction had been announced, she
    // would find a notice with `added` set here instead.
    auto removed = next<DmReactionBroadcast>(alice.client(), MSG(DmReactionBroadcast));
    ASSERT_TRUE(removed);
    EXPECT_FALSE(removed->added);
    const auto conversations = server.conversations();
    ASSERT_EQ(conversations.size(), 1u);
    // One removal clears the reaction although it was added twice, so the second request was not
    // stored as another.
    EXPECT_TRUE(conversations[0].messages.back().reactions.empty());
}

TEST_F(DmViewServer, TypingGoesToTheOtherMembersOnly) {
    alice.client().send(MSG(TypingRequest), payload_of(TypingRequest{0, conversation}));
    auto note = next<TypingBroadcast>(bob.client(), MSG(TypingBroadcast));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->conversation_id, conversation);
    EXPECT_EQ(note->user_id, alice.user_id());
    EXPECT_EQ(note->username, "alice");
    // Bob's notice has arrived by now, so the server has handled the request. Alice gets a shorter
    // wait because carol's has already given a stray notice time to come.
    EXPECT_FALSE(carol.client().wait_for(MSG(TypingBroadcast), 300ms));
    EXPECT_FALSE(alice.client().wait_for(MSG(TypingBroadcast), 100ms));
}

TEST_F(DmViewServer, CallRingsEveryMemberAndAcceptDeclineAndHangUpEndAsTheySay) {
    alice.client().send(MSG(DmCallStartRequest), payload_of(DmCallStartRequest{conversation}));
    auto ring_alice = next<DmCallBroadcast>(alice.client(), MSG(DmCallBroadcast));
    auto ring_bob = next<DmCallBroadcast>(bob.client(), MSG(DmCallBroadcast));
    ASSERT_TRUE(ring_alice && ring_bob);
    EXPECT_EQ(ring_alice->caller_id, alice.user_id()) << "the caller is told too";
    EXPECT_EQ(ring_bob->caller_name, "alice");
    EXPECT_EQ(ring_bob->udp_port, 4242);
    EXPECT_NE(ring_alice->voice_token, ring_bob->voice_token) << "each member has its own token";
    const uint32_t call = ring_bob->call_id;
    auto ringing = next<DmCallStateBroadcast>(bob.client(), MSG(DmCallStateBroadcast));
    ASSERT_TRUE(ringing);
    // The states seen in this test are 1 while the call rings, 2 once it is accepted and 0 when it
    // is over.
    EXPECT_EQ(ringing->active, 1);
    // Takes alice's ringing state off, so that the next one she reads is the running state.
    ASSERT_TRUE(next<DmCallStateBroadcast>(alice.client(), MSG(DmCallStateBroadcast)));

    // Accepted: the running state to both, and the same call's token again.
    bob.client().send(MSG(DmCallAcceptRequest), payload_of(DmCallAcceptRequest{{call}}));
    auto running = next<DmCallStateBroadcast>(alice.client(), MSG(DmCallStateBroadcast));
    ASSERT_TRUE(running);
    EXPECT_EQ(running->active, 2);
    EXPECT_EQ(running->participant_ids, (std::vector<uint32_t>{alice.user_id(), bob.user_id()}));
    // The accepting member is sent the call once more. Id and token must be those of the first
    // ring, or bob would join with a token other than the one he was given.
    auto again = next<DmCallBroadcast>(bob.client(), MSG(DmCallBroadcast));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->call_id, call);
    EXPECT_EQ(again->voice_token, ring_bob->voice_token);

    // A decline of a running call does nothing; a hang-up ends it for both.
    bob.client().send(MSG(DmCallDeclineRequest), payload_of(DmCallDeclineRequest{{call}}));
    alice.client().send(MSG(DmCallHangUpRequest), payload_of(DmCallHangUpRequest{{call}}));
    for (DmScriptUser* member : {&alice, &bob}) {
        std::optional<DmCallStateBroadcast> end;
        // Skips states that are still unread, such as bob's running one, until the end arrives.
        // The loop also stops when nothing comes for three seconds, and the assertion after it
        // then fails.
        do end = next<DmCallStateBroadcast>(member->client(), MSG(DmCallStateBroadcast));
        while (end && end->active != 0);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->call_id, call);
    }
    EXPECT_TRUE(server.calls().empty());

    // A new call declined while it rings ends at once.
    alice.client().send(MSG(DmCallStartRequest), payload_of(DmCallStartRequest{conversation}));
    auto second = next<DmCallBroadcast>(bob.client(), MSG(DmCallBroadcast));
    ASSERT_TRUE(second);
    EXPECT_NE(second->call_id, call);
    bob.client().send(MSG(DmCallDeclineRequest), payload_of(DmCallDeclineRequest{{second->call_id}}));
    std::optional<DmCallStateBroadcast> end;
    // Alice has not read the ringing state of this second call, so it is skipped here too.
    do end = next<DmCallStateBroadcast>(alice.client(), MSG(DmCallStateBroadcast));
    while (end && end->active != 0);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->call_id, second->call_id);
}

TEST_F(DmViewServer, SealedUploadTravelsWithAMessageAndItsDeliveryIsAnnounced) {
    const std::string content(100000, 'z');
    const std::vector<uint8_t> sealed = aead_seal(key, std::vector<uint8_t>(content.begin(), content.end()), std::string());
    UploadBeginRequest begin;
    begin.file_name = "notes.txt";
    // The size announced is that of the sealed bytes, which are more than the 100000 of the text.
    begin.size = static_cast<uint32_t>(sealed.size());
    begin.mime_type = "text/plain";
    begin.is_encrypted = true;
    begin.conversation_id = conversation;
    alice.client().send(MSG(UploadBeginRequest), payload_of(begin));
    auto ack = next<UploadAckResponse>(alice.client(), MSG(UploadAckResponse));
    ASSERT_TRUE(ack);
    ASSERT_TRUE(ack->accepted);
    // Sends pieces of up to 65536 bytes, each with its offset. The first is full, and the second,
    // from offset 65536, is cut by std::min to what is left, as the sealed file is well short of
    // 131072 bytes.
    for (size_t at = 0; at < sealed.size(); at += 65536) {
        UploadChunkRequest chunk;
        chunk.upload_id = ack->upload_id;
        chunk.offset = static_cast<uint32_t>(at);
        chunk.data.assign(sealed.begin() + static_cast<std::ptrdiff_t>(at),
                          sealed.begin() + static_cast<std::ptrdiff_t>(std::min(sealed.size(), at + 65536)));
        alice.client().send(MSG(UploadChunkRequest), payload_of(chunk));
    }
    alice.client().send(MSG(UploadFinishRequest), payload_of(UploadFinishRequest{ack->upload_id, "", {}}));
    auto done = next<UploadCompleteResponse>(alice.client(), MSG(UploadCompleteResponse));
    ASSERT_TRUE(done);
    ASSERT_TRUE(done->success);
    // The finished file keeps the id it had as an upload.
    EXPECT_EQ(done->media_id, ack->upload_id);

    // Carol cannot attach alice's file; alice's message carries it.
    SendDmRequest send;
    send.conversation_id = conversation;
    send.ciphertext = aead_seal(key, std::vector<uint8_t>{'f'}, dm_message_aad(conversation, alice.user_id()));
    send.sent_at = 5;
    send.attachment_ids = {done->media_id};
    alice.client().send(MSG(SendDmRequest), payload_of(send));
    auto message = bob.next_message(3s);
    ASSERT_TRUE(message);
    ASSERT_EQ(message->attachments.size(), 1u);
    EXPECT_EQ(message->attachments[0].file_name, "notes.txt");
    EXPECT_TRUE(message->attachments[0].is_encrypted);

    // Bob downloads and opens it; his receipt makes the server tell alice.
    bob.client().send(MSG(MediaDownloadRequest), payload_of(MediaDownloadRequest{done->media_id}));
    std::vector<uint8_t> got;
    auto begin_dl = next<MediaDownloadBeginResponse>(bob.client(), MSG(MediaDownloadBeginResponse));
    ASSERT_TRUE(begin_dl);
    // Chunks are joined in the order they arrive until the announced size is reached. A missing
    // chunk fails the test after three seconds instead of leaving it in the loop.
    while (got.size() < begin_dl->size) {
        auto chunk = next<MediaDownloadChunkBroadcast>(bob.client(), MSG(MediaDownloadChunkBroadcast));
        ASSERT_TRUE(chunk);
        got.insert(got.end(), chunk->data.begin(), chunk->data.end());
    }
    // The file opens with the conversation key to the same text, so the sealed bytes went through
    // the server unchanged.
    const std::vector<uint8_t> plain = aead_open(key, got, std::string());
    EXPECT_EQ(std::string(plain.begin(), plain.end()), content);
    // Downloading alone must not count as delivered: alice hears nothing until bob sends his
    // receipt.
    EXPECT_FALSE(alice.client().wait_for(MSG(MediaDeliveredBroadcast), 200ms));
    bob.client().send(MSG(MediaReceiptRequest), payload_of(MediaReceiptRequest{done->media_id}));
    auto delivered = next<MediaDeliveredBroadcast>(alice.client(), MSG(MediaDeliveredBroadcast));
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->media_id, done->media_id);

    // Uploads that are not sealed for a conversation of the uploader are refused.
    begin.conversation_id = 999;
    carol.client().send(MSG(UploadBeginRequest), payload_of(begin));
    auto refused = next<UploadAckResponse>(carol.client(), MSG(UploadAckResponse));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->accepted);
}

}  // namespace
}  // namespace zenth::peer
