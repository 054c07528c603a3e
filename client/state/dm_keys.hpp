// The one place where a conversation's end-to-end key is made from what the state knows.
//
// A two-person conversation's key is derived from the own identity private key and the peer's
// identity public key; a group conversation's key is the owner's random group key, unwrapped with the
// owner's public key. The end-to-end step, the public-key handler and the media code all use these
// functions, so every part of the client agrees on a conversation's key.
#pragma once

#include <cstdint>
#include <vector>

#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;

// The public key the state knows for a user: the friend record's key when it is not empty, else the
// entry of user_keys; null when there is none.
const std::vector<uint8_t>* known_public_key(const AppState& state, uint32_t user_id);

// Makes the key of a listed conversation without looking at dm_keys; empty when it cannot be made yet
// (no own identity key, no peer or owner key, a wrapped key that does not open). A group without a
// wrapped key for the user has none here (its owner keeps the key it made in dm_keys): never a
// two-person key, which no other member could open.
std::vector<uint8_t> make_dm_conversation_key(const AppState& state, const DmConversation& conversation);

// The key of a conversation: the one in dm_keys, else one made from the listed conversation; empty
// when neither exists. Does not store what it makes.
std::vector<uint8_t> dm_conversation_key(const AppState& state, uint64_t conversation_id);

// The same, but a key made here is kept in dm_keys, so that callers asking every frame (a call) or
// for every queued message derive it once; null when there is none yet.
const std::vector<uint8_t>* kept_dm_conversation_key(AppState& state, uint64_t conversation_id);

}  // namespace zenth::client
