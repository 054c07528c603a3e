// What the full-window media viewer reads of the media cache: one entry's pictures and the single
// media player. The cache implements it; tests script it. Kept this small on purpose: the viewer
// needs nothing else of the cache.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>

namespace zenth::client {

struct ViewerEntry {
    int state = 0;  // 0 none, 1 known, 2 downloading, 3 decoding, 4 ready, 5 failed
    bool video = false;
    bool animated = false;
    ImTextureID texture = nullptr;  // still picture
    int width = 0, height = 0;
    ImTextureID thumbnail = nullptr;  // first frame of a video
    int thumb_width = 0, thumb_height = 0;
};

struct ViewerPlayer {
    int state = 0;  // 0 closed, 1 playing, 2 paused, 3 stopped or ended
    ImTextureID texture = nullptr;
    int width = 0, height = 0;
};

class ViewerMediaSource {
public:
    virtual ~ViewerMediaSource() = default;
    // The entry of that media (a use of it), or nothing when unknown.
    virtual std::optional<ViewerEntry> entry(uint64_t media_id) = 0;
    // The frame of an animated entry shown at `ms` (modulo its length); null when it has none.
    virtual ImTextureID animated_frame(uint64_t media_id, int ms) = 0;
    // The attachment the one player plays (0 = none) and that player, when there is one.
    virtual uint64_t playing_video_media_id() = 0;
    virtual std::optional<ViewerPlayer> player() = 0;
    virtual void play() = 0;   // resumes from pause, else starts from the beginning
    virtual void pause() = 0;  // only while playing
    // Stops any player and starts this media's video (or audio) from its bytes.
    virtual void play_video(uint64_t media_id) = 0;
};

}  // namespace zenth::client
