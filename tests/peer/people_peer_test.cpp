// Friends, blocks, moderation and voice invitations on the test server, driven by raw clients.
#include <gtest/gtest.h>

#include <chrono>

#include "shared/protocol/messages.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {
namespace {

using namespace std::chrono_literals;

// Returns a pointer into the given list, or nullptr when the id is missing, so callers assert on
// it before reading through it. The list must outlive the pointer: keep it in a variable and do
// not pass a temporary.
const FriendInfo* entry(const FriendListResponse& list, uint32_t id) {
    for (const FriendInfo& f : list.friends)
        if (f.user_id == id) return &f;
    return nullptr;
}

// GoogleTest builds a new fixture for each test, so friendships, blocks and records never carry
// over. The server is declared before the clients and is therefore destroyed after them.
struct PeoplePeer : ::testing::Test {
    // The lambda is called on the spot, because the administrator flag has to be set on alice
    // before the options reach the server's constructor.
    TestServer server{[] {
        ServerOptions o;
        o.users = {TestUser("alice", "a"), TestUser("bob", "b"), TestUser("carol", "c")};
        o.users[0].admin = true;
        return o;
    }()};
    RawClient alice, bob;
    uint32_t alice_id = 0, bob_id = 0;
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on two
        // logged-in clients and filled ids.
        ASSERT_TRUE(start_with_alice_and_bob(server, alice, bob, &alice_id, &bob_id));
    }
};

