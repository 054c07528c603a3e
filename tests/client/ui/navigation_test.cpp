// Channel selection and the four navigation shortcuts: the requests they queue, in order, and the
// scroll, divider and read state they leave behind.
#include <gtest/gtest.h>

#include <vector>

#include "client/app/client_config.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/navigation.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"

namespace zenth::client {
namespace {

using test::decode_sent;
using test::sent_frames;
using test::sent_types;

// Drives channel selection and the shortcuts built on it against a small channel list, then
// inspects both the state and the requests queued on the network client. Selecting a channel
// closes the old one, opens the new one and resets scroll, divider and unread state; the shortcuts
// only decide which channel to select. The table tests build a fresh state and client for each
// row, so no request or leftover position leaks from one case into the next.
constexpr uint16_t OPEN = 0x0206;
constexpr uint16_t CLOSE = 0x0207;

ChannelInfo ch(uint32_t id, uint8_t kind) {
    ChannelInfo c;
    c.id = id;
    c.kind = kind;
    c.name = "c" + std::to_string(id);
    return c;
}

// Starts each test with the same mix of channel kinds, of which 1, 3, 4 and 6 can be navigated to.
// Tests that need isolated rows copy just the channel list into their own state.
struct Nav : testing::Test {
    AppState s;
    NetworkClient net;
    ClientConfig config;
    // Server order: 1 text, 2 voice, 3 voice+text, 4 announcements, 5 unknown kind, 6 spoiler.
    void SetUp() override { s.channels = {ch(1, 0), ch(2, 1), ch(3, 2), ch(4, 3), ch(5, 9), ch(6, 6)}; }
    std::vector<uint32_t> opened() {
        std::vector<uint32_t> ids;
        for (const auto& f : sent_frames(net))
            if (f.type == OPEN) ids.push_back(decode_sent<ChannelOpenRequest>(f).channel_id);
        return ids;
    }
};

TEST_F(Nav, NavigableChannelsSkipVoiceAndUnknownKinds) {
    // Kinds 0, 2, 3 and 6 are kept in server order; plain voice (1) and the unknown kind 9 drop
    // out.
    EXPECT_EQ(navigable_channel_ids(s), (std::vector<uint32_t>{1, 3, 4, 6}));
}

TEST_F(Nav, SelectingClosesTheOldChannelThenOpensTheNewOne) {
    s.current_channel_id = 1;
    // Leftover scroll targets from earlier actions; both must be cleared, or the new channel would
    // open at a position meant for another one.
    s.scroll_to_message_id = 77;
    s.scroll_to_first_unread_channel = 9;
    select_channel(s, net, 4, config);
    const auto frames = sent_frames(net);
    // The order matters here: the close for channel 1 is queued before the open for channel 4.
    ASSERT_EQ(sent_types(net), (std::vector<uint16_t>{CLOSE, OPEN}));
    EXPECT_EQ(decode_sent<ChannelCloseRequest>(frames[0]).channel_id, 1u);
    EXPECT_EQ(decode_sent<ChannelOpenRequest>(frames[1]).channel_id, 4u);
    EXPECT_EQ(s.current_channel_id, 4u);
    EXPECT_EQ(s.scroll_to_message_id, 0u);
    // Channel 4 has no unread messages, so the view goes to the bottom instead of to a first
    // unread message.
    EXPECT_TRUE(s.scroll_to_bottom);
    EXPECT_EQ(s.scroll_to_first_unread_channel, 0u);
}

TEST_F(Nav, SelectingTheCurrentChannelDoesNothing) {
    s.current_channel_id = 4;
    // A pending jump and an unread count are set up to show that reselecting returns before
    // touching either.
    s.scroll_to_message_id = 77;
    s.unread_counts[4] = 3;
    select_channel(s, net, 4, config);
    EXPECT_TRUE(sent_types(net).empty());
    EXPECT_EQ(s.scroll_to_message_id, 77u);
    EXPECT_EQ(s.unread_counts[4], 3u);
}

TEST_F(Nav, DividerAndJumpToFirstUnread) {
    struct Row {
        const char* what;
        uint64_t read_position;  // 0 = none
        uint32_t unread;
        bool jump_setting;
        bool divider;
        bool jumps;
    };
    // The divider depends only on a stored read position, even with nothing unread. The jump needs
    // that position, unread messages and the setting together, so a channel never read opens at
    // the bottom despite its 2 unread messages.
    const Row rows[] = {
        {"unread, jump on", 40, 2, true, true, true},
        {"unread, jump off", 40, 2, false, true, false},
        {"read position, nothing unread", 40, 0, true, true, false},
        {"never read", 0, 2, true, false, false},
    };
    for (const Row& r : rows) {
        AppState st;
        st.channels = s.channels;
        st.current_channel_id = 0;
        NetworkClient n;
        ClientConfig c;
        c.jump_to_first_unread = r.jump_setting;
        if (r.read_position) st.channel_read_positions[3] = r.read_position;
        if (r.unread) st.unread_counts[3] = r.unread;
        st.unread_divider_after[3] = 5;  // left over from an earlier visit
        select_channel(st, n, 3, c);
        // Where no divider is expected, the leftover 5 must be erased and not merely left unused.
        EXPECT_EQ(st.unread_divider_after.count(3), r.divider ? 1u : 0u) << r.what;
        // Looked up only when expected, since operator[] on a missing key would insert a zero
        // entry.
        if (r.divider) {
            EXPECT_EQ(st.unread_divider_after[3], r.read_position) << r.what;
        }
        EXPECT_EQ(st.scroll_to_first_unread_channel, r.jumps ? 3u : 0u) << r.what;
        EXPECT_EQ(st.scroll_to_bottom, !r.jumps) << r.what;
        EXPECT_EQ(st.unread_counts.count(3), 0u) << r.what;  // marked read
        EXPECT_EQ(sent_types(n), (std::vector<uint16_t>{OPEN})) << r.what;  // nothing was open before
    }
}

TEST_F(Nav, NextAndPreviousWrapAndStartAtTheFirstWithoutACurrentChannel) {
    struct Row {
        uint32_t current;
        bool forward;
        uint32_t expected;
    };
    // The cycle is 1, 3, 4, 6. Next from 6 wraps to 1 and previous from 1 wraps to 6. Without a
    // current channel both directions land on 1, and so does next from voice channel 2, which is
    // not in the cycle.
    const Row rows[] = {{0, true, 1}, {0, false, 1}, {2, true, 1}, {1, true, 3}, {6, true, 1},
                        {1, false, 6}, {4, false, 3}};
    for (const Row& r : rows) {
        AppState st;
        st.channels = s.channels;
        st.current_channel_id = r.current;
        NetworkClient n;
        if (r.forward) next_channel(st, n, config);
        else prev_channel(st, n, config);
        EXPECT_EQ(st.current_channel_id, r.expected) << r.current << (r.forward ? " next" : " prev");
    }
}

TEST_F(Nav, UnreadNavigationSearchesFromTheCurrentChannelAndReachesItLast) {
    struct Row {
        const char* what;
        uint32_t current;
        std::vector<uint32_t> unread;
        bool forward;
        uint32_t expected;
    };
    // The search steps through 1, 3, 4, 6 starting beside the current channel. Previous from 4
    // looks at 3, then 1, and stops there before reaching 6. From voice channel 2 the start counts
    // as index 0, so next tries 3 before 1 even though both are unread.
    const Row rows[] = {
        {"next after current", 3, {1, 6}, true, 6},
        {"wraps", 6, {1, 4}, true, 1},
        {"previous", 4, {1, 6}, false, 1},
        {"only the current one", 4, {4}, true, 4},
        // Not navigable: the search starts at index 0 and reaches it last.
        {"from a voice channel, next", 2, {1, 3}, true, 3},
        {"from a voice channel, only index 0", 2, {1}, true, 1},
        {"nothing unread", 1, {}, true, 1},
    };
    for (const Row& r : rows) {
        AppState st;
        st.channels = s.channels;
        st.current_channel_id = r.current;
        for (uint32_t id : r.unread) st.unread_counts[id] = 1;
        st.unread_counts[5] = 9;  // unknown kind: never visited
        NetworkClient n;
        if (r.forward) next_unread_channel(st, n, config);
        else prev_unread_channel(st, n, config);
        EXPECT_EQ(st.current_channel_id, r.expected) << r.what;
        // Ending on the current channel selects nothing new, so neither a close nor an open may be
        // queued.
        if (r.expected == r.current) {
            EXPECT_TRUE(sent_types(n).empty()) << r.what;
        }
    }
}

TEST_F(Nav, OnlyVoiceChannelsMeanNoNavigation) {
    // Neither channel can be navigated to, so the cycle is empty and there is no index to wrap to.
    // The unread count on voice channel 2 must not make it a target either.
    s.channels = {ch(2, 1), ch(7, 1)};
    s.current_channel_id = 0;
    s.unread_counts[2] = 4;
    next_channel(s, net, config);
    prev_channel(s, net, config);
    next_unread_channel(s, net, config);
    prev_unread_channel(s, net, config);
    EXPECT_EQ(s.current_channel_id, 0u);
    EXPECT_TRUE(sent_types(net).empty());
}

}  // namespace
}  // namespace zenth::client
