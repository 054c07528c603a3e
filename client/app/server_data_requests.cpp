#include "client/app/server_data_requests.hpp"

#include <algorithm>
#include <utility>

#include "client/app/network_client.hpp"
#include "client/chat/dm_history.hpp"
#include "client/state/app_state.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

constexpr uint16_t HISTORY_PAGE = 50;
constexpr uint16_t CATCH_UP_LIMIT = 100;
constexpr int DM_HISTORY_PAGE = 50;

bool channel_is_encrypted(const AppState& state, uint32_t channel_id) {
    return std::any_of(state.channels.begin(), state.channels.end(),
                       [&](const ChannelInfo& c) { return c.id == channel_id && c.is_encrypted; });
}

}  // namespace

bool RetryBackoff::due(uint64_t key, int64_t now_ms) const {
    auto it = entries_.find(key);
    return it == entries_.end() || now_ms >= it->second.next_ms;
}

void RetryBackoff::note_sent(uint64_t key, int64_t now_ms) {
    auto [it, fresh] = entries_.try_emplace(key);
    Entry& e = it->second;
    e.interval_ms = fresh ? FIRST_RETRY_MS : std::min(e.interval_ms * 2, MAX_RETRY_MS);
    e.next_ms = now_ms + e.interval_ms;
}

void send_list_and_history_requests(AppState& state, NetworkClient& net, RetryBackoff& thread_lists,
                                    int64_t steady_now_ms) {
    // 1-3. Lists that handlers or panels marked as out of date.
    if (state.friends_stale) {
        net.send(MessageType::FriendListRequest);
        state.friends_stale = false;
    }
    if (state.dm_list_stale) {
        net.send(MessageType::DmListRequest);
        state.dm_list_stale = false;
    }
    if (state.need_channel_list) {
        net.send(MessageType::ChannelListRequest);
        state.need_channel_list = false;
    }

    // 4. Per-account settings and scheduled messages, once per login.
    if (!state.user_settings_loaded) {
        net.send(MessageType::UserSettingListRequest);
        state.user_settings_loaded = true;
        net.send(MessageType::ScheduledMessageListRequest);
    }

    const uint32_t channel = state.current_channel_id;

    // 5. The newest page of the open channel, once until its reply has arrived.
    if (channel != 0 && !state.history_loaded_channels.contains(channel) &&
        !state.history_requests_pending.contains(channel)) {
        net.send(MessageType::MessageHistoryRequest, MessageHistoryRequest{channel, 0, HISTORY_PAGE});
        state.history_requests_pending.insert(channel);
    }

    // 6. Read positions.
    for (const auto& [id, last_read] : state.pending_read_markers)
        net.send(MessageType::ReadMarkerRequest, ReadMarkerRequest{id, last_read, false});
    state.pending_read_markers.clear();

    // 7. Newer messages: the whole set is taken, so each insertion asks once. Encrypted channels are
    //    skipped (their messages arrive through the key holders' path).
    if (!state.catch_up_channels.empty()) {
        const auto channels = std::exchange(state.catch_up_channels, {});
        for (uint32_t id : channels) {
            if (channel_is_encrypted(state, id)) continue;
            net.send(MessageType::MessagesSinceRequest,
                 MessagesSinceRequest{id, state.catch_up_after_id(id), CATCH_UP_LIMIT});
        }
    }

    // 8. An older page of the open channel. While the channel is complete or a request is under way
    //    the flag stays set and is looked at again later.
    if (state.load_older_requested && channel != 0 && !state.history_complete_channels.contains(channel) &&
        !state.history_requests_pending.contains(channel)) {
        state.load_older_requested = false;
        auto cursor = state.history_cursors.find(channel);
        if (cursor != state.history_cursors.end() && cursor->second > 0) {
            net.send(MessageType::MessageHistoryRequest, MessageHistoryRequest{channel, cursor->second, HISTORY_PAGE});
            state.history_requests_pending.insert(channel);
        }
    }

    // 9. The thread list of the open channel. Its reply creates the channel's entry; until then the
    //    request is repeated with growing pauses instead of every frame.
    if (channel != 0) {
        if (state.threads_by_channel.contains(channel)) {
            thread_lists.forget(channel);
        } else if (thread_lists.due(channel, steady_now_ms)) {
            net.send(MessageType::ThreadListRequest, ThreadListRequest{channel, false});
            thread_lists.note_sent(channel, steady_now_ms);
        }
    }

    // 10. The open thread: its newest page once, then older pages on request.
    const uint64_t thread = state.open_thread_id;
    if (thread != 0) {
        if (!state.thread_history_requested.contains(thread)) {
            if (!state.thread_history_pending.contains(thread)) {
                net.send(MessageType::ThreadHistoryRequest, ThreadHistoryRequest{thread, 0, HISTORY_PAGE});
                state.thread_history_pending.insert(thread);
                state.thread_history_requested.insert(thread);
            }
        }
        if (state.thread_load_older_requested && !state.thread_history_complete.contains(thread) &&
            !state.thread_history_pending.contains(thread)) {
            state.thread_load_older_requested = false;
            auto cursor = state.thread_history_cursors.find(thread);
            if (cursor != state.thread_history_cursors.end() && cursor->second > 0) {
                net.send(MessageType::ThreadHistoryRequest, ThreadHistoryRequest{thread, cursor->second, HISTORY_PAGE});
                state.thread_history_pending.insert(thread);
            }
        }
    }
}

void load_older_dm_messages(AppState& state, DmHistory& history) {
    const uint64_t conversation = state.open_dm_id;
    if (!state.dm_load_older_requested || conversation == 0 || state.dm_history_complete.contains(conversation))
        return;
    state.dm_load_older_requested = false;
    auto cursor = state.dm_history_cursors.find(conversation);
    if (cursor != state.dm_history_cursors.end() && cursor->second > 0) {
        state.prepend_dm_history(conversation, history.load_messages_before(conversation, cursor->second, DM_HISTORY_PAGE),
                                 DM_HISTORY_PAGE);
    } else {
        state.dm_history_complete.insert(conversation);
    }
}

}  // namespace zenth::client
