// The channel composer: the text box under the message list of the selected channel.
//
// It keeps one unsent text per channel through the drafts store, blocks posting while the user is
// muted, timed out or kept out by the server's posting rules, shows the edit and reply bars and the
// slow-mode notice, sizes itself to its text, offers the formatting keys, chat-effect prefixes,
// completion, scheduling, tells others that the user is typing, and hands the text to send() when
// Enter is pressed. MainWindow owns one and calls render() once per frame inside its "##Input" child.
//
// The text lives in a fixed buffer that a multi-line Dear ImGui box edits in place. While the box
// has keyboard focus it keeps its own copy, so every change the program makes to a focused box is
// recorded as a request (replace, wrap, line break, cursor) and carried out by the always-called
// input callback in the next frame.
//
// Dear ImGui 1.86 keeps text as 16-bit characters: a character above U+FFFF inside the box would
// come back as U+FFFD. Such characters therefore never enter the buffer: each one is replaced by a
// private-use stand-in from the composer's AstralMap on the way in (drafts, edits, completions) and
// restored on the way out (sending, scheduling, drafts), so the user's emoji survive untouched.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/chat/gif_picker.hpp"
#include "client/voice/voice_message_recorder.hpp"

namespace zenth::client {

class AppState;
class NetworkClient;

// Reversible stand-ins for code points the 16-bit text box cannot hold.
class AstralMap {
public:
    // First stand-in code point; MAX_ENTRIES stand-ins follow it (inside the BMP private-use area).
    static constexpr char32_t BASE = 0xF000;
    static constexpr size_t MAX_ENTRIES = 0x700;

    // UTF-8 for the box: every code point above U+FFFF, and every code point that happens to lie in
    // the stand-in range, becomes its stand-in. Invalid UTF-8 bytes become U+FFFD. When the table
    // is full a further new character becomes U+FFFD (and one "[Composer]" line says so).
    std::string to_box(const std::string& text);
    // The stand-ins of to_box put back; other text unchanged.
    std::string from_box(const std::string& text) const;

private:
    std::vector<char32_t> originals_;
};

class MessageInput {
public:
    static constexpr int BUFFER_SIZE = 4096;

    MessageInput();

    void render(AppState& state, NetworkClient& net);
    static int input_callback(ImGuiInputTextCallbackData* data);
    void wrap_selection(const std::string& prefix, const std::string& suffix);
    void begin_edit(AppState& state, uint64_t message_id, const std::string& text);
    void cancel_edit(AppState& state);
    // Acts on the composer's text as Enter does (edit, local effect, server command or message).
    void send(AppState& state, NetworkClient& net);
    void send_gif(AppState& state, NetworkClient& net, uint64_t media_id);
    void render_schedule_picker(AppState& state, NetworkClient& net);
    void render_scheduled_list(AppState& state, NetworkClient& net);
    // Schedules the composer's text for now + minutes; false (nothing sent, text kept) when an
    // encrypted channel's key is missing or sealing fails, or the composer is empty.
    bool schedule_text(AppState& state, NetworkClient& net, uint32_t minutes);

    // Attachments and voice messages (composer_attachments.cpp).
    // The "+" button: the desktop's file chooser, then the upload of the chosen file.
    void attach_file(AppState& state, NetworkClient& net);
    // Every frame, drawn or not (App's update calls it too: an unfocused window draws nothing, and
    // the capture queue would grow until the next drawn frame): drains the recorder, and offers a
    // recording that ended itself at its limit for preview.
    void update_recording();
    // Step 6 of render: the recorder's frame, then the recording bar or the preview bar in place of
    // the composer; true when one of them was drawn.
    bool render_voice_bars(AppState& state, NetworkClient& net);
    void start_preview();
    void feed_preview();
    void stop_preview();
    // "Send##prev": the WAV goes to the upload service as "voice_message.wav"; nothing for an empty one.
    void send_voice_message(AppState& state, NetworkClient& net);

    // The "Create Poll" window (poll_creation.cpp): opening empties its fields.
    void open_poll_window();
    void render_poll_window(AppState& state, NetworkClient& net);

    // The composer's text as the user wrote it (stand-ins restored), and the setter used for drafts,
    // edits and completions: writes the buffer directly and asks the focused box to take the text.
    std::string text() const;
    void set_text(const std::string& text);
    // Hands the text on screen to the drafts store (the saved text while an edit is shown); the
    // composer does this every frame it changed, so the text on screen survives a shutdown.
    void store_draft(AppState& state);

    // Typing notice step of one frame (public for tests).
    void typing_step(AppState& state, NetworkClient& net);
    // The channel-switch and edit-request steps of one frame (public for tests).
    void sync_channel(AppState& state);

    // Completion step: finds the trigger and rebuilds the offers from the buffer.
    void update_completion(AppState& state);
    // Takes offer `index`: the typed word is replaced (see composer_completion.hpp).
    void take_completion(int index);

