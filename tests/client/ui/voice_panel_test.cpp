// The voice panel and the spatial-audio pad on the headless Dear ImGui fixture: texts and badges as
// tables, the own row's requests, what is listed, and the pad's placement, clamping, reset, drag and
// saving.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "client/app/client_config.hpp"
#include "client/app/frame_decisions.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/sidebar.hpp"
#include "client/ui/spatial_audio_panel.hpp"
#include "client/ui/voice_panel.hpp"
#include "client/voice/voice_client.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/support/client/contrast.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/client/pointer_reach.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using test::decode_sent;
using test::sent_frames;

VoiceParticipant participant(uint32_t id, const std::string& name) {
    VoiceParticipant p;
    p.user_id = id;
    p.username = name;
    return p;
}

TEST(VoicePanel, TextsAsTables) {
    const std::pair<int64_t, const char*> times[] = {
        {0, " 0s"}, {59, " 59s"}, {60, " 1m 0s"}, {3599, " 59m 59s"}, {3600, " 1h 0m"}, {3659, " 1h 0m"}, {7325, " 2h 2m"},
    };
    for (const auto& [s, text] : times) EXPECT_EQ(voice_session_time_text(s), text) << s;
    // When that text changes next, from a time in milliseconds: each second, from an hour on each
    // minute; a start in the future shows " 0s" until a second has passed.
    const std::pair<int64_t, int64_t> changes[] = {
        {0, 1000}, {400, 600}, {999, 1}, {1000, 1000}, {61400, 600}, {3599999, 1}, {3600000, 60000},
        {3630500, 29500}, {-250, 1250},
    };
    for (const auto& [ms, in] : changes) {
        EXPECT_EQ(voice_session_time_change_in(ms), in) << ms;
        EXPECT_NE(voice_session_time_text((ms + in) / 1000), voice_session_time_text(std::max<int64_t>(ms, 0) / 1000))
            << ms << ": the text changes then";
        if (in > 1 && ms >= 0) {
            EXPECT_EQ(voice_session_time_text((ms + in - 1) / 1000), voice_session_time_text(ms / 1000))
                << ms << ": and not before";
        }
    }

    struct Badge {
        bool own;
        int mode;
        bool muted, deafened;
        const char* badges;
    };
    const Badge badges[] = {
        {true, 0, true, false, "M"},  {true, 1, true, false, ""},   {true, 2, true, true, "H"},
        {true, 1, false, true, "H"},  {false, 1, true, false, "M"}, {false, 2, true, true, "MH"},
        {false, 0, false, false, ""},
    };
    for (const Badge& b : badges) {
        EXPECT_EQ(voice_row_badges(b.own, b.mode, b.muted, b.deafened), b.badges)
            << b.own << " mode " << b.mode << " muted " << b.muted << " deafened " << b.deafened;
    }

    EXPECT_FLOAT_EQ(voice_gate_marker_x(0.4f, 200), 200) << "3 x 0.4 > 1: the right end";
    EXPECT_FLOAT_EQ(voice_gate_marker_x(0.1f, 200), 60);
    EXPECT_FLOAT_EQ(voice_gate_marker_x(1.0f / 3.0f, 200), 200);

    EXPECT_STREQ(voice_mic_tooltip(false, 1), "Mute microphone");
    EXPECT_STREQ(voice_mic_tooltip(true, 1), "Unmute microphone (then PTT key opens mic)");
    EXPECT_STREQ(voice_mic_tooltip(true, 2), "Unmute microphone (lets VAD transmit)");
    EXPECT_STREQ(voice_mic_tooltip(true, 0), "Unmute microphone");
}

