// The test server's pictures and profiles over the wire: what it pushes after login, avatar
// requests answered once per ask, own avatar and bio, the three icon uploads (answered and pushed
// to everyone, refused for members) and the stored upload rules.
#include <gtest/gtest.h>

#include <chrono>

#include "shared/protocol/messages.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {
namespace {

using namespace std::chrono_literals;

TEST(TestServerImages, PushesAnswersUploadsAndRules) {
    ServerOptions options;
    TestUser admin("root", "rootpass1");
    admin.admin = true;
    options.users = {admin, TestUser("bob", "bobpass123")};
    options.images.server_icon = {1, 2, 3};
    options.images.custom_emojis = {CustomEmoji{"custom:party", "", 0, {4, 5}}};
    options.images.avatars["bob"] = {6, 7};
    TestServer server(options);
    ASSERT_TRUE(server.start());
    const uint32_t bob_id = *server.user_id("bob");

    RawClient bob;
    ASSERT_TRUE(connect_and_log_in(bob, server.port(), "bob", "bobpass123"));
    EXPECT_EQ(next_of<ServerIconBroadcast>(bob, MSG(ServerIconBroadcast)).image, (std::vector<uint8_t>{1, 2, 3}));
    const auto emojis = next_of<CustomEmojiListBroadcast>(bob, MSG(CustomEmojiListBroadcast));
    ASSERT_EQ(emojis.emojis.size(), 1u);
    EXPECT_EQ(emojis.emojis[0].name, "custom:party");
    const auto pushed = next_of<UserAvatarBroadcast>(bob, MSG(UserAvatarBroadcast));
    EXPECT_EQ(pushed.user_id, bob_id);
    EXPECT_EQ(pushed.image, (std::vector<uint8_t>{6, 7}));

    // Avatar requests: an answer per ask, with or without an avatar.
    UserAvatarRequest ask;
    ask.user_id = bob_id;
    ASSERT_TRUE(bob.send(MSG(UserAvatarRequest), payload_of(ask)));
    const auto answer = next_of<UserAvatarResponse>(bob, MSG(UserAvatarResponse));
    EXPECT_TRUE(answer.has_avatar);
    EXPECT_EQ(answer.image, (std::vector<uint8_t>{6, 7}));
    ask.user_id = *server.user_id("root");
    ASSERT_TRUE(bob.send(MSG(UserAvatarRequest), payload_of(ask)));
    EXPECT_FALSE(next_of<UserAvatarResponse>(bob, MSG(UserAvatarResponse)).has_avatar);

    // Bio and a member's refused icon upload.
    SetBioRequest bio;
    bio.bio = "hello";
    ASSERT_TRUE(bob.send(MSG(SetBioRequest), payload_of(bio)));
    EXPECT_TRUE(next_of<SetBioResponse>(bob, MSG(SetBioResponse)).success);
    UploadServerIconRequest icon;
    icon.image = {9};
    ASSERT_TRUE(bob.send(MSG(UploadServerIconRequest), payload_of(icon)));
    const auto refused = next_of<UploadServerIconResponse>(bob, MSG(UploadServerIconResponse));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.error, "Permission denied");

    // The administrator's uploads are answered and pushed to everyone.
    RawClient root;
    ASSERT_TRUE(connect_and_log_in(root, server.port(), "root", "rootpass1"));
    EXPECT_EQ(next_of<UserAvatarBroadcast>(root, MSG(UserAvatarBroadcast)).image, (std::vector<uint8_t>{6, 7}));
    ASSERT_TRUE(root.send(MSG(UploadServerIconRequest), payload_of(icon)));
    EXPECT_TRUE(next_of<UploadServerIconResponse>(root, MSG(UploadServerIconResponse)).success);
    EXPECT_EQ(next_of<ServerIconBroadcast>(bob, MSG(ServerIconBroadcast)).image, (std::vector<uint8_t>{9}));
    UploadServerBannerRequest banner;
    banner.image = {8, 8};
    ASSERT_TRUE(root.send(MSG(UploadServerBannerRequest), payload_of(banner)));
    EXPECT_TRUE(next_of<UploadServerBannerResponse>(root, MSG(UploadServerBannerResponse)).success);
    EXPECT_EQ(next_of<ServerBannerBroadcast>(bob, MSG(ServerBannerBroadcast)).image, (std::vector<uint8_t>{8, 8}));
    UploadRoleIconRequest role_icon;
    role_icon.role_id = 1;
    role_icon.image = {7};
    ASSERT_TRUE(root.send(MSG(UploadRoleIconRequest), payload_of(role_icon)));
    EXPECT_TRUE(next_of<UploadRoleIconResponse>(root, MSG(UploadRoleIconResponse)).success);
    const auto roles = next_of<RoleListResponse>(bob, MSG(RoleListResponse));
    ASSERT_FALSE(roles.roles.empty());
    EXPECT_EQ(roles.roles[0].icon, (std::vector<uint8_t>{7}));

    // Upload rules: stored by the administrator, read back by anyone.
    UpdateFileSettingsRequest rules;
    rules.mode = 2;
    rules.extensions = {".png"};
    rules.max_file_size_mb = 5;
    rules.max_avatar_size_kb = 1;
    ASSERT_TRUE(root.send(MSG(UpdateFileSettingsRequest), payload_of(rules)));
    EXPECT_TRUE(next_of<UpdateFileSettingsResponse>(root, MSG(UpdateFileSettingsResponse)).success);
    ASSERT_TRUE(bob.send(MSG(FileSettingsRequest), {}));
    const auto stored = next_of<FileSettingsResponse>(bob, MSG(FileSettingsResponse));
    EXPECT_EQ(stored.mode, 2);
    EXPECT_EQ(stored.extensions, (std::vector<std::string>{".png"}));
    EXPECT_EQ(stored.max_avatar_size_kb, 1u);

    // An avatar over the stored limit is refused; an empty one removes it, and everyone hears of it.
    UploadAvatarRequest avatar;
    avatar.image.assign(2000, 1);
    ASSERT_TRUE(bob.send(MSG(UploadAvatarRequest), payload_of(avatar)));
    EXPECT_FALSE(next_of<UploadAvatarResponse>(bob, MSG(UploadAvatarResponse)).success);
    avatar.image.clear();
    ASSERT_TRUE(bob.send(MSG(UploadAvatarRequest), payload_of(avatar)));
    EXPECT_TRUE(next_of<UploadAvatarResponse>(bob, MSG(UploadAvatarResponse)).success);
    const auto removed = next_of<UserAvatarBroadcast>(root, MSG(UserAvatarBroadcast));
    EXPECT_EQ(removed.user_id, bob_id);
    EXPECT_TRUE(removed.image.empty());
}

}  // namespace
}  // namespace zenth::peer
