// The channel message view: the scrolled, virtualised list of the current channel's messages in
// the centre of the main window, with its rows (message_row.cpp), embed cards (embed_card.cpp) and
// signature badges (signature_badge.cpp).
//
// Only rows within 300 px of the visible band are laid out; every other row is a spacer of its
// measured (or once estimated) height, both cached in the message's MessageView. The list keeps the
// reading position while rows above change height or an older page is prepended (an anchor row
// and its y from the previous frame), follows new messages while at the bottom, asks for older
// history at the top through AppState::load_older_requested (the update step sends the request; the
// panel never sends it), and scrolls to the unread divider or to a requested message.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/chat/attachment_widgets.hpp"
#include "client/chat/viewer_media.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;
class NetworkClient;
class ClientConfig;
struct MessageView;
struct AttachmentPlayer;

// Per-frame state that the list hands to every row; built on the stack at the start of a frame.
struct MessageRowContext {
    int32_t anim_ms = 0;           // animation clock of pictures, ms (ticks since start x gif_speed)
    uint32_t prev_author_id = 0;   // author of the previous row
    int64_t prev_timestamp = 0;    // timestamp (ms) of the previous row
    int64_t now_ms = 0;            // wall clock of this frame: base of "Today" and "Yesterday"
    float avail_width = 0;         // layout width; key of the height caches
    float font_size = 0;           // second key of the height caches
    float visible_top = 0;         // scroll y: top of the visible band in content space
    float visible_bottom = 0;      // scroll y + list height
    float item_spacing_y = 0;
    float anchor_y = -1;           // y where the anchor row starts this frame; -1 = not seen
    uint64_t new_anchor_id = 0;    // first drawn row whose bottom lies below visible_top
    float new_anchor_y = 0;
    bool scrolled = false;         // a scroll request was issued this frame
    uint64_t unread_marker_id = 0; // read position of the channel when it was opened
    bool unread_divider_drawn = false;
    bool first_row = true;
    // The row that scrolled itself into view this frame (divider or message jump) and where it
    // starts: it becomes the anchor, so that rows above it whose estimates are replaced by measured
    // heights next frame do not move it away from where the jump put it.
    uint64_t jumped_row_id = 0;
    float jumped_row_y = 0;
    std::function<float(const TextMessageBroadcast&, bool continuation)> estimate_row;
};

// ---- Decisions of the list and the rows, as plain functions ----

inline constexpr int64_t GROUP_GAP_MS = 300000;  // a gap of 5 minutes or more starts a new group
inline constexpr float ROW_OVERSCAN = 300.0f;    // px laid out above and below the visible band

// Whether the row shows the author line (starts a new group): not the same author as the previous
// row, a reply, a forward, a webhook message, or 5 minutes or more after the previous row.
bool starts_new_group(uint32_t prev_author_id, int64_t prev_timestamp, const TextMessageBroadcast& message);
// The continuation flag of the row estimate: the group rule without its forward test.
bool estimate_as_continuation(uint32_t prev_author_id, int64_t prev_timestamp, const TextMessageBroadcast& message);
// The day separator above a row: its label when the row is the first loaded one (no previous row)
// or falls on another local calendar day than the previous row, else none. The label is "Today"
// or "Yesterday" relative to now's local day, otherwise like "Wednesday, 16 December 2026". A row
// whose time cannot be converted to local time gets no separator.
std::optional<std::string> day_separator_label(std::optional<int64_t> prev_ts_ms, int64_t ts_ms, int64_t now_ms);
// Height of a day separator in the list (without the item spacing after it): one text line plus
// padding above and below.
float day_separator_height(float line_height, float scale);
// Whether a row at content y with that height is laid out (within the overscan of the band).
bool row_in_band(float y, float height, float visible_top, float visible_bottom);
// The list counts as at the bottom when it cannot scroll or is less than 40 px from the end.
bool list_at_bottom(float scroll_y, float scroll_max_y);
// "Jump to bottom v", or "1 new message v" / "N new messages v".
std::string jump_button_label(uint32_t new_below);
// The author's colour: hash of the name's bytes (signed, h = h x 31 + b, wrapping) mod 360 as hue,
// saturation 0.6, value 0.9.
ImVec4 author_colour(const std::string& name);
// A reply preview longer than 80 bytes is cut to 77 bytes and "...".
std::string reply_preview_line(const std::string& preview);
// "-> Forwarded from #general - @alice", "-> Forwarded from another channel".
std::string forwarded_line(const std::string& channel_name, const std::string& forwarded_author);
// Local time "%H:%M" ("??:??" when it cannot be converted), and "%Y-%m-%d %H:%M:%S" ("" for 0).
std::string format_time_hm(int64_t ms);
std::string format_datetime(int64_t ms);
// Tooltip of the "(edited)" mark: "Sent: ...\nEdited: ..." or "Sent: ..." (empty when neither).
std::string edited_tooltip(int64_t sent_ms, int64_t edited_ms);
// The local nickname for a user name (settings "nickname_<name>"), "" when none.
std::string nickname_for(const ClientConfig& config, const std::string& username);

