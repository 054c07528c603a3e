// Voice state and voice keys: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_voice_join_response(ByteReader& r) {
    VoiceJoinResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_voice_state_request(ByteReader& r) {
    VoiceStateRequest message;
    if (!decode_message(r, message)) return;
}

void AppState::on_voice_channel_state_broadcast(ByteReader& r) {
    VoiceChannelStateBroadcast message;
    if (!decode_message(r, message)) return;
}

// Other users can send invitations at any rate: a repeated invitation to the same channel replaces
// the earlier one and the list is capped, so the modal stack stays bounded.
void AppState::on_voice_invite_broadcast(ByteReader& r) {
    VoiceInviteBroadcast message;
    if (!decode_message(r, message)) return;
    add_voice_invite(message);
}

void AppState::on_whisper_state_broadcast(ByteReader& r) {
    WhisperStateBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_voice_key_broadcast(ByteReader& r) {
    VoiceKeyBroadcast message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
