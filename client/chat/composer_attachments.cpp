// The channel composer's attachments beyond the "+" button (ComposerCore's): the clipboard image and
// voice messages (the recording bar, the preview bar with its own playback device, and sending the
// WAV). Uploading itself belongs to the upload service; this file starts uploads and shows what
// happened.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "client/app/network_client.hpp"
#include "client/chat/composer.hpp"
#include "client/media/uploads.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

// Fractions of a second are dropped and a negative length counts as zero. The right-hand side is
// fixed at 2:00, the same 120 seconds the progress bar divides by, so 75.9 seconds gives "1:15 /
// 2:00".
std::string recording_time_text(float recorded_seconds) {
    const int s = std::max(0, static_cast<int>(recorded_seconds));
    char text[48];
    std::snprintf(text, sizeof text, "%d:%02d / %d:%02d", s / 60, s % 60, 2, 0);
    return text;
}

// The position is a sample index, not a time; integer division by the sample rate turns it into
// whole seconds. The duration is cut the same way, so both sides change on full seconds.
std::string preview_time_text(uint64_t position_samples, float duration_seconds) {
    const int p = static_cast<int>(position_samples / VoiceMessageRecorder::kSampleRate);
    const int d = std::max(0, static_cast<int>(duration_seconds));
    char text[48];
    std::snprintf(text, sizeof text, "%d:%02d / %d:%02d", p / 60, p % 60, d / 60, d % 60);
    return text;
}

// Turns the click into a fraction of the bar and then into a sample index. The clamp keeps the
// result within 0 to sample_count, where sample_count itself is the end position. With the bar at
// 100 and 200 wide, a click at 150 in 48000 samples gives 0.25 and so 12000. A bar without width
// returns 0 instead of dividing by it.
uint64_t preview_seek_position(float mouse_x, float bar_left, float bar_width, size_t sample_count) {
    if (bar_width <= 0) return 0;
    const double t = std::clamp(static_cast<double>(mouse_x - bar_left) / bar_width, 0.0, 1.0);
    return static_cast<uint64_t>(std::floor(t * static_cast<double>(sample_count)));
}

void MessageInput::paste_clipboard_image(AppState& state, NetworkClient& net) {
    // No PNG (a JPEG or BMP owner, or the owner went away): the reader has said why on stderr.
    std::vector<uint8_t> png = clipboard_png ? clipboard_png() : std::vector<uint8_t>();
    if (png.empty()) return;
    // The uploader answers with an error text, and an empty one means the upload was started.
    const std::string error =
        upload_bytes ? upload_bytes("clipboard_image.png", "image/png", std::move(png), state, net) : "Uploads are not available";
    status_text = error.empty() ? "Uploading clipboard image..." : error;
    status_time_ms = now_ms();
}

// Leaves preview_position alone, which lets it serve as pause too: the next start_preview goes on
// from that sample. A caller that wants to begin again must set the position to 0 itself.
void MessageInput::stop_preview() {
    preview_playing = false;
    preview_device.close();
}

void MessageInput::start_recording() {
    // The test for a running recording comes first, so a second call never restarts the recorder.
    // Past this line the start has failed and the user is told why.
    if (recorder.recording || recorder.start()) return;
    const std::string& reason = recorder.device.open_error();
    status_text = "Could not record: " + (reason.empty() ? std::string("the microphone could not be opened") : reason);
    status_time_ms = now_ms();
}

void MessageInput::start_preview() {
    if (preview_playing || recorder.samples.empty()) return;
    // A preview that reached the end starts over; otherwise playback resumes where it was paused
    // or where the user clicked.
    if (preview_position >= recorder.samples.size()) preview_position = 0;
    if (!preview_device.open(true, VoiceMessageRecorder::kSampleRate, 1, 960, nullptr)) {
        std::fprintf(stderr, "[VoiceMsg] Failed to open playback device for preview\n");
        const std::string& reason = preview_device.open_error();
        status_text = "Could not play the recording: " +
                      (reason.empty() ? std::string("the speakers could not be opened") : reason);
        status_time_ms = now_ms();
        return;
    }
    preview_device.set_paused(false);
    // Set only after the device has opened, so a failed open leaves the bar showing Play.
    preview_playing = true;
}