TEST(VoicePanel, OwnRowRequestsAsATable) {
    struct Case {
        const char* what;
        int mode;
        bool muted, deafened;           // before the click
        int button;                     // 0 mic, 1 headphones, 2 leave
        bool sent_muted, sent_deafened; // VoiceStateRequest fields
    };
    const Case cases[] = {
        {"mute, open microphone", 0, false, false, 0, true, false},
        {"unmute, push-to-talk", 1, true, true, 0, false, true},
        {"deafen, push-to-talk reports unmuted", 1, true, false, 1, false, true},
        {"deafen, voice activity reports the mute", 2, true, false, 1, true, true},
        {"undeafen, open microphone", 0, false, true, 1, false, false},
        {"leave", 0, false, false, 2, false, false},
    };
    for (const Case& c : cases) {
        AppState state;
        state.own_user_id = 9;
        state.voice_channel_id = 5;
        state.voice_udp_port = 4000;
        state.voice_token.fill(3);
        state.whisper_targets = {2, 3};
        ClientConfig config;
        config.voice_mode = c.mode;
        VoiceClient voice;
        voice.muted = c.muted;
        voice.deafened = c.deafened;
        NetworkClient net;
        if (c.button == 0) voice_panel_toggle_mute(state, net, voice);
        if (c.button == 1) voice_panel_toggle_deafen(state, net, voice, config);
        if (c.button == 2) voice_panel_leave(state, net);
        const auto frames = sent_frames(net);
        ASSERT_EQ(frames.size(), 1u) << c.what;
        if (c.button == 2) {
            EXPECT_EQ(frames[0].type, to_u16(MessageType::VoiceLeaveRequest));
            EXPECT_EQ(decode_sent<VoiceLeaveRequest>(frames[0]).channel_id, 5u);
            EXPECT_EQ(state.voice_channel_id, 0u);
            EXPECT_EQ(state.voice_udp_port, 0);
            EXPECT_EQ(state.voice_token, (std::array<uint8_t, 16>{}));
            EXPECT_TRUE(state.whisper_targets.empty()) << "before any reply comes";
            continue;
        }
        ASSERT_EQ(frames[0].type, to_u16(MessageType::VoiceStateRequest)) << c.what;
        const VoiceState v = decode_sent<VoiceStateRequest>(frames[0]).state;
        EXPECT_EQ(v.user_id, 9u) << c.what;
        EXPECT_EQ(v.channel_id, 5u) << c.what;
        EXPECT_EQ(v.username, "") << c.what;
        EXPECT_EQ(v.muted, c.sent_muted) << c.what;
        EXPECT_EQ(v.deafened, c.sent_deafened) << c.what;
        EXPECT_FALSE(v.speaking) << c.what;
        EXPECT_EQ(v.voice_token, (std::array<uint8_t, 16>{})) << c.what;
        EXPECT_EQ(voice.muted.load(), c.button == 0 ? !c.muted : c.muted) << c.what;
        EXPECT_EQ(voice.deafened.load(), c.button == 1 ? !c.deafened : c.deafened) << c.what;
    }
}

class VoicePanelDraw : public ::testing::Test {
protected:
    void SetUp() override {
        state.own_user_id = 1;
        state.voice_channel_id = 5;
        ChannelInfo lounge;
        lounge.id = 5;
        lounge.name = "Lounge";
        state.channels.push_back(lounge);
        // Names whose initials (drawn on the avatars) are no badge letters.
        state.voice_participants[5] = {participant(1, "zed"), participant(2, "bob"), participant(3, "cat")};
        state.voice_participants[5][1].muted = true;
        state.voice_participants[5][2].deafened = true;
        config.ptt_key = 0;
    }
    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, 700));
        ImGui::Begin("Voice");
        panel.render(state, net, voice, config, &settings_open);
        ImGui::End();
    }
    std::string text() {
        ui.frame([&] { body(); });
        return zenth::test::drawn_text("Voice");
    }
    // The own row's button of that label (inside the row's id scope), clicked like a user.
    bool click_own_button(const char* label) {
        auto b = [&] { body(); };
        ui.frame(b);
        ImGuiWindow* w = ImGui::FindWindowByName("Voice");
        const int uid = static_cast<int>(state.own_user_id);
        const ImGuiID id = ImHashStr(label, 0, ImHashData(&uid, sizeof uid, w->ID));
        for (float y = w->Pos.y + 1; y < w->Pos.y + w->Size.y; y += 4) {
            for (float x = w->Pos.x + 1; x < w->Pos.x + w->Size.x; x += 4) {
                ui.io().MousePos = ImVec2(x, y);
                ui.frame(b);
                if (GImGui->HoveredId == id) {
                    ui.click(ImVec2(x, y), b);
                    return true;
                }
            }
        }
        return false;
    }

    zenth::test::HeadlessImGui ui{1280, 720};
    AppState state;
    ClientConfig config;
    VoiceClient voice;
    NetworkClient net;
    VoicePanel panel;
    bool settings_open = false;
    float width = 360;
};

