/*
 * Shows the saved servers and lets the user add, edit, remove, mark, reorder and switch between
 * them. render_modal() and render_side_panel() are two frames around the same render_list(), which
 * draws the open form, the sorted rows, the context menu and, in the modal, the switch button. The
 * free functions hold the rules for the rows and touch no widgets. Rows live in
 * config.server_history and are named by their index there, not by their place on screen, so code
 * that erases a row must also correct the remembered indices. Changes to rows are followed by
 * config.save(), while a switch or a new probe is only requested through AppState.
 */
#include "client/ui/server_browser.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client/app/client_config.hpp"
#include "client/app/connection_info.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/login_screen.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

namespace {

// The dot and mark colours are drawn exactly as given. The text colours below them pass through
// readable_here() first, so on some themes they appear lighter or darker than written.
const ImVec4 DOT_ONLINE(0.3f, 0.9f, 0.3f, 1.0f);
const ImVec4 DOT_NO_ANSWER(0.9f, 0.3f, 0.3f, 1.0f);
const ImVec4 DOT_PROBING(0.7f, 0.7f, 0.3f, 1.0f);
const ImVec4 DOT_NOT_PROBED(0.5f, 0.5f, 0.5f, 1.0f);
const ImVec4 FAVORITE_MARK(1.0f, 0.85f, 0.0f, 1.0f);
const ImVec4 PLAIN_MARK(0.4f, 0.4f, 0.4f, 1.0f);
const ImVec4 ONLINE_TEXT(0.6f, 0.6f, 0.6f, 1.0f);
const ImVec4 QUIET_TEXT(0.5f, 0.5f, 0.5f, 1.0f);
const ImVec4 EDIT_TITLE(0.5f, 0.7f, 1.0f, 1.0f);

// A line over the limit keeps 57 characters and gains three dots, which makes 60 again; change the
// two numbers together.
constexpr size_t LINE_LIMIT = 60;  // characters
constexpr size_t LINE_KEEP = 57;

ProbeState probe_state(const ServerHistoryEntry& e) {
    // The stored status is a plain number; one above 3 counts as not probed rather than being cast
    // to a value the enum does not have.
    return e.probe_status <= 3 ? static_cast<ProbeState>(e.probe_status) : ProbeState::NotProbed;
}

const ImVec4& dot_color(const ServerHistoryEntry& e) {
    switch (probe_state(e)) {
    case ProbeState::Online: return DOT_ONLINE;
    case ProbeState::NoAnswer: return DOT_NO_ANSWER;
    case ProbeState::Probing: return DOT_PROBING;
    case ProbeState::NotProbed: break;
    }
    return DOT_NOT_PROBED;
}

// UTF-8 continuation bytes have the top bits 10. In "é" (C3 A9), A9 & C0 is 80, so it continues a
// character, while C3 & C0 is C0 and starts one.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Enter pressed in the text field just drawn: the field gave up the keyboard in this frame because
// of it. An integer field reports a change only, not Enter, so the key is looked at here.
bool entered_in_last_field() {
    // Both halves are needed: a field also gives up the keyboard on Tab or on a click elsewhere,
    // and that must not submit the form.
    return ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                          ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
}

// "Host:" with its field (140 pixels, less when the line is narrower), and under it "Port:" with its
// field (60 pixels, no step buttons), the fields one above the other. Two lines rather than one, so
// that the fields and the button after the port field stay inside the 300-pixel side panel. True
// when Enter was pressed in either field.
bool address_fields(const char* host_id, char* host, size_t host_size, const char* port_id, int& port) {
    const float host_label = ImGui::CalcTextSize("Host:").x;
    const float port_label = ImGui::CalcTextSize("Port:").x;
    // Each gap is widened by what its label lacks to the wider one, so both fields start at the
    // same x. With labels 36 and 32 wide and a spacing of 8, the gaps are 8 and 12 and both fields
    // begin at 44.
    const float label = std::max(host_label, port_label);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    ImGui::TextUnformatted("Host:");
    ImGui::SameLine(0.0f, spacing + label - host_label);
    ImGui::SetNextItemWidth(std::min(140.0f, ImGui::GetContentRegionAvail().x));
    bool entered = input_text(host_id, host, host_size, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::TextUnformatted("Port:");
    ImGui::SameLine(0.0f, spacing + label - port_label);
    ImGui::SetNextItemWidth(60.0f);
    ImGui::InputInt(port_id, &port, 0, 0);
    // Must directly follow the port field, because it asks about the last item drawn.
    entered |= entered_in_last_field();
    return entered;
}

}  // namespace

// Sort rule: favourites first, by ascending favorite_order; equal orders and plain rows go by the
// latest connection first. The order numbers may have gaps, as only their comparison counts. Two
// rows equal in all of this compare false both ways, as std::stable_sort requires.
bool server_list_before(const ServerHistoryEntry& a, const ServerHistoryEntry& b) {
    if (a.favorite != b.favorite) return a.favorite;
    if (a.favorite && a.favorite_order != b.favorite_order) return a.favorite_order < b.favorite_order;
    return a.last_connected > b.last_connected;
}

// Returns row indices in display order and leaves the rows where they are, so the selected, edited
// and context indices stay right whatever the sorting does. For a plain row 0 and a favourite row
// 1 the result is {1, 0}. Stability keeps equal rows in stored order, so they do not swap places
// from frame to frame.
std::vector<int> server_list_order(const std::vector<ServerHistoryEntry>& rows) {
    std::vector<int> order(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return server_list_before(rows[static_cast<size_t>(a)], rows[static_cast<size_t>(b)]); });
    return order;
}

