#include "client/ui/main_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/app/version.hpp"
#include "client/state/app_state.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {

namespace {
float g_ui_scale = 1.0f;

const char* connection_text(ConnectionState s) {
    switch (s) {
    case ConnectionState::Disconnected: return "Not connected";
    case ConnectionState::Connecting: return "Connecting...";
    case ConnectionState::LoggingIn: return "Logging in...";
    case ConnectionState::Registering: return "Registering...";
    case ConnectionState::AwaitingTotp: return "Waiting for the one-time code";
    case ConnectionState::LoggedIn: return "Connected";
    case ConnectionState::ReconnectWait: return "Reconnecting...";
    }
    return "";
}
}  // namespace

void set_ui_scale(float scale) { g_ui_scale = scale; }
float ui_scale() { return g_ui_scale; }

void MainWindow::render(AppState& state, NetworkClient* /*net*/, VoiceClient& /*voice*/, ClientConfig& config,
                        SoundboardPlayer& /*soundboard*/, Theme& theme, DmHistory& /*dm_history*/) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("##main", nullptr, flags)) {
        const float s = ui_scale();
        ImGui::SetCursorPos(ImVec2(32 * s, 32 * s));
        ImGui::PushStyleColor(ImGuiCol_Text, theme.colors[ThemeButton]);
        ImGui::SetWindowFontScale(2.0f);
        ImGui::TextUnformatted("Vyn");
        ImGui::SetWindowFontScale(1.0f);
        ImGui::PopStyleColor();
        ImGui::SetCursorPosX(32 * s);
        ImGui::Text("Version %s", CLIENT_VERSION);
        ImGui::Dummy(ImVec2(0, 12 * s));
        ImGui::SetCursorPosX(32 * s);
        if (state.connect_request) {
            ImGui::Text("Server: %s:%u", state.connect_request->host.c_str(),
                        static_cast<unsigned>(state.connect_request->port));
        } else {
            ImGui::Text("Server: %s:%u", config.server_host.c_str(), static_cast<unsigned>(config.server_port));
        }
        ImGui::SetCursorPosX(32 * s);
        ImGui::Text("Status: %s", connection_text(state.connection_state));
        ImGui::SetCursorPosX(32 * s);
        ImGui::TextDisabled("Press F1 for keyboard shortcuts.");
    }
    ImGui::End();
    draw_particles(state);
    draw_toasts(state);
}

void MainWindow::draw_toasts(AppState& state) {
    const int64_t now = now_ms();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    float y = vp->WorkPos.y + vp->WorkSize.y - 16.0f;
    state.toasts.erase(std::remove_if(state.toasts.begin(), state.toasts.end(),
                                      [now](const Toast& t) {
                                          const int64_t life = t.g < 0.7f ? 6000 : 3000;
                                          return now - t.created_ms >= life;
                                      }),
                       state.toasts.end());
    for (auto it = state.toasts.rbegin(); it != state.toasts.rend(); ++it) {
        const int64_t life = it->g < 0.7f ? 6000 : 3000;
        const int64_t left = life - (now - it->created_ms);
        const float alpha = left < 500 ? std::max(0.0f, left / 500.0f) : 1.0f;
        const ImVec2 size = ImGui::CalcTextSize(it->text.c_str());
        const ImVec2 max(vp->WorkPos.x + vp->WorkSize.x - 16.0f, y);
        const ImVec2 min(max.x - size.x - 24.0f, max.y - size.y - 16.0f);
        draw->AddRectFilled(min, max, ImGui::GetColorU32(ImVec4(0.1f, 0.1f, 0.12f, 0.92f * alpha)), 6.0f);
        draw->AddText(ImVec2(min.x + 12.0f, min.y + 8.0f), ImGui::GetColorU32(ImVec4(it->r, it->g, it->b, alpha)),
                      it->text.c_str());
        y = min.y - 8.0f;
    }
}

void MainWindow::draw_particles(AppState& state) {
    if (state.particles.empty()) return;
    const int64_t now = now_ms();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float dt = ImGui::GetIO().DeltaTime;
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    for (Particle& p : state.particles) {
        p.vy += 300.0f * dt;
        p.x += p.vx * dt;
        p.y += p.vy * dt;
        p.rotation += p.spin;
        const float c = std::cos(p.rotation), s = std::sin(p.rotation);
        const float hw = p.width * 0.5f, hh = p.height * 0.5f;
        ImVec2 corners[4];
        const float pts[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
        for (int i = 0; i < 4; ++i) {
            corners[i] = ImVec2(vp->Pos.x + p.x + pts[i][0] * c - pts[i][1] * s,
                                vp->Pos.y + p.y + pts[i][0] * s + pts[i][1] * c);
        }
        draw->AddConvexPolyFilled(corners, 4, p.color);
    }
    // A particle goes once it has fallen out of the window or after 8 s.
    state.particles.erase(std::remove_if(state.particles.begin(), state.particles.end(),
                                         [&](const Particle& p) {
                                             return p.y > vp->Size.y + 40.0f || now - p.born_ms > 8000;
                                         }),
                          state.particles.end());
}

void MainWindow::prev_channel(AppState&, NetworkClient*, ClientConfig&) {}
void MainWindow::next_channel(AppState&, NetworkClient*, ClientConfig&) {}
void MainWindow::prev_unread_channel(AppState&, NetworkClient*, ClientConfig&) {}
void MainWindow::next_unread_channel(AppState&, NetworkClient*, ClientConfig&) {}

}  // namespace zenth::client
