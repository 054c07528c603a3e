// Calls in the conversation view, headless: which bar each call state draws and what its buttons
// send, "Decline" clearing the bar in its own frame, the "Start call?" popup with "Don't ask again",
// the busy "Call" button, the timer and the voice controls.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <atomic>
#include <cstring>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/dm_panel.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/client/sample_conversation.hpp"

namespace zenth::client::test {
namespace {

// The fixture opens this conversation. The tests use 6 as the id of some other conversation, so
// the two values must stay different.
constexpr uint64_t CONV = 5;

// ImGui builds a child window's full name from its parent's name, the given label and an id, so
// the search matches a part of the name. ImGui also keeps windows listed after they stop being
// drawn. Without the Active test, a bar from an earlier frame would still be found.
ImGuiWindow* window_like(const char* part) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::strstr(w->Name, part) != nullptr && w->Active) return w;
    return nullptr;
}

class DmCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        sample::open_conversation(state, CONV);
        panel.ticks = [] { return 1000u; };
        panel.save_config = [this](ClientConfig&) { ++saves; };
        // With the question off, a click on "Call" sends at once. The popup test turns it on
        // halfway through.
        config.confirm_dm_calls = false;
    }
    // ImGui keeps no widgets between frames, so callers pass this function along to draw the same
    // window again for every frame. "Main" is also the name the tests give to click_widget.
    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::Begin("Main", nullptr, ImGuiWindowFlags_NoDecoration);
            panel.render(state, net, config, flags);
            ImGui::End();
        };
    }
    // Replaces the whole call, so nothing from an earlier step in the same test survives. State 1
    // is a ringing call, where the direction matters, and 2 is a running one. Frames already sent
    // stay in the client.
    void ring(uint8_t call_state, bool outgoing, uint64_t conversation = CONV) {
        state.dm_call = DmCallState{};
        state.dm_call.call_id = 77;
        state.dm_call.conversation_id = conversation;
        state.dm_call.state = call_state;
        state.dm_call.outgoing = outgoing;
        state.dm_call.caller_name = "alice";
        state.dm_call.participant_ids = {sample::OWN_USER_ID, sample::ALICE_ID};
        state.dm_call.ring_started_at = steady_now_ns();
    }
    // The call ids of the frames of that type sent so far.
    std::vector<uint32_t> sent_ids(MessageType type) {
        std::vector<uint32_t> out;
        for (const SentFrame& f : sent_frames(net))
            if (f.type == to_u16(type)) out.push_back(decode_sent<CallIdMessage>(f).call_id);
        return out;
    }
    // Draws one frame first, so that the bar for the current state exists and its full window name
    // can be looked up. False means that either the bar is not drawn or the click failed.
    bool clicks(const char* child, const char* label) {
        imgui.frame(body());
        ImGuiWindow* w = window_like(child);
        return w != nullptr && zenth::test::click_widget(imgui, w->Name, label, body());
    }

    ManualClock clock{1'700'000'000'000};
    zenth::test::HeadlessImGui imgui{1280, 720};
    AppState state;
    NetworkClient net;
    ClientConfig config;
    DmPanel panel;
    std::atomic<bool> muted{false}, deafened{false}, transmitting{false};
    // The panel gets the addresses of the three atomics, so a click on a voice button shows up
    // directly in the test's own flags.
    CallVoiceFlags flags{&muted, &deafened, &transmitting};
    int saves = 0;
};

