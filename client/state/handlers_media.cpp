// Media transfer: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include <algorithm>

#include "client/state/handler_support.hpp"

namespace zenth::client {

// The server answers upload announcements in order: an acknowledgement belongs to the oldest upload
// not yet accepted (the smallest local key).
void AppState::on_upload_ack_response(ByteReader& r) {
    UploadAckResponse message;
    if (!decode_message(r, message)) return;
    auto oldest = pending_uploads.end();
    for (auto it = pending_uploads.begin(); it != pending_uploads.end(); ++it)
        if (!it->second.acked && (oldest == pending_uploads.end() || it->first < oldest->first)) oldest = it;
    if (oldest == pending_uploads.end()) return;
    if (!message.accepted || message.upload_id == 0) {
        push_toast("Upload failed: " + (message.error.empty() ? std::string("refused by the server") : message.error),
                   1.0f, 0.4f, 0.4f);
        pending_uploads.erase(oldest);
        return;
    }
    oldest->second.acked = true;
    oldest->second.upload_id = message.upload_id;
}

// The finished upload is named by its upload id (the media id equals it). A direct-message upload
// stays, finished, until the composer sends its media id, and a soundboard sound's until the
// application registers it; anything else leaves the list.
void AppState::on_upload_complete_response(ByteReader& r) {
    UploadCompleteResponse message;
    if (!decode_message(r, message)) return;
    for (auto it = pending_uploads.begin(); it != pending_uploads.end(); ++it) {
        PendingUpload& u = it->second;
        if (!u.acked || u.complete || u.upload_id != message.media_id) continue;
        if (!message.success) {
            push_toast("Upload failed: " + message.error, 1.0f, 0.4f, 0.4f);
            pending_uploads.erase(it);
        } else if ((u.channel_id == 0 && u.conversation_id != 0) ||
                   std::any_of(pending_sound_uploads.begin(), pending_sound_uploads.end(),
                               [&](const PendingSoundUpload& p) { return p.key == it->first; })) {
            u.complete = true;
            u.media_id = message.media_id;
        } else {
            pending_uploads.erase(it);
        }
        return;
    }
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
    media_deliveries.insert(message.media_id);
}

}  // namespace zenth::client
