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
// The text box, its requests and the pieces both composers draw are ComposerCore's
// (composer_core.hpp); this class adds the conversation's drafts, sealing and the local copy, the key
// line and the status of the conversation's uploads.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/chat/composer_core.hpp"

namespace zenth::client {

class AppState;
class DmHistory;
class NetworkClient;
struct PendingUpload;

// Finished uploads that the next message of the conversation carries, in upload order: made for that
// conversation (not for a channel), confirmed by the server, and given a media id.
std::vector<const PendingUpload*> ready_dm_uploads(const AppState& state, uint64_t conversation_id);

class DmInput : public ComposerCore {
public:
    static constexpr int BUFFER_SIZE = 2048;

    DmInput();

    void render(AppState& state, NetworkClient& net, DmHistory& history);
    // Sends the box's text (see the class comment); public for tests.
    void send(AppState& state, NetworkClient& net, DmHistory& history);
    // The box's always-called callback: the core's requests.
    static int input_callback(ImGuiInputTextCallbackData* data);

    // The conversation-switch and draft steps of one frame (public for tests).
    void sync_conversation(AppState& state);
    void store_draft(AppState& state);
    // The typing notice of one frame (public for tests).
    void typing_step(AppState& state, NetworkClient& net);

    // ---- members in declaration order ----
    char buffer[BUFFER_SIZE] = {};
    uint64_t draft_conversation_id = 0;
};

}  // namespace zenth::client
