// The thread view: the centre panel that shows one thread of a channel while a thread is open. A
// header (back, title, channel, archive mark, who is typing), the thread's messages in a scrolled,
// virtualised list, and the one-line composer with @-completion.
//
// The list lays out every loaded message from its cached (or once estimated) height and draws only
// the rows within 300 px of the visible band; the others are empty space. It keeps the message the
// reader looks at in place when an older page is put in front (an anchor row and its y from the
// previous frame), follows new messages while at the bottom, asks for older pages at the top through
// AppState::thread_load_older_requested (App sends the request) and centres a message that a
// notification asked for. The layout, the scroll decision, the menu entries, the completion and the
// composer's small rules are plain functions below; render() only walks their results.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;
class NetworkClient;
class ClientConfig;

// Height kept under the message list for the composer (pixels, not scaled: the composer is one line).
inline constexpr float THREAD_COMPOSER_HEIGHT = 55.0f;
// A gap of this many ms or more between two messages of one author starts a new group.
inline constexpr int64_t THREAD_GROUP_GAP_MS = 300000;
// Least time between two typing notices (ms).
inline constexpr int64_t THREAD_TYPING_INTERVAL_MS = 3000;
inline constexpr size_t THREAD_INPUT_BYTES = 4096;
// Permission bits that allow deleting other users' thread messages.
inline constexpr uint64_t THREAD_PERM_ADMINISTRATOR = 0x80000000ull;
inline constexpr uint64_t THREAD_PERM_DELETE_MESSAGES = 0x40ull;

// ---- Decisions of the view, as plain functions ----

// Whether a row continues the previous row's group: same author, not a reply, and less than
// THREAD_GROUP_GAP_MS after it. The first row never does.
bool thread_row_grouped(bool first, uint32_t prev_author_id, int64_t prev_timestamp, const ThreadMessageBroadcast& m);

// Where each row starts in the list's content (y from its top) and whether it is grouped; `heights`
// holds one height per message (item spacing included). A new group after the first row is preceded
// by `group_spacing` pixels.
struct ThreadLayout {
    std::vector<float> row_y;
    std::vector<bool> grouped;
    float total = 0;
};
ThreadLayout layout_thread_rows(const std::deque<ThreadMessageBroadcast>& messages, const std::vector<float>& heights,
                                float group_spacing);

// The first row whose bottom lies below `scroll_y` (the reader's top row); index -1 when none.
struct VisibleRow {
    int index = -1;
    float y = 0;
};
VisibleRow first_visible_row(const ThreadLayout& layout, const std::vector<float>& heights, float scroll_y);

// Height of the message region: what is left above the composer (all of it when archived).
float thread_list_height(float available_height, bool archived);

// The end-of-frame scroll decision of the list.
struct ThreadScrollInput {
    float scroll_y = 0;
    float scroll_max = 0;
    bool pending_bottom = false;  // scroll to the end once the list can scroll
    bool at_bottom = false;       // as measured at the start of the frame
    bool jumped = false;          // a row was centred this frame
    uint64_t anchor_id = 0;       // anchor recorded last frame
    float anchor_offset = 0;      // its y then
    float anchor_new_y = -1;      // its y this frame; -1 = not laid out
    uint64_t first_visible_id = 0;
    float first_visible_y = 0;
};
struct ThreadScrollOutcome {
    bool scroll_to_end = false;
    float set_scroll_y = -1;  // -1 = leave the scroll position alone
    bool pending_bottom = false;
    uint64_t anchor_id = 0;
    float anchor_offset = 0;
};
ThreadScrollOutcome decide_thread_scroll(const ThreadScrollInput& in);

// Entries of a message's "tmsg_ctx" menu beyond "Reply" and "Copy Text", which are always there.
struct ThreadMenuEntries {
    bool edit = false;
    bool remove = false;
};
ThreadMenuEntries thread_menu_entries(uint32_t own_user_id, uint64_t own_permissions, uint32_t edit_window_seconds,
                                      int64_t now_ms, const ThreadMessageBroadcast& m);

