// Per account, the key holders of each encrypted channel as this client last saw them: it marks
// holders who got the key since the user last looked, keeps showing holders who dropped out of the
// server's list, and names the new ones so that a notice can be raised.
//
// File (account base + "_channel_members.txt"), channels and users in ascending id order, no header:
//   M <channel> <user> <time> <is_new 0|1> <left 0|1> <user name hex, or - when empty>
//
// User-interface thread only; no locks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zenth::client {

struct ChannelKeyHolder {
    std::string user_name;  // as the holder list gave it when first recorded; not updated later
    int64_t time = 0;       // now_ms when first seen holding the key, or seen again after leaving
    bool is_new = false;    // got the key since the user last looked, not yet marked seen
    bool left = false;      // missing from the latest list
};

class ChannelMemberStore {
public:
    using Members = std::map<uint32_t, ChannelKeyHolder>;  // by user id

    std::string path;  // empty until load
    bool dirty = false;
    std::map<uint32_t, Members> channels;

    void load(const std::string& file_path);
    // Writes the file when something changed; true when nothing needed writing or the write succeeded.
    bool save();
    // The channel's members, or null when no list was ever merged for it.
    const Members* members(uint32_t channel) const;
    void mark_all_seen(uint32_t channel);
    // Folds the server's holder list (user id, user name, in its order) into the store and returns,
    // in list order, the names of holders new to a channel seen before, or back after leaving. The
    // first list of a channel marks nobody new and returns nothing.
    std::vector<std::string> merge(uint32_t channel, const std::vector<std::pair<uint32_t, std::string>>& holders,
                                   int64_t now);
};

}  // namespace zenth::client
