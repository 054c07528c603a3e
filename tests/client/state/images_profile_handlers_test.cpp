// Server appearance, custom emoji, upload rules, avatars, bio and per-account settings: the
// handlers as tables, fed through the dispatcher as encoded messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/state/app_state.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {
namespace images_profile_handlers_test {
namespace {

// The type is passed separately from the structure, since several message types share one
// structure, as the three upload results do. Going through encode also makes the test depend on
// both directions of the codec agreeing.
template <class M>
void deliver(AppState& s, MessageType type, const M& message) {
    ByteWriter w;
    message.encode(w);
    s.handle_message(to_u16(type), w.buffer.data(), w.buffer.size());
}

// Serves any response that has success and error fields. R appears only in the return type, so
// callers have to name it.
template <class R>
R result(bool ok, const std::string& error) {
    R r;
    r.success = ok;
    r.error = error;
    return r;
}

TEST(AppearanceHandlers, UploadResultLines) {
    // A refused upload without an error text keeps the fixed part of the line, including its
    // trailing space: "Icon upload failed: ".
    struct Case {
        MessageType type;
        bool ok;
        std::string error, line;
    } cases[] = {
        {MessageType::UploadServerIconResponse, true, "", "Server icon updated."},
        {MessageType::UploadServerIconResponse, false, "too big", "Icon upload failed: too big"},
        {MessageType::UploadServerIconResponse, false, "", "Icon upload failed: "},
        {MessageType::UploadServerBannerResponse, true, "", "Server banner updated."},
        {MessageType::UploadServerBannerResponse, false, "bad", "Banner upload failed: bad"},
        {MessageType::UploadRoleIconResponse, true, "", "Role icon updated."},
        {MessageType::UploadRoleIconResponse, false, "no role", "Role icon failed: no role"},
    };
    for (const Case& c : cases) {
        AppState s;
        // An earlier line is put in place to show that the result replaces it and is not added to
        // it.
        s.branding_status_text = "old";
        deliver(s, c.type, result<OperationResult>(c.ok, c.error));
        EXPECT_EQ(s.branding_status_text, c.line);
        // Neither success nor failure raises a toast; the status line is the only report.
        EXPECT_TRUE(s.toasts.empty());
    }
}

TEST(AppearanceHandlers, IconBannerAndEmojiLists) {
    AppState s;
    ServerIconBroadcast icon;
    icon.image = {1, 2, 3};
    deliver(s, MessageType::ServerIconBroadcast, icon);
    EXPECT_EQ(s.server_icon.image, (std::vector<uint8_t>{1, 2, 3}));
    icon.image = {};
    deliver(s, MessageType::ServerIconBroadcast, icon);  // an empty image empties the bytes
    EXPECT_TRUE(s.server_icon.image.empty());
    ServerBannerBroadcast banner;
    banner.image = {9, 9};
    deliver(s, MessageType::ServerBannerBroadcast, banner);
    EXPECT_EQ(s.server_banner.image, (std::vector<uint8_t>{9, 9}));

    CustomEmojiListBroadcast list;
    list.emojis = {CustomEmoji{"custom:a", "", 0, {1}}, CustomEmoji{"custom:b", "", 0, {2}}};
    // Capturing has to start before the first list, because each of the three lists prints its own
    // line and they are compared as one text at the end.
    testing::internal::CaptureStdout();
    deliver(s, MessageType::CustomEmojiListBroadcast, list);
    EXPECT_EQ(s.custom_emojis.size(), 2u);
    EXPECT_TRUE(s.custom_emojis_changed);
    // The flag stays up until someone lowers it, so it is lowered here to prove that the second
    // list raises it again.
    s.custom_emojis_changed = false;
    // The second list repeats custom:b with other bytes and leaves out custom:a. Merging would
    // give two entries; replacing gives one, with image {3}.
    list.emojis = {CustomEmoji{"custom:b", "", 0, {3}}};
    deliver(s, MessageType::CustomEmojiListBroadcast, list);
    ASSERT_EQ(s.custom_emojis.size(), 1u);
    EXPECT_EQ(s.custom_emojis[0].image, (std::vector<uint8_t>{3}));
    EXPECT_TRUE(s.custom_emojis_changed);
    // An empty list is a valid message: it clears the emojis and still prints its line, with 0.
    list.emojis.clear();
    deliver(s, MessageType::CustomEmojiListBroadcast, list);
    EXPECT_TRUE(s.custom_emojis.empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[State] Loaded 2 custom emojis\n[State] Loaded 1 custom emojis\n[State] Loaded 0 custom emojis\n");

    // A message that does not decode changes nothing.
    const uint8_t junk[] = {0xFF};
    // The icon was emptied above, so it gets a byte again; otherwise a wrongly accepted empty
    // payload would look the same as no change.
    s.server_icon.image = {7};
    s.custom_emojis_changed = false;
    s.handle_message(to_u16(MessageType::ServerIconBroadcast), junk, 0);
    s.handle_message(to_u16(MessageType::CustomEmojiListBroadcast), junk, 1);
    EXPECT_EQ(s.server_icon.image, (std::vector<uint8_t>{7}));
    EXPECT_FALSE(s.custom_emojis_changed);
}

TEST(AppearanceHandlers, UploadRules) {
    AppState s;
    // Until the server has sent its rules, limits of 100 MB for files and 256 KB for avatars
    // apply.
    EXPECT_EQ(s.file_whitelist.max_file_size_mb, 100u);
    EXPECT_EQ(s.file_whitelist.max_avatar_size_kb, 256u);
    FileSettingsResponse rules;
    rules.mode = 2;
    rules.extensions = {};
    rules.max_file_size_mb = 8;
    rules.max_avatar_size_kb = 64;
    // An old extension is left in place to show that an empty list from the server clears it and
    // is not taken as "no change".
    s.file_whitelist.extensions = {".old"};
    deliver(s, MessageType::FileSettingsResponse, rules);
    EXPECT_EQ(s.file_whitelist.mode, 2);
    EXPECT_TRUE(s.file_whitelist.extensions.empty());
    EXPECT_EQ(s.file_whitelist.max_file_size_mb, 8u);
    EXPECT_EQ(s.file_whitelist.max_avatar_size_kb, 64u);
    EXPECT_TRUE(s.file_whitelist.loaded);

    deliver(s, MessageType::UpdateFileSettingsResponse, result<UpdateFileSettingsResponse>(false, "denied"));
    EXPECT_EQ(s.admin_status_text, "Whitelist update failed: denied");
    EXPECT_TRUE(s.file_whitelist.loaded);
    deliver(s, MessageType::UpdateFileSettingsResponse, result<UpdateFileSettingsResponse>(true, ""));
    EXPECT_EQ(s.admin_status_text, "File whitelist updated.");
    // A granted update lowers the loaded flag, so the rules held here no longer count as the
    // server's current ones. The refused update before it left the flag up.
    EXPECT_FALSE(s.file_whitelist.loaded);
}

TEST(ProfileHandlers, AvatarsQueuedAndRequestsAnsweredOnce) {
    // An empty image means different things by message. Pushed, it is a removal and has to be
    // queued; in an answer it means there is nothing to show, so nothing is queued.
    struct Case {
        const char* what;
        bool broadcast;
        bool has_avatar;
        std::vector<uint8_t> image;
        bool queued;
    } cases[] = {
        {"pushed image", true, true, {1, 2}, true},
        {"pushed removal (empty image)", true, true, {}, true},
        {"answer with an image", false, true, {5}, true},
        {"answer without avatar", false, false, {}, false},
        {"answer with avatar but empty image", false, true, {}, false},
    };
    for (const Case& c : cases) {
        AppState s;
        // Two requests are open and only the one for user 7 is answered, which shows that an
        // answer clears its own entry and not the whole set.
        s.avatar_requests = {7, 8};
        if (c.broadcast) {
            deliver(s, MessageType::UserAvatarBroadcast, UserAvatarBroadcast{7, c.image});
        } else {
            deliver(s, MessageType::UserAvatarResponse, UserAvatarResponse{7, c.has_avatar, c.image});
        }
        EXPECT_EQ(s.avatar_requests.count(7), 0u) << c.what;  // answered: not asked again
        EXPECT_EQ(s.avatar_requests.count(8), 1u) << c.what;
        // An assertion that stops the test, because the first queue entry is read right after it.
        ASSERT_EQ(s.pending_avatars.size(), c.queued ? 1u : 0u) << c.what;
        if (c.queued) {
            EXPECT_EQ(s.pending_avatars[0].user_id, 7u);
            EXPECT_EQ(s.pending_avatars[0].image, c.image);
        }
    }
}

TEST(ProfileHandlers, OwnUploadBioAndSettings) {
    AppState s;
    s.avatar_upload_pending = true;
    // A refusal ends the pending upload just as a success would; otherwise the flag would stay up
    // with no further answer to lower it.
    deliver(s, MessageType::UploadAvatarResponse, result<UploadAvatarResponse>(false, ""));
    EXPECT_FALSE(s.avatar_upload_pending);
    EXPECT_EQ(s.avatar_status_text, "Avatar upload failed: ");
    deliver(s, MessageType::UploadAvatarResponse, result<UploadAvatarResponse>(true, ""));
    EXPECT_EQ(s.avatar_status_text, "Avatar updated!");

    testing::internal::CaptureStdout();
    deliver(s, MessageType::SetBioResponse, result<SetBioResponse>(false, "too long"));
    deliver(s, MessageType::SetBioResponse, result<SetBioResponse>(true, ""));
    // Both bio results were delivered, but only the refusal prints, so the captured text is a
    // single line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[State] Bio update failed: too long\n");

    // Lists merge: the union of both, the later value winning, a key twice keeps the later value.
    UserSettingListResponse list;
    list.settings = {{"a", "1"}, {"b", "2"}};
    EXPECT_FALSE(s.user_settings_loaded);
    deliver(s, MessageType::UserSettingListResponse, list);
    // After this list a keeps "1" from the first one, b goes from "2" to "3", and c, listed twice,
    // ends as "5".
    list.settings = {{"b", "3"}, {"c", "4"}, {"c", "5"}};
    deliver(s, MessageType::UserSettingListResponse, list);
    EXPECT_EQ(s.user_settings, (std::unordered_map<std::string, std::string>{{"a", "1"}, {"b", "3"}, {"c", "5"}}));
    EXPECT_TRUE(s.user_settings_loaded);
    // A list without entries still counts as loaded, which separates an account with no settings
    // from one whose settings have not arrived yet.
    AppState empty;
    deliver(empty, MessageType::UserSettingListResponse, UserSettingListResponse{});
    EXPECT_TRUE(empty.user_settings_loaded);

    deliver(s, MessageType::SetUserSettingResponse, SetUserSettingResponse{false, "a", "9"});
    EXPECT_EQ(s.user_settings["a"], "1");  // refused: unchanged
    deliver(s, MessageType::SetUserSettingResponse, SetUserSettingResponse{true, "a", "9"});
    // An accepted setting that was not in the map is added, not only existing ones overwritten.
    deliver(s, MessageType::SetUserSettingResponse, SetUserSettingResponse{true, "new", "x"});
    EXPECT_EQ(s.user_settings["a"], "9");
    EXPECT_EQ(s.user_settings["new"], "x");
}

}  // namespace
}  // namespace images_profile_handlers_test
}  // namespace zenth::client
