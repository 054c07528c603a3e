/*
 * Turns key times, user ids and channel ids into short display text. The two lookups search the
 * names the client holds and fall back to the number, so an id that nothing knows still gets a
 * label.
 */
#include "client/security/security_labels.hpp"

#include <ctime>

#include "client/state/app_state.hpp"

namespace zenth::client {

std::string format_key_time(int64_t ms) {
    if (ms <= 0) return "-";
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return "-";
    char buf[32];
    // The usual text takes 16 characters and a terminator. When a result does not fit, strftime
    // returns 0 and leaves buf undefined, so buf must not be returned then.
    if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local) == 0) return "-";
    return buf;
}

std::string user_display_name(AppState& state, uint32_t user_id) {
    if (const FriendInfo* f = state.find_friend(user_id)) return f->username;
    for (const UserInfo& u : state.users)
        if (u.user_id == user_id) return u.username;
    if (const KeyBookUser* entry = state.key_book.find_user(user_id); entry != nullptr && !entry->name.empty())
        return entry->name;
    return "user " + std::to_string(user_id);
}

std::string key_book_user_name(const KeyBookUser& entry, uint32_t user_id) {
    return entry.name.empty() ? "user " + std::to_string(user_id) : entry.name;
}

std::string key_channel_label(AppState& state, uint32_t channel_id) {
    if (channel_id == 0) return {};
    for (const ChannelInfo& c : state.channels)
        if (c.id == channel_id) return "#" + c.name;
    return "channel " + std::to_string(channel_id);
}

}  // namespace zenth::client
