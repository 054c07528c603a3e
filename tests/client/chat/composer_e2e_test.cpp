// The composer as a user works it: vyn_client on a private Xvfb against the test server, driven
// with xdotool. A message with markdown is typed and sent with Enter and comes back in the list; Up
// edits it, Shift+Up replies to it; lines typed in a fast burst with Return inside it arrive whole;
// an unsent text is still in the composer after a restart.
// Screenshots are kept in test-output.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace composer_e2e_test {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::log_in_window;
using zenth::test::read_file;
using zenth::test::Screenshot;
using zenth::test::save_test_shot;
using zenth::test::TempDir;
using zenth::test::wait_until;

// The composer at the bottom of the centre column of the 1280 x 720 window.
constexpr int COMPOSER_X = 640, COMPOSER_Y = 690;

// Pixels of the first message row's band (top of the centre column) that differ from the list's
// background.
size_t message_area_ink(const Screenshot& s) {
    size_t ink = 0;
    const auto px = [&](int x, int y) { return s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3; };
    const uint8_t* bg = px(640, 300);
    // Under the channel header (26 px: name, "Search", "Pinned" and a line).
    for (int y = 62; y < 84 && y < s.height; ++y)
        for (int x = 300; x < 980 && x < s.width; ++x) {
            const uint8_t* p = px(x, y);
            if (std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 60) ++ink;
        }
    return ink;
}

class ComposerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.ok()) << "Xvfb did not start";
        ASSERT_TRUE(server_.start());
        channel_ = server_.channels().at(0).id;
    }
    const TextMessageBroadcast* find(const std::vector<TextMessageBroadcast>& list, const std::string& text) {
        for (const TextMessageBroadcast& m : list)
            if (m.text == text) return &m;
        return nullptr;
    }

    zenth::test::XvfbServer xvfb_{1280, 800};
    peer::TestServer server_{[] {
        peer::ServerOptions o;
        o.users = {peer::TestUser("alice", "alicepass1")};
        o.slash_commands = {SlashCommandInfo{"roll", "Roll dice", "<dice>", 0, "dicebot"}};
        return o;
    }()};
    TempDir dir_;
    uint32_t channel_ = 0;
};

TEST_F(ComposerWindowTest, SendEditReplyAndDraftAfterRestart) {
    uint64_t first_id = 0;
    {
        ClientWindow client(xvfb_.display(), dir_.path().string(), server_.port());
        ASSERT_TRUE(log_in_window(client, server_, "alice", "alicepass1", 1));
        const size_t ink_before = message_area_ink(client.shot());
        save_test_shot(client.shot(), "composer_empty.png");

        // A message with markdown, sent with Enter.
        client.click(COMPOSER_X, COMPOSER_Y);
        client.type("hello **bold** and *italic*");
        save_test_shot(client.shot(), "composer_typed.png");
        client.key("Return");
        const bool arrived = wait_until([&] { return find(server_.channel_messages(channel_), "hello **bold** and *italic*"); });
        save_test_shot(client.shot(), "composer_after_enter.png");
        ASSERT_TRUE(arrived) << client.log();
        first_id = find(server_.channel_messages(channel_), "hello **bold** and *italic*")->message_id;
        // It comes back from the server and is drawn in the list.
        EXPECT_TRUE(wait_until([&] { return message_area_ink(client.shot()) > ink_before + 200; }));
        save_test_shot(client.shot(), "composer_sent.png");

        // Up in the empty composer edits it; Enter saves.
        client.click(COMPOSER_X, COMPOSER_Y);
        client.key("Up");
        std::this_thread::sleep_for(300ms);
        save_test_shot(client.shot(), "composer_editing.png");
        client.key("ctrl+a");
        client.type("edited **text**");
        save_test_shot(client.shot(), "composer_edit_typed.png");
        client.key("Return");
        ASSERT_TRUE(wait_until([&] {
            auto list = server_.channel_messages(channel_);
            const TextMessageBroadcast* m = find(list, "edited **text**");
            return m && m->message_id == first_id;
        })) << client.log();
        save_test_shot(client.shot(), "composer_edited.png");

        // Shift+Up replies to the newest message.
        client.click(COMPOSER_X, COMPOSER_Y);
        client.key("shift+Up");
        std::this_thread::sleep_for(300ms);
        save_test_shot(client.shot(), "composer_replying.png");
        client.type("a reply");
        client.key("Return");
        ASSERT_TRUE(wait_until([&] {
            auto list = server_.channel_messages(channel_);
            const TextMessageBroadcast* m = find(list, "a reply");
            return m && m->reply_to_id == first_id;
        })) << client.log();
        save_test_shot(client.shot(), "composer_replied.png");

        // A server command typed in full is run, not posted.
        const size_t posted = server_.channel_messages(channel_).size();
        client.type("/roll 2 d6");
        client.key("Return");
        const auto run = server_.log().wait_for(to_u16(MessageType::RunSlashCommandRequest), 4000ms);
        save_test_shot(client.shot(), "composer_command.png");
        ASSERT_TRUE(run.has_value()) << "no command request reached the server\n" << client.log();
        RunSlashCommandRequest request;
        ByteReader r(run->payload.data(), run->payload.size());
        ASSERT_TRUE(request.decode(r));
        EXPECT_EQ(request.channel_id, channel_);
        EXPECT_EQ(request.name, "roll");
        EXPECT_EQ(request.args, "2 d6");
        EXPECT_EQ(server_.channel_messages(channel_).size(), posted);
        std::this_thread::sleep_for(300ms);
        save_test_shot(client.shot(), "composer_command.png");

        // A fast typist's burst, 5 ms a key with Return inside it: each line arrives whole, and what
        // follows the last Return is in the box, which Enter sends.
        client.type_lines_fast({"burst one", "burst two", "burst three"});
        const bool burst_sent = wait_until([&] {
            const auto list = server_.channel_messages(channel_);
            return find(list, "burst one") && find(list, "burst two");
        });
        save_test_shot(client.shot(), "composer_burst.png");
        ASSERT_TRUE(burst_sent) << client.log();
        client.key("Return");
        ASSERT_TRUE(wait_until([&] { return find(server_.channel_messages(channel_), "burst three"); })) << client.log();

        // An unsent text stays when the program ends.
        client.click(COMPOSER_X, COMPOSER_Y);
        client.type("unsent draft words");
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(client.close_and_wait());
    }
    const std::string drafts = read_file((dir_.path() / "vyn_drafts.ini").string());
    EXPECT_NE(drafts.find("=unsent draft words\n"), std::string::npos) << drafts;
    const size_t sent_before = server_.channel_messages(channel_).size();

    // After a restart the same channel shows the draft: Enter sends exactly that text.
    ClientWindow again(xvfb_.display(), dir_.path().string(), server_.port());
    ASSERT_TRUE(log_in_window(again, server_, "alice", "alicepass1", 1));
    again.click(COMPOSER_X, COMPOSER_Y);
    save_test_shot(again.shot(), "composer_draft_after_restart.png");
    again.click(COMPOSER_X, COMPOSER_Y);
    again.key("Return");
    ASSERT_TRUE(wait_until([&] { return find(server_.channel_messages(channel_), "unsent draft words"); })) << again.log();
    EXPECT_EQ(server_.channel_messages(channel_).size(), sent_before + 1);
    save_test_shot(again.shot(), "composer_draft_sent.png");
}

}  // namespace
}  // namespace composer_e2e_test
}  // namespace zenth::client
