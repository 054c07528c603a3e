/*
 * Decides how message attachments are presented and draws their shared widgets. The plain
 * functions at the top turn names, sizes and times into kinds, texts and dimensions; the widgets
 * use them, read the media object each frame and act on clicks at once. Lasting choices, such as a
 * revealed spoiler or a picture allowed to load, are only recorded in AppState, where later frames
 * find them. Entry pointers from the media object hold only until the next call on it, so the
 * widgets finish with them or copy first.
 */
#include "client/chat/attachment_widgets.hpp"

#include <algorithm>
#include <cstdio>

#include "client/chat/attachment_media.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"
#include "client/voice/audio_device.hpp"

namespace zenth::client {

// ---- Decisions ----

AttachmentKind attachment_kind(const std::string& mime_type) {
    // Anything shorter cannot hold one of the prefixes below. The comparison is case-sensitive, so
    // "IMAGE/PNG" is a File.
    if (mime_type.size() < 6) return AttachmentKind::File;
    if (mime_type.compare(0, 6, "image/") == 0) return AttachmentKind::Image;
    if (mime_type.compare(0, 6, "video/") == 0) return AttachmentKind::Video;
    if (mime_type.compare(0, 6, "audio/") == 0) return AttachmentKind::Audio;
    return AttachmentKind::File;
}

// The bare name "SPOILER_" (8 bytes) already counts, while "spoiler_x" does not. Revealing is
// remembered by media id, not by message.
bool attachment_spoiler_hidden(const AppState& state, const MessageAttachment& a) {
    return a.file_name.size() > 7 && a.file_name.compare(0, 8, "SPOILER_") == 0 &&
           !state.revealed_spoilers.count(a.media_id);
}


// Only the width is limited: 800 x 600 with limit 400 gives 400 x 300, but 200 x 2000 stays as it
// is. The width <= 0 test keeps the division from meeting zero when the limit is negative.
ImVec2 fit_picture(float width, float height, float limit) {
    if (width <= limit || width <= 0) return ImVec2(width, height);
    return ImVec2(limit, height * limit / width);
}

std::string file_size_text(uint32_t bytes) {
    char text[48];
    // 100 bytes show as "(0 KB)" and 5242880 as "(5.0 MB)". One byte below 1 MiB is still under
    // the switch and rounds to "(1024 KB)".
    const double k = static_cast<double>(bytes) / 1024.0;
    if (k >= 1024.0) {
        std::snprintf(text, sizeof text, "(%.1f MB)", k / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "(%.0f KB)", k);
    }
    return text;
}

std::string click_to_load_name(const std::string& file_name) {
    if (file_name.size() <= 40) return file_name;
    // 37 bytes and three dots make 40, so a shortened name is no longer than the longest one shown
    // whole.
    return utf8_prefix(file_name, 37) + "...";
}

std::string audio_time_text(float position_seconds, double duration_seconds) {
    // Fractions are cut off and negative values become 0: 75.9 and 200 give "1:15/3:20". Minutes
    // do not roll over into hours, so 3700 seconds read "61:40".
    const int p = std::max(0, static_cast<int>(position_seconds));
    const int d = std::max(0, static_cast<int>(duration_seconds));
    char text[64];
    std::snprintf(text, sizeof text, "%d:%02d/%d:%02d", p / 60, p % 60, d / 60, d % 60);
    return text;
}

bool may_autoload_media(const AppState& state, uint64_t media_id, uint32_t sender_id, bool force) {
    return state.may_autoload_media(media_id, sender_id, force);
}

// ---- Widgets ----

bool reserve_image_box(AttachmentMedia& media, uint64_t media_id, const MediaWidths& widths, bool* visible,
                       float default_width) {
    const AttachmentEntry* entry = media.get(media_id);
    if (entry == nullptr || entry->video || entry->width < 1 || entry->height < 1) return false;
    const float avail = ImGui::GetContentRegionAvail().x - 10.0f;
    auto chosen = widths.find(media_id);
    // A width dragged by the user replaces the default, but the space available caps both: a 1000
    // x 500 picture with base 400 and 300 available becomes 300 x 150.
    const float base = chosen != widths.end() ? chosen->second : default_width;
    const ImVec2 size =
        fit_picture(static_cast<float>(entry->width), static_cast<float>(entry->height), std::min(avail, base));
    // The test measures from the cursor, so it must come before Dummy moves the cursor past the
    // box.
    if (visible != nullptr) *visible = ImGui::IsRectVisible(size);
    ImGui::Dummy(size);
    return true;
}

void render_audio_player(AppState& state, AttachmentMedia& media, uint64_t media_id, const std::string& file_name,
                         AudioPlayerState& audio, const char* id_prefix) {
    const Theme& theme = state.theme;
    const std::string key = std::string(id_prefix) + std::to_string(media_id);
    // Null unless the one player holds this very attachment, so the bars of all others fall back
    // to the file name and a start button.
    const AttachmentPlayer* player = media.playing_media_id() == media_id ? media.player() : nullptr;
    const bool playing = player != nullptr && player->state == 1;
    const bool paused = player != nullptr && player->state == 2;
    // The position moves by itself while playing, so another frame is needed to show it; a paused
    // bar asks for none.
    if (playing) state.redraw_requested = true;

    const float w = std::min(ImGui::GetContentRegionAvail().x - 10.0f, 350.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Reserves the bar's space in the layout first; the controls are then placed over it by
    // setting the cursor. In a very narrow window w can drop below 1, hence the minimum.
    ImGui::Dummy(ImVec2(std::max(1.0f, w), 36.0f));
    ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + w, p.y + 36.0f),
                                              ImGui::ColorConvertFloat4ToU32(theme.color(ThemePlayerBg)), 6.0f);

