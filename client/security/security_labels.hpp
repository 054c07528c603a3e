// Labels the Security window writes for keys, users and channels.
#pragma once

#include <cstdint>
#include <string>

namespace zenth::client {

class AppState;
struct KeyBookUser;

// "-" for 0 or less, else the local time of `ms` as "YYYY-MM-DD HH:MM".
std::string format_key_time(int64_t ms);
// The friend list's name, else the server's user list, else the key book's name, else "user <id>".
std::string user_display_name(AppState& state, uint32_t user_id);
// The key book's name, or "user <id>" when it is empty.
std::string key_book_user_name(const KeyBookUser& entry, uint32_t user_id);
// "" for 0, "#<name>" for a known channel, else "channel <id>".
std::string key_channel_label(AppState& state, uint32_t channel_id);

}  // namespace zenth::client
