// Media cache: decoding dispatch by MIME type, decoder results into textures, and the video
// thumbnail job. One item is dispatched and at most two results become textures per frame.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "client/media/image_decoder.hpp"
#include "client/media/media_cache.hpp"
#include "client/media/media_player.hpp"
#include "client/state/clock.hpp"

namespace zenth::client {

namespace {

// These repeat the MediaState numbers because CachedMedia::state is a plain int32_t; a change to
// the enum must be made here too.
constexpr int32_t S_NONE = 0, S_LOADING = 3, S_READY = 4, S_FAILED = 5;

// The prefix has to be exactly six characters long, since all of it is compared with the first six
// of m. The match is case-sensitive, so "Image/png" ends up treated as a plain file.
bool starts_with6(const std::string& m, const char* prefix) { return m.size() >= 6 && m.compare(0, 6, prefix) == 0; }

// One video thumbnail job: the video's bytes are lent to the pool thread and given back.
struct Thumb {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    bool ok = false;
};

}  // namespace

// Expects the plain bytes in item.bytes. Files and audio become Ready at once and keep them;
// images and videos go to Loading and finish in a later completion. A video gets its bytes back
// then, an image does not.
void MediaCache::decode_media(CachedMedia& item) {
    if (item.bytes.empty()) {
        item.state = S_FAILED;
        return;
    }
    const bool image = starts_with6(item.mime_type, "image/");
    const bool video = starts_with6(item.mime_type, "video/");
    const bool audio = starts_with6(item.mime_type, "audio/");
    const bool need_hash = hash_received_files && item.sha256.empty();
    // Hashed here while the bytes are still in the item, because a video's are moved out further
    // down. Images are left to the decoder, which gets the same wish through r.hash.
    if (need_hash && !image) compute_content_hash(item);

    if (!image && !video && !audio) {
        item.is_file = true;
        item.state = S_READY;
        std::printf("[Media] File ready: %s (%u bytes)\n", item.file_name.c_str(), item.size);
        return;
    }
    if (audio) {
        item.is_audio = true;
        item.state = S_READY;
        std::printf("[Media] Audio ready: %s (%u bytes)\n", item.file_name.c_str(), item.size);
        return;
    }
    // Files and audio have already returned, as they need no texture; without a store an image or
    // video cannot be shown.
    if (!textures) {
        item.state = S_FAILED;
        return;
    }
    if (image) {
        item.state = S_LOADING;
        ImageDecodeRequest r;
        r.id = item.id;
        r.bytes = std::move(item.bytes);
        // A moved-from vector may hold anything valid; swapping with an empty one guarantees the
        // item keeps no capacity.
        std::vector<uint8_t>().swap(item.bytes);
        r.animate = item.mime_type == "image/gif";
        r.decode = true;
        r.hash = need_hash;
        r.max_side = 4096;
        image_decoder().push(std::move(r));
        return;
    }

    item.is_video = true;
    // Must be set before submit: with a full pool, submit runs the completion immediately, and
    // that completion ignores an item that is not Loading.
    item.state = S_LOADING;
    auto thumb = std::make_shared<Thumb>();
    thumb->bytes = std::move(item.bytes);
    std::vector<uint8_t>().swap(item.bytes);
    // The completion keeps the id instead of a reference, because the item may be erased before it
    // runs.
    const uint64_t id = item.id;
    submit(
        [thumb] {
            thumb->ok = MediaPlayer::decode_first_frame(thumb->bytes.data(), thumb->bytes.size(), thumb->rgba,
                                                        &thumb->width, &thumb->height);
        },
        [this, id, thumb] {
            auto it = entries.find(id);
            if (it == entries.end() || it->second.state != S_LOADING) return;
            CachedMedia& v = it->second;
            // Given back before the outcome is known, so the bytes are in the item even when no
            // thumbnail could be made.
            v.bytes = std::move(thumb->bytes);
            // A thumbnail from an earlier load is kept, not created twice. The test below looks at
            // the texture and not at thumb->ok, so such an item becomes Ready again.
            if (thumb->ok && textures && !v.thumb_texture) {
                v.thumb_texture = textures->create(thumb->rgba.data(), thumb->width, thumb->height);
                if (v.thumb_texture) {
                    v.thumb_width = thumb->width;
                    v.thumb_height = thumb->height;
                }
            }
            if (v.thumb_texture) {
                v.state = S_READY;
                std::printf("[Media] Video ready: %s (%dx%d)\n", v.file_name.c_str(), v.thumb_width, v.thumb_height);
            } else {
                v.state = S_FAILED;
                std::fprintf(stderr, "[Media] Failed to extract video thumbnail: %s\n", v.file_name.c_str());
            }
        });
}

void MediaCache::take_decode_results() {
    // Returning before take_results leaves finished results with the decoder until there is a
    // store to create textures in.
    if (!decoder || !textures) return;
    std::vector<ImageDecodeResult> results = decoder->take_results(2);
    for (ImageDecodeResult& r : results) {
        auto it = entries.find(r.id);
        if (it == entries.end()) continue;
        CachedMedia& item = it->second;
        // Stored ahead of the state check: the hash stays valid for an item that has left Loading,
        // and a hash_only result needs nothing beyond this.
        if (!r.sha256.empty()) item.sha256 = std::move(r.sha256);
        if (r.hash_only || item.state != S_LOADING) continue;
        if (r.file_missing) {
            // The cache file vanished or reads empty: remove what is left of the pair, and let the
            // next request download the item.
            item.state = S_NONE;
            requested.erase(item.id);
            remove_cache_files(item.id);
            continue;
        }
        if (!r.ok) {
            std::fprintf(stderr, "[Media] Failed to decode %s: %s\n", item.file_name.c_str(), r.error.c_str());
            item.state = S_FAILED;
            continue;
        }
        // A reload over a texture still held (a request after a failure) replaces it.
        if (item.animated) textures->destroy_animated(item.anim);
        else if (item.texture) textures->destroy(item.texture);
        // For an animation this pointer is only an alias of its first frame, which is why the
        // branches above destroy one or the other and not both.
        item.texture = nullptr;
        item.width = r.width;
        item.height = r.height;
        // Widened to 64 bits before multiplying: 100 frames of 4096 x 4096 take 6,710,886,400
        // bytes, more than 32 bits hold. A 640 x 360 still takes 921,600.
        item.texture_bytes = 4ull * static_cast<uint64_t>(r.width) * static_cast<uint64_t>(r.height) *
                             static_cast<uint64_t>(std::max(r.frame_count, 1));
        item.last_used_ms = now_ms();
        if (r.frame_count < 2) {
            item.texture = textures->create(r.pixels.get(), r.width, r.height);
            item.animated = false;
            std::printf("[Media] Decoded image: %s (%dx%d)\n", item.file_name.c_str(), r.width, r.height);
        } else {
            item.anim = textures->create_animated(r.pixels.get(), r.width, r.height, r.delays_ms.data(), r.frame_count);
            item.animated = true;
            // Borrowed from item.anim, so that code drawing a still image can use the same field.
            item.texture = item.anim.frames.empty() ? nullptr : item.anim.frames.front();
            std::printf("[Media] Decoded animated GIF: %s (%dx%d, %d frames)\n", item.file_name.c_str(), r.width,
                        r.height, r.frame_count);
        }
        item.state = item.texture ? S_READY : S_FAILED;
    }
}

}  // namespace zenth::client
