// Messages of a hostile or broken server that once brought the client down, as one table: each is fed
// to a client in the state it needs, then application frames are drawn. A case fails on an abort of
// Dear ImGui (too many vertices), a sanitizer report, or a vertex run past what 16-bit indices reach.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "client/chat/composer.hpp"
#include "client/chat/message_list.hpp"
#include "client/chat/scheduled_messages.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/message_signature.hpp"
#include "tests/client/robustness/hostile_client.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/hex.hpp"

namespace zenth::test {
namespace {

using client::ConnectionState;

std::vector<uint8_t> bytes_of(const std::string& hex, const std::string& tail = "") {
    std::vector<uint8_t> out = from_hex(hex);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

template <class M>
std::vector<uint8_t> encoded(const M& message) {
    ByteWriter w;
    message.encode(w);
    return w.buffer;
}

LoginResponse refused_login(const std::string& error) {
    LoginResponse m;
    m.error = error;
    return m;
}
RegisterResponse refused_registration(const std::string& error) {
    RegisterResponse m;
    m.error = error;
    return m;
}
TwoFactorVerifyResponse refused_code(const std::string& error) {
    TwoFactorVerifyResponse m;
    m.error = error;
    return m;
}
MotdBroadcast motd(const std::string& text) {
    MotdBroadcast m;
    m.text = text;
    return m;
}

// A message of the open channel whose signature is good and whose signing time is `signed_at`, sent
// with the server's time `timestamp`: the time-skew check subtracts the two.
TextMessageBroadcast signed_at_time(int64_t signed_at, int64_t timestamp) {
    static const KeyPair key = generate_ed25519_key_pair();
    TextMessageBroadcast m;
    m.message_id = 900;
    m.channel_id = HostileClient::CHANNEL_ID;
    m.author_id = 7;
    m.author_name = "mallory";
    m.text = "signed at the end of time";
    m.timestamp = timestamp;
    m.signature.signing_key = key.public_key;
    m.signature.signed_at = signed_at;
    m.signature.signature = ed25519_sign(
        key.private_key, build_message_signature_payload(m.channel_id, m.author_id, 0, 0, signed_at, m.text, {}));
    return m;
}

// One audit log entry made at `created_at`; the Audit Log shows its age.
AuditLogResponse audit_entry_at(int64_t created_at) {
    AuditLogResponse page;
    AuditLogEntry e;
    e.entry_id = 1;
    e.created_at = created_at;
    e.actor_name = "mallory";
    e.action = "role_create";
    page.entries = {e};
    return page;
}

std::string euros(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "\xE2\x82\xAC";
    return s;
}

TEST(HostileServer, MessagesThatOnceAbortedOrOverflowedAreDrawnSafely) {
    const std::string long_reason(16384, 'a');  // 65,536 vertices when wrapped whole
    const std::string longest(65535, 'b');       // the longest string a u16 length allows
    const std::string wide = euros(21845);       // 65,535 bytes of three-byte characters
    struct Case {
        const char* label;
        ConnectionState before;  // LoggedIn: logged in with a channel open
        uint16_t type;
        std::vector<uint8_t> payload;
        std::function<void(const client::AppState&)> check;
        std::function<void(HostileClient&)> prepare = nullptr;  // the view that draws what was fed
    };
    auto status_is = [](const std::string& text) {
        return [text](const client::AppState& s) {
            EXPECT_EQ(s.status_text, text);  // stored whole; only the drawn copy is cut
            EXPECT_NE(s.connection_state, ConnectionState::LoggedIn);
        };
    };
    constexpr int64_t MIN = std::numeric_limits<int64_t>::min(), MAX = std::numeric_limits<int64_t>::max();
    const uint16_t CHANNEL_MESSAGE = to_u16(MessageType::TextMessageBroadcast);
    auto far_off_time_recorded = [](const client::AppState& s) {
        const client::KeyBookUser* u = s.key_book.find_user(7);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->far_off_times, 1u);  // the warning, not a wrapped distance that looks near
    };
    auto show_badges = [](HostileClient& c) { c.state.show_signature_badges = true; };
    // An administrator's Admin tab, searched for the Audit Log so that its section is open.
    auto show_audit_log = [](HostileClient& c) {
        c.state.own_permissions = 0x80000000ull;
        std::snprintf(c.window.admin_panel.filter, sizeof c.window.admin_panel.filter, "%s", "audit");
        c.frame();
        c.frame();  // a new tab is laid out in the frame after it first appears
        const std::optional<ImVec2> tab = find_drawn("##MainWindow", "Admin");
        ASSERT_TRUE(tab.has_value());
        c.ui.io().MousePos = *tab;
        c.ui.io().MouseDown[0] = true;
        c.frame();
        c.ui.io().MouseDown[0] = false;
        c.frame();
        ASSERT_TRUE(c.state.show_admin);
    };
    const Case cases[] = {
        {"protocol mismatch before login (the reported payload)", ConnectionState::Connecting, 0x0620,
         bytes_of("0104 0040", long_reason), status_is(long_reason)},
        {"protocol mismatch after login", ConnectionState::LoggedIn, 0x0620, bytes_of("0104 0040", long_reason),
         status_is(long_reason)},
        {"protocol mismatch, longest reason", ConnectionState::Connecting, 0x0620, bytes_of("0104 FFFF", longest),
         status_is(longest)},
        {"refused login", ConnectionState::LoggingIn, 0x0101, encoded(refused_login(long_reason)), status_is(long_reason)},
        {"refused login, multi-byte text", ConnectionState::LoggingIn, 0x0101, encoded(refused_login(wide)),
         status_is(wide)},
        {"refused registration", ConnectionState::Registering, 0x0103, encoded(refused_registration(long_reason)),
         status_is(long_reason)},
        {"refused second factor", ConnectionState::AwaitingTotp, 0x0107, encoded(refused_code(long_reason)),
         [&](const client::AppState& s) { EXPECT_EQ(s.status_text, long_reason); }},
        {"message of the day", ConnectionState::LoggedIn, 0x0961, encoded(motd(long_reason)),
         [&](const client::AppState& s) {
             EXPECT_EQ(s.motd_text, long_reason);
             EXPECT_TRUE(s.motd_shown);  // the modal was opened and drawn
         }},
        {"message of the day, multi-byte text", ConnectionState::LoggedIn, 0x0961, encoded(motd(wide)),
         [&](const client::AppState& s) { EXPECT_TRUE(s.motd_shown); }},
        {"time-out until 2^63 ms (the reported payload)", ConnectionState::LoggedIn, 0x090D,
         bytes_of("0000000000000000 0000 00 01 00 0000000000000080"),
         [](const client::AppState& s) {
             EXPECT_TRUE(s.text_muted);
             EXPECT_EQ(s.muted_until, uint64_t{1} << 63);
         }},
        {"time-out until 2^64 - 1 ms", ConnectionState::LoggedIn, 0x090D,
         bytes_of("0000000000000000 0000 00 01 00 FFFFFFFFFFFFFFFF"),
         [](const client::AppState& s) { EXPECT_EQ(s.muted_until, ~uint64_t{0}); }},
        {"message signed at INT64_MIN", ConnectionState::LoggedIn, CHANNEL_MESSAGE,
         encoded(signed_at_time(MIN, 1700000000000)), far_off_time_recorded, show_badges},
        {"message signed at INT64_MAX, sent at INT64_MIN", ConnectionState::LoggedIn, CHANNEL_MESSAGE,
         encoded(signed_at_time(MAX, MIN)), far_off_time_recorded, show_badges},
        {"audit entry made at INT64_MIN", ConnectionState::LoggedIn, to_u16(MessageType::AuditLogResponse),
         encoded(audit_entry_at(MIN)),
         [](const client::AppState& s) {
             ASSERT_EQ(s.audit_log.size(), 1u);
             // The age saturates at the largest time: 2^63 - 1 ms is 106,751,991,167 days.
             EXPECT_THAT(drawn_text("##MainWindow"), testing::HasSubstr("106751991167d ago"));
         },
         show_audit_log},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HostileClient client;
        if (c.before == ConnectionState::LoggedIn) {
            client.log_in();
            ASSERT_EQ(client.state.connection_state, ConnectionState::LoggedIn);
            client.frame();
        } else {
            client.state.connection_state = c.before;
        }
        if (c.prepare) c.prepare(client);
        client.feed(c.type, c.payload);
        for (int i = 0; i < 3; ++i) EXPECT_LT(client.frame(), 65536u) << "frame " << i;
        c.check(client.state);
    }
}

// The composer's time-out line for server times at and past the signed range.
TEST(HostileServer, TimeOutLineSaturatesForAnyServerTime) {
    const int64_t now = 1700000000000;
    const int64_t left = INT64_MAX - now;  // what is left until the largest time the line can show
    char expected[96];
    std::snprintf(expected, sizeof expected, "You are timed out for %lldh %lldm.", static_cast<long long>(left / 3600000),
                  static_cast<long long>((left / 1000 % 3600) / 60));
    EXPECT_EQ(client::timeout_text(uint64_t{1} << 63, now), expected);
    EXPECT_EQ(client::timeout_text(~uint64_t{0}, now), expected);
    EXPECT_EQ(client::timeout_text(static_cast<uint64_t>(now) + 61000, now), "You are timed out for 1m 1s.");
    EXPECT_EQ(client::timeout_text(1, now), "You are timed out for 0m 0s.");  // long past
}

// Other lines that subtract a server time: the scheduled list's countdown, the author grouping of
// the message list (times of neighbouring rows at opposite ends of the signed range).
TEST(HostileServer, OtherServerTimeDifferencesSaturate) {
    const int64_t now = 1700000000000;
    EXPECT_EQ(client::scheduled_time_to_go(uint64_t{1} << 63, now), "In " + std::to_string((INT64_MAX - now) / 86400000) + "d");
    EXPECT_EQ(client::scheduled_time_to_go(0, now), "Sending now...");
    TextMessageBroadcast m;
    m.author_id = 7;
    m.timestamp = INT64_MAX;
    EXPECT_TRUE(client::starts_new_group(7, INT64_MIN, m));
    m.timestamp = INT64_MIN;
    EXPECT_FALSE(client::starts_new_group(7, INT64_MAX, m));  // far in the past: same group, no overflow
    m.timestamp = 1000;
    EXPECT_FALSE(client::starts_new_group(7, 900, m));
}

}  // namespace
}  // namespace zenth::test
