// The download messages reach the media cache through the state's handlers, and a successful login
// points the cache at the state's texture store.
#include <gtest/gtest.h>

#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/client/state/deliver.hpp"

using namespace zenth;
using namespace zenth::client;
using zenth::client::test::deliver;

TEST(MediaHandlers, DownloadMessagesDriveTheCache) {
    ManualClock clock;
    AppState s;
    // Puts the state where it would be while waiting for a login answer, since the response is
    // delivered without a real login before it.
    s.connection_state = ConnectionState::LoggingIn;
    s.last_auth_mode = AuthMode::Login;
    LoginResponse ok;
    ok.success = true;
    ok.user_id = 3;
    ok.username = "alice";
    // Before the login the cache has no texture store; the successful response is what connects
    // it.
    EXPECT_EQ(s.media_cache.textures, nullptr);
    deliver(s, MessageType::LoginResponse, ok);
    EXPECT_EQ(s.media_cache.textures, &s.textures);

    MediaDownloadBeginResponse begin;
    begin.media_id = 5;
    // The announced size equals the single chunk of four bytes below, so the download is complete
    // when the end message arrives. The cache goes from state 2 after the begin to 3 after the
    // end.
    begin.size = 4;
    begin.mime_type = "application/zip";
    begin.file_name = "a.zip";
    deliver(s, MessageType::MediaDownloadBeginResponse, begin);
    EXPECT_EQ(s.media_cache.state_of(5), 2);
    EXPECT_EQ(s.media_cache.entries[5].file_name, "a.zip");
    deliver(s, MessageType::MediaDownloadChunkBroadcast, MediaDownloadChunkBroadcast{5, 0, {1, 2, 3, 4}});
    EXPECT_EQ(s.media_cache.entries[5].received, 4u);
    deliver(s, MessageType::MediaDownloadEndBroadcast, MediaDownloadEndBroadcast{5});
    EXPECT_EQ(s.media_cache.state_of(5), 3);

    // No download was started for id 6. The error still creates an entry, in state 5, so the
    // reason can be shown.
    deliver(s, MessageType::MediaDownloadErrorResponse, MediaDownloadErrorResponse{6, "Media not found"});
    EXPECT_EQ(s.media_cache.state_of(6), 5);
    EXPECT_EQ(s.media_cache.entries[6].error, "Media not found");
    // A payload that does not decode changes nothing.
    s.handle_message(to_u16(MessageType::MediaDownloadErrorResponse), nullptr, 0);
    // Entry 5 from the download and entry 6 from the error; a third would come from the payload
    // that did not decode.
    EXPECT_EQ(s.media_cache.entries.size(), 2u);
}
