// The bounded message stores of channels and conversations, and the display caches beside them.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <unordered_set>

#include "client/chat/chat_effects_parse.hpp"
#include "client/state/app_state.hpp"

namespace zenth::client {

namespace {

bool contains(const std::string& text, std::string_view needle) {
    return text.find(needle) != std::string::npos;
}

std::array<float, 4> to_array(const ImVec4& c) { return {c.x, c.y, c.z, c.w}; }

// Up to three links outside spoilers ("||...||"), with trailing punctuation cut; links shorter
// than 10 bytes are dropped.
std::vector<std::string> find_links(const std::string& text) {
    std::vector<std::pair<size_t, size_t>> spoilers;
    for (size_t pos = 0;;) {
        size_t open = text.find("||", pos);
        if (open == std::string::npos) break;
        size_t close = text.find("||", open + 2);
        if (close == std::string::npos) break;
        spoilers.emplace_back(open, close + 2);
        pos = close + 2;
    }
    auto in_spoiler = [&](size_t at) {
        for (const auto& [b, e] : spoilers)
            if (at >= b && at < e) return true;
        return false;
    };
    std::vector<std::string> links;
    size_t pos = 0;
    while (links.size() < 3 && pos < text.size()) {
        size_t http = text.find("http://", pos);
        size_t https = text.find("https://", pos);
        size_t start = std::min(http, https);
        if (start == std::string::npos) break;
        size_t end = text.find_first_of(" \t\n\r", start);
        if (end == std::string::npos) end = text.size();
        pos = end;
        if (in_spoiler(start)) continue;
        std::string link = text.substr(start, end - start);
        while (!link.empty() && std::string_view(".),>]").find(link.back()) != std::string_view::npos)
            link.pop_back();
        if (link.size() < 10) continue;
        links.push_back(std::move(link));
    }
    return links;
}

template <class View>
void fill_basic_view(View& view, const std::string& text, uint64_t reply_to_id, const std::string& reply_text) {
    ChatEffect effect = parse_chat_effect(text);
    view.effect = effect.effect;
    view.display_text = std::move(effect.text);
    view.effect_color = to_array(effect.colour);
    if (reply_to_id != 0 && !reply_text.empty()) view.reply_preview = parse_chat_effect(reply_text).text;
}

bool layout_matches(float stored_width, float stored_font, float width, float font_size) {
    return std::fabs(stored_width - width) <= 1.0f && std::fabs(stored_font - font_size) <= 0.1f;
}

template <class Map>
float cached_height(const Map& views, uint64_t id, float width, float font_size) {
    auto it = views.find(id);
    if (it == views.end()) return 0;
    const auto& v = it->second;
    if (v.row_height <= 0 || !layout_matches(v.row_width, v.row_font_size, width, font_size)) return 0;
    return v.row_height;
}

template <class Map>
float cached_estimate(const Map& views, uint64_t id, float width, float font_size) {
    auto it = views.find(id);
    if (it == views.end()) return 0;
    const auto& v = it->second;
    if (v.estimate_height <= 0 || !layout_matches(v.estimate_width, v.estimate_font_size, width, font_size))
        return 0;
    return v.estimate_height;
}

template <class View>
void set_height(View& v, float width, float font_size, float height) {
    v.row_height = height;
    v.row_width = width;
    v.row_font_size = font_size;
}

template <class View>
void set_estimate(View& v, float width, float font_size, float height) {
    v.estimate_height = height;
    v.estimate_width = width;
    v.estimate_font_size = font_size;
}

}  // namespace

void AppState::add_channel_message(const TextMessageBroadcast& m, bool from_history) {
    const uint32_t channel = m.channel_id;
    auto& list = channel_messages[channel];
    // The list is kept in id order, so a message that comes late (a catch-up filling a gap behind
    // newer live messages) lands where it belongs instead of after them, and the duplicate check is
    // a comparison with the newest message in the common case and a binary search otherwise.
    if (list.empty() || list.back().message_id < m.message_id) {
        list.push_back(m);
    } else {
        auto pos = std::lower_bound(list.begin(), list.end(), m.message_id,
                                    [](const TextMessageBroadcast& e, uint64_t id) { return e.message_id < id; });
        if (pos != list.end() && pos->message_id == m.message_id) return;
        list.insert(pos, m);
    }

    bool evicted = false;
    while (list.size() > MAX_LOADED_MESSAGES) {
        evicted_message_views_.push_back(list.front().message_id);
        list.pop_front();
        evicted = true;
    }
    int64_t& cursor = history_cursors[channel];
    if (evicted) {
        // The evicted messages are older than everything kept: the next older page must start at
        // the oldest kept message, and the history is no longer complete on this side.
        cursor = list.front().timestamp;
        history_complete_channels.erase(channel);
    } else if (cursor == 0 || cursor > m.timestamp) {
        cursor = m.timestamp;
    }

    const bool current = channel == current_channel_id;
    const bool own = m.author_id == own_user_id;
    // The user wrote in the channel held unread: it is read again as it is looked at.
    if (own && !from_history && channel == read_hold_channel) read_hold_channel = 0;
    if (from_history) {
        if (current) scroll_to_bottom = true;
    } else if (!own) {
        // Seen as it arrives only in the channel on screen of a window the user is looking at. A user
        // away from the window gets the count, the notification and the alert; the list still follows
        // the message, and reads the channel once the window is back with the list at its bottom.
        const bool on_screen = current && !dm_mode && !show_friends && open_dm_id == 0;
        if (on_screen) {
            if (channel_at_bottom) scroll_to_bottom = true;
            else ++channel_new_below;
        }
        if (!on_screen || !window_in_view) {
            ++unread_counts[channel];
            const bool mention = (!own_username.empty() && contains(m.text, "@" + own_username)) ||
                                 contains(m.text, "@everyone");
            if (mention) ++mention_counts[channel];
            std::string preview = utf8_prefix(parse_chat_effect(m.text).text, NOTIFICATION_PREVIEW_BYTES);

            NotificationItem item;
            item.message_id = m.message_id;
            item.channel_id = channel;
            item.author_id = m.author_id;
            item.author_name = m.author_name;
            item.timestamp = m.timestamp;
            item.text = preview;
            item.is_mention = mention;
            push_notification(std::move(item));

            const bool silenced = muted_channels.count(channel) != 0 ||
                                  (mention_only_channels.count(channel) != 0 && !mention);
            if (!silenced) {
                notify_pending = true;
                if (mention) notify_mention = true;
                notify_author = m.author_name;
                notify_text = std::move(preview);
                for (const ChannelInfo& c : channels) {
                    if (c.id == channel) {
                        notify_channel_name = c.name;
                        break;
                    }
                }
            }
        }
    } else if (current) {
        scroll_to_bottom = true;
    }

    auto typing = channel_typing.find(channel);
    if (typing != channel_typing.end()) {
        auto& entries = typing->second;
        std::erase_if(entries, [&](const TypingEntry& e) { return e.user_id == m.author_id; });
        if (entries.empty()) channel_typing.erase(typing);
    }
}

void AppState::prepend_channel_history(uint32_t channel_id, const std::vector<TextMessageBroadcast>& older,
                                       uint16_t requested) {
    auto& list = channel_messages[channel_id];
    if (older.size() < requested) history_complete_channels.insert(channel_id);

    std::unordered_set<uint64_t> ids;
    ids.reserve(list.size() + older.size());
    for (const auto& m : list) ids.insert(m.message_id);
    for (auto it = older.rbegin(); it != older.rend(); ++it) {
        if (ids.insert(it->message_id).second) list.push_front(*it);
    }
    // A page is older than what is loaded and in order; should the server send otherwise, the list
    // is put back in id order, which add_channel_message relies on.
    auto by_id = [](const TextMessageBroadcast& a, const TextMessageBroadcast& b) { return a.message_id < b.message_id; };
    if (!std::is_sorted(list.begin(), list.end(), by_id)) std::stable_sort(list.begin(), list.end(), by_id);

    if (list.size() > MAX_LOADED_MESSAGES) {
        while (list.size() > MAX_LOADED_MESSAGES) {
            evicted_message_views_.push_back(list.back().message_id);
            list.pop_back();
        }
        // The newest messages are gone: remember where the kept run ends, so that the catch-up
        // fetches them again from there once the view is back at the bottom.
        const uint64_t kept_newest = list.back().message_id;
        auto [gap, inserted] = history_refill_after.try_emplace(channel_id, HistoryGap{kept_newest, false});
        if (!inserted && kept_newest < gap->second.after_id) gap->second = HistoryGap{kept_newest, false};
    }
    if (!list.empty()) history_cursors[channel_id] = list.front().timestamp;
}

uint64_t AppState::catch_up_after_id(uint32_t channel_id) const {
    if (auto gap = history_refill_after.find(channel_id); gap != history_refill_after.end())
        return gap->second.after_id;
    if (auto it = channel_messages.find(channel_id); it != channel_messages.end() && !it->second.empty()) {
        uint64_t largest = 0;
        for (const auto& m : it->second) largest = std::max(largest, m.message_id);
        return largest;
    }
    if (auto it = channel_read_positions.find(channel_id); it != channel_read_positions.end()) return it->second;
    return 0;
}

void AppState::note_catch_up_page(uint32_t channel_id, const std::vector<TextMessageBroadcast>& page,
                                  bool has_more) {
    auto gap = history_refill_after.find(channel_id);
    if (gap == history_refill_after.end()) return;
    if (!has_more || page.empty()) {
        history_refill_after.erase(gap);
        return;
    }
    for (const auto& m : page) gap->second.after_id = std::max(gap->second.after_id, m.message_id);
    gap->second.requested = false;
}

void AppState::append_dm_message(const DmMessage& m) {
    auto& list = dm_messages[m.conversation_id];
    if (m.message_id != 0) {
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (it->message_id == m.message_id) return;
    }
    list.push_back(m);
    bool evicted = false;
    while (list.size() > MAX_LOADED_MESSAGES) {
        if (list.front().message_id != 0) evicted_dm_views_.push_back(list.front().message_id);
        list.pop_front();
        evicted = true;
    }
    if (evicted) {
        // As for channels: the next older page starts at the oldest kept message.
        dm_history_cursors[m.conversation_id] = list.front().timestamp;
        dm_history_complete.erase(m.conversation_id);
    }
    if (m.conversation_id == open_dm_id) {
        if (dm_at_bottom || m.sender_id == own_user_id) scroll_to_bottom = true;
        else ++dm_new_below;
    }
    auto typing = dm_typing.find(m.conversation_id);
    if (typing != dm_typing.end()) {
        auto& entries = typing->second;
        std::erase_if(entries, [&](const TypingEntry& e) { return e.user_id == m.sender_id; });
        if (entries.empty()) dm_typing.erase(typing);
    }
}

void AppState::prepend_dm_history(uint64_t conversation_id, const std::vector<DmMessage>& older,
                                  uint16_t requested) {
    if (older.size() < requested) dm_history_complete.insert(conversation_id);
    if (older.empty()) return;
    auto& list = dm_messages[conversation_id];
    std::unordered_set<uint64_t> ids;
    for (const auto& m : list)
        if (m.message_id != 0) ids.insert(m.message_id);
    for (auto it = older.rbegin(); it != older.rend(); ++it) {
        if (it->message_id != 0) {
            if (!ids.insert(it->message_id).second) continue;
        } else {
            const bool same = std::any_of(list.begin(), list.end(), [&](const DmMessage& d) {
                return d.timestamp == it->timestamp && d.sender_id == it->sender_id;
            });
            if (same) continue;
        }
        list.push_front(*it);
    }
    while (list.size() > MAX_LOADED_MESSAGES) list.pop_back();
    if (!list.empty()) dm_history_cursors[conversation_id] = list.front().timestamp;
}

const MessageView& AppState::message_view(const TextMessageBroadcast& m) {
    auto it = message_views.find(m.message_id);
    if (it != message_views.end()) return it->second;
    MessageView view;
    fill_basic_view(view, m.text, m.reply_to_id, m.reply_text);
    view.mentions_me = !mention_token.empty() && (contains(m.text, mention_token) || contains(m.text, "@everyone"));
    view.links = find_links(m.text);
    return message_views.emplace(m.message_id, std::move(view)).first->second;
}

const BasicMessageView& AppState::thread_message_view(const ThreadMessageBroadcast& m) {
    auto it = thread_message_views.find(m.message_id);
    if (it != thread_message_views.end()) return it->second;
    BasicMessageView view;
    fill_basic_view(view, m.text, m.reply_to_id, m.reply_text);
    return thread_message_views.emplace(m.message_id, std::move(view)).first->second;
}

const BasicMessageView& AppState::dm_message_view(const DmMessage& m) {
    auto it = dm_message_views.find(m.message_id);
    if (it != dm_message_views.end()) return it->second;
    BasicMessageView view;
    fill_basic_view(view, m.content, m.reply_to_id, m.reply_text);
    return dm_message_views.emplace(m.message_id, std::move(view)).first->second;
}

float AppState::cached_row_height(uint64_t id, float width, float font_size) const {
    return cached_height(message_views, id, width, font_size);
}
float AppState::cached_row_estimate(uint64_t id, float width, float font_size) const {
    return cached_estimate(message_views, id, width, font_size);
}
void AppState::store_row_height(const TextMessageBroadcast& m, float width, float font_size, float height) {
    message_view(m);
    set_height(message_views[m.message_id], width, font_size, height);
}
void AppState::store_row_estimate(const TextMessageBroadcast& m, float width, float font_size, float height) {
    message_view(m);
    set_estimate(message_views[m.message_id], width, font_size, height);
}

float AppState::cached_thread_row_height(uint64_t id, float width, float font_size) const {
    return cached_height(thread_message_views, id, width, font_size);
}
float AppState::cached_thread_row_estimate(uint64_t id, float width, float font_size) const {
    return cached_estimate(thread_message_views, id, width, font_size);
}
void AppState::store_thread_row_height(const ThreadMessageBroadcast& m, float width, float font_size, float height) {
    thread_message_view(m);
    set_height(thread_message_views[m.message_id], width, font_size, height);
}
void AppState::store_thread_row_estimate(const ThreadMessageBroadcast& m, float width, float font_size,
                                         float height) {
    thread_message_view(m);
    set_estimate(thread_message_views[m.message_id], width, font_size, height);
}

float AppState::cached_dm_row_height(uint64_t id, float width, float font_size) const {
    return cached_height(dm_message_views, id, width, font_size);
}
float AppState::cached_dm_row_estimate(uint64_t id, float width, float font_size) const {
    return cached_estimate(dm_message_views, id, width, font_size);
}
void AppState::store_dm_row_height(const DmMessage& m, float width, float font_size, float height) {
    if (m.message_id == 0) return;
    dm_message_view(m);
    set_height(dm_message_views[m.message_id], width, font_size, height);
}
void AppState::store_dm_row_estimate(const DmMessage& m, float width, float font_size, float height) {
    if (m.message_id == 0) return;
    dm_message_view(m);
    set_estimate(dm_message_views[m.message_id], width, font_size, height);
}

}  // namespace zenth::client
