// App: the media and upload pump. Once a frame it drives the media cache and moves every upload on:
// prepared -> announced -> accepted -> chunks, one per upload per frame while the send queue is short
// -> finished (after the thumbnail of an unencrypted video) -> stored -> posted to its channel, or
// registered as a sound, or kept for the direct-message composer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>

#include "client/app/app.hpp"
#include "client/chat/message_submission.hpp"
#include "client/media/media_player.hpp"
#include "client/media/sound_uploads.hpp"
#include "client/media/uploads.hpp"
#include "shared/crypto/hashes.hpp"

namespace zenth::client {

namespace {

bool wants_thumbnail(const PendingUpload& u) {
    return !u.thumbnail.valid() && !u.finish_sent && !u.complete && !u.is_encrypted && u.thumbnail_mime.size() > 5 &&
           u.thumbnail_mime.rfind("video/", 0) == 0 && !u.plain.empty();
}

// The thumbnail's bytes, or none when the task failed: a video whose first frame cannot be made goes
// out without a thumbnail rather than not at all.
std::vector<uint8_t> take_thumbnail(PendingUpload& u) {
    if (!u.thumbnail.valid()) return {};
    try {
        return u.thumbnail.get();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[Upload] Thumbnail failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "[Upload] Thumbnail failed\n");
    }
    return {};
}

}  // namespace

void App::begin_prepared_uploads() {
    if (state.upload_pool_) state.upload_pool_->drain_completions();
    for (PreparedUpload& p : state.prepared_uploads) {
        if (!p.error.empty()) {
            state.push_toast("Upload failed: " + p.error, 1.0f, 0.4f, 0.4f);
            continue;
        }
        if (!net) continue;
        UploadBeginRequest begin;
        begin.file_name = p.file_name;
        begin.size = static_cast<uint32_t>(p.send_bytes.size());
        begin.mime_type = p.mime_type;
        begin.channel_id = p.channel_id;
        begin.is_encrypted = p.is_encrypted;
        begin.conversation_id = p.conversation_id;
        net->send(MessageType::UploadBeginRequest, begin);
        PendingUpload u;
        u.channel_id = p.channel_id;
        u.conversation_id = p.conversation_id;
        u.file_name = std::move(p.file_name);
        u.mime_type = p.mime_type;
        u.thumbnail_mime = std::move(p.mime_type);
        u.data = std::move(p.send_bytes);
        u.plain = std::move(p.plain_bytes);
        u.digest = std::move(p.digest);
        u.is_encrypted = p.is_encrypted;
        // Local keys grow, so the oldest announcement not yet answered has the smallest key.
        state.pending_uploads[state.next_upload_key++] = std::move(u);
    }
    state.prepared_uploads.clear();
}

void App::update_media_and_uploads() {
    state.media_cache.update();
    state.media_cache.update_video();
    state.media_cache.check_download_timeouts();
    begin_prepared_uploads();
    if (!net) return;

    for (auto it = state.pending_uploads.begin(); it != state.pending_uploads.end();) {
        const uint64_t key = it->first;
        PendingUpload& u = it->second;
        if (wants_thumbnail(u)) {
            // A thread of its own: the frame never waits for a decoder.
            u.thumbnail = std::async(std::launch::async, [plain = u.plain] {
                return MediaPlayer::make_thumbnail_jpeg(plain.data(), plain.size(), UPLOAD_THUMBNAIL_WIDTH,
                                                        UPLOAD_THUMBNAIL_QUALITY);
            });
        }

        if (u.complete) {
            // A sound: register it, and nothing is posted.
            auto sound = std::find_if(state.pending_sound_uploads.begin(), state.pending_sound_uploads.end(),
                                      [&](const PendingSoundUpload& p) { return p.key == key; });
            if (sound != state.pending_sound_uploads.end()) {
                RegisterSoundRequest reg;
                reg.name = sound->name;
                reg.media_id = u.media_id;
                reg.emoji = sound->emoji;
                net->send(MessageType::RegisterSoundRequest, reg);
                state.sound_upload_status = "Registering \"" + sound->name + "\"...";
                state.pending_sound_uploads.erase(sound);
                it = state.pending_uploads.erase(it);
                continue;
            }
            std::vector<uint8_t> digest = std::move(u.digest);
            if (state.sign_messages && digest.empty() && u.channel_id != 0 && !u.plain.empty())
                digest = sha256(u.plain.data(), u.plain.size());
            // The sender has the file already: it goes into the cache instead of being downloaded.
            if (!u.plain.empty() && u.media_id != 0)
                state.media_cache.inject_upload(u.media_id, u.thumbnail_mime, u.file_name, std::move(u.plain));
            std::vector<uint8_t>().swap(u.plain);
            if (u.channel_id != 0) {
                SendMessageRequest request;
                request.channel_id = u.channel_id;
                request.attachment_ids = {u.media_id};
                // Receivers take attachment keys only from sealed text: in an encrypted channel the
                // file name goes sealed, as the composer seals a message.
                const ChannelInfo* channel = state.find_channel(u.channel_id);
                if (channel != nullptr && channel->is_encrypted) {
                    // Never the name in clear in an encrypted channel: without the key it goes bare.
                    request.encrypted_text = seal_channel_text(state, u.channel_id, u.file_name);
                    if (request.encrypted_text.empty())
                        std::fprintf(stderr, "[Upload] No key to seal the message of %s\n", u.file_name.c_str());
                } else {
                    request.text = u.file_name;
                }
                if (digest.size() == 32) state.sign_outgoing_message(request, u.file_name, digest);
                net->send(MessageType::SendMessageRequest, request);
                it = state.pending_uploads.erase(it);
                continue;
            }
            // A direct-message upload stays, finished, until the conversation's composer attaches it.
            if (u.conversation_id != 0) {
                ++it;
                continue;
            }
            it = state.pending_uploads.erase(it);
            continue;
        }
        if (!u.acked) {
            ++it;
            continue;
        }
        if (u.sent < u.data.size()) {
            if (net->pending_send_bytes() > UPLOAD_QUEUE_LIMIT) {
                ++it;
                continue;
            }
            UploadChunkRequest chunk;
            chunk.upload_id = u.upload_id;
            chunk.offset = static_cast<uint32_t>(u.sent);
            const size_t n = std::min(UPLOAD_CHUNK_BYTES, u.data.size() - u.sent);
            chunk.data.assign(u.data.begin() + static_cast<std::ptrdiff_t>(u.sent),
                              u.data.begin() + static_cast<std::ptrdiff_t>(u.sent + n));
            net->send(MessageType::UploadChunkRequest, chunk);
            u.sent += n;
        }
        if (!u.finish_sent && !u.data.empty() && u.sent >= u.data.size()) {
            if (u.thumbnail.valid() && u.thumbnail.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                ++it;
                continue;
            }
            UploadFinishRequest finish;
            finish.upload_id = u.upload_id;
            finish.thumbnail = take_thumbnail(u);
            if (!finish.thumbnail.empty()) std::printf("[Upload] Generated thumbnail: %zu bytes\n", finish.thumbnail.size());
            net->send(MessageType::UploadFinishRequest, finish);
            u.finish_sent = true;
            std::vector<uint8_t>().swap(u.data);  // every byte is out
        }
        ++it;
    }
    // Sound records whose upload was refused or failed are forgotten there.
    register_finished_sound_uploads(state, *net);
}

}  // namespace zenth::client
