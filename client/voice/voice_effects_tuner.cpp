/*
 * Plays the microphone back through the voice effects so that the user can hear them while
 * adjusting. A thread reads a block every 20 ms, measures its level, runs it through the tuner's
 * own effect chain and queues it for playback. start() opens both devices and copies the session
 * chain's parameters, and follow() carries later settings over. stop() joins the thread before it
 * closes the devices.
 */
#include "client/voice/voice_effects_tuner.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace zenth::client {

void apply_effect_settings(VoiceEffectChain& chain, const VoiceEffectSettings& s) {
    if (chain.enabled.load() != s.enabled) chain.enabled = s.enabled;
    if (chain.pitch_semitones.load() != s.pitch_semitones) chain.pitch_semitones = s.pitch_semitones;
    // Compared after clamping because the chain stores clamped values: a room of 1.5 would
    // otherwise differ from the stored 1.0 on each call and retune the reverb every time.
    const float room = std::clamp(s.reverb_room, 0.0f, 1.0f);
    const float damping = std::clamp(s.reverb_damping, 0.0f, 1.0f);
    const float wet = std::clamp(s.reverb_wet, 0.0f, 1.0f);
    if (chain.reverb_room.load() != room || chain.reverb_damping.load() != damping || chain.reverb_wet.load() != wet)
        chain.set_reverb(room, damping, wet);
    if (chain.robot_enabled.load() != s.robot_enabled || chain.robot_hz.load() != std::clamp(s.robot_hz, 5.0f, 2000.0f))
        chain.set_robot(s.robot_enabled, s.robot_hz);
    // Called on a change only, since set_telephone(true) clears the filters even when they are
    // already on.
    if (chain.telephone_enabled.load() != s.telephone_enabled) chain.set_telephone(s.telephone_enabled);
    if (chain.distortion_drive.load() != s.distortion_drive) chain.distortion_drive = s.distortion_drive;
    if (chain.bitcrush_bits.load() != std::clamp(s.bitcrush_bits, 2, 16) ||
        chain.bitcrush_rate_div.load() != std::clamp(s.bitcrush_rate_div, 1, 32))
        chain.set_bitcrush(s.bitcrush_bits, s.bitcrush_rate_div);
}

bool tuner_queue_block(AudioDevice& playback, const int16_t* block, int count) {
    // Drops the block instead of letting the playback delay grow. A queue exactly at the limit
    // still accepts one more block.
    if (playback.queued_bytes() > TUNER_MAX_QUEUED_BYTES) return false;
    playback.write(block, count);
    return true;
}

VoiceEffectsTuner::~VoiceEffectsTuner() {
    // Comes first so that the thread is joined before its devices close.
    stop();
    playback_device.close();
    capture_device.close();
}

bool VoiceEffectsTuner::start(const VoiceEffectChain* session_chain, const std::string& capture_name,
                              const std::string& playback_name) {
    // A running preview keeps its devices, even if other names are passed.
    if (running.load()) return true;
    if (session_chain == nullptr) return false;
    if (!capture_device.open(false, 48000, 1, 960, capture_name.c_str())) {
        std::fprintf(stderr, "[Tuner] Failed to open capture device\n");
        return false;
    }
    if (!playback_device.open(true, 48000, 1, 960, playback_name.c_str())) {
        std::fprintf(stderr, "[Tuner] Failed to open playback device\n");
        capture_device.close();
        return false;
    }
    // The enabled flag is left out because follow() forces it on; the preview thus works while the
    // session's own chain is off.
    VoiceEffectSettings s;
    s.pitch_semitones = session_chain->pitch_semitones.load();
    s.reverb_room = session_chain->reverb_room.load();
    s.reverb_damping = session_chain->reverb_damping.load();
    s.reverb_wet = session_chain->reverb_wet.load();
    s.robot_enabled = session_chain->robot_enabled.load();
    s.robot_hz = session_chain->robot_hz.load();
    s.telephone_enabled = session_chain->telephone_enabled.load();
    s.distortion_drive = session_chain->distortion_drive.load();
    s.bitcrush_bits = session_chain->bitcrush_bits.load();
    s.bitcrush_rate_div = session_chain->bitcrush_rate_div.load();
    follow(s);
    // Set before the thread starts, or run() could find it false and leave its loop at once.
    running = true;
    thread = std::thread([this] { run(); });
    return true;
}

void VoiceEffectsTuner::stop() {
    if (!running.load()) return;
    running = false;
    // Waits for the current round of run() to finish, because that round still reads and writes
    // the devices closed below.
    if (thread.joinable()) thread.join();
    playback_device.close();
    capture_device.close();
    level = 0.0f;
}

void VoiceEffectsTuner::follow(const VoiceEffectSettings& settings) {
    VoiceEffectSettings s = settings;
    s.enabled = true;
    apply_effect_settings(chain, s);
}

void VoiceEffectsTuner::process_block(int16_t* block, int count) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        const double v = block[i] / 32768.0;
        sum += v * v;
    }
    // Measured before the effects, so it shows the microphone's level. An RMS of 0.1 reads 0.3,
    // and anything from a third of full scale up reads 1. The divisor is the block size run()
    // passes.
    level = static_cast<float>(std::min(1.0, 3.0 * std::sqrt(sum / 960.0)));
    chain.process(block, count);
}

void VoiceEffectsTuner::run() {
    std::printf("[Tuner] Started\n");
    std::fflush(stdout);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    int16_t block[960];
    while (running.load()) {
        // sleep_until resumes after signals on its own.
        if (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
        // Counted from the previous deadline, not from now, so small delays do not add up; after a
        // stall, rounds follow without sleeping until the schedule is met again.
        deadline += std::chrono::milliseconds(20);
        // A negative result counts as no samples; otherwise the fill below would start before the
        // array. Whatever is missing becomes silence, so a full block goes on to playback.
        const int got = std::max(0, capture_device.read(block, 960));
        std::fill(block + got, block + 960, int16_t{0});
        process_block(block, 960);
        tuner_queue_block(playback_device, block, 960);
    }
    std::printf("[Tuner] Stopped\n");
    std::fflush(stdout);
}

}  // namespace zenth::client
