// A channel full of sample messages, written once for the message-list tests and the message-list
// benchmark (bench/ includes it too, so it is header-only and needs nothing but the client library).
//
// The channel "general" is open for user 9; alice (2) is a known user, bob (3) is not. Messages
// cycle through eight kinds of markdown (plain wrapping text, emphasis and code, a quote, a code
// block, spoiler and strike-through with an astral emoji, mentions and links, and two colour effects).
#pragma once

#include <cstdint>
#include <string>

#include "client/state/app_state.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client::sample {

constexpr uint32_t OWN_USER_ID = 9;
constexpr uint32_t ALICE_ID = 2;
constexpr uint32_t BOB_ID = 3;

// The text of sample message `id`: one of the eight kinds, by id modulo 8.
inline std::string mixed_text(uint64_t id) {
    switch (id % 8) {
    case 0: return "plain words that go on for a while so that the row wraps at the list's right edge at least once "
                   "when the list is narrow, message " + std::to_string(id);
    case 1: return "**bold** and *italic* with `code` " + std::to_string(id);
    case 2: return "> a quoted line\nand an answer below it";
    case 3: return "```\nint main() {\n    return 0;\n}\n```";
    case 4: return "||hidden|| ~~gone~~ __under__ \xF0\x9F\x98\x80 astral";
    case 5: return "@alice look at #general :thumbs_up: zenth://h:1/c/1/m/" + std::to_string(id);
    case 6: return "rainbow:party time";
    default: return "ff8800:orange words";
    }
}

// Sample message `id` in `channel_id` by alice (ALICE_ID) or bob (any other author) at `timestamp`.
inline TextMessageBroadcast message(uint64_t id, uint32_t channel_id, uint32_t author, int64_t timestamp) {
    TextMessageBroadcast m;
    m.message_id = id;
    m.channel_id = channel_id;
    m.author_id = author;
    m.author_name = author == ALICE_ID ? "alice" : "bob";
    m.text = mixed_text(id);
    m.timestamp = timestamp;
    return m;
}

// Logs user 9 into a state with the channel "general" open and alice known.
inline void open_channel(AppState& state, uint32_t channel_id) {
    state.own_user_id = OWN_USER_ID;
    state.current_channel_id = channel_id;
    ChannelInfo general;
    general.id = channel_id;
    general.name = "general";
    state.channels.push_back(general);
    state.channel_index_dirty = true;
    UserInfo alice;
    alice.user_id = ALICE_ID;
    alice.username = "alice";
    state.users.push_back(alice);
    state.user_index_dirty = true;
}

// Messages 1001..1000+count as the channel's loaded history: bob and alice alternate in runs of
// three, a minute apart from `first_timestamp`.
inline void fill_history(AppState& state, uint32_t channel_id, int count, int64_t first_timestamp) {
    for (int i = 0; i < count; ++i)
        state.add_channel_message(message(1001 + i, channel_id, (i / 3) % 2 ? ALICE_ID : BOB_ID,
                                          first_timestamp + int64_t{i} * 60000),
                                  true);
    state.history_loaded_channels.insert(channel_id);
}

}  // namespace zenth::client::sample
