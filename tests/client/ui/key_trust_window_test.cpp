// Key trust and account-security notices as a user meets them: vyn_client on a private Xvfb against
// the in-process test server, advanced security on in the settings file. Someone gets Alice's
// password wrong three times; Alice logs in and is warned once. Bob, her friend, makes the encrypted
// channel "ops" for the two of them; the server later widens its key holders and switches to its
// second TLS key. At the next start Alice trusts the new server key in the key-changed dialog, logs
// in and is told who got the key since she last looked. After each exit her per-account files hold
// the channel's members and her pin of Bob's key, and "server_keys.txt" one record per server key.
// Screenshots are kept in <build>/test-output/ for a person to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "client/security/account_files.hpp"
#include "client/security/trust_stores.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::Screenshot;
using zenth::test::save_test_shot;

// The key-changed dialog's trust button inside the 1280 x 720 window.
constexpr int TRUST_X = 484, TRUST_Y = 446;
// Security notices are drawn in orange (1.0, 0.6, 0.2) at the bottom right of the window; this band
// holds the text of both notices and nothing orange otherwise.
constexpr int NOTICE_LEFT = 850, NOTICE_RIGHT = 1000, NOTICE_TOP = 685, NOTICE_BOTTOM = 705;

const std::string FAILED_NOTICE =
    "[State] Security notice: 3 wrong password attempt(s) on your account since your last login. If this was not "
    "you, change your password.";
const std::string HOLDERS_NOTICE = "[State] Security notice: New key holders in #ops since you last looked: carl, dana";

template <class T>
std::vector<uint8_t> encoded(const T& m) {
    ByteWriter w;
    m.encode(w);
    return w.buffer;
}

