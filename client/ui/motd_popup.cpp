#include "client/ui/motd_popup.hpp"

#include <imgui.h>

#include <algorithm>

#include "client/state/app_state.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

void render_motd_popup(AppState& state) {
    // Opened once per state.
    if (state.motd_pending && !state.motd_shown && !state.motd_text.empty()) {
        ImGui::OpenPopup("Message of the Day");
        state.motd_shown = true;
    }
    if (ImGui::BeginPopupModal("Message of the Day", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        // A window that sizes itself to its content has no width of its own to wrap at: without a
        // wrap position the text would wrap at the width of the OK button.
        const ImVec2 work = ImGui::GetMainViewport()->WorkSize;
        const float width = std::min(480.0f * ui_scale(), work.x * 0.8f);
        // A text taller than most of the screen scrolls inside the popup, so "OK" stays in view.
        const float max_height = work.y * 0.6f;
        const float height = bounded_text_size(state.motd_text, width).y;
        const bool scrolls = height > max_height;
        if (scrolls) ImGui::BeginChild("##motd_text", ImVec2(width + ImGui::GetStyle().ScrollbarSize, max_height));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        bounded_text_wrapped(state.motd_text);
        ImGui::PopTextWrapPos();
        if (scrolls) ImGui::EndChild();
        ImGui::Spacing();
        if (ImGui::Button("OK", ImVec2(120, 0))) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

}  // namespace zenth::client