// In a sidebar of its usual width (240 pixels, or what its tabs need at a larger interface scale)
// with a long session time, the header's buttons and the whisper tip stay inside the panel at 100,
// 150 and 175 %: the buttons whole within the pointer's reach, the tip wrapped and read to its end.
TEST_F(VoicePanelDraw, HeaderButtonsAndTheTipStayInsideASidebarOfUsualWidth) {
    ManualClock clock;  // the time shown stays while the pointer visits the header
    config.voice_mode = 1;
    config.ptt_key = 44;
    config.whisper_key = 226;
    state.voice_session_start = std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms() - 89000));
    auto b = [&] { body(); };
    for (float scale : {1.0f, 1.5f, 1.75f}) {
        SCOPED_TRACE(scale);
        ui.set_scale(scale);
        ui.frame(b);
        width = std::max(240.0f, sidebar_min_width(state));
        state.spatial_panel_open = false;
        ui.frame(b);
        ui.frame(b);
        ImGuiWindow* w = ImGui::FindWindowByName("Voice");
        ASSERT_NE(w, nullptr);
        const float right = w->InnerClipRect.Max.x;

        std::string joined;
        for (const auto& line : zenth::test::drawn_lines("Voice")) {
            joined += line.text + " ";
            EXPECT_LE(line.right, right + 0.5f) << "cut off at the panel's edge: " << line.text;
        }
        EXPECT_NE(joined.find("1m 29s"), std::string::npos) << joined;
        EXPECT_NE(joined.find("Tip: right-click a user to set a whisper target"), std::string::npos) << joined;

        const char* labels[] = {"FX###voice_fx", "Spatial###voice_spatial"};
        std::vector<ImGuiID> ids;
        for (const char* label : labels) ids.push_back(ImHashStr(label, 0, w->ID));
        // The header: the panel's first lines.
        const ImRect header(w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + 80 * scale);
        const auto reached = zenth::test::pointable_widgets(header, 2.0f, [&] { ui.frame(b); }, ids);
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_TRUE(zenth::test::pointed_across(reached, ids[i], zenth::test::button_width(labels[i]), 2.0f))
                << labels[i] << " is cut off or cannot be pointed at";
        // Still a button: Spatial opens its window.
        ASSERT_TRUE(reached.count(ids[1]));
        ui.click(reached.at(ids[1]).GetCenter(), b);
        EXPECT_TRUE(state.spatial_panel_open);
        ui.io().MousePos = ImVec2(-100, -100);
    }
}

