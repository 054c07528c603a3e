// The people on the server: the member list, friends and friend requests with their online marks,
// the block list, and the public keys that one-to-one conversations are encrypted to.
//
// Every public key that arrives passes through pin_dm_key, so that with pinning on a changed key is
// held back until the user accepts it. A key that replaces the one in use, whether it comes in the
// friend list or in a key answer (asked for or not), drops the keys of the one-to-one conversations
// built on the old one; a key answer also yields the key of each one-to-one conversation with that
// peer that has none yet. Group conversations get theirs wrapped by their owner instead.
#include <algorithm>
#include <cstdio>
#include <string>

#include "client/state/dm_keys.hpp"
#include "client/state/handler_support.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/labels.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {

namespace {

constexpr size_t PUBLIC_KEY_SIZE = 32;

bool has_member(const DmConversation& c, uint32_t user_id) {
    return std::find(c.member_ids.begin(), c.member_ids.end(), user_id) != c.member_ids.end();
}

// A peer key other than the one in use (pinning off, or a first pin over a key kept from before)
// makes the two-person conversation keys built on the old one useless: the peer seals with the new
// one. They are dropped, as accepting a changed key drops them, and derived again from the new one.
bool replaces_key_in_use(const AppState& s, uint32_t peer, const std::vector<uint8_t>& key) {
    const std::vector<uint8_t>* in_use = known_public_key(s, peer);
    return !key.empty() && in_use != nullptr && *in_use != key;
}

void drop_two_person_keys(AppState& s, uint32_t peer) {
    for (const DmConversation& c : s.dm_conversations)
        if (!c.is_group && has_member(c, peer)) s.dm_keys.erase(c.conversation_id);
}

}  // namespace

void AppState::pin_dm_key(uint32_t user_id, std::vector<uint8_t>& key) {
    if (!adv_pin_dm_keys || key.size() != PUBLIC_KEY_SIZE || user_id == own_user_id) return;
    key = dm_key_pins.check_and_pin(user_id, key, now_ms());
}

void AppState::accept_changed_key(uint32_t user_id) {
    if (!dm_key_pins.accept_new_key(user_id, now_ms())) return;
    const DmKeyPin* pin = dm_key_pins.find(user_id);
    if (pin == nullptr) return;
    const std::vector<uint8_t> key = pin->pinned_key;
    if (FriendInfo* f = find_friend(user_id)) f->public_key = key;
    user_keys[user_id] = key;
    // Keys built on the old public key are dropped; App derives or unwraps them again.
    for (const DmConversation& c : dm_conversations) {
        const bool affected = c.is_group ? c.owner_id == user_id : has_member(c, user_id);
        if (affected) dm_keys.erase(c.conversation_id);
    }
}

void AppState::on_user_list_broadcast(ByteReader& r) {
    UserListBroadcast message;
    if (!decode_message(r, message)) return;
    users = std::move(message.users);
    user_index_dirty = true;
}

void AppState::on_friend_request_broadcast(ByteReader& r) {
    FriendRequestBroadcast message;
    if (!decode_message(r, message)) return;
    friend_requests.push_back(std::move(message));
    friends_stale = true;
}

void AppState::on_friend_list_response(ByteReader& r) {
    FriendListResponse message;
    if (!decode_message(r, message)) return;
    for (FriendInfo& f : message.friends)
        if (!f.public_key.empty()) pin_dm_key(f.user_id, f.public_key);
    // Any refresh of the list may bring a friend's new key; it takes the place of the one in use.
    std::vector<uint32_t> renewed;
    for (const FriendInfo& f : message.friends)
        if (replaces_key_in_use(*this, f.user_id, f.public_key)) renewed.push_back(f.user_id);
    friends = std::move(message.friends);
    for (uint32_t id : renewed) drop_two_person_keys(*this, id);
    friend_index_dirty = true;
    // The list carries the pending requests itself, as entries with status 1.
    friend_requests.clear();
    friends_stale = false;
    for (const FriendInfo& f : friends) {
        if (f.status == 2 && f.public_key.empty() && user_keys.find(f.user_id) == user_keys.end())
            public_key_requests.push_back(f.user_id);
    }
}

void AppState::on_friend_presence_broadcast(ByteReader& r) {
    FriendPresenceBroadcast message;
    if (!decode_message(r, message)) return;
    for (FriendInfo& f : friends) {
        if (f.user_id == message.user_id) {
            f.online = message.online;
            return;
        }
    }
}

void AppState::on_friend_action_response(ByteReader& r) {
    FriendActionResponse message;
    if (!decode_message(r, message)) return;
    if (message.success) friends_stale = true;
}

void AppState::on_public_key_upload_response(ByteReader& r) {
    PublicKeyUploadResponse message;
    if (!decode_message(r, message)) return;
    public_keys_loaded = message.success;
}

void AppState::on_public_key_response(ByteReader& r) {
    PublicKeyResponse message;
    if (!decode_message(r, message)) return;
    const uint32_t peer = message.user_id;
    std::vector<uint8_t>& key = message.public_key;
    pin_dm_key(peer, key);
    const bool changed = replaces_key_in_use(*this, peer, key);
    if (FriendInfo* f = find_friend(peer)) f->public_key = key;
    if (key.empty()) return;
    user_keys[peer] = key;
    if (changed) drop_two_person_keys(*this, peer);
    for (const DmConversation& c : dm_conversations) {
        if (c.is_group || dm_keys.count(c.conversation_id) != 0 || !has_member(c, peer)) continue;
        std::vector<uint8_t> conversation_key = make_dm_conversation_key(*this, c);
        if (conversation_key.empty()) continue;
        dm_keys[c.conversation_id] = std::move(conversation_key);
        dm_keys_established.push_back(c.conversation_id);
    }
}

void AppState::on_block_list_broadcast(ByteReader& r) {
    BlockListBroadcast message;
    if (!decode_message(r, message)) return;
    blocked_users.clear();
    blocked_users.insert(message.blocked_ids.begin(), message.blocked_ids.end());
    std::printf("[State] Block list: %zu user(s) blocked\n", blocked_users.size());
}

}  // namespace zenth::client
