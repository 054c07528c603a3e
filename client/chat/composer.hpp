// The channel composer: the text box under the message list of the selected channel.
//
// It keeps one unsent text per channel through the drafts store, blocks posting while the user is
// muted, timed out or kept out by the server's posting rules, shows the edit and reply bars and the
// slow-mode notice, sizes itself to its text, offers the formatting keys, chat-effect prefixes,
// completion, scheduling, tells others that the user is typing, and hands the text to send() when
// Enter is pressed. MainWindow owns one and calls render() once per frame inside its "##Input" child.
//
// The text box, its requests and the pieces both composers draw are ComposerCore's
// (composer_core.hpp); this class adds completion, edits, scheduling, polls, voice messages and
// the clipboard image.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/chat/composer_core.hpp"
#include "client/chat/gif_picker.hpp"
#include "client/voice/voice_message_recorder.hpp"

namespace zenth::client {

class AppState;
class NetworkClient;

class MessageInput : public ComposerCore {
public:
    static constexpr int BUFFER_SIZE = 4096;

    MessageInput();

    void render(AppState& state, NetworkClient& net);
    // The box's always-called callback: notes Tab (completion), then the core's requests.
    static int input_callback(ImGuiInputTextCallbackData* data);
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

    // Voice messages (composer_attachments.cpp).
    // Every frame, drawn or not (App's update calls it too: an unfocused window draws nothing, and
    // the capture queue would grow until the next drawn frame): drains the recorder, and offers a
    // recording that ended itself at its limit for preview.
    void update_recording();
    // Step 6 of render: the recorder's frame, then the recording bar or the preview bar in place of
    // the composer; true when one of them was drawn.
    bool render_voice_bars(AppState& state, NetworkClient& net);
    // "Record voice message" and "Re-record": a microphone that does not open (audio unavailable
    // included) is told in the status line.
    void start_recording();
    void start_preview();
    void feed_preview();
    void stop_preview();
    // "Send##prev": the WAV goes to the upload service as "voice_message.wav"; nothing for an empty one.
    void send_voice_message(AppState& state, NetworkClient& net);

    // The "Create Poll" window (poll_creation.cpp): opening empties its fields.
    void open_poll_window();
    void render_poll_window(AppState& state, NetworkClient& net);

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
    char buffer[BUFFER_SIZE] = {};
    uint32_t draft_channel_id = 0;
    std::string saved_text;
    bool completion_open = false;
    int completion_selected = 0;
    int completion_start = 0;
    char completion_trigger = 0;
    std::vector<std::string> completion_names;
    std::vector<std::string> completion_hints;
    bool schedule_popup_request = false;
    // Tab reached the box this frame (its completion callback ran).
    bool tab_pressed = false;
    // The buffer as it stood before this frame's Escape (the 1.86 box reverts its text on Escape).
    std::string text_before_escape;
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
    // Starts the upload of bytes held in memory to the current channel (upload_file, the core's,
    // uploads a file there): "" when started, else the error text.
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
    void reset_after_send(AppState& state);
    // `escape_kept`: the box was drawn with BOX_ESCAPE_KEEPS_ACTIVE (an Escape leaves its text as it is).
    void handle_keys(AppState& state, NetworkClient& net, bool enter_pressed, bool escape_kept, bool& send_now);
    void render_tools_menu(AppState& state, NetworkClient& net);
    void render_completion_popup(AppState& state, ImVec2 box_min);
};

// Texts and decisions of the composer's attachments (composer_attachments.cpp).
// "0:30 / 2:00": the recorded whole seconds against the 2:00 limit.
std::string recording_time_text(float recorded_seconds);
// "m:ss / m:ss": the played whole seconds of the preview against the recording's.
std::string preview_time_text(uint64_t position_samples, float duration_seconds);
// The sample a click on the preview bar seeks to: t = (x - left) / width kept within [0, 1],
// times the number of samples, rounded down.
uint64_t preview_seek_position(float mouse_x, float bar_left, float bar_width, size_t sample_count);

// Time texts of the composer (exposed for tests).
// "You are muted on this server." or the time-out countdown for muted_until at now.
std::string timeout_text(uint64_t muted_until, int64_t now);
// An upload size: "%zu B" up to 1023 bytes, "%.1f KB" up to 1048575, else "%.1f MB".
std::string format_upload_size(uint64_t bytes);

}  // namespace zenth::client
