// Threads: each channel's thread list and the loaded messages of each thread.
//
// Each handler decodes its structure and returns without any change when that fails; none sends
// anything. Messages that arrive live are capped per thread; pages of history are not, so a user
// who scrolls back keeps everything the view has asked for.
#include <algorithm>
#include <string_view>

#include "client/chat/chat_effects_parse.hpp"
#include "client/state/handler_support.hpp"

namespace zenth::client {

namespace {

// Live messages kept per thread; the oldest goes when one more arrives.
constexpr size_t MAX_LIVE_THREAD_MESSAGES = 300;
// A page shorter than this is the last one the server has.
constexpr size_t THREAD_HISTORY_PAGE = 50;

bool has_text(const std::string& text, std::string_view needle) {
    return text.find(needle) != std::string::npos;
}

// Removes `thread_id` from the channel's list and closes the view when it shows that thread.
void drop_from_channel_list(AppState& s, uint64_t thread_id, uint32_t channel_id) {
    std::erase_if(s.threads_by_channel[channel_id], [&](const ThreadInfo& t) { return t.thread_id == thread_id; });
    if (s.open_thread_id == thread_id) s.close_thread();
}

}  // namespace

void AppState::on_create_thread_response(ByteReader& r) {
    CreateThreadResponse message;
    if (!decode_message(r, message)) return;
    if (!message.success) return;
    const ThreadInfo& thread = message.thread;
    threads_by_channel[thread.channel_id].push_back(thread);
    open_thread(thread.thread_id, thread.channel_id);
}

void AppState::on_thread_list_response(ByteReader& r) {
    ThreadListResponse message;
    if (!decode_message(r, message)) return;
    threads_by_channel[message.channel_id] = std::move(message.threads);
}

void AppState::on_thread_deleted_broadcast(ByteReader& r) {
    ThreadDeletedBroadcast message;
    if (!decode_message(r, message)) return;
    thread_messages.erase(message.thread_id);
    drop_from_channel_list(*this, message.thread_id, message.channel_id);
}

void AppState::on_thread_removed_broadcast(ByteReader& r) {
    ThreadRemovedBroadcast message;
    if (!decode_message(r, message)) return;
    drop_from_channel_list(*this, message.thread_id, message.channel_id);
}

void AppState::on_thread_message_broadcast(ByteReader& r) {
    ThreadMessageBroadcast message;
    if (!decode_message(r, message)) return;
    const uint64_t thread_id = message.thread_id;
    std::deque<ThreadMessageBroadcast>& list = thread_messages[thread_id];
    const bool present = std::any_of(list.rbegin(), list.rend(), [&](const ThreadMessageBroadcast& m) {
        return m.message_id == message.message_id;
    });

    // A message ends its author's typing line even when it is a repeat.
    if (auto typing = thread_typing.find(thread_id); typing != thread_typing.end()) {
        std::erase_if(typing->second, [&](const TypingEntry& e) { return e.user_id == message.author_id; });
        if (typing->second.empty()) thread_typing.erase(typing);
    }
    if (present) return;

    list.push_back(message);
    while (list.size() > MAX_LIVE_THREAD_MESSAGES) {
        thread_message_views.erase(list.front().message_id);
        list.pop_front();
    }

    std::string title;
    bool title_found = false;
    for (auto& [channel, threads] : threads_by_channel) {
        for (ThreadInfo& t : threads) {
            if (t.thread_id != thread_id) continue;
            ++t.message_count;
            t.last_activity = message.timestamp;
            if (!title_found) {
                title = t.title;
                title_found = true;
            }
        }
    }

    if (thread_id == open_thread_id || message.author_id == own_user_id) return;
    if (muted_threads.count(thread_id) != 0) return;

    ++thread_unread_counts[thread_id];
    const bool mentioned = (!own_username.empty() && has_text(message.text, "@" + own_username)) ||
                           has_text(message.text, "@everyone");
    if (mentioned) ++thread_mention_counts[thread_id];

    NotificationItem item;
    item.channel_id = message.channel_id;
    item.thread_id = thread_id;
    item.thread_message_id = message.message_id;
    item.author_id = message.author_id;
    item.author_name = message.author_name;
    item.text = utf8_prefix(parse_chat_effect(message.text).text, NOTIFICATION_PREVIEW_BYTES);
    item.title = title;
    item.timestamp = message.timestamp;
    item.is_mention = mentioned;
    push_notification(std::move(item));

    notify_pending = true;
    if (mentioned) notify_mention = true;
    notify_author = message.author_name;
    notify_text = "Thread: " + title;
}

void AppState::on_thread_history_response(ByteReader& r) {
    ThreadHistoryResponse message;
    if (!decode_message(r, message)) return;
    const uint64_t thread_id = message.thread_id;
    thread_history_pending.erase(thread_id);
    std::deque<ThreadMessageBroadcast>& list = thread_messages[thread_id];
    std::unordered_set<uint64_t> loaded;
    for (const ThreadMessageBroadcast& m : list) loaded.insert(m.message_id);
    // Newest of the page first, each in front: the page keeps its order ahead of what is loaded.
    for (auto it = message.messages.rbegin(); it != message.messages.rend(); ++it) {
        if (!loaded.insert(it->message_id).second) continue;
        list.push_front(std::move(*it));
    }
    if (message.messages.size() < THREAD_HISTORY_PAGE) thread_history_complete.insert(thread_id);
    if (!list.empty()) thread_history_cursors[thread_id] = list.front().timestamp;
}

void AppState::on_thread_message_edited_broadcast(ByteReader& r) {
    ThreadMessageEditedBroadcast message;
    if (!decode_message(r, message)) return;
    auto it = thread_messages.find(message.thread_id);
    if (it == thread_messages.end()) return;
    for (ThreadMessageBroadcast& m : it->second) {
        if (m.message_id != message.message_id) continue;
        m.text = std::move(message.text);
        m.edited = true;
        thread_message_views.erase(message.message_id);
        break;
    }
}

void AppState::on_thread_message_deleted_broadcast(ByteReader& r) {
    ThreadMessageDeletedBroadcast message;
    if (!decode_message(r, message)) return;
    auto it = thread_messages.find(message.thread_id);
    if (it == thread_messages.end()) return;
    std::erase_if(it->second, [&](const ThreadMessageBroadcast& m) { return m.message_id == message.message_id; });
    thread_message_views.erase(message.message_id);
}

void AppState::on_thread_typing_broadcast(ByteReader& r) {
    ThreadTypingBroadcast message;
    if (!decode_message(r, message)) return;
    if (message.user_id == own_user_id) return;
    note_typing(thread_typing[message.thread_id], message.user_id, message.username);
}

}  // namespace zenth::client