// As a call runs, its time grows from "3s" to "1h 2m": the header keeps "FX" and "Spatial" on its
// line at the place they had, at 100, 150 and 175 % in a sidebar of its usual width (so nothing
// jumps under the pointer), the time read whole beside the channel's name, which is cut instead.
// Only a sidebar too narrow for the buttons beside the label puts them on a line of their own, and
// there too they stay where they are while the time grows.
TEST_F(VoicePanelDraw, TheHeaderKeepsItsButtonsInPlaceAsTheSessionTimeGrows) {
    ManualClock clock;
    state.channels[0].name = "Lounge of the late evening";
    const std::pair<int64_t, const char*> times[] = {{3, "3s"}, {11, "11s"}, {186, "3m 6s"}, {3720, "1h 2m"}};
    auto b = [&] { body(); };
    struct Case {
        float scale;
        float width;  // 0: the sidebar's usual width at that scale
        bool beside;  // the buttons on the header's line
    };
    const Case cases[] = {{1.0f, 0, true}, {1.5f, 0, true}, {1.75f, 0, true}, {1.0f, 120, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.width);
        ui.set_scale(c.scale);
        ui.frame(b);
        width = c.width > 0 ? c.width : std::max(240.0f, sidebar_min_width(state));
        std::optional<float> fx_y, row_y;
        for (const auto& [seconds, shown] : times) {
            SCOPED_TRACE(shown);
            state.voice_session_start =
                std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms() - seconds * 1000));
            ui.frame(b);
            ui.frame(b);
            ImGuiWindow* w = ImGui::FindWindowByName("Voice");
            ASSERT_NE(w, nullptr);
            const auto lines = zenth::test::drawn_lines("Voice");
            const zenth::test::DrawnLine *header = nullptr, *buttons = nullptr, *own = nullptr;
            for (const auto& line : lines) {
                // The header: the line showing the time, whole.
                if (!header && line.text.find(shown) != std::string::npos) header = &line;
                if (!buttons && line.text.find("FX") != std::string::npos) buttons = &line;
                if (!own && line.text.find("zed (you)") != std::string::npos) own = &line;
            }
            ASSERT_TRUE(header && buttons && own) << zenth::test::drawn_text("Voice");
            for (const auto* line : {header, buttons})
                EXPECT_LE(line->right, w->InnerClipRect.Max.x + 0.5f) << "cut off at the panel's edge: " << line->text;
            EXPECT_EQ(header->text.rfind("V", 0), 0u) << header->text;  // the label, cut first
            EXPECT_EQ(header == buttons, c.beside) << header->text << " / " << buttons->text;
            if (!fx_y) fx_y = buttons->y, row_y = own->y;
            EXPECT_FLOAT_EQ(buttons->y, *fx_y) << "the buttons moved to another line";
            EXPECT_FLOAT_EQ(own->y, *row_y) << "the rows below moved";
        }
    }
    // The channel's name, cut in the header, is whole in its tooltip.
    ui.set_scale(1.0f);
    width = 240;
    ui.frame(b);
    const auto at = zenth::test::find_drawn("Voice", "Voice:");
    ASSERT_TRUE(at.has_value());
    ui.io().MousePos = *at;
    ui.frames(3, b);
    std::string tips;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::strncmp(w->Name, "##Tooltip", 9) == 0) tips += zenth::test::drawn_text(w->Name);
    EXPECT_NE(tips.find("Voice: Lounge of the late evening"), std::string::npos) << tips;
}

