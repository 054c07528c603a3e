// The Voice & Video page and its microphone test.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "client/admin/settings_panel.hpp"
#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

constexpr int MIC_RATE = 48000;
constexpr int MIC_BLOCK = 960;  // samples measured per meter step (20 ms at 48 kHz)

const ImVec4 GREY_NOTE(0.6f, 0.6f, 0.6f, 1.0f);
const ImVec4 AUDIO_PROBLEM(1.0f, 0.4f, 0.4f, 1.0f);

// Why a device cannot be used, in the error colour, wrapped to the page.
void audio_problem_line(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, readable_here(AUDIO_PROBLEM));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

struct BitratePreset {
    const char* label;
    int kbps;
};
// The kbps values must differ from one another, since a preset is recognised by its bitrate alone.
const BitratePreset VOICE_PRESETS[] = {
    {"Low (16 kbps)", 16}, {"Medium (48 kbps)", 48}, {"High (64 kbps)", 64}, {"Very High (96 kbps)", 96}};

struct StreamPreset {
    const char* label;
    int width, height, fps, kbps;
};
const StreamPreset STREAM_PRESETS[] = {
    {"720p 15fps (1.5 Mbps)", 1280, 720, 15, 1500},
    {"720p 30fps (3.0 Mbps)", 1280, 720, 30, 3000},
    {"1080p 30fps (4.5 Mbps)", 1920, 1080, 30, 4500},
    {"1080p 60fps (8.0 Mbps)", 1920, 1080, 60, 8000},
};
// These counts must match the arrays above. They serve as loop bounds and also as the index that
// stands for "Custom", one past the last preset.
constexpr int STREAM_PRESET_COUNT = 4;
constexpr int VOICE_PRESET_COUNT = 4;

// The config stores just the bitrate, so the preset is found by exact match: 48 gives 1, while 50
// matches none and gives 4.
int voice_preset_index(int kbps) {
    for (int i = 0; i < VOICE_PRESET_COUNT; ++i)
        if (VOICE_PRESETS[i].kbps == kbps) return i;
    return VOICE_PRESET_COUNT;  // Custom
}

// All four values must match. 1280x720 at 30 fps with 3000 kbps gives 1, but the same picture at
// 2500 kbps gives 4, which the page shows as "Custom".
int stream_preset_index(const ClientConfig& c) {
    for (int i = 0; i < STREAM_PRESET_COUNT; ++i) {
        const StreamPreset& p = STREAM_PRESETS[i];
        if (p.width == c.stream_width && p.height == c.stream_height && p.fps == c.stream_fps &&
            p.kbps == c.stream_bitrate_kbps)
            return i;
    }
    return STREAM_PRESET_COUNT;
}