std::string server_display_name(const ServerHistoryEntry& e) {
    if (e.name.empty()) return e.address_text();
    return one_line(e.name) + " (" + e.address_text() + ")";
}

std::string server_invite_link(const ServerHistoryEntry& e) { return format_connect_url(e.host, e.port, e.name, ""); }

// Both times are in seconds. Division drops the remainder: 59 gives "59s ago", 3599 gives "59m
// ago", 86399 gives "23h ago" and 90000 gives "1d ago".
std::string server_age_text(int64_t last_connected, int64_t now_seconds) {
    if (last_connected <= 0) return "Never";
    // A time ahead of now can come from a clock that was set back; it would otherwise show a
    // negative age.
    if (last_connected > now_seconds) return "Just now";
    const int64_t age = now_seconds - last_connected;
    if (age < 60) return std::to_string(age) + "s ago";
    if (age < 3600) return std::to_string(age / 60) + "m ago";
    if (age < 86400) return std::to_string(age / 3600) + "h ago";
    return std::to_string(age / 86400) + "d ago";
}

std::string server_second_line(const ServerHistoryEntry& e, int64_t now_seconds) {
    std::string line = "Last: " + server_age_text(e.last_connected, now_seconds);
    if (!e.probe_description.empty()) line += "  |  " + one_line(e.probe_description);
    // Count characters, not bytes, and never cut inside one.
    size_t chars = 0, cut = std::string::npos;
    for (size_t i = 0; i < line.size(); ++i) {
        if (is_continuation(line[i])) continue;
        // Remembers the byte where the 58th character starts, the first one to go if the line
        // proves too long. Whether it is too long is known only after the loop: a line of 60
        // characters stays whole, one of 61 ends up as 57 and the dots. When the cut is used, more
        // than 60 characters were seen, so it has been set.
        if (chars == LINE_KEEP) cut = i;
        ++chars;
    }
    if (chars > LINE_LIMIT) line = line.substr(0, cut) + "...";
    return line;
}

// The two leading spaces are the gap to the name, since render_list() draws this text right behind
// it without spacing. An empty result means no status is drawn and no width is set aside for it.
std::string server_status_text(const ServerHistoryEntry& e) {
    char buf[64];
    switch (probe_state(e)) {
    case ProbeState::Online:
        // A max_users of 0 is shown without a limit: 5 users give "  5 online" rather than "  5/0
        // online".
        if (e.max_users == 0) {
            std::snprintf(buf, sizeof buf, "  %u online", e.online_count);
        } else {
            std::snprintf(buf, sizeof buf, "  %u/%u online", e.online_count, e.max_users);
        }
        return buf;
    case ProbeState::Probing: return "  probing...";
    case ProbeState::NoAnswer:
    case ProbeState::NotProbed: break;
    }
    return "";
}

