// Soundboard: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include <cstdio>

#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_register_sound_response(ByteReader& r) {
    RegisterSoundResponse message;
    if (!decode_message(r, message)) return;
    if (message.success) {
        std::printf("[State] Sound uploaded (id=%u)\n", message.sound_id);
        sounds_stale = true;
        sound_upload_status = "Sound uploaded successfully!";
    } else {
        std::printf("[State] Sound upload failed: %s\n", message.error.c_str());
        sound_upload_status = "Upload failed: " + message.error;
    }
}

void AppState::on_sound_list_response(ByteReader& r) {
    SoundListResponse message;
    if (!decode_message(r, message)) return;
    sounds = std::move(message.sounds);
    sounds_stale = false;
    sounds_loaded = true;
    std::printf("[State] Received %zu soundboard sounds\n", sounds.size());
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
    if (message.success) {
        sounds_stale = true;
    } else {
        std::printf("[State] Sound delete failed: %s\n", message.error.c_str());
    }
}

// The server echoes an emoji change of a sound: the list is fetched again, whatever the payload.
void AppState::on_set_sound_emoji_request(ByteReader&) {
    note_handled(0x0D07);
    sounds_stale = true;
}

}  // namespace zenth::client
