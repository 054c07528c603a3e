/*
 * Switches the open channel and works out where the navigation shortcuts lead. Both steppers
 * rebuild the list of navigable ids on each call, locate the current channel in it and wrap around
 * by modulo arithmetic. They pass the target to select_channel, which makes the state changes and
 * queues the requests. Its order matters: the old channel is closed before the new id is stored,
 * and the unread data is read before the channel is marked read.
 */
#include "client/ui/navigation.hpp"

#include <algorithm>

#include "client/app/client_config.hpp"
#include "client/state/app_state.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

// A channel without an entry counts as read; find is used so that asking adds no entry.
bool has_unread(const AppState& state, uint32_t channel_id) {
    auto it = state.unread_counts.find(channel_id);
    return it != state.unread_counts.end() && it->second != 0;
}

// Index of the current channel among ids (first occurrence), or -1.
long index_of_current(const AppState& state, const std::vector<uint32_t>& ids) {
    auto it = std::find(ids.begin(), ids.end(), state.current_channel_id);
    return it == ids.end() ? -1 : static_cast<long>(it - ids.begin());
}

// Steps through the ids from the current channel (index 0 when it is not among them) and selects the
// first one with unread messages; the current channel itself is the last candidate.
void step_to_unread(AppState& state, NetworkClient& net, const ClientConfig& config, bool forward) {
    const std::vector<uint32_t> ids = navigable_channel_ids(state);
    const long n = static_cast<long>(ids.size());
    if (n == 0) return;
    const long s = std::max(0L, index_of_current(state, ids));
    for (long k = 1; k <= n; ++k) {
        // Adding n before subtracting keeps the backward index from going negative. With n = 4 and
        // s = 1, forward visits 2, 3, 0, 1 and backward 0, 3, 2, 1.
        const long i = forward ? (s + k) % n : (s + n - k) % n;
        if (has_unread(state, ids[static_cast<size_t>(i)])) {
            select_channel(state, net, ids[static_cast<size_t>(i)], config);
            return;
        }
    }
}

void step(AppState& state, NetworkClient& net, const ClientConfig& config, bool forward) {
    const std::vector<uint32_t> ids = navigable_channel_ids(state);
    const long n = static_cast<long>(ids.size());
    if (n == 0) return;
    const long i = index_of_current(state, ids);
    // When the current channel is not in the list, both directions go to the first one. Otherwise
    // the index wraps: with n = 3 and i = 0, backward gives (0 + 3 - 1) % 3 = 2.
    const long target = i < 0 ? 0 : (forward ? (i + 1) % n : (i + n - 1) % n);
    select_channel(state, net, ids[static_cast<size_t>(target)], config);
}

}  // namespace

void select_channel(AppState& state, NetworkClient& net, uint32_t channel_id, const ClientConfig& config) {
    // Choosing the open channel again leaves its scroll position and divider alone and sends
    // nothing.
    if (channel_id == state.current_channel_id) return;
    // Id 0 means no channel is open, so there is nothing to close. This must run before the
    // assignment below overwrites the old id.
    if (state.current_channel_id != 0)
        net.send(MessageType::ChannelCloseRequest, ChannelCloseRequest{state.current_channel_id});
    state.current_channel_id = channel_id;
    state.scroll_to_message_id = 0;
    state.scroll_to_bottom = true;
    state.scroll_to_first_unread_channel = 0;
    const bool unread = has_unread(state, channel_id);
    // The divider is taken before the channel is marked read, which moves the read position.
    auto pos = state.channel_read_positions.find(channel_id);
    // A stored position of 0 is treated like a missing one: no divider, and the view goes to the
    // bottom even with unread messages.
    if (pos != state.channel_read_positions.end() && pos->second != 0) {
        state.unread_divider_after[channel_id] = pos->second;
        if (unread && config.jump_to_first_unread) {
            state.scroll_to_first_unread_channel = channel_id;
            state.scroll_to_bottom = false;
        }
    } else {
        // Removes a divider left from an earlier visit, which would otherwise still be stored for
        // this channel.
        state.unread_divider_after.erase(channel_id);
    }
    state.mark_channel_read(channel_id);
    net.send(MessageType::ChannelOpenRequest, ChannelOpenRequest{channel_id});
}

std::vector<uint32_t> navigable_channel_ids(const AppState& state) {
    std::vector<uint32_t> ids;
    for (const ChannelInfo& c : state.channels)
        if (c.kind == 0 || (c.kind >= 2 && c.kind <= 6)) ids.push_back(c.id);
    return ids;
}

void next_channel(AppState& state, NetworkClient& net, const ClientConfig& config) { step(state, net, config, true); }
void prev_channel(AppState& state, NetworkClient& net, const ClientConfig& config) { step(state, net, config, false); }
void next_unread_channel(AppState& state, NetworkClient& net, const ClientConfig& config) {
    step_to_unread(state, net, config, true);
}
void prev_unread_channel(AppState& state, NetworkClient& net, const ClientConfig& config) {
    step_to_unread(state, net, config, false);
}

}  // namespace zenth::client
