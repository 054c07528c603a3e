// App: voice participation and the voice sessions log.
//
// The voice step runs once per frame on the user-interface thread. It decides when the voice
// client runs (a channel session after an accepted join, a call session while a call is
// connected) and keeps it in step with the state and the settings: keys, gates and gains, effects,
// bitrate, speaking flags, volumes and stereo positions. Every way out of a channel session (the
// leave button, a refused or moved join, a new join answer) ends here, so the session line is
// written and the keys emptied before voice stops.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/app/app.hpp"
#include "client/app/voice_sessions_log.hpp"
#include "client/state/dm_keys.hpp"
#include "client/ui/voice_effects_panel.hpp"
#include "client/ui/widgets.hpp"
#include "client/voice/voice_effects_tuner.hpp"

namespace zenth::client {

namespace {

bool all_zero(const std::array<uint8_t, 16>& token) {
    return std::all_of(token.begin(), token.end(), [](uint8_t b) { return b == 0; });
}

// The encoder's bitrate in bits per second: the setting (kbps), at most the server's cap.
int session_bitrate_bps(const ClientConfig& config, const AppState& state) {
    return static_cast<int>(
        std::min<uint32_t>(static_cast<uint32_t>(std::max(config.voice_bitrate, 0)), state.voice_max_bitrate_kbps) * 1000);
}

bool start_voice(App& app, uint16_t port, const std::array<uint8_t, 16>& token, uint32_t channel) {
    uint64_t lo = 0, hi = 0;
    std::memcpy(&lo, token.data(), 8);
    std::memcpy(&hi, token.data() + 8, 8);
    return app.voice.start(app.config.server_host, port, lo, hi, channel, app.config.input_device,
                           app.config.output_device);
}

int64_t wall_ns() { return now_ms() * 1000000LL; }

}  // namespace

VoiceMix voice_mix(const std::vector<VoiceParticipant>& participants, uint32_t own_user_id,
                   const std::map<std::string, float>& uservol,
                   const std::map<std::string, std::pair<float, float>>& userpos, bool spatial) {
    VoiceMix mix;
    for (const VoiceParticipant& p : participants) {
        if (p.user_id == own_user_id) continue;
        float volume = 1.0f;
        if (auto v = uservol.find(p.username); v != uservol.end()) {
            volume = v->second;
        } else if (!spatial) {
            continue;
        }
        if (!spatial) {
            mix.volumes[p.voice_token] = volume;
            continue;
        }
        float x = 0.0f, y = 0.0f;
        if (auto pos = userpos.find(p.username); pos != userpos.end()) {
            x = std::clamp(pos->second.first, -1.0f, 1.0f);
            y = std::clamp(pos->second.second, -1.0f, 1.0f);
        }
        const float d = std::sqrt(x * x + y * y);
        mix.volumes[p.voice_token] = volume / (1.0f + 2.0f * d);
        mix.positions[p.voice_token] = x;
    }
    return mix;
}

void App::set_voice_keys(const std::vector<uint8_t>& current, const std::vector<uint8_t>& previous) {
    {
        std::lock_guard<std::mutex> lock(voice.key_mutex);
        voice.current_key = current;
        voice.previous_key = previous;
    }
    // The own share seals with the same key: the video streamer while it runs, the screen-audio
    // streamer while it is enabled. Each pair under its owner's mutex, one after the other.
    if (video_streamer.running) {
        std::lock_guard<std::mutex> lock(video_streamer.key_mutex);
        video_streamer.media_key = current;
        video_streamer.previous_media_key = previous;
    }
    if (screen_audio_streamer.enabled) {
        std::lock_guard<std::mutex> lock(screen_audio_streamer.key_mutex);
        screen_audio_streamer.media_key = current;
    }
    std::lock_guard<std::mutex> lock(stream_key_mutex);
    stream_key = current;
    previous_stream_key = previous;
}

void App::end_voice_session() {
    {
        std::lock_guard<std::mutex> lock(voice.key_mutex);
        voice.current_key.clear();
        voice.previous_key.clear();
    }
    // The own share goes with the session: its streamers send on the session's socket, whose
    // number the next session (a move to another channel) usually gets again, and the server ends
    // the share when the user leaves its channel. The share's state stays for the consistency step
    // and the server's stop notice to settle.
    if (video_streamer.running) video_streamer.stop();
    screen_audio_streamer.disable();
    log_voice_session();
    voice.stop();
    voice_session_token = {};
    voice_session_channel = 0;
}

void App::update_voice() {
    const bool call_connected = state.dm_call.state == 2;
    const bool channel_session = voice.running && voice_session_channel != 0;

    // A join answer with a new token while a channel session runs: the user moved to another
    // channel (or joined again). The running session ends with its line, and the new one starts
    // below; an answer repeating the running session's token changes nothing.
    if (channel_session && !all_zero(state.voice_token) && state.voice_udp_port != 0 && state.voice_channel_id != 0 &&
        state.voice_token != voice_session_token) {
        end_voice_session();
    }

    // 1. Join a voice channel.
    if (!all_zero(state.voice_token) && state.voice_udp_port != 0 && state.voice_channel_id != 0 && !voice.running) {
        if (start_voice(*this, state.voice_udp_port, state.voice_token, state.voice_channel_id)) {
            voice.set_bitrate(session_bitrate_bps(config, state));
            if (config.voice_mode == 1) voice.muted.exchange(true);
            {
                std::lock_guard<std::mutex> lock(voice.key_mutex);
                voice.current_key.clear();
                voice.previous_key.clear();
            }
            voice_session_token = state.voice_token;
            voice_session_channel = state.voice_channel_id;
            // A failed start opens no record: only a running session has time to log.
            state.voice_session_start = std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms()));
            state.voice_participant_names.clear();
        } else {
            // The server already lists the user in the channel: without a leave everyone would see
            // a participant who hears nothing, and the user would not know why voice never began.
            std::fprintf(stderr, "[App] Failed to start voice client\n");
            add_toast("Could not join voice: " + voice.start_error(), 1.0f, 0.4f, 0.4f);
            if (net) net->send(MessageType::VoiceLeaveRequest, VoiceLeaveRequest{state.voice_channel_id});
            state.voice_channel_id = 0;
            state.voice_udp_port = 0;
            state.voice_token = {};
            state.whisper_targets.clear();
        }
        load_voice_stats();
    }

    // 2. Direct-message call. The failed call is remembered only while it lasts: once it ends or
    //    another call takes its place, a later call (ids may come round again) starts as any other.
    if (state.dm_call.state == 0 || state.dm_call.call_id != voice_failed_call_id) voice_failed_call_id = 0;
    if (call_connected && !all_zero(state.dm_call.voice_token) && !voice.running &&
        state.dm_call.call_id != voice_failed_call_id) {
        if (const auto* key = kept_dm_conversation_key(state, state.dm_call.conversation_id)) set_voice_keys(*key, {});
        const uint32_t call_channel = state.dm_call.call_id | 0x80000000u;
        if (start_voice(*this, state.dm_call.udp_port, state.dm_call.voice_token, call_channel)) {
            std::printf("[App] Voice started for DM call %u\n", state.dm_call.call_id);
            voice.set_bitrate(session_bitrate_bps(config, state));
            if (config.voice_mode == 1) voice.muted.exchange(true);
            voice_session_token = state.dm_call.voice_token;
            voice_session_channel = 0;
        } else {
            // A call nobody can hear through is ended, once, with the reason shown; asking the
            // device again every frame would only repeat the failure.
            std::fprintf(stderr, "[App] Failed to start voice client for DM call\n");
            add_toast("Could not start the call's audio: " + voice.start_error(), 1.0f, 0.4f, 0.4f);
            voice_failed_call_id = state.dm_call.call_id;
            if (net) net->send(MessageType::DmCallHangUpRequest, DmCallHangUpRequest{{state.dm_call.call_id}});
        }
    }

    // 3. End of voice.
    if (state.dm_call.state == 0 && voice.running && state.voice_channel_id == 0) end_voice_session();

    // 4. Push-to-talk mode changes.
    if (voice.running) {
        if (config.voice_mode == 1 && !ptt_mode_active) {
            voice.muted.exchange(true);
            if (net) {
                VoiceStateRequest request;
                request.state.user_id = state.own_user_id;
                request.state.channel_id = state.voice_channel_id;
                request.state.muted = false;
                request.state.deafened = voice.deafened;
                net->send(MessageType::VoiceStateRequest, request);
            }
            ptt_held = false;
        } else if (config.voice_mode != 1 && ptt_mode_active) {
            voice.muted.exchange(false);
            ptt_held = false;
            send_voice_state();
        }
    }

    // 5. Every frame: mode, scale and effects.
    ptt_mode_active = config.voice_mode == 1;
    set_ui_scale(config.font_scale);
    // Only changed values reach the chain: retuning the reverb or restarting the telephone filter
    // every frame would click in the outgoing voice at frame rate.
    if (VoiceEffectChain* chain = voice.effect_chain()) apply_effect_settings(*chain, voice_effect_settings(config));

    // 6. While voice runs.
    if (voice.running) {
        voice.gate_threshold.exchange(config.noise_gate_threshold);
        voice.noise_suppression.exchange(config.noise_suppression);
        voice.vad_gate.exchange(config.voice_mode == 2);
        voice.vad_threshold.exchange(config.vad_threshold);
        voice.transmit_gain.exchange(config.transmit_volume);
        voice.receive_gain.exchange(config.receive_volume);
        // Calls as well as channels: a bitrate changed in the settings during a call reaches the
        // encoder in the next frame.
        voice.set_bitrate(session_bitrate_bps(config, state));

        // 6.2 The channel key of the running session's channel (not of a channel the user is just
        // joining: its key comes sealed for the new session, which starts once the answer is here).
        if (!call_connected && voice_session_channel != 0 && state.voice_channel_id != 0) {
            auto k = state.voice_keys.find(voice_session_channel);
            if (k != state.voice_keys.end() && !k->second.key.empty()) set_voice_keys(k->second.key, k->second.previous_key);
        }
        // The call's key, every frame while the call's session runs: a key not known when the call
        // started (the peer's public key or the group key still on its way) would otherwise leave
        // the whole call silent.
        if (call_connected && voice.channel_id == (state.dm_call.call_id | 0x80000000u)) {
            if (const auto* key = kept_dm_conversation_key(state, state.dm_call.conversation_id)) set_voice_keys(*key, {});
        }

        // 6.3 - 6.5 Who speaks, the session's names, volumes and positions.
        const VoiceTokenSet active = voice.active_users(300);
        const VoiceTokenMap<float> speaking = voice.speaking_users();
        auto list = state.voice_participants.find(state.voice_channel_id);
        if (state.voice_channel_id != 0 && list != state.voice_participants.end()) {
            for (VoiceParticipant& p : list->second) {
                if (p.user_id == state.own_user_id) {
                    p.speaking = voice.transmitting;
                    p.level = voice.level;
                    continue;
                }
                p.speaking = active.contains(p.voice_token);
                const auto level = speaking.find(p.voice_token);
                p.level = level != speaking.end() ? level->second : 0.0f;
                auto& names = state.voice_participant_names;
                if (std::find(names.begin(), names.end(), p.username) == names.end()) names.push_back(p.username);
            }
            const VoiceMix mix = voice_mix(list->second, state.own_user_id, config.uservol, config.userpos,
                                           config.spatial_enabled);
            voice.set_user_volumes(mix.volumes);
            voice.set_user_positions(mix.positions);
        }
    }

    // 7. Soundboard volumes by user id.
    state.user_sound_volumes.clear();
    for (const auto& [name, volume] : config.usersndvol) {
        for (const UserInfo& u : state.users) {
            if (u.username == name) {
                state.user_sound_volumes[u.user_id] = volume;
                break;
            }
        }
    }

    update_sound_plays();
}