std::string server_probe_key_text(const ServerHistoryEntry& e) {
    // An empty result also tells render_list() that the key adds nothing to the tooltip.
    if (e.probe_fingerprint.empty()) return "";
    return "Key stated by the server (not verified): " + one_line(e.probe_fingerprint);
}

// The port is checked as an int, before the forms narrow it to uint16_t. A typed 70000 is refused
// here; narrowed first, it would become 4464 and pass.
bool server_form_valid(const std::string& host, int port) { return !host.empty() && port >= 1 && port <= 65535; }

// Two entries count as the same server when their address_text() is equal; the name plays no part.
// On a duplicate it returns false and leaves the rows as they were, so the caller has nothing to
// save.
bool add_server(std::vector<ServerHistoryEntry>& rows, const std::string& host, uint16_t port) {
    ServerHistoryEntry e;
    e.host = host;
    e.port = port;
    const std::string address = e.address_text();
    for (const ServerHistoryEntry& r : rows) {
        if (r.address_text() == address) return false;
    }
    rows.push_back(std::move(e));
    return true;
}

// Flips the mark of one row; an index outside the rows does nothing. A row that becomes a
// favourite goes to the end of the favourites: next to favourites numbered 1 and 3, a plain row
// with order 0 gets 4. Gaps left by removed marks are not closed up.
void toggle_favorite_mark(std::vector<ServerHistoryEntry>& rows, int index) {
    if (index < 0 || static_cast<size_t>(index) >= rows.size()) return;
    ServerHistoryEntry& row = rows[static_cast<size_t>(index)];
    row.favorite = !row.favorite;
    if (!row.favorite) {
        row.favorite_order = 0;
        return;
    }
    int largest = 0;
    for (const ServerHistoryEntry& r : rows) {
        if (r.favorite) largest = std::max(largest, r.favorite_order);
    }
    row.favorite_order = largest + 1;
}

// Moves favourite `from` to the place of favourite `to` by shifting the order numbers in between;
// the rows stay where they are in the vector. With orders 1, 2, 3, dragging 1 onto 3 turns 2 and 3
// into 1 and 2, and the dragged row gets 3. Dragging 3 onto 1 turns 1 and 2 into 2 and 3, and the
// dragged row gets 1. Returns false with nothing changed for a bad index, the same row twice, or a
// row that is not a favourite.
bool reorder_favorites(std::vector<ServerHistoryEntry>& rows, int from, int to) {
    const auto valid = [&](int i) { return i >= 0 && static_cast<size_t>(i) < rows.size(); };
    if (!valid(from) || !valid(to) || from == to) return false;
    if (!rows[static_cast<size_t>(from)].favorite || !rows[static_cast<size_t>(to)].favorite) return false;
    // Both numbers are read before the loop, as the loop changes the target's own order.
    const int a = rows[static_cast<size_t>(from)].favorite_order;
    const int b = rows[static_cast<size_t>(to)].favorite_order;
    for (ServerHistoryEntry& r : rows) {
        if (!r.favorite) continue;
        // The strict comparison with `a` leaves the dragged row out of the shift; it gets its
        // number after the loop.
        if (a < b && r.favorite_order > a && r.favorite_order <= b) --r.favorite_order;
        else if (a >= b && r.favorite_order >= b && r.favorite_order < a) ++r.favorite_order;
    }
    rows[static_cast<size_t>(from)].favorite_order = b;
    return true;
}

// Erases a row and mends the indices that outlive the frame. Rows behind the erased one move up by
// one: with 4 selected, removing 2 makes it 3, which is the same server. If the erased row was the
// selected one, the selection is cleared; if it was being edited, the form closes, since its index
// would now name the next server.
void remove_server(std::vector<ServerHistoryEntry>& rows, int index, int& selected_index, int& edit_index,
                   bool& editing) {
    if (index < 0 || static_cast<size_t>(index) >= rows.size()) return;
    rows.erase(rows.begin() + index);
    if (selected_index == index) selected_index = -1;
    else if (selected_index > index) --selected_index;
    if (edit_index == index) {
        edit_index = -1;
        editing = false;
    } else if (edit_index > index) {
        --edit_index;
    }
}

