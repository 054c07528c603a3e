// Id lookups over the channel, user and friend lists, the name sets, and the upload pool.
#include "client/state/app_state.hpp"

namespace zenth::client {

// Each index is rebuilt inside the first lookup after its list was replaced; the first record of a
// duplicated id wins.
void AppState::rebuild_channel_index() {
    channel_index.clear();
    channel_names.clear();
    channel_index.reserve(channels.size());
    channel_names.reserve(channels.size());
    for (size_t i = 0; i < channels.size(); ++i) {
        channel_index.emplace(channels[i].id, i);
        channel_names.insert(channels[i].name);
    }
    channel_index_dirty = false;
}

void AppState::rebuild_user_index() {
    user_index.clear();
    user_names.clear();
    user_index.reserve(users.size());
    user_names.reserve(users.size());
    for (size_t i = 0; i < users.size(); ++i) {
        user_index.emplace(users[i].user_id, i);
        user_names.insert(users[i].username);
    }
    user_index_dirty = false;
}

void AppState::rebuild_friend_index() {
    friend_index.clear();
    friend_index.reserve(friends.size());
    for (size_t i = 0; i < friends.size(); ++i) friend_index.emplace(friends[i].user_id, i);
    friend_index_dirty = false;
}

ChannelInfo* AppState::find_channel(uint32_t channel_id) {
    if (channel_index_dirty) rebuild_channel_index();
    auto it = channel_index.find(channel_id);
    if (it == channel_index.end() || it->second >= channels.size()) return nullptr;
    return &channels[it->second];
}

UserInfo* AppState::find_user(uint32_t user_id) {
    if (user_index_dirty) rebuild_user_index();
    auto it = user_index.find(user_id);
    if (it == user_index.end() || it->second >= users.size()) return nullptr;
    return &users[it->second];
}

FriendInfo* AppState::find_friend(uint32_t user_id) {
    if (friend_index_dirty) rebuild_friend_index();
    auto it = friend_index.find(user_id);
    if (it == friend_index.end() || it->second >= friends.size()) return nullptr;
    return &friends[it->second];
}

bool AppState::has_channel_named(const std::string& name) {
    if (channel_index_dirty) find_channel(0);
    return channel_names.count(name) != 0;
}

bool AppState::has_user_named(const std::string& name) {
    if (user_index_dirty) find_user(0);
    return user_names.count(name) != 0;
}

WorkPool& AppState::upload_pool() {
    if (!upload_pool_) upload_pool_ = std::make_unique<WorkPool>(2, 64);
    return *upload_pool_;
}

}  // namespace zenth::client
