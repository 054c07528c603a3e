// The members' moderation popups and the moderators' notes window.
#include "client/admin/moderation_popups.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "client/admin/admin_formats.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

namespace {

// Draws the banner and the three windows afresh on each frame from what AppState holds; the small
// helpers above them only build text or answer a yes/no question. A click either changes the state
// at once, as when a warning is dropped, or sends a request and leaves the outcome to be read from
// the state later, as with accepted rules and the list of notes. The notes window follows one user
// id in the state: a new id clears the old data and asks once, and its body waits until the held
// data carries that id.
constexpr uint64_t ADMINISTRATOR = 0x80000000ull;

}  // namespace

std::string lockdown_banner_text(uint32_t slowmode_seconds) {
    char text[160];
    // snprintf cuts at the buffer's size and always terminates. Even a ten-digit number of seconds
    // fits, but a longer sentence would silently lose its end.
    std::snprintf(text, sizeof text,
                  "Lockdown: slow mode %u s for everyone. New accounts cannot register or post.", slowmode_seconds);
    return text;
}

std::string rules_window_title(const std::string& server_name) {
    // Dear ImGui takes the window's identity from the part starting at "###", so a server name
    // that arrives late or changes alters the visible title while position and size stay with the
    // same window.
    return (server_name.empty() ? std::string("Server") : bounded_name(one_line(server_name))) + " Rules###server_rules";
}

bool rules_window_due(const AppState& state) {
    // The versions are compared for inequality, not order: with version 7 dismissed the window
    // stays away while the state holds 7, and any other version, higher or lower, makes it due
    // again.
    return !state.rules_text.empty() && !state.rules_accepted && state.rules_version != state.rules_dismissed_version;
}

bool may_remove_note(const ModerationNote& note, uint32_t own_user_id, uint64_t own_permissions) {
    // Either condition is enough. The mask tests a single bit, so other moderation permissions do
    // not let a user remove someone else's note.
    return note.author_id == own_user_id || (own_permissions & ADMINISTRATOR) != 0;
}

std::string moderation_roles_line(const AppState& state, const std::vector<ModerationNotesResponse::Role>& roles) {
    if (roles.empty()) return "Roles: none";
    std::string line = "Roles: ";
    bool first = true;
    for (const ModerationNotesResponse::Role& r : roles) {
        if (!first) line += ", ";
        first = false;
        // The numeric name stands unless the loop finds the id in the state's roles, so an unknown
        // role is still listed. An `until` of 0 means no end: role 3 known as "Muted" without an
        // end, then an unknown role 9 with one, gives "Roles: Muted, role 9 (until ...)".
        std::string name = "role " + std::to_string(r.role_id);
        for (const RoleInfo& role : state.roles)
            if (role.role_id == r.role_id) {
                name = bounded_name(role.name);
                break;
            }
        line += name;
        if (r.until != 0) line += " (until " + format_date(r.until) + ")";
    }
    return line;
}

void send_moderation_note(NetworkClient& net, const AddModerationNoteRequest& request) {
    net.send(MessageType::AddModerationNoteRequest, request);
}

