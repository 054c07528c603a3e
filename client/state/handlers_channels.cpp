// The channel list and the answers to channel requests (create, change, add an encrypted-channel
// member, remove from a channel).
//
// A successful change never patches `channels`: it raises `need_channel_list` and the refetched list
// replaces the whole vector; a list that lacks the open channel moves the view to the first one.
// Encrypted channels are marked history-loaded as soon as they are listed, because the server keeps
// no readable history for them; the client only holds what arrives live.
#include <cstdio>

#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_channel_list_response(ByteReader& r) {
    ChannelListResponse message;
    if (!decode_message(r, message)) return;
    channels = std::move(message.channels);
    channel_index_dirty = true;
    need_channel_list = false;
    for (const ChannelInfo& c : channels) {
        if (!c.is_encrypted) continue;
        // No check for an id already queued: the end-to-end step unwraps each entry it takes, and
        // a repeated id only costs one more unwrap of the same key.
        if (!c.wrapped_key.empty() && channel_keys.find(c.id) == channel_keys.end())
            channels_needing_key.push_back(c.id);
        history_loaded_channels.insert(c.id);
    }
    // A list without the open channel means it was deleted (or taken from this user) while open.
    // The view moves to the first listed channel with a text view, the one a new session opens
    // when the default is missing: its newest page is asked for by App's per-frame requests, as
    // after login, since its history is not loaded yet. With no such channel left nothing is open:
    // the centre column says to select a channel and shows no composer.
    if (current_channel_id == 0 || find_channel(current_channel_id) == nullptr) {
        const uint32_t gone = current_channel_id;
        current_channel_id = 0;
        for (const ChannelInfo& c : channels) {
            if (c.kind == static_cast<uint8_t>(ChannelKind::Voice)) continue;
            current_channel_id = c.id;
            break;
        }
        if (current_channel_id != gone) {
            scroll_to_message_id = 0;
            scroll_to_first_unread_channel = 0;
            scroll_to_bottom = true;
            if (gone != 0 && open_thread_channel_id == gone) close_thread();
        }
    }
}

void AppState::on_create_channel_response(ByteReader& r) {
    CreateChannelResponse message;
    if (!decode_message(r, message)) return;
    if (!message.success) return;
    need_channel_list = true;
    // The creator's key waits here for the id; the server keeps her wrapped copy for later sessions.
    if (!pending_channel_key.empty() && message.channel.is_encrypted) {
        channel_keys[message.channel.id] = pending_channel_key;
        pending_channel_key.clear();
    }
}

void AppState::on_channel_broadcast_0208(ByteReader& r) {
    ChannelOpenBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_channel_broadcast_0209(ByteReader& r) {
    ChannelCloseBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_add_channel_member_response(ByteReader& r) {
    AddChannelMemberResponse message;
    if (!decode_message(r, message)) return;
    if (message.success) std::printf("[State] Member added to encrypted channel successfully\n");
    else std::fprintf(stderr, "[State] Add member failed: %s\n", message.error.c_str());
}

void AppState::on_channel_update_response(ByteReader& r) {
    ChannelUpdateResponse message;
    if (!decode_message(r, message)) return;
    if (message.success) need_channel_list = true;
}

void AppState::on_remove_from_channel_response(ByteReader& r) {
    RemoveFromChannelResponse message;
    if (!decode_message(r, message)) return;
    admin_status_text = message.success ? std::string("User removed from channel") : message.error;
    admin_status_ok = message.success;
}

}  // namespace zenth::client
