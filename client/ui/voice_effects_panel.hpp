// The "Voice Effects" window: the effect switch, its parameters and seven presets, saved to the
// settings file one second after the last change, and the preview that loops the microphone through
// the effects to the speakers (VoiceEffectsTuner, with its own chain).
#pragma once

#include <cstdint>

namespace zenth::client {

class AppState;
class ClientConfig;
class VoiceEffectChain;
class VoiceEffectsTuner;
struct VoiceEffectSettings;

struct VoiceEffectPreset {
    const char* name;
    bool enabled;
    float pitch, room, damping, wet;
    bool robot;
    float robot_hz;
    bool telephone;
    float drive;
    int bits, rate;
};
inline constexpr int VOICE_EFFECT_PRESET_COUNT = 7;
extern const VoiceEffectPreset VOICE_EFFECT_PRESETS[VOICE_EFFECT_PRESET_COUNT];

// Copies a preset's row into the settings.
void apply_voice_effect_preset(ClientConfig& config, const VoiceEffectPreset& preset);
// The settings' eleven effect values.
VoiceEffectSettings voice_effect_settings(const ClientConfig& config);

// Auto-save of the window, kept between frames (one window per process): changed since the last
// save, and when (steady clock, ns).
struct VoiceEffectsAutosave {
    bool dirty = false;
    int64_t changed_ns = 0;
};
VoiceEffectsAutosave& voice_effects_autosave();

// Draws the window while state.voice_effects_panel_open is set; nothing without a chain or tuner.
void render_voice_effects_panel(AppState& state, ClientConfig& config, VoiceEffectChain* chain,
                                VoiceEffectsTuner* tuner);

}  // namespace zenth::client