    ImGui::SetCursorScreenPos(ImVec2(p.x + 4.0f, p.y + 4.0f));
    ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemePlayerBtn));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme.color(ThemePlayerBtnHovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme.color(ThemePlayerBtnActive));
    ImGui::PushStyleColor(ImGuiCol_Text, theme.color(ThemePlayerBtnText));
    const std::string button = std::string(playing ? "||" : ">") + "##audio_pp_" + key;
    if (ImGui::Button(button.c_str(), ImVec2(28.0f, 28.0f))) {
        if (playing) {
            media.pause();
        } else if (paused) {
            media.play();
        } else {
            // Also reached when this media has ended (state 3), so a click then starts it afresh.
            media.play_video(media_id);
        }
    }
    ImGui::PopStyleColor(4);
    // Refers to the button above, as the last item drawn; no other item may come between them.
    if (!audio_available() && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s (plays without sound)", audio_unavailable_text().c_str());

    const float x = p.x + 36.0f;
    if (!playing && !paused) {
        ImGui::SetCursorScreenPos(ImVec2(x, p.y + 6.0f));
        bounded_text_coloured(theme.color(ThemePlayerInactiveText), file_name);
    } else if (player->duration > 0) {
        // While a slider is held, the dragged value stands; otherwise the player's position would
        // pull the handle back on every frame.
        if (!audio.seeking) audio.seek_seconds = static_cast<float>(player->position);
        const std::string time = audio_time_text(audio.seek_seconds, player->duration);
        const float tw = ImGui::CalcTextSize(time.c_str()).x;
        // What the time text, the 50-pixel volume slider and the gaps leave over: w = 350 and tw =
        // 70 give 178. The floor of 40 keeps the handle usable in a narrow bar.
        const float slider_w = std::max(40.0f, (p.x + w - 4.0f) - x - (tw + 8.0f) - 50.0f - 4.0f);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, theme.color(ThemePlayerSeekBg));
        ImGui::PushStyleColor(ImGuiCol_SliderGrab, theme.color(ThemePlayerSeekGrab));
        ImGui::SetCursorScreenPos(ImVec2(x, p.y + 4.0f));
        ImGui::SetNextItemWidth(slider_w);
        ImGui::SliderFloat(("##aseek_" + key).c_str(), &audio.seek_seconds, 0.0f,
                           static_cast<float>(player->duration), "");
        audio.seeking = ImGui::IsItemActive();
        // Seeks once, on release, and not for each step of the drag. Both this and the line above
        // ask about the last item, so they must directly follow the slider.
        if (ImGui::IsItemDeactivatedAfterEdit()) media.seek(audio.seek_seconds);
        ImGui::SetCursorScreenPos(ImVec2(x + slider_w + 4.0f, p.y + 6.0f));
        ImGui::TextColored(theme.color(ThemePlayerTimeText), "%s", time.c_str());
        ImGui::SetCursorScreenPos(ImVec2(x + slider_w + 4.0f + tw + 8.0f, p.y + 4.0f));
        ImGui::SetNextItemWidth(50.0f);
        int volume = static_cast<int>(audio.volume * 100.0f);
        if (ImGui::SliderInt(("##avol_" + key).c_str(), &volume, 0, 100, "")) {
            audio.volume = static_cast<float>(volume) / 100.0f;
            media.set_volume(audio.volume);
        }
        // Holding the volume slider sets the flag too, after the seek slider has just cleared it,
        // so the shown position stands still until the volume is let go.
        if (ImGui::IsItemActive()) audio.seeking = true;
        ImGui::PopStyleColor(2);
    }
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + 38.0f));
    // Keeps the window's content size in step with the cursor moved above.
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    // The sliders take the name's place inside the bar, so it moves below.
    if (playing || paused) bounded_text_coloured(theme.color(ThemeTimestampText), file_name);
}

