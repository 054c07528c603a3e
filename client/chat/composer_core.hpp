// What the channel composer and the direct-message composer share: the editing state of their text
// box and the callback that carries out the program's requests to it, the formatting keys and menu
// items, the emoji button and picker, the resize handle, the posting gate, the reply bar, the "+"
// attachment's status line, the typing notice and the drafts' bookkeeping. MessageInput and DmInput
// derive from it and add only what each does alone (completion, edits, scheduling, polls and voice
// messages in a channel; sealing, the key line and the local copy in a conversation). Each owns its
// text buffer, since each has its own size; the core reaches it through the pointer it was given.
//
// The text lives in a fixed buffer that a multi-line Dear ImGui box edits in place. While the box
// has keyboard focus it keeps its own copy, so every change the program makes to a focused box is
// recorded as a request (replace, wrap, line break, cursor) and carried out through the composer's
// input callback: at once while the box is active (edit_active_box, before the box is drawn and
// after the keys and the send of the frame), so that what is typed in the next frame goes into the
// text as it now stands; otherwise by the always-called callback once the box is active again. Enter
// leaves the box active (BOX_ENTER_KEEPS_ACTIVE): after a send the user goes on typing into the
// emptied box. A request never leaves half of itself in the box: what would not fit is dropped whole.
//
// The buffer holds the text as the user wrote it, characters above U+FFFF included; the box
// reaches it through the seam of client/ui/text_box.hpp, so the buffer's size is a limit in bytes
// of real text, the bytes that are sent. The callback sees box text: the cursor, the selection and
// every position the composer keeps are converted to bytes of real text there.
#pragma once

#include <imgui.h>

#include "client/ui/text_box.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zenth::client {

class AppState;
class NetworkClient;

// The labels a composer gives its widgets: ids, so that two composers never share one, and the
// texts in which they differ.
struct ComposerLabels {
    const char* box;                  // the multi-line text box
    const char* attach_button;        // "+"
    const char* attach_tooltip;       // what "+" accepts
    const char* rules_button;         // "Read the Rules" of the posting gate
    const char* reply_bar;            // child window of the reply bar
    const char* cancel_reply;         // the reply bar's small "x" button
    const char* resize_handle;        // invisible button above the row
    const char* spoiler_toggle;       // "S" button shown while the next attachment is a spoiler
    const char* emoji_button;         // ":)" button (atlas not loaded, or no "smile" image)
    const char* emoji_image_button;   // image button with the atlas's "smile"
    const char* emoji_popup;          // the emoji picker
    const char* emoji_filter;         // the picker's search field
    const char* recent_emoji_scope;   // prefix of the id scope of each recent emoji
    const char* recent_emoji_button;  // image button of a recent emoji
};

class ComposerCore {
public:
    ComposerCore(const ComposerCore&) = delete;
    ComposerCore& operator=(const ComposerCore&) = delete;

    // The composer's text as the user wrote it (stand-ins restored), and the setter used for drafts,
    // edits and completions: writes the buffer directly (cut on a character boundary to what it
    // holds) and asks the focused box to take the text.
    std::string text() const;
    void set_text(const std::string& text);
    // Puts the prefix before and the suffix after the selection (around the cursor without one)
    // through the callback, and gives the box focus.
    void wrap_selection(const std::string& prefix, const std::string& suffix);
    // The "+" button: the desktop's file chooser, then upload_file with the spoiler mark. The status
    // line gives the error or "Uploading [spoiler ]<name>..."; the mark is spent only by an upload
    // that started.
    void attach_file(AppState& state, NetworkClient& net);

    // ---- members in declaration order ----
    float last_height = 0;
    bool focus_request = false;
    bool replace_pending = false;
    std::string replace_text;
    bool wrap_pending = false;
    std::string wrap_prefix, wrap_suffix;
    char emoji_filter[64] = {};
    bool focus_emoji_filter = false;
    std::string status_text;
    int64_t status_time_ms = 0;
    bool spoiler_next = false;
    int64_t last_typing_sent_ms = 0;
    uint64_t last_text_length = 0;
    int pending_cursor = -1;
    int cursor = 0;
    int last_active_frame = -1;
    bool newline_pending = false;
    int newline_start = 0, newline_end = 0;
    float user_height = 0;
    int selection_start = 0, selection_end = 0;
    // The drafts scope the buffer belongs to, and the draft last handed to the store, so the store
    // is written only when the text changed.
    std::string draft_scope;
    std::string last_stored_draft;
    // The desktop's file chooser: the chosen path, "" when cancelled (zenity; tests replace it).
    std::function<std::string()> choose_file;
    // Starts the upload of a file to where the composer posts: "" when started, else the error text.
    std::function<std::string(const std::string& path, AppState&, NetworkClient&, bool spoiler)> upload_file;

protected:
    // `buffer` (of `size` bytes) is a member of the derived composer, so it lives exactly as long
    // as the core that edits it; that is also why a composer is never copied.
    ComposerCore(char* buffer, int size, const ComposerLabels& labels);
    ~ComposerCore() = default;

