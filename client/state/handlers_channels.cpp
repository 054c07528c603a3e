// The channel list and channel results: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_channel_list_response(ByteReader& r) {
    ChannelListResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_create_channel_response(ByteReader& r) {
    CreateChannelResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_channel_broadcast_0208(ByteReader& r) {
    ChannelOpenBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_channel_broadcast_0209(ByteReader& r) {
    ChannelCloseBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_add_channel_member_response(ByteReader& r) {
    AddChannelMemberResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_channel_update_response(ByteReader& r) {
    ChannelUpdateResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_remove_from_channel_response(ByteReader& r) {
    RemoveFromChannelResponse message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
