// Channel message arrival and history: new messages, history pages, catch-up pages, read states,
// read markers and typing notices. Storing, counting and notifying is the message store's work;
// these handlers decide which store operation runs and with what.
#include "client/state/handler_support.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {

namespace {

constexpr uint16_t HISTORY_PAGE_SIZE = 50;

constexpr const char* NO_KEY_TEXT = "[encrypted - no key]";

// Opens a sealed channel text with the channel key, bound to its channel and author.
void open_sealed_text(TextMessageBroadcast& message, const std::vector<uint8_t>& key, MediaCache& media_cache) {
    std::vector<uint8_t> plain =
        aead_open(key, message.encrypted_text, channel_message_aad(message.channel_id, message.author_id));
    if (plain.empty()) {
        // A box that does not open proves nothing about its sender, so its attachments get no
        // key: otherwise anyone could point the channel key at media ids of their choosing.
        message.text = "[decryption failed]";
        return;
    }
    message.text.assign(plain.begin(), plain.end());
    // A media id keeps the first key it was given: a later message naming the same id must
    // not redirect how an attachment already announced is decrypted.
    for (const MessageAttachment& a : message.attachments)
        if (a.is_encrypted && media_cache.media_key(a.media_id) == nullptr) media_cache.set_media_key(a.media_id, key);
}

// A received message of an encrypted channel, live or from a history page: opened with the channel
// key, or, without the key, marked so that it is opened once the key comes.
void open_received(TextMessageBroadcast& message,
                   const std::unordered_map<uint32_t, std::vector<uint8_t>>& channel_keys, MediaCache& media_cache) {
    if (message.encrypted_text.empty()) return;
    auto key = channel_keys.find(message.channel_id);
    if (key == channel_keys.end()) message.text = NO_KEY_TEXT;
    else open_sealed_text(message, key->second, media_cache);
}

// A page answers for one channel: a message of another channel in it is dropped. Filed under the
// page's channel, or opened with its own channel's key, it would show a message of one (encrypted)
// channel in another.
template <class Page>
void keep_page_channel_only(Page& page) {
    std::erase_if(page.messages, [&](const TextMessageBroadcast& m) { return m.channel_id != page.channel_id; });
}

}  // namespace

void AppState::on_text_message_broadcast(ByteReader& r) {
    TextMessageBroadcast message;
    if (!decode_message(r, message)) return;
    open_received(message, channel_keys, media_cache);
    add_channel_message(message, false);
}

void AppState::open_messages_held_without_key(uint32_t channel_id) {
    const auto key = channel_keys.find(channel_id);
    const auto list = channel_messages.find(channel_id);
    if (key == channel_keys.end() || list == channel_messages.end()) return;
    for (TextMessageBroadcast& m : list->second) {
        if (m.encrypted_text.empty() || m.text != NO_KEY_TEXT) continue;
        open_sealed_text(m, key->second, media_cache);
        message_views.erase(m.message_id);  // drawn and its signature checked again
    }
}

void AppState::on_message_history_response(ByteReader& r) {
    MessageHistoryResponse page;
    if (!decode_message(r, page)) return;
    keep_page_channel_only(page);
    for (TextMessageBroadcast& m : page.messages) open_received(m, channel_keys, media_cache);
    const bool was_loaded = history_loaded_channels.count(page.channel_id) != 0;
    history_loaded_channels.insert(page.channel_id);
    history_requests_pending.erase(page.channel_id);
    if (was_loaded) {
        prepend_channel_history(page.channel_id, page.messages, HISTORY_PAGE_SIZE);
        return;
    }
    for (const auto& m : page.messages) add_channel_message(m, true);
    if (page.channel_id == current_channel_id) scroll_to_bottom = true;
}

void AppState::on_messages_since_response(ByteReader& r) {
    MessagesSinceResponse page;
    if (!decode_message(r, page)) return;
    keep_page_channel_only(page);
    for (TextMessageBroadcast& m : page.messages) open_received(m, channel_keys, media_cache);
    for (const auto& m : page.messages) add_channel_message(m, true);
    note_catch_up_page(page.channel_id, page.messages, page.has_unread);
    if (page.has_unread && !page.messages.empty()) catch_up_channels.insert(page.channel_id);
    history_loaded_channels.insert(page.channel_id);
}

void AppState::on_read_states_broadcast(ByteReader& r) {
    ReadStatesBroadcast states;
    if (!decode_message(r, states)) return;
    unread_counts.clear();
    for (const ReadState& s : states.states) {
        channel_read_positions[s.channel_id] = s.last_read_id;
        if (s.unread_count != 0) {
            unread_counts[s.channel_id] = s.unread_count;
            catch_up_channels.insert(s.channel_id);
        }
    }
}

void AppState::on_read_marker_broadcast(ByteReader& r) {
    ReadMarkerBroadcast marker;
    if (!decode_message(r, marker)) return;
    channel_read_positions[marker.channel_id] = marker.last_read_id;
    uint32_t newer = 0;
    if (auto it = channel_messages.find(marker.channel_id); it != channel_messages.end()) {
        for (const auto& m : it->second)
            if (m.message_id > marker.last_read_id) ++newer;
    }
    if (newer > 0) {
        unread_counts[marker.channel_id] = newer;
        return;
    }
    unread_counts.erase(marker.channel_id);
    mention_counts.erase(marker.channel_id);
}

void AppState::on_typing_broadcast(ByteReader& r) {
    TypingBroadcast notice;
    if (!decode_message(r, notice)) return;
    if (notice.user_id == own_user_id) return;
    // The list is created for the notice and dropped again when the notice was refused (a blocked
    // user), so that no empty list stays in the map.
    auto note = [&](auto& map, auto key) {
        auto& list = map[key];
        note_typing(list, notice.user_id, notice.username);
        if (list.empty()) map.erase(key);
    };
    if (notice.channel_id != 0) note(channel_typing, notice.channel_id);
    else if (notice.conversation_id != 0) note(dm_typing, notice.conversation_id);
}

}  // namespace zenth::client
