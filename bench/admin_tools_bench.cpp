// CPU time per frame, headless, of the administration panel with the Audit Log open over 5,000
// loaded entries and Soundboard Management open over 200 sounds (both lists clipped to what their
// regions show), against an empty frame measured in the same run, with the audit list at its top
// and scrolled half way. Prints milliseconds per frame (median and 90th percentile) and what the
// sections add.
//
// Build it in a Release configuration for meaningful figures.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bench/admin_panel_frame.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "tests/support/client/imgui_headless_context.hpp"

using namespace zenth;
using namespace zenth::client;

namespace {

constexpr int AUDIT_ENTRIES = 5000;
constexpr int SOUNDS = 200;

void fill(AppState& state) {
    state.own_user_id = 1;
    state.own_permissions = 0x80000000;
    const int64_t now = now_ms();
    static const char* const actions[] = {"user_ban", "role_update", "channel_create", "automod_hit", "webhook_create"};
    for (int i = 0; i < AUDIT_ENTRIES; ++i) {
        AuditLogEntry e;
        e.entry_id = static_cast<uint64_t>(AUDIT_ENTRIES - i);
        e.created_at = now - static_cast<int64_t>(i) * 37'000;
        e.actor_name = "moderator-" + std::to_string(i % 17);
        e.action = actions[i % 5];
        if (i % 2 == 0) e.target_name = "member-" + std::to_string(i);
        if (i % 3 == 0) e.details = "reason " + std::to_string(i);
        state.audit_log.push_back(std::move(e));
    }
    state.audit_log_stale = false;
    for (int i = 0; i < SOUNDS; ++i) {
        SoundInfo s;
        s.sound_id = static_cast<uint32_t>(i + 1);
        s.name = "sound-" + std::to_string(i);
        s.media_id = 100000 + static_cast<uint64_t>(i);
        s.duration_seconds = static_cast<float>(i % 10) * 0.7f;
        s.emoji = i % 3 == 0 ? "" : "emoji_" + std::to_string(i % 20);
        state.sounds.push_back(std::move(s));
    }
    state.sounds_stale = false;
}

ImGuiWindow* window_named_like(const char* part) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::strstr(w->Name, part)) return w;
    return nullptr;
}

}  // namespace

int main() {
    ImGuiIO& io = zenth::test::create_headless_imgui();
    io.MousePos = ImVec2(-1, -1);

    auto state = std::make_unique<AppState>();
    fill(*state);
    // The audit list scrolled half way through its 5,000 lines, the panel to the sound table.
    const auto figures = bench::measure_admin_panel(*state, {"Audit Log", "Soundboard Management"}, [] {
        if (ImGuiWindow* list = window_named_like("##audit_log_list")) ImGui::SetScrollY(list, list->ScrollMax.y * 0.5f);
        ImGui::SetScrollY(ImGui::GetScrollMaxY() * 0.5f);
    });

    std::printf("Administration tools, %d audit entries, %d sounds (ms per frame, CPU)\n", AUDIT_ENTRIES, SOUNDS);
    bench::print_admin_panel_figures(figures, "audit log and sounds open", "lists");
    ImGui::DestroyContext();
    return 0;
}