void render_file_card(AppState& state, AttachmentMedia& media, uint64_t media_id, const char* id_prefix) {
    const AttachmentEntry* found = media.get(media_id);
    if (found == nullptr) return;
    // The entry may change under later calls on the media object: keep what the card shows.
    const std::string file_name = found->file_name;
    const uint32_t size = found->declared_size;
    const float s = ui_scale();
    const std::string id = std::to_string(media_id);

    ImGui::PushStyleColor(ImGuiCol_ChildBg, state.theme.color(ThemeMediaBg));
    ImGui::BeginChild(("##" + std::string(id_prefix) + "card_" + id).c_str(), ImVec2(300.0f * s, 50.0f * s), true,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    bounded_text_coloured(ImVec4(0.7f, 0.85f, 1.0f, 1.0f), file_name);
    ImGui::SameLine();
    ImGui::TextColored(state.theme.color(ThemeTimestampText), "%s", file_size_text(size).c_str());

    const bool dangerous = media.is_dangerous_file_type(file_name);
    ImGui::BeginDisabled(dangerous);
    const bool open = ImGui::Button(("Open##" + std::string(id_prefix) + "open_" + id).c_str());
    ImGui::EndDisabled();
    // ImGui reports a disabled item as not hovered unless this flag is given, and the tooltip
    // matters just then.
    if (dangerous && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("This file type can run code. Use Save As if you trust it.");
    if (open && !dangerous) {
        // The bytes are read only on a click, not on every frame. When none are found, nothing
        // opens and no toast appears; a toast comes only from a failed open.
        const std::vector<uint8_t> bytes = media.read_bytes(media_id);
        std::string error;
        if (!bytes.empty() && !media.open_attachment(file_name, bytes, error)) state.push_toast(error, 1.0f, 0.4f, 0.4f);
    }
    ImGui::SameLine();
    if (ImGui::Button(("Save As##" + std::string(id_prefix) + "save_" + id).c_str())) {
        const std::vector<uint8_t> bytes = media.read_bytes(media_id);
        if (!bytes.empty()) media.save_attachment_as(file_name, bytes);
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void render_click_to_load(AppState& state, uint64_t media_id, const std::string& file_name) {
    const float s = ui_scale();
    // The id suffix is added after the name has been bounded, so shortening the text cannot cut
    // off the media id that keeps covers apart.
    const std::string label = bounded_display_text("Image: " + click_to_load_name(file_name)) +
                              "\nClick to load##ctl_" + std::to_string(media_id);
    ImGui::PushStyleColor(ImGuiCol_Button, fill_under_text(ImVec4(0.24f, 0.24f, 0.30f, 1.0f)));
    // The click only records the permission; nothing is requested here.
    if (ImGui::Button(label.c_str(), ImVec2(220.0f * s, 120.0f * s))) state.media_autoload_allowed.insert(media_id);
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Not loaded automatically (Settings > Privacy & Safety)");
}

}  // namespace zenth::client

namespace zenth::client {

// After the click attachment_spoiler_hidden returns false for this media id, so the cover gives
// way the next time a row asks.
void render_spoiler_cover(AppState& state, uint64_t media_id) {
    const float s = ui_scale();
    ImGui::PushStyleColor(ImGuiCol_Button, fill_under_text(ImVec4(0.24f, 0.24f, 0.3f, 1.0f)));
    if (ImGui::Button(("Spoiler - click to reveal##sp_" + std::to_string(media_id)).c_str(),
                      ImVec2(220.0f * s, 120.0f * s)))
        state.revealed_spoilers.insert(media_id);
    ImGui::PopStyleColor();
}

void render_download_progress(AppState& state, AttachmentMedia& media, uint64_t media_id, bool percent_overlay) {
    const AttachmentEntry* e = media.get(media_id);
    if (e != nullptr && e->declared_size != 0) {
        const float s = ui_scale();
        // Capped at 1 in case more bytes arrive than were declared; the test above rules out a
        // division by zero.
        const float f = std::min(1.0f, static_cast<float>(e->received) / static_cast<float>(e->declared_size));
        // The percentage is drawn readable over the bar's fill and past it.
        char percent[16];
        // The small addition makes halves round up: 1 of 8 bytes is 12.5, which becomes 12.51 and
        // prints "13%", where 12.5 alone would print "12%".
        std::snprintf(percent, sizeof percent, "%.0f%%", f * 100.0f + 0.01f);
        progress_bar_with_text(f, ImVec2(200.0f * s, 14.0f * s), percent_overlay ? percent : "");
    } else {
        ImGui::TextColored(state.theme.color(ThemeTimestampText), "[Downloading...]");
    }
}

void render_loading_box(AppState& state, AttachmentMedia& media, NetworkClient& net, uint64_t media_id, float w,
                        const char* text, bool may_request) {
    const ImVec2 size(w, 0.75f * w);
    // Off screen, the method returns before the request, so scrolling past a long history does not
    // ask for every picture in it. A width of 320 keeps 240 pixels of height.
    if (!ImGui::IsRectVisible(size)) {
        ImGui::Dummy(size);
        return;
    }
    // Runs on each frame while the box is visible; request ignores an id already asked for.
    if (may_request) media.request(media_id, net);
    ImGui::TextColored(state.theme.color(ThemeTimestampText), "%s", text);
}

const char* attachment_failure_text(AttachmentKind kind) {
    switch (kind) {
    case AttachmentKind::File: return "[File unavailable]";
    case AttachmentKind::Video: return "[Video unavailable]";
    case AttachmentKind::Audio: return "[Audio unavailable]";
    // Images share the general text after the switch, which also covers a value outside the enum,
    // so the result is never null. All results are string literals and need no freeing.
    case AttachmentKind::Image: break;
    }
    return "[Failed to load media]";
}

}  // namespace zenth::client
