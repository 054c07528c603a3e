// The Soundboard page: a name, an optional emoji and an audio file go to the server's shared
// soundboard through the client's upload queue; the page follows the upload until it leaves the queue.
#include <imgui.h>

#include <cstdio>
#include <string>

#include "client/admin/settings_panel.hpp"
#include "client/app/network_client.hpp"
#include "client/media/sound_upload.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

namespace {

const ImVec4 GREY(0.5f, 0.5f, 0.5f, 1.0f);

// The colour depends on the wording: a text that contains "successfully" is green, all others are
// red. Code that sets the status must keep that word for a good outcome.
void show_sound_status(const std::string& status) {
    const bool good = status.find("successfully") != std::string::npos;
    bounded_text_coloured(good ? ImVec4(0.4f, 1.0f, 0.4f, 1.0f) : ImVec4(1.0f, 0.4f, 0.4f, 1.0f), status);
}

}  // namespace

// Switches between two views on sound_uploading: the form, or the progress of the upload whose key
// is in sound_upload_id.
void SettingsPanel::render_soundboard(AppState& state, NetworkClient& net) {
    if (!section_header("Upload a sound", "soundboard sound upload audio")) return;
    ImGui::TextColored(readable_here(GREY), "%zu sounds on server", state.sounds.size());
    if (sound_uploading) {
        bounded_text_coloured(ImVec4(0.8f, 0.8f, 0.2f, 1.0f), state.sound_upload_status);
        // While the key is still in pending_uploads the form stays hidden, so this page cannot
        // start a second upload over the first.
        if (state.pending_uploads.count(sound_upload_id) != 0) return;
        // Finished and registered, or refused: the form starts over and the outcome stays shown.
        sound_name[0] = '\0';
        sound_emoji[0] = '\0';
        sound_uploading = false;
        if (!state.sound_upload_status.empty()) show_sound_status(state.sound_upload_status);
        return;
    }
    // sizeof gives the box its full capacity because sound_name is an array; with a pointer it
    // would give the pointer's size.
    input_text("Sound Name##sb_settings", sound_name, sizeof(sound_name));
    input_text("Emoji ID (optional)##sb_emoji", sound_emoji, sizeof(sound_emoji));
    ImGui::TextColored(readable_here(GREY), "e.g. \"smile\", \"fire\", or \"custom:myemoji\"");
    if (ImGui::Button("Choose Audio File...##sb_settings")) {
        const std::string path = run_chooser({"zenity", "--file-selection", "--title=Select Sound File",
                                              "--file-filter=Audio|*.wav *.mp3 *.ogg *.flac"});
        // An empty path or one longer than 1023 bytes is dropped, and the status stays unchanged.
        if (!path.empty() && path.size() <= 1023) {
            // A typed name wins over the file's name. This must run before queueing, which takes
            // the name from the same buffer.
            if (sound_name[0] == '\0') {
                fill_box_buffer(sound_name, sound_name_from_path(path));
            }
            const SoundUploadResult result = queue_sound_upload(state, net, path, sound_name, sound_emoji);
            switch (result.status) {
            case SoundFileStatus::Queued:
                // The key is kept so that later frames can find this upload in the queue.
                sound_upload_id = result.key;
                sound_uploading = true;
                state.sound_upload_status = "Uploading...";
                break;
            case SoundFileStatus::TooLarge: state.sound_upload_status = "File too large (max 10MB)"; break;
            case SoundFileStatus::Empty:
            case SoundFileStatus::Unreadable: break;
            }
        }
    }
    ImGui::TextColored(readable_here(GREY), "WAV, MP3, OGG, FLAC. Max 10MB, 10s.");
    // The flag is tested again because the button may have just set it; "Uploading..." would
    // otherwise flash in red for one frame.
    if (!sound_uploading && !state.sound_upload_status.empty()) show_sound_status(state.sound_upload_status);
}

}  // namespace zenth::client
