// The DMs tab: names, order and labels as tables, what "Open DM" and "Create Group DM" send (the
// group keys unwrapped by Python's cryptography package as an outside check), and a headless frame
// with the buttons, the "New Conversation" popup and the badges.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/app/client_config.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/conversation_list.hpp"
#include "client/ui/sidebar.hpp"
#include "shared/crypto/keys.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/command_output.hpp"

namespace zenth::client {
namespace {

using test::decode_sent;
using test::sent_frames;

// The tests below use U as the logged-in user's id (own_user_id) and B and C as other people's
// ids.
constexpr uint32_t U = 1, B = 2, C = 3;
constexpr uint16_t OPEN_DM = 0x0800, PIN_DM = 0x0810;

// Fills DmConversation by position, so the argument order must follow the struct's field order.
// The two fields between the group flag and the pinned flag stay empty and 0.
DmConversation conv(uint64_t id, std::vector<uint32_t> ids, std::vector<std::string> names, bool group = false,
                    bool pinned = false) {
    return DmConversation{id, std::move(ids), std::move(names), group, {}, 0, pinned};
}

// An empty key makes a friend for whom no group key can be wrapped. The status defaults to 2; the
// label test passes 1 to get a friend that is counted on the button.
FriendInfo friend_of(uint32_t id, const std::string& name, std::vector<uint8_t> key, uint8_t status = 2) {
    FriendInfo f;
    f.user_id = id;
    f.username = name;
    f.status = status;
    f.public_key = std::move(key);
    return f;
}

// Two lowercase digits per byte, so 0x0a gives "0a" and the length is twice the byte count. The
// buffer holds the two digits and the terminator.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char b[3];
    for (uint8_t x : bytes) {
        std::snprintf(b, sizeof b, "%02x", x);
        out += b;
    }
    return out;
}

TEST(ConversationNames, OwnUserLeftOutNicknamesAndFallback) {
    // Both maps are declared before the rows because the rows keep pointers to them.
    const std::map<std::string, std::string> none, nick = {{"bob", "Bobby"}, {"carol", ""}};
    struct Row {
        DmConversation c;
        const std::map<std::string, std::string>* nicknames;
        std::string name;
    };
    // The fifth row shows the rules together: alice is user 1 and drops out, bob becomes "Bobby",
    // and carol's nickname is empty, so her user name stays, giving "Bobby, carol". When nobody
    // but the own user is left, as in the third row, the name falls back to "DM".
    const Row rows[] = {
        {conv(1, {U, B}, {"alice", "bob"}), &none, "bob"},
        {conv(2, {U, B, C}, {"alice", "bob", "carol"}, true), &none, "bob, carol"},
        {conv(3, {U}, {"alice"}), &none, "DM"},
        {conv(4, {U, B}, {"alice", "bob"}), &nick, "Bobby"},
        {conv(5, {B, U, C}, {"bob", "alice", "carol"}, true), &nick, "Bobby, carol"},  // empty nickname kept out
        {conv(6, {U}, {"alice", "ghost"}), &none, "ghost"},  // names beyond the ids are kept
    };
    for (const Row& r : rows) EXPECT_EQ(conversation_display_name(r.c, U, *r.nicknames), r.name);
}

TEST(ConversationOrder, PinnedFirstInServerOrder) {
    const std::vector<DmConversation> list = {conv(1, {}, {}, false, false), conv(2, {}, {}, false, true),
                                              conv(3, {}, {}, false, false), conv(4, {}, {}, false, true)};
    // The result holds indexes into the list, not conversation ids: 1 and 3 are the pinned
    // conversations 2 and 4, then 0 and 2 are the others. Within each group the list's own order
    // is kept.
    EXPECT_EQ(ordered_conversations(list), (std::vector<size_t>{1, 3, 0, 2}));
}

TEST(ConversationLabels, PrefixMuteMarkAndIdentity) {
    // The "#" comes from the pinned flag, since this conversation is not a group. Dear ImGui hides
    // what follows "##" but hashes it into the widget's identity, so two rows with the same
    // visible name stay distinct.
    EXPECT_EQ(conversation_row_label(conv(7, {}, {}, false, true), "bob", false), "# bob##dm7");
    EXPECT_EQ(conversation_row_label(conv(8, {}, {}), "bob", true), "@ bob [M]##dm8");
    AppState s;
    EXPECT_EQ(friends_button_label(s), "Friends");
    // One friend with status 1 and one waiting request add up to the 2 in the label; with neither,
    // the label has no number.
    s.friends = {friend_of(5, "x", {}, 1)};
    s.friend_requests.resize(1);
    EXPECT_EQ(friends_button_label(s), "Friends (2)");
}

TEST(NewConversation, OpenDmUsesAnExistingConversationOrAsksWithoutKeys) {
    AppState s;
    s.own_user_id = U;
    // Asking for bob must pass over two entries: id 0, although its members match, and the group
    // 9, which also contains him. Conversation 10 is the match, with the own id counted among its
    // members.
    s.dm_conversations = {conv(0, {U, B}, {}), conv(9, {U, B, C}, {}, true), conv(10, {U, B}, {})};
    s.show_saved_notes = true;
    s.show_friends = true;
    s.dm_unread_counts[10] = 3;
    NetworkClient net;
    apply_new_conversation(s, net, new_conversation_action(s, {B}));
    EXPECT_EQ(s.open_dm_id, 10u);
    EXPECT_FALSE(s.show_friends);
    EXPECT_TRUE(s.show_saved_notes);  // left as it is
    EXPECT_EQ(s.dm_unread_counts.count(10), 0u);
    EXPECT_TRUE(sent_frames(net).empty());

    // Cleared first, so that the true seen below can come only from the request for carol.
    s.dm_list_stale = false;
    // Carol appears only in group 9, which does not count as a direct conversation, so the server
    // is asked. One member means no group key: nothing is wrapped and nothing is left pending.
    apply_new_conversation(s, net, new_conversation_action(s, {C}));
    const auto frames = sent_frames(net);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, OPEN_DM);
    const auto req = decode_sent<OpenDmRequest>(frames[0]);
    EXPECT_EQ(req.member_ids, (std::vector<uint32_t>{C}));
    EXPECT_TRUE(req.wrapped_keys.empty());
    EXPECT_TRUE(s.dm_list_stale);
    EXPECT_TRUE(s.pending_dm_keys.empty());
}