TEST(DmCallBars, BarByCallStateForTheOpenConversation) {
    struct Case {
        uint8_t state;
        bool outgoing;
        uint64_t conversation;
        CallBar bar;
    } cases[] = {
        {0, false, CONV, CallBar::Hidden},  {1, false, CONV, CallBar::Incoming}, {1, true, CONV, CallBar::Calling},
        {2, false, CONV, CallBar::InCall},  {2, true, CONV, CallBar::InCall},    {1, false, 6, CallBar::Hidden},
        {2, false, 6, CallBar::Hidden},
    };
    // Direction only matters while ringing: state 1 gives Incoming or Calling, state 2 gives
    // InCall either way. A call in conversation 6 stays hidden in both states.
    for (const Case& c : cases) {
        DmCallState call;
        call.call_id = 77;
        call.state = c.state;
        call.outgoing = c.outgoing;
        call.conversation_id = c.conversation;
        // The cast makes a failure print the state as a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(dm_call_bar(call, CONV), c.bar) << int(c.state) << c.outgoing << c.conversation;
    }
    // 125 seconds is 2 * 60 + 5, and the seconds are padded to two digits. Minutes do not roll
    // over into hours, so 3600 reads 60:00.
    EXPECT_EQ(in_call_text(125), "In call  2:05");
    EXPECT_EQ(in_call_text(0), "In call  0:00");
    EXPECT_EQ(in_call_text(3600), "In call  60:00");
}

