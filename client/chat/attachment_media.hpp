// What the message views read and ask of the media cache for attachments: one entry's state and
// pictures, downloads, the bytes of a file, the one media player of the client, and the desktop
// actions on a downloaded file. The media cache implements it (attachment_media_cache.cpp adapts the
// client's cache); tests script it. Kept to what the attachment widgets and rows use.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zenth::client {

class NetworkClient;

// Media states of the cache.
enum AttachmentMediaState : int {
    MediaUnknown = 0,
    MediaKnown = 1,        // on disk, or its texture released
    MediaDownloading = 2,
    MediaDecoding = 3,     // loading or decoding
    MediaReady = 4,
    MediaFailed = 5,
};

// The fields of one cache entry that the views read.
struct AttachmentEntry {
    int state = MediaUnknown;
    std::string file_name;
    uint32_t declared_size = 0;  // bytes, from the download start
    uint32_t received = 0;       // bytes received so far
    ImTextureID texture = nullptr;  // still picture
    int width = 0, height = 0;
    bool animated = false;
    ImTextureID first_frame = nullptr;  // first frame of a video
    int first_frame_width = 0, first_frame_height = 0;
    bool image = false, audio = false, video = false;  // kind flags set by decoding
};

// The single player's state: 0 closed, 1 playing, 2 paused, 3 stopped or ended.
struct AttachmentPlayer {
    int state = 0;
    ImTextureID texture = nullptr;  // current video frame
    int width = 0, height = 0;
    double duration = 0;  // seconds, 0 when unknown
    double position = 0;  // seconds
    bool has_audio = false;
};

class AttachmentMedia {
public:
    virtual ~AttachmentMedia() = default;

    // MediaState of the id; MediaUnknown for an id the cache does not know.
    virtual int state_of(uint64_t media_id) = 0;
    // The entry (a use of it), or null when unknown. Valid until the next call on this object.
    virtual const AttachmentEntry* get(uint64_t media_id) = 0;
    // Loads the media from the disk cache or asks the server for it; nothing for id 0 or an id
    // already asked for.
    virtual void request(uint64_t media_id, NetworkClient& net) = 0;
    // For a failed media drawn on screen: asks again when its transfer went wrong on the way and
    // the cache's pause since the failure has passed; nothing for media the cache's rules refused.
    virtual void retry_failed(uint64_t media_id, NetworkClient& net) = 0;
    // The media's bytes from memory or the disk cache; empty when absent.
    virtual std::vector<uint8_t> read_bytes(uint64_t media_id) = 0;
    // The frame of an animated entry shown at `ms` (modulo its length); null when it has none.
    virtual ImTextureID animated_frame(uint64_t media_id, int ms) = 0;
    // An RGBA8 texture of w x h pixels in the cache's texture store, kept until the store is
    // cleared; null when the cache has no store (before a login) or the upload fails.
    virtual ImTextureID create_texture(const uint8_t* rgba, int width, int height) = 0;

    // The attachment the one player plays (0 = none), and that player (null when there is none).
    virtual uint64_t playing_media_id() = 0;
    virtual const AttachmentPlayer* player() = 0;
    // Stops any player, then starts this media (a video or an audio file whose bytes are loaded).
    virtual void play_video(uint64_t media_id) = 0;
    virtual void play() = 0;   // resumes from pause, else starts from the beginning
    virtual void pause() = 0;  // only while playing
    virtual void seek(double seconds) = 0;
    virtual void set_volume(float volume) = 0;

    // A file whose type can run code (executables, scripts, installers).
    virtual bool is_dangerous_file_type(const std::string& file_name) = 0;
    // Writes the bytes under a safe name into a private temporary folder and opens the desktop's
    // viewer; false with `error` set to the text to show.
    virtual bool open_attachment(const std::string& file_name, const std::vector<uint8_t>& bytes,
                                 std::string& error) = 0;
    // Asks for a target with the desktop's save dialog and writes the bytes; false when cancelled or
    // when writing fails.
    virtual bool save_attachment_as(const std::string& file_name, const std::vector<uint8_t>& bytes) = 0;
};

}  // namespace zenth::client
