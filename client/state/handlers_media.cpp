// Media transfer: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_upload_ack_response(ByteReader& r) {
    UploadAckResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_upload_complete_response(ByteReader& r) {
    UploadCompleteResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_media_download_begin_response(ByteReader& r) {
    MediaDownloadBeginResponse message;
    if (!decode_message(r, message)) return;
    media_cache.on_download_begin(message);
}

void AppState::on_media_download_chunk_broadcast(ByteReader& r) {
    MediaDownloadChunkBroadcast message;
    if (!decode_message(r, message)) return;
    media_cache.on_download_chunk(message);
}

void AppState::on_media_download_end_broadcast(ByteReader& r) {
    MediaDownloadEndBroadcast message;
    if (!decode_message(r, message)) return;
    media_cache.on_download_end(message.media_id);
}

void AppState::on_media_download_error_response(ByteReader& r) {
    MediaDownloadErrorResponse message;
    if (!decode_message(r, message)) return;
    media_cache.fail(message.media_id, message.error);
}

void AppState::on_media_delivered_broadcast(ByteReader& r) {
    MediaDeliveredBroadcast message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
