// "Send Message" in a friend's menu, through the in-process test server: alice's client is in a
// group with bob and carol, listed before any conversation of hers with bob alone. The entry opens
// the one-to-one conversation with bob (asking the server for it the first time), never the group,
// and what alice then writes reaches bob and not carol. The friends view, the menu and the composer
// are the client's own, on headless Dear ImGui frames with keyboard navigation on.
#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <optional>
#include <string>

#include "client/chat/dm_input.hpp"
#include "client/chat/dm_panel.hpp"
#include "client/ui/friends_panel.hpp"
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
namespace user_menu_server_test {
namespace {

using namespace std::chrono_literals;

class SendMessageServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start());
        ASSERT_TRUE(server_.make_friends("alice", "bob"));
        ASSERT_TRUE(server_.make_friends("alice", "carol"));
        ASSERT_TRUE(bob_.login(server_.port(), "bob", "bobpass123"));
        ASSERT_TRUE(carol_.login(server_.port(), "carol", "carolpass1"));
        ASSERT_TRUE(alice_.log_in(server_, "alice", "alicepass1"));
        body_ = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 400));
            ImGui::Begin("friends", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            friends_.render(state(), alice_.net(), alice_.t.app.config);
            ImGui::End();
            ImGui::SetNextWindowPos(ImVec2(0, 600));
            ImGui::SetNextWindowSize(ImVec2(900, 120));
            ImGui::Begin("composer", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            input_.render(state(), alice_.net(), alice_.t.app.dm_history);
            ImGui::End();
        };
        ASSERT_TRUE(alice_.step_until(
            [&] { return state().friends.size() == 2 && !state().friends[0].public_key.empty(); }, frame()));
    }

    AppState& state() { return alice_.state(); }
    std::function<void()> frame() {
        return [this] { ui_.frame(body_); };
    }
    const DmConversation* listed(uint64_t id) {
        for (const DmConversation& c : state().dm_conversations)
            if (c.conversation_id == id) return &c;
        return nullptr;
    }
    size_t opens_received() const { return server_.log().frames_of_type(MSG(OpenDmRequest)).size(); }

    // A right click on bob's name in the friends view, then "Send Message" in his menu.
    void send_message_to_bob() {
        ui_.frame(body_);
        const std::optional<ImVec2> name = zenth::test::find_drawn("friends", "bob");
        ASSERT_TRUE(name);
        ui_.io().MousePos = *name;
        ui_.frame(body_);
        ui_.io().MouseDown[1] = true;
        ui_.frame(body_);
        ui_.io().MouseDown[1] = false;
        ui_.frames(2, body_);
        ASSERT_FALSE(GImGui->OpenPopupStack.empty()) << "the menu opens";
        ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
        ASSERT_NE(menu, nullptr);
        const auto item = zenth::test::scan_for_widget(ui_, menu, ImHashStr("Send Message", 0, menu->ID), body_,
                                                       std::nullopt, 4.0f);
        ASSERT_TRUE(item) << "the menu holds \"Send Message\"";
        ui_.click(*item, body_);
        ui_.io().MousePos = ImVec2(-100, -100);
    }

    peer::TestServer server_{[] {
        peer::ServerOptions o = peer::alice_and_bob();
        o.users.push_back(peer::TestUser("carol", "carolpass1"));
        return o;
    }()};
    peer::DmScriptUser bob_, carol_;
    test::LoggedInClient alice_;
    zenth::test::HeadlessImGui ui_{1280, 720};
    FriendsPanel friends_;
    DmInput input_;
    std::function<void()> body_;
};

TEST_F(SendMessageServerTest, OpensTheOneToOneConversationNeverTheGroup) {
    const uint32_t alice = state().own_user_id, bob = bob_.user_id();
    const std::vector<uint8_t> group_key(32, 0x37);
    const std::vector<uint8_t> alice_public = state().identity_keys.public_key;
    const std::optional<uint64_t> group =
        carol_.open({alice, bob}, {wrap_group_key(group_key, carol_.identity().private_key, alice_public),
                                   wrap_group_key(group_key, carol_.identity().private_key, bob_.identity().public_key)});
    ASSERT_TRUE(group);
    ASSERT_TRUE(alice_.step_until([&] { return listed(*group) != nullptr; }, frame()));

    // The first time, the server is asked for the conversation with bob alone.
    const size_t opens = opens_received();
    ASSERT_NO_FATAL_FAILURE(send_message_to_bob());
    ASSERT_TRUE(alice_.step_until([&] { return state().open_dm_id != 0 && listed(state().open_dm_id); }, frame()));
    const uint64_t one_to_one = state().open_dm_id;
    EXPECT_NE(one_to_one, *group);
    EXPECT_FALSE(listed(one_to_one)->is_group);
    EXPECT_EQ(dm_header_text(state(), one_to_one), "@alice, bob");
    EXPECT_EQ(opens_received(), opens + 1);
    ASSERT_EQ(state().dm_conversations.front().conversation_id, *group) << "the group is listed first";

    // Later, looking at the group: the one-to-one conversation opens, without asking again.
    state().open_dm_id = *group;
    ASSERT_NO_FATAL_FAILURE(send_message_to_bob());
    EXPECT_EQ(state().open_dm_id, one_to_one);
    ASSERT_TRUE(alice_.sync());
    EXPECT_EQ(opens_received(), opens + 1);

    // What alice writes there reaches bob, and carol gets nothing.
    ASSERT_TRUE(alice_.step_until([&] { return state().dm_keys.contains(one_to_one); }, frame()));
    input_.focus_request = true;
    ui_.frames(2, body_);
    ui_.type_text("only for bob", body_);
    ui_.press_key(SDL_SCANCODE_RETURN, body_);
    const std::optional<DmMessageBroadcast> to_bob = bob_.next_message(10s);
    ASSERT_TRUE(to_bob);
    EXPECT_EQ(to_bob->conversation_id, one_to_one);
    const std::vector<uint8_t> bob_key = derive_direct_message_key(bob_.identity().private_key, alice_public);
    const std::vector<uint8_t> plain =
        aead_open(bob_key, to_bob->ciphertext, dm_message_aad(to_bob->conversation_id, alice));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "only for bob");
    PingRequest ping;
    ping.client_time = 3;
    ASSERT_TRUE(carol_.client().send(MSG(PingRequest), peer::payload_of(ping)));
    bool answered = false;
    while (auto f = carol_.client().read(5s)) {
        EXPECT_NE(f->type, MSG(DmMessageBroadcast)) << "carol received a message";
        if ((answered = f->type == MSG(PongResponse))) break;
    }
    EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace user_menu_server_test
}  // namespace zenth::client
