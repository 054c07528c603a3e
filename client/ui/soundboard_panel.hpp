// The soundboard, drawn inside the voice panel's "SoundboardPopup": the local soundboard volume and
// "Mute All", a grid of the server's sounds that plays one for everybody in the voice channel when
// clicked, a search box for long lists, a menu per sound to change its emoji or delete it, and a
// form to upload a new sound. Playing on the own speakers is not done here: the server's
// announcement comes back to every listener, the sender included.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;
class NetworkClient;

inline constexpr uint64_t PERMISSION_MANAGE_SOUNDBOARD = 0x2000;
inline constexpr uint64_t PERMISSION_ADMINISTRATOR = 0x80000000;
inline constexpr size_t SOUNDBOARD_SEARCH_ABOVE = 10;          // the search box shows above this many sounds

// Built-in emoji the sound pickers offer, in order.
extern const char* const SOUNDBOARD_EMOJI[32];

bool can_manage_soundboard(uint64_t own_permissions);
// Indices into `sounds` of the sounds shown: all of them up to SOUNDBOARD_SEARCH_ABOVE sounds, else
// those whose name contains the search text, both lower-cased (ASCII).
std::vector<size_t> soundboard_shown(const std::vector<SoundInfo>& sounds, const std::string& search);
// Grid columns in a region `width` pixels wide: one per 44 pixels, at least one.
int soundboard_columns(float width);

class SoundboardPanel {
public:
    void render(AppState& state, NetworkClient& net);

    // Starts the upload of the file at `path` with the form's name and emoji (the name becomes the
    // file's stem when empty) through the shared sound-upload queue, which registers the sound once
    // the file is stored. False when nothing was sent (no file, empty, too large), with the reason
    // in state.sound_upload_status where the user needs one.
    bool start_upload(const std::string& path, AppState& state, NetworkClient& net);

    bool upload_open = false;
    char upload_name[64] = {};
    char upload_emoji[64] = {};
    bool uploading = false;
    uint64_t upload_id = 0;  // pending_uploads key of the upload started from the form
    uint32_t edit_sound_id = 0;
    char edit_emoji[64] = {};
    char search[64] = {};

    // The desktop's file chooser: the chosen path, "" when cancelled (zenity; tests replace it).
    std::function<std::string()> choose_file;

    SoundboardPanel();

private:
    void render_upload_form(AppState& state, NetworkClient& net);
};

// The emoji popup of the sound forms; true in the frame an emoji was picked into `emoji`.
bool render_sound_emoji_picker(const char* popup_id, char (&emoji)[64], AppState& state);

}  // namespace zenth::client