TEST(NewConversation, CreateGroupWrapsTheKeyForEachMemberInOrder) {
    const KeyPair own = generate_x25519_key_pair(), b = generate_x25519_key_pair(), c = generate_x25519_key_pair(),
                  d = generate_x25519_key_pair();
    AppState s;
    s.own_user_id = U;
    s.identity_keys = own;
    s.friends = {friend_of(B, "bob", b.public_key), friend_of(C, "carol", c.public_key),
                 friend_of(4, "dave", d.public_key)};
    NetworkClient net;
    // The members are asked for as C, 4, B while the friends list holds B, C, 4. Keys wrapped in
    // friends order would therefore land at the wrong index and fail to unwrap below.
    apply_new_conversation(s, net, new_conversation_action(s, {C, 4, B}));
    const auto frames = sent_frames(net);
    ASSERT_EQ(frames.size(), 1u);
    const auto req = decode_sent<OpenDmRequest>(frames[0]);
    EXPECT_EQ(req.member_ids, (std::vector<uint32_t>{C, 4, B}));
    ASSERT_EQ(req.wrapped_keys.size(), 3u);
    ASSERT_EQ(s.pending_dm_keys.size(), 1u);
    // The creator's copy of the group key, held in the state after the request is sent. Each
    // wrapped entry must unwrap to these same bytes with the member's private key and the
    // creator's public key.
    const std::vector<uint8_t> key = s.pending_dm_keys[0].key;
    EXPECT_EQ(s.pending_dm_keys[0].member_ids, req.member_ids);
    EXPECT_EQ(unwrap_group_key(req.wrapped_keys[0], c.private_key, own.public_key), key);
    EXPECT_EQ(unwrap_group_key(req.wrapped_keys[1], d.private_key, own.public_key), key);
    EXPECT_EQ(unwrap_group_key(req.wrapped_keys[2], b.private_key, own.public_key), key);

    // The outside check runs only where python3 can import cryptography; elsewhere the unwrapping
    // above is the whole check.
    if (std::system("python3 -c 'import cryptography' >/dev/null 2>&1") == 0) {
        // In the order of the request, so that index i matches wrapped_keys[i].
        const KeyPair* members[] = {&c, &d, &b};
        for (size_t i = 0; i < 3; ++i) {
            const std::string cmd = "python3 " VYN_SOURCE_DIR "/tests/client/app/e2e_reference.py unwrap " +
                                    hex(req.wrapped_keys[i]) + " " + hex(members[i]->private_key) + " " +
                                    hex(own.public_key);
            EXPECT_EQ(zenth::test::command_output(cmd), hex(key)) << "member " << i;
        }
    }

    // A member without a key keeps its place with an empty entry.
    s.friends[1].public_key.clear();
    // A fresh client, so its first frame is this second request. Bob is at index 0 and has a key;
    // carol is at index 1 and has none.
    NetworkClient net2;
    apply_new_conversation(s, net2, new_conversation_action(s, {B, C}));
    const auto req2 = decode_sent<OpenDmRequest>(sent_frames(net2).at(0));
    ASSERT_EQ(req2.wrapped_keys.size(), 2u);
    EXPECT_FALSE(req2.wrapped_keys[0].empty());
    EXPECT_TRUE(req2.wrapped_keys[1].empty());
    // Each waiting group keeps its own key.
    EXPECT_EQ(s.pending_dm_keys.size(), 2u);
}

