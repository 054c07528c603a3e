/*
 * Keeps the saved-notes list in AppState in step with the local history database and draws the
 * page that shows it. Each frame of the page first makes sure the list is loaded, then draws the
 * notes with their context menu and the input line below them. Saving and deleting go to the
 * database first and touch the list only once it has succeeded, so the two hold the same notes.
 */
#include "client/chat/dm_panel.hpp"

#include <imgui.h>

#include "client/chat/dm_history.hpp"
#include "client/chat/message_list.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/text_box.hpp"

namespace zenth::client {

void load_saved_notes(AppState& state, DmHistory& history) {
    if (state.saved_notes_loaded) return;
    // A note saved before the first load is already in both the list and the database; without the
    // clear it would appear twice.
    state.saved_notes.clear();
    for (SavedNote& n : history.load_notes(SAVED_NOTES_SHOWN)) state.saved_notes.push_back(std::move(n));
    state.saved_notes_loaded = true;
}

bool save_note(AppState& state, DmHistory& history, const std::string& text, int64_t timestamp) {
    if (text.empty()) return false;
    const int64_t id = history.add_note(text, timestamp);
    // Id 0 is the failure answer. A real id is kept with the note, because deletion finds the row
    // by it.
    if (id == 0) {
        state.push_toast("Note not saved: the local history is not available", 1.0f, 0.4f, 0.4f);
        return false;
    }
    state.saved_notes.push_back(SavedNote{id, text, timestamp});
    return true;
}

bool delete_saved_note(AppState& state, DmHistory& history, size_t index) {
    if (index >= state.saved_notes.size()) return false;
    if (!history.delete_note(state.saved_notes[index].id)) {
        state.push_toast("Note not deleted: the local history is not available", 1.0f, 0.4f, 0.4f);
        return false;
    }
    state.saved_notes.erase(state.saved_notes.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

void DmPanel::render_saved_notes(AppState& state, DmHistory& history) {
    const Theme& theme = state.theme;
    const ImGuiStyle& style = ImGui::GetStyle();
    load_saved_notes(state, history);

    ImGui::TextColored(theme.color(ThemeText), "Saved Messages");
    ImVec4 hint = theme.color(ThemeTimestampText);
    hint.w = 0.7f;
    ImGui::TextColored(hint, "Private notes stored locally on this device");
    ImGui::Separator();

    // Leaves 35 px and one item spacing for the input line: 400 px available with a spacing of 4
    // gives a list of 361.
    const float list_h = ImGui::GetContentRegionAvail().y - 35.0f - style.ItemSpacing.y;
    if (ImGui::BeginChild("##notes_scroll", ImVec2(0, list_h), false)) {
        if (state.saved_notes.empty())
            ImGui::TextColored(theme.color(ThemeTimestampText), "No notes yet. Type below to save one!");
        for (size_t i = 0; i < state.saved_notes.size(); ++i) {
            const SavedNote& note = state.saved_notes[i];
            ImGui::PushID(static_cast<int>(i));
            ImGui::TextColored(theme.color(ThemeTimestampText), "[%s]", format_time_hm(note.timestamp).c_str());
            ImGui::SameLine();
            bounded_text_wrapped(note.content);
            bool stop = false;
            if (ImGui::BeginPopupContextItem("note_ctx")) {
                if (ImGui::MenuItem("Copy Text")) ImGui::SetClipboardText(note.content.c_str());
                // The rest of the list is drawn again from the next frame.
                if (ImGui::MenuItem("Delete Note")) stop = delete_saved_note(state, history, i);
                ImGui::EndPopup();
            }
            ImGui::PopID();
            // After a deletion `note` no longer refers to the deleted note and later indices have
            // shifted. Leaving only here keeps EndPopup and PopID paired with their begin calls.
            if (stop) break;
        }
    }
    ImGui::EndChild();

    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 50.0f - style.ItemSpacing.x);
    const bool entered =
        input_text("##notes_input", note_input, sizeof(note_input), ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    const bool pressed = ImGui::Button("Save", ImVec2(50, 0));
    if ((entered || pressed) && note_input[0] != '\0') {
        // The box is emptied only after a successful save, so a failed one can be tried again.
        if (save_note(state, history, note_input, now_ms())) note_input[0] = '\0';
    }
}

}  // namespace zenth::client
