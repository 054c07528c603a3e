// The soundboard handlers: announced plays as a table of mute, per-player gain and repeats; list,
// registration, deletion and emoji echo; undecodable messages change nothing but the emoji echo.
#include <gtest/gtest.h>

#include <cmath>

#include "client/state/app_state.hpp"
#include "tests/client/state/deliver.hpp"

namespace zenth::client {
namespace {

using test::deliver;

TEST(SoundboardHandlers, AnnouncedPlaysAsTable) {
    struct Case {
        const char* name;
        bool mute_all;
        std::vector<std::pair<uint32_t, float>> gains;  // user id -> soundboard gain
        std::vector<SoundPlayBroadcast> plays;
        size_t queued;
    };
    const Case cases[] = {
        {"queued", false, {}, {{4, 7}}, 1},
        {"mute all drops everything", true, {}, {{4, 7}, {5, 0}}, 0},
        {"gain exactly 0.001 is dropped", false, {{7, 0.001f}}, {{4, 7}}, 0},
        {"gain 0.0011 is heard", false, {{7, 0.0011f}}, {{4, 7}}, 1},
        {"gain 0 is dropped", false, {{7, 0.0f}}, {{4, 7}}, 0},
        {"gain not a number is dropped", false, {{7, std::nanf("")}}, {{4, 7}}, 0},
        {"user 0 ignores the gains", false, {{0, 0.0f}}, {{4, 0}}, 1},
        {"another user's gain does not matter", false, {{8, 0.0f}}, {{4, 7}}, 1},
        {"two announcements of the same sound by one player are two plays", false, {}, {{4, 7}, {4, 7}}, 2},
        {"the same sound by two players is two plays", false, {}, {{4, 7}, {4, 8}}, 2},
    };
    for (const Case& c : cases) {
        AppState s;
        s.soundboard_mute_all = c.mute_all;
        for (const auto& [user, gain] : c.gains) s.user_sound_volumes[user] = gain;
        for (const SoundPlayBroadcast& p : c.plays) deliver(s, MessageType::SoundPlayBroadcast, p);
        ASSERT_EQ(s.sound_play_queue.size(), c.queued) << c.name;
        if (c.queued == c.plays.size()) {
            for (size_t i = 0; i < c.queued; ++i) {
                EXPECT_EQ(s.sound_play_queue[i].sound_id, c.plays[i].sound_id) << c.name;
                EXPECT_EQ(s.sound_play_queue[i].user_id, c.plays[i].user_id) << c.name;
            }
        }
    }
}

TEST(SoundboardHandlers, ListRegistrationDeletionAndEmojiEcho) {
    AppState s;
    EXPECT_TRUE(s.sounds_stale);
    EXPECT_FALSE(s.sounds_loaded);
    SoundListResponse list;
    list.sounds = {SoundInfo{3, "airhorn", 30, 1.5f, "party"}, SoundInfo{4, "boo", 31, 0.0f, ""}};
    deliver(s, MessageType::SoundListResponse, list);
    EXPECT_EQ(s.sounds, list.sounds);
    EXPECT_FALSE(s.sounds_stale);
    EXPECT_TRUE(s.sounds_loaded);
    list.sounds.pop_back();
    deliver(s, MessageType::SoundListResponse, list);
    EXPECT_EQ(s.sounds, list.sounds) << "replaced whole";

    // A failed registration: the status line, the list left as it was.
    deliver(s, MessageType::RegisterSoundResponse, RegisterSoundResponse{false, 0, "name taken"});
    EXPECT_EQ(s.sound_upload_status, "Upload failed: name taken");
    EXPECT_FALSE(s.sounds_stale);
    deliver(s, MessageType::RegisterSoundResponse, RegisterSoundResponse{true, 9, ""});
    EXPECT_EQ(s.sound_upload_status, "Sound uploaded successfully!");
    EXPECT_TRUE(s.sounds_stale);

    s.sounds_stale = false;
    deliver(s, MessageType::DeleteSoundResponse, DeleteSoundResponse{{false, "no such sound"}});
    EXPECT_FALSE(s.sounds_stale) << "a failed deletion is only logged";
    deliver(s, MessageType::DeleteSoundResponse, DeleteSoundResponse{{true, ""}});
    EXPECT_TRUE(s.sounds_stale);

    // The emoji echo marks the list stale whatever it holds, even bytes that decode to nothing.
    s.sounds_stale = false;
    const uint8_t junk[] = {0xFF};
    s.handle_message(to_u16(MessageType::SetSoundEmojiRequest), junk, sizeof junk);
    EXPECT_TRUE(s.sounds_stale);

    // Undecodable answers change nothing.
    s.sounds_stale = false;
    const std::vector<SoundInfo> before = s.sounds;
    for (MessageType t : {MessageType::SoundListResponse, MessageType::RegisterSoundResponse,
                          MessageType::DeleteSoundResponse, MessageType::SoundPlayBroadcast}) {
        s.handle_message(to_u16(t), junk, sizeof junk);
    }
    EXPECT_EQ(s.sounds, before);
    EXPECT_FALSE(s.sounds_stale);
    EXPECT_EQ(s.sound_upload_status, "Sound uploaded successfully!");
    EXPECT_TRUE(s.sound_play_queue.empty());

    // A play of a listed sound leaves the list alone; one of a sound the list lacks (another member
    // just added it) asks for it again.
    deliver(s, MessageType::SoundPlayBroadcast, SoundPlayBroadcast{3, 2});
    EXPECT_FALSE(s.sounds_stale);
    deliver(s, MessageType::SoundPlayBroadcast, SoundPlayBroadcast{12, 2});
    EXPECT_TRUE(s.sounds_stale);
    EXPECT_EQ(s.sound_play_queue.size(), 2u);
}

}  // namespace
}  // namespace zenth::client
