// Settings pages against the in-process test server: what a page queues on its (unconnected)
// network client is carried to the server by a raw client logged in as the same user, and every
// answer goes back through AppState::handle_message, as the application's message pump would.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/client/admin/settings_rig.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::client {
namespace {

using namespace std::chrono_literals;
using peer::RawClient;
using peer::TestServer;

// The raw client standing in for the settings window's connection.
struct Link {
    RawClient client;
    size_t forwarded = 0;

    // Sends what the panel queued since the last call, in order.
    void forward(Settings& s) {
        const auto frames = test::sent_frames(s.net);
        for (; forwarded < frames.size(); ++forwarded)
            ASSERT_TRUE(client.send(frames[forwarded].type, frames[forwarded].payload));
    }
    // The next answer of that type, handed to the state; false when none came.
    bool deliver(Settings& s, uint16_t type) {
        auto frame = client.wait_for(type, 5s);
        if (!frame) return false;
        s.state.handle_message(frame->type, frame->payload.data(), frame->payload.size());
        return true;
    }
};

std::optional<uint32_t> channel_named(const TestServer& server, const std::string& name) {
    for (const ChannelInfo& c : server.channels())
        if (c.name == name) return c.id;
    return std::nullopt;
}

TEST(SettingsAgainstServer, VoicePageShowsTheJoinCapAndOffersTheServersSoundsAsEntranceSound) {
    peer::ServerOptions options;
    options.users = {peer::TestUser("alice", "alicepass1")};
    options.channels = 1;
    options.voice_channels = 1;
    options.voice_relay = true;
    options.voice_max_bitrate_kbps = 32;
    SoundInfo horn, tada;
    horn.name = "Air Horn";
    horn.media_id = 501;
    tada.name = "Tada";
    tada.media_id = 502;
    options.sounds = {horn, tada};
    TestServer server(options);
    ASSERT_TRUE(server.start());
    Link link;
    ASSERT_TRUE(peer::connect_and_log_in(link.client, server.port(), "alice", "alicepass1"));

    Settings s;
    s.login();
    s.config.voice_bitrate = 64;
    s.frame();
    EXPECT_EQ(s.drawn.find("Server limit"), std::string::npos) << "no cap before a join names one";

    // Joining voice: the server's cap reaches the page through the join answer.
    const auto voice = channel_named(server, "Voice 1");
    ASSERT_TRUE(voice);
    ASSERT_TRUE(link.client.send(MSG(VoiceJoinRequest), peer::payload_of(VoiceJoinRequest{*voice})));
    ASSERT_TRUE(link.deliver(s, MSG(VoiceJoinResponse)));
    EXPECT_EQ(s.state.voice_max_bitrate_kbps, 32u);
    s.frame();
    EXPECT_NE(s.drawn.find("Server limit: 32 kbps (your setting will be capped)"), std::string::npos) << s.drawn;
    s.config.voice_bitrate = 16;
    s.frame();
    EXPECT_EQ(s.drawn.find("Server limit"), std::string::npos) << "a setting under the cap is not capped";

    // The entrance-sound section asked for the sound list; the server's answer fills the combo.
    link.forward(s);
    ASSERT_TRUE(link.deliver(s, MSG(SoundListResponse)));
    ASSERT_EQ(s.state.sounds.size(), 2u);
    const uint32_t tada_id = s.state.sounds[1].sound_id;
    ASSERT_TRUE(choose(s, "Entrance Sound##entrance_combo", "Tada", static_cast<int>(tada_id)));
    link.forward(s);
    ASSERT_TRUE(link.deliver(s, MSG(SetUserSettingResponse)));
    EXPECT_EQ(s.state.user_settings["entrance_sound_id"], std::to_string(tada_id));
    s.frame();
    EXPECT_NE(s.drawn.find("Tada"), std::string::npos) << "the combo previews the chosen sound";

    // The server stored the pair and lists it.
    const auto alice = server.user("alice");
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->settings.at("entrance_sound_id"), std::to_string(tada_id));
    const auto listed = peer::answer<UserSettingListResponse>(link.client, MSG(UserSettingListRequest), {},
                                                              MSG(UserSettingListResponse));
    ASSERT_EQ(listed.settings.size(), 1u);
    EXPECT_EQ(listed.settings[0].key, "entrance_sound_id");
    EXPECT_EQ(listed.settings[0].value, std::to_string(tada_id));
    // Asked once: the list is no longer out of date.
    size_t list_requests = 0;
    for (const auto& f : test::sent_frames(s.net)) list_requests += f.type == MSG(SoundListRequest);
    EXPECT_EQ(list_requests, 1u);
}

TEST(SettingsAgainstServer, UseServerThemeTakesTheThemeTheServerPushed) {
    peer::ServerOptions options;
    options.users = {peer::TestUser("alice", "alicepass1")};
    TestServer server(options);
    ASSERT_TRUE(server.start());
    Link link;
    ASSERT_TRUE(peer::connect_and_log_in(link.client, server.port(), "alice", "alicepass1"));

    Settings s;
    s.login();
    s.panel.current_page = PageAppearance;
    s.frame();
    EXPECT_EQ(s.drawn.find("Use Server Theme"), std::string::npos) << "no theme pushed yet";

    ServerThemeBroadcast pushed;
    pushed.name = "Harbour";
    pushed.colors = {{"window_bg", 0.1f, 0.2f, 0.3f, 1.0f}, {"success", 0.0f, 0.5f, 0.25f, 1.0f}};
    server.push_server_theme(pushed);
    ASSERT_TRUE(link.deliver(s, MSG(ServerThemeBroadcast)));
    s.frame();
    EXPECT_NE(s.drawn.find("(Harbour)"), std::string::npos) << s.drawn;
    ASSERT_TRUE(click_in_column(s, page(s), "Use Server Theme"));
    EXPECT_TRUE(s.config.use_server_theme);
    EXPECT_EQ(s.config.theme_preset, "custom");
    EXPECT_EQ(s.theme.name, "Harbour");
    EXPECT_FLOAT_EQ(s.theme.colors[ThemeWindowBg].z, 0.3f);
    EXPECT_FLOAT_EQ(s.theme.colors[ThemeSuccess].y, 0.5f);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].y, 0.2f) << "the theme is applied";
    EXPECT_TRUE(s.panel.theme_edited) << "the next autosave writes it as the custom theme";
}

}  // namespace
}  // namespace zenth::client
