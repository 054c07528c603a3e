// Video streams: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_start_video_stream_response(ByteReader& r) {
    StartVideoStreamResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_video_stream_started_broadcast(ByteReader& r) {
    VideoStreamStartedBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_video_stream_stopped_broadcast(ByteReader& r) {
    VideoStreamStoppedBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_watch_video_stream_response(ByteReader& r) {
    WatchVideoStreamResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_keyframe_requested_broadcast(ByteReader& r) {
    KeyframeRequestedBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_video_stream_loss_report_broadcast(ByteReader& r) {
    VideoStreamLossReportBroadcast message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
