/*
 * Finds and adds records in the test server's in-memory state. The finders scan their container,
 * apart from the lookup by user id, and return a pointer into it or null; the adders number a new
 * record, append it and return a reference to the stored one. Nothing here locks, so the caller
 * must keep others out for as long as it uses the result.
 */
#include "tests/peer/server_world.hpp"

#include <algorithm>

namespace zenth::peer {

PeerUser* ServerWorld::find_user(uint32_t id) {
    auto it = users.find(id);
    return it == users.end() ? nullptr : &it->second;
}

PeerUser* ServerWorld::find_user(const std::string& name) {
    for (auto& [id, user] : users)
        if (user.name == name) return &user;
    return nullptr;
}

PeerChannel* ServerWorld::find_channel(uint32_t id) {
    for (auto& c : channels)
        if (c.info.id == id) return &c;
    return nullptr;
}

PeerThread* ServerWorld::find_thread(uint64_t id) {
    for (auto& t : threads)
        if (t.info.thread_id == id) return &t;
    return nullptr;
}

PeerDmThread* ServerWorld::find_dm_thread(uint64_t id) {
    for (auto& t : dm_threads)
        if (t.info.thread_id == id) return &t;
    return nullptr;
}

PeerConversation* ServerWorld::find_conversation(uint64_t id) {
    for (PeerConversation& c : conversations)
        if (c.id == id) return &c;
    return nullptr;
}

TextMessageBroadcast* ServerWorld::find_message(uint32_t channel_id, uint64_t message_id) {
    PeerChannel* c = find_channel(channel_id);
    if (!c) return nullptr;
    for (auto& m : c->messages)
        if (m.message_id == message_id) return &m;
    return nullptr;
}

// Appending may move the whole vector, so PeerChannel pointers and references obtained earlier
// must not be used afterwards.
PeerChannel& ServerWorld::add_channel(const std::string& name, uint8_t kind) {
    PeerChannel c;
    c.info.id = next_channel_id++;
    c.info.name = name;
    c.info.kind = kind;
    channels.push_back(std::move(c));
    return channels.back();
}

// If the channel's last timestamp is 1000, a `now` of 1000 or 990 is stored as 1001, while 1005
// stays 1005.
TextMessageBroadcast& ServerWorld::add_message(PeerChannel& channel, uint32_t author_id, const std::string& text,
                                               int64_t now) {
    TextMessageBroadcast m;
    m.message_id = next_message_id++;
    m.channel_id = channel.info.id;
    m.author_id = author_id;
    if (const PeerUser* u = find_user(author_id)) m.author_name = u->name;
    m.text = text;
    // Timestamps strictly increase within a channel, so "before <timestamp>" pages never skip or
    // repeat a message even when several are posted in one millisecond.
    m.timestamp = channel.messages.empty() ? now : std::max(now, channel.messages.back().timestamp + 1);
    channel.messages.push_back(std::move(m));
    while (channel.messages.size() > MAX_MESSAGES_PER_CHANNEL) channel.messages.pop_front();
    return channel.messages.back();
}

ChannelChange& ServerWorld::add_change(PeerChannel& channel, ChannelChange change) {
    // Counts on from the last cursor, not the size, so numbers stay unique after trimming: the
    // 10001st change gets 10001 and pushes out cursor 1, and the next gets 10002.
    change.cursor = channel.changes.empty() ? 1 : channel.changes.back().cursor + 1;
    channel.changes.push_back(std::move(change));
    if (channel.changes.size() > MAX_CHANGES_PER_CHANNEL) channel.changes.erase(channel.changes.begin());
    return channel.changes.back();
}

// Returns copies in ascending id order, as the map is keyed by id.
std::vector<UserInfo> ServerWorld::user_infos() const {
    std::vector<UserInfo> out;
    for (const auto& [id, u] : users) {
        UserInfo info;
        info.user_id = u.id;
        info.username = u.name;
        info.presence = u.presence;
        info.custom_status = u.custom_status;
        out.push_back(std::move(info));
    }
    return out;
}

}  // namespace zenth::peer
