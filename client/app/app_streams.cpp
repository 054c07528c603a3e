// App: the own screen share (start and stop of both streamers, key frames, bitrate control,
// consistency with the voice state) and the per-frame stream step.
//
// Everything here runs on the user-interface thread. The streamers' threads only see what is
// handed over through their atomics, `set_bitrate` and their key mutexes; retransmission requests
// from the viewers reach the video streamer on the voice receive thread through the installed
// video handler.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/app/app.hpp"
#include "client/app/own_stream.hpp"
#include "client/voice/video_fragment.hpp"

namespace zenth::client {

ScreenCaptureConfig capture_config_from(const CaptureSource& source) {
    ScreenCaptureConfig c;
    c.source_mode = source.type;
    c.monitor_kind = source.monitor_kind;
    c.monitor_index = source.monitor_index;
    c.monitor_name = source.monitor_output;
    c.monitor_x = source.monitor_x;
    c.monitor_y = source.monitor_y;
    c.window_id = source.window_id;
    c.window_title = source.window_title;
    c.width = source.width;
    c.height = source.height;
    return c;
}

BitrateDecision decide_bitrate(const std::deque<LossReportEntry>& reports, int current_kbps, int configured_kbps,
                               uint32_t server_cap_kbps) {
    BitrateDecision d;
    if (reports.empty()) return d;
    std::vector<unsigned> loss;
    bool complete = false;
    for (const LossReportEntry& r : reports) {
        loss.push_back(r.loss_percent);
        if (r.complete_frames != 0) complete = true;
    }
    std::sort(loss.begin(), loss.end());
    d.reports = loss.size();
    d.median = loss[loss.size() / 2];
    const int e = current_kbps;
    if (d.median > 2) {
        d.new_kbps = static_cast<int64_t>(e) * 85 < 20000 ? 200 : static_cast<int>(static_cast<int64_t>(e) * 85 / 100);
        d.reduce = true;
        return d;
    }
    if (d.median == 0 && complete) {
        const int step = e <= 2019 ? 100 : e / 20;
        int cap = configured_kbps;
        if (server_cap_kbps != 0) cap = std::min<int64_t>(cap, server_cap_kbps);
        const int next = std::min(e + step, cap);
        if (e < next) d.new_kbps = next;
    }
    return d;
}

namespace {

void token_halves(const std::array<uint8_t, 16>& token, uint64_t& lo, uint64_t& hi) {
    std::memcpy(&lo, token.data(), 8);
    std::memcpy(&hi, token.data() + 8, 8);
}

}  // namespace

void App::ensure_video_callback() {
    // Video fragments and retransmission requests (kinds 2 and 8), and screen audio (kind 4): requests
    // from the viewers of the own stream go to the streamer while it runs; watched streams' packets
    // are opened and relayed to their players (app_watch.cpp).
    voice.set_video_packet_handler([this](const uint8_t* data, int length) { handle_video_packet(data, length); });
    voice.set_screen_audio_packet_handler(
        [this](const uint8_t* data, int length) { handle_screen_audio_packet(data, length); });
}

void App::start_own_stream() {
    if (!voice.running) {
        std::fprintf(stderr, "[App] Cannot start streaming: voice not active\n");
        return;
    }
    ensure_video_callback();
    int kbps = config.stream_bitrate_kbps;
    if (state.own_stream_bitrate_cap_kbps != 0) kbps = std::min<int64_t>(kbps, state.own_stream_bitrate_cap_kbps);
    uint64_t lo = 0, hi = 0;
    token_halves(state.own_stream_token, lo, hi);
    const uint8_t codec = state.own_stream_h264 ? static_cast<uint8_t>(StreamCodec::H264) : static_cast<uint8_t>(StreamCodec::VP8);
    if (!video_streamer.start(voice.socket_fd, voice.server_address, lo, hi, state.voice_channel_id,
                              capture_config_from(state.screen_share_source), config.stream_width, config.stream_height,
                              config.stream_fps, kbps, codec)) {
        std::fprintf(stderr, "[App] Failed to start video streamer\n");
        add_toast("Screen capture failed. Try a different source.", 1.0f, 0.4f, 0.4f);
        state.own_stream_active = false;
        state.own_stream_token = {};
        if (net && net->connected) net->send(MessageType::StopVideoStreamRequest, StopVideoStreamRequest{state.voice_channel_id});
        return;
    }
    video_streamer.kbps_cap = static_cast<int>(state.own_stream_bitrate_cap_kbps);
    {
        std::lock_guard<std::mutex> lock(video_streamer.key_mutex);
        video_streamer.media_key.clear();
        video_streamer.previous_media_key.clear();
    }
    if (!screen_audio_streamer.start(voice.socket_fd, voice.server_address, lo, hi, state.voice_channel_id,
                                     state.share_audio_target)) {
        std::printf("[App] Screen audio capture not available (video will still work)\n");
    }
}

void App::stop_own_stream() {
    video_streamer.stop();
    screen_audio_streamer.disable();
    if (state.own_stream_active && net && net->connected) {
        net->send(MessageType::StopVideoStreamRequest, StopVideoStreamRequest{state.voice_channel_id});
    }
    state.own_stream_active = false;
    state.own_stream_token = {};
}

void App::update_own_stream_control() {
    // Key frame: a request while no stream runs is dropped.
    if (state.keyframe_requested) {
        state.keyframe_requested = false;
        if (video_streamer.running) video_streamer.force_keyframe.exchange(true);
    }
    // Bitrate control from the viewers' loss reports.
    if (state.stream_feedback) {
        state.stream_feedback = false;
        if (video_streamer.running && !state.loss_reports.empty()) {
            const int current = video_streamer.kbps;
            const BitrateDecision d = decide_bitrate(state.loss_reports, current, config.stream_bitrate_kbps,
                                                     state.own_stream_bitrate_cap_kbps);
            if (d.reduce) {
                std::printf("[AIMD] Median loss %u%% (n=%zu) \xE2\x86\x92 reduce bitrate %d \xE2\x86\x92 %d kbps\n", d.median,
                            d.reports, current, d.new_kbps);
            }
            if (d.new_kbps > 0) video_streamer.set_bitrate(d.new_kbps);
        }
    }
}

void App::update_streams() {
    // 1. Own stream start request.
    if (state.own_stream_start_pending) {
        state.own_stream_start_pending = false;
        start_own_stream();
    }
    // 2 to 4: watched streams (auto-rewatch, stop and start of players).
    update_watched_requests();
    // 5. Key frame and bitrate control of the own stream.
    update_own_stream_control();
    // 6. Loss reports of the watched streams.
    send_player_loss_reports();
    // 7. The preview window's switch, and what the voice panel's button shows.
    if (state.preview_toggle_requested) {
        state.preview_toggle_requested = false;
        video_streamer.toggle_preview();
    }
    state.preview_visible = video_streamer.preview_running();
    // 8. The players' datagrams and exits.
    poll_video_players();
    // 9. Consistency: a marked stream without a voice channel, or a streamer without a marked stream.
    if (state.own_stream_active && state.voice_channel_id == 0) {
        stop_own_stream();
    } else if (!state.own_stream_active && video_streamer.running) {
        stop_own_stream();
    }
}

void App::stop_all_streams() {
    if (video_streamer.running) video_streamer.stop();
    screen_audio_streamer.disable();
    voice.set_video_packet_handler({});
    voice.set_screen_audio_packet_handler({});
    // The records are destroyed after the lock is released: a player's end waits for its process.
    std::unordered_map<uint32_t, std::unique_ptr<VideoPlayerProcess>> ended;
    {
        std::lock_guard<std::mutex> lock(players_mutex);
        for (auto& [streamer, player] : players) {
            std::printf("[App] Terminating video player subprocess for user %u (pid=%ld)\n", streamer,
                        static_cast<long>(player->process.pid()));
            player->process.terminate();
        }
        ended.swap(players);
        player_stream_tokens.clear();
    }
    ended.clear();
    state.own_stream_active = false;
    state.own_stream_token = {};
    state.streams.clear();
    state.auto_rewatch_users.clear();
}

}  // namespace zenth::client
