// Pins, search, scheduled messages and polls: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_message_pin_broadcast(ByteReader& r) {
    MessagePinBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_pinned_messages_response(ByteReader& r) {
    PinnedMessagesResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_search_messages_response(ByteReader& r) {
    SearchMessagesResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_schedule_message_response(ByteReader& r) {
    ScheduleMessageResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_scheduled_message_list_response(ByteReader& r) {
    ScheduledMessageListResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_cancel_scheduled_message_response(ByteReader& r) {
    CancelScheduledMessageResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_scheduled_message_removed_broadcast(ByteReader& r) {
    ScheduledMessageRemovedBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_create_poll_response(ByteReader& r) {
    CreatePollResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_poll_update_broadcast(ByteReader& r) {
    PollUpdateBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_poll_closed_broadcast(ByteReader& r) {
    PollClosedBroadcast message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
