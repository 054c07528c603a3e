// The poll box under a poll message: question, one bar per option, votes and "Close Poll". The
// box's content is planned by plan_poll_box; this draws it and sends votes and the close.
#include <imgui.h>

#include "client/app/network_client.hpp"
#include "client/chat/message_actions.hpp"
#include "client/chat/message_list.hpp"
#include "client/chat/text_utf8.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/readable_colour.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

void MessagePanel::render_poll(AppState& state, NetworkClient& net, const TextMessageBroadcast& m) {
    if (state.message_polls.empty()) return;
    const PollBoxPlan plan = plan_poll_box(state, m.message_id, ImGui::GetContentRegionAvail().x);
    if (!plan.draw) return;
    // The box and its bars grow with the interface scale, as its text does.
    const float s = ui_scale();
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.15f, 0.15f, 0.20f, 0.80f));
    const std::string child_id = "##poll_" + std::to_string(plan.poll_id);
    ImGui::BeginChild(child_id.c_str(), ImVec2(plan.width, plan.height * s), true, ImGuiWindowFlags_NoScrollbar);
    const std::string question = display_safe_utf8(plan.question);
    ImGui::TextColored(readable_here(ImVec4(1, 1, 1, 1)), "%s", question.c_str());
    if (plan.closed) {
        ImGui::SameLine();
        ImGui::TextColored(readable_here(ImVec4(0.7f, 0.3f, 0.3f, 1.0f)), "(Closed)");
    }
    const float bar_w = plan.width - 16.0f;
    const float bar_h = 26.0f * s;
    // The labels are white: the bars' own colours, as drawn on the box, are moved away from the
    // label as drawn on them until it reads (the own vote's blue was too light for it).
    const ImVec4 label(1.0f, 1.0f, 1.0f, 230.0f / 255.0f);
    auto laid = [](const ImVec4& top, const ImVec4& under) {
        const float a = top.w;
        return ImVec4(top.x * a + under.x * (1 - a), top.y * a + under.y * (1 - a), top.z * a + under.z * (1 - a), 1.0f);
    };
    auto under_label = [&](ImVec4 fill) {
        for (int pass = 0; pass < 3; ++pass) fill = readable_on(fill, laid(label, fill));
        return ImGui::ColorConvertFloat4ToU32(fill);
    };
    const ImVec4 empty = laid(ImVec4(40 / 255.0f, 40 / 255.0f, 50 / 255.0f, 200 / 255.0f), current_window_background());
    const ImU32 empty_colour = under_label(empty);
    const ImVec4 empty_drawn = ImGui::ColorConvertU32ToFloat4(empty_colour);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (const PollBarPlan& bar : plan.bars) {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        draw->AddRectFilled(p, ImVec2(p.x + bar_w, p.y + bar_h), empty_colour, 4.0f);
        if (bar.fraction > 0) {
            const ImVec4 fill = bar.own ? ImVec4(0.30f, 0.50f, 0.80f, 0.90f) : ImVec4(0.30f, 0.35f, 0.40f, 0.70f);
            draw->AddRectFilled(p, ImVec2(p.x + bar.fraction * bar_w, p.y + bar_h), under_label(laid(fill, empty_drawn)),
                                4.0f);
        }
        const std::string label_text = display_safe_utf8(bar.label);
        draw->AddText(ImVec2(p.x + 6.0f, p.y + (bar_h - ImGui::GetFontSize()) * 0.5f), ImGui::ColorConvertFloat4ToU32(label),
                      label_text.c_str());
        if (plan.closed) {
            ImGui::Dummy(ImVec2(bar_w, bar_h));
        } else if (ImGui::InvisibleButton(bar.button_id.c_str(), ImVec2(bar_w, bar_h))) {
            net.send(MessageType::VotePollRequest, VotePollRequest{plan.poll_id, bar.index, bar.own});
        }
    }
    if (plan.closed) ImGui::TextColored(readable_here(ImVec4(0.6f, 0.6f, 0.7f, 1.0f)), "Total votes: %u", plan.total);
    if (plan.show_close) {
        const std::string close_id = "Close Poll##close_" + std::to_string(plan.poll_id);
        if (ImGui::SmallButton(close_id.c_str())) net.send(MessageType::ClosePollRequest, ClosePollRequest{plan.poll_id});
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

}  // namespace zenth::client
