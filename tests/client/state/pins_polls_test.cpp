// Pins, search, scheduled messages and polls as the server's answers and broadcasts change them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/state/app_state.hpp"
#include "shared/protocol/message_type.hpp"

namespace zenth::client {
namespace pins_polls_test {
namespace {

// Feeds encoded server messages to AppState::handle_message and checks the pins, search results,
// scheduled messages and polls that result. Going through bytes covers decoding as well as
// handling. Poll state is split over two maps, one from message id to poll id and one from poll id
// to the poll itself. A poll's question is not part of an update but is taken from the text of its
// chat message, so the loaded messages matter too.
constexpr uint32_t kOwn = 1;
constexpr uint32_t kOther = 2;
constexpr uint32_t kChannel = 10;

TextMessageBroadcast msg(uint64_t id, std::string text = "hi", uint32_t author = kOther) {
    TextMessageBroadcast m;
    m.message_id = id;
    m.channel_id = kChannel;
    m.author_id = author;
    m.author_name = "bob";
    m.text = std::move(text);
    m.timestamp = 1000 + static_cast<int64_t>(id);
    return m;
}

// The vote count is taken from the voter list, so the two cannot disagree in a test.
PollOption option(uint8_t index, std::vector<uint32_t> voters) {
    PollOption o;
    o.index = index;
    o.text = "opt" + std::to_string(index);
    o.votes = static_cast<uint16_t>(voters.size());
    o.voter_ids = std::move(voters);
    return o;
}

// Each test gets a new state with messages 1 and 2 loaded at positions 0 and 1. The own user id
// must be set, because own votes are found by looking for it among the voters.
struct PinsPolls : ::testing::Test {
    AppState s;
    void SetUp() override {
        s.own_user_id = kOwn;
        s.channel_messages[kChannel] = {msg(1), msg(2)};
    }
    // Takes a message through its own encode and then the same entry point for all types. The type
    // is passed separately, so it must match T, or the bytes would be decoded as something else.
    template <class T>
    void deliver(MessageType type, const T& message) {
        ByteWriter w;
        message.encode(w);
        s.handle_message(to_u16(type), w.buffer.data(), w.buffer.size());
    }
    void poll_update(uint64_t poll_id, uint64_t message_id, std::vector<PollOption> options, bool closed = false) {
        PollUpdateBroadcast b;
        b.poll_id = poll_id;
        b.message_id = message_id;
        b.channel_id = kChannel;
        b.options = std::move(options);
        b.closed = closed;
        deliver(MessageType::PollUpdateBroadcast, b);
    }
};

TEST_F(PinsPolls, PinSetsTheFlagAndDropsTheCachedListEvenForAMessageNotLoaded) {
    s.pinned_messages[kChannel] = {msg(1)};
    s.pinned_messages[kChannel + 1] = {msg(9)};
    deliver(MessageType::MessagePinBroadcast, MessagePinBroadcast{kChannel, 2, true, "alice"});
    EXPECT_TRUE(s.channel_messages[kChannel][1].pinned);
    EXPECT_FALSE(s.channel_messages[kChannel][0].pinned);
    // Uses count because operator[] would insert an empty list. The entry has to be gone
    // altogether, which is different from a list known to be empty.
    EXPECT_EQ(s.pinned_messages.count(kChannel), 0u);
    EXPECT_EQ(s.pinned_messages.count(kChannel + 1), 1u);  // another channel's list stays

    s.pinned_messages[kChannel] = {msg(2)};
    deliver(MessageType::MessagePinBroadcast, MessagePinBroadcast{kChannel, 77, true, ""});  // not loaded
    EXPECT_EQ(s.pinned_messages.count(kChannel), 0u);
    deliver(MessageType::MessagePinBroadcast, MessagePinBroadcast{kChannel, 2, false, ""});
    EXPECT_FALSE(s.channel_messages[kChannel][1].pinned);
}

TEST_F(PinsPolls, PinnedListReplacesTheEarlierOne) {
    PinnedMessagesResponse res;
    res.channel_id = kChannel;
    res.messages = {msg(1), msg(2)};
    deliver(MessageType::PinnedMessagesResponse, res);
    // The same response with one message fewer: a handler that appended would end up with three
    // entries instead of one.
    res.messages = {msg(2)};
    deliver(MessageType::PinnedMessagesResponse, res);
    ASSERT_EQ(s.pinned_messages[kChannel].size(), 1u);
    EXPECT_EQ(s.pinned_messages[kChannel][0].message_id, 2u);
    EXPECT_TRUE(s.pinned_loaded);
}

TEST_F(PinsPolls, SearchStoresResultsAndQueryAndAnEmptyAnswerIsStillReady) {
    SearchMessagesResponse res;
    res.query = "word";
    res.results = {msg(1)};
    // Collects standard output until GetCapturedStdout is called, so both log lines end up in the
    // one string searched below.
    testing::internal::CaptureStdout();
    deliver(MessageType::SearchMessagesResponse, res);
    EXPECT_EQ(s.search_results.size(), 1u);
    // Cleared by hand so that only the second, empty answer can set it again.
    s.search_results_ready = false;
    res.query = "nothing";
    res.results.clear();
    deliver(MessageType::SearchMessagesResponse, res);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(s.search_results_ready);
    EXPECT_TRUE(s.search_results.empty());
    EXPECT_EQ(s.search_query, "nothing");
    EXPECT_NE(out.find("[State] Search returned 1 results\n"), std::string::npos);
    EXPECT_NE(out.find("[State] Search returned 0 results\n"), std::string::npos);
}

TEST_F(PinsPolls, ScheduledAnswersOpenTheWindowReplaceAndRemoveEntries) {
    deliver(MessageType::ScheduleMessageResponse, ScheduleMessageResponse{false, 0, "no"});
    EXPECT_FALSE(s.scheduled_window_open);
    deliver(MessageType::ScheduleMessageResponse, ScheduleMessageResponse{true, 5, ""});
    EXPECT_TRUE(s.scheduled_window_open);

    ScheduledMessageListResponse list;
    for (uint64_t id : {5u, 6u, 5u, 7u}) {
        ScheduledMessage m;
        m.scheduled_id = id;
        list.scheduled.push_back(m);
    }
    deliver(MessageType::ScheduledMessageListResponse, list);
    ASSERT_EQ(s.scheduled_messages.size(), 4u);

    auto ids = [&] {
        std::vector<uint64_t> out;
        for (const auto& m : s.scheduled_messages) out.push_back(m.scheduled_id);
        return out;
    };
    // A refusal for an id that is in the list and a success for one that is not: neither may
    // remove anything.
    deliver(MessageType::CancelScheduledMessageResponse, CancelScheduledMessageResponse{false, 6, "denied"});
    deliver(MessageType::CancelScheduledMessageResponse, CancelScheduledMessageResponse{true, 99, ""});
    EXPECT_EQ(ids(), (std::vector<uint64_t>{5, 6, 5, 7}));
    deliver(MessageType::CancelScheduledMessageResponse, CancelScheduledMessageResponse{true, 5, ""});
    EXPECT_EQ(ids(), (std::vector<uint64_t>{6, 7}));  // both entries of the id go
    ScheduledMessageRemovedBroadcast removed;
    removed.scheduled_id = 7;
    deliver(MessageType::ScheduledMessageRemovedBroadcast, removed);
    EXPECT_EQ(ids(), (std::vector<uint64_t>{6}));
}

TEST_F(PinsPolls, CreatedPollLinksMessageOnlyOnSuccess) {
    deliver(MessageType::CreatePollResponse, CreatePollResponse{false, 3, 2, "no"});
    EXPECT_TRUE(s.message_polls.empty());
    // The fields are success, poll id and message id, so message 2 now leads to poll 3.
    deliver(MessageType::CreatePollResponse, CreatePollResponse{true, 3, 2, ""});
    EXPECT_EQ(s.message_polls.at(2), 3u);
}

TEST_F(PinsPolls, PollQuestionIsFoundOnceTheMessageIsLoadedAndThenKept) {
    // The link from message to poll is made even though the message is unknown; only the question
    // has to wait. Once a question is found, later updates keep it, which is why the changed text
    // below has no effect.
    poll_update(4, 3, {option(0, {}), option(1, {})});  // message 3 not loaded
    EXPECT_EQ(s.polls.at(4).question, "");
    EXPECT_EQ(s.message_polls.at(3), 4u);
    s.channel_messages[kChannel].push_back(msg(3, "[Poll] Lunch?", kOther));
    poll_update(4, 3, {option(0, {kOther}), option(1, {})});
    EXPECT_EQ(s.polls.at(4).question, "Lunch?");
    EXPECT_EQ(s.polls.at(4).author_id, kOther);
    s.channel_messages[kChannel].back().text = "[Poll] Changed";
    poll_update(4, 3, {option(0, {}), option(1, {})});
    EXPECT_EQ(s.polls.at(4).question, "Lunch?");
}

TEST_F(PinsPolls, PollMarkerAloneOrShorterTextsLeaveTheQuestionEmpty) {
    struct Case {
        std::string text;
        std::string question;
        uint32_t author;
    };
    // The marker is seven bytes, with its trailing space. A text that starts with it yields the
    // rest as question and notes the author; for other texts both stay unset, so the expected
    // author is 0.
    const std::vector<Case> cases = {
        {"[Poll] ", "", kOther},   // exactly the marker: empty, author noted
        {"[Poll]", "", 0},         // 6 bytes never match
        {"[Poll]x", "", 0},        // no space after the marker
        {"[Poll] ?", "?", kOther},
    };
    uint64_t id = 100;
    for (const Case& c : cases) {
        ++id;
        s.channel_messages[kChannel].push_back(msg(id, c.text, kOther));
        poll_update(id, id, {option(0, {})});
        EXPECT_EQ(s.polls.at(id).question, c.question) << c.text;
        EXPECT_EQ(s.polls.at(id).author_id, c.author) << c.text;
    }
    // The marker-only poll looks again on the next update.
    s.channel_messages[kChannel][2].text = "[Poll] Now";
    // Message 101 was the first one added after the two of the fixture, hence position 2. Its
    // empty question counts as not found yet, so this update reads the text again.
    poll_update(101, 101, {option(0, {})});
    EXPECT_EQ(s.polls.at(101).question, "Now");
}

TEST_F(PinsPolls, OwnVotesComeOnlyFromTheLastUpdateAndACloseKeepsThem) {
    poll_update(4, 2, {option(0, {kOwn, kOther}), option(1, {kOwn}), option(2, {kOther})});
    EXPECT_EQ(s.polls.at(4).own_votes, (std::set<uint8_t>{0, 1}));
    poll_update(4, 2, {option(0, {kOther}), option(1, {}), option(2, {kOwn})});
    EXPECT_EQ(s.polls.at(4).own_votes, (std::set<uint8_t>{2}));
    PollClosedBroadcast closed;
    closed.poll_id = 4;
    closed.message_id = 2;
    closed.channel_id = kChannel;
    // The voter lists are empty here, yet the own vote for option 2 survives, because a close
    // replaces the options without working out own votes again. An own vote may therefore name an
    // index the options no longer hold.
    closed.options = {option(0, {}), option(1, {})};
    deliver(MessageType::PollClosedBroadcast, closed);
    EXPECT_TRUE(s.polls.at(4).closed);
    EXPECT_EQ(s.polls.at(4).own_votes, (std::set<uint8_t>{2}));
    EXPECT_EQ(s.polls.at(4).options.size(), 2u);
}

TEST_F(PinsPolls, PollClosedBeforeAnyUpdateCreatesAClosedEntry) {
    PollClosedBroadcast closed;
    closed.poll_id = 8;
    closed.message_id = 2;
    closed.channel_id = kChannel;
    // The own user is among the voters, but a close does not derive own votes, so with no earlier
    // update to keep them from the set stays empty.
    closed.options = {option(0, {kOwn})};
    deliver(MessageType::PollClosedBroadcast, closed);
    const PollState& p = s.polls.at(8);
    EXPECT_TRUE(p.closed);
    EXPECT_EQ(p.question, "");
    EXPECT_TRUE(p.own_votes.empty());
    EXPECT_EQ(s.message_polls.at(2), 8u);
}

TEST_F(PinsPolls, UndecodableMessagesChangeNothing) {
    const uint8_t junk[3] = {1, 2, 3};
    // Seeded so that a pin handled despite its failed decoding would show up as a dropped list.
    s.pinned_messages[kChannel] = {msg(1)};
    for (MessageType t : {MessageType::MessagePinBroadcast, MessageType::PollUpdateBroadcast,
                          MessageType::CreatePollResponse, MessageType::SearchMessagesResponse})
        s.handle_message(to_u16(t), junk, sizeof junk);
    EXPECT_EQ(s.pinned_messages.count(kChannel), 1u);
    EXPECT_TRUE(s.polls.empty());
    EXPECT_TRUE(s.message_polls.empty());
    EXPECT_FALSE(s.search_results_ready);
}

}  // namespace
}  // namespace pins_polls_test
}  // namespace zenth::client