TEST(DmCallBars, VoiceControlByModeAsATable) {
    using V = VoiceControl;
    // In modes 1 and 2 the label follows the transmitting flag, even when muted is set; mode 1
    // with key 0 gives plain text instead of a button. In mode 0 it follows the muted flag and
    // names what a click will do, so a muted user sees "Unmute".
    struct Case {
        int mode, key;
        bool muted, transmitting;
        V expected;
    } cases[] = {
        {1, 0, false, false, {V::Text, "No PTT key", false, false, 0}},
        {1, 228, true, false, {V::Button, "PTT", false, false, 0}},
        {1, 228, false, false, {V::Button, "Talking", true, false, 0}},
        {2, 0, true, true, {V::Button, "Talking", true, false, 0}},
        {2, 0, false, false, {V::Button, "VAD", false, false, 0}},
        {0, 0, true, false, {V::Button, "Unmute", false, true, 2}},
        {0, 0, false, false, {V::Button, "Mute", false, false, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(voice_mode_control(c.mode, c.key, c.muted, c.transmitting), c.expected);
}

TEST_F(DmCallsTest, IncomingCallIsAcceptedOrDeclinedAndDeclineClearsTheBarAtOnce) {
    ring(1, false);
    imgui.frame(body());
    EXPECT_NE(window_like("##incoming_call"), nullptr);
    EXPECT_EQ(window_like("##calling_bar"), nullptr);
    ASSERT_TRUE(clicks("##incoming_call", "Accept"));
    EXPECT_EQ(sent_ids(MessageType::DmCallAcceptRequest), std::vector<uint32_t>{77});

    // This click needs the incoming bar to be still there: Accept sends its request but leaves the
    // ringing state alone.
    ASSERT_TRUE(clicks("##incoming_call", "Decline"));
    EXPECT_EQ(sent_ids(MessageType::DmCallDeclineRequest), std::vector<uint32_t>{77});
    // Reset in the frame of the click, before any answer.
    EXPECT_EQ(state.dm_call.call_id, 0u);
    EXPECT_EQ(state.dm_call.state, 0);
    EXPECT_TRUE(state.dm_call.caller_name.empty());
    // A window drawn in the click's frame can still count as active, so one more frame is drawn
    // before checking that the bar is gone.
    imgui.frame(body());
    EXPECT_EQ(window_like("##incoming_call"), nullptr);
}

TEST_F(DmCallsTest, OutgoingCallCancelsAndRunningCallHangsUpWithItsControls) {
    ring(1, true);
    ASSERT_TRUE(clicks("##calling_bar", "Cancel"));
    EXPECT_EQ(sent_ids(MessageType::DmCallHangUpRequest), std::vector<uint32_t>{77});

    ring(2, false);
    state.dm_call.ring_started_at = steady_now_ns() - 125'000'000'000;
    config.voice_mode = 0;
    imgui.frame(body());
    ASSERT_NE(window_like("##active_call"), nullptr);
    ASSERT_TRUE(clicks("##active_call", "Mute"));
    EXPECT_TRUE(muted.load());
    // The label flips with the flag, so finding "Unmute" also shows that the bar was redrawn from
    // the new value.
    ASSERT_TRUE(clicks("##active_call", "Unmute"));
    EXPECT_FALSE(muted.load());
    ASSERT_TRUE(clicks("##active_call", "Deafen"));
    EXPECT_TRUE(deafened.load());
    ASSERT_TRUE(clicks("##active_call", "Undeafen"));
    EXPECT_FALSE(deafened.load());
    ASSERT_TRUE(clicks("##active_call", "Hang Up"));
    // The sent frames add up over the test: the first 77 comes from "Cancel", the second from
    // "Hang Up". Both buttons send the same request type.
    EXPECT_EQ(sent_ids(MessageType::DmCallHangUpRequest), (std::vector<uint32_t>{77, 77}));

    // Push-to-talk without a key: a notice instead of a button.
    config.voice_mode = 1;
    config.ptt_key = 0;
    // Unlike "Decline", "Hang Up" leaves the local call in place, so the bar is still drawn here.
    imgui.frame(body());
    EXPECT_FALSE(zenth::test::find_widget(imgui, window_like("##active_call")->Name, "PTT", body()));
    EXPECT_FALSE(zenth::test::find_widget(imgui, window_like("##active_call")->Name, "Mute", body()));
}

TEST_F(DmCallsTest, ARingForAnotherConversationDrawsNoBar) {
    ring(1, false, 6);
    imgui.frame(body());
    EXPECT_EQ(window_like("##incoming_call"), nullptr);
    ring(2, false, 6);
    imgui.frame(body());
    EXPECT_EQ(window_like("##active_call"), nullptr);
}

TEST_F(DmCallsTest, CallStartsAtOnceOrAfterTheQuestionWhoseDontAskAgainSaves) {
    ASSERT_TRUE(zenth::test::click_widget(imgui, "Main", "Call", body()));
    ASSERT_EQ(sent_types(net).size(), 1u);
    for (const SentFrame& f : sent_frames(net)) EXPECT_EQ(decode_sent<DmCallStartRequest>(f).conversation_id, CONV);

    config.confirm_dm_calls = true;
    ASSERT_TRUE(zenth::test::click_widget(imgui, "Main", "Call", body()));
    EXPECT_EQ(sent_types(net).size(), 1u) << "the question comes first";
    EXPECT_TRUE(imgui.window_exists("Start call?"));
    ASSERT_TRUE(zenth::test::click_widget(imgui, "Start call?", "Don't ask again", body()));
    EXPECT_FALSE(config.confirm_dm_calls);
    // Ticking the box changes the setting and saves it right away, before the question is
    // answered.
    EXPECT_EQ(saves, 1);
    // Both windows have a button labelled "Call"; the window name picks the one in the popup.
    ASSERT_TRUE(zenth::test::click_widget(imgui, "Start call?", "Call", body()));
    EXPECT_EQ(sent_types(net), std::vector<uint16_t>(2, to_u16(MessageType::DmCallStartRequest)));
    imgui.frame(body());
    EXPECT_FALSE(imgui.window_exists("Start call?"));
    // The next "Call" goes out without asking.
    ASSERT_TRUE(zenth::test::click_widget(imgui, "Main", "Call", body()));
    EXPECT_EQ(sent_types(net).size(), 3u);
}

TEST_F(DmCallsTest, BusyCallButtonSendsNothing) {
    // One nonzero byte in the token is enough to count as being in a voice channel.
    state.voice_token[3] = 1;
    EXPECT_STREQ(dm_call_busy_tooltip(state), "Leave voice channel first");
    // The busy button is still drawn and can be found, so the click itself succeeds; only the
    // request is held back.
    ASSERT_TRUE(zenth::test::click_widget(imgui, "Main", "Call", body()));
    EXPECT_TRUE(sent_types(net).empty());
    state.voice_token = {};
    // A call in another conversation draws no bar here, yet it still blocks a new one.
    ring(2, false, 6);
    EXPECT_TRUE(dm_call_busy(state));
    EXPECT_STREQ(dm_call_busy_tooltip(state), "Already in a call");
    ASSERT_TRUE(zenth::test::click_widget(imgui, "Main", "Call", body()));
    EXPECT_TRUE(sent_types(net).empty());
}

}  // namespace
}  // namespace zenth::client::test