TEST_F(VoicePanelDraw, RowsBadgesAndTheTransmissionLine) {
    config.voice_mode = 1;
    voice.muted = true;
    std::string t = text();
    EXPECT_NE(t.find("Voice: Lounge"), std::string::npos) << t;
    EXPECT_NE(t.find("zed (you)"), std::string::npos) << t;
    EXPECT_NE(t.find("No PTT key bound! Set one in Settings."), std::string::npos) << t;
    EXPECT_EQ(t.find("PTT:"), std::string::npos);
    // Push-to-talk: the own row shows no "M" while muted; bob's record shows one, cat's an "H".
    const auto lines = zenth::test::drawn_lines("Voice");
    for (const auto& l : lines) {
        if (l.text.find("zed (you)") != std::string::npos) {
            EXPECT_EQ(l.text.find('M'), std::string::npos) << "[" << l.text << "]";
        }
        if (l.text.find("bob") != std::string::npos) {
            EXPECT_NE(l.text.find("M"), std::string::npos) << l.text;
        }
        if (l.text.find("cat") != std::string::npos) {
            EXPECT_NE(l.text.find("H"), std::string::npos) << l.text;
        }
    }

    // Open microphone and muted: "M" on the own row, and no meter text.
    config.voice_mode = 0;
    config.ptt_key = 44;
    config.uservol["bob"] = 0.5f;
    config.nickname["cat"] = "Kitty";
    state.voice_session_start = std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms() - 61000));
    state.voice_today_sessions = 2;
    state.voice_today_minutes = 75;
    state.whisper_states[2] = {1};
    t = text();
    EXPECT_NE(t.find("1m 1s"), std::string::npos) << t;
    EXPECT_NE(t.find("bob (50%)"), std::string::npos) << t;
    EXPECT_NE(t.find("Kitty"), std::string::npos) << t;
    EXPECT_NE(t.find("Session: 1h 15m"), std::string::npos) << t;
    EXPECT_NE(t.find("W"), std::string::npos) << t;
    for (const auto& l : zenth::test::drawn_lines("Voice")) {
        if (l.text.find("zed (you)") != std::string::npos) {
            EXPECT_NE(l.text.find('M'), std::string::npos) << l.text;
        }
    }

    voice.muted = false;
    voice.transmitting = true;
    voice.level = 0.5f;
    config.voice_mode = 2;
    t = text();
    EXPECT_NE(t.find("Voice Activity"), std::string::npos) << t;
    EXPECT_NE(t.find("TRANSMITTING"), std::string::npos) << t;
}

// The push-to-talk line names the binding as the settings page does, mouse buttons included.
TEST_F(VoicePanelDraw, PushToTalkLineNamesKeysAndMouseButtons) {
    config.voice_mode = 1;
    const std::pair<int, const char*> bindings[] = {
        {44, "PTT: Space"}, {228, "PTT: Right Ctrl"}, {1001, "PTT: Mouse Left"}, {1003, "PTT: Mouse Right"},
        {1005, "PTT: Mouse 5"},
    };
    for (const auto& [key, line] : bindings) {
        config.ptt_key = key;
        const std::string t = text();
        EXPECT_NE(t.find(line), std::string::npos) << key << ": " << t;
    }
}

// The soundboard opens over the chat: in every theme its popup is filled opaque, so no text behind
// it shows through the grid, and the names in the call read on the panel.
TEST_F(VoicePanelDraw, SoundboardPopupIsOpaqueAndNamesReadInEveryTheme) {
    state.voice_participants[5][2].speaking = true;
    for (const Theme& preset : {Theme::dark(), Theme::light(), Theme::ostra()}) {
        SCOPED_TRACE(preset.name);
        state.theme = preset;
        preset.apply();
        GImGui->OpenPopupStack.resize(0);  // the last theme's soundboard
        auto b = [&] { body(); };
        ui.frame(b);
        const auto button = zenth::test::find_drawn("Voice", "Soundboard");
        ASSERT_TRUE(button.has_value()) << zenth::test::drawn_text("Voice");
        ui.click(*button, b);
        ui.frame(b);
        ASSERT_FALSE(GImGui->OpenPopupStack.empty()) << "the soundboard did not open";
        const ImGuiWindow* popup = GImGui->OpenPopupStack.back().Window;
        ASSERT_NE(popup, nullptr);
        const auto fill = zenth::test::background_fill(popup);
        ASSERT_TRUE(fill.has_value());
        EXPECT_EQ(*fill & IM_COL32_A_MASK, IM_COL32_A_MASK) << "the popup lets what is behind it show through";

        const ImVec4 panel = zenth::test::drawn_background(ImGui::FindWindowByName("Voice"));
        for (const char* name : {"zed (you)", "bob", "cat"}) {
            const auto colour = zenth::test::drawn_colour("Voice", name);
            ASSERT_TRUE(colour.has_value()) << name;
            EXPECT_GE(zenth::test::drawn_contrast(*colour, panel), 4.5f) << name;
        }
    }
}

