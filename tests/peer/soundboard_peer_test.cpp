// The test server's soundboard, driven by raw clients: the list it starts with, a sound file
// uploaded unsealed with neither channel nor conversation and registered by its uploader, and the
// registrations it refuses (no name, a file it does not hold, another user's file, a file already
// registered, a file over the soundboard's limit).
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
    options.users = {UserSpec("alice", "a"), UserSpec("bob", "b")};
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

}  // namespace
}  // namespace zenth::peer
