// Message signing as two users meet it: two vyn_client processes, each on its own private Xvfb,
// against the in-process test server, with signing, signature badges, advanced security and the
// look-alike check on in their settings. Alice writes; Bob sees her first message with the green
// badge of a trusted key. The server changes the text of her second one; Bob sees the red badge of a
// signature that does not match. Bob opens the Security window from the message menu ("Signing Key
// History") on her keys, with the bad signature, and goes back to the list of users, where Alice
// has one problem. Two other users,
// "Flight" and "FIight", are online: the member list tags them as look-alikes. After Bob's client
// ends, his signing-key book holds Alice's one trusted key and the bad signature. Screenshots are
// kept in <build>/test-output/ for a person to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "client/security/account_files.hpp"
#include "client/security/key_book.hpp"
#include "shared/crypto/message_signature.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/screen_regions.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::log_in_window;
using zenth::test::Rect;
using zenth::test::Screenshot;
using zenth::test::save_test_shot;
using zenth::test::TempDir;

constexpr int MESSAGE_X = 420, FIRST_ROW_Y = 93;  // the first row under the "Today" line
constexpr int COMPOSER_X = 640, COMPOSER_Y = 690;
constexpr const char* SETTINGS =
    "advanced_security=1\nsign_messages=1\nshow_signature_badges=1\nadv_lookalike_names=1\nseen_welcome_toast=1\n";

// The message list between the sidebar and the member list, below the header.
constexpr Rect MESSAGES{262, 60, 1000, 640};
// The member list at the right edge.
constexpr Rect MEMBERS{1010, 40, 1280, 700};

// Pixels of the area within a small distance of the colour (r, g, b as in the client's colour
// constants, 0..1). Badges are drawn in exactly these colours; a badge dot holds about 18 such pixels
// and nothing else in the message list comes near them (author names are darker).
int pixels_of(const Screenshot& s, Rect area, float r, float g, float b) {
    const int R = static_cast<int>(r * 255.0f + 0.5f), G = static_cast<int>(g * 255.0f + 0.5f),
              B = static_cast<int>(b * 255.0f + 0.5f);
    int n = 0;
    for (int y = area.y0; y < area.y1 && y < s.height; ++y)
        for (int x = area.x0; x < area.x1 && x < s.width; ++x) {
            const uint8_t* p = s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3;
            n += std::abs(p[0] - R) < 12 && std::abs(p[1] - G) < 12 && std::abs(p[2] - B) < 12;
        }
    return n;
}
int green(const Screenshot& s, Rect a) { return pixels_of(s, a, 0.3f, 0.85f, 0.4f); }
int red(const Screenshot& s, Rect a) { return pixels_of(s, a, 0.95f, 0.35f, 0.3f); }
// Text in the warning colour (1.0, 0.6, 0.2): thin glyphs are blended into the background at their
// edges, so the hue is counted rather than the exact colour.
int orange(const Screenshot& s, Rect area) {
    int n = 0;
    for (int y = area.y0; y < area.y1 && y < s.height; ++y)
        for (int x = area.x0; x < area.x1 && x < s.width; ++x) {
            const uint8_t* p = s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3;
            n += p[0] > 150 && p[0] - p[1] > 50 && p[1] - p[2] > 40;
        }
    return n;
}

void send_text(ClientWindow& client, const std::string& text) {
    client.click_into_field(COMPOSER_X, COMPOSER_Y);
    client.type(text);
    client.key("Return");
}

