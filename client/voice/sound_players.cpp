/*
 * Turns loaded sounds and synthesised tones into blocks of 16-bit mono samples and queues them on
 * a playback device. A play call only appends an entry to `plays`; the samples are mixed and
 * written by later update calls, so nothing is heard unless update keeps being called. Each entry
 * carries its own position, which moves on as blocks are mixed, and update erases the entry once
 * the position reaches the end. The device is opened on demand and tried again on later use after
 * a failure. `plays` has no lock, so play and update must stay on one thread.
 */
#include "client/voice/sound_players.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zenth::client {

namespace {

constexpr int RATE = 48000;

// Sums are kept in 32 bits and limited only here: 30000 + 10000 gives 32767, where a plain 16-bit
// cast would wrap to a negative value and crackle.
int16_t clamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

}  // namespace

// ---- SoundboardPlayer ----

SoundboardPlayer::~SoundboardPlayer() { playback_device.close(); }

bool SoundboardPlayer::open_device() {
    device_open = playback_device.open(true, RATE, 1, MIXER_BLOCK_SAMPLES, device_name.c_str());
    if (!device_open) {
        std::fprintf(stderr, "[Soundboard] Failed to open playback device '%s'\n",
                     device_name.empty() ? "(default)" : device_name.c_str());
    }
    return device_open;
}

bool SoundboardPlayer::ensure_device() { return device_open || open_device(); }

// Plays keep their positions across the change, so the next update opens the new device and mixes
// on from where they stood.
void SoundboardPlayer::set_device(const std::string& name) {
    if (name == device_name) return;
    device_name = name;
    if (device_open) {
        playback_device.close();
        device_open = false;
    }
}

// Decoding goes into a local, so a failed decode leaves a sound already stored under this id as it
// was. Plays refer to sounds by id: after a replacement by a shorter sound, a play already past
// the new end is erased by the next update.
bool SoundboardPlayer::load(uint32_t sound_id, const std::vector<uint8_t>& wav) {
    Sound sound;
    if (!decode_wav_mono48k(wav, sound.samples)) {
        std::fprintf(stderr, "[Soundboard] Failed to decode sound %u (only WAV PCM supported, got %zu bytes)\n", sound_id,
                     wav.size());
        return false;
    }
    sounds[sound_id] = std::move(sound);
    return true;
}

void SoundboardPlayer::play(uint32_t sound_id, float gain) {
    // Without audio (said once at start) a play is dropped without a line per sound.
    if (!has_sound(sound_id) || !audio_available() || !ensure_device()) return;
    plays.push_back(Play{sound_id, 0, gain});
}

// Adds up to one block from each play. A play with 1000 samples gives 960, then 40, and the rest
// of its second block stays silent because `mix` starts at zero. When nothing contributed, `block`
// is left unwritten and must not be queued.
bool SoundboardPlayer::mix_block(int16_t* block) {
    int32_t mix[MIXER_BLOCK_SAMPLES] = {};
    bool any = false;
    for (Play& p : plays) {
        auto s = sounds.find(p.sound_id);
        // Finished plays are only skipped, since erasing here would upset the loop over `plays`;
        // update removes them afterwards.
        if (s == sounds.end() || p.position >= s->second.samples.size()) continue;
        const int16_t* src = s->second.samples.data() + p.position;
        const int n = static_cast<int>(std::min<uint64_t>(MIXER_BLOCK_SAMPLES, s->second.samples.size() - p.position));
        for (int i = 0; i < n; ++i) mix[i] += static_cast<int32_t>(static_cast<float>(src[i]) * p.gain);
        p.position += static_cast<uint64_t>(n);
        any = true;
    }
    if (any)
        for (int i = 0; i < MIXER_BLOCK_SAMPLES; ++i) block[i] = clamp16(mix[i]);
    return any;
}

void SoundboardPlayer::update() {
    if (plays.empty()) return;
    if (!ensure_device()) return;
    int16_t block[MIXER_BLOCK_SAMPLES];
    // The queue is checked first because mix_block advances the positions: a block mixed and then
    // not written would be lost from the sound. Starting from an empty queue, five blocks of 1920
    // bytes reach the 9600-byte target.
    while (playback_device.queued_bytes() < MIXER_QUEUE_TARGET_BYTES && mix_block(block))
        playback_device.write(block, MIXER_BLOCK_SAMPLES);
    // A play goes as soon as its last samples are queued, which is before they have been heard.
    std::erase_if(plays, [&](const Play& p) {
        auto s = sounds.find(p.sound_id);
        return s == sounds.end() || p.position >= s->second.samples.size();
    });
}

// ---- Tones ----

void append_tone(std::vector<int16_t>& out, float hz, float seconds, float amplitude, float fade_ms) {
    // With 0.1 s and a 5 ms fade, `n` is 4800 and `fade` is 240.
    const int n = static_cast<int>(seconds * static_cast<float>(RATE));
    const int fade = static_cast<int>(fade_ms * static_cast<float>(RATE) / 1000.0f);
    if (n < 1) return;
    out.reserve(out.size() + static_cast<size_t>(n));
    constexpr double TWO_PI = 6.283185307179586;
    for (int i = 0; i < n; ++i) {
        double v = std::sin(static_cast<double>(i) / RATE * hz * TWO_PI) * amplitude;
        // The ramps avoid clicks at the joins: sample 120 of a 240-sample fade has half the
        // amplitude. With a fade of 0 neither branch is taken, so there is no division by zero.
        if (i < fade) {
            v *= static_cast<double>(i) / fade;
        } else if (i > n - fade) {
            v *= static_cast<double>(n - i) / fade;
        }
        // There is no clamp here, so the amplitude must stay within 1 for the value to fit 16
        // bits.
        out.push_back(static_cast<int16_t>(v * 32767.0));
    }
}

