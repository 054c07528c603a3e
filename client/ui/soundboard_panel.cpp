/*
 * Draws the soundboard: volume and mute, a grid of sound buttons, and an upload form for those
 * with the manage right. Each frame render() reads the sound list from AppState, filters it to
 * indexes and lays these out in rows; clicks and menu choices become messages to the server, and
 * the list itself is not changed here. One emoji picker serves both the grid's menu and the upload
 * form, writing into whichever buffer it is given. An upload runs from the chosen path through
 * start_upload(), which keeps the queue's key so that later frames can tell when it has left
 * state.pending_uploads.
 */
#include "client/ui/soundboard_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client/app/network_client.hpp"
#include "client/media/sound_upload.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"
#include "shared/util/subprocess.hpp"

namespace zenth::client {

// The order is the picker's layout, eight to a row. The picker's loop has the length 32 written
// out, so a change in size must be made in both places.
const char* const SOUNDBOARD_EMOJI[32] = {
    "thumbs_up", "thumbs_down", "heart",  "laugh",    "joy",   "smile",   "wink",     "thinking",
    "sad",       "cry",         "angry",  "scream",   "surprised", "eyes", "fire",   "hundred",
    "clap",      "pray",        "wave",   "ok_hand",  "muscle", "star",   "sparkles", "party",
    "check",     "x_mark",      "skull",  "rocket",   "brain", "crown",   "poop",     "sunglasses",
};

namespace {

// Folds A to Z only. Bytes of multi-byte UTF-8 characters pass unchanged, so the text stays well
// formed, but accented letters still match by exact case.
std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Copies at most 63 bytes into a 64-byte field, never ending inside a UTF-8 character.
void copy_field(char (&field)[64], const std::string& text) {
    fill_box_buffer(field, text);
}

const ImVec4 GREY(0.5f, 0.5f, 0.5f, 1.0f);

}  // namespace

// Either bit is enough. The result decides which controls render() offers.
bool can_manage_soundboard(uint64_t own_permissions) {
    return (own_permissions & (PERMISSION_MANAGE_SOUNDBOARD | PERMISSION_ADMINISTRATOR)) != 0;
}

// Returns indexes into `sounds`, in list order, so the caller can reach the full record. The
// filter counts only above SOUNDBOARD_SEARCH_ABOVE, the same limit at which render() draws the
// search box: text left in it after the list shrinks would otherwise hide sounds with no box to
// clear it.
std::vector<size_t> soundboard_shown(const std::vector<SoundInfo>& sounds, const std::string& search) {
    std::vector<size_t> shown;
    const std::string filter = sounds.size() > SOUNDBOARD_SEARCH_ABOVE ? lower_ascii(search) : std::string();
    for (size_t i = 0; i < sounds.size(); ++i)
        if (filter.empty() || lower_ascii(sounds[i].name).find(filter) != std::string::npos) shown.push_back(i);
    return shown;
}

// 44 is a 40 pixel button plus the 4 pixel gap render() puts between cells: a width of 300 gives 6
// columns. The floor of 1 matters because render() takes the cell number modulo this value, and a
// width under 44 would make it zero.
int soundboard_columns(float width) { return std::max(1, static_cast<int>(width / 44.0f)); }

SoundboardPanel::SoundboardPanel()
    : choose_file([] {
          return run_command_first_line({"zenity", "--file-selection", "--title=Select Audio File",
                                         "--file-filter=Audio|*.wav *.mp3 *.ogg *.flac"});
      }) {}

// Returns true only when the upload was queued. An empty path, as from a chooser that gave no
// file, changes nothing.
bool SoundboardPanel::start_upload(const std::string& path, AppState& state, NetworkClient& net) {
    if (path.empty()) return false;
    // A name the user typed wins; the file's name only fills a blank box.
    if (upload_name[0] == '\0') copy_field(upload_name, sound_name_from_path(path));
    const SoundUploadResult result = queue_sound_upload(state, net, path, upload_name, upload_emoji);
    switch (result.status) {
    case SoundFileStatus::Queued:
        // render_upload_form() looks this key up each frame to learn whether the upload is still
        // pending.
        upload_id = result.key;
        uploading = true;
        state.sound_upload_status = "Uploading...";
        return true;
    case SoundFileStatus::Empty:
    case SoundFileStatus::TooLarge: state.sound_upload_status = "File too large (max 10MB)"; return false;
    case SoundFileStatus::Unreadable: return false;
    }
    return false;
}

// Call this every frame, at the same id level as the matching OpenPopup. It returns true only in
// the frame of a pick, when `emoji` already holds the new name; while the popup is closed it
// returns false and leaves the buffer alone.
bool render_sound_emoji_picker(const char* popup_id, char (&emoji)[64], AppState& state) {
    if (!ImGui::BeginPopup(popup_id)) return false;
    bool picked = false;
    const ImVec2 size(24.0f, 24.0f);
    for (int i = 0; i < 32; ++i) {
        const ImTextureID tex = state.emoji_atlas.find(SOUNDBOARD_EMOJI[i]);
        if (tex == nullptr) continue;
        ImGui::PushID(i);
        if (ImGui::ImageButton(tex, size)) {
            copy_field(emoji, SOUNDBOARD_EMOJI[i]);
            ImGui::CloseCurrentPopup();
            picked = true;
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip(":%.*s:", 63, SOUNDBOARD_EMOJI[i]);
        ImGui::PopID();
        if ((i + 1) % 8 != 0) ImGui::SameLine();
    }
    // Ends a row still held open by SameLine(), as when the last name has no texture and is
    // skipped.
    ImGui::NewLine();
    // The server's emoji as the atlas holds them: the list message itself is handed to the image
    // decoder and emptied on the frame after it arrives.
    const std::vector<std::string> custom = state.emoji_atlas.custom_names();
    if (!custom.empty()) {
        ImGui::Separator();
        ImGui::TextColored(readable_here(ImVec4(0.6f, 0.6f, 0.6f, 1.0f)), "Server Emojis");
        // Counts the buttons drawn, not the names, so a name without a texture leaves no gap and
        // rows still break after eight.
        int shown = 0;
        for (size_t i = 0; i < custom.size(); ++i) {
            const std::string& name = custom[i];
            const ImTextureID tex = state.emoji_atlas.find(name);
            if (tex == nullptr) continue;
            if (shown % 8 != 0) ImGui::SameLine();
            ++shown;
            // The offset keeps these ids apart from 0 to 31, used by the built-in emoji above.
            ImGui::PushID(2000 + static_cast<int>(i));
            if (ImGui::ImageButton(tex, size)) {
                copy_field(emoji, name);
                ImGui::CloseCurrentPopup();
                picked = true;
            }
            if (ImGui::IsItemHovered()) ImGui::SetTooltip(":%s:", bounded_name(name).c_str());
            ImGui::PopID();
        }
    }
    ImGui::EndPopup();
    return picked;
}

void SoundboardPanel::render(AppState& state, NetworkClient& net) {
    // 1. Volume and mute.
    float percent = state.soundboard_volume * 100.0f;
    ImGui::SetNextItemWidth(100.0f);
    // The state holds a factor and the slider shows percent: 150 on the slider is stored as 1.5.
    if (ImGui::SliderFloat("##sb_vol", &percent, 0.0f, 200.0f, "%.0f%%")) state.soundboard_volume = percent / 100.0f;
    ImGui::SameLine();
    ImGui::Checkbox("Mute All##sb", &state.soundboard_mute_all);
    ImGui::Separator();

    const bool manage = can_manage_soundboard(state.own_permissions);
    if (state.sounds.empty()) {
        ImGui::TextColored(readable_here(GREY), "No sounds uploaded.");
    } else {
        // 2. Search for long lists.
        if (state.sounds.size() > SOUNDBOARD_SEARCH_ABOVE) {
            ImGui::SetNextItemWidth(-1);
            input_text_with_hint("##sb_search", "Search sounds...", search, sizeof search);
        }
        // 3. Grid.
        const int columns = soundboard_columns(ImGui::GetContentRegionAvail().x);
        // Position in the grid, separate from the index in the list, since a search skips entries.
        int cell = 0;
        for (size_t index : soundboard_shown(state.sounds, search)) {
            const SoundInfo& sound = state.sounds[index];
            // The button and menu labels below are alike for every sound; the sound's id in the
            // stack tells them apart.
            ImGui::PushID(static_cast<int>(sound.sound_id));
            if (cell % columns != 0) ImGui::SameLine(0.0f, 4.0f);
            ++cell;
            // A sound without an emoji shows "smile". If the atlas has no texture for the name, a
            // text button takes its place.
            const ImTextureID tex = state.emoji_atlas.find(sound.emoji.empty() ? std::string("smile") : sound.emoji);
            bool clicked;
            if (tex != nullptr) {
                clicked = imgui_compat::image_button("##sb_play", tex, ImVec2(32.0f, 32.0f));
            } else {
                const std::string label = sound.name.substr(0, 2) + "##sb_play";
                clicked = ImGui::Button(label.c_str(), ImVec2(40.0f, 40.0f));
            }
            if (clicked) net.send(MessageType::SoundPlayBroadcast, SoundPlayBroadcast{sound.sound_id, 0});
            if (ImGui::IsItemHovered()) {
                ImGui::BeginTooltip();
                bounded_text(sound.name);
                if (sound.duration_seconds > 0.0f) {
                    ImGui::SameLine();
                    ImGui::TextColored(readable_here(GREY), "(%.1fs)", sound.duration_seconds);
                }
                ImGui::EndTooltip();
            }
            bool open_picker = false;
            if (ImGui::BeginPopupContextItem("##sb_ctx")) {
                bounded_text(sound.name);
                ImGui::Separator();
                if (manage) {
                    if (ImGui::MenuItem("Change Emoji...")) {
                        // Remembers the target, because the pick comes in a later frame, outside
                        // this loop.
                        edit_sound_id = sound.sound_id;
                        copy_field(edit_emoji, sound.emoji);
                        open_picker = true;
                    }
                    if (ImGui::MenuItem("Delete Sound"))
                        net.send(MessageType::DeleteSoundRequest, DeleteSoundRequest{sound.sound_id});
                } else {
                    ImGui::TextDisabled("No permission to manage");
                }
                ImGui::EndPopup();
            }
            ImGui::PopID();
            // Opened at this level so the picker below (drawn outside the sound's id) finds it.
            if (open_picker) ImGui::OpenPopup("SBEditEmojiPicker");
        }
        // The picker call stands first so that it is drawn whatever edit_sound_id holds. Zero
        // means no sound is being edited, and the id returns to it once the request is sent.
        if (render_sound_emoji_picker("SBEditEmojiPicker", edit_emoji, state) && edit_sound_id != 0) {
            SetSoundEmojiRequest request;
            request.sound_id = edit_sound_id;
            request.emoji = edit_emoji;
            net.send(MessageType::SetSoundEmojiRequest, request);
            edit_sound_id = 0;
        }
    }

    // 4. Upload, with the right only.
    if (!manage) return;
    ImGui::Spacing();
    ImGui::Separator();
    if (!upload_open) {
        if (ImGui::Button("+ Upload Sound", ImVec2(-1, 0))) {
            // The form starts blank each time it is opened, and is first drawn in the next frame.
            upload_open = true;
            upload_name[0] = '\0';
            upload_emoji[0] = '\0';
            uploading = false;
        }
        return;
    }
    render_upload_form(state, net);
}

void SoundboardPanel::render_upload_form(AppState& state, NetworkClient& net) {
    const float s = ui_scale();
    ImGui::Indent();
    ImGui::TextUnformatted("Sound Name:");
    ImGui::SetNextItemWidth(-1);
    input_text("##sb_name", upload_name, sizeof upload_name);
    ImGui::TextUnformatted("Emoji:");
    if (upload_emoji[0] != '\0') {
        ImGui::SameLine();
        if (const ImTextureID tex = state.emoji_atlas.find(upload_emoji)) {
            ImGui::Image(tex, ImVec2(20.0f * s, 20.0f * s));
            ImGui::SameLine();
        }
        ImGui::Text(":%s:", upload_emoji);
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("Pick...##sb_emoji")) ImGui::OpenPopup("SBUploadEmojiPicker");
    if (upload_emoji[0] != '\0') {
        ImGui::SameLine();
        if (ImGui::SmallButton("Clear##sb_emoji_clr")) upload_emoji[0] = '\0';
    }
    // The result is not needed: the picker writes straight into upload_emoji, which is read again
    // when the upload is queued.
    render_sound_emoji_picker("SBUploadEmojiPicker", upload_emoji, state);

    // "Cancel" stands on the line of the status or the chooser: after the formats line, which
    // nearly fills the popup, it was pushed past the right edge and cut off.
    auto cancel = [&] {
        ImGui::SameLine();
        if (ImGui::Button("Cancel##sb")) {
            upload_open = false;
            uploading = false;
        }
    };
    if (uploading) {
        ImGui::TextColored(readable_here(ImVec4(0.8f, 0.8f, 0.2f, 1.0f)), "%s", state.sound_upload_status.c_str());
        cancel();
        // The key's absence is the only sign used that the upload is over, so the form closes
        // however it ended.
        if (!state.pending_uploads.contains(upload_id)) {
            uploading = false;
            upload_open = false;
        }
    } else {
        if (ImGui::Button("Choose Audio File...##sb_panel")) {
            // An unset chooser counts as no file chosen.
            const std::string path = choose_file ? choose_file() : std::string();
            start_upload(path, state, net);
        }
        cancel();
        ImGui::TextColored(readable_here(GREY), "WAV, MP3, OGG, FLAC. Non-WAV converted on server. Max 10MB.");
    }
    ImGui::Unindent();
}

}  // namespace zenth::client
