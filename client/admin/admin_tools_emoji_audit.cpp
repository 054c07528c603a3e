// Custom Emojis (the server's own emojis, deleted and uploaded from image files) and the Audit Log
// (the server's record of administrative actions, paged newest first and filtered by action).
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "client/admin/admin_panel.hpp"
#include "client/admin/admin_tools.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/state/server_numbers.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

// Draws two panel sections from AppState each frame and turns clicks into network messages.
// Neither section edits the emoji set or the log entries itself, so a delete, an upload or a new
// page shows once that state has been updated elsewhere. The audit requests share one helper,
// which also raises the loading flag; while the flag is up the list is replaced by a placeholder.
// The filter index and the typed emoji name live in the panel, so they survive from frame to
// frame.
const ImVec4 GREY(0.5f, 0.5f, 0.5f, 1.0f);

// A before_id of 0 asks for a page from the newest entry on, as a refresh or a filter change does;
// Load More passes the id of the last entry held. Setting the flag here keeps the automatic
// request from being sent again on the next frame.
void send_audit_request(AppState& state, NetworkClient& net, int filter_index, uint64_t before_id) {
    net.send(MessageType::AuditLogRequest, audit_log_request(filter_index, before_id));
    state.audit_log_loading = true;
}

}  // namespace

void AdminPanel::render_custom_emojis(AppState& state, NetworkClient& net) {
    if (!section_header("Custom Emojis", 0, "emoji upload delete custom")) return;
    const Theme& theme = state.theme;
    // The atlas keeps its names unordered; sorted, each keeps its row (and its widget scope) from
    // frame to frame.
    std::vector<std::string> names = state.emoji_atlas.custom_names();
    std::sort(names.begin(), names.end());
    if (names.empty()) ImGui::TextColored(readable_here(GREY), "No custom emojis yet.");
    const float side = 24.0f * ui_scale();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // The rows share the label "Delete", so the index scope is what gives each button its own
        // ImGui id.
        ImGui::PushID(static_cast<int>(i));
        // A name without a texture still gets its row, so it can be deleted all the same.
        if (ImTextureID texture = state.emoji_atlas.find(name)) {
            ImGui::Image(texture, ImVec2(side, side));
            ImGui::SameLine();
        }
        ImGui::AlignTextToFramePadding();
        ImGui::Text(":%s:", emoji_display_name(name).c_str());
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemeDangerButton));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme.color(ThemeDangerButtonHovered));
        if (ImGui::SmallButton("Delete")) {
            DeleteCustomEmojiRequest request;
            request.name = name;  // as listed, prefix included
            net.send(MessageType::DeleteCustomEmojiRequest, request);
        }
        // Must match the two colours pushed above, or the danger colours would leak into later
        // widgets.
        ImGui::PopStyleColor(2);
        ImGui::PopID();
    }

    ImGui::Spacing();
    ImGui::TextUnformatted("Upload Emoji");
    input_text("Name##emoji_name", emoji_name, sizeof emoji_name);
    ImGui::SameLine();
    if (ImGui::Button("Choose Image...")) {
        // A file that cannot be read, is empty or is too large sends nothing and says nothing.
        ImagePickResult picked = pick_image(CUSTOM_EMOJI_PICK);
        // The typed name is cleared only after a send, so a cancelled or failed pick leaves it for
        // another try.
        if (picked.outcome == ImagePickResult::Picked) {
            UploadCustomEmojiRequest request;
            // A typed name wins; with the box empty the name is derived from the path of the
            // picked file.
            request.name = emoji_name[0] ? std::string(emoji_name) : emoji_name_from_path(picked.path);
            request.image = std::move(picked.bytes);
            net.send(MessageType::UploadCustomEmojiRequest, request);
            emoji_name[0] = 0;
        }
    }
    ImGui::TextColored(readable_here(GREY), "Recommended: 32x32px PNG. Max 256KB.");
}

void AdminPanel::render_audit_log(AppState& state, NetworkClient& net) {
    if (!section_header("Audit Log", 0, "audit log action history")) return;
    const Theme& theme = state.theme;
    // This runs on every frame the section is open, so the loading check limits it to one request
    // while an answer is awaited.
    if (state.audit_log_stale && !state.audit_log_loading) send_audit_request(state, net, 0, 0);

    if (ImGui::Button("Refresh##audit")) send_audit_request(state, net, audit_filter_index, 0);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200.0f * ui_scale());
    // Combo stores the new index before it returns true, so the request already carries the new
    // filter.
    if (ImGui::Combo("Filter##audit", &audit_filter_index, audit_action_labels, AUDIT_ACTION_COUNT))
        send_audit_request(state, net, audit_filter_index, 0);

    ImGui::Spacing();
    if (state.audit_log_loading) {
        ImGui::TextColored(readable_here(ImVec4(0.7f, 0.7f, 0.7f, 1.0f)), "Loading...");
        return;
    }
    if (state.audit_log.empty()) {
        ImGui::TextColored(readable_here(GREY), "No audit log entries.");
        return;
    }

    // An entry longer than the list is read by scrolling it sideways.
    ImGui::BeginChild("##audit_log_list", ImVec2(0, 300.0f * ui_scale()), true, ImGuiWindowFlags_HorizontalScrollbar);
    const int64_t now = now_ms();
    const ImVec4 info = theme.color(ThemeInfo), warning = theme.color(ThemeWarning);
    // Pages append: the list can hold thousands of one-line entries, of which only the visible are drawn.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(state.audit_log.size()));
    // The clipper sets the range of rows in view, and the spacing it adds for the others keeps the
    // scrollbar true to the whole list.
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const AuditLogEntry& e = state.audit_log[static_cast<size_t>(i)];
            ImGui::PushID(static_cast<int>(static_cast<uint32_t>(e.entry_id)));
            ImGui::TextColored(readable_here(GREY), "%-8s", audit_age_text(saturating_sub(now, e.created_at)).c_str());
            ImGui::SameLine();
            ImGui::TextColored(info, "%s", e.actor_name.c_str());
            ImGui::SameLine();
            ImGui::TextUnformatted(e.action.c_str());
            if (!e.target_name.empty()) {
                ImGui::SameLine();
                ImGui::TextColored(warning, "%s", e.target_name.c_str());
            }
            if (!e.details.empty()) {
                ImGui::SameLine();
                ImGui::TextColored(readable_here(GREY), "(%s)", e.details.c_str());
            }
            ImGui::PopID();
        }
    }
    // EndChild is due whatever BeginChild returned; the early returns above all come before the
    // child is begun.
    ImGui::EndChild();
    // Fewer entries than one page means there is nothing older to fetch. The list is newest first,
    // so back() is the oldest entry and its id is the cursor for the next page; back() is valid
    // because an empty list has already returned.
    if (state.audit_log.size() >= AUDIT_PAGE_SIZE && ImGui::Button("Load More##audit"))
        send_audit_request(state, net, audit_filter_index, state.audit_log.back().entry_id);
}

}  // namespace zenth::client