void render_lockdown_banner(AppState& state) {
    if (!state.posting_lockdown) return;
    const std::string text = lockdown_banner_text(state.lockdown_slowmode_seconds);
    const ImVec4 e = state.theme.color(ThemeError);
    // The child takes its background from the style colour in force when it begins, so the push
    // comes before BeginChild. Each channel of the theme's error colour is cut to 55%, a darker
    // shade behind the text.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(e.x * 0.55f, e.y * 0.55f, e.z * 0.55f, 0.9f));
    ImGui::BeginChild("##LockdownBanner", ImVec2(0, 20.0f * ui_scale()), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    const float width = ImGui::GetContentRegionAvail().x;
    // Centres the text: 800 wide with a text of 500 starts at 150. A text wider than the banner
    // would give a negative start, so it begins at 0 and loses only its right end.
    ImGui::SetCursorPos(ImVec2(std::max(0.0f, (width - ImGui::CalcTextSize(text.c_str()).x) * 0.5f), 2.0f));
    ImGui::TextColored(readable_here(ImVec4(1, 1, 1, 1)), "%s", text.c_str());
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void render_moderator_warning(AppState& state) {
    if (state.user_warnings.empty()) return;
    const float s = ui_scale();
    // This refers into the vector, so it is invalid once the button below erases the front
    // element. Anything that reads the warning has to come before that button.
    const UserWarning& warning = state.user_warnings.front();
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(440.0f * s, 0.0f), ImGuiCond_Appearing);
    keep_window_inside("###user_warning");
    // With nullptr for the open flag the window has no close box; pressing the button is how the
    // user gets rid of the warning.
    if (ImGui::Begin("Warning from the moderators###user_warning", nullptr,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextColored(state.theme.color(ThemeWarning), "The moderators of this server sent you a warning.");
        ImGui::Spacing();
        // The window sizes itself to its content, so it offers no stable edge to wrap at. The
        // fixed wrap position keeps a long warning from stretching it sideways.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f * s);
        bounded_text_wrapped(warning.text);
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
        ImGui::TextDisabled("%s", format_date(warning.sent_at).c_str());
        ImGui::Spacing();
        // The next warning, if any, shows from the following frame on; nothing goes to the server.
        if (ImGui::Button("I Understand")) state.user_warnings.erase(state.user_warnings.begin());
    }
    ImGui::End();
}

void render_rules_popup(AppState& state, NetworkClient& net) {
    // Without a text there is nothing to show or accept. The flag is cleared too, so a window left
    // open does not come back by itself when a text arrives later, unless that version is due.
    if (state.rules_text.empty()) {
        state.rules_window_open = false;
        return;
    }
    // Being due only raises the flag; it never lowers it. An open window therefore stays when
    // `rules_accepted` turns true, and then shows the accepted line with "Close".
    if (rules_window_due(state)) state.rules_window_open = true;
    if (!state.rules_window_open) return;

    const float s = ui_scale();
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(560.0f * s, 480.0f * s), ImGuiCond_Appearing);
    bool open = true;
    bool dismissed = false;
    const std::string title = rules_window_title(state.server_name);
    keep_window_inside(title.c_str());
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse)) {
        if (!state.rules_accepted) {
            ImGui::TextWrapped("Read the rules of this server. You can post after you accept them.");
            ImGui::Spacing();
        }
        const ImGuiStyle& style = ImGui::GetStyle();
        ImGui::PushStyleColor(ImGuiCol_ChildBg, state.theme.color(ThemeChildBg));
        // The negative height means "all but this much": one row of widgets plus spacing stays
        // free under the scrolling text for the buttons.
        if (imgui_compat::begin_child("##rules_text",
                                      ImVec2(0, -(ImGui::GetFrameHeightWithSpacing() + style.ItemSpacing.y)), true,
                                      false)) {
            bounded_text_wrapped(state.rules_text);
        }
        ImGui::EndChild();
        ImGui::PopStyleColor();
        if (state.rules_accepted) {
            ImGui::TextColored(state.theme.color(ThemeSuccess), "You accepted these rules.");
            ImGui::SameLine();
            if (ImGui::Button("Close")) state.rules_window_open = false;
        } else {
            if (ImGui::Button("I Accept")) {
                // The version goes with the acceptance, so it refers to the text held when the
                // button was pressed. `rules_accepted` is not touched here.
                net.send(MessageType::AcceptRulesRequest, AcceptRulesRequest{state.rules_version});
                dismissed = true;
            }
            ImGui::SameLine();
            if (ImGui::Button("Not Now")) dismissed = true;
        }
    }
    ImGui::End();
    // The server's next posting-rules push says whether the acceptance went through; until a newer
    // version comes, the window does not return by itself.
    if (!open && !state.rules_accepted) dismissed = true;
    if (!open) state.rules_window_open = false;
    // Both assignments are needed. Lowering the flag alone would last one frame, because
    // rules_window_due would still be true and raise it again; the recorded version stops that.
    if (dismissed) {
        state.rules_window_open = false;
        state.rules_dismissed_version = state.rules_version;
    }
}