// Runs the real conversation list in a headless Dear ImGui context. State, client and sidebar live
// across frames, so a click in one frame shows its effect in the next lookup.
struct DmsTab : testing::Test {
    zenth::test::HeadlessImGui imgui{1280, 720};
    AppState s;
    NetworkClient net;
    ClientConfig config;
    Sidebar sidebar;

    // Draws one frame's content. find() and click() share it, and the window is pinned to the
    // origin at 300 x 600, so a position found in one frame is still right for the click that
    // follows.
    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 600));
        ImGui::Begin("##side", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        sidebar.render_conversation_list(s, net, config);
        ImGui::End();
    }
    std::optional<ImVec2> find(const char* window, const char* label) {
        return zenth::test::find_widget(imgui, window, label, [&] { body(); });
    }
    void click(ImVec2 at) {
        imgui.click(at, [&] { body(); });
    }
};

TEST_F(DmsTab, ButtonsSwitchTheCentre) {
    // Starts with a conversation open, so the reset to 0 after the click on Saved Messages can be
    // seen.
    s.open_dm_id = 5;
    auto notes = find("##side", "Saved Messages##notes");
    ASSERT_TRUE(notes);
    click(*notes);
    EXPECT_TRUE(s.show_saved_notes);
    EXPECT_EQ(s.open_dm_id, 0u);
    // With "###" Dear ImGui takes the identity from the last part alone, so the button stays the
    // same widget when its visible text gains a count.
    auto friends = find("##side", "Friends###friends_button");
    ASSERT_TRUE(friends);
    click(*friends);
    EXPECT_TRUE(s.show_friends);
    EXPECT_FALSE(s.show_saved_notes);
}

TEST_F(DmsTab, RowsBadgesAndOpening) {
    s.own_user_id = U;
    s.dm_conversations = {conv(7, {U, B}, {"alice", "bob"}), conv(8, {U, C}, {"alice", "carol"}, false, true)};
    s.muted_dms.insert(7);
    s.dm_unread_counts[7] = 4;
    // A bell entry tied to conversation 7; opening that conversation must mark it read.
    NotificationItem bell;
    bell.id = 1;
    bell.dm_message_id = 55;
    bell.conversation_id = 7;
    s.notifications.push_back(bell);
    s.show_friends = true;
    EXPECT_TRUE(find("##side", "4##dm7"));  // a muted conversation still shows its count
    EXPECT_FALSE(find("##side", "0##dm8"));
    auto row = find("##side", "@ bob [M]##dm7");
    ASSERT_TRUE(row);
    EXPECT_TRUE(find("##side", "# carol##dm8"));
    // Takes the row's height from the lookup and a fixed x near the left edge of the window.
    // Opening the row also leaves the friends view and drops the unread entry.
    click(ImVec2(40, row->y));
    EXPECT_EQ(s.open_dm_id, 7u);
    EXPECT_FALSE(s.show_friends);
    EXPECT_EQ(s.dm_unread_counts.count(7), 0u);
    EXPECT_TRUE(s.notifications[0].read);
}

TEST_F(DmsTab, NewConversationPopupTicksFriendsWithKeys) {
    const KeyPair own = generate_x25519_key_pair();
    s.own_user_id = U;
    s.identity_keys = own;
    s.friends = {friend_of(B, "bob", generate_x25519_key_pair().public_key),
                 friend_of(C, "carol", generate_x25519_key_pair().public_key), friend_of(4, "nokey", {})};
    auto plus = find("##side", "+##new_group_dm");
    ASSERT_TRUE(plus);
    click(*plus);
    // One more frame, so that the popup opened by the click has been drawn and counts as active in
    // the search below.
    imgui.frame([&] { body(); });
    // The popup is a window of its own, titled by Dear ImGui from its identity.
    ImGuiWindow* found = nullptr;
    // The popup's generated name is not known beforehand, so it is found by its flag.
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) found = w;
    ASSERT_NE(found, nullptr);
    // Copied, because the name is used in lookups that run further frames.
    const std::string name = found->Name;
    // "Open DM" is disabled until a friend is ticked; two ticks make it "Create Group DM".
    auto open_dm = find(name.c_str(), "Open DM");
    ASSERT_TRUE(open_dm);
    click(*open_dm);
    EXPECT_TRUE(sent_frames(net).empty());
    // Ticks are set directly instead of clicking the checkboxes; the next frame reads them and
    // changes the button's text. Sending the request empties the list again.
    sidebar.new_conversation_members = {B, C};
    auto create = find(name.c_str(), "Create Group DM");
    ASSERT_TRUE(create);
    click(*create);
    const auto frames = sent_frames(net);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, OPEN_DM);
    EXPECT_TRUE(sidebar.new_conversation_members.empty());
    EXPECT_EQ(s.pending_dm_keys.size(), 1u);
}

}  // namespace
}  // namespace zenth::client