TEST_F(VoicePanelDraw, TheSessionTimeAsksForTheFrameThatChangesIt) {
    ManualClock clock;
    // No session time shown, no frame asked for.
    text();
    EXPECT_EQ(state.redraw_in_ms, -1);
    state.voice_session_start = std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms() - 61400));
    EXPECT_NE(text().find("1m 1s"), std::string::npos);
    EXPECT_EQ(state.redraw_in_ms, 600);
    // A sooner request of another panel stands; the soonest counts.
    state.redraw_in_ms = 200;
    text();
    EXPECT_EQ(state.redraw_in_ms, 200);
    state.redraw_in_ms = -1;
    clock.advance_ms(600);
    EXPECT_NE(text().find("1m 2s"), std::string::npos);
    EXPECT_EQ(state.redraw_in_ms, 1000);
}

TEST_F(VoicePanelDraw, WhatMovesInACallChangesOnlyItsOwnFewPixels) {
    // Alice talks: her ring pulses and the meter follows her level, frame after frame. Only those
    // parts may differ between two frames, each in a rectangle of its own, so that the window redraws
    // a few thousand pixels per frame of a call instead of the whole panel.
    config.voice_mode = 0;
    voice.transmitting = true;
    auto& own = state.voice_participants[5][0];
    own.speaking = true;
    auto picture = [&](float level) {
        voice.level = level;
        own.level = level;
        ui.frame([&] { body(); });
        return summarize_frame(ImGui::GetDrawData());
    };
    picture(0.2f);
    const FramePicture before = picture(0.2f);
    EXPECT_TRUE(changed_regions(before, picture(0.2f)).empty()) << "nothing moved";
    const FramePicture after = picture(0.7f);
    const std::vector<PictureRect> parts = changed_regions(before, after);
    ASSERT_GE(parts.size(), 2u) << "the ring and the meter apart";
    float area = 0;
    for (const PictureRect& r : parts) {
        area += r.area();
        EXPECT_LE(r.y1 - r.y0, 48.0f) << r.x0 << "," << r.y0 << " - " << r.x1 << "," << r.y1;
    }
    EXPECT_LT(area, 360.0f * 700.0f / 25.0f) << "of the 360 x 700 panel";
    EXPECT_TRUE(worth_presenting_parts(parts, after.display));
}

TEST_F(VoicePanelDraw, ClickedLeaveSendsTheRequestAndLeavesStoppingToTheVoiceStep) {
    state.voice_udp_port = 4000;
    state.voice_token.fill(3);
    ASSERT_TRUE(click_own_button("##voice_leave"));
    const auto frames = sent_frames(net);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().type, to_u16(MessageType::VoiceLeaveRequest));
    EXPECT_EQ(state.voice_channel_id, 0u);
    EXPECT_EQ(state.voice_token, (std::array<uint8_t, 16>{}));
    ui.frame([&] { body(); });
    EXPECT_EQ(zenth::test::drawn_text("Voice").find("Lounge"), std::string::npos) << "the panel is gone with the channel";
}

TEST_F(VoicePanelDraw, ClickedMicrophoneMutes) {
    config.voice_mode = 0;
    ASSERT_TRUE(click_own_button("##voice_mic"));
    EXPECT_TRUE(voice.muted);
    const auto frames = sent_frames(net);
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(decode_sent<VoiceStateRequest>(frames.back()).state.muted);
}