// Embed cards: width clamp(content width - 16, 100, 420), bar colour (0 = (88, 101, 242)), and the
// placement of each field: whether it starts a new row and its column (0..2).
float embed_card_width(float content_width);
ImU32 embed_bar_colour(uint32_t rgb);
struct EmbedFieldSlot {
    bool new_row = false;
    int column = 0;
    bool operator==(const EmbedFieldSlot&) const = default;
};
std::vector<EmbedFieldSlot> layout_embed_fields(const std::vector<EmbedField>& fields);

// Attachments of channel rows: the direct-message table, except that a video not yet downloaded
// shows its thumbnail when it may load by itself and the thumbnail decoded.
AttachmentDraw channel_attachment_draw(AttachmentKind kind, int media_state, bool spoiler_hidden, bool may_autoload,
                                       bool thumbnail_usable);
// A dragged picture's width: the drawn width plus the mouse movement, at least 150, at most the
// available width minus 10.
float channel_drag_width(float drawn_width, float delta_x, float available_width);
// "m:ss/m:ss" of the inline video bar.
std::string video_time_text(float position_seconds, double duration_seconds);
// The mouse is over the bottom 30 px of a video frame, where its bar lies.
bool in_video_bar_zone(ImVec2 mouse, ImVec2 frame_min, ImVec2 frame_max);
// The card of one link preview: its height (100 at least with a picture, else 80) and the width
// of its text column's wrap.
struct LinkPreviewCardSize {
    float width = 0, height = 0;
    float picture_width = 0, picture_height = 0;  // 0 without picture room
};
LinkPreviewCardSize link_preview_card_size(float available_width, bool picture_room, float scale);
// Starts the desktop's URL opener (xdg-open found in PATH, never the working folder) with the
// address as its one argument and no shell; only http:// and https:// addresses. Ended openers are
// reaped at the next call.
void open_in_browser(const std::string& url);

class MessagePanel {
public:
    MessagePanel();

    void render(AppState& state, NetworkClient& net, ClientConfig& config);
    void render_message(AppState& state, NetworkClient& net, ClientConfig& config, const TextMessageBroadcast& message,
                        MessageRowContext& ctx);
    void render_embeds(AppState& state, const TextMessageBroadcast& message);
    void render_signature_badge(AppState& state, const TextMessageBroadcast& message, bool row_hovered);
    // The row height estimate with this frame's layout values (see MessageRowContext::estimate_row).
    static float estimate_row_height(AppState& state, const TextMessageBroadcast& message, bool continuation,
                                     float width, float prefix_width, float item_spacing_y, float line_height);

    // ---- state kept between frames ----
    uint32_t start_ticks = 0;  // tick of the first render: base of the animation clock
    bool started = false;
    uint64_t anchor_message_id = 0;  // first row reaching below the top of the band last frame
    float anchor_y = 0;              // content y at which that row started last frame
    uint32_t last_channel_id = 0;
    uint64_t oldest_seen_id = 0;     // oldest loaded message of the channel last frame

    // Millisecond tick source (SDL_GetTicks); tests set it.
    std::function<uint32_t()> ticks;

    // Parts of the channel view that other panels draw into this one. Each is optional: an empty
    // one draws nothing. The header stands above the list; the row hooks are called for every fully
    // drawn row in this order after its text (menu, poll, reactions, attachments, link previews);
    // overlays come after the list window has been closed.
    struct Hooks {
        std::function<void(AppState&, NetworkClient&, ClientConfig&)> header;
        std::function<void(AppState&, NetworkClient&, ClientConfig&, const TextMessageBroadcast&)> message_menu;
        std::function<void(AppState&, NetworkClient&, const TextMessageBroadcast&)> poll;
        std::function<void(AppState&, NetworkClient&, ClientConfig&, const TextMessageBroadcast&)> reactions;
        std::function<void(AppState&, NetworkClient&, ClientConfig&, const TextMessageBroadcast&, MessageRowContext&)>
            attachments;
        std::function<void(AppState&, NetworkClient&, const TextMessageBroadcast&, const MessageView&)> link_previews;
        std::function<void(AppState&, NetworkClient&, ClientConfig&)> overlays;
        // The user menu of an author name (right click), popup id "##ctx_user_<message id>".
        std::function<void(const std::string& popup_id, uint32_t user_id, const std::string& name, AppState&,
                           NetworkClient&, ClientConfig&)>
            user_menu;
    } hooks;

