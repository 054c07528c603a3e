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

// Plays muted locally are dropped; the queue drops repeats of a play already waiting and is capped,
// since other users decide how often plays are announced.
void AppState::on_sound_play_broadcast(ByteReader& r) {
    SoundPlayBroadcast message;
    if (!decode_message(r, message)) return;
    if (soundboard_mute_all) return;
    if (message.user_id != 0) {
        auto gain = user_sound_volumes.find(message.user_id);
        if (gain != user_sound_volumes.end() && !(gain->second > 0.001f)) return;
    }
    queue_sound_play(message.sound_id, message.user_id);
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