// Orange text pixels along the bottom toast row, left of the composer's emoji button. The hue is
// checked rather than the exact colour: the welcome splash may still be fading over the window.
int notice_pixels(const Screenshot& s) {
    int n = 0;
    for (int y = NOTICE_TOP; y < NOTICE_BOTTOM && y < s.height; ++y)
        for (int x = NOTICE_LEFT; x < NOTICE_RIGHT && x < s.width; ++x) {
            const uint8_t* p = s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3;
            n += p[0] > 90 && p[0] - p[1] > 30 && p[1] - p[2] > 25;
        }
    return n;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Alice's name and password into the drawn login form, sent with Return.
void log_in(ClientWindow& w) {
    w.fill_login_form("alice", "alicepass1");
    w.key("Return");
}

TEST(KeyTrustWindow, NoticesAndTrustFilesAcrossTwoLogins) {
    zenth::test::XvfbServer xvfb{1280, 800};
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    peer::ServerOptions options;
    options.users = {peer::TestUser("alice", "alicepass1"), peer::TestUser("bob", "bobpass123"),
                     peer::TestUser("carl", "carlpass12"), peer::TestUser("dana", "danapass12")};
    options.channels = 1;
    peer::TestServer server(options);
    ASSERT_TRUE(server.start());

    // Bob publishes his key and is Alice's friend; someone tries Alice's account three times.
    const KeyPair bob_keys = generate_x25519_key_pair();
    ASSERT_TRUE(server.set_public_key("bob", bob_keys.public_key));
    ASSERT_TRUE(server.make_friends("alice", "bob"));
    for (int i = 0; i < 3; ++i) {
        peer::RawClient guess;
        EXPECT_FALSE(peer::connect_and_log_in(guess, server.port(), "alice", "guess" + std::to_string(i)));
    }

    zenth::test::TempDir dir;
    const std::string folder = dir.path().string();
    zenth::test::write_file(dir.file("vyn_settings.ini"), "advanced_security=1\nseen_welcome_toast=1\n");
    const std::string base = dir.file(account_file_base("alice", "127.0.0.1", server.port()));

    // ---- first run: the failed-login warning, once; Bob makes "ops" for the two of them ----
    uint32_t ops = 0;
    {
        ClientWindow alice(xvfb.display(), folder, server.port());
        ASSERT_TRUE(zenth::test::log_in_window(alice, server, "alice", "alicepass1", 1, 0ms));
        // The warning stays 6 s; the log line reaches the file later (standard output is buffered).
        EXPECT_TRUE(alice.wait_for_shot([](const Screenshot& s) { return notice_pixels(s) > 30; }, 6000ms))
            << "no warning drawn";
        save_test_shot(alice.shot(), "key_trust_failed_logins.png");

        ASSERT_TRUE(zenth::test::wait_until([&] { return server.user("alice")->public_key.size() == 32; }, 10s));
        const std::vector<uint8_t> alice_public = server.user("alice")->public_key;
        peer::RawClient bob;
        ASSERT_TRUE(peer::connect_and_log_in(bob, server.port(), "bob", "bobpass123"));
        const std::vector<uint8_t> channel_key(32, 0x5A);
        CreateChannelRequest create;
        create.name = "ops";
        create.is_encrypted = true;
        create.member_ids = {*server.user_id("bob"), *server.user_id("alice")};
        create.wrapped_keys = {wrap_group_key(channel_key, bob_keys.private_key, bob_keys.public_key),
                               wrap_group_key(channel_key, bob_keys.private_key, alice_public)};
        ASSERT_TRUE(bob.send(to_u16(MessageType::CreateChannelRequest), encoded(create)));
        auto created = bob.wait_for(to_u16(MessageType::CreateChannelResponse), 5s);
        ASSERT_TRUE(created);
        CreateChannelResponse res;
        ByteReader r(created->payload);
        ASSERT_TRUE(res.decode(r) && res.success);
        ops = res.channel.id;

        // Alice's client opens the channel key and asks who holds it: the first list names nobody.
        ASSERT_TRUE(server.log().wait_for(to_u16(MessageType::KeyHolderListRequest), 10s)) << alice.log();
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(alice.close_and_wait()) << alice.log();
        EXPECT_EQ(occurrences(alice.log(), FAILED_NOTICE), 1u) << alice.log();
        EXPECT_EQ(occurrences(alice.log(), "New key holders"), 0u);
    }
    {
        ChannelMemberStore members;
        members.load(base + "_channel_members.txt");
        ASSERT_NE(members.members(ops), nullptr) << zenth::test::read_file(base + "_channel_members.txt");
        EXPECT_EQ(members.members(ops)->size(), 2u);
        DmKeyPinStore pins;
        pins.load(base + "_dm_keys.txt");
        const DmKeyPin* bob_pin = pins.find(*server.user_id("bob"));
        ASSERT_NE(bob_pin, nullptr) << zenth::test::read_file(base + "_dm_keys.txt");
        EXPECT_EQ(bob_pin->pinned_key, bob_keys.public_key);
        ServerKeyStore servers;
        servers.load(dir.file("server_keys.txt"));
        ASSERT_EQ(servers.records.size(), 1u);
        EXPECT_EQ(servers.records[0].fingerprint, server.first_fingerprint());
    }

    // ---- between the runs: two more key holders, and the server's second key ----
    ASSERT_TRUE(server.grant_channel_key(ops, "carl", "bob"));
    ASSERT_TRUE(server.grant_channel_key(ops, "dana", "bob"));
    ASSERT_TRUE(server.use_second_key(true));

    // ---- second run: the key-changed dialog, then the new holders ----
    {
        ClientWindow alice(xvfb.display(), folder, server.port());
        ASSERT_TRUE(alice.wait_for_window()) << alice.log();
        ASSERT_TRUE(alice.wait_for_login_form()) << alice.log();
        log_in(alice);
        // The connection is refused before anything is sent, and the dialog names both keys; its
        // trust button is drawn where the window's background was.
        const auto dialog_up = [](const Screenshot& s) {
            const uint8_t* button = s.rgb.data() + (static_cast<size_t>(TRUST_Y) * s.width + TRUST_X - 60) * 3;
            const uint8_t* outside = s.rgb.data() + (static_cast<size_t>(TRUST_Y) * s.width + 300) * 3;
            return std::abs(button[0] - outside[0]) + std::abs(button[1] - outside[1]) > 40;
        };
        ASSERT_TRUE(alice.wait_for_shot(dialog_up, 10000ms)) << alice.log();
        save_test_shot(alice.shot(), "key_trust_server_key_changed.png");
        EXPECT_EQ(server.logged_in_count(), 0u);
        alice.click(TRUST_X, TRUST_Y);
        log_in(alice);
        ASSERT_TRUE(server.wait_for_logged_in_count(1, 20s)) << alice.log();
        EXPECT_TRUE(alice.wait_for_shot([](const Screenshot& s) { return notice_pixels(s) > 30; }, 8000ms))
            << "no notice drawn";
        save_test_shot(alice.shot(), "key_trust_new_holders.png");
        ASSERT_TRUE(alice.close_and_wait()) << alice.log();
        EXPECT_EQ(occurrences(alice.log(), HOLDERS_NOTICE), 1u) << alice.log();
        EXPECT_EQ(occurrences(alice.log(), FAILED_NOTICE), 1u) << "nothing failed since the last login";
    }
    ChannelMemberStore members;
    members.load(base + "_channel_members.txt");
    ASSERT_NE(members.members(ops), nullptr);
    ASSERT_EQ(members.members(ops)->size(), 4u);
    EXPECT_TRUE(members.members(ops)->at(*server.user_id("carl")).is_new);
    EXPECT_FALSE(members.members(ops)->at(*server.user_id("bob")).is_new);
    ServerKeyStore servers;
    servers.load(dir.file("server_keys.txt"));
    ASSERT_EQ(servers.records.size(), 2u);
    EXPECT_EQ(servers.records[1].fingerprint, server.second_fingerprint());
}

}  // namespace
}  // namespace zenth::client::test
