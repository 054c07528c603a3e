/*
 * Draws the voice effects window and keeps the audio side in step with it. Widgets and preset
 * buttons write straight into the settings; after the window is drawn, the settings are copied
 * into a plain record and handed to the session's chain and to the preview. Edits are only marked
 * at first and written to disk once they have rested for a second, so that dragging a slider does
 * not save on every frame. While the panel is closed, or without a chain and tuner, nothing here
 * runs.
 */
#include "client/ui/voice_effects_panel.hpp"

#include <imgui.h>

#include "client/app/client_config.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/widgets.hpp"
#include "client/voice/voice_effects_tuner.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

// A preset is a complete set of values, so a row also fills fields its effect does not use, such
// as the robot frequency of 80 where the robot is off. "Lo-Fi" combines a drive of 0.3 with 8 bits
// and a rate divider of 2.
const VoiceEffectPreset VOICE_EFFECT_PRESETS[VOICE_EFFECT_PRESET_COUNT] = {
    {"Off", false, 0, 0.5f, 0.5f, 0, false, 80, false, 0, 16, 1},
    {"Helium", true, 7, 0.4f, 0.5f, 0.05f, false, 80, false, 0, 16, 1},
    {"Deep", true, -7, 0.5f, 0.6f, 0.1f, false, 80, false, 0, 16, 1},
    {"Telephone", true, 0, 0.5f, 0.5f, 0, false, 80, true, 0.1f, 12, 1},
    {"Robot", true, 0, 0.5f, 0.5f, 0, true, 60, false, 0.05f, 16, 1},
    {"Cathedral", true, 0, 0.95f, 0.3f, 0.7f, false, 80, false, 0, 16, 1},
    {"Lo-Fi", true, 0, 0.5f, 0.5f, 0, false, 80, false, 0.3f, 8, 2},
};

// Overwrites every effect field, the main switch included, so nothing of the previous sound is
// mixed in: "Off" also returns the pitch to 0. It does not save; the caller has to mark the
// settings as changed.
void apply_voice_effect_preset(ClientConfig& c, const VoiceEffectPreset& p) {
    c.voice_effects_enabled = p.enabled;
    c.fx_pitch_semitones = p.pitch;
    c.fx_reverb_room = p.room;
    c.fx_reverb_damping = p.damping;
    c.fx_reverb_wet = p.wet;
    c.fx_robot_enabled = p.robot;
    c.fx_robot_hz = p.robot_hz;
    c.fx_telephone_enabled = p.telephone;
    c.fx_distortion_drive = p.drive;
    c.fx_bitcrush_bits = p.bits;
    c.fx_bitcrush_rate_div = p.rate;
}

// Returns a copy with no range checks, so values from the settings file pass through as they are.
// A new effect needs a line here and in apply_voice_effect_preset, or it will not reach the chain
// or will survive a change of preset.
VoiceEffectSettings voice_effect_settings(const ClientConfig& c) {
    VoiceEffectSettings s;
    s.enabled = c.voice_effects_enabled;
    s.pitch_semitones = c.fx_pitch_semitones;
    s.reverb_room = c.fx_reverb_room;
    s.reverb_damping = c.fx_reverb_damping;
    s.reverb_wet = c.fx_reverb_wet;
    s.robot_enabled = c.fx_robot_enabled;
    s.robot_hz = c.fx_robot_hz;
    s.telephone_enabled = c.fx_telephone_enabled;
    s.distortion_drive = c.fx_distortion_drive;
    s.bitcrush_bits = c.fx_bitcrush_bits;
    s.bitcrush_rate_div = c.fx_bitcrush_rate_div;
    return s;
}

// Kept outside the render function because the mark and the time of the last edit must survive
// from one frame to the next.
VoiceEffectsAutosave& voice_effects_autosave() {
    static VoiceEffectsAutosave autosave;
    return autosave;
}

namespace {

constexpr const char* PREVIEW_NOTE = "mic loops back to your speakers (use headphones)";

// The note beside the preview button, in the disabled colour. Wider than what the button leaves of
// the window at its first size: wrapped at the window's edge (its later lines under its first),
// not cut off there.
void preview_note() {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("%s", PREVIEW_NOTE);
    ImGui::PopStyleColor();
}

// Sliders that only report an edit: a value outside the slider's range (read from the file) is
// kept until the user moves it.
bool slider(const char* label, float* v, float lo, float hi, const char* format) {
    // Edits the setting in place and returns true only in frames where the user changed it, which
    // is what starts the delayed save.
    return ImGui::SliderFloat(label, v, lo, hi, format);
}

}  // namespace

