// The direct-message side of the centre column. For now its saved-notes page: "Saved Messages", a
// private notebook kept only in the local history database and never sent to the server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zenth::client {

class AppState;
class DmHistory;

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

class DmPanel {
public:
    // The saved-notes text box (4096 bytes including the terminating zero).
    char note_input[4096] = {};

    // The saved-notes page, drawn inside the main window's "##SavedMessages" child.
    void render_saved_notes(AppState& state, DmHistory& history);
};

}  // namespace zenth::client
