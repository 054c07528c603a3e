// Overlays of the channel view drawn after its list: the "Forward message" dialog and the
// full-window media viewer.
#include <SDL.h>
#include <imgui.h>

#include "client/app/network_client.hpp"
#include "client/chat/message_actions.hpp"
#include "client/chat/message_list.hpp"
#include "client/chat/text_utf8.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/theme.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

namespace {

// Runs every frame, since the request flag is only noticed here; it is turned into one OpenPopup
// call next to the matching BeginPopupModal. After that ImGui itself remembers that the dialog is
// open.
void render_forward_dialog(MessagePanel& panel, AppState& state, NetworkClient& net) {
    if (panel.forward_open_request) {
        ImGui::OpenPopup("Forward message");
        panel.forward_open_request = false;
    }
    if (!ImGui::BeginPopupModal("Forward message", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const std::string preview = display_safe_utf8(forward_preview(panel.forward_text, panel.forward_media_ids));
    ImGui::TextColored(state.theme.color(ThemeMutedText), "Forwarding: %s", preview.c_str());
    ImGui::Checkbox("Silent (don't ping mentioned users)", &panel.forward_silent);
    ImGui::Separator();
    ImGui::TextUnformatted("Send to channel:");
    const float s = ui_scale();
    // The list scrolls in its own child window. EndChild is due whatever BeginChild returns,
    // whereas EndPopup is due only after a successful begin.
    ImGui::BeginChild("##fwd_targets", ImVec2(280.0f * s, 220.0f * s), true);
    bool sent = false;
    for (const ChannelInfo& c : state.channels) {
        if (!forward_target(c)) continue;
        // The channel id keeps two channels of the same name apart.
        ImGui::PushID(static_cast<int>(c.id));
        const std::string label = display_safe_utf8("# " + c.name);
        // The loop goes on after a click so that the list is drawn in full and every PushID gets
        // its PopID; the sent flag limits it to one request per frame.
        if (ImGui::Selectable(label.c_str()) && !sent) {
            net.send(MessageType::SendMessageRequest, build_forward_request(panel, c.id));
            sent = true;
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    // Closing waits until the child window has ended, so that it applies to the dialog. In the
    // frame of a send the Cancel button is not evaluated.
    if (sent || ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Draws the viewer for one frame from freshly read media data. Closing means setting
// viewer_media_id to 0; the rest of the frame still runs on the local copy of the id, so Begin,
// End and the style pushes stay paired.
void render_viewer(MessagePanel& panel, AppState& state) {
    const uint64_t media_id = panel.viewer_media_id;
    ViewerMediaSource* source = panel.viewer_media;
    std::optional<ViewerEntry> entry = source ? source->entry(media_id) : std::nullopt;
    // A missing source, an unknown id or any state other than 4 closes the viewer, also when this
    // happens while it is open. It returns before anything is pushed.
    if (!entry || entry->state != 4) {
        panel.viewer_media_id = 0;
        return;
    }
    const ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(W, H));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0.85f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings;
    ImGui::Begin("##fullscreen_viewer", nullptr, flags);
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) panel.viewer_media_id = 0;

    ImTextureID texture = nullptr;
    int width = 0, height = 0;
    // The player may hold another video; then this one shows its thumbnail, and a click starts it.
    const bool current_video = entry->video && source->playing_video_media_id() == media_id;
    // No player of this video reads as a closed one (state 0).
    const ViewerPlayer player = current_video ? source->player().value_or(ViewerPlayer{}) : ViewerPlayer{};
    if (entry->video) {
        if (player.state == 1 || player.state == 2) {
            texture = player.texture;
            width = player.width;
            height = player.height;
            // Asks for further frames while the video runs; in state 2 the picture stands still
            // and needs none.
            if (player.state == 1) state.redraw_requested = true;
        } else {
            texture = entry->thumbnail;
            width = entry->thumb_width;
            height = entry->thumb_height;
        }
    } else if (entry->animated) {
        // The unsigned difference stays right when the tick counter wraps: a start of 4294967000
        // and a current tick of 704 give 1000 ms.
        texture = source->animated_frame(media_id, static_cast<int>(panel.ticks() - panel.start_ticks));
        width = entry->width;
        height = entry->height;
        state.redraw_requested = true;
    } else {
        texture = entry->texture;
        width = entry->width;
        height = entry->height;
    }

    // Nothing drawable closes the viewer, a video without a usable thumbnail included, so
    // fit_viewer_picture only gets sizes above zero.
    if (!texture || width <= 0 || height <= 0) {
        panel.viewer_media_id = 0;
    } else {
        const ViewerFit fit = fit_viewer_picture(W, H, width, height);
        const ImVec2 min(fit.x, fit.y), max(fit.x + fit.width, fit.y + fit.height);
        ImGui::GetWindowDrawList()->AddImage(texture, min, max);
        const ImVec2 mouse = io.MousePos;
        const bool over = mouse.x >= min.x && mouse.x < max.x && mouse.y >= min.y && mouse.y < max.y;
        if (panel.viewer_just_opened) {
            // The click that opened the viewer may still be reported in this frame.
            panel.viewer_just_opened = false;
        } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            // A click beside the picture closes; on a video it toggles playback, and on a still or
            // animated picture it does nothing.
            if (!over) {
                panel.viewer_media_id = 0;
            } else if (entry->video) {
                // State 1 pauses and state 2 resumes; any other state, including the 0 used when
                // the player holds another video, starts this one.
                if (player.state == 1) source->pause();
                else if (player.state == 2) source->play();
                else source->play_video(media_id);
            }
        }
    }
    const float s = ui_scale();
    ImGui::SetCursorPos(ImVec2(W - 40.0f, 10.0f));
    if (ImGui::Button("X##close_fs", ImVec2(30.0f * s, 30.0f * s))) panel.viewer_media_id = 0;
    ImGui::End();
    // Must match the two style variables and one colour pushed before Begin.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

}  // namespace

// The dialog is called unconditionally because it has to see its open request; the viewer needs a
// media id.
void MessagePanel::render_overlays(AppState& state, NetworkClient& net) {
    render_forward_dialog(*this, state, net);
    if (viewer_media_id != 0) render_viewer(*this, state);
}

}  // namespace zenth::client
