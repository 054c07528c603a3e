// The direct-message side of the centre column: the open conversation (header, key-change banner,
// call button and bars, the virtualised message list with its rows, typing line and jump-to-bottom
// overlay) and the saved-notes page, "Saved Messages", a private notebook kept only in the local
// history database and never sent to the server.
//
// The list lays out only rows within 300 px of the visible band; every other row is a spacer of its
// measured (or once estimated) height, cached per message by AppState. It keeps the reading position
// while rows above change height or an older page is put in front (an anchor row and its y from the
// previous frame), follows new messages while at the bottom, and asks for the next older page of the
// local history through AppState::dm_load_older_requested, which the application serves. Rows are in
// dm_row.cpp, the call button and bars in dm_calls.cpp; the decisions are plain functions below.
#pragma once

#include <imgui.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/chat/attachment_widgets.hpp"
#include "client/chat/dm_message.hpp"
#include "client/state/state_records.hpp"

namespace zenth::client {

class AppState;
class AttachmentMedia;
class ClientConfig;
class DmHistory;
class NetworkClient;
class VoiceClient;

// Most notes the page loads: the newest ones, shown oldest first.
inline constexpr int SAVED_NOTES_SHOWN = 200;

// Loads the newest notes into AppState::saved_notes once per AppState (a session reset loads again).
void load_saved_notes(AppState& state, DmHistory& history);
// Stores a note and appends it to the list. A note the database did not take is not shown as saved:
// the list is left alone, a toast says so, and the result is false (the caller keeps the text).
bool save_note(AppState& state, DmHistory& history, const std::string& text, int64_t timestamp);
// Deletes the note at `index` from the database and the list; on a database failure the note stays,
// a toast says so, and the result is false.
bool delete_saved_note(AppState& state, DmHistory& history, size_t index);

// ---- Decisions of the conversation view ----

inline constexpr int64_t DM_GROUP_GAP_MS = 300000;  // 5 minutes or more start a new group
inline constexpr float DM_ROW_OVERSCAN = 300.0f;    // px laid out above and below the visible band

// A message continues the previous one's group: same sender, not a reply, and less than 5 minutes
// after it. The first message of the list never continues.
bool dm_continues_group(bool first, uint32_t prev_sender_id, int64_t prev_timestamp, const DmMessage& m);
// "@" and the member names joined with ", "; "@" alone for an unknown conversation.
std::string dm_header_text(const AppState& state, uint64_t conversation_id);
const DmConversation* find_dm_conversation(const AppState& state, uint64_t conversation_id);

enum class KeyBannerKind { ChangedUnverified, ChangedVerified, Verified, NotVerified };
struct KeyBannerEntry {
    uint32_t user_id = 0;
    std::string name;
    KeyBannerKind kind = KeyBannerKind::NotVerified;
    bool operator==(const KeyBannerEntry&) const = default;
};
// The banner lines of the open conversation, one per other member with a pin, in member order:
// nothing unless adv_pin_dm_keys; a pending new key always shows; the verified state only in a
// one-to-one conversation with advanced_security on.
std::vector<KeyBannerEntry> key_banner_entries(const AppState& state);

// The quoted reply line: longer than 80 bytes is cut to 77 (on a character boundary) and "...".
std::string dm_reply_quote(const std::string& reply_text);
// "Reply" keeps the content without its effect prefix; longer than 100 bytes: 97 bytes and "...".
std::string dm_reply_target(const std::string& content);
// "Reply" on a message: the composer's reply target, its author and quote. A message the server has
// not acknowledged (id 0) leaves no target, author or quote at all.
void set_dm_reply_target(AppState& state, const DmMessage& m);
// The receipt under the newest own message: "" (not this message, or nobody read it), "Seen" (one-
// to-one or unknown conversation) or "Seen by " and the member names in a group.
std::string dm_seen_text(const AppState& state, const DmMessage& m, uint64_t newest_own_id);
// "Delivered" is shown: an own message with an encrypted attachment every recipient has opened.
bool dm_delivered(const AppState& state, const DmMessage& m);
// The tooltip of a custom emoji in the reaction picker, ":name:".
std::string dm_custom_emoji_tooltip(const std::string& name);

// A picture's width while it is dragged: the current width plus the mouse movement, at least 50 and
// at most the available width minus 10.
float dm_drag_width(float current, float delta_x, float available_width);

// Whether a row from `top` to `bottom` was in view in a list showing `view_top` to `view_bottom`
// (the same coordinates): at least one line of it (`line_height`), or the whole of a shorter row,
// lies inside the view. A row that only peeks in at an edge by a few pixels was not shown.
bool dm_row_in_view(float top, float bottom, float view_top, float view_bottom, float line_height);

// Height estimate of a row that was never measured (see the view's rules).
struct DmRowMetrics {
    float width = 0;          // list width
    float time_width = 0;     // width of "[12:34] "
    float item_spacing = 0;
    float line_height = 0;    // with spacing
    float media_estimate = 0; // window_width x media_scale x 0.75
    float scale = 1;
};
float dm_row_estimate(const DmRowMetrics& metrics, const DmMessage& m, bool new_group,
                      const std::function<float(const std::string&, float)>& text_height,
                      const std::string& display_text);

// ---- Direct-message threads (dm_thread_panel.cpp) ----

inline constexpr size_t DM_THREAD_INPUT_BYTES = 2048;
inline constexpr float DM_THREAD_PANEL_WIDTH = 300.0f;  // scaled; the main window leaves 310 for it

// Whether the conversation view asks for the open conversation's thread list this frame: a
// conversation with messages is open and it is not the one whose list was asked for last. A list
// answer replaces the threads of every conversation, so the list of each conversation is asked for
// when it is opened, whether or not some other list is held.
bool dm_thread_list_due(const AppState& state, bool has_messages);

enum class DmThreadSend {
    Sent,        // sealed, sent, and a local copy appended
    Nothing,     // empty text or no thread conversation: nothing happens, the text stays
    NoKey,       // the conversation key is not known yet: nothing sent, the text stays
    SealFailed,  // sealing failed: nothing sent, the text stays
};
// Seals `text` with the open thread's conversation key under the direct-message associated data of
// that conversation and the own user, sends it into the open thread and appends the local copy
// (message id 0, the own name, the current time) that the server's copy later replaces.
DmThreadSend send_dm_thread_message(AppState& state, NetworkClient& net, const std::string& text);

// ---- Calls ----
enum class CallBar { Hidden, Incoming, Calling, InCall };
CallBar dm_call_bar(const DmCallState& call, uint64_t open_dm_id);
// "In call  m:ss" for whole seconds since the ring.
std::string in_call_text(int64_t elapsed_seconds);
// Busy: in a voice channel (a voice token) or in a call.
bool dm_call_busy(const AppState& state);
const char* dm_call_busy_tooltip(const AppState& state);
struct VoiceControl {
    enum Kind { Text, Button } kind = Button;
    const char* label = "";
    bool talking_colour = false;  // (0.2, 0.6, 0.2)
    bool danger_colour = false;   // theme danger_button
    int click = 0;                // 0 nothing, 1 mute, 2 unmute
    bool operator==(const VoiceControl& o) const {
        return kind == o.kind && std::string(label) == o.label && talking_colour == o.talking_colour &&
               danger_colour == o.danger_colour && click == o.click;
    }
};
VoiceControl voice_mode_control(int voice_mode, int ptt_key, bool muted, bool transmitting);

// The voice client's flags the call bar reads and toggles.
struct CallVoiceFlags {
    std::atomic<bool>* muted = nullptr;
    std::atomic<bool>* deafened = nullptr;
    std::atomic<bool>* transmitting = nullptr;
};

class DmPanel {
public:
    DmPanel();