// Adds at most one chunk per call, so playback depends on the preview bar being drawn again and
// again.
void MessageInput::feed_preview() {
    if (!preview_playing) return;
    const size_t total = recorder.samples.size();
    if (total == 0 || preview_position >= total) {
        stop_preview();
        return;
    }
    // About 100 to 200 ms stay queued: 4800 samples are added whenever fewer than 9600 bytes wait.
    if (preview_device.queued_bytes() > 9599) return;
    // The last chunk may be shorter: with 10000 samples and 9600 already written, n is 400.
    const size_t n = std::min<size_t>(total - preview_position, 4800);
    preview_device.write(recorder.samples.data() + preview_position, static_cast<int>(n));
    // Counts samples handed to the device, not samples heard, so the shown time runs ahead of the
    // sound by whatever is queued.
    preview_position += n;
}

void MessageInput::send_voice_message(AppState& state, NetworkClient& net) {
    stop_preview();
    preview_open = false;
    if (recorder.wav.empty()) return;
    // The upload gets its own copy to move from, so recorder.wav stays with the recorder.
    std::vector<uint8_t> bytes = recorder.wav;
    const std::string error = upload_bytes ? upload_bytes("voice_message.wav", "audio/wav", std::move(bytes), state, net)
                                           : "Uploads are not available";
    status_text = error.empty() ? "Uploading voice message..." : error;
    status_time_ms = now_ms();
}

void MessageInput::update_recording() {
    // Taken before the update because the recorder can clear its flag inside it; comparing both
    // values catches the change in the one call where it happens. The Stop button ends a recording
    // outside this method and opens the preview itself.
    const bool was_recording = recorder.recording;
    recorder.update();
    // The recorder ends by itself at its limit: the recording is offered for preview rather than
    // left unseen behind the composer.
    if (was_recording && !recorder.recording && !recorder.wav.empty()) {
        preview_open = true;
        preview_position = 0;
        preview_playing = false;
    }
}

