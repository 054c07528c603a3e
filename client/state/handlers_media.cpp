// Media transfer: the answers to uploads, the download messages (handed to the media cache), the
// delivery notice, and the rule for loading received media without a click.
//
// Each handler decodes its structure and returns without any change when that fails.
#include <algorithm>
#include <cstdio>

#include "client/state/handler_support.hpp"

namespace zenth::client {

namespace {

// The announcement an acknowledgement or refusal belongs to. UploadAckResponse names no request; App
// announces uploads under growing local keys and the server answers on the one ordered connection,
// so the waiting upload with the smallest key is the one answered.
template <class Map>
auto oldest_waiting(Map& uploads) {
    auto oldest = uploads.end();
    for (auto it = uploads.begin(); it != uploads.end(); ++it)
        if (!it->second.acked && it->second.upload_id == 0 && (oldest == uploads.end() || it->first < oldest->first))
            oldest = it;
    return oldest;
}

}  // namespace

void AppState::on_upload_ack_response(ByteReader& r) {
    UploadAckResponse message;
    if (!decode_message(r, message)) return;
    if (!message.accepted) {
        std::fprintf(stderr, "[State] Upload rejected: %s\n", message.error.c_str());
        push_toast("Upload failed: " + message.error, 1.0f, 0.4f, 0.4f);
        auto waiting = oldest_waiting(pending_uploads);
        if (waiting == pending_uploads.end()) return;
        auto sound = std::find_if(pending_sound_uploads.begin(), pending_sound_uploads.end(),
                                  [&](const PendingSoundUpload& p) { return p.key == waiting->first; });
        if (sound != pending_sound_uploads.end()) {
            sound_upload_status = "Upload failed: " + message.error;
            pending_sound_uploads.erase(sound);
        }
        pending_uploads.erase(waiting);
        return;
    }
    if (auto known = pending_uploads.find(message.upload_id); known != pending_uploads.end()) {
        known->second.acked = true;
        std::printf("[State] Upload ack for id=%llu\n", static_cast<unsigned long long>(message.upload_id));
        return;
    }
    auto waiting = oldest_waiting(pending_uploads);
    if (waiting == pending_uploads.end()) return;
    const uint64_t local_key = waiting->first;
    PendingUpload upload = std::move(waiting->second);
    pending_uploads.erase(waiting);
    upload.upload_id = message.upload_id;
    upload.acked = true;
    pending_uploads[message.upload_id] = std::move(upload);
    for (PendingSoundUpload& p : pending_sound_uploads)
        if (p.key == local_key) {
            p.key = message.upload_id;
            break;
        }
}

// A failed store removes its upload (named by the media id, which is its upload id; else the oldest
// finished one still waiting), so a dead entry neither blocks new uploads nor keeps the loop awake.
void AppState::on_upload_complete_response(ByteReader& r) {
    UploadCompleteResponse message;
    if (!decode_message(r, message)) return;
    if (message.success) {
        std::printf("[State] Upload complete, media_id=%llu\n", static_cast<unsigned long long>(message.media_id));
        for (auto& [key, u] : pending_uploads) {
            if (u.upload_id != message.media_id && key != message.media_id) continue;
            u.media_id = message.media_id;
            u.complete = true;
            push_toast("Uploaded " + u.file_name, 0.4f, 0.9f, 0.4f);
            return;
        }
        return;
    }
    std::fprintf(stderr, "[State] Upload failed: %s\n", message.error.c_str());
    push_toast("Upload failed: " + message.error, 1.0f, 0.4f, 0.4f);
    auto failed = pending_uploads.end();
    if (message.media_id != 0)
        for (auto it = pending_uploads.begin(); it != pending_uploads.end(); ++it)
            if (!it->second.complete && (it->second.upload_id == message.media_id || it->first == message.media_id)) {
                failed = it;
                break;
            }
    if (failed == pending_uploads.end())
        for (auto it = pending_uploads.begin(); it != pending_uploads.end(); ++it)
            if (it->second.acked && it->second.finish_sent && !it->second.complete &&
                (failed == pending_uploads.end() || it->first < failed->first))
                failed = it;
    if (failed == pending_uploads.end()) return;
    auto sound = std::find_if(pending_sound_uploads.begin(), pending_sound_uploads.end(),
                              [&](const PendingSoundUpload& p) { return p.key == failed->first; });
    if (sound != pending_sound_uploads.end()) {
        sound_upload_status = "Upload failed: " + message.error;
        pending_sound_uploads.erase(sound);
    }
    pending_uploads.erase(failed);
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
    std::printf("[State] Media %llu delivered to all recipients\n", static_cast<unsigned long long>(message.media_id));
}

bool AppState::may_autoload_media(uint64_t media_id, uint32_t sender_id, bool force) const {
    if (media_autoload_mode <= 0) return true;
    if (sender_id == own_user_id) return true;
    if (media_id != 0 && media_autoload_allowed.count(media_id) != 0) return true;
    if (media_autoload_mode != 1) return false;
    if (force) return true;
    return std::any_of(friends.begin(), friends.end(),
                       [&](const FriendInfo& f) { return f.user_id == sender_id && f.status == 2; });
}

}  // namespace zenth::client