TEST_F(VoicePanelDraw, StreamsListOthersOnlyAndFxTogglesTheEffectsWindow) {
    StreamInfo own;
    own.user_id = 1;
    own.username = "zed";
    StreamInfo bob;
    bob.user_id = 2;
    bob.username = "bob";
    bob.width = 1280;
    bob.height = 720;
    state.streams = {{1, own}, {2, bob}};
    state.own_stream_active = true;
    EXPECT_EQ(voice_panel_streams(state), std::vector<uint32_t>{2});
    const std::string t = text();
    EXPECT_NE(t.find("bob (1280x720)"), std::string::npos) << t;
    EXPECT_EQ(t.find("zed (1280"), std::string::npos) << t;
    EXPECT_NE(t.find("Stop Sharing"), std::string::npos) << t;

    auto b = [&] { body(); };
    const auto fx = zenth::test::find_drawn("Voice", "FX");
    ASSERT_TRUE(fx);
    ui.click(ImVec2(fx->x + 3, fx->y + 3), b);
    EXPECT_TRUE(state.voice_effects_panel_open);
}

TEST_F(VoicePanelDraw, WatchAsksForTheStreamAndAWatchedStreamOffersStop) {
    StreamInfo bob;
    bob.user_id = 2;
    bob.username = "bob";
    bob.width = 640;
    bob.height = 360;
    state.streams = {{2, bob}};
    auto b = [&] { body(); };
    ui.frame(b);
    const auto watch = zenth::test::find_drawn("Voice", "Watch");
    ASSERT_TRUE(watch);
    ui.click(ImVec2(watch->x + 3, watch->y + 3), b);
    const auto frames = sent_frames(net);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().type, to_u16(MessageType::WatchVideoStreamRequest));
    EXPECT_EQ(decode_sent<WatchVideoStreamRequest>(frames.back()).user_id, 2u);

    // Once the player runs the row offers "Stop", which hands the streamer to App's stream step.
    state.auto_rewatch_users.insert(2);
    ui.frame(b);
    const auto stop = zenth::test::find_drawn("Voice", "Stop");
    ASSERT_TRUE(stop);
    ui.click(ImVec2(stop->x + 3, stop->y + 3), b);
    EXPECT_EQ(state.stop_watching_user_id, 2u);
}

// ---- the spatial-audio pad ----

class SpatialPad : public ::testing::Test {
protected:
    void SetUp() override {
        config.settings_path = dir.file("vyn_settings.ini");
        state.own_user_id = 1;
        state.voice_channel_id = 5;
        state.spatial_panel_open = true;
    }
    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        panel.render(state, config);
    }
    void frame() { ui.frame([&] { body(); }); }
    zenth::test::TempDir dir;
    zenth::test::HeadlessImGui ui{1280, 720};
    ManualClock clock{1'700'000'000'000};
    AppState state;
    ClientConfig config;
    SpatialAudioPanel panel;
};

TEST(SpatialPadMath, PositionsAreClampedToThePad) {
    const ImVec2 c(100, 100);
    struct Case {
        ImVec2 mouse;
        float x, y;
    };
    const Case cases[] = {{{100, 100}, 0, 0}, {{150, 50}, 0.5f, -0.5f}, {{400, 100}, 1, 0}, {{-300, 900}, -1, 1}};
    for (const Case& k : cases) {
        const auto p = spatial_pad_position(k.mouse, c, 100);
        EXPECT_FLOAT_EQ(p.first, k.x);
        EXPECT_FLOAT_EQ(p.second, k.y);
    }
}

TEST_F(SpatialPad, AloneNothingIsPlacedAndOutsideVoiceOnlyTheControls) {
    state.voice_participants[5] = {participant(1, "me")};
    frame();
    frame();
    EXPECT_TRUE(config.userpos.empty());
    EXPECT_EQ(panel.saves(), 0);

    state.voice_channel_id = 0;
    frame();
    const std::string t = zenth::test::drawn_text("Spatial Audio");
    EXPECT_NE(t.find("Join a voice channel to position participants."), std::string::npos) << t;
    EXPECT_NE(t.find("Spatial audio is disabled"), std::string::npos) << t;
    EXPECT_EQ(t.find("YOU"), std::string::npos);
    auto b = [&] { body(); };
    const auto box = zenth::test::find_drawn("Spatial Audio", "Enable spatial audio");
    ASSERT_TRUE(box);
    ui.click(ImVec2(box->x - 10, box->y + 5), b);
    EXPECT_TRUE(config.spatial_enabled);
    EXPECT_EQ(panel.saves(), 1) << "saved in that frame";
}