    // One frame of the open conversation, drawn inside the main window's "##DmMessages" child.
    void render(AppState& state, NetworkClient& net, ClientConfig& config, VoiceClient& voice);
    void render(AppState& state, NetworkClient& net, ClientConfig& config, const CallVoiceFlags& voice);
    // The saved-notes page, drawn inside the main window's "##SavedMessages" child.
    void render_saved_notes(AppState& state, DmHistory& history);
    // The side panel of the open direct-message thread, drawn by the main window on the line of the
    // conversation area while a thread is open (dm_thread_panel.cpp).
    void render_thread_panel(AppState& state, NetworkClient& net);
    // The "Create DM Thread" popup of a row's "Create Thread" item, and the thread-list request of
    // the open conversation: the end of the conversation view's frame.
    void render_create_thread_popup(AppState& state, NetworkClient& net);
    void request_thread_list(AppState& state, NetworkClient& net);

    // One row (dm_row.cpp); `continues` = it continues the previous message's group.
    void render_row(AppState& state, NetworkClient& net, ClientConfig& config, const DmMessage& m, bool continues,
                    const BasicMessageView* view, uint64_t newest_own_id, int gif_ms);
    // The "Call" button with its popup, and the bars of the open conversation's call (dm_calls.cpp).
    void render_call_button(AppState& state, NetworkClient& net, ClientConfig& config);
    void render_call_bars(AppState& state, NetworkClient& net, ClientConfig& config, const CallVoiceFlags& voice);

