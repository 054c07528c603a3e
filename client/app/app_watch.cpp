// App: other users' streams watched through player processes. The two packet handlers run on the
// voice receive thread; everything else runs on the user-interface thread.
//
// Locks: `stream_key_mutex` is held only while open_with_stream_keys copies the keys, never together
// with `players_mutex`. The handlers hold `players_mutex` while they relay, count and ask for
// fragments; the user-interface thread holds it while it starts, reuses, stops, polls and reports on
// players, never while it installs handlers, and never while a player record is destroyed (the
// process's end may wait for the child), so the receive thread is not held up by a closing player.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "client/app/app.hpp"
#include "client/voice/video_fragment.hpp"

namespace zenth::client {

namespace {

// Relayed packets have already been opened with the stream keys, so their plain contents are sent
// to this machine alone.
const char kLoopback[] = "127.0.0.1";

// The volume a player reported: limited to [0, 1]; a value that is not a number counts as full
// volume instead of reaching the settings file and the mixer.
float player_volume(float v) {
    // NaN has to be caught before the clamp: it compares false with both bounds, so std::clamp
    // would hand it back unchanged. Other values are cut to the range, so 1.7 becomes 1 and -0.2
    // becomes 0.
    if (std::isnan(v)) return 1.0f;
    return std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

// Opens one sealed video packet and relays header plus plain payload to the player whose stream
// token matches, then counts the fragment and may ask the server for missing ones. The key lock is
// released inside open_with_stream_keys before `players_mutex` is taken.
void App::handle_video_packet(const uint8_t* data, int length) {
    if (length < static_cast<int>(kMediaHeaderSize)) return;
    const MediaPacketHeader header = MediaPacketHeader::read(data);
    // Tested as a bit, so a kind byte with further bits set still counts as a request. It concerns
    // the own share and must return here, before the code that feeds the players.
    if (header.kind & static_cast<uint8_t>(MediaPacketKind::Nack)) {
        // A viewer of the own stream asks for fragments again.
        if (video_streamer.running) video_streamer.handle_nack(data, length);
        return;
    }
    // One buffer per thread, grown to the largest packet so far, spares an allocation per packet.
    // The payload is opened behind a gap of kMediaHeaderSize bytes, so header and payload can
    // leave as one datagram.
    thread_local std::vector<uint8_t> buffer;
    if (buffer.size() < static_cast<size_t>(length)) buffer.resize(length);
    if (length == static_cast<int>(kMediaHeaderSize)) return;
    const size_t box = static_cast<size_t>(length) - kMediaHeaderSize;
    const int64_t n = open_with_stream_keys(stream_key_mutex, stream_key, previous_stream_key, header,
                                            data + kMediaHeaderSize, box, buffer.data() + kMediaHeaderSize, box);
    if (n < 0) return;
    // The header goes to the player exactly as received, including its length field;
    // handle_screen_audio_packet rewrites that field instead.
    std::memcpy(buffer.data(), data, kMediaHeaderSize);
    VideoFragmentHeader fragment;
    // A payload too short for a fragment header is still relayed; it is only left out of the loss
    // counting and the requests for missing fragments.
    const bool counted = n >= static_cast<int64_t>(kVideoFragmentHeaderSize);
    if (counted) fragment = VideoFragmentHeader::read(buffer.data() + kMediaHeaderSize);

    std::lock_guard<std::mutex> lock(players_mutex);
    for (auto& [streamer, player] : players) {
        // The packet names its stream by token, not by user. Looking the token up for each packet
        // lets start_video_player point a running player at a restarted stream by changing one map
        // entry.
        auto token = player_stream_tokens.find(streamer);
        if (token == player_stream_tokens.end() || token->second != header.token) continue;
        player->socket.send_to(buffer.data(), kMediaHeaderSize + static_cast<size_t>(n), kLoopback, player->port);
        if (!counted || fragment.fragment_count == 0) return;
        player->count_fragment(fragment.frame_number, fragment.fragment_index, fragment.fragment_count);
        uint16_t missing[kPlayerNackIndices];
        const int count = player->take_nack_indices(missing);
        if (count == 0 || voice.socket_fd < 0) return;
        // NackPacket layout, built on the stack: the requester's header, the stream token, the frame
        // and the indices.
        uint8_t request[kNackHeaderSize + 2 * kPlayerNackIndices];
        // The request travels on the voice session's socket and carries that session's token and
        // channel, with a sequence number from a counter of its own.
        MediaPacketHeader own;
        own.token = voice.voice_token;
        own.channel_id = voice.channel_id;
        own.sequence = nack_sequence.fetch_add(1);
        own.length = 0;
        own.kind = static_cast<uint8_t>(MediaPacketKind::Nack);
        own.write(request);
        // The stream token fills bytes 28 to 43, the frame number 44 to 47 and the index count 48
        // to 49. Numbers go low byte first: frame 258 is written as 2, 1, 0, 0.
        std::memcpy(request + 28, header.token.data(), 16);
        const uint32_t frame = fragment.frame_number;
        for (int i = 0; i < 4; ++i) request[44 + i] = static_cast<uint8_t>(frame >> (8 * i));
        request[48] = static_cast<uint8_t>(count);
        request[49] = static_cast<uint8_t>(count >> 8);
        for (int i = 0; i < count; ++i) {
            // Two bytes per index, low byte first: index 300 becomes 44, 1. Three missing
            // fragments therefore add six bytes to the request.
            request[kNackHeaderSize + 2 * i] = static_cast<uint8_t>(missing[i]);
            request[kNackHeaderSize + 2 * i + 1] = static_cast<uint8_t>(missing[i] >> 8);
        }
        ::sendto(voice.socket_fd, request, kNackHeaderSize + 2 * static_cast<size_t>(count), MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&voice.server_address), sizeof voice.server_address);
        // `players_mutex` is still held up to here, which is why the send uses MSG_DONTWAIT: with
        // a full socket buffer the request is lost instead of blocking the receive thread and the
        // interface thread behind it.
        return;
    }
}

// Same path as for video, but the header gets the opened payload's length, and nothing is counted
// or asked for again.
void App::handle_screen_audio_packet(const uint8_t* data, int length) {
    if (length <= static_cast<int>(kMediaHeaderSize)) return;
    thread_local std::vector<uint8_t> buffer;
    if (buffer.size() < static_cast<size_t>(length)) buffer.resize(length);
    MediaPacketHeader header = MediaPacketHeader::read(data);
    const size_t box = static_cast<size_t>(length) - kMediaHeaderSize;
    const int64_t n = open_with_stream_keys(stream_key_mutex, stream_key, previous_stream_key, header,
                                            data + kMediaHeaderSize, box, buffer.data() + kMediaHeaderSize, box);
    // Beyond failed opens this drops empty payloads, and sizes that the header's 16-bit length
    // field could not hold.
    if (n < 1 || n > 65535) return;
    header.length = static_cast<uint16_t>(n);
    header.write(buffer.data());
    buffer[27] = data[27];  // the header goes on unchanged apart from its length

    std::lock_guard<std::mutex> lock(players_mutex);
    for (auto& [streamer, player] : players) {
        auto token = player_stream_tokens.find(streamer);
        if (token == player_stream_tokens.end() || token->second != header.token) continue;
        player->socket.send_to(buffer.data(), kMediaHeaderSize + static_cast<size_t>(n), kLoopback, player->port);
        return;
    }
}

// Opens a player for a stream using the size in the last watch response, or hands the new stream
// token to a player still running. Each failure returns before the maps are touched, so an earlier
// record stays as it was.
void App::start_video_player(uint32_t streamer_id) {
    const int w = state.watch_response.width;
    const int h = state.watch_response.height;
    if (w == 0 || h == 0) {
        std::fprintf(stderr, "[App] Invalid video dimensions %dx%d for streamer %u\n", w, h, streamer_id);
        return;
    }
    PlayerLaunch launch;
    std::array<uint8_t, 16> token{};
    auto stream = state.streams.find(streamer_id);
    if (stream != state.streams.end()) {
        launch.username = stream->second.username;
        token = stream->second.stream_token;
        launch.has_audio = stream->second.has_audio;
        launch.codec = stream->second.codec;
    } else {
        // This name also serves as the key for the saved audio setting below, so streamer 42
        // without a stream entry is looked up as "User 42".
        launch.username = "User " + std::to_string(streamer_id);
    }

    {
        // A unique_lock, because the reuse path must let go of the mutex before
        // ensure_video_callback installs handlers.
        std::unique_lock<std::mutex> lock(players_mutex);
        auto it = players.find(streamer_id);
        if (it != players.end() && it->second->process.is_running()) {
            player_stream_tokens[streamer_id] = token;
            lock.unlock();
            state.auto_rewatch_users.insert(streamer_id);
            ensure_video_callback();
            std::printf("[App] Reusing player subprocess for user %u (updated token)\n", streamer_id);
            return;
        }
    }

    auto player = std::make_unique<VideoPlayerProcess>();
    player->user_id = streamer_id;
    // The number is used up even when the bind or the spawn below fails, so the next attempt gets
    // a different port.
    player->port = next_player_port++;
    if (!player->socket.bind(0)) {
        std::fprintf(stderr, "[App] Failed to create UDP socket for video player\n");
        return;
    }
    launch.port = player->port;
    // The system picks the parent's port; the player is told it so that its keyframe requests and
    // audio settings reach poll_video_players.
    launch.parent_port = player->socket.local_port();
    launch.streamer_id = streamer_id;
    launch.width = w;
    launch.height = h;
    auto audio = config.stream_audio.find(launch.username);
    if (audio != config.stream_audio.end()) {
        launch.has_audio_setting = true;
        launch.audio_muted = audio->second.muted;
        launch.audio_volume = audio->second.volume;
    }
    const std::vector<std::string> args = player_arguments(launch);
    const std::string dir = player_dir.empty() ? executable_dir() : player_dir;
    // The second directory is tried only when spawning from the first one fails.
    if (!player->process.spawn_detached(dir + "/vyn_video_player", args) &&
        !player->process.spawn_detached(dir + "/../player/vyn_video_player", args)) {
        std::fprintf(stderr, "[App] Failed to spawn video player for user %u\n", streamer_id);
        add_toast("Could not launch video player", 1.0f, 0.4f, 0.4f);
        return;
    }
    std::printf("[App] Spawned video player subprocess for %s (pid=%lu, port=%u)\n", launch.username.c_str(),
                static_cast<unsigned long>(player->process.pid()), static_cast<unsigned>(player->port));
    // Declared outside the locked block so that the old record outlives the lock and is destroyed
    // without it.
    std::unique_ptr<VideoPlayerProcess> replaced;
    {
        std::lock_guard<std::mutex> lock(players_mutex);
        // For a streamer without a record, operator[] creates an empty pointer, so `replaced` is
        // null and the reset below does nothing.
        replaced = std::exchange(players[streamer_id], std::move(player));
        player_stream_tokens[streamer_id] = token;
    }
    replaced.reset();  // a dead player stored before: socket closed, process ended and reaped
    state.auto_rewatch_users.insert(streamer_id);
    ensure_video_callback();
}

// Also called for players that have already exited, so the maps, the rewatch set and the server
// are settled in one place. The record is moved out under the lock and destroyed after it.
void App::stop_video_player(uint32_t streamer_id) {
    std::unique_ptr<VideoPlayerProcess> ended;
    {
        std::lock_guard<std::mutex> lock(players_mutex);
        auto it = players.find(streamer_id);
        if (it != players.end()) {
            std::printf("[App] Terminating video player for user %u (pid=%ld)\n", streamer_id,
                        static_cast<long>(it->second->process.pid()));
            it->second->process.terminate();
            ended = std::move(it->second);
            players.erase(it);
        }
        player_stream_tokens.erase(streamer_id);
    }
    ended.reset();
    // Without this entry a restart of the stream is no longer treated as one still being watched.
    state.auto_rewatch_users.erase(streamer_id);
    if (net && net->connected) {
        net->send(MessageType::UnwatchVideoStreamRequest, UnwatchVideoStreamRequest{streamer_id});
    }
}

void App::update_watched_requests() {
    // A restarted stream of a streamer still watched is asked for again.
    if (state.auto_rewatch_user != 0) {
        // The exchange clears the request before it is acted on, so each is handled once; while
        // disconnected it is dropped, not kept for later.
        const uint32_t user = std::exchange(state.auto_rewatch_user, 0u);
        if (net && net->connected) {
            net->send(MessageType::WatchVideoStreamRequest, WatchVideoStreamRequest{user});
            std::printf("[App] Sent auto-rewatch request for user %u\n", user);
        }
    }
    // Stopping comes before starting: if both name the same streamer in one frame, the old player
    // ends and a new one is opened.
    if (state.stop_watching_user_id != 0) stop_video_player(std::exchange(state.stop_watching_user_id, 0u));
    if (state.watch_user_id != 0) start_video_player(std::exchange(state.watch_user_id, 0u));
}

void App::send_player_loss_reports() {
    const int64_t now = steady_now_ns();
    // A negative time means no report round yet. The first call only starts the clock, so the
    // first reports follow about two seconds later.
    if (last_loss_report_ns < 0) last_loss_report_ns = now;
    if (now - last_loss_report_ns <= 1'999'999'999) return;
    last_loss_report_ns = now;
    // Reports are gathered under the lock and sent after it, which keeps network sends from
    // holding up the receive thread.
    std::vector<VideoStreamLossReportBroadcast> reports;
    {
        std::lock_guard<std::mutex> lock(players_mutex);
        for (auto& [streamer, player] : players) {
            if (!player->process.is_running()) continue;
            const std::optional<PlayerLossReport> r = player->take_loss_report();
            if (!r) continue;
            reports.push_back(VideoStreamLossReportBroadcast{player->user_id, r->loss_percent, r->incomplete_frames,
                                                             r->complete_frames, 0});
        }
    }
    if (!net) return;
    for (const VideoStreamLossReportBroadcast& r : reports) net->send(MessageType::VideoStreamLossReportBroadcast, r);
}

void App::poll_video_players() {
    std::vector<uint32_t> exited;
    {
        std::lock_guard<std::mutex> lock(players_mutex);
        for (auto& [streamer, player] : players) {
            if (player->process.is_running()) {
                uint8_t datagram[16];
                // At most one datagram per player is read in each call; further ones wait in the
                // socket for later calls.
                const int n = player->socket.receive(datagram, sizeof datagram, 0);
                if (n == 4 && std::memcmp(datagram, "KFRQ", 4) == 0) {
                    state.keyframe_requested = true;
                } else if (n == 9 && std::memcmp(datagram, "AUDS", 4) == 0) {
                    auto stream = state.streams.find(streamer);
                    if (stream != state.streams.end()) {
                        float volume;
                        // The volume starts at offset 5, after the four-byte tag and the mute
                        // byte, so it is not aligned for a float and must be copied out.
                        std::memcpy(&volume, datagram + 5, sizeof volume);
                        config.stream_audio[stream->second.username] =
                            StreamAudioSetting{datagram[4] != 0, player_volume(volume)};
                    }
                }
                continue;
            }
            std::printf("[App] Video player subprocess exited for user %u\n", streamer);
            if (state.streams.count(streamer) != 0) add_toast("Stream viewer closed", 0.7f, 0.7f, 0.7f);
            // Only noted here: stop_video_player takes `players_mutex` itself and erases from the
            // map this loop is walking, so calling it now would deadlock.
            exited.push_back(streamer);
        }
    }
    for (uint32_t streamer : exited) stop_video_player(streamer);
    // One save covers all players that exited in this call. A volume message by itself changes
    // only the settings in memory, so dragging a slider does not write the file each time.
    if (!exited.empty()) config.save();
}

}  // namespace zenth::client
