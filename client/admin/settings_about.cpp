// The About page: name and version, what the product is, protocol version, build time, where the
// source lives (click to copy) and what ships with the client. The title hides a small click game.
#include <SDL2/SDL.h>
#include <imgui.h>

#include <cmath>

#include "client/admin/settings_panel.hpp"
#include "client/app/version.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/readable_colour.hpp"

#ifndef VYN_SOURCE_URL
#define VYN_SOURCE_URL "unknown"
#endif

namespace zenth::client {

namespace {

constexpr unsigned PROTOCOL_VERSION = 4;
constexpr uint32_t QUICK_CLICKS_MS = 600;
constexpr uint32_t BOUNCE_MS = 600;
// The compiler's build date and time: "Oct 17 2026 03:04:08".
constexpr const char* BUILD_TIME = __DATE__ " " __TIME__;

const char* const REMARKS[] = {"",
                               "(you found it)",
                               "(persistent, eh?)",
                               "(okay, you really like clicking)",
                               "(stop it!)",
                               "(seriously, stop)",
                               "(I yield)"};

}  // namespace

bool AboutClickGame::click(uint32_t now) {
    clicks[0] = clicks[1];
    clicks[1] = clicks[2];
    clicks[2] = now;
    if (clicks[0] == 0 || now - clicks[0] >= QUICK_CLICKS_MS) return false;
    ++counter;
    bounce_start = now;
    clicks[0] = clicks[1] = clicks[2] = 0;
    return true;
}

const char* AboutClickGame::remark() const { return REMARKS[counter < 6 ? counter : 6]; }

void SettingsPanel::render_about_page() {
    const uint32_t now = ticks();
    if (about_game.bounce_start != 0) {
        const uint32_t d = now - about_game.bounce_start;
        if (d < BOUNCE_MS) {
            const float p = static_cast<float>(d) / BOUNCE_MS;
            const float lift = (1.0f - p) * std::sin(2.0f * static_cast<float>(M_PI) * p) * 12.0f;
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() - lift);
        } else {
            about_game.bounce_start = 0;
        }
    }
    // The pale yellow reads on dark themes; on a light page it is darkened until it does.
    ImGui::TextColored(readable_here(ImVec4(0.95f, 0.85f, 0.55f, 1.0f)), "Vyn v%s", CLIENT_VERSION);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) about_game.click(now);
    if (about_game.counter > 0) {
        ImGui::SameLine();
        ImGui::TextColored(readable_here(ImVec4(0.7f, 0.55f, 0.85f, 1.0f)), "%s", about_game.remark());
    }
    ImGui::Spacing();
    ImGui::TextWrapped(
        "Vyn is a self-hosted chat for small groups of friends: a native desktop client for text, voice and video, "
        "with end-to-end encrypted channels and direct messages, role-based permissions and bot scripting.");
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::Text("Protocol version: %u", PROTOCOL_VERSION);
    ImGui::Text("Build: %s", BUILD_TIME);
    ImGui::Spacing();
    // The page's fixed colours were chosen on a dark page; each is darkened where it would not read.
    const ImVec4 grey = readable_here(ImVec4(0.6f, 0.6f, 0.6f, 1.0f));
    ImGui::TextColored(grey, "Source:");
    ImGui::SameLine();
    ImGui::TextColored(readable_here(ImVec4(0.5f, 0.7f, 1.0f, 1.0f)), "%s", VYN_SOURCE_URL);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) SDL_SetClipboardText(VYN_SOURCE_URL);
    imgui_compat::item_tooltip("Click to copy");
    ImGui::Spacing();
    // The credits are longer than the page is wide at the window's first size: wrapped at the
    // page's edge instead of running past it, where the end of each line was cut off.
    ImGui::PushStyleColor(ImGuiCol_Text, grey);
    ImGui::TextWrapped(
        "Built with SDL2, Dear ImGui, Opus, Speex DSP, libvpx, FFmpeg, OpenSSL, SQLite, PulseAudio and libsecret.");
    ImGui::TextWrapped(
        "Fonts: JetBrains Mono (Apache-2.0) and DejaVu (Bitstream Vera licence) - see assets/fonts/*-LICENSE.txt");
    ImGui::TextWrapped("Emojis: Noto Emoji (Apache-2.0) - see assets/emoji_reactions-LICENSE.txt");
    ImGui::PopStyleColor();
    ImGui::Spacing();
}

}  // namespace zenth::client
