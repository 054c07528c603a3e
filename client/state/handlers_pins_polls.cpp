// Pins, search, scheduled messages and polls: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. Failed
// scheduling, cancelling and poll creation change nothing and show nothing here.
#include <algorithm>
#include <cstdio>

#include "client/state/handler_support.hpp"

namespace zenth::client {

namespace {

// The text of a poll message begins with this marker; the question follows it.
constexpr char POLL_PREFIX[] = "[Poll] ";
constexpr size_t POLL_PREFIX_BYTES = sizeof POLL_PREFIX - 1;  // 7

void erase_scheduled(std::vector<ScheduledMessage>& list, uint64_t scheduled_id) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const ScheduledMessage& m) { return m.scheduled_id == scheduled_id; }),
               list.end());
}

}  // namespace

void AppState::on_message_pin_broadcast(ByteReader& r) {
    MessagePinBroadcast message;
    if (!decode_message(r, message)) return;
    if (auto it = channel_messages.find(message.channel_id); it != channel_messages.end()) {
        auto m = std::find_if(it->second.begin(), it->second.end(),
                              [&](const TextMessageBroadcast& x) { return x.message_id == message.message_id; });
        if (m != it->second.end()) m->pinned = message.pinned;
    }
    // The cached list is stale either way: the pinned window asks again when it next opens.
    pinned_messages.erase(message.channel_id);
}

void AppState::on_pinned_messages_response(ByteReader& r) {
    PinnedMessagesResponse message;
    if (!decode_message(r, message)) return;
    pinned_messages[message.channel_id] = std::move(message.messages);
    pinned_loaded = true;
}

void AppState::on_search_messages_response(ByteReader& r) {
    SearchMessagesResponse message;
    if (!decode_message(r, message)) return;
    search_results = std::move(message.results);
    search_query = std::move(message.query);
    search_results_ready = true;
    std::printf("[State] Search returned %zu results\n", search_results.size());
    std::fflush(stdout);
}

void AppState::on_schedule_message_response(ByteReader& r) {
    ScheduleMessageResponse message;
    if (!decode_message(r, message)) return;
    if (message.success) scheduled_window_open = true;
}

void AppState::on_scheduled_message_list_response(ByteReader& r) {
    ScheduledMessageListResponse message;
    if (!decode_message(r, message)) return;
    scheduled_messages = std::move(message.scheduled);
}

void AppState::on_cancel_scheduled_message_response(ByteReader& r) {
    CancelScheduledMessageResponse message;
    if (!decode_message(r, message)) return;
    if (message.success) erase_scheduled(scheduled_messages, message.scheduled_id);
}

void AppState::on_scheduled_message_removed_broadcast(ByteReader& r) {
    ScheduledMessageRemovedBroadcast message;
    if (!decode_message(r, message)) return;
    erase_scheduled(scheduled_messages, message.scheduled_id);
}

void AppState::on_create_poll_response(ByteReader& r) {
    CreatePollResponse message;
    if (!decode_message(r, message)) return;
    if (message.success) message_polls[message.message_id] = message.poll_id;
}

void AppState::on_poll_update_broadcast(ByteReader& r) {
    PollUpdateBroadcast message;
    if (!decode_message(r, message)) return;
    PollState& poll = polls[message.poll_id];
    poll.poll_id = message.poll_id;
    poll.message_id = message.message_id;
    poll.channel_id = message.channel_id;
    poll.options = message.options;
    poll.closed = message.closed;
    message_polls[message.message_id] = message.poll_id;
    // The question and the creator come from the poll message once it is loaded; a question once
    // found is kept. A text of exactly the marker leaves it empty, so a later update looks again.
    if (poll.question.empty()) {
        if (auto it = channel_messages.find(message.channel_id); it != channel_messages.end()) {
            for (const TextMessageBroadcast& m : it->second) {
                if (m.message_id != message.message_id) continue;
                if (m.text.size() > POLL_PREFIX_BYTES - 1 && m.text.compare(0, POLL_PREFIX_BYTES, POLL_PREFIX) == 0) {
                    poll.question = m.text.substr(POLL_PREFIX_BYTES);
                    poll.author_id = m.author_id;
                }
                break;
            }
        }
    }
    // The own votes are whatever the last voter lists say, nothing kept from before.
    poll.own_votes.clear();
    for (const PollOption& o : poll.options)
        if (std::find(o.voter_ids.begin(), o.voter_ids.end(), own_user_id) != o.voter_ids.end())
            poll.own_votes.insert(o.index);
}

void AppState::on_poll_closed_broadcast(ByteReader& r) {
    PollClosedBroadcast message;
    if (!decode_message(r, message)) return;
    PollState& poll = polls[message.poll_id];
    poll.poll_id = message.poll_id;
    poll.message_id = message.message_id;
    poll.channel_id = message.channel_id;
    poll.options = std::move(message.options);
    poll.closed = true;
    message_polls[message.message_id] = message.poll_id;
}

}  // namespace zenth::client
