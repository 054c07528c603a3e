// Read positions, unread counts, the notification list and who is typing.
#include <algorithm>

#include "client/state/app_state.hpp"

namespace zenth::client {

void AppState::mark_channel_read(uint32_t channel_id) {
    if (read_hold_channel == channel_id) read_hold_channel = 0;
    unread_counts.erase(channel_id);
    mention_counts.erase(channel_id);
    for (NotificationItem& n : notifications)
        if (n.channel_id == channel_id) n.read = true;
    auto it = channel_messages.find(channel_id);
    if (it == channel_messages.end() || it->second.empty()) return;
    uint64_t newest = 0;
    for (const auto& m : it->second) newest = std::max(newest, m.message_id);
    uint64_t& position = channel_read_positions[channel_id];
    if (position < newest) {
        position = newest;
        pending_read_markers[channel_id] = newest;
    }
}

void AppState::mark_channel_seen(uint32_t channel_id) {
    if (read_hold_channel == channel_id) return;
    auto list = channel_messages.find(channel_id);
    if (list == channel_messages.end() || list->second.empty()) return;
    // The list is kept in id order: its last message is the newest.
    const uint64_t newest = list->second.back().message_id;
    auto position = channel_read_positions.find(channel_id);
    const bool behind = position == channel_read_positions.end() || position->second < newest;
    if (behind || unread_counts.count(channel_id) != 0 || mention_counts.count(channel_id) != 0)
        mark_channel_read(channel_id);
}

void AppState::mark_dm_read(uint64_t conversation_id) {
    dm_unread_counts.erase(conversation_id);
    for (NotificationItem& n : notifications)
        if (n.conversation_id == conversation_id) n.read = true;
}

void AppState::note_dm_shown(uint64_t conversation_id, uint64_t message_id) {
    if (conversation_id == 0 || message_id == 0) return;
    uint64_t& shown = dm_shown[conversation_id];
    shown = std::max(shown, message_id);
}

uint64_t AppState::dm_shown_through(uint64_t conversation_id) const {
    auto it = dm_shown.find(conversation_id);
    return it == dm_shown.end() ? 0 : it->second;
}

uint32_t AppState::unread_notification_count() const {
    return static_cast<uint32_t>(
        std::count_if(notifications.begin(), notifications.end(), [](const NotificationItem& n) { return !n.read; }));
}

void AppState::push_notification(NotificationItem item) {
    item.id = next_notification_id++;
    notifications.push_back(std::move(item));
    while (notifications.size() > MAX_NOTIFICATIONS) notifications.pop_front();
}

void AppState::open_thread(uint64_t thread_id, uint32_t channel_id) {
    open_thread_channel_id = channel_id;
    open_thread_id = thread_id;
    thread_unread_counts.erase(thread_id);
    thread_mention_counts.erase(thread_id);
    std::erase_if(notifications, [&](const NotificationItem& n) { return n.thread_id == thread_id; });
    thread_scroll_to_message_id = 0;
}

void AppState::close_thread() {
    open_thread_id = 0;
    open_thread_channel_id = 0;
    thread_load_older_requested = false;
}

void AppState::note_typing(std::vector<TypingEntry>& list, uint32_t user_id, const std::string& username) {
    if (user_id == own_user_id || blocked_users.count(user_id) != 0) return;
    const int64_t now = now_ms();
    for (TypingEntry& e : list) {
        if (e.user_id == user_id) {
            e.last_seen_ms = now;
            return;
        }
    }
    list.push_back(TypingEntry{user_id, username, now});
}

namespace {

template <class Map>
void expire_typing_map(Map& map, int64_t now) {
    for (auto it = map.begin(); it != map.end();) {
        std::erase_if(it->second, [&](const TypingEntry& e) { return now - e.last_seen_ms > TYPING_EXPIRY_MS; });
        if (it->second.empty()) it = map.erase(it);
        else ++it;
    }
}

}  // namespace

void AppState::expire_typing() {
    const int64_t now = now_ms();
    expire_typing_map(channel_typing, now);
    expire_typing_map(dm_typing, now);
    expire_typing_map(thread_typing, now);
}

std::string typing_indicator_text(const std::vector<std::string>& names) {
    const size_t n = names.size();
    if (n == 0) return {};
    if (n == 1) return names[0] + " is typing...";
    if (n == 2) return names[0] + " and " + names[1] + " are typing...";
    if (n == 3) return names[0] + ", " + names[1] + " and " + names[2] + " are typing...";
    return names[0] + ", " + names[1] + " and " + std::to_string(n - 2) + " others are typing...";
}

}  // namespace zenth::client
