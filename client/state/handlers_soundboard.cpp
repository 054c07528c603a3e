// Soundboard: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. Announced plays
// are only queued here; the application's voice step plays them through the soundboard player and
// the voice panel asks for the list again while it is stale.
#include <algorithm>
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

// Plays muted locally are dropped: everything with "Mute All", and a player whose own soundboard
// gain is 0.001 or less (or not a number). A player without a gain of their own is heard.
void AppState::on_sound_play_broadcast(ByteReader& r) {
    SoundPlayBroadcast message;
    if (!decode_message(r, message)) return;
    if (soundboard_mute_all) return;
    if (message.user_id != 0) {
        auto gain = user_sound_volumes.find(message.user_id);
        if (gain != user_sound_volumes.end() && !(gain->second > 0.001f)) return;
    }
    queue_sound_play(message.sound_id, message.user_id);
    // Nothing announces a sound that another member has just added; its first play does, so the
    // list is fetched again to learn its file.
    if (std::none_of(sounds.begin(), sounds.end(), [&](const SoundInfo& s) { return s.sound_id == message.sound_id; }))
        sounds_stale = true;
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