// Announced soundboard plays wait at most this long: plays that could not be played in time (the
// window was busy, the file was still on its way) are dropped rather than fired together later.
constexpr int64_t SOUND_PLAY_MAX_AGE_MS = 2000;

// Every frame: each announced play whose sound is decoded starts at the soundboard volume times the
// player's own gain; a sound not decoded yet is decoded from the media cache's bytes, or its file
// is asked for and the play waits (at most SOUND_PLAY_MAX_AGE_MS). Then the mixer tops up the
// device, so sounds already playing go on even in frames without plays.
void App::update_sound_plays() {
    // The sound list, whenever it is stale, while in a voice channel: plays name sounds by id, and
    // their files by the list's media ids. Asked here rather than by a panel so that it is also
    // fetched while the window is unfocused and draws nothing.
    // At most one request a second: plays of sounds the list lacks mark it stale, and other users
    // decide how many of those arrive.
    const int64_t now = steady_now_ms();
    const bool in_voice = net && state.voice_channel_id != 0 && state.connection_state == ConnectionState::LoggedIn;
    if (in_voice && state.sounds_stale && (sound_list_requested_ms == 0 || now - sound_list_requested_ms >= 1000)) {
        net->send(MessageType::SoundListRequest, SoundListRequest{});
        state.sounds_stale = false;
        sound_list_requested_ms = now;
    }
    // Once per arrived list, every sound file not cached yet is asked for: a play waits at most
    // SOUND_PLAY_MAX_AGE_MS for its file, and a first play that had to fetch it was often dropped.
    if (in_voice && state.sounds_loaded) {
        for (const SoundInfo& s : state.sounds)
            if (s.media_id != 0 && !state.media_cache.is_ready(s.media_id)) state.media_cache.request(s.media_id, *net);
        state.sounds_loaded = false;
    }
    soundboard.set_device(config.output_device);
    std::erase_if(state.sound_play_queue, [&](const SoundPlay& p) {
        if (state.soundboard_mute_all || now - p.queued_ms > SOUND_PLAY_MAX_AGE_MS) return true;
        const SoundInfo* info = nullptr;
        for (const SoundInfo& s : state.sounds)
            if (s.sound_id == p.sound_id) info = &s;
        if (info == nullptr) return false;  // the list may not have it yet
        if (!soundboard.has_sound(p.sound_id)) {
            if (info->media_id == 0) return true;
            if (!state.media_cache.is_ready(info->media_id)) {
                if (net && state.media_cache.state_of(info->media_id) != static_cast<int32_t>(MediaState::Downloading))
                    state.media_cache.request(info->media_id, *net);
                return false;
            }
            // An undecodable file is reported by the player and its play dropped.
            if (!soundboard.load(p.sound_id, state.media_cache.read_bytes(info->media_id))) return true;
        }
        float gain = state.soundboard_volume;
        if (p.user_id != 0) {
            auto user = state.user_sound_volumes.find(p.user_id);
            if (user != state.user_sound_volumes.end()) gain *= user->second;
        }
        soundboard.play(p.sound_id, gain);
        return true;
    });
    soundboard.update();
}

void App::send_voice_state() {
    if (state.voice_channel_id == 0 || !net) return;
    VoiceStateRequest request;
    request.state.user_id = state.own_user_id;
    request.state.channel_id = state.voice_channel_id;
    request.state.muted = (config.voice_mode == 1 || config.voice_mode == 2) ? false : voice.muted.load();
    request.state.deafened = voice.deafened;
    net->send(MessageType::VoiceStateRequest, request);
}

void App::log_voice_session() {
    const int64_t start_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 state.voice_session_start.time_since_epoch())
                                 .count();
    if (start_ms == 0) return;
    append_voice_session(voice_log_path, start_ms * 1000000LL, wall_ns(), state.voice_participant_names);
    state.voice_session_start = {};
    state.voice_participant_names.clear();
}

void App::load_voice_stats() {
    const VoiceDayStats stats = read_voice_day_stats(voice_log_path, now_ms() / 1000);
    state.voice_today_sessions = stats.sessions;
    state.voice_today_minutes = stats.minutes;
}

}  // namespace zenth::client
