// The window root headless, with everything it draws from: state, a connection that only queues,
// voice client, settings in a file of their own, theme and history, a set SDL tick and no logo.
// Shared by the window root's tests and the sweep over every screen.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/dm_history.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/main_window.hpp"
#include "client/ui/theme.hpp"
#include "client/voice/sound_players.hpp"
#include "client/voice/voice_client.hpp"
#include "shared/protocol/frame.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {

// A window root with everything it draws from, a set SDL tick and a settings file of its own.
struct Root {
    zenth::test::TempDir dir;
    AppState state;
    NetworkClient net;
    VoiceClient voice;
    ClientConfig config;
    SoundboardPlayer soundboard;
    Theme theme;
    DmHistory history;
    MainWindow window;
    uint32_t tick = 5000;
    zenth::test::HeadlessImGui ui{1280, 720};

    Root() {
        config.settings_path = dir.file("vyn_settings.ini");
        window.ticks = [this] { return tick; };
        window.load_logo = [](MainWindow&) { return false; };
    }
    std::function<void()> body() {
        return [this] { window.render(state, &net, voice, config, soundboard, theme, history); };
    }
    void frame() { ui.frame(body()); }
    // Requests queued for the server since the start, as (type, payload).
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> sent() const {
        std::vector<std::pair<uint16_t, std::vector<uint8_t>>> out;
        for (const auto& f : net.queued_frames()) {
            const FrameHeader h = FrameHeader::read_from(f.data());
            out.emplace_back(h.type, std::vector<uint8_t>(f.begin() + FrameHeader::SIZE, f.end()));
        }
        return out;
    }
};

}  // namespace zenth::client
