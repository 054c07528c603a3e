// Changes to channel messages that are already loaded: edits, deletions, reactions, the combined
// change list of one channel, and the result of a channel purge.
//
// A change for a channel or message that is not loaded is dropped: nothing is fetched for it. Only an
// edit or a deletion invalidates a message's prepared view; reactions are drawn from the message.
#include <algorithm>
#include <string>

#include "client/state/handler_support.hpp"

namespace zenth::client {

namespace {

using MessageList = std::deque<TextMessageBroadcast>;

// The oldest loaded message with this id, or null.
TextMessageBroadcast* find_loaded(MessageList& list, uint64_t message_id) {
    for (TextMessageBroadcast& m : list)
        if (m.message_id == message_id) return &m;
    return nullptr;
}

void apply_edit(TextMessageBroadcast& m, const std::string& text, int64_t edited_at,
                const MessageSignature& signature) {
    m.text = text;
    m.edited = true;
    if (edited_at != 0) m.edited_at = edited_at;
    // An edit without a signature leaves the message unsigned: the old signature covered the old text.
    m.signature = signature;
}

void add_reaction(TextMessageBroadcast& m, const std::string& emoji, uint32_t user_id) {
    auto it = std::find_if(m.reactions.begin(), m.reactions.end(),
                           [&](const MessageReaction& x) { return x.emoji == emoji; });
    if (it == m.reactions.end()) {
        m.reactions.push_back(MessageReaction{emoji, 0, {}});
        it = m.reactions.end() - 1;
    }
    if (std::find(it->user_ids.begin(), it->user_ids.end(), user_id) != it->user_ids.end()) return;
    it->user_ids.push_back(user_id);
    it->count = static_cast<uint16_t>(it->count + 1);
}

// Withdraws the user from one reaction; true when that reaction is left without users.
bool withdraw_from(MessageReaction& reaction, uint32_t user_id) {
    auto& ids = reaction.user_ids;
    ids.erase(std::remove(ids.begin(), ids.end(), user_id), ids.end());
    reaction.count = static_cast<uint16_t>(std::min<size_t>(ids.size(), UINT16_MAX));
    return ids.empty();
}

// A single withdrawal (0x0B02) acts on the first reaction with the emoji only.
void withdraw_first(TextMessageBroadcast& m, const std::string& emoji, uint32_t user_id) {
    auto it = std::find_if(m.reactions.begin(), m.reactions.end(),
                           [&](const MessageReaction& x) { return x.emoji == emoji; });
    if (it == m.reactions.end()) return;
    if (withdraw_from(*it, user_id)) m.reactions.erase(it);
}

// A withdrawal in a change list acts on every reaction that bears the emoji.
// A plain loop: withdrawing changes the reaction, which a remove_if predicate must not do.
void withdraw_all(TextMessageBroadcast& m, const std::string& emoji, uint32_t user_id) {
    auto& list = m.reactions;
    for (auto it = list.begin(); it != list.end();) {
        if (it->emoji == emoji && withdraw_from(*it, user_id)) it = list.erase(it);
        else ++it;
    }
}

}  // namespace

void AppState::on_message_edited_broadcast(ByteReader& r) {
    MessageEditedBroadcast message;
    if (!decode_message(r, message)) return;
    auto list = channel_messages.find(message.channel_id);
    if (list == channel_messages.end()) return;
    TextMessageBroadcast* m = find_loaded(list->second, message.message_id);
    if (m == nullptr) return;
    apply_edit(*m, message.text, message.edited_at, message.signature);
    message_views.erase(message.message_id);
}

void AppState::on_message_deleted_broadcast(ByteReader& r) {
    MessageDeletedBroadcast message;
    if (!decode_message(r, message)) return;
    if (auto list = channel_messages.find(message.channel_id); list != channel_messages.end()) {
        auto& l = list->second;
        l.erase(std::remove_if(l.begin(), l.end(),
                               [&](const TextMessageBroadcast& m) { return m.message_id == message.message_id; }),
                l.end());
    }
    message_views.erase(message.message_id);
}

void AppState::on_reaction_broadcast(ByteReader& r) {
    ReactionBroadcast message;
    if (!decode_message(r, message)) return;
    auto list = channel_messages.find(message.channel_id);
    if (list == channel_messages.end()) return;
    TextMessageBroadcast* m = find_loaded(list->second, message.message_id);
    if (m == nullptr) return;
    if (message.added) add_reaction(*m, message.emoji, message.user_id);
    else withdraw_first(*m, message.emoji, message.user_id);
}

void AppState::on_channel_changes_broadcast(ByteReader& r) {
    ChannelChangesBroadcast message;
    if (!decode_message(r, message)) return;
    auto found = channel_messages.find(message.channel_id);
    if (found == channel_messages.end() || found->second.empty()) return;
    MessageList& list = found->second;
    for (const MessageEdit& e : message.edits) {
        if (TextMessageBroadcast* m = find_loaded(list, e.message_id)) {
            apply_edit(*m, e.text, e.edited_at, e.signature);
            message_views.erase(e.message_id);
        }
    }
    for (const MessageDeletion& d : message.deletions) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const TextMessageBroadcast& m) { return m.message_id == d.message_id; }),
                   list.end());
        message_views.erase(d.message_id);
    }
    for (const ReactionChange& c : message.reactions_added)
        if (TextMessageBroadcast* m = find_loaded(list, c.message_id)) add_reaction(*m, c.emoji, c.user_id);
    for (const ReactionChange& c : message.reactions_removed)
        if (TextMessageBroadcast* m = find_loaded(list, c.message_id)) withdraw_all(*m, c.emoji, c.user_id);
}

void AppState::on_purge_channel_response(ByteReader& r) {
    PurgeChannelResponse message;
    if (!decode_message(r, message)) return;
    admin_status_text =
        message.success ? "Purged " + std::to_string(message.purged_count) + " messages" : message.error;
    admin_status_ok = message.success;
}

}  // namespace zenth::client