void append_silence(std::vector<int16_t>& out, float seconds) {
    const int n = static_cast<int>(seconds * static_cast<float>(RATE));
    if (n > 0) out.insert(out.end(), static_cast<size_t>(n), 0);
}

// Parts are appended one after another, so their lengths add up: kind 0 is 3840 + 2880 + 3840
// samples, or 0.22 s. An unknown kind gives an empty vector, which NotificationSounds::play takes
// as nothing to play.
std::vector<int16_t> notification_tone(int kind) {
    constexpr float FADE = 5.0f;
    std::vector<int16_t> s;
    switch (kind) {
        case 0:  // message
            append_tone(s, 800, 0.08f, 0.5f, FADE);
            append_silence(s, 0.06f);
            append_tone(s, 900, 0.08f, 0.5f, FADE);
            break;
        case 1:
            append_tone(s, 1200, 0.06f, 0.5f, FADE);
            append_silence(s, 0.04f);
            append_tone(s, 1500, 0.1f, 0.55f, FADE);
            break;
        case 2:  // incoming call ring
            for (int r = 0; r < 3; ++r) {
                // The pause goes only between rings, so the tone lasts 3 x 0.3 + 2 x 0.2 = 1.3 s
                // with no silence at its end.
                if (r > 0) append_silence(s, 0.2f);
                append_tone(s, 440, 0.15f, 0.45f, FADE);
                append_tone(s, 520, 0.15f, 0.45f, FADE);
            }
            break;
        case 3:
            append_tone(s, 600, 0.07f, 0.4f, FADE);
            append_tone(s, 800, 0.07f, 0.45f, FADE);
            append_tone(s, 1000, 0.1f, 0.5f, FADE);
            break;
        case 4:
            append_tone(s, 800, 0.07f, 0.4f, FADE);
            append_tone(s, 600, 0.07f, 0.4f, FADE);
            append_tone(s, 400, 0.1f, 0.35f, FADE);
            break;
        case 5:  // connected, joined
            append_tone(s, 523, 0.1f, 0.45f, FADE);
            append_tone(s, 659, 0.1f, 0.45f, FADE);
            append_tone(s, 784, 0.15f, 0.5f, FADE);
            break;
        case 6:  // ended, left
            append_tone(s, 659, 0.1f, 0.4f, FADE);
            append_tone(s, 554, 0.1f, 0.4f, FADE);
            append_tone(s, 440, 0.15f, 0.35f, FADE);
            break;
        default:
            break;
    }
    return s;
}

// ---- NotificationSounds ----

NotificationSounds::~NotificationSounds() { playback_device.close(); }

bool NotificationSounds::ensure_device() {
    if (device_open) return true;
    device_open = playback_device.open(true, RATE, 1, MIXER_BLOCK_SAMPLES, nullptr);
    if (!device_open) std::fprintf(stderr, "[Notification] Failed to open playback device\n");
    return device_open;
}

void NotificationSounds::play(int kind, float volume) {
    std::vector<int16_t> samples = notification_tone(kind);
    if (samples.empty()) return;
    if (on_play) on_play(kind, volume);
    // Without audio (said once at start) a tone is dropped without a line per notification.
    if (!audio_available() || !ensure_device()) return;
    // Each entry owns its samples, so the same kind asked for twice overlaps as two independent
    // tones.
    plays.push_back(Play{std::move(samples), 0, volume});
}

// Clearing `plays` alone would let the blocks already queued sound on.
void NotificationSounds::stop_all() {
    plays.clear();
    if (device_open) playback_device.clear_queue();
}

void NotificationSounds::update() {
    if (plays.empty()) return;
    if (!ensure_device()) return;
    while (playback_device.queued_bytes() < MIXER_QUEUE_TARGET_BYTES) {
        int32_t mix[MIXER_BLOCK_SAMPLES] = {};
        bool any = false;
        for (Play& p : plays) {
            if (p.position >= p.samples.size()) continue;
            const int n = static_cast<int>(std::min<uint64_t>(MIXER_BLOCK_SAMPLES, p.samples.size() - p.position));
            for (int i = 0; i < n; ++i)
                mix[i] += static_cast<int32_t>(static_cast<float>(p.samples[p.position + i]) * p.volume);
            p.position += static_cast<uint64_t>(n);
            any = true;
        }
        // Without this break the loop would fill the queue with silence after the last tone and
        // delay the next one.
        if (!any) break;
        int16_t block[MIXER_BLOCK_SAMPLES];
        for (int i = 0; i < MIXER_BLOCK_SAMPLES; ++i) block[i] = clamp16(mix[i]);
        playback_device.write(block, MIXER_BLOCK_SAMPLES);
    }
    std::erase_if(plays, [](const Play& p) { return p.position >= p.samples.size(); });
}

}  // namespace zenth::client
