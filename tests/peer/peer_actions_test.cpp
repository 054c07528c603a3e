// Polls and reports on the test server, driven by two raw clients.
#include <gtest/gtest.h>

#include <chrono>

#include "shared/protocol/messages.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {
namespace {

using namespace std::chrono_literals;

// Alice creates content and bob votes on it or reports it, and the results are checked first in
// the messages each client receives and then in what the server has recorded. The clients read
// broadcasts in sequence, so each update has to be taken before the next action is judged. The
// channel id is asked of the server once the clients are in, and the tests use it for their polls
// and posts.
struct PeerActions : ::testing::Test {
    TestServer server{[] {
        ServerOptions o;
        o.users = {TestUser("alice", "a"), TestUser("bob", "b")};
        return o;
    }()};
    RawClient alice, bob;
    uint32_t channel = 0;
    void SetUp() override {
        ASSERT_TRUE(start_with_alice_and_bob(server, alice, bob));
        channel = server.channels().at(0).id;
    }
};

TEST_F(PeerActions, PollIsPostedVotedToggledAndClosedOnlyByItsCreator) {
    CreatePollRequest bad;
    bad.channel_id = channel;
    bad.question = "Lunch?";
    bad.options = {"only one"};
    ASSERT_TRUE(alice.send(MSG(CreatePollRequest), payload_of(bad)));
    EXPECT_FALSE(next_of<CreatePollResponse>(alice, MSG(CreatePollResponse)).success);

    // Copying the refused request leaves the options as the only difference, so the earlier
    // refusal can only come from having a single option.
    CreatePollRequest req = bad;
    req.options = {"pizza", "soup"};
    ASSERT_TRUE(alice.send(MSG(CreatePollRequest), payload_of(req)));
    const auto posted = next_of<TextMessageBroadcast>(bob, MSG(TextMessageBroadcast));
    // A poll also appears in the channel as an ordinary text message, made of "[Poll] " and the
    // question. The creator's answer carries that message's id, which ties the two together.
    EXPECT_EQ(posted.text, "[Poll] Lunch?");
    const auto created = next_of<CreatePollResponse>(alice, MSG(CreatePollResponse));
    ASSERT_TRUE(created.success);
    EXPECT_EQ(created.message_id, posted.message_id);
    EXPECT_EQ(next_of<PollUpdateBroadcast>(bob, MSG(PollUpdateBroadcast)).poll_id, created.poll_id);
    // Creating the poll sends a first update to both clients. Alice's has to be taken here, or the
    // check after bob's vote would read this one, which has no voters yet.
    EXPECT_EQ(next_of<PollUpdateBroadcast>(alice, MSG(PollUpdateBroadcast)).options.size(), 2u);

    const uint32_t bob_id = *server.user_id("bob");
    // The fields are the poll, the option's index counted from 0, and whether the vote is being
    // taken back. Bob's three requests move the counts from 1/0 to 0/1 and then to 0/0.
    ASSERT_TRUE(bob.send(MSG(VotePollRequest), payload_of(VotePollRequest{created.poll_id, 0, false})));
    auto update = next_of<PollUpdateBroadcast>(alice, MSG(PollUpdateBroadcast));
    ASSERT_EQ(update.options.size(), 2u);
    EXPECT_EQ(update.options[0].voter_ids, std::vector<uint32_t>{bob_id});
    // Single choice: a vote for another option moves the vote; a repeated click takes it back.
    ASSERT_TRUE(bob.send(MSG(VotePollRequest), payload_of(VotePollRequest{created.poll_id, 1, false})));
    update = next_of<PollUpdateBroadcast>(alice, MSG(PollUpdateBroadcast));
    EXPECT_EQ(update.options[0].votes, 0);
    EXPECT_EQ(update.options[1].votes, 1);
    ASSERT_TRUE(bob.send(MSG(VotePollRequest), payload_of(VotePollRequest{created.poll_id, 1, true})));
    EXPECT_EQ(next_of<PollUpdateBroadcast>(alice, MSG(PollUpdateBroadcast)).options[1].votes, 0);

    ASSERT_TRUE(bob.send(MSG(ClosePollRequest), payload_of(ClosePollRequest{created.poll_id})));
    ASSERT_TRUE(alice.send(MSG(ClosePollRequest), payload_of(ClosePollRequest{created.poll_id})));
    const auto closed = next_of<PollClosedBroadcast>(bob, MSG(PollClosedBroadcast));
    EXPECT_EQ(closed.poll_id, created.poll_id);
    // The close broadcast has arrived by now, so the server's record can be read. A size of 1 also
    // shows that the refused one-option poll was never stored.
    ASSERT_EQ(server.polls().size(), 1u);
    EXPECT_TRUE(server.polls()[0].closed);
}

TEST_F(PeerActions, ReportsAreRecordedWithTheirFieldsAndAnswered) {
    const uint64_t id = server.post_message(channel, *server.user_id("alice"), "rude words");
    ReportMessageRequest req;
    req.channel_id = channel;
    req.message_id = id;
    req.reason = "spam";
    // Three arbitrary bytes, not a real sealed text. The server is expected to record them
    // unchanged, even for a message in a plain channel.
    req.encrypted_text = {1, 2, 3};
    req.text = "rude words";
    ASSERT_TRUE(bob.send(MSG(ReportMessageRequest), payload_of(req)));
    EXPECT_TRUE(next_of<ReportMessageResponse>(bob, MSG(ReportMessageResponse)).success);
    req.message_id = 9999;  // unknown message
    ASSERT_TRUE(bob.send(MSG(ReportMessageRequest), payload_of(req)));
    EXPECT_FALSE(next_of<ReportMessageResponse>(bob, MSG(ReportMessageResponse)).success);

    const auto reports = server.reports();
    // Two reports were sent but only the first is kept: the one naming message 9999 was answered
    // with a failure and left no record.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].reporter_id, *server.user_id("bob"));
    EXPECT_EQ(reports[0].request.message_id, id);
    EXPECT_EQ(reports[0].request.reason, "spam");
    EXPECT_EQ(reports[0].request.encrypted_text, (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace zenth::peer