void render_voice_effects_panel(AppState& state, ClientConfig& config, VoiceEffectChain* chain,
                                VoiceEffectsTuner* tuner) {
    if (!state.voice_effects_panel_open || chain == nullptr || tuner == nullptr) return;
    VoiceEffectsAutosave& autosave = voice_effects_autosave();
    const float s = ui_scale();
    // Collected with |= so that every widget call still runs; a short-circuiting || would stop
    // drawing the widgets after the first one that changed.
    bool changed = false;

    ImGui::SetNextWindowSize(ImVec2(440.0f * s, 580.0f * s), ImGuiCond_FirstUseEver);
    bool open = true;
    // False while the window is collapsed: the widgets are then skipped, but End must still be
    // called.
    const bool expanded = ImGui::Begin("Voice Effects", &open);
    if (expanded) {
        changed |= ImGui::Checkbox("Enable voice effects", &config.voice_effects_enabled);
        help_marker(
            "When enabled, the chain is applied to your outgoing mic audio before it is sent. The Preview "
            "button below lets you hear the effects locally without joining a voice channel. Wear headphones "
            "during preview to avoid mic feedback.",
            280.0f);

        // Preview.
        if (tuner->is_running()) {
            // Two colours are pushed and two popped, whether or not the button is clicked. The
            // branch was chosen before the click, so the "Preview" button returns on the next
            // frame.
            ImGui::PushStyleColor(ImGuiCol_Button, fill_under_text(ImVec4(180 / 255.0f, 60 / 255.0f, 60 / 255.0f, 1.0f)));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill_under_text(ImVec4(220 / 255.0f, 80 / 255.0f, 80 / 255.0f, 1.0f)));
            if (ImGui::Button("Stop Preview", ImVec2(120.0f * s, 0))) tuner->stop();
            ImGui::PopStyleColor(2);
            ImGui::SameLine();
            preview_note();
            // The level moves without any user input, so a redraw is requested for as long as the
            // preview runs.
            state.redraw_requested = true;
            ImGui::ProgressBar(tuner->level.load(), ImVec2(-1, 6.0f), "");
        } else {
            // Without audio the preview has no microphone and no speakers: the button rests and
            // the window says why.
            const bool audio = audio_available();
            ImGui::BeginDisabled(!audio);
            // The preview is given the session's chain and the devices currently chosen in the
            // settings.
            if (ImGui::Button("Preview", ImVec2(120.0f * s, 0)))
                tuner->start(chain, config.input_device, config.output_device);
            ImGui::EndDisabled();
            ImGui::SameLine();
            preview_note();
            if (!audio) {
                ImGui::PushStyleColor(ImGuiCol_Text, readable_here(ImVec4(1.0f, 0.4f, 0.4f, 1.0f)));
                ImGui::TextWrapped("%s", audio_unavailable_text().c_str());
                ImGui::PopStyleColor();
            }
        }

        ImGui::Separator();
        ImGui::TextUnformatted("Pitch");
        changed |= slider("##pitch", &config.fx_pitch_semitones, -12.0f, 12.0f, "%.1f semitones");
        // A double click sets the pitch back to 0. IsItemHovered asks about the last item drawn,
        // so this test must directly follow the pitch slider.
        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0)) {
            config.fx_pitch_semitones = 0.0f;
            changed = true;
        }
        ImGui::Spacing();
        ImGui::TextUnformatted("Reverb");
        changed |= slider("Room##rev", &config.fx_reverb_room, 0.0f, 1.0f, "%.2f");
        changed |= slider("Damping##rev", &config.fx_reverb_damping, 0.0f, 1.0f, "%.2f");
        changed |= slider("Wet##rev", &config.fx_reverb_wet, 0.0f, 1.0f, "%.2f");
        ImGui::Spacing();
        changed |= ImGui::Checkbox("Robot", &config.fx_robot_enabled);
        ImGui::SameLine();
        changed |= slider("Hz##robot", &config.fx_robot_hz, 30.0f, 500.0f, "%.0f Hz");
        changed |= ImGui::Checkbox("Telephone (300-3400 Hz bandpass)", &config.fx_telephone_enabled);
        ImGui::Spacing();
        ImGui::TextUnformatted("Distortion");
        changed |= slider("Drive##dist", &config.fx_distortion_drive, 0.0f, 1.0f, "%.2f");
        ImGui::Spacing();
        ImGui::TextUnformatted("Bitcrush");
        changed |= ImGui::SliderInt("Bits##bc", &config.fx_bitcrush_bits, 4, 16, "%d");
        changed |= ImGui::SliderInt("Rate \xC3\xB7##bc", &config.fx_bitcrush_rate_div, 1, 16, "%d");

        ImGui::Separator();
        ImGui::TextUnformatted("Presets");
        for (int i = 0; i < VOICE_EFFECT_PRESET_COUNT; ++i) {
            // Breaks the row before every fourth button: the seven presets fall into rows of
            // indices 0 to 3 and 4 to 6.
            if (i % 4 != 0) ImGui::SameLine();
            // Under an id of their own: the "Robot" preset and the "Robot" checkbox would otherwise
            // be one widget to Dear ImGui, and a click on either would act on both.
            ImGui::PushID("preset");
            const bool clicked = ImGui::Button(VOICE_EFFECT_PRESETS[i].name, ImVec2(85.0f * s, 0));
            ImGui::PopID();
            if (clicked) {
                apply_voice_effect_preset(config, VOICE_EFFECT_PRESETS[i]);
                changed = true;
            }
        }
    }
    ImGui::End();

    // The session's chain and the preview's own follow the settings every frame.
    const VoiceEffectSettings settings = voice_effect_settings(config);
    // Done after the widgets so that an edit is heard from this frame on, and outside the expanded
    // branch so that it also happens while the window is collapsed.
    apply_effect_settings(*chain, settings);
    tuner->follow(settings);

    const int64_t now = steady_now_ns();
    // Each edit restarts the waiting time, so the save follows the last change and not the first.
    if (changed) {
        autosave.dirty = true;
        autosave.changed_ns = now;
    }
    // Closing also ends the preview. From the next frame on the early return at the top applies,
    // and this function could no longer stop it.
    if (!open) {
        state.voice_effects_panel_open = false;
        tuner->stop();
        if (expanded && autosave.dirty) {
            config.save();
            autosave.dirty = false;
        }
        return;
    }
    // The limit is in nanoseconds and amounts to one full second. With edits at 0 s and 0.6 s, the
    // file is written once, in the first frame at or after 1.6 s.
    if (autosave.dirty && now - autosave.changed_ns > 999999999) {
        config.save();
        autosave.dirty = false;
    }
}

}  // namespace zenth::client
