// Account security and key-holder notices: the two handlers fed through the dispatcher, with the
// toasts they raise or hold back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/client/state/deliver.hpp"

namespace zenth::client {
namespace {

using test::deliver;

// Feeds account security replies and key-holder lists to a fresh AppState and checks the toasts
// and the stored fields. The two notices treat the first arrival in opposite ways: the first
// security reply may warn and later ones stay silent, while the first holder list is silent and a
// later one names whoever was added. For that reason the order of deliveries within a test
// matters. The stored data is checked both with and without a toast, because holding back a notice
// must not hold back the update.
const std::string kFailedText =
    " wrong password attempt(s) on your account since your last login. If this was not you, change your password.";

// The failure count is set apart from the login list: security(3) still lists one failed login, so
// a stored count of 3 must come from the field and not from counting entries. The two entries
// share their times with last_login_at and last_failed_at, five seconds apart.
AccountSecurityResponse security(uint32_t failed) {
    AccountSecurityResponse r;
    r.last_login_at = 1700000000000;
    r.last_login_address = "10.0.0.7";
    r.failed_logins = failed;
    r.last_failed_at = 1700000005000;
    r.keep_login_history = true;
    r.logins = {{1700000000000, "10.0.0.7", true}, {1700000005000, "10.0.0.8", false}};
    return r;
}

// Both notices use the same colour, so one helper serves the login warning and the key-holder
// toast. The text must match in full, including the count or names at its start.
void expect_security_toast(const Toast& t, const std::string& text) {
    EXPECT_EQ(t.text, text);
    EXPECT_FLOAT_EQ(t.r, 1.0f);
    EXPECT_FLOAT_EQ(t.g, 0.6f);
    EXPECT_FLOAT_EQ(t.b, 0.2f);
}

TEST(AccountSecurityNotice, FirstReplyOfASessionWarnsOnce) {
    ManualClock clock;
    AppState s;
    // Both flags are set before the first reply, since that reply is the one that may warn.
    s.advanced_security = true;
    s.adv_login_alerts = true;
    deliver(s, MessageType::AccountSecurityResponse, security(3));
    ASSERT_EQ(s.toasts.size(), 1u);
    expect_security_toast(s.toasts[0], "3" + kFailedText);
    EXPECT_TRUE(s.account_security_loaded);
    EXPECT_EQ(s.failed_logins, 3u);
    EXPECT_EQ(s.last_login_address, "10.0.0.7");
    EXPECT_EQ(s.last_failed_at, 1700000005000);
    EXPECT_TRUE(s.keep_login_history);
    ASSERT_EQ(s.login_history.size(), 2u);
    EXPECT_EQ(s.login_history[1].address, "10.0.0.8");
    EXPECT_FALSE(s.login_history[1].success);

    // The security window's refresh: new figures, no second warning.
    s.toasts.clear();
    // The count jumps from 3 to 12345 and the list is emptied, so the checks below can tell a
    // replaced history from one that was appended to or left as it was.
    AccountSecurityResponse later = security(12345);
    later.logins.clear();
    deliver(s, MessageType::AccountSecurityResponse, later);
    EXPECT_TRUE(s.toasts.empty());
    EXPECT_EQ(s.failed_logins, 12345u);
    EXPECT_TRUE(s.login_history.empty());
}

// Each case blocks the first warning in a different way, then delivers a second reply that would
// qualify by itself. It stays silent because the first reply has already gone by, with or without
// a toast.
TEST(AccountSecurityNotice, NoWarningWithoutAlertsOrFailures) {
    struct Case {
        const char* what;
        bool alerts;
        uint32_t failed;
    };
    for (const Case& c : {Case{"alerts off", false, 3}, Case{"no failures", true, 0}}) {
        SCOPED_TRACE(c.what);
        ManualClock clock;
        AppState s;
        s.advanced_security = true;
        s.adv_login_alerts = c.alerts;
        deliver(s, MessageType::AccountSecurityResponse, security(c.failed));
        EXPECT_TRUE(s.toasts.empty());
        EXPECT_TRUE(s.account_security_loaded);
        EXPECT_EQ(s.failed_logins, c.failed);
        // Turning alerts on later in the session shows nothing either.
        s.adv_login_alerts = true;
        // The added failure matters for the second case: its count goes from 0 to 1, so neither
        // the alert flag nor a zero count explains the silence any more.
        deliver(s, MessageType::AccountSecurityResponse, security(c.failed + 1));
        EXPECT_TRUE(s.toasts.empty());
    }
}

TEST(AccountSecurityNotice, UndecodableReplyChangesNothing) {
    AppState s;
    s.adv_login_alerts = true;
    // Three bytes cannot hold the reply's fields, so decoding fails. The loaded flag must stay
    // false, or a bad reply would pass for the first one of the session.
    const uint8_t truncated[] = {1, 2, 3};
    s.handle_message(to_u16(MessageType::AccountSecurityResponse), truncated, sizeof truncated);
    EXPECT_FALSE(s.account_security_loaded);
    EXPECT_TRUE(s.toasts.empty());
}

// Ids are given by position from 1, so appending names keeps the earlier holders' ids, while
// reordering them would turn them into other users. The first name is recorded as the giver for
// every entry, itself included.
KeyHolderListResponse holder_list(uint32_t channel, const std::vector<std::string>& names) {
    KeyHolderListResponse r;
    r.channel_id = channel;
    uint32_t id = 1;
    for (const std::string& n : names) r.holders.push_back({id++, n, 1, names.empty() ? "" : names[0], 1000});
    return r;
}

// Up to three names are written out and the rest become a number: five added names give "a, b, c
// and 2 more", exactly three give no tail.
TEST(KeyHolderNotice, NewHoldersAreNamedAfterTheFirstList) {
    struct Case {
        const char* what;
        std::vector<std::string> added;
        bool advanced;
        bool known_channel;
        std::string toast;  // empty: none
    };
    const std::string head = "New key holders in #ops since you last looked: ";
    const std::vector<Case> cases = {
        {"two names", {"ann", "bob"}, true, true, head + "ann, bob"},
        {"five names", {"a", "b", "c", "d", "e"}, true, true, head + "a, b, c and 2 more"},
        {"exactly three", {"a", "b", "c"}, true, true, head + "a, b, c"},
        {"four", {"a", "b", "c", "d"}, true, true, head + "a, b, c and 1 more"},
        {"unlisted channel", {"ann"}, true, false,
         "New key holders in an encrypted channel since you last looked: ann"},
        {"advanced security off", {"ann", "bob"}, false, true, ""},
        {"nobody new", {}, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock clock;
        AppState s;
        s.advanced_security = c.advanced;
        // Without this entry the state has no name for channel 9, and the toast falls back to "an
        // encrypted channel".
        if (c.known_channel) {
            ChannelInfo ops;
            ops.id = 9;
            ops.name = "ops";
            ops.is_encrypted = true;
            s.channels.push_back(ops);
        }
        // The owner is in both lists and so must not appear in the toast; only the names appended
        // below are new.
        std::vector<std::string> names = {"owner"};
        deliver(s, MessageType::KeyHolderListResponse, holder_list(9, names));
        EXPECT_TRUE(s.toasts.empty()) << "the first list names nobody";
        names.insert(names.end(), c.added.begin(), c.added.end());
        deliver(s, MessageType::KeyHolderListResponse, holder_list(9, names));
        if (c.toast.empty()) {
            EXPECT_TRUE(s.toasts.empty());
        } else {
            ASSERT_EQ(s.toasts.size(), 1u);
            expect_security_toast(s.toasts[0], c.toast);
        }
        // Store and list are updated whether or not a toast was shown.
        ASSERT_EQ(s.key_holders[9].size(), names.size());
        EXPECT_EQ(s.key_holders[9].back().username, names.back());
        EXPECT_EQ(s.key_holders[9].back().given_at, 1000);
        EXPECT_EQ(s.key_holders[9].back().given_by_name, "owner");
        ASSERT_NE(s.channel_members.members(9), nullptr);
        EXPECT_EQ(s.channel_members.members(9)->size(), names.size());
        EXPECT_TRUE(s.channel_members.dirty);
    }
}

TEST(KeyHolderNotice, ListReplacesTheChannelEntry) {
    ManualClock clock;
    AppState s;
    // Here ann has id 1 and bob id 2. The second list lacks bob, so he leaves key_holders, but the
    // member store keeps his record and marks it as left.
    deliver(s, MessageType::KeyHolderListResponse, holder_list(9, {"ann", "bob"}));
    deliver(s, MessageType::KeyHolderListResponse, holder_list(9, {"ann"}));
    // Carl also gets id 1, in channel 4, which shows that a list for one channel leaves the other
    // channel's holders alone.
    deliver(s, MessageType::KeyHolderListResponse, holder_list(4, {"carl"}));
    EXPECT_EQ(s.key_holders[9].size(), 1u);
    EXPECT_EQ(s.key_holders[4].size(), 1u);
    EXPECT_TRUE(s.channel_members.members(9)->at(2).left);
}

}  // namespace
}  // namespace zenth::client