    // ---- state kept between frames ----
    uint64_t anchor_message_id = 0;  // first visible message at the end of the previous frame
    float anchor_offset_y = 0;       // its top y (content coordinates of the list)
    uint64_t shown_conversation_id = 0;
    MediaWidths media_widths;
    uint32_t start_ticks = 0;
    bool ticks_started = false;
    AudioPlayerState audio_state;
    uint64_t react_message_id = 0;
    uint64_t react_conversation_id = 0;
    bool open_react_picker = false;
    char note_input[4096] = {};
    // The thread panel's input; it keeps its text across threads and conversations until it is sent.
    char thread_input[DM_THREAD_INPUT_BYTES] = {};
    bool confirm_call_pending = false;
    // The oldest loaded message (sender and time) seen by the last frame: a change means a page was just
    // put in front, and that frame does not ask for another one.
    uint64_t oldest_seen_key = 0;

    // Where attachments are read; without one every attachment counts as unknown.
    AttachmentMedia* media = nullptr;
    // Millisecond tick source (SDL_GetTicks); tests set it.
    std::function<uint32_t()> ticks;
    // Puts text on the clipboard (SDL's clipboard; tests replace it).
    std::function<void(const std::string&)> set_clipboard;
    // The user menu of a sender name (right click) under the popup id "##ctx_dm_<sender id>"; none
    // while it is empty.
    std::function<void(const std::string& popup_id, uint32_t user_id, const std::string& name, AppState&,
                       NetworkClient&, ClientConfig&)>
        user_menu;
    // Saves the settings after "Don't ask again" (ClientConfig::save; tests replace it).
    std::function<void(ClientConfig&)> save_config;
    // Told of every row drawn in full with its top y in the list's content coordinates (tests and
    // benchmarks watch the layout through it); none while it is empty.
    std::function<void(const DmMessage&, float top_y)> row_drawn;

private:
    void render_key_banner(AppState& state);
    void render_list(AppState& state, NetworkClient& net, ClientConfig& config);
    void render_attachments(AppState& state, NetworkClient& net, ClientConfig& config, const DmMessage& m, int gif_ms);
    void render_reactions(AppState& state, NetworkClient& net, const DmMessage& m);
    void render_react_picker(AppState& state, NetworkClient& net, const DmMessage& m);
};

}  // namespace zenth::client
