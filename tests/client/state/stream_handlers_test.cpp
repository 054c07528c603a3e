// Stream messages as the state records them: the own stream's answer, other users' streams, watch
// answers, key-frame requests and the viewers' loss reports (kept for 5 s, at most 16).
#include <gtest/gtest.h>

#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "tests/client/state/deliver.hpp"

namespace zenth::client {
namespace {

using test::deliver;

// Delivers stream messages to an AppState and checks what it records about the own stream, other
// users' streams, the watched stream and viewers' loss reports. Tokens are made by repeating one
// byte, so each stream has a recognisable token that differs from the empty one. Two tests write
// the wire bytes by hand and stop before the optional fields, which a filled-in message struct
// cannot express. The loss-report test moves a manual clock, because the age of a report decides
// whether it is kept.
SessionToken token_of(uint8_t b) {
    SessionToken t;
    t.fill(b);
    return t;
}

// An accepted answer sets both the active and the pending flag. A cap of 0 stands for no cap
// given, whether the field was sent as 0 or left out.
TEST(StreamHandlers, OwnStreamAnswer) {
    struct Case {
        const char* name;
        StartVideoStreamResponse answer;
        bool active, pending;
        uint32_t cap;
    };
    StartVideoStreamResponse accepted{true, token_of(7), 0, "", 2500};
    StartVideoStreamResponse no_cap{true, token_of(8), 0, "", 0};
    // The refusal carries a token on purpose: the state must keep its empty token and not take
    // this one.
    StartVideoStreamResponse refused{false, token_of(9), 0, "Already streaming", 0};
    const Case cases[] = {
        {"accepted with a cap", accepted, true, true, 2500},
        {"accepted without the optional cap", no_cap, true, true, 0},
        {"refused", refused, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState s;
        deliver(s, MessageType::StartVideoStreamResponse, c.answer);
        EXPECT_EQ(s.own_stream_active, c.active);
        EXPECT_EQ(s.own_stream_start_pending, c.pending);
        EXPECT_EQ(s.own_stream_bitrate_cap_kbps, c.cap);
        EXPECT_EQ(s.own_stream_token, c.active ? c.answer.stream_token : SessionToken{});
        EXPECT_TRUE(s.toasts.empty());
    }
    // Without the optional field on the wire the cap is 0.
    AppState s;
    // The order follows the message: success, the 16 token bytes, a 16-bit number and the error
    // text. The buffer ends where the optional cap would start.
    ByteWriter w;
    w.write_bool(true);
    w.write_raw(token_of(3).data(), 16);
    w.write_u16(0);
    w.write_string("");
    s.handle_message(to_u16(MessageType::StartVideoStreamResponse), w.buffer.data(), w.buffer.size());
    EXPECT_TRUE(s.own_stream_active);
    EXPECT_EQ(s.own_stream_bitrate_cap_kbps, 0u);
}

TEST(StreamHandlers, StreamsStartAndStop) {
    AppState s;
    // The own id is 1, so the stop for user 2 below concerns another user and the one for user 1
    // the own stream.
    s.own_user_id = 1;
    VideoStreamStartedBroadcast started{5, 2, "bob", token_of(2), 1280, 720, true, 1};
    deliver(s, MessageType::VideoStreamStartedBroadcast, started);
    ASSERT_EQ(s.streams.count(2), 1u);
    // Values other than the defaults are set so that the restart can be seen to bring back volume
    // 1.0 and unmuted.
    s.streams[2].volume = 0.3f;
    s.streams[2].muted = true;
    EXPECT_EQ(s.auto_rewatch_user, 0u) << "not watched before";
    // A restart replaces the entry with its volume and mute; a watched streamer is watched again.
    s.auto_rewatch_users.insert(2);
    started.stream_token = token_of(22);
    deliver(s, MessageType::VideoStreamStartedBroadcast, started);
    const StreamInfo& info = s.streams.at(2);
    EXPECT_EQ(info.stream_token, token_of(22));
    EXPECT_EQ(info.volume, 1.0f);
    EXPECT_FALSE(info.muted);
    EXPECT_TRUE(info.has_audio);
    EXPECT_EQ(info.codec, 1);
    EXPECT_EQ(info.width, 1280);
    EXPECT_EQ(s.auto_rewatch_user, 2u);

    // Without the optional fields: no audio, VP8.
    ByteWriter w;
    // Channel, user, name, token, width and height are written; the audio flag and codec that
    // would follow are left out.
    w.write_u32(5);
    w.write_u32(3);
    w.write_string("carol");
    w.write_raw(token_of(3).data(), 16);
    w.write_u16(640);
    w.write_u16(480);
    s.handle_message(to_u16(MessageType::VideoStreamStartedBroadcast), w.buffer.data(), w.buffer.size());
    ASSERT_EQ(s.streams.count(3), 1u);
    EXPECT_FALSE(s.streams[3].has_audio);
    EXPECT_EQ(s.streams[3].codec, 0);

    deliver(s, MessageType::VideoStreamStoppedBroadcast, VideoStreamStoppedBroadcast{5, 2});
    EXPECT_EQ(s.streams.count(2), 0u);
    // The own user's stop clears the own stream even without an entry.
    s.own_stream_active = true;
    s.own_stream_token = token_of(9);
    deliver(s, MessageType::VideoStreamStoppedBroadcast, VideoStreamStoppedBroadcast{5, 1});
    EXPECT_FALSE(s.own_stream_active);
    EXPECT_EQ(s.own_stream_token, SessionToken{});
    // The remaining entry is carol's, user 3; the own user's stop did not touch it.
    EXPECT_EQ(s.streams.size(), 1u);
}

// A successful answer is kept whole and sets the watched user. A refusal raises a toast even when
// its error text is empty, leaving just "Watch failed: ".
TEST(StreamHandlers, WatchAnswersAndKeyFrames) {
    AppState s;
    WatchVideoStreamResponse ok{true, 4, token_of(4), 1920, 1080, "", true, 0};
    deliver(s, MessageType::WatchVideoStreamResponse, ok);
    EXPECT_EQ(s.watch_user_id, 4u);
    EXPECT_EQ(s.watch_response, ok);
    EXPECT_TRUE(s.toasts.empty());
    for (const std::string error : {"", "Not streaming"}) {
        // A new state is needed for each refusal, since s is already watching user 4 and would
        // hide a wrongly set id.
        AppState r;
        deliver(r, MessageType::WatchVideoStreamResponse, WatchVideoStreamResponse{false, 4, {}, 0, 0, error, false, 0});
        ASSERT_EQ(r.toasts.size(), 1u);
        EXPECT_EQ(r.toasts[0].text, "Watch failed: " + error);
        EXPECT_EQ(r.watch_user_id, 0u);
    }
    deliver(s, MessageType::KeyframeRequestedBroadcast, KeyframeRequestedBroadcast{77});
    EXPECT_TRUE(s.keyframe_requested);
}

TEST(StreamHandlers, LossReportsKeepTheLastFiveSecondsAndSixteen) {
    ManualClock clock;
    AppState s;
    // Twenty reports 40 ms apart span 760 ms, far below five seconds, so only the limit of 16
    // removes any. Reports 0 to 3 go and report 4 becomes the oldest.
    for (int i = 0; i < 20; ++i) {
        deliver(s, MessageType::VideoStreamLossReportBroadcast,
                VideoStreamLossReportBroadcast{9, static_cast<uint8_t>(i), 1, 2, 3});
        clock.advance_ms(40);
    }
    ASSERT_EQ(s.loss_reports.size(), 16u);
    EXPECT_EQ(s.loss_reports.front().loss_percent, 4) << "the latest 16 stay";
    EXPECT_EQ(s.loss_reports.back().loss_percent, 19);
    EXPECT_EQ(s.loss_reports.back().complete_frames, 2);
    EXPECT_TRUE(s.stream_feedback);
    EXPECT_TRUE(s.loss_report_present);
    EXPECT_EQ(s.latest_loss_report.loss_percent, 19);
    // The newest of the old reports is now 6040 ms old, so all 16 are dropped when the next one
    // arrives.
    clock.advance_ms(6000);
    deliver(s, MessageType::VideoStreamLossReportBroadcast, VideoStreamLossReportBroadcast{9, 50, 0, 0, 0});
    ASSERT_EQ(s.loss_reports.size(), 1u);
    EXPECT_EQ(s.loss_reports.front().loss_percent, 50);
    // A report of exactly 5 s ago stays.
    clock.advance_ms(5000);
    deliver(s, MessageType::VideoStreamLossReportBroadcast, VideoStreamLossReportBroadcast{9, 1, 0, 0, 0});
    EXPECT_EQ(s.loss_reports.size(), 2u);
}

}  // namespace
}  // namespace zenth::client
