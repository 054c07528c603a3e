// The quick switcher: matching, rows and titles, the selection bounds and the channel switch as
// tables; typing, arrows and Enter driven in a headless frame.
#include <gtest/gtest.h>
#include <SDL2/SDL_scancode.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/app/client_config.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/quick_switcher.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/support/client/imgui_headless.hpp"

namespace zenth::client {
namespace {

using test::decode_sent;
using test::sent_frames;

ChannelInfo channel(uint32_t id, uint8_t kind, const std::string& name) {
    ChannelInfo c;
    c.id = id;
    c.kind = kind;
    c.name = name;
    return c;
}

DmConversation conversation(uint64_t id, std::vector<std::string> names) {
    DmConversation c;
    c.conversation_id = id;
    c.member_names = std::move(names);
    return c;
}

void fill(AppState& s) {
    s.own_username = "me";
    s.current_channel_id = 1;
    s.channels = {channel(1, 0, "general"),   channel(2, 1, "voice-only"), channel(3, 2, "hangout"),
                  channel(4, 3, "news"),      channel(5, 4, "media"),      channel(6, 5, "forum"),
                  channel(7, 6, "spoilers"),  channel(8, 0, "General-Talk")};
    s.dm_conversations = {conversation(50, {"me", "alice"}), conversation(51, {"me"}), conversation(52, {}),
                          conversation(53, {"bob", "me", "carol"})};
}

std::vector<std::string> labels(const std::vector<QuickSwitcherRow>& rows) {
    std::vector<std::string> out;
    for (const QuickSwitcherRow& r : rows) out.push_back(r.label);
    return out;
}

TEST(QuickSwitcherMatch, ContainsCaseInsensitive) {
    struct Row {
        const char* text;
        const char* needle;
        bool expected;
    };
    const Row rows[] = {{"general", "GEN", true}, {"general", "ral", true}, {"general", "", true},
                        {"", "", true},           {"", "a", false},         {"gen", "general", false},
                        {"General-Talk", "l-t", true}, {"abc", "abd", false}, {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t", true}};
    for (const Row& r : rows)
        EXPECT_EQ(contains_ci(r.text, r.needle, std::strlen(r.needle)), r.expected) << r.text << " / " << r.needle;
    // Only `length` bytes of the needle count.
    EXPECT_TRUE(contains_ci("general", "genXYZ", 3));
}

TEST(QuickSwitcherRows, LabelsOrderAndTitles) {
    AppState s;
    fill(s);
    EXPECT_EQ(labels(quick_switcher_rows(s, "")),
              (std::vector<std::string>{"# general", "# >> hangout", "# news", "# media", "# forum", "# spoilers",
                                        "# General-Talk", "@ alice", "@ DM", "@ DM", "@ bob, carol"}));
    EXPECT_EQ(labels(quick_switcher_rows(s, "GEN")), (std::vector<std::string>{"# general", "# General-Talk"}));
    EXPECT_EQ(labels(quick_switcher_rows(s, "dm")), (std::vector<std::string>{"@ DM", "@ DM"}));
    EXPECT_EQ(labels(quick_switcher_rows(s, "voice")), std::vector<std::string>{}) << "voice channels never appear";
    EXPECT_EQ(labels(quick_switcher_rows(s, ", c")), (std::vector<std::string>{"@ bob, carol"}));
    const auto rows = quick_switcher_rows(s, "alice");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].is_dm);
    EXPECT_EQ(rows[0].conversation_id, 50u);
    EXPECT_EQ(rows[0].channel_id, 0u);
}

TEST(QuickSwitcherRows, SelectionStaysInsideTheRows) {
    EXPECT_EQ(clamp_selection(0, 0), 0);
    EXPECT_EQ(clamp_selection(5, 0), 0);
    EXPECT_EQ(clamp_selection(5, 3), 2);
    EXPECT_EQ(clamp_selection(2, 3), 2);
    EXPECT_EQ(clamp_selection(-4, 3), 0);
}

TEST(QuickSwitcherChoose, ChannelSwitchSendsCloseThenOpen) {
    struct Row {
        const char* what;
        uint32_t current;
        uint32_t chosen;
        std::vector<uint16_t> types;
        std::vector<uint32_t> channels;
    };
    const uint16_t close = to_u16(MessageType::ChannelCloseRequest), open = to_u16(MessageType::ChannelOpenRequest);
    const Row rows[] = {
        {"another channel", 1, 4, {close, open}, {1, 4}},
        {"the current channel", 4, 4, {}, {}},
        {"no current channel", 0, 4, {open}, {4}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        AppState s;
        fill(s);
        s.current_channel_id = r.current;
        s.show_friends = s.dm_mode = s.show_admin = s.quick_switcher_open = true;
        s.unread_counts[4] = 3;
        NetworkClient net;
        QuickSwitcherRow row;
        row.channel_id = r.chosen;
        quick_switcher_choose(s, net, row);
        const auto frames = sent_frames(net);
        ASSERT_EQ(frames.size(), r.types.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].type, r.types[i]);
            EXPECT_EQ(decode_sent<ChannelOpenRequest>(frames[i]).channel_id, r.channels[i]);
        }
        EXPECT_EQ(s.current_channel_id, 4u);
        EXPECT_FALSE(s.show_friends || s.dm_mode || s.show_admin || s.quick_switcher_open);
        EXPECT_TRUE(s.select_channels_tab) << "the Channels tab comes to the front, or the DMs tab would hide the channel";
        EXPECT_EQ(s.unread_counts.count(4), r.current == 4 ? 1u : 0u) << "read only when switched";
    }

