// Direct messages as a user meets them: vyn_client (bob) on a private Xvfb against the test server,
// with scripted users alice and carol. A message alice seals reaches bob opened, listed in the DMs
// tab with its badge and a bell entry; after a restart it comes from the local history; a saved note
// survives a restart; a group bob creates from the DMs tab still opens after a restart, with the key
// bob kept. Screenshots are kept in test-output.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "shared/crypto/keys.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/peer/dm_script.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/command_output.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::log_in_window;
using zenth::test::read_file;
using zenth::test::Screenshot;
using zenth::test::save_test_shot;
using zenth::test::TempDir;
using zenth::test::wait_until;

// Positions inside the 1280 x 720 window: the sidebar's DMs tab with the rows below it (Friends, Saved Messages, CONVERSATIONS with its "+", then the conversations).
constexpr int DMS_TAB_X = 93, TABS_Y = 70;
constexpr int SAVED_X = 126, SAVED_Y = 126;
constexpr int PLUS_X = 114, PLUS_Y = 151;
constexpr int TICK_X = 133, ALICE_TICK_Y = 191, CAROL_TICK_Y = 215, CREATE_X = 150, CREATE_Y = 243;
constexpr int NOTE_INPUT_X = 600, NOTE_INPUT_Y = 679;

std::string sql(const std::string& db, const std::string& query) {
    return zenth::test::command_output("sqlite3 '" + db + "' \"" + query + "\" 2>&1");
}

class DmsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.ok()) << "Xvfb did not start";
        if (std::system("sqlite3 -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sqlite3 is not installed";
        ASSERT_TRUE(server_.start());
        ASSERT_TRUE(alice_.login(server_.port(), "alice", "alicepass1"));
        ASSERT_TRUE(carol_.login(server_.port(), "carol", "carolpass1"));
        ASSERT_TRUE(server_.make_friends("bob", "alice"));
        ASSERT_TRUE(server_.make_friends("bob", "carol"));
    }
    // Bob's window, with alice and carol logged in already.
    ::testing::AssertionResult log_in(ClientWindow& client) {
        return log_in_window(client, server_, "bob", "bobpass123", 3);
    }
    std::string log() const { return read_file((dir_.path() / "vyn_client.log").string()); }
    std::string db() const { return (dir_.path() / "bob@127.0.0.1_").string() + std::to_string(server_.port()) + "_dm_history.db"; }
    uint32_t bob_id() { return *server_.user_id("bob"); }
    // Bob's identity key as the server holds it, once his client has published it.
    std::vector<uint8_t> bob_key() {
        std::vector<uint8_t> key;
        wait_until([&] {
            auto u = server_.user("bob");
            if (u && u->public_key.size() == 32) key = u->public_key;
            return !key.empty();
        });
        return key;
    }

    zenth::test::XvfbServer xvfb_{1280, 800};
    peer::TestServer server_{[] {
        peer::ServerOptions o;
        o.users = {peer::TestUser("alice", "alicepass1"), peer::TestUser("bob", "bobpass123"),
                   peer::TestUser("carol", "carolpass1")};
        return o;
    }()};
    peer::DmScriptUser alice_, carol_;
    TempDir dir_;
};

