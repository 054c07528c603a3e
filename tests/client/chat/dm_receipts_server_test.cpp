// Read receipts of direct messages end to end, through the in-process test server: the position a
// reader's client reports moves only over what its conversation view showed the reader (not the
// messages counted on the "1 new message" pill while scrolled up, nor what came while the window
// was away), and a reader who turned "Send DM Read Receipts" off in the settings is never shown as
// "Seen" to the sender. Real clients (the application's state, steps and panels on headless Dear
// ImGui frames, keyboard navigation on) beside a scripted user.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "client/admin/settings_panel.hpp"
#include "client/chat/dm_panel.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "tests/client/app/logged_in_client.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/peer/dm_script.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"

namespace zenth::client {
namespace dm_receipts_server_test {
namespace {

using namespace std::chrono_literals;
using test::LoggedInClient;

const char* const PILL_WINDOW = "##dm_jump_to_bottom_overlay";

// A client's conversation view, drawn in a window of its own at a place of the display.
struct ConversationView {
    DmPanel panel;
    std::atomic<bool> muted{false}, deafened{false}, transmitting{false};
    CallVoiceFlags flags{&muted, &deafened, &transmitting};

    ConversationView() { panel.ticks = [] { return 1000u; }; }
    void draw(LoggedInClient& c, const char* window, ImVec2 pos, ImVec2 size) {
        ImGui::SetNextWindowPos(pos);
        ImGui::SetNextWindowSize(size);
        ImGui::Begin(window, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        panel.render(c.state(), c.net(), c.t.app.config, flags);
        ImGui::End();
    }
};

class DmReceiptsServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start());
        ASSERT_TRUE(server_.make_friends("alice", "bob"));
    }
    // The read position the server holds for a member of a conversation (0: none).
    uint64_t position_of(uint64_t conversation, uint32_t user) const {
        for (const peer::PeerConversation& c : server_.conversations()) {
            if (c.id != conversation) continue;
            auto it = c.read_positions.find(user);
            return it == c.read_positions.end() ? 0 : it->second;
        }
        return 0;
    }
    static uint64_t newest_loaded(LoggedInClient& c, uint64_t conversation) {
        auto it = c.state().dm_messages.find(conversation);
        return it == c.state().dm_messages.end() || it->second.empty() ? 0 : it->second.back().message_id;
    }
    static bool lists(LoggedInClient& c, uint64_t conversation) {
        for (const DmConversation& d : c.state().dm_conversations)
            if (d.conversation_id == conversation) return true;
        return false;
    }

    peer::TestServer server_{peer::alice_and_bob()};
    zenth::test::HeadlessImGui ui_{1280, 720};
};

// Alice reads bob's messages at the bottom of the conversation; scrolled up, his next message waits
// on the pill and is not reported read however long she keeps the view there, until she follows
// the pill to it. A message that comes while her window is away is read once the window is back.
TEST_F(DmReceiptsServerTest, ScrolledUpTheNewMessageIsReadOnlyOnceScrolledTo) {
    peer::DmScriptUser bob;
    ASSERT_TRUE(bob.login(server_.port(), "bob", "bobpass123"));
    LoggedInClient alice;
    ASSERT_TRUE(alice.log_in(server_, "alice", "alicepass1"));
    AppState& s = alice.state();
    ConversationView view;
    const std::function<void()> body = [&] { view.draw(alice, "alice", ImVec2(0, 0), ImVec2(700, 600)); };
    const auto frame = [&] { ui_.frame(body); };

    const std::optional<uint64_t> conversation = bob.open({s.own_user_id});
    ASSERT_TRUE(conversation);
    const uint64_t conv = *conversation;
    ASSERT_TRUE(alice.step_until([&] { return lists(alice, conv) && !s.friends.empty(); }, frame));
    s.open_dm_id = conv;
    s.dm_mode = true;
    const std::vector<uint8_t> key = derive_direct_message_key(bob.identity().private_key, s.identity_keys.public_key);
    int64_t sent_at = 1'700'000'000'000;
    const auto bob_says = [&](const std::string& text) {
        EXPECT_TRUE(bob.send(conv, key, text, sent_at += 1000));
        const auto echo = bob.next_message(5s);  // bob's own copy, with the server's id
        EXPECT_TRUE(echo);
        return echo ? echo->message_id : 0;
    };

    uint64_t last = 0;
    for (int i = 0; i < 40; ++i) last = bob_says("line one of " + std::to_string(i) + "\nline two\nline three");
    ASSERT_TRUE(alice.step_until([&] { return position_of(conv, s.own_user_id) == last; }, frame))
        << "read at the bottom";
    // The view settles at the bottom of the whole list.
    for (int i = 0; i < 5; ++i) {
        alice.step();
        frame();
    }
    ASSERT_TRUE(s.dm_at_bottom && !s.scroll_to_bottom);

    // Up the list with the wheel.
    ui_.io().MousePos = ImVec2(350, 300);
    ui_.io().MouseWheel = 10;
    frame();
    ui_.frames(2, body);
    ASSERT_FALSE(s.dm_at_bottom);
    const uint64_t waiting = bob_says("are you there?");
    ASSERT_TRUE(alice.step_until(
        [&] {
            return newest_loaded(alice, conv) == waiting &&
                   zenth::test::drawn_text(PILL_WINDOW).find("1 new message") != std::string::npos;
        },
        frame));
    // The view stays up there for a second: many frames, each of which would report the message
    // (the report comes on the first frame after it arrives when nothing holds it back).
    const auto until = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < until) {
        alice.step();
        frame();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(alice.sync());
    EXPECT_EQ(position_of(conv, s.own_user_id), last) << "the pill's message is not read";
    const std::vector<uint64_t> told = peer::read_positions_before_pong(bob.client(), s.own_user_id);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), last) << "bob is told of the earlier reads only";

    // Following the pill.
    ASSERT_TRUE(zenth::test::click_widget(ui_, PILL_WINDOW, "1 new message v", body));
    EXPECT_TRUE(alice.step_until([&] { return position_of(conv, s.own_user_id) == waiting; }, frame));
    EXPECT_EQ(peer::read_positions_before_pong(bob.client(), s.own_user_id), std::vector<uint64_t>{waiting});

    // At the bottom, with the window away: read once it is back.
    ui_.io().MousePos = ImVec2(-100, -100);
    ASSERT_TRUE(alice.step_until([&] { return s.dm_at_bottom; }, frame));
    s.window_in_view = false;
    const uint64_t away = bob_says("still there?");
    ASSERT_TRUE(alice.step_until([&] { return newest_loaded(alice, conv) == away; }, frame));
    for (int i = 0; i < 20; ++i) {
        alice.step();
        frame();
    }
    ASSERT_TRUE(alice.sync());
    EXPECT_EQ(position_of(conv, s.own_user_id), waiting) << "not read while the window is away";
    s.window_in_view = true;
    EXPECT_TRUE(alice.step_until([&] { return position_of(conv, s.own_user_id) == away; }, frame));
}

