// Soundboard Management: the server's sounds with duration, media id and emoji, deleted at once,
// and the upload form (name, emoji with its picker, audio file) that queues a sound upload.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/admin/admin_panel.hpp"
#include "client/admin/admin_tools.hpp"
#include "client/app/network_client.hpp"
#include "client/media/sound_upload.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

// Draws the sound table and, below it, an upload form that works as a small two-state machine.
// While sound_uploading is false the form is shown, and a file that is queued stores its key and
// sets the flag. While it is true only the status line is drawn, until the key has left
// state.pending_uploads; then the inputs are emptied and the form returns on the next frame. The
// status text lives in AppState, where the upload's outcome is also read from. Deleting sends a
// request and leaves the list alone.
const ImVec4 GREY(0.5f, 0.5f, 0.5f, 1.0f);

// Accepts only a 64-byte array, so both form buffers it fills must keep that size.
void copy_name(char (&dst)[64], const std::string& src) {
    fill_box_buffer(dst, src);
}

}  // namespace

void AdminPanel::render_soundboard_management(AppState& state, NetworkClient& net) {
    if (!section_header("Soundboard Management", 0, "soundboard sound upload play delete")) return;
    const Theme& theme = state.theme;
    // Lowered together with the send, so one stale mark causes one request, not one per frame.
    if (state.sounds_stale) {
        net.send(MessageType::SoundListRequest, SoundListRequest{});
        state.sounds_stale = false;
    }

    const float scale = ui_scale();
    if (state.sounds.empty()) {
        ImGui::TextColored(readable_here(GREY), "No sounds uploaded yet.");
    } else {
        // Each column as wide as what it holds at this scale; the table runs past a narrow view,
        // which then scrolls sideways, rather than cutting its Delete.
        float name_width = 0.0f, duration_width = 0.0f, media_width = 0.0f, emoji_width = 20.0f * scale;
        char text[32];
        // Measures all sounds, not just the rows in view: the clipper draws a few at a time, and
        // widths taken from those would jump while scrolling.
        for (const SoundInfo& sound : state.sounds) {
            name_width = std::max(name_width, ImGui::CalcTextSize(sound.name.c_str()).x);
            std::snprintf(text, sizeof text, "%.1fs", sound.duration_seconds);
            duration_width = std::max(duration_width, ImGui::CalcTextSize(text).x);
            // The largest 64-bit id has 20 digits, so it fits the 32-byte buffer with room to
            // spare.
            std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(sound.media_id));
            media_width = std::max(media_width, ImGui::CalcTextSize(text).x);
            // Only an emoji that will be drawn as text is measured; one with an image needs no
            // more than the starting width of 20 scaled pixels.
            if (!sound.emoji.empty() && !state.emoji_atlas.find(sound.emoji))
                emoji_width = std::max(emoji_width, ImGui::CalcTextSize((":" + sound.emoji + ":").c_str()).x);
        }
        duration_width = fitted_column_width("Duration", duration_width);
        media_width = fitted_column_width("Media ID", media_width);
        emoji_width = fitted_column_width("Emoji", emoji_width);
        const float actions_width = fitted_column_width("Actions", small_button_width("Delete"));
        const float width = fitted_table_width({name_width, duration_width, media_width, emoji_width, actions_width});
        // EndTable belongs inside this branch: ImGui wants it only when BeginTable returned true.
        if (ImGui::BeginTable("##sb_table", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders, ImVec2(width, 0.0f))) {
            ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("Duration", ImGuiTableColumnFlags_WidthFixed, duration_width);
            ImGui::TableSetupColumn("Media ID", ImGuiTableColumnFlags_WidthFixed, media_width);
            ImGui::TableSetupColumn("Emoji", ImGuiTableColumnFlags_WidthFixed, emoji_width);
            ImGui::TableSetupColumn("Actions", ImGuiTableColumnFlags_WidthFixed, actions_width);
            ImGui::TableHeadersRow();
            // Every row as tall as an emoji image, so the clipper's rows are all of one height.
            const float row_height = std::max(20.0f * scale, ImGui::GetFrameHeight());
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(state.sounds.size()));
            while (clipper.Step()) {
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                    const SoundInfo& sound = state.sounds[static_cast<size_t>(i)];
                    ImGui::PushID(static_cast<int>(sound.sound_id));
                    ImGui::TableNextRow(0, row_height);
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(sound.name.c_str());
                    ImGui::TableNextColumn();
                    // A duration of zero or less is shown as unknown, not as "0.0s".
                    if (sound.duration_seconds > 0.0f) ImGui::Text("%.1fs", sound.duration_seconds);
                    else ImGui::TextDisabled("--");
                    ImGui::TableNextColumn();
                    ImGui::Text("%llu", static_cast<unsigned long long>(sound.media_id));
                    ImGui::TableNextColumn();
                    if (sound.emoji.empty()) {
                        ImGui::TextDisabled("--");
                    } else if (ImTextureID texture = state.emoji_atlas.find(sound.emoji)) {
                        ImGui::Image(texture, ImVec2(20.0f * scale, 20.0f * scale));
                    } else {
                        ImGui::Text(":%s:", sound.emoji.c_str());
                    }
                    ImGui::TableNextColumn();
                    ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemeDangerButton));
                    if (ImGui::SmallButton("Delete")) {
                        DeleteSoundRequest request;
                        request.sound_id = sound.sound_id;
                        net.send(MessageType::DeleteSoundRequest, request);
                    }
                    ImGui::PopStyleColor();
                    ImGui::PopID();
                }
            }
            ImGui::EndTable();
        }
    }

    ImGui::Spacing();
    ImGui::TextUnformatted("Upload Sound");
    // Success is recognised by the word "successfully" in the text; any other wording gets the
    // error colour. Whoever changes the status messages must keep that word in the good one and
    // out of the others.
    const auto show_status = [&] {
        if (state.sound_upload_status.empty()) return;
        const bool ok = state.sound_upload_status.find("successfully") != std::string::npos;
        ImGui::TextColored(theme.color(ok ? ThemeSuccess : ThemeError), "%s", state.sound_upload_status.c_str());
    };
    if (sound_uploading) {
        ImGui::TextColored(readable_here(ImVec4(0.8f, 0.8f, 0.2f, 1.0f)), "%s", state.sound_upload_status.c_str());
        // The key stays in the map as long as the upload is under way, and returning here keeps a
        // second upload from being started meanwhile.
        if (state.pending_uploads.count(sound_upload_id)) return;
        // Finished and registered, or refused: the form is offered again, empty.
        sound_name[0] = 0;
        sound_emoji[0] = 0;
        sound_uploading = false;
        show_status();
        return;
    }

    input_text("Name##sb_admin", sound_name, sizeof sound_name);
    input_text("Emoji##sb_admin_emoji", sound_emoji, sizeof sound_emoji);
    ImGui::SameLine();
    // Without a loaded atlas there are no pictures to pick from, so the emoji can then only be
    // typed.
    if (state.emoji_atlas.loaded) {
        if (ImGui::SmallButton("Pick...##sb_emoji_pick")) ImGui::OpenPopup("SBEmojiPicker");
        // GetID is called in the same id scope as OpenPopup and BeginPopup, so it gives the id of
        // this very popup.
        keep_popup_inside(ImGui::GetID("SBEmojiPicker"));
        if (ImGui::BeginPopup("SBEmojiPicker")) {
            const ImVec2 size(24.0f, 24.0f);
            int shown = 0;
            for (int i = 0; i < BUILTIN_EMOJI_COUNT; ++i) {
                ImTextureID texture = state.emoji_atlas.find(BUILTIN_EMOJIS[i].code);
                if (!texture) continue;
                // Counts the emojis drawn, not the loop index, so skipped ones leave no gaps:
                // numbers 0 to 7 fill the first line, and number 8 gets no SameLine and starts the
                // second.
                if (shown % 8 != 0) ImGui::SameLine(0.0f, 4.0f);
                ++shown;
                ImGui::PushID(i);
                if (imgui_compat::image_button("##sb_emo", texture, size)) {
                    // Picking replaces whatever was typed in the emoji box; the code is stored
                    // without colons.
                    copy_name(sound_emoji, BUILTIN_EMOJIS[i].code);
                    ImGui::CloseCurrentPopup();
                }
                ImGui::PopID();
            }
            std::vector<std::string> custom = state.emoji_atlas.custom_names();
            // The atlas gives no fixed order, and sorting keeps each button in its place from
            // frame to frame.
            std::sort(custom.begin(), custom.end());
            if (!custom.empty()) {
                ImGui::Separator();
                for (size_t i = 0; i < custom.size(); ++i) {
                    if (i % 8 != 0) ImGui::SameLine(0.0f, 4.0f);
                    // The offset, along with a different label, keeps these ids apart from the
                    // built-in emojis, which are numbered from 0.
                    ImGui::PushID(2000 + static_cast<int>(i));
                    if (imgui_compat::image_button("##sb_cemo", state.emoji_atlas.find(custom[i]), size)) {
                        copy_name(sound_emoji, custom[i]);
                        ImGui::CloseCurrentPopup();
                    }
                    ImGui::PopID();
                }
            }
            ImGui::EndPopup();
        }
    }
    if (ImGui::Button("Choose Audio File...##sb_admin")) {
        // With no chooser set the path is empty, and the click then has no effect.
        std::string path = run_chooser ? run_chooser(sound_pick_argv()) : std::string();
        // Keeps the first line of the chooser's output: "/a/b.ogg\n" becomes "/a/b.ogg".
        if (const size_t nl = path.find('\n'); nl != std::string::npos) path.resize(nl);
        if (path.size() > 1023) path.resize(1023);
        while (!path.empty() && (path.back() == '\r' || path.back() == '\n')) path.pop_back();
        if (!path.empty()) {
            // The name comes from the file before the file is checked.
            if (sound_name[0] == 0) copy_name(sound_name, sound_name_from_path(path));
            // Two outcomes are handled here: too large sets a message and leaves the form open,
            // queued moves to the uploading state. Any other outcome leaves the status text as
            // this code found it.
            const SoundUploadResult queued = queue_sound_upload(state, net, path, sound_name, sound_emoji);
            if (queued.status == SoundFileStatus::TooLarge) {
                state.sound_upload_status = "File too large (max 10MB)";
            } else if (queued.status == SoundFileStatus::Queued) {
                // The key has to be stored along with the flag, since the next frame looks it up
                // to tell whether the upload is still running.
                sound_upload_id = queued.key;
                sound_uploading = true;
                state.sound_upload_status = "Uploading...";
            }
        }
    }
    ImGui::TextColored(readable_here(GREY), "WAV, MP3, OGG, FLAC. Max 10MB, 10s.");
    show_status();
}

}  // namespace zenth::client