    // The box's callback ran in this frame or the previous one.
    bool is_active() const;
    // The work of the always-called input callback (each composer's static callback finds its own
    // object and hands the data here): carries out the first pending request (line break, wrap,
    // replace), else saves the cursor and selection and applies a pending cursor. Returns 0.
    int apply_box_requests(ImGuiInputTextCallbackData* data);
    // Carries out the pending requests now when the box is active (see the top of this file).
    void carry_out_requests();
    // Writes `next` into the buffer, asks the focused box to take it and puts the cursor at `at`.
    void put_text(const std::string& next, int at);
    // Inserts text at the saved cursor when the result fits (at most buffer size - 2 bytes); true
    // when inserted.
    bool insert_at_cursor(const std::string& inserted);
    // Ctrl+B / Ctrl+I / Ctrl+U while the box is active and Shift is not held (with key repeat; read
    // by scancode, as 1.86 names no letter keys but A/C/V/X/Y/Z).
    void handle_formatting_keys();
    // A loaded draft: in the box, remembered as stored, and not counted as typing.
    void load_draft(const std::string& draft);
    // The box starts over after a send: empty, focused, with no typing notice pending.
    void clear_box();
    // TypingRequest for the channel or conversation when the text's length changed, is not zero,
    // the user lets others see typing and the last notice is more than 3000 ms old.
    void send_typing_notice(AppState& state, NetworkClient& net, uint32_t channel_id, uint64_t conversation_id);

    // ---- pieces of the drawing ----
    // The server's posting rules block the composer: their text and, until the rules are accepted,
    // "Read the Rules". True (with last_height recorded) when drawn; the composer draws nothing else.
    bool render_posting_gate(AppState& state);
    // "Replying to @author:" and the quoted text on the input-bar colour; true when its "x" was
    // pressed (the caller clears its reply target).
    bool render_reply_bar(AppState& state, const std::string& author, const std::string& text);
    // Where the row of "+", the box and the buttons after it stands: buttons are bottom-aligned
    // with the box, which starts at y0 and is `height` high.
    struct Row {
        float y0 = 0;
        float height = 0;
        float frame_height = 0;
    };
    // The resize handle above the row (dragging sets user_height within [frame height, 35 % of the
    // window], a double click returns to the automatic height), then the row's start: "+" (which
    // runs attach_file) and, while the next attachment is a spoiler, the "S" button that clears the
    // mark. The cursor is left where the box goes.
    Row begin_row(AppState& state, NetworkClient& net);
    // Focus when asked, the requests still pending, then the box itself with the composer's callback
    // and the composer (its own type, which the callback casts back to) as user data; true when Enter
    // was pressed in it (the box stays active). The box is the last item drawn, so the caller may ask
    // about it (hovered, rectangle) afterwards.
    bool render_box(const Row& row, float width, ImGuiInputTextFlags flags, ImGuiInputTextCallback callback,
                    void* composer);
    // The next button of the row, on the same line and bottom-aligned.
    static void next_in_row(const Row& row);
    // Enter from the box: with Shift the saved selection (or the cursor) becomes a line break
    // through the callback and false is returned; without, true (the text is to be sent).
    bool enter_sends();
    // The items every tools menu starts with: "Formatting" and its wraps, the "Chat Effects"
    // prefixes, a separator and "Spoiler next attachment".
    void render_formatting_items();
    // The emoji button (disabled while the atlas is not loaded) and the picker it opens; a chosen
    // emoji goes in at the cursor as ":name:" and onto the recent list.
    void render_emoji_button(AppState& state);

private:
    void render_resize_handle(AppState& state);
    void render_emoji_picker(AppState& state);
    bool has_request() const;
    static int requests_callback(ImGuiInputTextCallbackData* data);

    char* const box_;
    const int box_size_;
    const ComposerLabels labels_;
    ImGuiID box_id_ = 0;  // the text box's Dear ImGui id, known once it is drawn
};

// The path chosen in zenity's file chooser (an argument vector, no shell), cut to 1023 bytes;
// "" when cancelled or when zenity is missing.
std::string choose_attachment_path();
// The status line after "+": the error, else "Uploading [spoiler ]<last path component>...".
std::string attach_status_text(const std::string& path, const std::string& error, bool spoiler);
// The reply bar's quoted preview: cut to 57 bytes and "..." when longer than 60 bytes.
std::string reply_bar_preview(const std::string& text);
// Height of the text box for a buffer (lines capped at 5), font size, frame padding y, user height,
// frame height and viewport height.
float composer_box_height(const char* buffer, float font_size, float frame_padding_y, float user_height,
                          float frame_height, float viewport_height);

}  // namespace zenth::client
