// Labels of the Security window: key times against date(1), and the name and channel fallbacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "client/security/security_labels.hpp"
#include "client/state/app_state.hpp"
#include "tests/support/command_output.hpp"

namespace zenth::client {
namespace {

// Checks the texts the Security window uses for key times, users and channels. Times are compared
// with what the date command prints in UTC, so the first test switches the process time zone and
// puts it back at its end. Names are tested by adding one source after another for the same user
// and watching the answer change.
TEST(SecurityLabels, KeyTimeUnderUtcMatchesDate) {
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards `old` just tells an
    // unset TZ from an empty one.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(format_key_time(0), "-");
    EXPECT_EQ(format_key_time(-5), "-");
    for (const long long seconds : {1LL, 59LL, 951782400LL, 1765000000LL, 1798761599LL}) {
        const std::string expected = zenth::test::command_output("date -u -d @" + std::to_string(seconds) + " '+%Y-%m-%d %H:%M'");
        ASSERT_FALSE(expected.empty());
        // The extra 999 ms must be cut off, not rounded up: 59,999 ms still reads 00:00.
        EXPECT_EQ(format_key_time(seconds * 1000 + 999), expected) << seconds;
    }
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(SecurityLabels, NamesAndChannels) {
    AppState state;
    // Precedence, lowest first: the bare number, the key book, the user list, the friend list.
    EXPECT_EQ(user_display_name(state, 4), "user 4");
    state.key_book.user(4, "book name");
    EXPECT_EQ(user_display_name(state, 4), "book name");
    UserInfo u;
    u.user_id = 4;
    u.username = "member";
    state.users = {u};
    EXPECT_EQ(user_display_name(state, 4), "member");
    FriendInfo f;
    f.user_id = 4;
    f.username = "friend";
    state.friends = {f};
    state.friend_index_dirty = true;  // as the friend-list handler does
    EXPECT_EQ(user_display_name(state, 4), "friend");

    KeyBookUser empty;
    EXPECT_EQ(key_book_user_name(empty, 12), "user 12");
    EXPECT_EQ(key_book_user_name(*state.key_book.find_user(4), 4), "book name");

    ChannelInfo c;
    c.id = 3;
    c.name = "general";
    state.channels = {c};
    EXPECT_EQ(key_channel_label(state, 0), "");
    EXPECT_EQ(key_channel_label(state, 3), "#general");
    EXPECT_EQ(key_channel_label(state, 8), "channel 8");
}

}  // namespace
}  // namespace zenth::client