TEST_F(SpatialPad, FirstPlacementResetDragAndThrottledSaves) {
    state.voice_participants[5] = {participant(1, "me"), participant(2, "bob"), participant(3, "cat")};
    frame();
    ASSERT_EQ(config.userpos.size(), 2u);
    EXPECT_EQ(config.userpos["bob"], std::make_pair(0.0f, -0.4f));
    EXPECT_EQ(panel.saves(), 1);
    frame();
    EXPECT_EQ(panel.saves(), 1) << "nothing changed";

    // Reset: emptied, and both back at (0, -0.4) in the same frame with one save.
    config.userpos["bob"] = {0.5f, 0.5f};
    auto b = [&] { body(); };
    const auto reset = zenth::test::find_drawn("Spatial Audio", "Reset positions");
    ASSERT_TRUE(reset);
    ui.click(ImVec2(reset->x + 5, reset->y + 5), b);
    EXPECT_EQ(config.userpos["bob"], std::make_pair(0.0f, -0.4f));
    EXPECT_EQ(config.userpos.size(), 2u);
    EXPECT_EQ(panel.saves(), 2);

    // bob and cat sit on the same spot: a click there drags the first of them, never both.
    const auto you = zenth::test::find_drawn("Spatial Audio", "YOU");
    ASSERT_TRUE(you);
    const ImVec2 c(you->x + ImGui::CalcTextSize("YOU").x / 2, you->y - 12);
    const auto left = zenth::test::find_drawn("Spatial Audio", "L");  // 6 px right of the pad's edge
    ASSERT_TRUE(left);
    const float h = c.x - (left->x - 6);
    const ImVec2 bob(c.x, c.y - 0.4f * h);
    ui.io().MousePos = bob;
    ui.io().MouseDown[0] = true;
    frame();
    EXPECT_TRUE(panel.dragging());
    EXPECT_EQ(panel.dragged_name(), "bob");

    // Dragged right past the pad's edge over 30 frames of 16 ms: pinned at 1, saved once while
    // moving (at most once a second), then once when the drag ends.
    for (int i = 1; i <= 30; ++i) {
        clock.advance_ms(16);
        ui.io().MousePos = ImVec2(bob.x + i * h / 10.0f, bob.y);
        frame();
    }
    EXPECT_EQ(panel.dragged_name(), "bob");
    EXPECT_FLOAT_EQ(config.userpos["bob"].first, 1.0f);
    EXPECT_NEAR(config.userpos["bob"].second, -0.4f, 0.03f);
    EXPECT_EQ(config.userpos["cat"], std::make_pair(0.0f, -0.4f));
    EXPECT_EQ(panel.saves(), 3);
    clock.advance_ms(1000);
    ui.io().MousePos = ImVec2(bob.x + 2 * h, bob.y + h / 10);
    frame();
    EXPECT_EQ(panel.saves(), 4) << "a second later, one more while the drag lasts";
    clock.advance_ms(100);
    ui.io().MousePos = ImVec2(bob.x, bob.y + h / 5);
    frame();
    EXPECT_EQ(panel.saves(), 4);
    ui.io().MouseDown[0] = false;
    frame();
    EXPECT_FALSE(panel.dragging());
    EXPECT_EQ(panel.saves(), 5) << "and once at its end";
    frame();
    EXPECT_EQ(panel.saves(), 5);

    ClientConfig reread;
    reread.settings_path = config.settings_path;
    reread.load();
    EXPECT_NEAR(reread.userpos["bob"].first, config.userpos["bob"].first, 1e-4) << "the drag's last place was saved";
    EXPECT_NEAR(reread.userpos["bob"].second, config.userpos["bob"].second, 1e-4);
}

}  // namespace
}  // namespace zenth::client
