/*
 * Remembers who held each channel's key and keeps that as one text line per member. merge compares
 * a fresh holder list with the remembered members, flags arrivals and departures and returns the
 * names to announce; mark_all_seen clears the arrival flags. Both only set dirty, so a change
 * reaches the disk when save is called. Members who leave are flagged, not erased, which is how a
 * return is recognised.
 */
#include "client/security/channel_member_store.hpp"

#include <unordered_set>

#include "client/security/trust_file.hpp"

namespace zenth::client {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Names are read leniently, as they always were: each pair is one byte read as base-16 digits up to
// the first character that is not one (a pair starting with a non-digit gives 0).
std::string decode_name(std::string_view field) {
    std::string name;
    if (field == "-" || field.empty() || field.size() % 2 != 0) return name;
    name.reserve(field.size() / 2);
    for (size_t i = 0; i < field.size(); i += 2) {
        const int hi = hex_value(field[i]);
        const int lo = hex_value(field[i + 1]);
        int byte = 0;
        // "4f" gives 4 * 16 + 15 = 79, "4g" gives 4 and "g4" gives 0.
        if (hi >= 0) byte = lo >= 0 ? hi * 16 + lo : hi;
        name += static_cast<char>(byte);
    }
    return name;
}

}  // namespace

// Replaces everything in memory, unsaved changes included. An empty path leaves an empty store for
// which save has nothing to do.
void ChannelMemberStore::load(const std::string& file_path) {
    path = file_path;
    dirty = false;
    channels.clear();
    if (path.empty()) return;
    trust_file::for_each_line(path, [&](std::string_view line) {
        const std::vector<std::string_view> w = trust_file::split_words(line);
        // A return here skips just this line. Words after the seventh are ignored.
        if (w.size() < 7 || w[0] != "M") return;
        uint64_t n[5];
        for (int i = 0; i < 5; ++i)
            if (!trust_file::parse_u64(w[1 + i], n[i])) return;
        ChannelKeyHolder h;
        h.time = static_cast<int64_t>(n[2]);
        h.is_new = n[3] != 0;
        h.left = n[4] != 0;
        h.user_name = decode_name(w[6]);
        // If a channel and user pair occurs twice, the later line wins.
        channels[static_cast<uint32_t>(n[0])][static_cast<uint32_t>(n[1])] = std::move(h);
    });
}

bool ChannelMemberStore::save() {
    if (!dirty || path.empty()) return true;
    using namespace trust_file;
    std::string out;
    for (const auto& [channel, members] : channels) {
        for (const auto& [user, h] : members) {
            out += "M ";
            append_u64(out, channel);
            out += ' ';
            append_u64(out, user);
            out += ' ';
            append_i64(out, h.time);
            out += h.is_new ? " 1" : " 0";
            out += h.left ? " 1 " : " 0 ";
            append_hex_field(out, reinterpret_cast<const uint8_t*>(h.user_name.data()), h.user_name.size());
            out += '\n';
        }
    }
    // On failure dirty stays set, so the next save tries again.
    if (!replace_file(path, out, "ChannelMembers")) return false;
    dirty = false;
    return true;
}

// The pointer stays valid across merges, since std::map does not move its entries; load
// invalidates it.
const ChannelMemberStore::Members* ChannelMemberStore::members(uint32_t channel) const {
    auto it = channels.find(channel);
    return it == channels.end() ? nullptr : &it->second;
}

void ChannelMemberStore::mark_all_seen(uint32_t channel) {
    auto it = channels.find(channel);
    if (it == channels.end()) return;
    for (auto& [user, h] : it->second) {
        // dirty is set only when a flag really changes, so repeated calls cause no needless write.
        if (h.is_new) {
            h.is_new = false;
            dirty = true;
        }
    }
}

std::vector<std::string> ChannelMemberStore::merge(uint32_t channel,
                                                   const std::vector<std::pair<uint32_t, std::string>>& holders,
                                                   int64_t now) {
    // Must be read before the next line, where operator[] creates the channel and would make it
    // look known.
    const bool known = channels.count(channel) != 0;
    Members& members = channels[channel];
    std::vector<std::string> result;
    std::unordered_set<uint32_t> present;
    for (const auto& [user, name] : holders) {
        present.insert(user);
        auto it = members.find(user);
        // A member still present keeps the recorded name and time. A user listed twice is found
        // here the second time and is not announced again.
        if (it != members.end()) {
            ChannelKeyHolder& h = it->second;
            if (h.left) {  // back after leaving: new again, under the name this list gives
                h.is_new = true;
                h.left = false;
                h.time = now;
                result.push_back(name);
                dirty = true;
            }
            continue;
        }
        // is_new takes the value of known, so the first list of a channel sets a baseline without
        // marking anyone.
        members.emplace(user, ChannelKeyHolder{name, now, known, false});
        dirty = true;
        if (known) result.push_back(name);
    }
    // Departures are found last, against the complete list. With members 1 and 2 known and a list
    // of 2 and 3, user 3 is returned and user 1 is marked as left.
    for (auto& [user, h] : members) {
        if (!h.left && present.count(user) == 0) {
            h.left = true;
            dirty = true;
        }
    }
    // Covers a first list with no holders, where neither loop sets dirty.
    if (!known) dirty = true;
    return result;
}

}  // namespace zenth::client
