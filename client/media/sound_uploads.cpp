/*
 * Joins each waiting sound registration to its upload by key: an unfinished upload keeps the
 * registration waiting, a finished one is sent for registration.
 */
#include "client/media/sound_uploads.hpp"

#include <algorithm>

#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"

namespace zenth::client {

void register_finished_sound_uploads(AppState& state, NetworkClient& net) {
    std::erase_if(state.pending_sound_uploads, [&](const PendingSoundUpload& sound) {
        auto upload = state.pending_uploads.find(sound.key);
        if (upload == state.pending_uploads.end()) return true;  // refused or failed: its handler said so
        if (!upload->second.complete) return false;
        RegisterSoundRequest request;
        request.name = sound.name;
        request.media_id = upload->second.media_id;
        request.emoji = sound.emoji;
        net.send(MessageType::RegisterSoundRequest, request);
        // Invalidates `upload`, so the media id is copied out first. The registration itself goes
        // when the predicate returns true.
        state.pending_uploads.erase(upload);
        return true;
    });
}

}  // namespace zenth::client