    // ---- Message actions (message_actions.hpp) ----
    void render_header(AppState& state, NetworkClient& net);
    void render_message_menu(AppState& state, NetworkClient& net, ClientConfig& config, const TextMessageBroadcast& m);
    void render_reactions(AppState& state, NetworkClient& net, ClientConfig& config, const TextMessageBroadcast& m);
    void render_poll(AppState& state, NetworkClient& net, const TextMessageBroadcast& m);
    void render_overlays(AppState& state, NetworkClient& net);

    // Header: the search box (kept between openings), the popup request and the pinned window.
    char search_input[256] = {};
    bool open_search_request = false;
    bool search_focus_request = false;  // the search box takes the keyboard when the popup opens
    bool pinned_window_open = false;
    // The message whose emoji picker is open or asked for (0 = none), and whether the popup still
    // has to be opened for it.
    uint64_t emoji_picker_message_id = 0;
    bool emoji_picker_pending = false;
    // The forward dialog's message, filled by the menu's "Forward".
    bool forward_open_request = false;
    uint64_t forward_message_id = 0;
    uint32_t forward_channel_id = 0;
    std::string forward_author;
    std::string forward_text;
    std::vector<uint64_t> forward_media_ids;
    bool forward_silent = false;
    // The full-window viewer: its media (0 = closed) and whether this is its first drawing.
    uint64_t viewer_media_id = 0;
    bool viewer_just_opened = false;
    // Where the viewer reads pictures and the player; nothing shown while it is null.
    ViewerMediaSource* viewer_media = nullptr;
    // Puts text on the clipboard (SDL's clipboard; tests replace it).
    std::function<void(const std::string&)> set_clipboard;

    // ---- Attachments and link previews (message_attachments.cpp, link_previews.cpp) ----
    // Every attachment of the message in list order, by kind and media state; pictures are asked
    // for only while their box is on screen.
    void render_attachments(AppState& state, NetworkClient& net, ClientConfig& config, const TextMessageBroadcast& m,
                            MessageRowContext& ctx);
    // The preview cards of the message's links (one request per address, shared by every message).
    void render_link_previews(AppState& state, NetworkClient& net, const TextMessageBroadcast& m,
                              const MessageView& view);

    // Where the rows read media; attachments draw nothing while it is null.
    AttachmentMedia* media = nullptr;
    MediaWidths media_widths;                      // widths chosen by dragging, for the panel's life
    std::unordered_set<uint64_t> animating_gifs;   // animated pictures under the mouse
    struct VideoThumbnail {
        ImTextureID texture = nullptr;  // null when decoding failed
        int width = 0, height = 0;
    };
    // Thumbnails of video attachments, each decoded once; entries are never removed.
    std::unordered_map<uint64_t, VideoThumbnail> video_thumbnails;
    float video_seek_seconds = 0;  // the inline seek slider's value
    bool video_seeking = false;    // a slider of the inline video bar is held
    float video_volume = 1.0f;
    AudioPlayerState audio_state;  // shared by every audio attachment of the channel view
    // Opens a clicked preview's address in the desktop's browser (xdg-open with the address as its
    // one argument, no shell); tests replace it.
    std::function<void(const std::string& url)> open_url;

    // The parts of render_attachments (message_attachments.cpp).
    void render_video_thumbnail(AppState& state, NetworkClient& net, const MessageAttachment& a, float default_width);
    void render_picture(AppState& state, ClientConfig& config, uint64_t media_id, int anim_ms, float default_width);
    void render_video_frame(AppState& state, const MessageAttachment& a, float default_width);
    void render_video_bar(AppState& state, const AttachmentPlayer& player, uint64_t media_id, ImVec2 min, ImVec2 max,
                          bool playing);

private:
    void render_spoiler_gate(AppState& state, uint32_t channel_id);
    void render_empty_channel(AppState& state);
    void render_ephemeral_replies(AppState& state, uint32_t channel_id);
    void render_jump_button(AppState& state, ImVec2 list_min, ImVec2 list_max, float scroll_y, float scroll_max);
};

// Installs the attachment and link-preview row hooks of the panel.
void install_message_media(MessagePanel& panel);

}  // namespace zenth::client
