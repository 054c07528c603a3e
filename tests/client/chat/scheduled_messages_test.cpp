/*
 * Checks how a message meant for later is worded, built, queued and cancelled. The first tests
 * pass plain values to functions and compare the countdown, the preview and the request built for
 * the current channel. The later ones drive the composer and the scheduled list under headless
 * ImGui, then decode the frames queued in the NetworkClient. Every send time is counted from the
 * fixed NOW, so the expected values are exact sums.
 */
#include "client/chat/scheduled_messages.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <optional>
#include <string>

#include "client/chat/composer.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/support/client/imgui_headless.hpp"

namespace zenth::client {
namespace {

constexpr int64_t NOW = 1'700'000'000'000;

TEST(ScheduledMessages, TimeToGoTable) {
    struct Case {
        int64_t in_ms;
        const char* text;
    };
    // The rows sit on both sides of each change of unit. Parts of a unit are dropped, so 59999 ms
    // is 59s, and from a day on only days are shown: 90000000 ms is 25 hours and reads "In 1d".
    const Case cases[] = {
        {-5000, "Sending now..."},  {999, "Sending now..."},  {1000, "In 1s"},         {59999, "In 59s"},
        {60000, "In 1m"},           {3599999, "In 59m"},      {3661000, "In 1h 1m"},   {86399999, "In 23h 59m"},
        {90000000, "In 1d"},        {604800000, "In 7d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scheduled_time_to_go(static_cast<uint64_t>(NOW + c.in_ms), NOW), c.text) << c.in_ms;
}

TEST(ScheduledMessages, PreviewCutsLongTextsAndNamesSealedOnes) {
    ScheduledMessage e;
    e.text = std::string(80, 'a');
    EXPECT_EQ(scheduled_preview(e), e.text);
    // One character over the limit of 80: 77 are kept and three dots bring the result back to 80.
    e.text = std::string(81, 'b');
    EXPECT_EQ(scheduled_preview(e), std::string(77, 'b') + "...");
    e.text.clear();
    e.encrypted_text = {1, 2, 3};
    EXPECT_EQ(scheduled_preview(e), "[Encrypted message]");
}

TEST(ScheduledMessages, RequestsForPlainAndEncryptedChannels) {
    AppState state;
    state.own_user_id = 9;
    ChannelInfo plain;
    plain.id = 1;
    ChannelInfo sealed;
    sealed.id = 2;
    sealed.is_encrypted = true;
    state.channels = {plain, sealed};
    const std::vector<uint8_t> key(32, 7);

    // The send time expected below is written out for this preset: 10080 minutes * 60000 =
    // 604800000 ms, a week. If the last preset changes, this stops the test before that sum
    // misleads.
    ASSERT_EQ(SCHEDULE_PRESETS[SCHEDULE_PRESET_COUNT - 1].minutes, 10080u);
    state.current_channel_id = 1;
    auto req = build_schedule_request(state, "  later /roll  ", SCHEDULE_PRESETS[SCHEDULE_PRESET_COUNT - 1].minutes, NOW);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->channel_id, 1u);
    EXPECT_EQ(req->text, "  later /roll  ") << "not trimmed, not taken as a command";
    EXPECT_TRUE(req->encrypted_text.empty());
    EXPECT_EQ(req->send_at, static_cast<uint64_t>(NOW + 604800000));

    // Empty text gives no request even in the plain channel, where no key is needed.
    EXPECT_FALSE(build_schedule_request(state, "", 5, NOW));

    state.current_channel_id = 2;
    EXPECT_FALSE(build_schedule_request(state, "secret", 5, NOW)) << "no key, nothing scheduled";
    state.channel_keys[2] = key;
    req = build_schedule_request(state, "secret", 5, NOW);
    ASSERT_TRUE(req);
    EXPECT_TRUE(req->text.empty());
    EXPECT_EQ(req->send_at, static_cast<uint64_t>(NOW + 300000));
    // Opening needs the same associated data as sealing, here channel 2 and own user 9. With
    // another id the authentication would fail, so this also checks which ids the request was
    // bound to.
    const auto opened = aead_open(key, req->encrypted_text, channel_message_aad(2, 9));
    EXPECT_EQ(std::string(opened.begin(), opened.end()), "secret");
}

}  // namespace
}  // namespace zenth::client

// ---- the composer's scheduling and the scheduled list, drawn headless ----

namespace zenth::client {
namespace {

using test::decode_sent;
using test::sent_frames;

TEST(ScheduledMessages, ComposerSchedulesAndClearsOnlyWhenSent) {
    zenth::test::HeadlessImGui ui;
    // schedule_text takes no time argument; the send time checked at the end comes from the clock
    // set here.
    ManualClock clock{NOW};
    AppState state;
    NetworkClient net;
    MessageInput input;
    state.own_user_id = 9;
    ChannelInfo sealed;
    sealed.id = 2;
    sealed.is_encrypted = true;
    state.channels = {sealed};
    state.current_channel_id = 2;
    input.set_text("for later");
    // A refusal must leave the typed text in the box, or the user would lose it.
    EXPECT_FALSE(input.schedule_text(state, net, 60)) << "no key";
    EXPECT_STREQ(input.buffer, "for later");
    state.channel_keys[2] = std::vector<uint8_t>(32, 1);
    EXPECT_TRUE(input.schedule_text(state, net, 60));
    EXPECT_STREQ(input.buffer, "");
    const auto frames = sent_frames(net);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].type, to_u16(MessageType::ScheduleMessageRequest));
    const auto req = decode_sent<ScheduleMessageRequest>(frames[0]);
    // The delay is given in minutes: 60 * 60000 = 3600000 ms.
    EXPECT_EQ(req.send_at, static_cast<uint64_t>(NOW + 3600000));
    EXPECT_FALSE(req.encrypted_text.empty());
}

TEST(ScheduledMessages, ListCancelsAndRefreshes) {
    zenth::test::HeadlessImGui ui;
    ManualClock clock{NOW};
    AppState state;
    NetworkClient net;
    MessageInput input;
    ScheduledMessage entry;
    entry.scheduled_id = 99;
    entry.channel_name = "general";
    entry.text = "hello later";
    entry.send_at = static_cast<uint64_t>(NOW + 61000);
    state.scheduled_messages = {entry};
    state.scheduled_window_open = true;
    // ImGui widgets exist only while they are drawn, so finding and clicking both run this body
    // again for each frame.
    const auto body = [&] { input.render_scheduled_list(state, net); };

    const auto refresh = zenth::test::find_widget(ui, "Scheduled Messages", "Refresh", body);
    ASSERT_TRUE(refresh);
    ui.click(*refresh, body);

    // The entry's "Cancel" sits under the entry's index in the ID stack.
    ImGuiWindow* w = ImGui::FindWindowByName("Scheduled Messages");
    ASSERT_NE(w, nullptr);
    const int index = 0;
    // ImGui hashes a pushed int by its bytes, seeded with the window's ID, and then the label
    // seeded with that result. The index must therefore be an int of the same size as the one
    // pushed.
    const ImGuiID cancel_id = ImHashStr("Cancel", 0, ImHashData(&index, sizeof index, w->ID));
    std::optional<ImVec2> cancel;
    // Moves the mouse over the window in 6 pixel steps, one frame a step, until ImGui reports the
    // button as hovered. Both loops test cancel, so the first hit ends the search.
    for (float y = w->Pos.y + 1; y < w->Pos.y + w->Size.y && !cancel; y += 6)
        for (float x = w->Pos.x + 1; x < w->Pos.x + w->Size.x && !cancel; x += 6) {
            ui.io().MousePos = ImVec2(x, y);
            ui.frame(body);
            if (GImGui->HoveredId == cancel_id) cancel = ImVec2(x, y);
        }
    ASSERT_TRUE(cancel);
    ui.click(*cancel, body);

    const auto frames = sent_frames(net);
    // The order follows the clicks, and the count shows that the mouse search itself queued
    // nothing.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, to_u16(MessageType::ScheduledMessageListRequest));
    EXPECT_TRUE(frames[0].payload.empty());
    ASSERT_EQ(frames[1].type, to_u16(MessageType::CancelScheduledMessageRequest));
    EXPECT_EQ(decode_sent<CancelScheduledMessageRequest>(frames[1]).scheduled_id, 99u);
    EXPECT_EQ(state.scheduled_messages.size(), 1u) << "listed until the server answers";
}

}  // namespace
}  // namespace zenth::client
