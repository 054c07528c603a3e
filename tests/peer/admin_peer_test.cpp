// Administration on the test server, driven by raw clients: rights set by the test and pushed, roles
// created, changed, given and deleted, bans and address bans with their lists, overrides, purges,
// the message of the day, broadcasts and the ownership transfer; each checked against the sender's
// rights, and each refused on request.
#include <gtest/gtest.h>

#include <chrono>

#include "shared/protocol/messages.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {
namespace {

using namespace std::chrono_literals;

// Permission pushes until one satisfies the test (role changes push everyone's again).
template <class Pred>
bool permissions_until(RawClient& c, Pred pred) {
    // At most 20 frames are read, each awaited for up to 3 s. A frame that does not decode or does
    // not satisfy pred is used up and skipped; a wait that times out ends the search at once.
    for (int i = 0; i < 20; ++i) {
        auto frame = c.wait_for(MSG(PermissionsBroadcast), 3s);
        if (!frame) return false;
        PermissionsBroadcast p;
        ByteReader r(frame->payload);
        if (p.decode(r) && pred(p)) return true;
    }
    return false;
}

// Starts each test with a fresh server, alice as administrator and bob without that flag, both
// logged in. Carol has an account but no connection, which makes her the target for bans that need
// no closing socket. The clients are declared after the server, so they are destroyed before it.
struct AdminPeer : ::testing::Test {
    // The options are filled in by a lambda called on the spot, because the server member needs
    // them complete when it is constructed.
    TestServer server{[] {
        ServerOptions o;
        o.users = {TestUser("alice", "a"), TestUser("bob", "b"), TestUser("carol", "c")};
        o.users[0].admin = true;
        return o;
    }()};
    RawClient alice, bob;
    uint32_t alice_id = 0, bob_id = 0, carol_id = 0;
    void SetUp() override {
        ASSERT_TRUE(start_with_alice_and_bob(server, alice, bob, &alice_id, &bob_id));
        carol_id = *server.user_id("carol");
        // The pushes after login.
        next_of<PermissionsBroadcast>(alice, MSG(PermissionsBroadcast));
        // Left unread, this push would be the first one a test finds: the rights test would then
        // compare bob's login rights with 0x400.
        next_of<PermissionsBroadcast>(bob, MSG(PermissionsBroadcast));
    }
};

TEST_F(AdminPeer, RightsSetByTheTestArePushedAndDecideWhatIsAllowed) {
    // Bob becomes owner with the single right 0x400 and no Administrator, so the checks below can
    // tell ownership and rights apart.
    ASSERT_TRUE(server.set_rights("bob", 0x400, true));
    auto perms = next_of<PermissionsBroadcast>(bob, MSG(PermissionsBroadcast));
    EXPECT_EQ(perms.permissions, 0x400u);
    EXPECT_TRUE(perms.is_owner);

    // Manage Roles is enough for roles, not for the message of the day.
    bob.send(MSG(CreateRoleRequest), payload_of(CreateRoleRequest{"Helpers", 0x3, "#00FF00", 2}));
    auto created = next_of<CreateRoleResponse>(bob, MSG(CreateRoleResponse));
    EXPECT_TRUE(created.success) << created.error;
    // Alice asked for nothing here; the list is pushed to her when bob creates the role. The new
    // role comes last, at index 2, after the two that exist from the start.
    auto roles = next_of<RoleListResponse>(alice, MSG(RoleListResponse));
    ASSERT_EQ(roles.roles.size(), 3u);
    EXPECT_EQ(roles.roles[2].name, "Helpers");
    EXPECT_EQ(roles.roles[2].role_id, created.role_id);
    bob.send(MSG(SetMotdRequest), payload_of(SetMotdRequest{"hi"}));
    // Refused although bob is the owner at this point: ownership alone does not grant this right.
    EXPECT_FALSE(next_of<SetMotdResponse>(bob, MSG(SetMotdResponse)).success);

    // The owner without Administrator transfers; the new owner is told.
    bob.send(MSG(TransferOwnershipRequest), payload_of(TransferOwnershipRequest{{alice_id}}));
    EXPECT_TRUE(next_of<TransferOwnershipResponse>(bob, MSG(TransferOwnershipResponse)).success);
    // Creating the role may have queued pushes that still say is_owner, so this reads on until one
    // shows the change.
    EXPECT_TRUE(permissions_until(bob, [](const PermissionsBroadcast& p) { return !p.is_owner; }));
    const PeerAdminState state = server.admin_state();
    ASSERT_EQ(state.transfers.size(), 1u);
    // The pair is old owner first, new owner second.
    EXPECT_EQ(state.transfers[0], std::make_pair(bob_id, alice_id));
    // The same request that succeeded above, now refused because the first one took the ownership
    // from bob.
    bob.send(MSG(TransferOwnershipRequest), payload_of(TransferOwnershipRequest{{alice_id}}));
    EXPECT_EQ(next_of<TransferOwnershipResponse>(bob, MSG(TransferOwnershipResponse)).error,
              "Only the owner can transfer ownership");
}

TEST_F(AdminPeer, RolesAreChangedGivenAndDeleted) {
    alice.send(MSG(CreateRoleRequest), payload_of(CreateRoleRequest{"Mods", 0x8000000, "#FF0000", 2}));
    const uint32_t id = next_of<CreateRoleResponse>(alice, MSG(CreateRoleResponse)).role_id;
    // Rights, colour and the last value all differ from the first request, so the name alone
    // causes the refusal.
    alice.send(MSG(CreateRoleRequest), payload_of(CreateRoleRequest{"Mods", 0, "", 3}));
    EXPECT_EQ(next_of<CreateRoleResponse>(alice, MSG(CreateRoleResponse)).error, "Role name taken");

    alice.send(MSG(AssignRoleRequest), payload_of(AssignRoleRequest{bob_id, id, true, 0}));
    EXPECT_TRUE(next_of<AssignRoleResponse>(alice, MSG(AssignRoleResponse)).success);
    // A push caused by creating the role may come first and lacks the id, hence the search instead
    // of a single read.
    EXPECT_TRUE(permissions_until(bob, [&](const PermissionsBroadcast& p) {
        return std::find(p.role_ids.begin(), p.role_ids.end(), id) != p.role_ids.end();
    }));

    alice.send(MSG(UpdateRoleRequest), payload_of(UpdateRoleRequest{id, "Moderators", 0x8000000 | 0x4000000, "#00FF00"}));
    EXPECT_TRUE(next_of<UpdateRoleResponse>(alice, MSG(UpdateRoleResponse)).success);
    // Role 1 is one of the two that exist from the start; even an administrator cannot delete it.
    alice.send(MSG(DeleteRoleRequest), payload_of(DeleteRoleRequest{1}));
    EXPECT_EQ(next_of<DeleteRoleResponse>(alice, MSG(DeleteRoleResponse)).error, "Built-in role");
    // The role was renamed in between, but its id stays the same and still finds it.
    alice.send(MSG(DeleteRoleRequest), payload_of(DeleteRoleRequest{id}));
    EXPECT_TRUE(next_of<DeleteRoleResponse>(alice, MSG(DeleteRoleResponse)).success);
    const PeerAdminState state = server.admin_state();
    // Back to the two built-in roles.
    EXPECT_EQ(state.roles.size(), 2u);
    // Deleting the role also took it from bob. His entry must remain, only empty, since at()
    // throws for a missing key.
    EXPECT_TRUE(state.holders.at(bob_id).empty());
}

TEST_F(AdminPeer, BansAddressBansOverridesPurgeMotdAndBroadcast) {
    alice.send(MSG(BanUserRequest), payload_of(BanUserRequest{carol_id, "spam", 3600, false}));
    EXPECT_TRUE(next_of<BanUserResponse>(alice, MSG(BanUserResponse)).success);
    alice.send(MSG(BanListRequest), {});
    auto bans = next_of<BanListResponse>(alice, MSG(BanListResponse));
    ASSERT_EQ(bans.bans.size(), 1u);
    EXPECT_EQ(bans.bans[0].username, "carol");
    // The request gives the length in seconds and the list gives times in milliseconds: 3600 *
    // 1000 = 3600000.
    EXPECT_EQ(bans.bans[0].expires_at - bans.bans[0].banned_at, 3600000);
    EXPECT_EQ(bans.bans[0].banned_by, "alice");
    alice.send(MSG(UnbanUserRequest), payload_of(UnbanUserRequest{carol_id}));
    EXPECT_TRUE(next_of<UnbanUserResponse>(alice, MSG(UnbanUserResponse)).success);
    // Repeated on purpose: with the ban already lifted, there is nothing left to remove and the
    // server reports failure.
    alice.send(MSG(UnbanUserRequest), payload_of(UnbanUserRequest{carol_id}));
    EXPECT_FALSE(next_of<UnbanUserResponse>(alice, MSG(UnbanUserResponse)).success);

    alice.send(MSG(IpBanRequest), payload_of(IpBanRequest{"10.1.2.3", "scan", 0}));
    EXPECT_TRUE(next_of<IpBanResponse>(alice, MSG(IpBanResponse)).success);
    alice.send(MSG(IpBanListRequest), {});
    // at(0) throws on an empty list, which fails the test instead of reading past the end.
    EXPECT_EQ(next_of<IpBanListResponse>(alice, MSG(IpBanListResponse)).bans.at(0).ip, "10.1.2.3");
    bob.send(MSG(IpBanRequest), payload_of(IpBanRequest{"10.9.9.9", "", 0}));
    EXPECT_EQ(next_of<IpBanResponse>(bob, MSG(IpBanResponse)).error, "Permission denied");

    alice.send(MSG(SetChannelOverrideRequest), payload_of(SetChannelOverrideRequest{{1, 0, 0x1, 0x8}}));
    EXPECT_TRUE(next_of<SetChannelOverrideResponse>(alice, MSG(SetChannelOverrideResponse)).success);
    alice.send(MSG(ChannelOverridesRequest), payload_of(ChannelOverridesRequest{1}));
    auto overrides = next_of<ChannelOverridesResponse>(alice, MSG(ChannelOverridesResponse));
    ASSERT_EQ(overrides.overrides.size(), 1u);
    // 0x8 is the last value of the override sent above, so allow and deny have not been swapped on
    // the way.
    EXPECT_EQ(overrides.overrides[0].deny, 0x8u);

    // Put in by the server directly, without a client request. It is the only message in channel
    // 1, which is why the purge must count exactly one.
    server.post_message(1, bob_id, "to be purged");
    alice.send(MSG(PurgeChannelRequest), payload_of(PurgeChannelRequest{1}));
    auto purge = next_of<PurgeChannelResponse>(alice, MSG(PurgeChannelResponse));
    EXPECT_TRUE(purge.success);
    EXPECT_EQ(purge.purged_count, 1u);

    alice.send(MSG(SetMotdRequest), payload_of(SetMotdRequest{"Be kind"}));
    EXPECT_TRUE(next_of<SetMotdResponse>(alice, MSG(SetMotdResponse)).success);
    // Alice gets the response to her request, while bob learns the new text from a broadcast he
    // did not ask for.
    EXPECT_EQ(next_of<MotdBroadcast>(bob, MSG(MotdBroadcast)).text, "Be kind");

    alice.send(MSG(ServerBroadcastRequest), payload_of(ServerBroadcastRequest{"Now", 0}));
    EXPECT_EQ(next_of<ServerNoticeBroadcast>(bob, MSG(ServerNoticeBroadcast)).text, "Now");
    alice.send(MSG(SetAccountDisabledRequest), payload_of(SetAccountDisabledRequest{carol_id, true}));
    EXPECT_TRUE(next_of<SetAccountDisabledResponse>(alice, MSG(SetAccountDisabledResponse)).success);
    // The replies show what clients were told; this snapshot checks that the server also kept it.
    const PeerAdminState state = server.admin_state();
    EXPECT_EQ(state.motd, "Be kind");
    EXPECT_EQ(state.broadcasts.size(), 1u);
    EXPECT_TRUE(state.disabled.count(carol_id));
}

// A kicked user's connection ends and he may come back; a banned one's ends and his logins are
// refused with the server's reason until the ban is lifted, as are a disabled account's. The reason
// is told only to who knows the password.
TEST_F(AdminPeer, KickedUsersComeBackBannedAndDisabledOnesAreRefusedAtLogin) {
    // Each attempt uses its own client, which is destroyed on return, so no attempt leaves a login
    // behind for the next. Without a reply the caller gets a default LoginResponse to judge, and
    // no missing frame is dereferenced.
    auto login = [&](const std::string& name, const std::string& password) {
        RawClient c;
        EXPECT_TRUE(c.connect(server.port()));
        auto frame = c.login(name, password);
        return frame ? decoded<LoginResponse>(*frame) : LoginResponse{};
    };
    alice.send(MSG(KickUserRequest), payload_of(KickUserRequest{bob_id, "Kicked by admin"}));
    EXPECT_TRUE(next_of<KickUserResponse>(alice, MSG(KickUserResponse)).success);
    EXPECT_TRUE(bob.wait_closed(3s)) << "a kicked user's connection ends";
    // A new client is needed because bob's own connection has just ended. The ban below then has a
    // live connection to close.
    RawClient back;
    ASSERT_TRUE(connect_and_log_in(back, server.port(), "bob", "b")) << "a kicked user may log in again";

    alice.send(MSG(BanUserRequest), payload_of(BanUserRequest{bob_id, "spam", 0, false}));
    EXPECT_TRUE(next_of<BanUserResponse>(alice, MSG(BanUserResponse)).success);
    EXPECT_TRUE(back.wait_closed(3s)) << "a banned user's connection ends";
    alice.send(MSG(BanUserRequest), payload_of(BanUserRequest{carol_id, "", 3600, false}));
    EXPECT_TRUE(next_of<BanUserResponse>(alice, MSG(BanUserResponse)).success);

    struct Case {
        const char* name;
        const char* password;
        const char* error;
    };
    // The first two cases differ in whether the ban's reason follows the message. The third is
    // banned too but has the wrong password, so it must get the ordinary login error: the password
    // is checked before the ban is mentioned.
    for (const Case& c : {Case{"bob", "b", "You are banned from this server: spam"},
                          Case{"carol", "c", "You are banned from this server"},
                          Case{"bob", "wrong", "Invalid username or password"}}) {
        const LoginResponse res = login(c.name, c.password);
        EXPECT_FALSE(res.success) << c.name;
        EXPECT_EQ(res.error, c.error) << c.name;
    }
    // Only alice is left: both of bob's connections were closed, and no refused login counts.
    EXPECT_EQ(server.logged_in_count(), 1u);

    alice.send(MSG(UnbanUserRequest), payload_of(UnbanUserRequest{bob_id}));
    EXPECT_TRUE(next_of<UnbanUserResponse>(alice, MSG(UnbanUserResponse)).success);
    EXPECT_TRUE(login("bob", "b").success) << "a lifted ban lets him in";
    // Done after the ban is lifted and a login has succeeded, so the refusal below can come only
    // from the disabled account.
    alice.send(MSG(SetAccountDisabledRequest), payload_of(SetAccountDisabledRequest{bob_id, true}));
    EXPECT_TRUE(next_of<SetAccountDisabledResponse>(alice, MSG(SetAccountDisabledResponse)).success);
    EXPECT_EQ(login("bob", "b").error, "This account has been disabled");
}

TEST_F(AdminPeer, RefusalsAnswerInEachReplyLayout) {
    // Refusals are set per message type. Alice is an administrator, so it is these settings and
    // not missing rights that turn her requests down. The five types answer with different
    // response structures, and the error has to arrive in each.
    server.refuse(MessageType::CreateRoleRequest, "Refused by test");
    server.refuse(MessageType::KickUserRequest, "Refused by test");
    server.refuse(MessageType::PurgeChannelRequest, "Refused by test");
    server.refuse(MessageType::TransferOwnershipRequest, "Refused by test");
    server.refuse(MessageType::ServerBroadcastRequest, "Refused by test");
    alice.send(MSG(CreateRoleRequest), payload_of(CreateRoleRequest{"X", 0, "", 0}));
    auto created = next_of<CreateRoleResponse>(alice, MSG(CreateRoleResponse));
    EXPECT_FALSE(created.success);
    EXPECT_EQ(created.error, "Refused by test");
    alice.send(MSG(KickUserRequest), payload_of(KickUserRequest{bob_id, "x"}));
    EXPECT_EQ(next_of<KickUserResponse>(alice, MSG(KickUserResponse)).error, "Refused by test");
    // The refused kick must have no effect, so bob's connection is still up.
    EXPECT_TRUE(bob.connected());
    alice.send(MSG(PurgeChannelRequest), payload_of(PurgeChannelRequest{1}));
    EXPECT_EQ(next_of<PurgeChannelResponse>(alice, MSG(PurgeChannelResponse)).error, "Refused by test");
    alice.send(MSG(TransferOwnershipRequest), payload_of(TransferOwnershipRequest{{bob_id}}));
    EXPECT_EQ(next_of<TransferOwnershipResponse>(alice, MSG(TransferOwnershipResponse)).error, "Refused by test");
    alice.send(MSG(ServerBroadcastRequest), payload_of(ServerBroadcastRequest{"x", 0}));
    // Here the absence of a notice is the proof, so the test waits the full 300 ms when all is
    // well. wait_for is used because it returns an empty result when nothing comes.
    EXPECT_FALSE(bob.wait_for(MSG(ServerNoticeBroadcast), 300ms).has_value());

    // A second call for the same type replaces the refusal, and creation goes through again.
    server.refuse(MessageType::CreateRoleRequest, "");
    alice.send(MSG(CreateRoleRequest), payload_of(CreateRoleRequest{"X", 0, "", 0}));
    // The name X is the one refused earlier. Had that request left a role behind, this one would
    // fail with "Role name taken".
    EXPECT_TRUE(next_of<CreateRoleResponse>(alice, MSG(CreateRoleResponse)).success);
    const PeerAdminState state = server.admin_state();
    // One for each of the five requests turned down; the accepted creation at the end adds none.
    EXPECT_EQ(state.refused.size(), 5u);
    // The refused transfer was not recorded as one.
    EXPECT_TRUE(state.transfers.empty());
}

}  // namespace
}  // namespace zenth::peer
