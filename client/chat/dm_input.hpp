// The direct-message composer: the text box under the open conversation.
//
// It keeps one unsent text per conversation through the drafts store (written whenever the text on
// screen changes, so the text survives a shutdown or a session reset), offers the formatting keys,
// the tools menu with chat-effect prefixes, an emoji picker and file attachments, tells the partner
// that the user is typing (when the user allows typing notices), and on Enter seals the text with the
// conversation key, sends it as SendDmRequest, shows a local copy at once and stores it in the local
// history. MainWindow owns one and draws it inside its "##DmInput" child.
//
// A finished upload is attached only to a message of the conversation it was made for: a file
// attached in one conversation never travels with a message of another (sealed with the wrong key).
//
// Like the channel composer, the box never holds a character above U+FFFF (Dear ImGui 1.86 keeps
// 16-bit characters): such characters go in as private-use stand-ins and come out restored.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/chat/composer.hpp"

namespace zenth::client {

class AppState;
class DmHistory;
class NetworkClient;
struct PendingUpload;

// Finished uploads that the next message of the conversation carries, in upload order: made for that
// conversation (not for a channel), confirmed by the server, and given a media id.
std::vector<const PendingUpload*> ready_dm_uploads(const AppState& state, uint64_t conversation_id);

class DmInput {
public:
    static constexpr int BUFFER_SIZE = 2048;

    DmInput();

    void render(AppState& state, NetworkClient& net, DmHistory& history);
    // Sends the box's text (see the class comment); public for tests.
    void send(AppState& state, NetworkClient& net, DmHistory& history);
    // The "+" button: asks the desktop's file chooser for a file and starts its upload.
    void attach_file(AppState& state, NetworkClient& net);
    void wrap_selection(const std::string& prefix, const std::string& suffix);
    static int input_callback(ImGuiInputTextCallbackData* data);

    // The text as the user wrote it (stand-ins restored), and the setter used for drafts: writes the
    // buffer directly and asks the focused box to take the text.
    std::string text() const;
    void set_text(const std::string& text);
    // The conversation-switch and draft steps of one frame (public for tests).
    void sync_conversation(AppState& state);
    void store_draft(AppState& state);
    // The typing notice of one frame (public for tests).
    void typing_step(AppState& state, NetworkClient& net);

    // ---- members in declaration order ----
    float last_height = 0;
    char buffer[BUFFER_SIZE] = {};
    bool focus_request = false;
    uint64_t draft_conversation_id = 0;
    bool replace_pending = false;
    std::string replace_text;
    bool wrap_pending = false;
    std::string wrap_prefix, wrap_suffix;
    char emoji_filter[64] = {};
    bool focus_emoji_filter = false;
    int64_t last_typing_sent_ms = 0;
    uint64_t last_text_length = 0;
    int pending_cursor = -1;
    int cursor = 0;
    int last_active_frame = -1;
    bool newline_pending = false;
    int newline_start = 0, newline_end = 0;
    float user_height = 0;
    int selection_start = 0, selection_end = 0;
    std::string status_text;
    int64_t status_time_ms = 0;
    bool spoiler_next = false;
    // The drafts scope the buffer belongs to, and the draft last handed to the store.
    std::string draft_scope;
    std::string last_stored_draft;
    AstralMap astral;

    // The desktop's file chooser: the chosen path, "" when cancelled (zenity; tests replace it).
    std::function<std::string()> choose_file;
    // Starts the upload of a file into the open conversation: "" when started, else the error text.
    std::function<std::string(const std::string& path, AppState&, NetworkClient&, bool spoiler)> upload_file;

private:
    bool is_active() const;
    void reset_after_send();
    void render_tools_menu(AppState& state);
    void render_emoji_picker(AppState& state);
    bool insert_at_cursor(const std::string& text);
};

}  // namespace zenth::client