TEST_F(PeoplePeer, RequestWithNoteAcceptedBecomesAFriendshipInBothLists) {
    ASSERT_TRUE(alice.send(MSG(AddFriendRequest), payload_of(AddFriendRequest{"nobody", ""})));
    // An unknown name is answered with a failure, not with silence.
    EXPECT_FALSE(next_of<FriendActionResponse>(alice, MSG(FriendActionResponse)).success);

    ASSERT_TRUE(alice.send(MSG(AddFriendRequest), payload_of(AddFriendRequest{"bob", "from the meetup"})));
    EXPECT_TRUE(next_of<FriendActionResponse>(alice, MSG(FriendActionResponse)).success);
    const auto request = next_of<FriendRequestBroadcast>(bob, MSG(FriendRequestBroadcast));
    EXPECT_EQ(request.user_id, alice_id);
    EXPECT_EQ(request.username, "alice");
    EXPECT_EQ(request.note, "from the meetup");
    const auto alice_list = next_of<FriendListResponse>(alice, MSG(FriendListResponse));
    ASSERT_NE(entry(alice_list, bob_id), nullptr);
    // The same open request looks different from each side: status 0 in the list of the one who
    // asked, 1 in the list of the one who must answer, and 2 once they are friends.
    EXPECT_EQ(entry(alice_list, bob_id)->status, 0);
    const auto bob_list = next_of<FriendListResponse>(bob, MSG(FriendListResponse));
    ASSERT_NE(entry(bob_list, alice_id), nullptr);
    EXPECT_EQ(entry(bob_list, alice_id)->status, 1);
    EXPECT_EQ(entry(bob_list, alice_id)->note, "from the meetup");

    // A second request while one waits is refused.
    ASSERT_TRUE(alice.send(MSG(AddFriendRequest), payload_of(AddFriendRequest{"bob", ""})));
    EXPECT_FALSE(next_of<FriendActionResponse>(alice, MSG(FriendActionResponse)).success);

    // The request is accepted by the id of the user who sent it; it has no id of its own here.
    ASSERT_TRUE(bob.send(MSG(AcceptFriendRequest), payload_of(AcceptFriendRequest{{alice_id}})));
    EXPECT_TRUE(next_of<FriendActionResponse>(bob, MSG(FriendActionResponse)).success);
    // Alice has not asked for this list: it is sent to her when the request is accepted. It must
    // already show status 2, so the refused second request may not have left an older list in
    // between.
    const auto after = next_of<FriendListResponse>(alice, MSG(FriendListResponse));
    ASSERT_NE(entry(after, bob_id), nullptr);
    EXPECT_EQ(entry(after, bob_id)->status, 2);
    EXPECT_TRUE(entry(after, bob_id)->online);
    EXPECT_TRUE(server.are_friends("alice", "bob"));
    // An accepted request leaves the open ones, so friendship and request do not exist side by
    // side.
    EXPECT_TRUE(server.friend_requests().empty());

    // Bob leaves: alice is told, and his last activity is in her next list.
    bob.close();
    const auto gone = next_of<FriendPresenceBroadcast>(alice, MSG(FriendPresenceBroadcast));
    EXPECT_EQ(gone.user_id, bob_id);
    EXPECT_FALSE(gone.online);
    // The presence notice is followed by an explicit request for the list, where the lists before
    // came unasked.
    ASSERT_TRUE(alice.send(MSG(FriendListRequest), {}));
    const auto offline = next_of<FriendListResponse>(alice, MSG(FriendListResponse));
    ASSERT_NE(entry(offline, bob_id), nullptr);
    EXPECT_FALSE(entry(offline, bob_id)->online);
    // The lower bound shows that the time was taken from the wall clock, and was not left at 0 or
    // counted from the server's start.
    EXPECT_GT(entry(offline, bob_id)->last_active, 1'600'000'000u);

    // Bob is offline by now, so a friendship can be ended without the other side being connected.
    ASSERT_TRUE(alice.send(MSG(RemoveFriendRequest), payload_of(RemoveFriendRequest{{bob_id}})));
    EXPECT_TRUE(next_of<FriendActionResponse>(alice, MSG(FriendActionResponse)).success);
    EXPECT_FALSE(server.are_friends("alice", "bob"));
}

TEST_F(PeoplePeer, DeclineAndCancelEndRequests) {
    ASSERT_TRUE(alice.send(MSG(AddFriendRequest), payload_of(AddFriendRequest{"bob", ""})));
    ASSERT_TRUE(next_of<FriendActionResponse>(alice, MSG(FriendActionResponse)).success);
    ASSERT_TRUE(bob.send(MSG(DeclineFriendRequest), payload_of(DeclineFriendRequest{{alice_id}})));
    EXPECT_TRUE(next_of<FriendActionResponse>(bob, MSG(FriendActionResponse)).success);
    EXPECT_TRUE(server.friend_requests().empty());
    EXPECT_FALSE(server.are_friends("alice", "bob"));

    // Declining does not bar a new request: the same one is accepted again right away.
    ASSERT_TRUE(alice.send(MSG(AddFriendRequest), payload_of(AddFriendRequest{"bob", ""})));
    ASSERT_TRUE(next_of<FriendActionResponse>(alice, MSG(FriendActionResponse)).success);
    // Exactly one request must be open here, or the empty list after the removal would prove
    // nothing.
    ASSERT_EQ(server.friend_requests().size(), 1u);
    // The message that ends a friendship also withdraws one's own request while it is still
    // unanswered.
    ASSERT_TRUE(alice.send(MSG(RemoveFriendRequest), payload_of(RemoveFriendRequest{{bob_id}})));
    EXPECT_TRUE(next_of<FriendActionResponse>(alice, MSG(FriendActionResponse)).success);
    EXPECT_TRUE(server.friend_requests().empty());

    // Bob blocks alice: her requests no longer reach him.
    ASSERT_TRUE(bob.send(MSG(BlockUserRequest), payload_of(BlockUserRequest{{alice_id}})));
    const auto blocked = next_of<BlockListBroadcast>(bob, MSG(BlockListBroadcast));
    // The notice carries the whole list of blocked ids and not just the change, so after the
    // unblocking it is simply empty.
    EXPECT_EQ(blocked.blocked_ids, std::vector<uint32_t>{alice_id});
    ASSERT_TRUE(alice.send(MSG(AddFriendRequest), payload_of(AddFriendRequest{"bob", ""})));
    EXPECT_FALSE(next_of<FriendActionResponse>(alice, MSG(FriendActionResponse)).success);
    ASSERT_TRUE(bob.send(MSG(UnblockUserRequest), payload_of(UnblockUserRequest{{alice_id}})));
    EXPECT_TRUE(next_of<BlockListBroadcast>(bob, MSG(BlockListBroadcast)).blocked_ids.empty());
}

TEST_F(PeoplePeer, ModerationIsRecordedAndCarriedOutForAdministrators) {
    ModerateUserRequest timeout;
    timeout.user_id = bob_id;
    timeout.action = 2;
    timeout.enabled = true;
    timeout.duration_seconds = 600;
    ASSERT_TRUE(alice.send(MSG(ModerateUserRequest), payload_of(timeout)));
    // The notice is read from the target's connection: bob learns of the measure and when it ends.
    const auto note = next_of<ModerationBroadcast>(bob, MSG(ModerationBroadcast));
    EXPECT_EQ(note.user_id, bob_id);
    EXPECT_TRUE(note.enabled);
    EXPECT_GT(note.expires_at, 0u);

    // Bob is no administrator: recorded, nothing carried out.
    ASSERT_TRUE(bob.send(MSG(KickUserRequest), payload_of(KickUserRequest{alice_id, ""})));
    // The refusal goes back to bob, and alice stays connected to send the requests that follow.
    EXPECT_FALSE(next_of<KickUserResponse>(bob, MSG(KickUserResponse)).success);
    ASSERT_TRUE(alice.send(MSG(AssignRoleRequest), payload_of(AssignRoleRequest{bob_id, 1, true, 60})));
    EXPECT_TRUE(next_of<AssignRoleResponse>(alice, MSG(AssignRoleResponse)).success);
    ASSERT_TRUE(alice.send(MSG(RemoveFromChannelRequest),
                           payload_of(RemoveFromChannelRequest{server.channels().at(0).id, bob_id})));
    EXPECT_TRUE(next_of<RemoveFromChannelResponse>(alice, MSG(RemoveFromChannelResponse)).success);
    ASSERT_TRUE(alice.send(MSG(VoiceInviteRequest), payload_of(VoiceInviteRequest{server.channels().at(0).id, bob_id})));
    // The invitation reaches the invited user with the inviter's name. It is kept in a list of its
    // own and does not count among the moderation requests below.
    EXPECT_EQ(next_of<VoiceInviteBroadcast>(bob, MSG(VoiceInviteBroadcast)).inviter_name, "alice");
    BanUserRequest ban;
    ban.user_id = bob_id;
    ban.duration_seconds = 86400;
    ASSERT_TRUE(alice.send(MSG(BanUserRequest), payload_of(ban)));
    EXPECT_TRUE(next_of<BanUserResponse>(alice, MSG(BanUserResponse)).success);
    // The ban comes last because it ends bob's connection, which the steps before still need.
    EXPECT_TRUE(bob.wait_closed(3s)) << "a banned user's connection ends";

    const auto recorded = server.moderation_requests();
    // Five in order of arrival: timeout, bob's refused kick, role, removal from the channel, ban.
    // The indices below depend on this order.
    ASSERT_EQ(recorded.size(), 5u);
    EXPECT_EQ(recorded[0].type, MSG(ModerateUserRequest));
    EXPECT_EQ(recorded[0].duration, 600u);
    EXPECT_EQ(recorded[1].type, MSG(KickUserRequest));
    // The record names the sender, so a refused attempt can be traced to the one who made it.
    EXPECT_EQ(recorded[1].by, bob_id);
    // For a role assignment the record's channel field holds the role id, here the 1 from the
    // request, and its duration holds the 60.
    EXPECT_EQ(recorded[2].channel_id, 1u) << "the role id";
    EXPECT_EQ(recorded[2].duration, 60u);
    EXPECT_EQ(recorded[4].type, MSG(BanUserRequest));
    EXPECT_EQ(recorded[4].duration, 86400u);
    ASSERT_EQ(server.voice_invites().size(), 1u);
    // Each invitation is a pair whose first part is the inviter.
    EXPECT_EQ(server.voice_invites()[0].first, alice_id);
}

}  // namespace
}  // namespace zenth::peer
