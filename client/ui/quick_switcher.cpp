/*
 * Finds channels and conversations by a piece of their name and moves the application's view to
 * the one picked. Each frame render() reads the search box, has quick_switcher_rows() build rows
 * from AppState, fits the selection to them, and passes a picked row to quick_switcher_choose().
 * That function changes AppState and, for a channel switch, sends the close and open requests to
 * the server. Between frames the switcher keeps the typed text, a row position and was_open, which
 * tells a fresh opening from a continued one.
 */
#include "client/ui/quick_switcher.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

namespace {

// ASCII tolower; bytes of other characters compare as they are (whatever the C library's locale).
unsigned char lower(char ch) {
    // The unsigned step keeps bytes of 128 and more from turning negative. 'K' (75) becomes 75 +
    // 32 = 107, which is 'k'.
    const unsigned char c = static_cast<unsigned char>(ch);
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

bool contains_ci(std::string_view text, const char* needle, size_t length) {
    if (length == 0) return true;
    // Besides being a shortcut, this keeps the window of `length` bytes inside the text: with 5
    // bytes of text and a needle of 3, the starts tried are 0, 1 and 2.
    if (text.size() < length) return false;
    for (size_t start = 0; start + length <= text.size(); ++start) {
        size_t i = 0;
        while (i < length && lower(text[start + i]) == lower(needle[i])) ++i;
        if (i == length) return true;
    }
    return false;
}

std::vector<QuickSwitcherRow> quick_switcher_rows(const AppState& state, const std::string& query) {
    std::vector<QuickSwitcherRow> rows;
    const char* q = query.c_str();
    const size_t n = query.size();
    for (const ChannelInfo& c : state.channels) {
        // The kind is tested before the name, so a channel left out here is not found even by its
        // exact name.
        if (c.kind == 1 || c.kind > 6) continue;
        // The match runs on the bare name, not on the label, so the "# " prefix is not searchable.
        if (!contains_ci(c.name, q, n)) continue;
        QuickSwitcherRow row;
        row.label = (c.kind == 2 ? "# >> " : "# ") + c.name;
        row.channel_id = c.id;
        rows.push_back(std::move(row));
    }
    for (const DmConversation& c : state.dm_conversations) {
        std::string title;
        for (const std::string& name : c.member_names) {
            if (name == state.own_username) continue;
            if (!title.empty()) title += ", ";
            title += name;
        }
        // The fallback is set before the match, so such a conversation can still be found by
        // typing "dm".
        if (title.empty()) title = "DM";
        if (!contains_ci(title, q, n)) continue;
        QuickSwitcherRow row;
        row.label = "@ " + title;
        row.conversation_id = c.conversation_id;
        row.is_dm = true;
        rows.push_back(std::move(row));
    }
    return rows;
}

// With no rows the result is 0, which is not a valid row: count 0 turns any selected of 0 or more
// into -1, and that into 0. Callers must still compare with count before indexing.
int clamp_selection(int selected, int count) {
    if (selected >= count) selected = count - 1;
    return selected < 0 ? 0 : selected;
}

void quick_switcher_choose(AppState& state, NetworkClient& net, const QuickSwitcherRow& row) {
    // The sidebar's open tab decides the centre view every frame (the Channels tab clears dm_mode,
    // the DMs tab sets it), so the choice also brings its tab to the front: without that, a
    // conversation chosen from the Channels tab, or a channel from the DMs tab, would not show.
    if (row.is_dm) {
        state.show_friends = false;
        state.dm_mode = true;
        state.show_admin = false;
        state.open_dm_id = row.conversation_id;
        state.select_dms_tab = true;
        state.mark_dm_read(row.conversation_id);
    } else {
        // The short switch: close the old channel, open the new one; the message view keeps its own
        // scroll and unread bookkeeping.
        if (row.channel_id != state.current_channel_id) {
            // Id 0 stands for no open channel, so there is nothing to close then. The close
            // request must be built before current_channel_id is overwritten below, as it carries
            // the old id.
            if (state.current_channel_id != 0)
                net.send(MessageType::ChannelCloseRequest, ChannelCloseRequest{state.current_channel_id});
            state.current_channel_id = row.channel_id;
            state.mark_channel_read(row.channel_id);
            net.send(MessageType::ChannelOpenRequest, ChannelOpenRequest{row.channel_id});
        }
        state.show_friends = false;
        state.dm_mode = false;
        state.show_admin = false;
        state.select_channels_tab = true;
    }
    state.quick_switcher_open = false;
}

void QuickSwitcher::render(AppState& state, NetworkClient& net, ClientConfig& /*config*/) {
    rows_drawn_ = 0;
    if (!state.quick_switcher_open) {
        was_open = false;
        return;
    }
    // First frame after opening: text and selection of the previous use are dropped here, not at
    // closing, so it does not matter who cleared the flag.
    if (!was_open) {
        was_open = true;
        query[0] = '\0';
        selected = 0;
    }
    const float s = ui_scale();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(450 * s, 350 * s));
    // The pivot of (0.5, 0.5) puts the window's centre at this point. On a 1920x1080 viewport at
    // the origin and scale 1 that is (960, 324), so the window spans y 149 to 499.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.3f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar;
    if (!ImGui::Begin("##QuickSwitcher", nullptr, flags)) {
        // Dear ImGui wants End() for each Begin(), also when Begin() returned false.
        ImGui::End();
        return;
    }
    ImGui::SetNextItemWidth(-1);
    // Asked for anew each frame and just before the field it applies to, so typing goes on in the
    // box after a click elsewhere in the window.
    ImGui::SetKeyboardFocusHere();
    const bool entered =
        input_text("##qs_search", query, sizeof query, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Separator();

    // Built after the field, so the rows already match what was typed in this frame. The selection
    // is a position, not an entry: new text can put another row under it, and fewer rows pull it
    // back.
    const std::vector<QuickSwitcherRow> rows = quick_switcher_rows(state, query);
    const int count = static_cast<int>(rows.size());
    selected = clamp_selection(selected, count);
    // With no rows, count - 1 is -1; the outer max brings the selection back to 0.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow), true))
        selected = std::max(0, std::min(selected + 1, count - 1));
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow), true)) selected = std::max(selected - 1, 0);

    bool clicked = false;
    if (ImGui::BeginChild("##qs_list", ImVec2(0, 0), false)) {
        ImGuiListClipper clipper;
        // Only the count is given, so the clipper measures the first row and takes the others to
        // be equally high.
        clipper.Begin(count);
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                // Two entries may carry the same label; the row number keeps their widget ids
                // apart.
                ImGui::PushID(i);
                if (ImGui::Selectable(bounded_display_text(rows[static_cast<size_t>(i)].label).c_str(),
                                      i == selected)) {
                    selected = i;
                    clicked = true;
                }
                ImGui::PopID();
                ++rows_drawn_;
            }
        }
        clipper.End();
    }
    ImGui::EndChild();

    // Acting waits until the list is drawn. The rows hold copies of ids and labels, so the choice
    // may change AppState freely. The range check matters when Enter is pressed with no match:
    // selected is 0 and count is 0.
    if ((entered || clicked) && selected >= 0 && selected < count) {
        quick_switcher_choose(state, net, rows[static_cast<size_t>(selected)]);
        // Reset here as well, so that a reopening before the next render() call still starts with
        // an empty box.
        was_open = false;
    }
    ImGui::End();
}

}  // namespace zenth::client
