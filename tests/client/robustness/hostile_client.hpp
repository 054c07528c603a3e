// A client as a hostile server meets it, without a window or a socket: a logged-in AppState fed raw
// message payloads through AppState::handle_message, and headless frames of everything the
// application frame draws from it (the main window and the message-of-the-day modal), with the
// vertex-offset capability of the OpenGL 3 renderer. Shared by the regression table and the
// robustness driver.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/dm_history.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/main_window.hpp"
#include "client/ui/motd_popup.hpp"
#include "client/ui/theme.hpp"
#include "client/voice/sound_players.hpp"
#include "client/voice/voice_client.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::test {

// The largest run of vertices that one vertex offset of one draw list addresses in the last
// rendered frame. Indices are 16 bits wide and relative to the command's offset: a run above
// 65,536 vertices means some triangles pointed at the wrong vertices.
inline size_t largest_vertex_run(const ImDrawData* data) {
    size_t largest = 0;
    if (data == nullptr) return 0;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        std::vector<size_t> offsets;
        for (const ImDrawCmd& cmd : list->CmdBuffer) offsets.push_back(cmd.VtxOffset);
        offsets.push_back(static_cast<size_t>(list->VtxBuffer.Size));
        std::sort(offsets.begin(), offsets.end());
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
        for (size_t i = 0; i + 1 < offsets.size(); ++i) largest = std::max(largest, offsets[i + 1] - offsets[i]);
    }
    return largest;
}

struct HostileClient {
    static constexpr uint32_t CHANNEL_ID = 1;

    TempDir dir;
    client::ManualClock clock;
    client::AppState state;
    std::unique_ptr<client::NetworkClient> net = std::make_unique<client::NetworkClient>();
    client::VoiceClient voice;
    client::ClientConfig config;
    client::SoundboardPlayer soundboard;
    client::Theme theme;
    client::DmHistory history;
    client::MainWindow window;
    uint32_t tick = 5000;
    HeadlessImGui ui{1280, 720};
    size_t frames_drawn = 0;

    HostileClient() {
        config.settings_path = dir.file("vyn_settings.ini");
        window.ticks = [this] { return tick; };
        window.load_logo = [](client::MainWindow&) { return false; };
        window.splash_done = true;
        // As the OpenGL 3 back end declares: large draw lists are split by vertex offset.
        ui.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    }

    void feed(uint16_t type, const std::vector<uint8_t>& payload) {
        state.handle_message(type, payload.data(), payload.size());
    }
    template <class M>
    void feed(MessageType type, const M& message) {
        ByteWriter w;
        message.encode(w);
        feed(static_cast<uint16_t>(type), w.buffer);
    }

    // A successful login as App leaves it after sending one, then a channel list with one text
    // channel that is opened.
    void log_in() {
        state.connection_state = client::ConnectionState::LoggingIn;
        state.last_auth_mode = client::AuthMode::Login;
        state.last_auth_username = "alice";
        LoginResponse ok;
        ok.success = true;
        ok.session_token.fill(0xAB);
        ok.user_id = 42;
        ok.username = "alice";
        ok.server_name = "Hostile";
        ok.server_fingerprint = "AAAA-BBBB";
        feed(MessageType::LoginResponse, ok);
        ChannelListResponse list;
        ChannelInfo text;
        text.id = CHANNEL_ID;
        text.kind = 0;
        text.name = "general";
        ChannelInfo voice_channel;
        voice_channel.id = CHANNEL_ID + 1;
        voice_channel.kind = 1;
        voice_channel.name = "lounge";
        list.channels = {text, voice_channel};
        feed(MessageType::ChannelListResponse, list);
        state.current_channel_id = CHANNEL_ID;
    }

    // One application frame; returns the largest vertex run of it (see largest_vertex_run).
    size_t frame() {
        ui.frame([this] {
            state.theme = theme;
            window.render(state, net.get(), voice, config, soundboard, theme, history);
            client::render_motd_popup(state);
        });
        ++frames_drawn;
        tick += 16;
        return largest_vertex_run(ImGui::GetDrawData());
    }

    // Requests the panels queued cannot be sent without a connection; a fresh client drops them so
    // that a long run's memory stays flat.
    void drop_queued_requests() { net = std::make_unique<client::NetworkClient>(); }
};

}  // namespace zenth::test
