#include "client/chat/scheduled_messages.hpp"

#include <gtest/gtest.h>

#include <string>

#include "client/state/app_state.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {
namespace {

constexpr int64_t NOW = 1'700'000'000'000;

TEST(ScheduledMessages, TimeToGoTable) {
    struct Case {
        int64_t in_ms;
        const char* text;
    };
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

    ASSERT_EQ(SCHEDULE_PRESETS[SCHEDULE_PRESET_COUNT - 1].minutes, 10080u);
    state.current_channel_id = 1;
    auto req = build_schedule_request(state, "  later /roll  ", SCHEDULE_PRESETS[SCHEDULE_PRESET_COUNT - 1].minutes, NOW);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->channel_id, 1u);
    EXPECT_EQ(req->text, "  later /roll  ") << "not trimmed, not taken as a command";
    EXPECT_TRUE(req->encrypted_text.empty());
    EXPECT_EQ(req->send_at, static_cast<uint64_t>(NOW + 604800000));

    EXPECT_FALSE(build_schedule_request(state, "", 5, NOW));

    state.current_channel_id = 2;
    EXPECT_FALSE(build_schedule_request(state, "secret", 5, NOW)) << "no key, nothing scheduled";
    state.channel_keys[2] = key;
    req = build_schedule_request(state, "secret", 5, NOW);
    ASSERT_TRUE(req);
    EXPECT_TRUE(req->text.empty());
    EXPECT_EQ(req->send_at, static_cast<uint64_t>(NOW + 300000));
    const auto opened = aead_open(key, req->encrypted_text, channel_message_aad(2, 9));
    EXPECT_EQ(std::string(opened.begin(), opened.end()), "secret");
}

}  // namespace
}  // namespace zenth::client