TEST_F(DmsWindowTest, SealedMessagesNotesAndGroupKeysAcrossRestarts) {
    uint64_t first_id = 0;
    uint64_t group_id = 0;
    {
        ClientWindow client(xvfb_.display(), dir_.path().string(), server_.port());
        ASSERT_TRUE(log_in(client));
        const std::vector<uint8_t> bob_public = bob_key();
        ASSERT_EQ(bob_public.size(), 32u) << log();

        // Alice opens a conversation and sends a sealed message.
        auto conversation = alice_.open({bob_id()});
        ASSERT_TRUE(conversation);
        const auto key = derive_direct_message_key(alice_.identity().private_key, bob_public);
        ASSERT_TRUE(alice_.send(*conversation, key, "Hello Bob, sealed by Alice", peer::wall_ms()));
        auto echo = alice_.next_message(3s);
        ASSERT_TRUE(echo);
        first_id = echo->message_id;
        // Bob's client opened it and acknowledged it; its history holds the opened text.
        ASSERT_TRUE(wait_until([&] { return server_.dm_acknowledged(bob_id(), first_id); })) << log();
        EXPECT_EQ(sql(db(), "SELECT content FROM dm_messages WHERE message_id = " + std::to_string(first_id)),
                  "Hello Bob, sealed by Alice");

        client.click(DMS_TAB_X, TABS_Y);
        std::this_thread::sleep_for(500ms);
        save_test_shot(client.shot(), "dms_new_message.png");

        // A note to self.
        client.click(SAVED_X, SAVED_Y);
        std::this_thread::sleep_for(400ms);
        client.click(NOTE_INPUT_X, NOTE_INPUT_Y);
        client.type("remember the milk");
        save_test_shot(client.shot(), "dms_note_typed.png");
        client.key("Return");
        ASSERT_TRUE(wait_until([&] { return sql(db(), "SELECT content FROM saved_notes") == "remember the milk"; }))
            << log();
        save_test_shot(client.shot(), "dms_saved_note.png");
        ASSERT_TRUE(client.close_and_wait());
    }

    // After a restart: the message comes from the history (the server has nothing to send again), and
    // the note is still there.
    {
        ClientWindow client(xvfb_.display(), dir_.path().string(), server_.port());
        ASSERT_TRUE(log_in(client));
        EXPECT_TRUE(wait_until([&] { return log().find("[App] Restored 1 direct messages from the history") != std::string::npos; }))
            << log();
        client.click(DMS_TAB_X, TABS_Y);
        std::this_thread::sleep_for(500ms);
        save_test_shot(client.shot(), "dms_after_restart.png");
        client.click(SAVED_X, SAVED_Y);
        std::this_thread::sleep_for(500ms);
        save_test_shot(client.shot(), "dms_note_after_restart.png");

        // A group with alice and carol, made from the "+" popup.
        client.click(PLUS_X, PLUS_Y);
        std::this_thread::sleep_for(500ms);
        client.click(TICK_X, ALICE_TICK_Y);
        client.click(TICK_X, CAROL_TICK_Y);
        save_test_shot(client.shot(), "dms_new_conversation.png");
        client.click(CREATE_X, CREATE_Y);
        ASSERT_TRUE(wait_until([&] {
            for (const peer::PeerConversation& c : server_.conversations())
                if (c.is_group) group_id = c.id;
            return group_id != 0;
        })) << log();
        // The creator's key is kept in the history, sealed, never in the clear.
        ASSERT_TRUE(wait_until([&] {
            return sql(db(), "SELECT length(own_group_key) FROM dm_conversations WHERE conversation_id = " +
                                 std::to_string(group_id)) == "60";
        })) << log();
        std::this_thread::sleep_for(500ms);
        save_test_shot(client.shot(), "dms_group_created.png");
        ASSERT_TRUE(client.close_and_wait());
    }

    // After another restart, alice writes to the group with the key bob wrapped for her, and bob's
    // client opens it with the key it kept.
    ClientWindow client(xvfb_.display(), dir_.path().string(), server_.port());
    ASSERT_TRUE(log_in(client));
    std::vector<uint8_t> group_key;
    for (int i = 0; i < 10 && group_key.empty(); ++i) {
        for (const DmConversation& c : alice_.conversations(true))
            if (c.conversation_id == group_id)
                group_key = unwrap_group_key(c.wrapped_key, alice_.identity().private_key, bob_key());
    }
    ASSERT_EQ(group_key.size(), 32u);
    ASSERT_TRUE(alice_.send(group_id, group_key, "Group hello from Alice", peer::wall_ms()));
    uint64_t group_message = 0;
    for (int i = 0; i < 5 && group_message == 0; ++i) {
        auto m = alice_.next_message(3s);
        if (m && m->conversation_id == group_id) group_message = m->message_id;
    }
    ASSERT_NE(group_message, 0u);
    ASSERT_TRUE(wait_until([&] { return server_.dm_acknowledged(bob_id(), group_message); })) << log();
    EXPECT_EQ(sql(db(), "SELECT content FROM dm_messages WHERE message_id = " + std::to_string(group_message)),
              "Group hello from Alice");
    client.click(DMS_TAB_X, TABS_Y);
    std::this_thread::sleep_for(500ms);
    save_test_shot(client.shot(), "dms_group_message.png");
    ASSERT_TRUE(client.close_and_wait());
}

}  // namespace
}  // namespace zenth::client
