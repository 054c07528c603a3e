// Soundboard: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_register_sound_response(ByteReader& r) {
    RegisterSoundResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_sound_list_response(ByteReader& r) {
    SoundListResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_sound_play_broadcast(ByteReader& r) {
    SoundPlayBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_delete_sound_response(ByteReader& r) {
    DeleteSoundResponse message;
    if (!decode_message(r, message)) return;
}

// The server echoes an emoji change of a sound: the list is fetched again, whatever the payload.
void AppState::on_set_sound_emoji_request(ByteReader&) {
    note_handled(0x0D07);
    sounds_stale = true;
}

}  // namespace zenth::client