// Whether the message mentions the reader ("@" + own name anywhere, or "@everyone").
bool thread_mentions(const std::string& text, const std::string& own_username);

// The "@" word at the end of the composer's text and the names offered for it: "everyone" first
// when it fits, then the server's users but the own one whose names begin with what was typed.
struct ThreadMentionOffers {
    bool active = false;
    int at = 0;  // byte position of the "@"
    std::vector<std::string> names;
};
ThreadMentionOffers thread_mention_offers(const AppState& state, const std::string& text);
// The text after taking `name` for the "@" at `at`, and the cursor right after the added space.
struct ThreadMentionTaken {
    bool ok = false;
    std::string text;
    int cursor = 0;
};
ThreadMentionTaken take_thread_mention(const std::string& text, int at, const std::string& name);

// Whether a typing notice goes out this frame: the text's length changed and is not zero, the
// user lets others see typing, and the last notice is more than THREAD_TYPING_INTERVAL_MS old.
bool thread_typing_due(size_t length, size_t last_length, int64_t now_ms, int64_t last_sent_ms, bool enabled);

// The text without leading and trailing spaces, tabs, line feeds and carriage returns.
std::string trim_thread_text(const std::string& text);

// The reply line's quoted text: the first 77 bytes (whole characters) and "..." past 80 bytes.
std::string thread_reply_quote(const std::string& text);
// The composer banner's quoted text: the first 57 bytes (whole characters) and "..." past 60 bytes.
std::string thread_banner_quote(const std::string& text);

// Names of the users of a reaction that the state knows, joined by ", ".
std::string thread_reaction_names(const AppState& state, const MessageReaction& reaction);

class ThreadView {
public:
    ThreadView();

    void render(AppState& state, NetworkClient& net, ClientConfig& config);
    void render_header(AppState& state, NetworkClient& net);
    void render_messages(AppState& state, NetworkClient& net, ClientConfig& config);
    void render_composer(AppState& state, NetworkClient& net, const ClientConfig& config);
    void send_message(AppState& state, NetworkClient& net);
    void cancel_reply();
    static int input_callback(ImGuiInputTextCallbackData* data);

    // ---- list ----
    uint64_t last_thread_id = 0;
    bool pending_scroll_to_bottom = false;
    uint64_t anchor_message_id = 0;
    float anchor_offset = 0;
    bool editing = false;
    uint64_t editing_message_id = 0;
    char edit_buffer[THREAD_INPUT_BYTES] = {};
    uint64_t reply_target_id = 0;
    std::string reply_target_author;
    std::string reply_target_text;
    bool focus_input = false;

    // ---- composer ----
    char thread_input[THREAD_INPUT_BYTES] = {};
    int64_t last_typing_sent_ms = 0;
    size_t last_input_length = 0;
    std::vector<std::string> mention_suggestions;
    int mention_selected = 0;
    int pending_cursor = -1;
    bool replace_pending = false;  // the active field takes thread_input on its next callback
    bool tab_pressed = false;      // Tab reached the field this frame

    // Puts text on the clipboard (SDL's clipboard; tests replace it).
    std::function<void(const std::string&)> set_clipboard;
    // The user menu of an author name (right click), under the popup id "##ctx_tuser_<message id>";
    // none while empty.
    std::function<void(const std::string& popup_id, uint32_t user_id, const std::string& name, AppState&,
                       NetworkClient&, ClientConfig&)>
        user_menu;

private:
    void render_row(AppState& state, NetworkClient& net, ClientConfig& config, const ThreadMessageBroadcast& m,
                    bool grouped, float width);
    void render_reactions(AppState& state, NetworkClient& net, const ThreadMessageBroadcast& m);
    float row_height(AppState& state, const ThreadMessageBroadcast& m, bool grouped, float width, float font_size,
                     float time_width, float line_height, float spacing);
};

}  // namespace zenth::client
