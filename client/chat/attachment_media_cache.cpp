/*
 * Lets the message views use the session's media cache through the AttachmentMedia interface.
 * Calls that need the cache pass straight on to it, and without one they do nothing or return an
 * empty answer (MediaUnknown, null, 0 or no bytes). Entries and the player are copied into one
 * member each, and the views get a pointer to that copy. The three file actions do not touch the
 * cache and go to free functions.
 */
#include "client/chat/attachment_media_cache.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "client/app/network_client.hpp"
#include "client/media/attachment_files.hpp"
#include "client/media/media_cache.hpp"
#include "client/media/media_player.hpp"
#include "client/media/texture_store.hpp"

namespace zenth::client {

int MediaCacheAttachments::state_of(uint64_t media_id) { return cache ? cache->state_of(media_id) : MediaUnknown; }

// Each successful call overwrites the same entry_, so a pointer kept from an earlier id then shows
// the later one's data. Copy what is needed before asking for another id.
const AttachmentEntry* MediaCacheAttachments::get(uint64_t media_id) {
    const CachedMedia* m = cache ? cache->get(media_id) : nullptr;
    if (m == nullptr) return nullptr;
    entry_.state = m->state;
    entry_.file_name = m->file_name;
    entry_.declared_size = m->size;
    entry_.received = m->received;
    entry_.texture = m->texture;
    entry_.width = m->width;
    entry_.height = m->height;
    entry_.animated = m->animated;
    entry_.first_frame = m->thumb_texture;
    entry_.first_frame_width = m->thumb_width;
    entry_.first_frame_height = m->thumb_height;
    entry_.video = m->is_video;
    entry_.audio = m->is_audio;
    // Derived by exclusion: an entry with none of the three flags set counts as an image.
    entry_.image = !m->is_video && !m->is_audio && !m->is_file;
    return &entry_;
}

void MediaCacheAttachments::request(uint64_t media_id, NetworkClient& net) {
    if (cache) cache->request(media_id, net);
}

void MediaCacheAttachments::retry_failed(uint64_t media_id, NetworkClient& net) {
    if (cache) cache->retry_failed(media_id, net);
}

std::vector<uint8_t> MediaCacheAttachments::read_bytes(uint64_t media_id) {
    return cache ? cache->read_bytes(media_id) : std::vector<uint8_t>{};
}

ImTextureID MediaCacheAttachments::animated_frame(uint64_t media_id, int ms) {
    return cache ? cache->animated_frame(media_id, ms) : nullptr;
}

ImTextureID MediaCacheAttachments::create_texture(const uint8_t* rgba, int width, int height) {
    // The store is checked apart from the cache, because a cache can exist before it has a texture
    // store.
    if (cache == nullptr || cache->textures == nullptr) return nullptr;
    return cache->textures->create(rgba, width, height);
}

uint64_t MediaCacheAttachments::playing_media_id() { return cache ? cache->playing_video_media_id() : 0; }

// A snapshot taken at the call: position and state do not move on in player_ until player() is
// called again. Null means that there is no player, which differs from a player in state 0
// (closed).
const AttachmentPlayer* MediaCacheAttachments::player() {
    MediaPlayer* p = cache ? cache->video_player() : nullptr;
    if (p == nullptr) return nullptr;
    player_.state = p->state();
    player_.texture = p->texture();
    player_.width = p->width();
    player_.height = p->height();
    player_.duration = p->duration();
    player_.position = p->position();
    player_.has_audio = p->has_audio();
    return &player_;
}

void MediaCacheAttachments::play_video(uint64_t media_id) {
    if (cache) cache->play_video(media_id);
}

void MediaCacheAttachments::play() {
    if (cache) cache->play();
}

void MediaCacheAttachments::pause() {
    if (cache) cache->pause();
}

void MediaCacheAttachments::seek(double seconds) {
    // Without a player the seek is dropped, not remembered for the next one; set_volume below does
    // the same.
    if (MediaPlayer* p = cache ? cache->video_player() : nullptr) p->seek(seconds);
}

void MediaCacheAttachments::set_volume(float volume) {
    if (MediaPlayer* p = cache ? cache->video_player() : nullptr) p->set_volume(volume);
}

bool MediaCacheAttachments::is_dangerous_file_type(const std::string& file_name) {
    // The full qualification is needed here and in the two methods below: a bare name would find
    // the member function first, and it would call itself without end.
    return zenth::client::is_dangerous_file_type(file_name);
}

bool MediaCacheAttachments::open_attachment(const std::string& file_name, const std::vector<uint8_t>& bytes,
                                            std::string& error) {
    return zenth::client::open_attachment(file_name, bytes, error);
}

bool MediaCacheAttachments::save_attachment_as(const std::string& file_name, const std::vector<uint8_t>& bytes) {
    return zenth::client::save_attachment_as(file_name, bytes);
}

}  // namespace zenth::client
