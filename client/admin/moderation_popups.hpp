// Moderation carried to the people it concerns: the lockdown banner every member sees, the window
// with each warning the moderators sent, the server rules window that must be accepted before
// posting, and the moderators' window with the notes and warnings kept about one member. The main
// window draws the banner at the top of its central area and the three windows after the rest of
// the frame, in the order rules, moderation, warning; each decides from the state whether it shows.
#pragma once

#include <cstdint>
#include <string>

#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;
class NetworkClient;

void render_lockdown_banner(AppState& state);
void render_moderator_warning(AppState& state);
void render_rules_popup(AppState& state, NetworkClient& net);
void send_moderation_note(NetworkClient& net, const AddModerationNoteRequest& request);

// The banner's sentence (at most 159 characters).
std::string lockdown_banner_text(uint32_t slowmode_seconds);
// The rules window's title: the server's name (or "Server") followed by " Rules###server_rules".
std::string rules_window_title(const std::string& server_name);
// Whether the rules window opens by itself: rules exist, are not accepted, and this version's window
// was not closed by the user.
bool rules_window_due(const AppState& state);
// Whether the own user may remove a note: its author, or anyone holding Administrator.
bool may_remove_note(const ModerationNote& note, uint32_t own_user_id, uint64_t own_permissions);
// "Roles: none" or "Roles: Muted (until ...), role 9" with the names the state knows.
std::string moderation_roles_line(const AppState& state, const std::vector<ModerationNotesResponse::Role>& roles);

// The moderators' window about one member, opened by setting the state's moderation_notes_user_id.
// It remembers whom it last asked about and the note being written; those are its own, not the
// state's, so a new session (a fresh state) reopening it for the same id asks again.
class ModerationNotesWindow {
public:
    void render(AppState& state, NetworkClient& net);

    uint32_t asked_user_id = 0;  // 0 while closed
    char note_text[1001] = {};   // at most 1000 bytes
};

}  // namespace zenth::client