    // ---- members in declaration order ----
    float last_height = 0;
    char buffer[BUFFER_SIZE] = {};
    bool focus_request = false;
    bool replace_pending = false;
    std::string replace_text;
    uint32_t draft_channel_id = 0;
    std::string draft_scope;
    std::string saved_text;
    bool wrap_pending = false;
    std::string wrap_prefix, wrap_suffix;
    char emoji_filter[64] = {};
    bool focus_emoji_filter = false;
    std::string status_text;
    int64_t status_time_ms = 0;
    bool spoiler_next = false;
    int64_t last_typing_sent_ms = 0;
    uint64_t last_text_length = 0;
    bool completion_open = false;
    int completion_selected = 0;
    int completion_start = 0;
    char completion_trigger = 0;
    std::vector<std::string> completion_names;
    std::vector<std::string> completion_hints;
    int pending_cursor = -1;
    int cursor = 0;
    int last_active_frame = -1;
    bool newline_pending = false;
    int newline_start = 0, newline_end = 0;
    float user_height = 0;
    int selection_start = 0, selection_end = 0;
    bool schedule_popup_request = false;
    // The draft last handed to the store, so the store is written only when the text changed.
    std::string last_stored_draft;
    // Tab reached the box this frame (its completion callback ran).
    bool tab_pressed = false;
    // The buffer as it stood before this frame's Escape (the 1.86 box reverts its text on Escape).
    std::string text_before_escape;
    AstralMap astral;
    // "Create Poll" window.
    bool poll_open = false;
    char poll_question[256] = {};
    char poll_options[10][128] = {};
    int poll_option_count = 2;
    bool poll_anonymous = false;
    bool poll_multiple = false;
    int poll_duration_index = 0;
    GifPicker gif_picker;
    VoiceMessageRecorder recorder;
    bool preview_open = false;  // the preview bar replaces the composer
    AudioDevice preview_device; // playback of the preview, closed when not playing
    bool preview_playing = false;
    uint64_t preview_position = 0;  // index of the next sample of recorder.samples to queue
    // The desktop's file chooser: the chosen path, "" when cancelled (zenity; tests replace it).
    std::function<std::string()> choose_file;
    // Starts the upload of a file, or of bytes held in memory, to the current channel: "" when
    // started, else the error text.
    std::function<std::string(const std::string& path, AppState&, NetworkClient&, bool spoiler)> upload_file;
    std::function<std::string(const std::string& file_name, const std::string& mime_type, std::vector<uint8_t> bytes,
                              AppState&, NetworkClient&)>
        upload_bytes;
    // The X clipboard's image for Ctrl+V: whether one is offered, and its PNG bytes (empty when none);
    // clipboard_has_image and clipboard_read_png in the client, fakes in tests.
    std::function<bool()> clipboard_offers_image;
    std::function<std::vector<uint8_t>()> clipboard_png;
    // Ctrl+V with an image on the clipboard: its PNG is uploaded to the channel as
    // "clipboard_image.png" and the status line says so (or gives the error).
    void paste_clipboard_image(AppState& state, NetworkClient& net);

private:
    bool is_active() const;
    void reset_after_send(AppState& state);
    void handle_keys(AppState& state, NetworkClient& net, bool enter_pressed, bool& send_now);
    void render_tools_menu(AppState& state, NetworkClient& net);
    void render_completion_popup(AppState& state, ImVec2 box_min);
    void render_emoji_picker(AppState& state);
    // Inserts text at the saved cursor when it fits (below 4095 bytes); true when inserted.
    bool insert_at_cursor(const std::string& text);
};

// Texts and decisions of the composer's attachments (composer_attachments.cpp).
// "0:30 / 2:00": the recorded whole seconds against the 2:00 limit.
std::string recording_time_text(float recorded_seconds);
// "m:ss / m:ss": the played whole seconds of the preview against the recording's.
std::string preview_time_text(uint64_t position_samples, float duration_seconds);
// The sample a click on the preview bar seeks to: t = (x - left) / width kept within [0, 1],
// times the number of samples, rounded down.
uint64_t preview_seek_position(float mouse_x, float bar_left, float bar_width, size_t sample_count);
// The status line after "+": the error, else "Uploading [spoiler ]<last path component>...".
std::string attach_status_text(const std::string& path, const std::string& error, bool spoiler);
// The path chosen in zenity's file chooser (an argument vector, no shell), cut to 1023 bytes;
// "" when cancelled or when zenity is missing.
std::string choose_attachment_path();

// Time texts of the composer (exposed for tests).
// "You are muted on this server." or the time-out countdown for muted_until at now.
std::string timeout_text(uint64_t muted_until, int64_t now);
// The reply bar's quoted preview: cut to 57 bytes and "..." when longer than 60 bytes.
std::string reply_bar_preview(const std::string& text);
// An upload size: "%zu B" up to 1023 bytes, "%.1f KB" up to 1048575, else "%.1f MB".
std::string format_upload_size(uint64_t bytes);
// Height of the text box for a buffer (lines capped at 5), font size, frame padding y, user height,
// frame height and viewport height.
float composer_box_height(const char* buffer, float font_size, float frame_padding_y, float user_height,
                          float frame_height, float viewport_height);

}  // namespace zenth::client
