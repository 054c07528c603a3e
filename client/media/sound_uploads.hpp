// Soundboard sounds whose audio file was uploaded from the soundboard's form: once the upload has
// completed, the sound is registered under the form's name and emoji with the new media id.
#pragma once

namespace zenth::client {

class AppState;
class NetworkClient;

// Every frame after the upload chunks: sends RegisterSoundRequest for each finished sound upload and
// forgets it; a sound whose upload failed (it left the pending uploads) is forgotten too.
void register_finished_sound_uploads(AppState& state, NetworkClient& net);

}  // namespace zenth::client
