// The test server's soundboard, driven by raw clients: the list it starts with, a sound file
// uploaded unsealed with neither channel nor conversation and registered by its uploader, and the
// registrations it refuses (no name, a file it does not hold, another user's file, a file already
// registered, a file over the soundboard's limit); plays, emoji changes and deletions.
#include <gtest/gtest.h>

#include <chrono>

#include "shared/protocol/messages.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {
namespace {

using namespace std::chrono_literals;

// Announces, sends in one chunk and finishes an upload; the stored file's id (0 when refused).
uint64_t upload(RawClient& c, const std::string& name, const std::vector<uint8_t>& bytes, uint32_t size = 0) {
    UploadBeginRequest begin;
    begin.file_name = name;
    begin.size = size != 0 ? size : static_cast<uint32_t>(bytes.size());
    begin.mime_type = "audio/wav";
    const auto ack = answer<UploadAckResponse>(c, MSG(UploadBeginRequest), payload_of(begin), MSG(UploadAckResponse));
    if (!ack.accepted) return 0;
    UploadChunkRequest chunk;
    chunk.upload_id = ack.upload_id;
    chunk.offset = 0;
    chunk.data = bytes;
    EXPECT_TRUE(c.send(MSG(UploadChunkRequest), payload_of(chunk)));
    UploadFinishRequest finish;
    finish.upload_id = ack.upload_id;
    const auto done =
        answer<UploadCompleteResponse>(c, MSG(UploadFinishRequest), payload_of(finish), MSG(UploadCompleteResponse));
    return done.success ? done.media_id : 0;
}

RegisterSoundResponse register_sound(RawClient& c, const std::string& name, uint64_t media_id,
                                     const std::string& emoji = "") {
    RegisterSoundRequest req;
    req.name = name;
    req.media_id = media_id;
    req.emoji = emoji;
    return answer<RegisterSoundResponse>(c, MSG(RegisterSoundRequest), payload_of(req), MSG(RegisterSoundResponse));
}

TEST(SoundboardPeer, SoundFilesAreUploadedRegisteredAndListed) {
    ServerOptions options;
    options.users = {TestUser("alice", "a"), TestUser("bob", "b")};
    SoundInfo seeded;
    seeded.name = "Drum";
    seeded.media_id = 900;
    seeded.emoji = "fire";
    options.sounds = {seeded};
    TestServer server(options);
    ASSERT_TRUE(server.start());
    RawClient alice, bob;
    ASSERT_TRUE(connect_and_log_in(alice, server.port(), "alice", "a"));
    ASSERT_TRUE(connect_and_log_in(bob, server.port(), "bob", "b"));

    auto listed = answer<SoundListResponse>(alice, MSG(SoundListRequest), {}, MSG(SoundListResponse));
    ASSERT_EQ(listed.sounds.size(), 1u);
    EXPECT_EQ(listed.sounds[0].name, "Drum");
    EXPECT_EQ(listed.sounds[0].sound_id, 1u);

    const std::vector<uint8_t> wav(5000, 0x42);
    const uint64_t file = upload(alice, "air horn.wav", wav);
    ASSERT_NE(file, 0u);
    const uint64_t bobs_file = upload(bob, "bob.wav", wav);
    ASSERT_NE(bobs_file, 0u);

    const struct {
        const char* what;
        std::string name;
        uint64_t media_id;
        const char* error;
    } refused[] = {
        {"no name", "", file, "Invalid sound name"},
        {"a file the server does not hold", "Ghost", 424242, "Unknown sound file"},
        {"another user's file", "Stolen", bobs_file, "Unknown sound file"},
    };
    for (const auto& c : refused) {
        const auto res = register_sound(alice, c.name, c.media_id);
        EXPECT_FALSE(res.success) << c.what;
        EXPECT_EQ(res.error, c.error) << c.what;
    }

    const auto ok = register_sound(alice, "air horn", file, "smile");
    ASSERT_TRUE(ok.success) << ok.error;
    EXPECT_EQ(ok.sound_id, 2u);
    EXPECT_EQ(server.sound_file(ok.sound_id), wav);
    const auto again = register_sound(alice, "air horn 2", file);
    EXPECT_FALSE(again.success) << "one sound per file";

    listed = answer<SoundListResponse>(bob, MSG(SoundListRequest), {}, MSG(SoundListResponse));
    ASSERT_EQ(listed.sounds.size(), 2u);
    EXPECT_EQ(listed.sounds[1].name, "air horn");
    EXPECT_EQ(listed.sounds[1].media_id, file);
    EXPECT_EQ(listed.sounds[1].emoji, "smile");

    // Over the soundboard's 10 MiB an unsealed file without a target is refused at once.
    UploadBeginRequest big;
    big.file_name = "long.wav";
    big.size = 10 * 1024 * 1024 + 1;
    big.mime_type = "audio/wav";
    EXPECT_FALSE(answer<UploadAckResponse>(alice, MSG(UploadBeginRequest), payload_of(big), MSG(UploadAckResponse))
                     .accepted);
}


// A 48 kHz mono 16-bit WAV header followed by 24,000 data bytes (a quarter of a second).
std::vector<uint8_t> quarter_second_wav() {
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                              1,   0,   1,   0,   0x80, 0xBB, 0, 0, 0, 0x77, 1, 0, 2, 0, 16, 0,
                              'd', 'a', 't', 'a', 0xC0, 0x5D, 0, 0};
    b.resize(b.size() + 24000, 0x11);
    b[4] = static_cast<uint8_t>((b.size() - 8) & 0xFF);
    b[5] = static_cast<uint8_t>((b.size() - 8) >> 8);
    return b;
}

