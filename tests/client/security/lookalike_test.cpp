// Name skeletons (the folding tables, the second pass, malformed UTF-8) and the look-alike index
// with its rebuild rule.
#include <gtest/gtest.h>

#include <string>

#include "client/security/lookalike.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"

namespace zenth::client {
namespace {

TEST(NameSkeleton, Table) {
    struct Case {
        const char* name;
        const char* skeleton;
    };
    const Case cases[] = {
        {"", ""},
        {"Flight", "fllght"},
        {"FIight", "fllght"},
        {"F1ight", "fllght"},
        {"Fl!ght", "fllght"},
        {"F|ight", "fllght"},
        {"rn", "m"},
        {"vv", "w"},
        {"rnn", "mn"},
        {"vvv", "wv"},
        {"Fl\xd0\xb0sh", "flash"},                // Cyrillic small a
        {"Flash", "flash"},
        {"Chlo\xc3\xab", "chloe"},                // e with diaeresis
        {"Stra\xc3\x9f" "e", "strasse"},          // sharp s
        {"ann_lee", "annlee"},
        {"ann lee", "annlee"},
        {"a-b.c'd", "abcd"},
        {"Jose\xcc\x81", "jose"},                 // combining acute accent
        {"ma\xe2\x80\x8bx", "max"},               // zero-width space
        {"a\xc3\xb7" "b", "ab"},                  // division sign
        {"a\xc3\x97" "b", "axb"},                 // multiplication sign
        {"\xe7\x8e\x8b", "\xe7\x8e\x8b"},         // CJK stays
        {"a\xc2\xa0" "b", "a\xc2\xa0" "b"},       // no-break space stays
        {"\x80" "ab", "\x80" "ab"},               // lone continuation byte
        {"ab\xe7\x8e", "ab\xe7\x8e"},             // truncated three-byte sequence at the end
        {"\xe7" "A", "\xe7" "a"},                 // sequence broken by an ASCII byte
        {"0375$@", "oetssa"},
        {"2468", "2468"},
        {"\xc5\x81\xc3\xb3\xc5\x82ka", "lolka"},  // L with stroke, o acute, l with stroke
        {"\xc5\x92uvre", "oeuvre"},
        {"\xc5\xbf", "s"},                        // long s
        {"\xce\x91\xce\xa1\xce\x97", "aph"},      // Greek capitals alpha, rho, eta
        {"\xd3\x8f", "l"},                        // Cyrillic palochka
        {"\xd4\x81", "d"},                        // Cyrillic komi de
        {"\xd0\x91", "\xd0\x91"},                 // Cyrillic capital be: not folded
        {"\xc2\xad" "ab\xef\xbb\xbf", "ab"},      // soft hyphen, byte order mark
        {"\xc3\xbf\xc3\x9d", "yy"},
        {"\xc4\xb2", "lj"},                       // IJ ligature, then i becomes l
    };
    for (const Case& c : cases) EXPECT_EQ(name_skeleton(c.name), c.skeleton) << c.name;
}

TEST(LookalikeName, IndexAndRebuild) {
    ManualClock clock(1000000);
    AppState state;
    state.adv_lookalike_names = true;
    state.own_user_id = 1;
    state.own_username = "me";
    UserInfo flight;
    flight.user_id = 2;
    flight.username = "Flight";
    state.users = {flight};
    // Alone under the skeleton: nothing, also for the own entry.
    EXPECT_EQ(state.lookalike_name(2, "Flight"), "");
    EXPECT_EQ(state.lookalike_name(1, "me"), "");
    // Another id with a name of the same skeleton (also when asked before it is in the list).
    EXPECT_EQ(state.lookalike_name(3, "FIight"), "Flight");

    UserInfo imitation;
    imitation.user_id = 3;
    imitation.username = "FIight";
    state.users.push_back(imitation);  // a new member: rebuilt at once
    EXPECT_EQ(state.lookalike_name(2, "Flight"), "FIight");
    FriendInfo friend_entry;
    friend_entry.user_id = 2;  // the same user as a friend is listed once
    friend_entry.username = "Flight";
    state.friends = {friend_entry};
    EXPECT_EQ(state.lookalike_name(3, "FIight"), "Flight");
    ASSERT_EQ(state.lookalike_index.by_skeleton["fllght"].size(), 2u);

    // A rename keeping the sizes shows only after the index ages out.
    state.users[1].username = "Other";
    state.friends.clear();
    state.friends.push_back(FriendInfo{});
    state.friends[0].user_id = 9;
    state.friends[0].username = "zed";
    clock.advance_ms(LOOKALIKE_INDEX_MAX_AGE_MS);
    EXPECT_EQ(state.lookalike_name(2, "Flight"), "FIight");
    clock.advance_ms(1);
    EXPECT_EQ(state.lookalike_name(2, "Flight"), "");

    state.adv_lookalike_names = false;
    EXPECT_EQ(state.lookalike_name(7, "Flight"), "");
    state.adv_lookalike_names = true;
    EXPECT_EQ(state.lookalike_name(7, ""), "");
}

}  // namespace
}  // namespace zenth::client
