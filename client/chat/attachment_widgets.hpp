// Four small attachment widgets that the channel attachments and the direct-message rows share: the
// box reserve of a picture whose size is known while it is reloaded or decoded, the audio player bar,
// the file card with "Open" and "Save As", and the click-to-load cover of a picture that may not load
// by itself. Each draws at the cursor of the current window on the user-interface thread and keeps no
// state beyond what the caller passes in; the caller passes an id prefix so that the channel view and
// the direct-message view never share widget ids (file cards "f" / "df", audio players "" / "dm_").
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;
class AttachmentMedia;
class NetworkClient;

// The state of the audio bars of one view; shared by every audio attachment of that view.
struct AudioPlayerState {
    float seek_seconds = 0;  // the seek slider's value
    bool seeking = false;    // a slider of the bar is held
    float volume = 1.0f;     // 0..1; reaches a player only when its slider changes
};

using MediaWidths = std::unordered_map<uint64_t, float>;  // media id -> width chosen by dragging

// ---- Decisions (plain functions, tested as tables) ----

// A picture of w x h fitted to the width limit: unchanged when w <= limit, else limit x (h x limit / w).
ImVec2 fit_picture(float width, float height, float limit);
// The file card's size text: "(%.1f MB)" from 1024 KiB on, else "(%.0f KB)".
std::string file_size_text(uint32_t bytes);
// The cover's name: whole up to 40 bytes, else the first 37 bytes (never cutting a UTF-8
// character) and "...".
std::string click_to_load_name(const std::string& file_name);
// "m:ss/m:ss" of the position and the duration (whole seconds).
std::string audio_time_text(float position_seconds, double duration_seconds);
// Whether a picture may load by itself: AppState::may_autoload_media, for the widgets that hold a
// const state.
bool may_autoload_media(const AppState& state, uint64_t media_id, uint32_t sender_id, bool force);

enum class AttachmentKind { Image, Video, Audio, File };
// By the MIME type's start ("image/", "video/", "audio/"); anything shorter than 6 bytes is a file.
AttachmentKind attachment_kind(const std::string& mime_type);
// What a message row draws for one attachment.
enum class AttachmentDraw {
    SpoilerCover,
    DownloadButton,   // "Download: ..." (files) or "Download Video/Audio: ..."
    FileCard,
    Progress,
    Nothing,
    Unavailable,      // the red failure text of the kind
    LoadingCached,    // video/audio: request and "[Loading cached ...]"
    Preparing,        // video/audio: "[Preparing ...]"
    AudioPlayer,
    VideoFrame,
    ClickToLoad,
    LoadingBox,       // image state 0: request when visible, "[Loading media...]"
    ReserveOrLoading, // image state 1: the box reserve, else "[Loading cached...]"
    ReserveOrDecoding,// image state 3: the box reserve, else "[Decoding...]"
    Image,
    VideoThumbnail,   // video state 0 with a decodable thumbnail (channel rows only)
};
// The table of a direct-message row (the channel rows add the video thumbnail to it).
AttachmentDraw dm_attachment_draw(AttachmentKind kind, int media_state, bool spoiler_hidden, bool may_autoload);
// The spoiler cover hides the attachment: a name longer than 7 bytes starting "SPOILER_" not yet revealed.
bool attachment_spoiler_hidden(const AppState& state, const MessageAttachment& a);

// ---- Widgets ----

// True when the picture's size is known: an empty item of the picture's final size is placed and
// `visible` (when given) says whether that box is on screen. False, drawing nothing, for an unknown
// id, a video entry, or an entry whose width or height is below 1.
bool reserve_image_box(AttachmentMedia& media, uint64_t media_id, const MediaWidths& widths, bool* visible,
                       float default_width);
// The audio bar: play/pause, seek and volume of the one media player when it plays this attachment,
// else the file name; starting it stops whatever played before.
void render_audio_player(AppState& state, AttachmentMedia& media, uint64_t media_id, const std::string& file_name,
                         AudioPlayerState& audio, const char* id_prefix);
// The file card (name, size, "Open", "Save As") when the cache has an entry for the id; nothing
// otherwise. "Open" is disabled for a file type that can run code.
void render_file_card(AppState& state, AttachmentMedia& media, uint64_t media_id, const char* id_prefix);
// The cover of a picture that does not load by itself; a click allows it to load from now on.
void render_click_to_load(AppState& state, uint64_t media_id, const std::string& file_name);
// The spoiler cover of any kind of attachment; a click reveals it in every view.
void render_spoiler_cover(AppState& state, uint64_t media_id);
// The download bar of a media (received / declared bytes), or "[Downloading...]" while the size is
// not known. The channel view shows the percentage on the bar, the direct-message view no text.
void render_download_progress(AppState& state, AttachmentMedia& media, uint64_t media_id, bool percent_overlay);
// The loading box of a picture of unknown size (w x 0.75 w): the picture is asked for only while the
// box is on screen (and `may_request` is set), and `text` stands in its place; off screen an empty
// item keeps the space.
void render_loading_box(AppState& state, AttachmentMedia& media, NetworkClient& net, uint64_t media_id, float w,
                        const char* text, bool may_request = true);
// The red failure text of a kind: "[Failed to load media]", "[Video unavailable]", ...
const char* attachment_failure_text(AttachmentKind kind);

}  // namespace zenth::client
