// Local sound output of the application: the soundboard player and the synthesised notification
// tones. Both are used on the user-interface thread only, each on its own playback device (48 kHz,
// mono, 960-sample blocks, SDL's queue mode through AudioDevice).
//
// Both mixers are driven once per frame, and frames are 15 ms apart when the window is focused but
// up to 30 or 66 ms apart when it is not or is idle. One 20 ms block per call would therefore starve
// the device (gaps) or pile up (delay); instead every update tops the device's queue up, block by
// block, to MIXER_QUEUE_TARGET_BYTES (about 100 ms, more than the loop's longest wait), and adds
// nothing while the queue already holds that much.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/voice/audio_device.hpp"
#include "client/voice/wav_decode.hpp"

namespace zenth::client {

inline constexpr int MIXER_BLOCK_SAMPLES = 960;  // 20 ms at 48 kHz
inline constexpr uint32_t MIXER_QUEUE_TARGET_BYTES = 48000 * 2 / 10;  // 100 ms of mono 16-bit

class SoundboardPlayer {
public:
    SoundboardPlayer() = default;
    ~SoundboardPlayer();
    SoundboardPlayer(const SoundboardPlayer&) = delete;
    SoundboardPlayer& operator=(const SoundboardPlayer&) = delete;

    struct Sound {
        std::vector<int16_t> samples;  // 48 kHz mono, at most WAV_MAX_SAMPLES
        uint32_t rate = 48000;
    };
    struct Play {
        uint32_t sound_id = 0;
        uint64_t position = 0;  // next sample
        float gain = 1.0f;
    };

    bool open_device();
    bool ensure_device();
    // A different name closes an open device; it is reopened on next use.
    void set_device(const std::string& name);
    // Decodes and stores (or replaces) the sound; plays of it go on at their positions.
    bool load(uint32_t sound_id, const std::vector<uint8_t>& wav);
    bool has_sound(uint32_t sound_id) const { return sounds.contains(sound_id); }
    // Nothing when the sound is not loaded or the device cannot be opened.
    void play(uint32_t sound_id, float gain);
    // The mixer step: tops the device queue up to about 100 ms while anything plays.
    void update();

    std::string device_name;
    std::unordered_map<uint32_t, Sound> sounds;
    std::vector<Play> plays;
    AudioDevice playback_device;
    bool device_open = false;

private:
    // Mixes the next block of every play into `block`; false when no play contributed.
    bool mix_block(int16_t* block);
};

// The tone of a kind (0 to 6) as 48 kHz mono samples; empty for any other kind.
std::vector<int16_t> notification_tone(int kind);
// One sine tone: trunc(seconds x 48000) samples with a linear fade of fade_ms at both ends.
void append_tone(std::vector<int16_t>& out, float hz, float seconds, float amplitude, float fade_ms);
void append_silence(std::vector<int16_t>& out, float seconds);

class NotificationSounds {
public:
    NotificationSounds() = default;
    ~NotificationSounds();
    NotificationSounds(const NotificationSounds&) = delete;
    NotificationSounds& operator=(const NotificationSounds&) = delete;

    struct Play {
        std::vector<int16_t> samples;
        uint64_t position = 0;
        float volume = 1.0f;
    };

    // Starts the tone of that kind (0 to 6) at that volume and returns at once; other kinds and a
    // device that cannot be opened drop it.
    void play(int kind, float volume);
    // Drops every playing tone and what the device still holds of them.
    void stop_all();
    // The mixer step: tops the device queue up to about 100 ms while a tone plays.
    void update();

    // Told of every tone asked for with a known kind, before the device is tried (the application's
    // tests watch which tones its steps choose through it).
    std::function<void(int kind, float volume)> on_play;

    AudioDevice playback_device;
    bool device_open = false;
    std::vector<Play> plays;

private:
    bool ensure_device();
};

}  // namespace zenth::client