void ModerationNotesWindow::render(AppState& state, NetworkClient& net) {
    const uint32_t target = state.moderation_notes_user_id;
    if (target == 0) {
        asked_user_id = 0;  // reopening for the same member asks again
        return;
    }
    // Runs once per target, not per frame: remembering the id first keeps the request from being
    // repeated while the answer is awaited.
    if (target != asked_user_id) {
        asked_user_id = target;
        // Without this reset, reopening the window for the same member would match the old data's
        // id and show it as the new answer. The draft is emptied as well, so text written about
        // one member cannot be sent about another.
        state.moderation_notes = ModerationNotes{};
        note_text[0] = 0;
        net.send(MessageType::ModerationNotesRequest, ModerationNotesRequest{target});
    }
    const float s = ui_scale();
    const ModerationNotes& notes = state.moderation_notes;
    // Data about a different member, such as a late answer after the target changed, does not
    // match and leaves the window at "Loading...".
    const bool arrived = notes.user_id == target;
    const std::string title =
        "Moderation: " + (arrived && !notes.username.empty() ? bounded_name(notes.username) : std::string("...")) +
        "###mod_notes";
    ImGui::SetNextWindowSize(ImVec2(540.0f * s, 500.0f * s), ImGuiCond_FirstUseEver);
    bool open = true;
    keep_window_inside(title.c_str());
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse)) {
        const Theme& theme = state.theme;
        if (!arrived) {
            ImGui::TextDisabled("Loading...");
        } else {
            if (!notes.error.empty()) bounded_text_coloured(theme.color(ThemeError), notes.error);
            // An answer without a username shows at most its error line; the account details, the
            // editor and the history are left out.
            if (!notes.username.empty()) {
                ImGui::Text("Account created: %s", format_date(notes.account_created_at).c_str());
                const int warnings = static_cast<int>(std::count_if(
                    notes.notes.begin(), notes.notes.end(),
                    [](const ModerationNote& n) { return n.kind == ModerationNoteKind::Warning; }));
                ImGui::SameLine(0.0f, 20.0f * s);
                if (warnings == 0) ImGui::TextDisabled("Warnings: 0");
                else ImGui::TextColored(theme.color(ThemeWarning), "Warnings: %d", warnings);
                if (notes.roles.empty()) ImGui::TextDisabled("Roles: none");
                else bounded_text_wrapped(moderation_roles_line(state, notes.roles));

                imgui_compat::separator_text("Add");
                input_text_multiline("##mod_note_text", note_text, sizeof note_text, ImVec2(-1.0f, 64.0f * s));
                // Taken once for both buttons, so each BeginDisabled and its test agree even
                // though sending empties the text in between.
                const bool empty = note_text[0] == 0;
                ImGui::BeginDisabled(empty);
                // Disabled buttons can still be pressed from the keyboard: the test is repeated.
                if (ImGui::Button("Add Note") && !empty) {
                    send_moderation_note(net, AddModerationNoteRequest{target, ModerationNoteKind::Note, note_text});
                    note_text[0] = 0;
                }
                ImGui::EndDisabled();
                imgui_compat::item_tooltip("Only moderators see notes.");
                ImGui::SameLine();
                ImGui::BeginDisabled(empty);
                ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemeDangerButton));
                const bool warn = ImGui::Button("Warn User");
                ImGui::PopStyleColor();
                if (warn && !empty) {
                    send_moderation_note(net, AddModerationNoteRequest{target, ModerationNoteKind::Warning, note_text});
                    note_text[0] = 0;
                }
                ImGui::EndDisabled();
                imgui_compat::item_tooltip("Sends this text to the user as a warning, and keeps it here.");

                imgui_compat::separator_text("History");
                if (imgui_compat::begin_child("##mod_note_list", ImVec2(0, 0), true, false)) {
                    if (notes.notes.empty()) ImGui::TextDisabled("No notes or warnings.");
                    for (const ModerationNote& note : notes.notes) {
                        // The rows repeat the label "Remove"; the pushed id tells their buttons
                        // apart for Dear ImGui.
                        ImGui::PushID(static_cast<int>(static_cast<uint32_t>(note.note_id)));
                        if (note.kind == ModerationNoteKind::Warning)
                            ImGui::TextColored(theme.color(ThemeWarning), "WARNING");
                        else ImGui::TextColored(theme.color(ThemeInfo), "NOTE");
                        ImGui::SameLine();
                        bounded_text_disabled(bounded_name(note.author_name) + ", " + format_date(note.created_at));
                        // Removing sends a request only. The row stays until the state's list
                        // changes, which also keeps this loop from altering the list it walks.
                        if (may_remove_note(note, state.own_user_id, state.own_permissions)) {
                            ImGui::SameLine();
                            if (ImGui::SmallButton("Remove"))
                                net.send(MessageType::DeleteModerationNoteRequest,
                                         DeleteModerationNoteRequest{target, note.note_id});
                        }
                        bounded_text_wrapped(note.text);
                        ImGui::Separator();
                        ImGui::PopID();
                    }
                }
                // EndChild must follow begin_child even when that returned false, so it stands
                // outside the condition, as End does for the window.
                ImGui::EndChild();
            }
        }
    }
    ImGui::End();
    // Clearing the target closes the window. The next call then sees 0 and forgets
    // `asked_user_id`.
    if (!open) state.moderation_notes_user_id = 0;
}

}  // namespace zenth::client