// Bob turns "Send DM Read Receipts" off on his settings page: his client still reports how far he
// read, the server keeps it, but alice's client never learns it and shows no "Seen" under her
// message. Turned on again, his next read shows as "Seen" to her.
TEST_F(DmReceiptsServerTest, AReaderWhoTurnedReceiptsOffIsNeverShownAsSeen) {
    LoggedInClient alice;
    ASSERT_TRUE(alice.log_in(server_, "alice", "alicepass1"));
    LoggedInClient bob;
    ASSERT_TRUE(bob.log_in(server_, "bob", "bobpass123"));
    ConversationView alice_view, bob_view;
    SettingsPanel settings;
    const std::function<void()> body = [&] {
        alice_view.draw(alice, "alice", ImVec2(0, 0), ImVec2(620, 720));
        ImGui::SetNextWindowPos(ImVec2(640, 0));
        ImGui::SetNextWindowSize(ImVec2(640, 240));
        ImGui::Begin("bob's settings", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        settings.render_privacy_safety(bob.t.app.config, bob.state(), bob.net(), true);
        ImGui::End();
        bob_view.draw(bob, "bob", ImVec2(640, 240), ImVec2(640, 480));
    };
    const auto both = [&] {
        bob.step();
        ui_.frame(body);
    };
    const uint32_t bob_id = bob.state().own_user_id;

    OpenDmRequest open;
    open.member_ids = {bob_id};
    alice.net().send(MessageType::OpenDmRequest, open);
    uint64_t conv = 0;
    ASSERT_TRUE(alice.step_until(
        [&] {
            for (const DmConversation& c : alice.state().dm_conversations) conv = c.conversation_id;
            return conv != 0 && lists(bob, conv);
        },
        both));
    alice.state().open_dm_id = bob.state().open_dm_id = conv;
    ASSERT_TRUE(alice.step_until([&] { return alice.state().dm_keys.contains(conv); }, both));
    // What alice's composer sends: sealed with the conversation key.
    int64_t sent_at = 1'700'000'000'000;
    const auto alice_says = [&](const std::string& text) {
        SendDmRequest request;
        request.conversation_id = conv;
        request.ciphertext = aead_seal(alice.state().dm_keys[conv], std::vector<uint8_t>(text.begin(), text.end()),
                                       dm_message_aad(conv, alice.state().own_user_id));
        request.sent_at = sent_at += 1000;
        const uint64_t before = newest_loaded(alice, conv);
        alice.net().send(MessageType::SendDmRequest, request);
        uint64_t id = 0;
        EXPECT_TRUE(alice.step_until(
            [&] {
                id = newest_loaded(alice, conv);
                return id > before && newest_loaded(bob, conv) == id;
            },
            both));
        return id;
    };
    const auto receipts_switch = [&](const char* value) {
        const auto at = zenth::test::find_drawn("bob's settings", "Send DM Read Receipts");
        ASSERT_TRUE(at);
        ui_.click(*at, body);
        ASSERT_EQ(bob.state().user_settings["dm_read_receipts"], value);
        ASSERT_TRUE(bob.sync());
        ASSERT_EQ(server_.user("bob")->settings["dm_read_receipts"], value);
    };

    receipts_switch("0");
    const uint64_t first = alice_says("did you read this?");
    ASSERT_TRUE(alice.step_until([&] { return position_of(conv, bob_id) == first; }, both))
        << "bob's client still reports its position";
    ASSERT_TRUE(bob.sync());
    ASSERT_TRUE(alice.sync());
    for (int i = 0; i < 3; ++i) both();
    EXPECT_EQ(zenth::test::drawn_text("alice").find("Seen"), std::string::npos) << zenth::test::drawn_text("alice");
    EXPECT_FALSE(alice.state().dm_read_positions[conv].contains(bob_id));

    receipts_switch("1");
    const uint64_t second = alice_says("and this one?");
    EXPECT_TRUE(alice.step_until(
        [&] {
            return position_of(conv, bob_id) == second &&
                   zenth::test::drawn_text("alice").find("Seen") != std::string::npos;
        },
        both))
        << zenth::test::drawn_text("alice");
    EXPECT_EQ(alice.state().dm_read_positions[conv][bob_id], second);
}

}  // namespace
}  // namespace dm_receipts_server_test
}  // namespace zenth::client