// Returns true when one of the two bars was drawn, false when nothing is being recorded or
// previewed. The update comes first, so a recording that ends at its limit moves to the preview
// bar in the same frame.
bool MessageInput::render_voice_bars(AppState& state, NetworkClient& net) {
    const float scale = ui_scale();
    update_recording();
    // Read once for both bars: Escape cancels a running recording or discards the one in preview.
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true);
    if (recorder.recording) {
        // Asks for another frame, so the pulse, the time and the recorder's update go on without
        // user input.
        state.redraw_requested = true;
        // 1. The pulsing mark.
        const float phase = static_cast<float>(now_ms() % 1000) / 1000.0f * 6.2832f;
        // The sine runs from -1 to 1, which becomes 0 to 1 and then an opacity of 0.6 to 1.0.
        const float alpha = (std::sin(phase) * 0.5f + 0.5f) * 0.4f + 0.6f;
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(readable_here(ImVec4(1.0f, 0.2f, 0.2f, alpha)), "  REC");
        // 2. Time.
        const float seconds = recorder.duration_seconds();
        ImGui::SameLine();
        ImGui::TextUnformatted(recording_time_text(seconds).c_str());
        // 3. Progress towards the 2:00 limit.
        // The room is measured on the line the bar would join.
        ImGui::SameLine();
        const float bar = ImGui::GetContentRegionAvail().x - 160.0f;
        // With 190 left on the line the bar would be 30 wide, so it is left out and the buttons
        // follow the time directly.
        if (bar > 40.0f) {
            ImGui::PushStyleColor(ImGuiCol_PlotHistogram, ImVec4(0.9f, 0.2f, 0.2f, 0.8f));
            // Moves in whole seconds: 30.7 counts as 30 and fills a quarter.
            ImGui::ProgressBar(static_cast<float>(static_cast<int>(seconds)) / 120.0f, ImVec2(bar, 0), "");
            ImGui::PopStyleColor();
        }
        // 4. Cancel.
        ImGui::SameLine();
        const bool cancel = ImGui::Button("Cancel##rec", ImVec2(70.0f * scale, 0));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Discard recording (Esc)");
        // 5. Stop.
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Button, fill_under_text(ImVec4(0.8f, 0.1f, 0.1f, 1.0f)));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill_under_text(ImVec4(0.9f, 0.2f, 0.2f, 1.0f)));
        const bool stop = ImGui::Button("Stop##rec", ImVec2(70.0f * scale, 0));
        ImGui::PopStyleColor(2);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Stop recording and preview");
        // Clicks are acted on after the whole row is drawn. Cancel and Escape win over Stop.
        if (cancel || escape) {
            recorder.cancel();
            preview_open = false;
        } else if (stop) {
            recorder.stop();
            if (!recorder.wav.empty()) {
                preview_open = true;
                preview_position = 0;
                preview_playing = false;
            }
        }
        return true;
    }
    if (!preview_open || recorder.wav.empty()) return false;

    // The preview bar.
    const Theme& theme = state.theme;
    // Fed before the button is drawn, so a preview that has just ended shows Play in this frame.
    feed_preview();
    if (preview_playing) state.redraw_requested = true;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme.color(ThemeInfo), "  Voice Message Preview");
    ImGui::SameLine();
    if (preview_playing) {
        if (ImGui::Button("Pause##prev", ImVec2(50.0f * scale, 0))) stop_preview();
    } else if (ImGui::Button("Play##prev", ImVec2(50.0f * scale, 0))) {
        start_preview();
    }
    const float duration = recorder.duration_seconds();
    ImGui::SameLine();
    ImGui::TextUnformatted(preview_time_text(preview_position, duration).c_str());
    ImGui::SameLine();
    const float bar = ImGui::GetContentRegionAvail().x - 250.0f;
    if (bar > 40.0f) {
        const float played = static_cast<float>(preview_position / VoiceMessageRecorder::kSampleRate);
        const int whole = static_cast<int>(duration);
        ImGui::PushStyleColor(ImGuiCol_PlotHistogram, ImVec4(0.3f, 0.5f, 1.0f, 0.8f));
        // Both values are whole seconds, so 3 of 12 fills a quarter. A recording shorter than one
        // second has a whole of 0 and shows an empty bar instead of dividing by zero.
        ImGui::ProgressBar(whole > 0 ? played / static_cast<float>(whole) : 0.0f, ImVec2(bar, 0), "");
        ImGui::PopStyleColor();
        // Moves only the read position: sound already queued still plays, and the next chunk comes
        // from the new place.
        if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            preview_position = preview_seek_position(ImGui::GetIO().MousePos.x, ImGui::GetItemRectMin().x,
                                                     ImGui::GetItemRectSize().x, recorder.samples.size());
    }
    ImGui::SameLine();
    const bool rerecord = ImGui::Button("Re-record##prev", ImVec2(80.0f * scale, 0));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Discard and record again");
    ImGui::SameLine();
    const bool discard = ImGui::Button("Discard##prev", ImVec2(65.0f * scale, 0));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Discard recording (Esc)");
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemeAccentButton));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme.color(ThemeAccentButtonHovered));
    const bool send_now = ImGui::Button("Send##prev", ImVec2(60.0f * scale, 0));
    ImGui::PopStyleColor(2);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Send voice message");
    // Each choice closes the playback device before the recorder is touched. Escape in the same
    // frame as Send discards the recording.
    if (rerecord) {
        stop_preview();
        preview_open = false;
        start_recording();
    } else if (discard || escape) {
        stop_preview();
        preview_open = false;
        recorder.cancel();
    } else if (send_now) {
        send_voice_message(state, net);
    }
    return true;
}

}  // namespace zenth::client