TEST(SigningWindow, BadgesSecurityWindowAndLookalikesBetweenTwoUsers) {
    zenth::test::XvfbServer xvfb_a{1280, 800}, xvfb_b{1280, 800};
    ASSERT_TRUE(xvfb_a.ok() && xvfb_b.ok()) << "Xvfb did not start";
    peer::ServerOptions options;
    options.users = {peer::TestUser("alice", "alicepass1"), peer::TestUser("bob", "bobpass123")};
    for (peer::TestUser& u : peer::lookalike_users()) options.users.push_back(u);
    options.channels = 1;
    peer::TestServer server(options);
    ASSERT_TRUE(server.start());
    const uint32_t general = server.channels().at(0).id;

    // The two look-alikes are online, so they are in everyone's member list.
    peer::RawClient flight, imitation;
    ASSERT_TRUE(peer::connect_and_log_in(flight, server.port(), "Flight", "Flightpass1"));
    ASSERT_TRUE(peer::connect_and_log_in(imitation, server.port(), "FIight", "FIightpass1"));

    TempDir dir_a, dir_b;
    zenth::test::write_file(dir_a.file("vyn_settings.ini"), SETTINGS);
    zenth::test::write_file(dir_b.file("vyn_settings.ini"), SETTINGS);
    ClientWindow a(xvfb_a.display(), dir_a.path().string(), server.port());
    ClientWindow b(xvfb_b.display(), dir_b.path().string(), server.port());
    ASSERT_TRUE(log_in_window(a, server, "alice", "alicepass1", 3, 0ms));
    ASSERT_TRUE(log_in_window(b, server, "bob", "bobpass123", 4));

    // 1. Alice's message goes out signed and reaches Bob with a green badge: a trusted key.
    uint64_t seq = server.log().last_seq();
    send_text(a, "hello from alice");
    auto sent = server.log().wait_for(to_u16(MessageType::SendMessageRequest), 10000ms, seq);
    ASSERT_TRUE(sent) << a.log();
    SendMessageRequest request;
    ByteReader r(sent->payload);
    ASSERT_TRUE(request.decode(r));
    EXPECT_EQ(request.signature.signature.size(), 64u) << "Alice's client did not sign";
    EXPECT_TRUE(verify_message_signature(server.channel_messages(general).back()));
    EXPECT_TRUE(b.wait_for_shot([](const Screenshot& s) { return green(s, MESSAGES) > 8; }))
        << "no trusted badge on Bob's side\n" << b.log();
    save_test_shot(b.shot(), "signing_b_trusted.png");

    // 2. The server changes the next one: Bob's badge turns red.
    server.set_next_message_fault(peer::MessageFault::ChangeText);
    send_text(a, "second from alice");
    EXPECT_TRUE(b.wait_for_shot([](const Screenshot& s) { return red(s, MESSAGES) > 8; }))
        << "no invalid badge on Bob's side\n" << b.log();
    save_test_shot(b.shot(), "signing_b_invalid.png");
    save_test_shot(a.shot(), "signing_a.png");

    // 3. The member list tags the look-alike names.
    EXPECT_TRUE(b.wait_for_shot([](const Screenshot& s) { return orange(s, MEMBERS) > 40; }, 5000ms))
        << "no look-alike tags in Bob's member list";

    // 4. "Signing Key History" (the fourth item for another user's signed message) opens the window
    // on Alice's keys; the problem lines are orange.
    const Screenshot before = b.shot();
    b.right_click(MESSAGE_X, FIRST_ROW_Y);
    std::this_thread::sleep_for(400ms);
    save_test_shot(b.shot(), "signing_b_menu.png");
    // Items are 18 px apart, the first 15 px below the click: Reply, Forward, Copy Text, Signing Key History.
    b.click(MESSAGE_X + 40, FIRST_ROW_Y + 15 + 3 * 18);
    const Rect window_area{40, 40, 900, 600};
    EXPECT_TRUE(b.wait_for_shot([&](const Screenshot& s) { return orange(s, window_area) > orange(before, window_area) + 40; },
                                8000ms))
        << "the Security window shows no problem lines\n" << b.log();
    save_test_shot(b.shot(), "signing_b_security_keys.png");
    // "< All users": the list, with Alice's one problem in the warning colour.
    const Screenshot keys = b.shot();
    b.click(106, 173);
    EXPECT_TRUE(b.wait_for_shot([&](const Screenshot& s) {
        const int n = orange(s, window_area);
        return n > 0 && n < orange(keys, window_area) - 40;
    })) << "the list of users did not come up";
    save_test_shot(b.shot(), "signing_b_security_users.png");

    ASSERT_TRUE(b.close_and_wait()) << b.log();
    ASSERT_TRUE(a.close_and_wait()) << a.log();

    // Bob's book: Alice's one key, trusted, with the bad signature on record.
    KeyBook book;
    book.load(dir_b.file(account_file_base("bob", "127.0.0.1", server.port())) + "_signing_keys.txt");
    const KeyBookUser* alice = book.find_user(*server.user_id("alice"));
    ASSERT_NE(alice, nullptr) << b.log();
    ASSERT_EQ(alice->keys.size(), 1u);
    EXPECT_EQ(alice->keys[0].key, request.signature.signing_key);
    EXPECT_TRUE(alice->keys[0].trusted);
    EXPECT_EQ(alice->bad_signatures, 1u);
}

}  // namespace
}  // namespace zenth::client
