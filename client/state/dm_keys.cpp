/*
 * Looks up or derives the key of a direct-message conversation. Both lookups by conversation id
 * try dm_keys first and fall back to make_dm_conversation_key, which gets the other side's key
 * from known_public_key. An empty key or null means "not yet" throughout, so a later call can
 * succeed once the missing key has arrived.
 */
#include "client/state/dm_keys.hpp"

#include <algorithm>

#include "client/state/app_state.hpp"
#include "shared/crypto/keys.hpp"

namespace zenth::client {

// The result points into state.friends or state.user_keys, so use it before either changes.
const std::vector<uint8_t>* known_public_key(const AppState& state, uint32_t user_id) {
    for (const FriendInfo& f : state.friends)
        if (f.user_id == user_id && !f.public_key.empty()) return &f.public_key;
    auto it = state.user_keys.find(user_id);
    return it != state.user_keys.end() && !it->second.empty() ? &it->second : nullptr;
}

std::vector<uint8_t> make_dm_conversation_key(const AppState& state, const DmConversation& c) {
    const std::vector<uint8_t>& own_private = state.identity_keys.private_key;
    if (own_private.empty()) return {};
    if (c.is_group && !c.wrapped_key.empty()) {
        const std::vector<uint8_t>* owner_key = known_public_key(state, c.owner_id);
        if (owner_key == nullptr) return {};
        return unwrap_group_key(c.wrapped_key, own_private, *owner_key);
    }
    // A group's key is its owner's random group key: without a wrapped copy (or the one kept in
    // dm_keys) there is none. A pairwise key with one member would be a key no other member has.
    if (c.is_group) return {};
    // Takes the first member that is neither 0 nor the own user: with members {0, 7, 9} and own id
    // 7, the peer is 9.
    auto peer = std::find_if(c.member_ids.begin(), c.member_ids.end(),
                             [&](uint32_t id) { return id != 0 && id != state.own_user_id; });
    if (peer == c.member_ids.end()) return {};
    const std::vector<uint8_t>* peer_key = known_public_key(state, *peer);
    if (peer_key == nullptr) return {};
    return derive_direct_message_key(own_private, *peer_key);
}

const std::vector<uint8_t>* kept_dm_conversation_key(AppState& state, uint64_t conversation_id) {
    auto known = state.dm_keys.find(conversation_id);
    if (known != state.dm_keys.end() && !known->second.empty()) return &known->second;
    for (const DmConversation& c : state.dm_conversations) {
        if (c.conversation_id != conversation_id) continue;
        std::vector<uint8_t> key = make_dm_conversation_key(state, c);
        // Leaves before the map is touched, so a failed attempt stores nothing.
        if (key.empty()) return nullptr;
        // Also fills an entry that exists but is empty. The pointer is to the stored value and
        // ends when start_session clears dm_keys.
        return &(state.dm_keys[conversation_id] = std::move(key));
    }
    return nullptr;
}

// Returns a copy, which outlasts changes to dm_keys; until a key is stored there, each call
// derives it again.
std::vector<uint8_t> dm_conversation_key(const AppState& state, uint64_t conversation_id) {
    auto known = state.dm_keys.find(conversation_id);
    if (known != state.dm_keys.end() && !known->second.empty()) return known->second;
    for (const DmConversation& c : state.dm_conversations)
        if (c.conversation_id == conversation_id) return make_dm_conversation_key(state, c);
    return {};
}

}  // namespace zenth::client
