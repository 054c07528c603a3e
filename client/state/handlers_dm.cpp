// Direct messages and calls: the conversation list, the answer to opening a conversation, direct
// messages as they arrive (queued for App's end-to-end step, which opens them), members' read
// positions, reactions on loaded direct messages, and the ringing and state of calls.
//
// Each handler decodes its structure and returns without any change when that fails.
#include <algorithm>

#include "client/state/clock.hpp"
#include "client/state/handler_support.hpp"

namespace zenth::client {

namespace {

// The member ids of an answer name the members a pending key was made for when both name the same
// users apart from the own one (the server may or may not list the creator).
bool same_members(std::vector<uint32_t> a, std::vector<uint32_t> b, uint32_t own_user_id) {
    std::erase(a, own_user_id);
    std::erase(b, own_user_id);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
    b.erase(std::unique(b.begin(), b.end()), b.end());
    return !a.empty() && a == b;
}

}  // namespace

void AppState::on_open_dm_response(ByteReader& r) {
    OpenDmResponse message;
    if (!decode_message(r, message)) return;
    if (!message.success) {
        // A refused group keeps no key: it would otherwise wait for, and be filed under, another answer.
        // Only the refused members' key goes; a refusal that names nobody (a refused one-to-one open,
        // say) leaves the keys of groups still being created alone.
        std::erase_if(pending_dm_keys,
                      [&](const PendingDmKey& p) { return same_members(p.member_ids, message.member_ids, own_user_id); });
        return;
    }
    dm_list_stale = true;
    if (open_dm_requested && message.conversation_id != 0) {
        open_dm_id = message.conversation_id;
        select_dms_tab = true;
        dm_mode = true;
        scroll_to_bottom = true;
    }
    open_dm_requested = false;
    if (message.conversation_id == 0) return;
    // The key is filed only under the answer for the members it was made for.
    for (auto it = pending_dm_keys.begin(); it != pending_dm_keys.end(); ++it) {
        if (!same_members(it->member_ids, message.member_ids, own_user_id)) continue;
        dm_keys[message.conversation_id] = std::move(it->key);
        dm_group_keys_created.push_back(message.conversation_id);
        pending_dm_keys.erase(it);
        break;
    }
}

void AppState::on_dm_list_response(ByteReader& r) {
    DmListResponse message;
    if (!decode_message(r, message)) return;
    dm_conversations = std::move(message.conversations);
    dm_list_stale = false;
    dm_list_loaded = true;
    dm_conversations_changed = true;
}

void AppState::on_dm_message_broadcast(ByteReader& r) {
    DmMessageBroadcast message;
    if (!decode_message(r, message)) return;
    pending_dm_messages.push_back(std::move(message));
}

void AppState::on_dm_message_batch_broadcast(ByteReader& r) {
    DmMessageBatchBroadcast message;
    if (!decode_message(r, message)) return;
    for (DmMessageBroadcast& m : message.messages) pending_dm_messages.push_back(std::move(m));
}

void AppState::on_dm_read_broadcast(ByteReader& r) {
    DmReadBroadcast message;
    if (!decode_message(r, message)) return;
    uint64_t& stored = dm_read_positions[message.conversation_id][message.user_id];
    // A read position never moves back.
    if (message.last_read_id > stored) stored = message.last_read_id;
}

void AppState::on_dm_call_broadcast(ByteReader& r) {
    DmCallBroadcast message;
    if (!decode_message(r, message)) return;
    DmCallState& call = dm_call;
    if (message.caller_id == own_user_id) {
        // The own outgoing call; its state comes with DmCallStateBroadcast.
        call.call_id = message.call_id;
        call.conversation_id = message.conversation_id;
        call.caller_id = message.caller_id;
        call.caller_name = message.caller_name;
        call.udp_port = message.udp_port;
        call.voice_token = message.voice_token;
        call.outgoing = true;
        call.ring_started_at = steady_now_ns();
    } else if (message.call_id == call.call_id && call.state != 0) {
        call.voice_token = message.voice_token;
        call.udp_port = message.udp_port;
    } else {
        // An incoming call: its token arrives with a later broadcast for the same call.
        call.call_id = message.call_id;
        call.caller_id = message.caller_id;
        call.conversation_id = message.conversation_id;
        call.caller_name = message.caller_name;
        call.udp_port = message.udp_port;
        call.state = 1;
        call.outgoing = false;
        call.ring_started_at = steady_now_ns();
    }
}

void AppState::on_dm_call_state_broadcast(ByteReader& r) {
    DmCallStateBroadcast message;
    if (!decode_message(r, message)) return;
    if (message.active != 0) {
        dm_call.state = message.active;
        dm_call.call_id = message.call_id;
        dm_call.conversation_id = message.conversation_id;
        dm_call.participant_ids = std::move(message.participant_ids);
    } else {
        dm_call = DmCallState{};
    }
}

void AppState::on_dm_reaction_broadcast(ByteReader& r) {
    DmReactionBroadcast message;
    if (!decode_message(r, message)) return;
    auto& list = dm_messages[message.conversation_id];
    auto m = std::find_if(list.begin(), list.end(),
                          [&](const DmMessage& d) { return d.message_id == message.message_id; });
    if (m == list.end()) return;
    auto reaction = std::find_if(m->reactions.begin(), m->reactions.end(),
                                 [&](const MessageReaction& x) { return x.emoji == message.emoji; });
    if (message.added != 0) {
        if (reaction != m->reactions.end()) {
            auto& ids = reaction->user_ids;
            if (std::find(ids.begin(), ids.end(), message.user_id) != ids.end()) return;
            ids.push_back(message.user_id);
            reaction->count = static_cast<uint16_t>(reaction->count + 1);
        } else {
            m->reactions.push_back(MessageReaction{message.emoji, 1, {message.user_id}});
        }
        return;
    }
    if (reaction == m->reactions.end()) return;
    std::erase(reaction->user_ids, message.user_id);
    reaction->count = static_cast<uint16_t>(reaction->user_ids.size());
    if (reaction->count == 0) m->reactions.erase(reaction);
}

}  // namespace zenth::client
