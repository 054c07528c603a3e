// A direct-message conversation full of sample messages, for the conversation-view tests and the
// conversation benchmark (bench/ includes it too, so it is header-only). The own user is "me" (9),
// the partner alice (2); texts cycle through the sample channel's eight kinds of markdown.
#pragma once

#include <cstdint>
#include <string>

#include "client/state/app_state.hpp"
#include "tests/support/client/sample_channel.hpp"

namespace zenth::client::sample {

// Opens the one-to-one conversation between "me" and alice.
inline void open_conversation(AppState& state, uint64_t conversation_id) {
    state.own_user_id = OWN_USER_ID;
    state.own_username = "me";
    state.dm_mode = true;
    state.open_dm_id = conversation_id;
    DmConversation c;
    c.conversation_id = conversation_id;
    c.member_ids = {OWN_USER_ID, ALICE_ID};
    c.member_names = {"me", "alice"};
    state.dm_conversations.push_back(c);
    UserInfo alice;
    alice.user_id = ALICE_ID;
    alice.username = "alice";
    state.users.push_back(alice);
    state.user_index_dirty = true;
}

// Sample direct message `id` of the conversation by `sender` (me or alice) at `timestamp`.
inline DmMessage dm_message(uint64_t id, uint64_t conversation_id, uint32_t sender, int64_t timestamp) {
    DmMessage m;
    m.message_id = id;
    m.conversation_id = conversation_id;
    m.sender_id = sender;
    m.sender_username = sender == ALICE_ID ? "alice" : "me";
    m.content = mixed_text(id);
    m.timestamp = timestamp;
    return m;
}

// Messages first_id.. of the conversation, alice and me alternating in runs of three, a minute
// apart from `first_timestamp`, appended as the application loads them at login.
inline void fill_conversation(AppState& state, uint64_t conversation_id, int count, int64_t first_timestamp,
                              uint64_t first_id = 1001) {
    for (int i = 0; i < count; ++i)
        state.append_dm_message(dm_message(first_id + static_cast<uint64_t>(i), conversation_id,
                                           (i / 3) % 2 ? OWN_USER_ID : ALICE_ID, first_timestamp + int64_t{i} * 60000));
    auto& list = state.dm_messages[conversation_id];
    if (!list.empty()) state.dm_history_cursors[conversation_id] = list.front().timestamp;
}

}  // namespace zenth::client::sample