// Leaves a copy of host and port in the state and closes the browser; no connection is touched
// here. It is called while the rows are being drawn, so it must not change them.
void ServerBrowser::request_switch(AppState& state, const ServerHistoryEntry& e) {
    state.server_switch_request = ServerSwitchRequest{e.host, e.port};
    state.server_browser_open = false;
}

void ServerBrowser::render_modal(AppState& state, ClientConfig& config, bool open) {
    if (!open) return;
    const float s = ui_scale();
    ImGui::SetNextWindowSize(ImVec2(480.0f * s, 420.0f * s), ImGuiCond_FirstUseEver);
    keep_window_inside("Server Browser##modal");
    // Nothing here calls OpenPopup(): the popup must already have been opened under this same
    // name, or BeginPopupModal() returns false and nothing is drawn.
    if (ImGui::BeginPopupModal("Server Browser##modal", &state.server_browser_open, ImGuiWindowFlags_NoScrollbar)) {
        render_list(state, config, true);
        // A switch clears the flag: close now rather than leave an open popup nobody draws.
        if (!state.server_browser_open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

void ServerBrowser::render_side_panel(AppState& state, ClientConfig& config, float x, float y, float height) {
    // An open add form keeps the panel visible even with no saved server; otherwise the form would
    // vanish while being filled in.
    if (config.server_history.empty() && !show_add_form) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float s = ui_scale();
    const float margin = 8.0f * s;
    // Beside the form if gap, panel and margin still fit. With a work area from 0 to 1280 and
    // scale 1 the right limit is 1272, so x plus the gap may be at most 972.
    if (x + LOGIN_PANEL_GAP + 300.0f <= vp->WorkPos.x + vp->WorkSize.x - margin) {
        ImGui::SetNextWindowPos(ImVec2(x + LOGIN_PANEL_GAP, y));
        ImGui::SetNextWindowSize(ImVec2(300.0f, height));
    } else {
        // No room beside the form (a large scale or a small window): the login layout left the
        // height under the form, which is centred across the work area, to the panel.
        const float width = login_form_width(vp->WorkSize.x, s);
        const float top = y + height + LOGIN_PANEL_GAP;
        ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + 0.5f * (vp->WorkSize.x - width), top));
        // The height is what remains down to the margin, but at least three frame heights, so a
        // very small window still gets a usable panel.
        ImGui::SetNextWindowSize(
            ImVec2(width, std::max(ImGui::GetFrameHeight() * 3.0f, vp->WorkPos.y + vp->WorkSize.y - margin - top)));
    }
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse;
    if (ImGui::Begin("Servers##side_panel", nullptr, flags)) render_list(state, config, false);
    // Outside the condition, because Dear ImGui needs End() also when Begin() returned false, for
    // instance for a fully clipped window.
    ImGui::End();
}

// Draws the whole browser into the current window; in_modal adds the double-click switch and the
// button below the list. The order matters: forms come first as they may append or change rows,
// then the sorted order is computed, then the rows are drawn without being changed, and then the
// collected changes and the context menu act on them.
void ServerBrowser::render_list(AppState& state, ClientConfig& config, bool in_modal) {
    std::vector<ServerHistoryEntry>& rows = config.server_history;
    const float s = ui_scale();
    const auto valid = [&](int i) { return i >= 0 && static_cast<size_t>(i) < rows.size(); };

    if (ImGui::Button("Add Server")) {
        show_add_form = !show_add_form;
        // Opening one form closes the other, here and in the menu's Edit, so the two are not shown
        // together.
        editing = false;
    }
    // The panel beside the login form keeps its width at every scale: a large scale puts Refresh on
    // the next line rather than past the panel's edge.
    same_line_if_fits(small_button_width("Refresh"));
    if (ImGui::Button("Refresh")) state.probe_refresh_requested = true;
    if (rows.empty() && !show_add_form) ImGui::TextDisabled("%s", "No servers saved. Click 'Add Server' to add one.");
    if (show_add_form) render_add_form(config);
    if (editing) {
        // The rows can change between frames, so the remembered index is checked again before the
        // form is drawn.
        if (valid(edit_index)) {
            render_edit_form(config);
        } else {
            editing = false;
        }
    }
    if (rows.empty()) return;

    ImGui::Separator();
    // Computed after the forms: a server just added or edited is then already in this frame's
    // list, and the indices match the rows.
    const std::vector<int> order = server_list_order(rows);
    // The modal leaves 40 pixels under the list for the switch button or the "Currently connected"
    // line.
    const float height = std::max(50.0f, ImGui::GetContentRegionAvail().y - (in_modal ? 40.0f : 0.0f));
    // The padding is taken over when the child begins, so it is pushed around that call alone and
    // does not reach popups or tooltips drawn later.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 2.0f * s));
    const bool list_open = imgui_compat::begin_child("##server_list", ImVec2(0, height), true, true);
    ImGui::PopStyleVar();

    // Changes to the rows wait until the list is drawn, so that no index shifts under the loop.
    int toggled = -1, drag_from = -1, drag_to = -1;
    bool right_clicked = false;
    if (list_open) {
        const float line = ImGui::GetTextLineHeight();
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        const float row_height = 2.0f * line + spacing;
        const float mark_width = ImGui::CalcTextSize("*").x;
        ImDrawList* draw = ImGui::GetWindowDrawList();
        // The ages are worked out in seconds, while now_ms() counts milliseconds.
        const int64_t now = now_ms() / 1000;
        for (size_t k = 0; k < order.size(); ++k) {
            const int i = order[k];
            const ServerHistoryEntry& e = rows[static_cast<size_t>(i)];
            const std::string name = server_display_name(e);
            const ImVec2 top = ImGui::GetCursorPos();

            // The favourite mark lies inside the row's selectable and is told apart by where the
            // mouse is, not by an overlapping widget: an overlapping item would make the row ignore a
            // click whose frame is also the first one with the mouse over it.
            const ImVec2 row_screen = ImGui::GetCursorScreenPos();
            // The mark starts 20 pixels into the row: 4 of margin, then 16 for the dot. The text
            // positions below use the same 4 + 16 and must change with it.
            const ImVec2 mark_min(row_screen.x + 4.0f + 16.0f, row_screen.y);
            const ImVec2 mark_max(mark_min.x + mark_width + ImGui::GetStyle().ItemSpacing.x * 0.5f, mark_min.y + line);
            char id[32];
            // The id uses the row's index, not its place k on screen, so a row keeps its identity
            // in Dear ImGui when sorting moves it, for example after its mark is toggled.
            std::snprintf(id, sizeof id, "##sel%d", i);
            // The selectable covers both text lines. The cursor is then moved back and the texts
            // are drawn over it, so the hover, click and drag checks must come first, while it is
            // still the last item.
            const bool clicked = ImGui::Selectable(id, selected_index == i, ImGuiSelectableFlags_AllowDoubleClick,
                                                   ImVec2(0, row_height));
            const bool on_mark = ImGui::IsMouseHoveringRect(mark_min, mark_max);
            if (clicked && on_mark) {
                toggled = i;
            } else if (clicked) {
                selected_index = i;
                if (in_modal && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) &&
                    state.connection_state == ConnectionState::LoggedIn) {
                    // This clears server_browser_open in mid-list; drawing goes on normally, and
                    // render_modal() closes the popup afterwards.
                    request_switch(state, e);
                }
            }
            // The rectangle test looks at the mouse position alone. IsItemHovered() adds that the
            // row itself is under the mouse, not hidden by a popup above it.
            if (on_mark && ImGui::IsItemHovered()) ImGui::SetTooltip("Toggle favorite");
            if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
                // Kept in a member because the menu stays open over many frames, while
                // right_clicked is needed for this frame only.
                context_index = i;
                right_clicked = true;
            }
            // Only favourites can be picked up or dropped on, in line with reorder_favorites(),
            // which refuses other rows.
            if (e.favorite) {
                if (ImGui::BeginDragDropSource()) {
                    const int payload = i;
                    ImGui::SetDragDropPayload(DRAG_PAYLOAD, &payload, sizeof payload);
                    bounded_text(name);
                    ImGui::EndDragDropSource();
                }
                if (ImGui::BeginDragDropTarget()) {
                    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(DRAG_PAYLOAD)) {
                        // The payload is a raw copy of the row index; its size is checked before
                        // it is copied into drag_from.
                        if (p->DataSize == static_cast<int>(sizeof(int))) {
                            std::memcpy(&drag_from, p->Data, sizeof(int));
                            drag_to = i;
                        }
                    }
                    ImGui::EndDragDropTarget();
                }
            }

            // Status dot, then the favourite mark after a 16-pixel space.
            draw->AddCircleFilled(ImVec2(row_screen.x + 4.0f + 7.0f, row_screen.y + line * 0.5f), 5.0f,
                                  ImGui::GetColorU32(dot_color(e)));
            draw->AddText(mark_min, ImGui::GetColorU32(e.favorite ? FAVORITE_MARK : PLAIN_MARK), e.favorite ? "*" : " ");
            ImGui::SetCursorPos(ImVec2(top.x + 4.0f + 16.0f + mark_width + ImGui::GetStyle().ItemSpacing.x, top.y));
            // The status keeps its whole width at the row's end; a name too long for the rest ends
            // in the cut mark (the side panel is 300 pixels wide), and its tooltip gives it whole.
            const std::string status = server_status_text(e);
            const float status_width = status.empty() ? 0.0f : ImGui::CalcTextSize(status.c_str()).x;
            // The status width is taken off first. With 250 pixels left and a status of 80, the
            // name is fitted into 170.
            const std::string shown_name = bounded_text_fitted(name, ImGui::GetContentRegionAvail().x - status_width);
            ImGui::TextUnformatted(shown_name.c_str());
            const std::string key_text = server_probe_key_text(e);
            // Compared with the bounded form of the name, so a difference made by the bounding
            // alone does not count as cut for lack of width.
            const bool name_cut = shown_name != bounded_display_text(name);
            // This asks about the name just drawn. The tooltip holds the full name if it was cut,
            // the key if there is one, or both on separate lines.
            if ((name_cut || !key_text.empty()) && ImGui::IsItemHovered())
                bounded_tooltip(name_cut && !key_text.empty() ? name + "\n" + key_text : name_cut ? name : key_text);
            if (!status.empty()) {
                ImGui::SameLine(0, 0);
                ImGui::TextColored(readable_here(probe_state(e) == ProbeState::Online ? ONLINE_TEXT : QUIET_TEXT), "%s",
                                   status.c_str());
            }
            ImGui::SetCursorPos(ImVec2(top.x + 4.0f + 16.0f, top.y + line + spacing));
            ImGui::PushStyleColor(ImGuiCol_Text, readable_here(QUIET_TEXT));
            ImGui::TextUnformatted(bounded_text_fitted(server_second_line(e, now), ImGui::GetContentRegionAvail().x).c_str());
            ImGui::PopStyleColor();

            // The next row is placed from this row's top rather than from where the texts ended,
            // so each row takes the same height whatever was drawn in it.
            ImGui::SetCursorPos(ImVec2(top.x, top.y + row_height + spacing));
            if (k + 1 < order.size()) ImGui::Separator();
        }
    }
    // Called also when the child is not open, as Dear ImGui requires for BeginChild().
    ImGui::EndChild();

    if (valid(toggled)) {
        toggle_favorite_mark(rows, toggled);
        config.save();
    }
    // The dragged index was stored when the drag began and may be out of date by the drop;
    // reorder_favorites() checks it, and the file is written only if something changed.
    if (drag_from >= 0 && reorder_favorites(rows, drag_from, drag_to)) config.save();

    // Opened after EndChild(), in the same window as BeginPopup() below. Opened inside the child,
    // the popup would get another id and not appear.
    if (right_clicked) ImGui::OpenPopup("##server_ctx");
    if (ImGui::BeginPopup("##server_ctx")) {
        // The row may have gone while the menu was open, so the index is checked in each frame.
        if (valid(context_index)) {
            ServerHistoryEntry& e = rows[static_cast<size_t>(context_index)];
            if (ImGui::MenuItem("Edit")) {
                editing = true;
                show_add_form = false;
                // The form gets its own index and copies of the fields. A later right click on
                // another row changes context_index but not the row being edited, and the row
                // stays untouched until Save.
                edit_index = context_index;
                fill_box_buffer(edit_host, e.host);
                edit_port = e.port;
                fill_box_buffer(edit_name, e.name);
            }
            if (ImGui::MenuItem("Copy Address")) ImGui::SetClipboardText(e.address_text().c_str());
            if (ImGui::MenuItem("Copy Invite Link")) ImGui::SetClipboardText(server_invite_link(e).c_str());
            ImGui::Separator();
            if (ImGui::MenuItem(e.favorite ? "Unfavorite" : "Favorite")) {
                e.favorite = !e.favorite;
                config.save();
            }
            ImGui::Separator();
            if (ImGui::MenuItem("Remove")) {
                // `e` refers into the vector and is no longer valid after the erase, so Remove is
                // the last entry and nothing below reads `e`.
                remove_server(rows, context_index, selected_index, edit_index, editing);
                context_index = -1;
                config.save();
            }
        }
        ImGui::EndPopup();
    }

    // Checked again here, since Remove may just have cleared or moved the selection.
    if (in_modal && valid(selected_index)) {
        const ServerHistoryEntry& e = rows[static_cast<size_t>(selected_index)];
        // The entry counts as the current server only while logged in; with the same address but
        // no login, the switch button is offered.
        if (state.connection_state == ConnectionState::LoggedIn && e.host == config.server_host &&
            e.port == config.server_port) {
            ImGui::TextDisabled("%s", "Currently connected");
        } else if (ImGui::Button("Switch Server", ImVec2(140.0f * s, 30.0f * s))) {
            request_switch(state, e);
        }
    }
}