// Plays reach every member of the player's voice channel with the player's id (the player too) and
// nobody elsewhere; emoji changes go back to everyone; deletion needs the right; the registered
// sound carries its length and its file is served like any other.
TEST(SoundboardPeer, PlaysEmojiChangesDeletionAndDownload) {
    TestServer server{voice_server({TestUser("alice", "a"), TestUser("bob", "b"), TestUser("carol", "c")}, 2)};
    ASSERT_TRUE(server.start());
    RawClient alice, bob, carol;
    ASSERT_TRUE(connect_and_log_in(alice, server.port(), "alice", "a"));
    ASSERT_TRUE(connect_and_log_in(bob, server.port(), "bob", "b"));
    ASSERT_TRUE(connect_and_log_in(carol, server.port(), "carol", "c"));
    ASSERT_TRUE(server.set_rights("alice", 0x2000, false));
    const uint32_t alice_id = *server.user_id("alice");

    const std::vector<uint8_t> wav = quarter_second_wav();
    const uint64_t media = upload(alice, "horn.wav", wav);
    ASSERT_NE(media, 0u);
    const auto ok = register_sound(alice, "horn", media, "party");
    ASSERT_TRUE(ok.success) << ok.error;
    auto list = answer<SoundListResponse>(bob, MSG(SoundListRequest), {}, MSG(SoundListResponse));
    ASSERT_EQ(list.sounds.size(), 1u);
    EXPECT_EQ(list.sounds[0].sound_id, ok.sound_id);
    EXPECT_EQ(list.sounds[0].name, "horn");
    EXPECT_EQ(list.sounds[0].media_id, media);
    EXPECT_EQ(list.sounds[0].emoji, "party");
    EXPECT_FLOAT_EQ(list.sounds[0].duration_seconds, 0.25f);

    // Alice and bob in the first voice channel, carol in the second: a play reaches alice and bob.
    std::vector<uint32_t> voice;
    for (const ChannelInfo& c : server.channels())
        if (c.kind == 1) voice.push_back(c.id);
    ASSERT_EQ(voice.size(), 2u);
    ASSERT_TRUE(answer<VoiceJoinResponse>(alice, MSG(VoiceJoinRequest), payload_of(VoiceJoinRequest{voice[0]}), MSG(VoiceJoinResponse)).accepted);
    ASSERT_TRUE(answer<VoiceJoinResponse>(bob, MSG(VoiceJoinRequest), payload_of(VoiceJoinRequest{voice[0]}), MSG(VoiceJoinResponse)).accepted);
    ASSERT_TRUE(answer<VoiceJoinResponse>(carol, MSG(VoiceJoinRequest), payload_of(VoiceJoinRequest{voice[1]}), MSG(VoiceJoinResponse)).accepted);
    ASSERT_TRUE(alice.send(MSG(SoundPlayBroadcast), payload_of(SoundPlayBroadcast{ok.sound_id, 0})));
    for (RawClient* c : {&alice, &bob}) {
        const auto play = next_of<SoundPlayBroadcast>(*c, MSG(SoundPlayBroadcast));
        EXPECT_EQ(play.sound_id, ok.sound_id);
        EXPECT_EQ(play.user_id, alice_id);
    }
    EXPECT_FALSE(carol.wait_for(MSG(SoundPlayBroadcast), 300ms)) << "another channel hears nothing";
    EXPECT_EQ(server.sound_plays().size(), 1u);

    // The emoji change goes back to everyone; the list follows.
    ASSERT_TRUE(alice.send(MSG(SetSoundEmojiRequest), payload_of(SetSoundEmojiRequest{ok.sound_id, "fire"})));
    for (RawClient* c : {&alice, &bob, &carol}) EXPECT_EQ(next_of<SetSoundEmojiRequest>(*c, MSG(SetSoundEmojiRequest)).emoji, "fire");
    EXPECT_EQ(server.sounds().at(0).emoji, "fire");

    // The file is served like any other.
    auto begin = answer<MediaDownloadBeginResponse>(carol, MSG(MediaDownloadRequest), payload_of(MediaDownloadRequest{media}),
                                                    MSG(MediaDownloadBeginResponse));
    EXPECT_EQ(begin.size, wav.size());
    std::vector<uint8_t> got;
    while (got.size() < wav.size()) {
        const auto chunk = next_of<MediaDownloadChunkBroadcast>(carol, MSG(MediaDownloadChunkBroadcast));
        if (chunk.data.empty()) break;
        got.insert(got.end(), chunk.data.begin(), chunk.data.end());
    }
    EXPECT_EQ(got, wav);

    // Deletion: refused without the right, then done.
    EXPECT_FALSE(answer<DeleteSoundResponse>(bob, MSG(DeleteSoundRequest), payload_of(DeleteSoundRequest{ok.sound_id}), MSG(DeleteSoundResponse)).success);
    EXPECT_TRUE(answer<DeleteSoundResponse>(alice, MSG(DeleteSoundRequest), payload_of(DeleteSoundRequest{ok.sound_id}), MSG(DeleteSoundResponse)).success);
    EXPECT_TRUE(server.sounds().empty());
}

}  // namespace
}  // namespace zenth::peer
