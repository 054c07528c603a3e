// Video streams: the own stream's answer, other users' streams starting and stopping, watch
// answers, key-frame requests and the viewers' loss reports. The handlers only record and raise
// flags; App starts and stops streamers and players from them.
#include <cstdio>

#include "client/state/clock.hpp"
#include "client/state/handler_support.hpp"

namespace zenth::client {

// A rejected start returns before any own-stream field is written, so whatever those fields held
// stays and the reason goes only to the log.
void AppState::on_start_video_stream_response(ByteReader& r) {
    StartVideoStreamResponse message;
    if (!decode_message(r, message)) return;
    if (!message.accepted) {
        std::printf("[State] Video stream rejected: %s\n", message.error.c_str());
        return;
    }
    own_stream_active = true;
    own_stream_token = message.stream_token;
    own_stream_bitrate_cap_kbps = message.max_bitrate_kbps;
    own_stream_start_pending = true;
    std::printf("[State] Video stream started (server cap: %u kbps)\n", message.max_bitrate_kbps);
}

void AppState::on_video_stream_started_broadcast(ByteReader& r) {
    VideoStreamStartedBroadcast message;
    if (!decode_message(r, message)) return;
    // The entry is built afresh and replaces the one held for this user, so a stream that starts
    // again is back at volume 1.0 and unmuted, whatever was set on the old entry.
    StreamInfo info;
    info.user_id = message.user_id;
    info.username = message.username;
    info.channel_id = message.channel_id;
    info.stream_token = message.stream_token;
    info.width = message.width;
    info.height = message.height;
    info.has_audio = message.has_audio;
    info.codec = message.codec;
    info.volume = 1.0f;
    info.muted = false;
    streams[message.user_id] = info;
    std::printf("[State] %s started streaming video (audio=%s)\n", message.username.c_str(),
                message.has_audio ? "yes" : "no");
    // There is one slot for the user to rewatch: if two listed streamers restart before it is
    // read, the later one wins.
    if (auto_rewatch_users.count(message.user_id) != 0) {
        auto_rewatch_user = message.user_id;
        std::printf("[State] Streamer %s restarted, auto-rewatching\n", message.username.c_str());
    }
}

void AppState::on_video_stream_stopped_broadcast(ByteReader& r) {
    VideoStreamStoppedBroadcast message;
    if (!decode_message(r, message)) return;
    // Only the stream entry goes; auto_rewatch_users is left alone, so a listed streamer who stops
    // and starts again is still matched by the started handler.
    streams.erase(message.user_id);
    if (message.user_id == own_user_id) {
        own_stream_active = false;
        own_stream_token = {};
    }
    std::printf("[State] User %u stopped streaming video\n", message.user_id);
}

void AppState::on_watch_video_stream_response(ByteReader& r) {
    WatchVideoStreamResponse message;
    if (!decode_message(r, message)) return;
    // A rejection leaves watch_user_id and watch_response as the last accepted answer set them.
    if (message.accepted) {
        watch_user_id = message.user_id;
        watch_response = message;
        std::printf("[State] Watch response for user %u: %ux%u\n", message.user_id, message.width, message.height);
    } else {
        std::printf("[State] Watch rejected: %s\n", message.error.c_str());
        push_toast("Watch failed: " + message.error, 1.0f, 0.4f, 0.4f);
    }
}

void AppState::on_keyframe_requested_broadcast(ByteReader& r) {
    KeyframeRequestedBroadcast message;
    if (!decode_message(r, message)) return;
    // A plain flag, not a count: several requests that arrive before it is cleared merge into one.
    keyframe_requested = true;
    std::printf("[State] Keyframe requested\n");
}

void AppState::on_video_stream_loss_report_broadcast(ByteReader& r) {
    VideoStreamLossReportBroadcast message;
    if (!decode_message(r, message)) return;
    loss_report_present = true;
    latest_loss_report = message;
    stream_feedback = true;
    // Old entries are dropped only here, when a new report arrives, so the list can hold reports
    // older than five seconds while none come in.
    const int64_t now = steady_now_ns();
    while (!loss_reports.empty() && now - loss_reports.front().received_at > 5000000000LL) loss_reports.pop_front();
    // One removal is enough because each call adds one entry: 16 held become 15, and the push
    // below makes 16 again, the most the list holds.
    if (loss_reports.size() > 15) loss_reports.pop_front();
    LossReportEntry entry;
    entry.user_id = message.user_id;
    entry.loss_percent = message.loss_percent;
    entry.incomplete_frames = message.incomplete_frames;
    entry.complete_frames = message.complete_frames;
    entry.last_value = message.extra_value;
    entry.received_at = now;
    // Appending keeps the oldest report in front, which the age check above relies on when it
    // stops at the first recent entry.
    loss_reports.push_back(entry);
}

}  // namespace zenth::client