void ServerBrowser::render_add_form(ClientConfig& config) {
    ImGui::Indent();
    bool entered = address_fields("##add_host", add_host, sizeof add_host, "##add_port", add_port);
    ImGui::SameLine();
    // The int is passed as typed, so an out-of-range port disables the button instead of wrapping
    // round.
    const bool valid = server_form_valid(add_host, add_port);
    ImGui::BeginDisabled(!valid);
    // The button must stand on the right of |=, which evaluates it even when Enter was already
    // pressed; || would skip drawing it in that frame.
    entered |= ImGui::Button("Add");
    ImGui::EndDisabled();
    // `valid` is tested again because Enter in a field does not go through the disabled button.
    if (entered && valid) {
        // An address already in the list is not added and nothing is saved, yet the form is
        // cleared and closed just the same.
        if (add_server(config.server_history, add_host, static_cast<uint16_t>(add_port))) config.save();
        add_host[0] = '\0';
        add_port = 7770;
        show_add_form = false;
    }
    ImGui::Unindent();
}

// Edits the copies that the context menu placed in the buffers and writes them to the row on Save.
// Host, port and name are replaced; the favourite mark, its order and the last connection stay
// with the entry.
void ServerBrowser::render_edit_form(ClientConfig& config) {
    ImGui::Indent();
    ImGui::TextColored(readable_here(EDIT_TITLE), "%s", "Edit Server");
    bool entered = address_fields("##edit_host", edit_host, sizeof edit_host, "##edit_port", edit_port);
    ImGui::TextUnformatted("Name:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::min(200.0f, ImGui::GetContentRegionAvail().x));
    entered |= input_text("##edit_name", edit_name, sizeof edit_name, ImGuiInputTextFlags_EnterReturnsTrue);
    const bool valid = server_form_valid(edit_host, edit_port);
    ImGui::BeginDisabled(!valid);
    entered |= ImGui::Button("Save");
    ImGui::EndDisabled();
    // Enter bypasses the disabled button here too, and the index is checked against the rows
    // before one of them is written.
    if (entered && valid && edit_index >= 0 && static_cast<size_t>(edit_index) < config.server_history.size()) {
        ServerHistoryEntry& e = config.server_history[static_cast<size_t>(edit_index)];
        e.host = edit_host;
        e.port = static_cast<uint16_t>(edit_port);
        e.name = edit_name;
        config.save();
        editing = false;
        edit_index = -1;
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel##edit")) {
        // Nothing needs undoing: the row was not touched, and the next Edit fills the buffers
        // afresh.
        editing = false;
        edit_index = -1;
    }
    ImGui::Unindent();
}

}  // namespace zenth::client