    AppState s;
    fill(s);
    s.show_friends = s.show_admin = s.quick_switcher_open = true;
    s.dm_unread_counts[53] = 2;
    NetworkClient net;
    QuickSwitcherRow dm;
    dm.is_dm = true;
    dm.conversation_id = 53;
    quick_switcher_choose(s, net, dm);
    EXPECT_TRUE(sent_frames(net).empty());
    EXPECT_EQ(s.open_dm_id, 53u);
    EXPECT_TRUE(s.dm_mode && s.select_dms_tab);
    EXPECT_FALSE(s.show_friends || s.show_admin || s.quick_switcher_open || s.select_channels_tab);
    EXPECT_EQ(s.dm_unread_counts.count(53), 0u);
    EXPECT_EQ(s.current_channel_id, 1u);
}

TEST(QuickSwitcherDrawn, TypeArrowsAndEnter) {
    zenth::test::HeadlessImGui ui;
    AppState s;
    fill(s);
    ClientConfig config;
    NetworkClient net;
    QuickSwitcher qs;
    auto body = [&] { qs.render(s, net, config); };
    ui.frame(body);
    EXPECT_FALSE(ui.window_exists("##QuickSwitcher"));
    s.quick_switcher_open = true;
    std::strcpy(qs.query, "left over");
    qs.selected = 4;
    ui.frames(2, body);
    EXPECT_TRUE(ui.window_exists("##QuickSwitcher"));
    EXPECT_STREQ(qs.query, "") << "a new opening starts empty";
    ui.type_text("GEN", body);
    ui.frame(body);
    EXPECT_EQ(qs.rows_drawn(), 2);
    ui.press_key(SDL_SCANCODE_DOWN, body);
    ui.press_key(SDL_SCANCODE_DOWN, body);
    EXPECT_EQ(qs.selected, 1) << "Down stops on the last row";
    ui.press_key(SDL_SCANCODE_UP, body);
    ui.press_key(SDL_SCANCODE_UP, body);
    EXPECT_EQ(qs.selected, 0) << "Up stops on the first row";
    ui.press_key(SDL_SCANCODE_DOWN, body);
    ui.press_key(SDL_SCANCODE_RETURN, body);
    EXPECT_EQ(s.current_channel_id, 8u);
    EXPECT_FALSE(s.quick_switcher_open);
    const auto frames = sent_frames(net);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, to_u16(MessageType::ChannelCloseRequest));
    EXPECT_EQ(frames[1].type, to_u16(MessageType::ChannelOpenRequest));
    ui.frame(body);
    EXPECT_FALSE(ui.window_exists("##QuickSwitcher"));

    // A query that matches nothing: Enter does nothing.
    s.quick_switcher_open = true;
    ui.frames(2, body);
    ui.type_text("zzz", body);
    ui.press_key(SDL_SCANCODE_RETURN, body);
    EXPECT_TRUE(s.quick_switcher_open);
    EXPECT_EQ(sent_frames(net).size(), 2u);
}

}  // namespace
}  // namespace zenth::client