// A device combo: "System Default" (empty name) and then every listed name. True when the choice
// changed the setting.
bool device_combo(const char* id, std::string& setting, const std::vector<std::string>& names) {
    bool changed = false;
    // bounded_name shapes the text for display; the setting is stored and compared with the full
    // device name.
    const std::string preview = setting.empty() ? std::string("System Default") : bounded_name(setting);
    if (ImGui::BeginCombo(id, preview.c_str())) {
        if (ImGui::Selectable("System Default", setting.empty())) {
            // The comparison has to come before the setting is overwritten. Picking the entry that
            // is already chosen thus returns false, and a running microphone test is not restarted
            // for nothing.
            changed = !setting.empty();
            setting.clear();
        }
        for (size_t i = 0; i < names.size(); ++i) {
            // ImGui tells items apart by their label, so two devices that show the same name need
            // the index as an extra id.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(bounded_name(names[i]).c_str(), setting == names[i])) {
                changed = setting != names[i];
                setting = names[i];
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

// Stores the choice locally before sending it, so the combo shows it on the next frame without
// waiting for the server. The value is a sound id in decimal, with "0" for no sound.
void send_entrance_sound(AppState& state, NetworkClient& net, const std::string& value) {
    state.user_settings["entrance_sound_id"] = value;
    SetUserSettingRequest req;
    req.key = "entrance_sound_id";
    req.value = value;
    net.send(MessageType::SetUserSettingRequest, req);
}

}  // namespace

// Takes a meter level from 0 to 1. Below 0.6 it is green and from 0.85 up it is red; between them
// t runs from 0 to 1 and blends green into amber. A level of 0.7 gives t = 0.4 and so about (138,
// 192, 40).
MeterColour meter_bar_colour(float s) {
    if (s < 0.6f) return {60, 200, 80};
    if (s >= 0.85f) return {220, 50, 50};
    const float t = (s - 0.6f) * 4.0f;
    return {static_cast<int>(60 + 195 * t), static_cast<int>(200 - 20 * t), 40};
}

// Uses the same factor of 3 that update_mic_level applies to the measured loudness, so the gate
// line and the bar share one scale; change both together. A threshold of 0.1 lands at 0.3 of the
// width, and from one third upward the line stays at the right edge.
float meter_gate_fraction(float threshold) { return std::min(1.0f, 3.0f * threshold); }

// A level of 1.0 gives 0 dB and 0.1 gives -20 dB. At 0.0001 or below the result is fixed at -60,
// which keeps zero away from the logarithm.
float meter_level_db(float smoothed) { return smoothed > 0.0001f ? 20.0f * std::log10(smoothed) : -60.0f; }

void SettingsPanel::refresh_audio_devices() {
    input_devices = list_devices(false);
    output_devices = list_devices(true);
}

// Also serves to restart a running test on another device. The old test is stopped first, so its
// device is closed and the meter is at zero even if the new one fails to open. An empty name is
// passed on as null, which stands for the system default.
void SettingsPanel::start_mic_test(const std::string& device) {
    stop_mic_test();
    if (!mic_test_device.open(false, MIC_RATE, 1, MIC_BLOCK, device.empty() ? nullptr : device.c_str())) {
        const std::string& reason = mic_test_device.open_error();
        // The page shows an error if this text is not empty, so a failure without a reason needs a
        // text of its own.
        mic_test_error = reason.empty() ? "The microphone could not be opened" : reason;
        return;
    }
    mic_test_error.clear();
    mic_test_running = true;
    mic_level = mic_level_smoothed = mic_peak = 0;
    mic_peak_hold = 0;
}

// May be called when no test runs: the device is then left alone and the meter values are just set
// to zero. Clearing them keeps an old bar or peak from showing when the next test starts.
void SettingsPanel::stop_mic_test() {
    if (mic_test_running) mic_test_device.close();
    mic_test_running = false;
    mic_level = mic_level_smoothed = mic_peak = 0;
    mic_peak_hold = 0;
}

// Runs once per drawn frame while a test is on. The captured samples become one loudness value in
// mic_level, which feeds the smoothed bar, which in turn feeds the peak marker.
void SettingsPanel::update_mic_level() {
    // Drain everything captured since the last step and measure its newest block: frames come slower
    // than the device fills its queue whenever the window is unfocused or the machine is busy, and a
    // meter that read one block per frame would fall ever further behind what the user says.
    int16_t newest[MIC_BLOCK];
    int16_t chunk[MIC_BLOCK];
    // The first kept samples of newest are the latest audio in time order; kept does not exceed
    // MIC_BLOCK.
    int kept = 0;
    for (;;) {
        const int n = read_capture(chunk, MIC_BLOCK);
        if (n <= 0) break;
        if (n >= MIC_BLOCK) {
            std::copy(chunk + n - MIC_BLOCK, chunk + n, newest);
            kept = MIC_BLOCK;
        } else {
            // A short read is joined to the end of what is already held, and the oldest samples
            // make room. With 960 held and 200 read, the last 760 move to the front and the 200
            // follow, which makes 960 again. The move runs forward onto an earlier position, so
            // the overlap does no harm.
            const int keep_old = std::min(kept, MIC_BLOCK - n);
            std::copy(newest + kept - keep_old, newest + kept, newest);
            std::copy(chunk, chunk + n, newest + keep_old);
            kept = keep_old + n;
        }
        // Less than a full block means the queue is empty for now, so the loop ends without
        // another read.
        if (n < MIC_BLOCK) break;
    }
    float level;
    if (kept == 0) {
        // A frame can come before the device has delivered anything new. The level then fades by a
        // tenth instead of dropping to zero, which would make the bar flicker.
        level = 0.9f * mic_level;
    } else {
        double sum = 0;
        for (int i = 0; i < kept; ++i) {
            // Brings 16-bit samples into the range -1 to 1, so that the root mean square below
            // also lies between 0 and 1.
            const double v = newest[i] / 32768.0;
            sum += v * v;
        }
        // Speech has a low average level, so it is stretched by 3 to fill the bar: 0.1 is shown as
        // 0.3, and anything from one third up counts as full.
        level = std::min(1.0f, 3.0f * static_cast<float>(std::sqrt(sum / kept)));
    }
    mic_level = level;
    // Each step moves the bar 30% of the way to the new level. A jump from 0 to a steady 1 gives
    // 0.3, then 0.51, then about 0.66.
    mic_level_smoothed = 0.7f * mic_level_smoothed + 0.3f * level;
    if (mic_level_smoothed > mic_peak) {
        mic_peak = mic_level_smoothed;
        mic_peak_hold = 0;
    } else {
        ++mic_peak_hold;
        // The marker stands still for 30 steps without a new peak, then shrinks by 5% per step.
        // Steps are frames, so the hold time depends on the frame rate.
        if (mic_peak_hold > 30) mic_peak *= 0.95f;
    }
}

// Edits go straight into config as the widgets change; the entrance sound alone is kept in
// state.user_settings and sent to the server. The order of the sections matters in places: a
// device change restarts the test before the meter is drawn, and the voice mode decides which
// controls appear further down.
void SettingsPanel::render_voice_video(ClientConfig& config, AppState& state, NetworkClient& net, bool logged_in) {
    const float s = ui_scale();
    if (section_header("Devices", "microphone speaker input output headset device refresh audio")) {
        // Without audio the lists stay empty: the page says why instead of offering nothing.
        if (!audio_available()) audio_problem_line(audio_unavailable_text() + ". Voice, calls and sounds are off.");
        // The lists are filled on first use. After that they change through the refresh button,
        // unless both are still empty.
        if (input_devices.empty() && output_devices.empty()) refresh_audio_devices();
        ImGui::TextUnformatted("Input (Microphone):");
        // The combo must stand on the left of the &&: the other way round it would not be drawn at
        // all while no test is running.
        if (device_combo("##InputDevice", config.input_device, input_devices) && mic_test_running) {
            start_mic_test(config.input_device);
        }
        ImGui::TextUnformatted("Output (Speakers):");
        device_combo("##OutputDevice", config.output_device, output_devices);
        if (ImGui::SmallButton("Refresh Devices")) refresh_audio_devices();
    }
    if (section_header("Volume", "transmit receive mic speaker loud quiet audio")) {
        // The config holds a factor and the slider a percentage: 1.5 is shown as 150%. The factor
        // is written back just when the slider moves, so merely showing the page does not alter it
        // by rounding.
        float tx = config.transmit_volume * 100.0f;
        if (ImGui::SliderFloat("Transmit (Mic)##txvol", &tx, 0.0f, 200.0f, "%.0f%%")) config.transmit_volume = tx / 100.0f;
        float rx = config.receive_volume * 100.0f;
        if (ImGui::SliderFloat("Receive (Speaker)##rxvol", &rx, 0.0f, 200.0f, "%.0f%%")) config.receive_volume = rx / 100.0f;
    }
    if (section_header("Microphone test", "mic level meter test")) {
        if (mic_test_running) {
            update_mic_level();
            // The meter changes without any input from the user, so a further frame has to be
            // asked for to keep it moving.
            state.redraw_requested = true;
            ImGui::PushStyleColor(ImGuiCol_Button, fill_under_text(ImVec4(0.7f, 0.2f, 0.2f, 1.0f)));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill_under_text(ImVec4(0.8f, 0.3f, 0.3f, 1.0f)));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill_under_text(ImVec4(0.9f, 0.1f, 0.1f, 1.0f)));
            // The click is remembered and acted on after the meter is drawn, because stopping sets
            // the values drawn below to zero.
            const bool stop = ImGui::Button("Stop Mic Test", ImVec2(140.0f * s, 0));
            ImGui::PopStyleColor(3);
            ImGui::Spacing();
            ImDrawList* draw = ImGui::GetWindowDrawList();
            const ImVec2 p = ImGui::GetCursorScreenPos();
            const float w = ImGui::GetContentRegionAvail().x;
            const float h = 20.0f;
            draw->AddRectFilled(p, ImVec2(p.x + w, p.y + h), IM_COL32(40, 40, 40, 255), 3.0f);
            const float bar = w * mic_level_smoothed;
            if (bar > 1.0f) {
                const MeterColour c = meter_bar_colour(mic_level_smoothed);
                draw->AddRectFilled(p, ImVec2(p.x + bar, p.y + h), IM_COL32(c.r, c.g, c.b, 255), 3.0f);
            }
            // A threshold of 0 means the gate is off, so no line is drawn for it.
            if (config.noise_gate_threshold > 0) {
                const float x = p.x + meter_gate_fraction(config.noise_gate_threshold) * w;
                draw->AddLine(ImVec2(x, p.y), ImVec2(x, p.y + h), IM_COL32(255, 200, 50, 220), 2.0f);
            }
            if (mic_peak > 0.01f) {
                const float x = p.x + mic_peak * w;
                draw->AddLine(ImVec2(x, p.y), ImVec2(x, p.y + h), IM_COL32(255, 255, 255, 200), 2.0f);
            }
            draw->AddRect(p, ImVec2(p.x + w, p.y + h), IM_COL32(80, 80, 80, 255), 3.0f, 0, 1.0f);
            // Shapes added to the draw list take no room in the layout. This reserves the meter's
            // area, so the level text comes below it and not on top.
            ImGui::Dummy(ImVec2(w, h));
            ImGui::Text("Level: %.1f dB", meter_level_db(mic_level_smoothed));
            if (stop) stop_mic_test();
        } else {
            if (ImGui::Button("Start Mic Test", ImVec2(140.0f * s, 0))) start_mic_test(config.input_device);
            if (!mic_test_error.empty()) audio_problem_line(mic_test_error);
        }
    }
    if (section_header("Input mode and voice keys",
                       "push to talk ptt voice activity vad toggle mute deafen whisper hotkey keybind")) {
        const char* modes[] = {"Toggle (press to toggle mute)", "Push-to-Talk (hold to speak)",
                               "Voice Activity (auto-detect speech)"};
        // Keeps the index into modes valid if the config holds something else: 5 is shown as entry
        // 2.
        const int mode = std::clamp(config.voice_mode, 0, 2);
        if (ImGui::BeginCombo("Voice Mode", modes[mode])) {
            for (int i = 0; i < 3; ++i) {
                if (!ImGui::Selectable(modes[i], i == mode)) continue;
                config.voice_mode = i;
                // Picking voice activity also turns noise suppression on. It is done at the moment
                // of choice, so the user can still untick it below, and leaving the mode does not
                // turn it off.
                if (i == 2) config.noise_suppression = true;
            }
            ImGui::EndCombo();
        }
        ImGui::Spacing();
        if (config.voice_mode == 1) key_bind_button("Push-to-Talk", &config.ptt_key);
        key_bind_button("Whisper (Hold)", &config.whisper_key);
        if (config.voice_mode != 1) {
            // Beside a bound key's clear button the note does not fit the page at its usual width:
            // it then stands under the key's button, wrapped if even that is too narrow.
            const char* note = "(only used in PTT mode)";
            // Read before same_line_if_fits, which may move the cursor, so that the indent counts
            // from the start of the row.
            const float row_x = ImGui::GetCursorPosX();
            if (!same_line_if_fits(ImGui::CalcTextSize(note).x)) ImGui::SetCursorPosX(row_x + 160.0f);
            ImGui::PushStyleColor(ImGuiCol_Text, GREY_NOTE);
            ImGui::TextWrapped("%s", note);
            ImGui::PopStyleColor();
        }
        key_bind_button("Mute Toggle", &config.mute_toggle_key);
        key_bind_button("Deafen Toggle", &config.deafen_toggle_key);
        // Built after the buttons, so a key bound in this frame is already checked. The
        // push-to-talk key takes part even while another mode hides its button.
        const struct {
            const char* name;
            int code;
        } keys[] = {{"Push-to-Talk", config.ptt_key},
                    {"Whisper", config.whisper_key},
                    {"Mute Toggle", config.mute_toggle_key},
                    {"Deafen Toggle", config.deafen_toggle_key}};
        for (int i = 0; i < 4; ++i) {
            // Starting at i + 1 compares each pair once and no key with itself. Code 0 is skipped,
            // since keys without a binding do not clash; three keys with one code give three
            // lines.
            for (int j = i + 1; j < 4; ++j) {
                if (keys[i].code != 0 && keys[i].code == keys[j].code) {
                    ImGui::TextColored(readable_here(ImVec4(1.0f, 0.45f, 0.45f, 1.0f)), "Conflict: '%s' and '%s' share the same key",
                                       keys[i].name, keys[j].name);
                }
            }
        }
    }
    if (section_header("Noise", "noise suppression rnnoise gate threshold vad sensitivity background")) {
        // The client's denoiser is Speex's preprocessor; the label says so rather than naming another.
        ImGui::Checkbox("Noise Suppression (Speex)", &config.noise_suppression);
        imgui_compat::item_tooltip("Speex noise suppression. Reduces steady keyboard, fan, and background noise.");
        // The sensitivity matters to voice activity alone, so the slider is hidden in the other
        // modes and its value is kept.
        if (config.voice_mode == 2) {
            ImGui::SliderFloat("VAD Sensitivity", &config.vad_threshold, 0.0f, 1.0f, "%.2f");
            imgui_compat::item_tooltip(
                "Lower = more sensitive (picks up quieter speech).\nHigher = less sensitive (requires louder speech).");
        }
        ImGui::SliderFloat("Threshold##noisegate", &config.noise_gate_threshold, 0.0f, 0.5f, "%.3f");
        if (config.noise_gate_threshold == 0.0f) {
            ImGui::SameLine();
            ImGui::TextDisabled("(disabled)");
        }
        if (mic_test_running && config.noise_gate_threshold > 0) {
            ImGui::TextColored(readable_here(GREY_NOTE), "Gate: %.3f (yellow line on meter above)", config.noise_gate_threshold);
        }
    }
    if (section_header("Voice quality", "bitrate kbps opus quality")) {
        const int shown = voice_preset_index(config.voice_bitrate);
        // shown was worked out before the combo, so it still says "Custom" in the frame where a
        // preset is picked. This flag hides the bitrate slider in that frame too.
        bool chosen = false;
        const char* preview = shown < VOICE_PRESET_COUNT ? VOICE_PRESETS[shown].label : "Custom";
        if (ImGui::BeginCombo("Quality##voicequality", preview)) {
            for (int i = 0; i < VOICE_PRESET_COUNT; ++i) {
                if (ImGui::Selectable(VOICE_PRESETS[i].label, shown == i)) {
                    config.voice_bitrate = VOICE_PRESETS[i].kbps;
                    chosen = true;
                }
            }
            ImGui::Selectable("Custom", shown == VOICE_PRESET_COUNT);
            ImGui::EndCombo();
        }
        if (shown == VOICE_PRESET_COUNT && !chosen) {
            ImGui::SliderInt("Bitrate (kbps)##voicebitrate", &config.voice_bitrate, 8, 128, "%d");
        }
        const uint32_t limit = state.voice_max_bitrate_kbps;
        // A limit of 0 gives no warning. The test for a positive bitrate comes before the cast,
        // which would turn a negative number into a huge one. With a limit of 64, a setting of 96
        // warns and 64 does not; the setting itself is left alone.
        if (limit != 0 && config.voice_bitrate > 0 && limit < static_cast<uint32_t>(config.voice_bitrate)) {
            ImGui::TextColored(readable_here(ImVec4(1.0f, 0.7f, 0.3f, 1.0f)), "Server limit: %u kbps (your setting will be capped)",
                               static_cast<unsigned>(limit));
        }
    }
    if (logged_in && section_header("Entrance sound", "join soundboard entrance sound")) {
        // The choice lists the server's sounds, which only the soundboard views fetch otherwise; the
        // section asks for a list marked out of date as they do, once per marking.
        if (state.sounds_stale) {
            net.send(MessageType::SoundListRequest);
            state.sounds_stale = false;
        }
        uint32_t current = 0;
        const auto it = state.user_settings.find("entrance_sound_id");
        if (it != state.user_settings.end()) {
            // A missing entry leaves 0, and text that does not start with a number also parses to
            // 0, so both are shown as "None".
            current = static_cast<uint32_t>(std::strtoul(it->second.c_str(), nullptr, 10));
        }
        // Stays "None" if the chosen id is not in the list, for instance before the list has
        // arrived. This affects the display alone; the stored choice is kept.
        std::string preview = "None";
        for (const SoundInfo& sound : state.sounds) {
            if (current != 0 && sound.sound_id == current) {
                preview = bounded_name(sound.name);
                break;
            }
        }
        if (ImGui::BeginCombo("Entrance Sound##entrance_combo", preview.c_str())) {
            if (ImGui::Selectable("None", current == 0)) send_entrance_sound(state, net, "0");
            for (const SoundInfo& sound : state.sounds) {
                // Sounds may share a name, so the id keeps their entries apart for ImGui.
                ImGui::PushID(static_cast<int>(sound.sound_id));
                if (ImGui::Selectable(bounded_name(sound.name).c_str(), sound.sound_id == current)) {
                    send_entrance_sound(state, net, std::to_string(sound.sound_id));
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::SameLine();
        ImGui::TextDisabled("(?)");
        imgui_compat::item_tooltip("Plays a soundboard sound when you join a voice channel");
    }
    if (section_header("Screen sharing", "video stream screen share resolution fps bitrate 720p 1080p")) {
        int shown = stream_preset_index(config);
        const char* preview = shown < STREAM_PRESET_COUNT ? STREAM_PRESETS[shown].label : "Custom";
        if (ImGui::BeginCombo("Quality##video", preview)) {
            for (int i = 0; i < STREAM_PRESET_COUNT; ++i) {
                if (ImGui::Selectable(STREAM_PRESETS[i].label, shown == i)) {
                    config.stream_width = STREAM_PRESETS[i].width;
                    config.stream_height = STREAM_PRESETS[i].height;
                    config.stream_fps = STREAM_PRESETS[i].fps;
                    config.stream_bitrate_kbps = STREAM_PRESETS[i].kbps;
                    // Updated along with the config, so the part below shows the new preset's
                    // summary in this same frame rather than the custom fields.
                    shown = i;
                }
            }
            ImGui::Selectable("Custom", shown == STREAM_PRESET_COUNT);
            ImGui::EndCombo();
        }
        if (shown < STREAM_PRESET_COUNT) {
            ImGui::TextColored(readable_here(ImVec4(0.5f, 0.5f, 0.5f, 1.0f)), "%dx%d @ %d fps, %d kbps", config.stream_width,
                               config.stream_height, config.stream_fps, config.stream_bitrate_kbps);
        } else {
            // Clamped once the field is left, not per keystroke: typing 1920 passes through 1, 19, 192.
            ImGui::InputInt("Width##stream", &config.stream_width, 0, 0);
            // IsItemActive refers to the item drawn last, so each check must directly follow its
            // own input field.
            if (!ImGui::IsItemActive()) config.stream_width = std::clamp(config.stream_width, 640, 3840);
            ImGui::InputInt("Height##stream", &config.stream_height, 0, 0);
            if (!ImGui::IsItemActive()) config.stream_height = std::clamp(config.stream_height, 480, 2160);
            ImGui::SliderInt("FPS##stream", &config.stream_fps, 5, 120);
            ImGui::SliderInt("Bitrate (kbps)##stream", &config.stream_bitrate_kbps, 500, 15000);
            ImGui::SameLine();
            // Dividing by 1000.0 rather than 1000 keeps the fraction: 4500 kbps is shown as 4.5
            // Mbps.
            ImGui::TextDisabled("(%.1f Mbps)", config.stream_bitrate_kbps / 1000.0);
        }
    }
}

}  // namespace zenth::client
