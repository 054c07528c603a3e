// Direct messages and calls: the conversation list, open answers with their group keys, queued
// messages, read positions, calls and reactions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "shared/protocol/message_type.hpp"
#include "tests/client/state/deliver.hpp"

namespace zenth::client {
namespace {

using test::deliver;

// The error text is set for refusals only, so a granted answer carries an empty one. The member
// list is passed in both cases, because a refusal is matched to its pending group key through it.
OpenDmResponse answer(bool ok, uint64_t id, std::vector<uint32_t> members) {
    OpenDmResponse r;
    r.success = ok;
    r.conversation_id = id;
    r.member_ids = std::move(members);
    if (!ok) r.error = "refused";
    return r;
}

// Fills all 32 bytes with one value, so two keys made from different bytes differ everywhere and a
// mix-up shows at once.
std::vector<uint8_t> key_of(uint8_t b) { return std::vector<uint8_t>(32, b); }

TEST(DmHandlers, ListReplacesAndRaisesTheMirrorFlag) {
    AppState s;
    // An older entry with another id is placed first. If the handler merged instead of replacing,
    // the list would have two entries afterwards.
    s.dm_conversations.push_back(DmConversation{1, {1, 2}, {"a", "b"}, false, {}, 0, false});
    DmListResponse list;
    list.conversations = {DmConversation{5, {1, 3}, {"a", "c"}, false, {}, 0, true}};
    deliver(s, MessageType::DmListResponse, list);
    ASSERT_EQ(s.dm_conversations.size(), 1u);
    EXPECT_EQ(s.dm_conversations[0].conversation_id, 5u);
    EXPECT_FALSE(s.dm_list_stale);
    EXPECT_TRUE(s.dm_list_loaded);
    EXPECT_TRUE(s.dm_conversations_changed);
}

TEST(DmHandlers, OpenAnswerOpensOnlyWhenAsked) {
    // One combination of request flag and answer. An open_after of 0 means that no conversation
    // opens, and the mode, tab and scroll flags are then expected to stay down too.
    struct Row {
        const char* what;
        bool requested;
        bool success;
        uint64_t id;
        uint64_t open_after;
        bool stale_after;
        bool requested_after;
    };
    const Row rows[] = {
        {"asked and granted", true, true, 9, 9, true, false},
        {"granted while not asked", false, true, 9, 0, true, false},
        {"asked, refused", true, false, 9, 0, false, true},
        {"asked, granted with id 0", true, true, 0, 0, true, false},
    };
    for (const Row& r : rows) {
        AppState s;
        // Lowered so that a stale list afterwards is the handler's doing. Each granted answer
        // raises it, even one that opens nothing; a refusal does not.
        s.dm_list_stale = false;
        s.open_dm_requested = r.requested;
        deliver(s, MessageType::OpenDmResponse, answer(r.success, r.id, {1, 2}));
        EXPECT_EQ(s.open_dm_id, r.open_after) << r.what;
        EXPECT_EQ(s.dm_list_stale, r.stale_after) << r.what;
        // A granted answer uses up the request, even with id 0, while a refusal leaves it
        // standing.
        EXPECT_EQ(s.open_dm_requested, r.requested_after) << r.what;
        // These three follow from the opened id. With id 9 after a request all are true; with id 9
        // and no request, open_dm_id stays 0 and so all are false.
        EXPECT_EQ(s.dm_mode, r.open_after != 0) << r.what;
        EXPECT_EQ(s.select_dms_tab, r.open_after != 0) << r.what;
        EXPECT_EQ(s.scroll_to_bottom, r.open_after != 0) << r.what;
    }
}

TEST(DmHandlers, GroupKeyIsFiledOnlyUnderTheAnswerForItsMembers) {
    AppState s;
    s.own_user_id = 1;
    // Pending keys are listed under the other members, without the own id 1. Matching therefore
    // has to ignore the own id and the order: {1, 6, 4, 5} belongs to {4, 5, 6}, and {3, 2} to {2,
    // 3}.
    s.pending_dm_keys.push_back({{2, 3}, key_of(0xAA)});
    s.pending_dm_keys.push_back({{4, 5, 6}, key_of(0xBB)});
    // An answer to an unrelated one-to-one open gets no group key.
    deliver(s, MessageType::OpenDmResponse, answer(true, 10, {1, 7}));
    EXPECT_FALSE(s.dm_keys.contains(10));
    // The second group's answer arrives first, with the creator listed too.
    deliver(s, MessageType::OpenDmResponse, answer(true, 12, {1, 6, 4, 5}));
    EXPECT_EQ(s.dm_keys[12], key_of(0xBB));
    deliver(s, MessageType::OpenDmResponse, answer(true, 11, {3, 2}));
    EXPECT_EQ(s.dm_keys[11], key_of(0xAA));
    EXPECT_TRUE(s.pending_dm_keys.empty());
    // The ids stand in the order the answers came, 12 before 11, although the key for 11 was
    // queued first.
    EXPECT_EQ(s.dm_group_keys_created, (std::vector<uint64_t>{12, 11}));
}

TEST(DmHandlers, RefusedGroupDropsItsKey) {
    AppState s;
    s.own_user_id = 1;
    s.pending_dm_keys.push_back({{2, 3}, key_of(0xAA)});
    s.pending_dm_keys.push_back({{4, 5}, key_of(0xBB)});
    // The refusal has no usable conversation id, so the members {2, 3} are all that tells which
    // key to drop. The key for {4, 5} has to survive.
    deliver(s, MessageType::OpenDmResponse, answer(false, 0, {2, 3}));
    ASSERT_EQ(s.pending_dm_keys.size(), 1u);
    EXPECT_EQ(s.pending_dm_keys[0].key, key_of(0xBB));
    // A refusal that names nobody drops no key: the other group, being created meanwhile, still
    // gets its own when its answer comes.
    deliver(s, MessageType::OpenDmResponse, answer(false, 0, {}));
    ASSERT_EQ(s.pending_dm_keys.size(), 1u);
    // A later one-to-one conversation is not given a stale group key.
    deliver(s, MessageType::OpenDmResponse, answer(true, 20, {1, 2}));
    EXPECT_FALSE(s.dm_keys.contains(20));
    // Without the own id 1 the members are {4, 5}, which is the entry still waiting. Filing its
    // key empties the queue.
    deliver(s, MessageType::OpenDmResponse, answer(true, 21, {1, 4, 5}));
    EXPECT_EQ(s.dm_keys[21], key_of(0xBB));
    EXPECT_TRUE(s.pending_dm_keys.empty());
}

TEST(DmHandlers, MessagesAndBatchesQueueInOrder) {
    AppState s;
    DmMessageBroadcast one;
    one.message_id = 1;
    deliver(s, MessageType::DmMessageBroadcast, one);
    DmMessageBatchBroadcast batch;
    // The batch continues the ids after the single message, so the queue must read 1, 2, 3, 4 and
    // index i holds id i + 1.
    for (uint64_t id : {2, 3, 4}) {
        DmMessageBroadcast m;
        m.message_id = id;
        batch.messages.push_back(m);
    }
    deliver(s, MessageType::DmMessageBatchBroadcast, batch);
    ASSERT_EQ(s.pending_dm_messages.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(s.pending_dm_messages[i].message_id, i + 1);
    // A payload that does not decode changes nothing.
    const uint8_t junk[3] = {1, 2, 3};
    s.handle_message(to_u16(MessageType::DmMessageBatchBroadcast), junk, sizeof junk);
    EXPECT_EQ(s.pending_dm_messages.size(), 4u);
}

TEST(DmHandlers, ReadPositionsNeverMoveBack) {
    AppState s;
    // 20 after 30 and 5 after the maximum are the steps back that must be ignored. The largest
    // 64-bit value also shows that the comparison is unsigned: read as signed it would be -1 and
    // lose to 30.
    for (uint64_t id : {10ull, 30ull, 20ull, 0xFFFFFFFFFFFFFFFFull, 5ull})
        deliver(s, MessageType::DmReadBroadcast, DmReadBroadcast{3, 7, id});
    EXPECT_EQ(s.dm_read_positions[3][7], 0xFFFFFFFFFFFFFFFFull);
    // The low value 4 is accepted here although the entry beside it, under 7, is at the maximum.
    // Each inner key has its own position.
    deliver(s, MessageType::DmReadBroadcast, DmReadBroadcast{3, 8, 4});
    EXPECT_EQ(s.dm_read_positions[3][8], 4u);
}

TEST(DmHandlers, CallRingingAndState) {
    // Time moves only when the test advances this clock, which lets it compare ring start times
    // exactly.
    ManualClock clock;
    AppState s;
    s.own_user_id = 1;
    DmCallBroadcast ring;
    ring.conversation_id = 4;
    ring.caller_id = 2;
    ring.caller_name = "bob";
    // The two broadcasts carry different fill bytes, 0x11 and later 0x22, so the stored token
    // tells which of them it came from.
    ring.voice_token.fill(0x11);
    ring.udp_port = 5000;
    ring.call_id = 77;
    deliver(s, MessageType::DmCallBroadcast, ring);
    EXPECT_EQ(s.dm_call.state, 1);
    EXPECT_FALSE(s.dm_call.outgoing);
    EXPECT_EQ(s.dm_call.caller_name, "bob");
    // The first broadcast's token is not taken for an incoming call.
    EXPECT_EQ(s.dm_call.voice_token[0], 0);
    const int64_t rang = s.dm_call.ring_started_at;
    // Without this step a handler that restarted the ring time on the second broadcast would store
    // the same value and go unnoticed.
    clock.advance_ms(500);
    ring.voice_token.fill(0x22);
    ring.udp_port = 5001;
    deliver(s, MessageType::DmCallBroadcast, ring);
    // The second broadcast for the same call updates token and port but must not count as a new
    // ring.
    EXPECT_EQ(s.dm_call.voice_token[0], 0x22);
    EXPECT_EQ(s.dm_call.udp_port, 5001);
    EXPECT_EQ(s.dm_call.ring_started_at, rang);

    DmCallStateBroadcast running;
    running.call_id = 77;
    running.conversation_id = 4;
    running.active = 2;
    running.participant_ids = {1, 2};
    deliver(s, MessageType::DmCallStateBroadcast, running);
    EXPECT_EQ(s.dm_call.state, 2);
    // The state broadcast brings no caller name, so the one from the ringing has to be kept when
    // the call starts running.
    EXPECT_EQ(s.dm_call.caller_name, "bob");
    EXPECT_EQ(s.dm_call.participant_ids, (std::vector<uint32_t>{1, 2}));
    running.active = 0;
    // The message still lists participants 1 and 2, yet an inactive call must leave none behind:
    // name, participants and call id all go back to their empty values.
    deliver(s, MessageType::DmCallStateBroadcast, running);
    EXPECT_EQ(s.dm_call.state, 0);
    EXPECT_TRUE(s.dm_call.caller_name.empty());
    EXPECT_TRUE(s.dm_call.participant_ids.empty());
    EXPECT_EQ(s.dm_call.call_id, 0u);

    // The own outgoing call keeps its state until the state broadcast says it rings.
    ring.caller_id = 1;
    // The caller is now the own user id 1, which makes the call outgoing. One broadcast has to be
    // enough for the token to be in place, unlike for the incoming call above.
    ring.call_id = 78;
    deliver(s, MessageType::DmCallBroadcast, ring);
    EXPECT_TRUE(s.dm_call.outgoing);
    EXPECT_EQ(s.dm_call.state, 0);
    EXPECT_EQ(s.dm_call.voice_token[0], 0x22);
}

TEST(DmHandlers, Reactions) {
    AppState s;
    DmMessage m;
    m.message_id = 50;
    m.conversation_id = 3;
    // Placed in the store directly, because a reaction takes effect only on a message that is
    // already loaded.
    s.append_dm_message(m);
    auto react = [&](const char* emoji, uint32_t user, bool added) {
        deliver(s, MessageType::DmReactionBroadcast, DmReactionBroadcast{3, 50, emoji, user, "u", added});
    };
    // This reference stays in use to the end of the test. That works because no message is added
    // to or removed from the conversation meanwhile; an append here could leave it dangling.
    auto& reactions = s.dm_messages[3].front().reactions;
    react("smile", 1, true);
    react("smile", 1, true);  // counted once
    react("smile", 2, true);
    react("Smile", 1, true);  // differs in case: a reaction of its own
    ASSERT_EQ(reactions.size(), 2u);
    EXPECT_EQ(reactions[0].count, 2);
    EXPECT_EQ(reactions[1].count, 1);
    // Removing an unlisted user resets the count to the listed users.
    reactions[0].count = 9;
    // User 5 is not among the listed users 1 and 2, so nobody is taken off, but the count of 9 is
    // corrected to 2.
    react("smile", 5, false);
    EXPECT_EQ(reactions[0].count, 2);
    // User 1 was the only one on this emoji. An emoji without users loses its entry and does not
    // stay with a count of 0.
    react("Smile", 1, false);
    ASSERT_EQ(reactions.size(), 1u);
    // Removing an emoji that the message does not have must not create an entry for it.
    react("nothing", 1, false);
    EXPECT_EQ(reactions.size(), 1u);
    // A reaction on a message that is not loaded is dropped.
    deliver(s, MessageType::DmReactionBroadcast, DmReactionBroadcast{3, 51, "x", 1, "u", true});
    EXPECT_EQ(s.dm_messages[3].size(), 1u);
}

}  // namespace
}  // namespace zenth::client
