// The member list and the avatar widgets: name colours, role icons and avatar placement as tables,
// the hover card's one avatar request, and clipped drawing of a very long member list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/client_config.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/avatar.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/member_list.hpp"
#include "client/ui/theme.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/support/client/contrast.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"

namespace zenth::client {
namespace {

using test::sent_frames;
using test::sent_types;

// Checks the member list at two levels. The first tests call the colour, role icon and avatar
// placement functions directly on hand-built state and compare the results with expected values.
// The later ones draw the real list through a fixture: a test fills the shared state, runs one or
// more frames, then reads back row counts, layout heights, drawn colours or the requests queued on
// the network client. State carries over from frame to frame within a test, so the order of the
// mouse, scroll and state changes between frames matters.
UserInfo user(uint32_t id, uint8_t presence = 0) {
    UserInfo u;
    u.user_id = id;
    u.username = "user" + std::to_string(id);
    u.presence = presence;
    return u;
}

// Status 2 counts as a friend for the name colour, while status 1 stands for a request still
// pending.
FriendInfo friend_rec(uint32_t id, uint8_t status) {
    FriendInfo f;
    f.user_id = id;
    f.status = status;
    return f;
}

// Compares each channel with a tolerance of 1e-5, because blended colours are computed in floating
// point and need not match bit for bit.
bool same(const ImVec4& a, const ImVec4& b) {
    return std::abs(a.x - b.x) < 1e-5f && std::abs(a.y - b.y) < 1e-5f && std::abs(a.z - b.z) < 1e-5f &&
           std::abs(a.w - b.w) < 1e-5f;
}

TEST(MemberNames, ColourByFriendshipHighlightAndPresence) {
    AppState s;
    s.theme.colors[ThemeTimestampText] = ImVec4(0.5f, 0.5f, 0.5f, 1);
    s.theme.colors[ThemePresenceIdle] = ImVec4(1, 1, 0, 1);
    s.theme.colors[ThemePresenceOffline] = ImVec4(0.2f, 0.2f, 0.2f, 1);
    s.friends = {friend_rec(1, 2), friend_rec(2, 1)};
    ClientConfig set;
    set.friend_color_r = 0.1f;
    set.friend_color_g = 0.2f;
    set.friend_color_b = 0.3f;
    ClientConfig unset = set;
    // A red of -1 alone marks the friend colour as unset; green and blue keep the values copied
    // from the other config.
    unset.friend_color_r = -1;
    UserInfo highlighted = user(3);
    highlighted.flag_a = true;
    struct Row {
        const char* what;
        UserInfo u;
        const ClientConfig* config;
        ImVec4 expected;
    };
    // The theme's colours as drawn (made readable where the file's would not be).
    const ImVec4 grey = s.theme.color(ThemeTimestampText), idle = s.theme.color(ThemePresenceIdle);
    // Moves a towards b by the fraction t and forces alpha to 1. A channel going from 0.5 to 1
    // with t = 0.25 ends at 0.625.
    auto blend = [](const ImVec4& a, const ImVec4& b, float t) {
        return ImVec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 1);
    };
    // Friendship, highlight and presence are each exercised on separate users, so these rows do
    // not settle which one wins when several apply to the same user.
    const Row rows[] = {
        {"friend with a friend colour", user(1), &set, ImVec4(0.1f, 0.2f, 0.3f, 1)},
        {"friend, colour unset", user(1), &unset, grey},
        {"pending request is no friend", user(2), &set, grey},
        {"highlighted", highlighted, &set, ImVec4(0.9f, 0.91f, 0.92f, 1)},
        {"idle blends 25 %", user(4, 1), &set, blend(grey, idle, 0.25f)},
        {"invisible is not blended", user(4, 3), &set, grey},
    };
    for (const Row& r : rows) {
        const ImVec4 c = member_name_colour(s, *r.config, r.u);
        EXPECT_TRUE(same(c, r.expected)) << r.what << ": " << c.x << " " << c.y << " " << c.z;
    }
    // Presence 3 and a value outside the known set, such as 200, both fall back to the offline
    // dot.
    EXPECT_TRUE(same(presence_look(3, s.theme).dot, s.theme.color(ThemePresenceOffline)));
    EXPECT_TRUE(same(presence_look(200, s.theme).dot, s.theme.color(ThemePresenceOffline)));
    EXPECT_FLOAT_EQ(presence_look(2, s.theme).blend, 0.2f);
}

// The server's highlighted names (administrators) read on the member list in every built-in theme:
// a fixed near-white vanished on Light's pale list.
TEST(MemberNames, HighlightedNamesReadOnTheListInEveryBuiltInTheme) {
    UserInfo highlighted = user(3);
    highlighted.flag_a = true;
    const ClientConfig config;
    for (const Theme& preset : {Theme::dark(), Theme::light(), Theme::ostra()}) {
        AppState s;
        s.theme = preset;
        const ImVec4 list = preset.color(ThemeChildBg);
        // The name colour is laid over the list background before measuring, so any transparency
        // in it counts against the contrast.
        EXPECT_GE(zenth::test::contrast_ratio(zenth::test::laid_over(member_name_colour(s, config, highlighted), list), list), 4.5f)
            << preset.name;
    }
}

TEST(MemberIcons, HighestPositionWinsAndTiesGoToTheLaterRole) {
    AppState s;
    const ImTextureID tex = imgui_compat::texture_id(5);
    // The fifth field is the position: roles 1 and 2 tie at 3, role 3 is highest at 9 and role 4
    // lowest at 1.
    s.roles = {{1, "a", 0, "", 3, {}}, {2, "b", 0, "", 3, {}}, {3, "c", 0, "", 9, {}}, {4, "d", 0, "", 1, {}}};
    s.role_icons[1].texture = tex;
    s.role_icons[2].texture = tex;
    s.role_icons[4].texture = tex;
    s.role_icons[3].texture = nullptr;  // no static texture: not a candidate
    // Ties follow the order of the member's own role ids, not the order of the roles: user 10
    // lists 1 before 2 and gets 2, user 11 lists 2 before 1 and gets 1. User 12 holds only the
    // role without a texture and gets 0. The second entry for user 10 must not replace the first,
    // or the answer would be 4.
    s.role_members = {{10, {1, 2, 4}}, {11, {2, 1}}, {12, {3}}, {10, {4}}};
    EXPECT_EQ(member_icon_role(s, 10), 2u);
    EXPECT_EQ(member_icon_role(s, 11), 1u);
    EXPECT_EQ(member_icon_role(s, 12), 0u);
    EXPECT_EQ(member_icon_role(s, 99), 0u);
    s.role_icons.clear();
    EXPECT_EQ(member_icon_role(s, 10), 0u);
}

TEST(AvatarPlacementTable, FitsTheImageIntoTheBox) {
    struct Row {
        int w, h;
        float x, y, dw, dh, rounding;
    };
    // The longer side fills the 64 box and the shorter one is centred: 200x100 scales by 0.32 to
    // 64x32, leaving 16 above. Rounding is 8 % of the shorter drawn side, so 32 gives 2.56. If
    // either dimension is 0 there is no ratio to keep, and the whole box is used.
    const Row rows[] = {
        {200, 100, 0, 16, 64, 32, 2.56f},
        {100, 200, 16, 0, 32, 64, 2.56f},
        {0, 0, 0, 0, 64, 64, 5.12f},
        {300, 0, 0, 0, 64, 64, 5.12f},
    };
    for (const Row& r : rows) {
        const AvatarPlacement p = place_avatar(r.w, r.h, 64);
        EXPECT_FLOAT_EQ(p.x, r.x);
        EXPECT_FLOAT_EQ(p.y, r.y);
        EXPECT_FLOAT_EQ(p.width, r.dw);
        EXPECT_FLOAT_EQ(p.height, r.dh);
        EXPECT_NEAR(p.rounding, r.rounding, 1e-5f);
    }
}

// Draws the list in a 260x700 window at the origin of a headless display. The ImGui wrapper is
// declared first, so it is built before the other members and destroyed after them.
struct Panel : testing::Test {
    zenth::test::HeadlessImGui imgui{1280, 720};
    AppState s;
    NetworkClient net;
    ClientConfig config;
    MemberList list;
    // Scroll offset to apply in the next frame; negative means none is pending.
    float scroll_to = -1;
    float scroll_max = 0;
    // Cursor height just after the list was drawn, used to tell whether extra content appeared.
    float content_end = 0;

    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(260, 700));
        ImGui::Begin("##UserList", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        // Applied once and then reset, so later frames keep whatever scroll position the window
        // has.
        if (scroll_to >= 0) {
            ImGui::SetScrollY(scroll_to);
            scroll_to = -1;
        }
        list.render(s, net, config);
        content_end = ImGui::GetCursorPosY();
        scroll_max = ImGui::GetScrollMaxY();
        ImGui::End();
    }
    void frame() {
        imgui.frame([&] { body(); });
    }
    // Centre of member row i (the header and its separator come first).
    ImVec2 row_centre(int i) {
        const ImGuiStyle& st = ImGui::GetStyle();
        const float h = ImGui::GetTextLineHeightWithSpacing();
        // With 8 px padding, a 13 px text line and 4 px spacing, h is 17 and top is 30, which puts
        // the centre of row 1 at 53.5. A change to the list's header layout has to be mirrored
        // here, or the hover test points at the wrong row.
        const float top = st.WindowPadding.y + h + 1 + st.ItemSpacing.y;  // header, separator
        return ImVec2(40, top + h * static_cast<float>(i) + ImGui::GetTextLineHeight() * 0.5f);
    }
};

TEST_F(Panel, ThousandsOfMembersCostOnlyTheVisibleRows) {
    for (uint32_t id = 1; id <= 8000; ++id) s.users.push_back(user(id, static_cast<uint8_t>(id % 5)));
    s.friends = {friend_rec(3, 2)};
    frame();
    // ImGui derives the scroll range from the content size of the previous frame, so the maximum
    // is only meaningful from the second frame on.
    frame();
    const int visible = static_cast<int>(700 / ImGui::GetTextLineHeightWithSpacing()) + 1;
    EXPECT_GT(list.rows_drawn(), 10);
    // The two spare rows leave room for partly visible lines and clipping slack.
    EXPECT_LE(list.rows_drawn(), visible + 2);
    // Clipped rows must still take up height: of 8000 rows about 41 fit into the window at 17 px
    // each, leaving some 7959 to scroll.
    EXPECT_GT(scroll_max, ImGui::GetTextLineHeightWithSpacing() * 7900);
    scroll_to = scroll_max;
    frame();
    // ImGui applies a requested scroll when the window next begins, so this second frame is the
    // one drawn at the bottom.
    frame();
    EXPECT_LE(list.rows_drawn(), visible + 2);
}

TEST_F(Panel, HoveringAMemberWithAnAvatarAsksForItExactlyOnce) {
    s.users = {user(1), user(2)};
    s.users[1].has_avatar = true;
    s.users[1].bio = "hello";
    frame();
    imgui.io().MousePos = row_centre(1);
    for (int i = 0; i < 5; ++i) frame();
    // Leaves the panel and comes back, so the single request below also proves that a fresh hover
    // does not ask again.
    imgui.io().MousePos = ImVec2(900, 600);
    frame();
    imgui.io().MousePos = row_centre(1);
    frame();
    frame();
    ASSERT_EQ(sent_types(net), (std::vector<uint16_t>{0x0C03}));
    EXPECT_EQ(test::decode_sent<UserAvatarRequest>(sent_frames(net)[0]).user_id, 2u);
    EXPECT_EQ(s.avatar_requests.count(2), 1u);
    EXPECT_TRUE(imgui.window_exists("##Tooltip_00"));  // the card with the bio is shown

    // A user without avatar flag is never asked for.
    imgui.io().MousePos = row_centre(0);
    frame();
    frame();
    EXPECT_EQ(sent_types(net).size(), 1u);
}

// Drawn in each built-in theme, the names in the call (own, speaking, muted) and a friend's name in
// the friend colour read on the list: the fixed bright colours chosen for a dark list are darkened
// where they would not, and kept where they do (the friend colour on Dark).
TEST_F(Panel, VoiceNamesAndTheFriendColourReadInEveryTheme) {
    s.own_user_id = 1;
    s.own_username = "me";
    s.users = {user(1), user(2)};
    s.users[1].username = "pal";
    s.friends = {friend_rec(2, 2)};
    s.voice_channel_id = 5;
    // Participants 7 and 8 are not in the user list, so their names can only come from these voice
    // entries.
    s.voice_participants[5] = {VoiceParticipant{1, "me", false, false, false, 0},
                               VoiceParticipant{7, "talker", false, false, true, 0.5f},
                               VoiceParticipant{8, "quiet", true, false, false, 0}};
    for (const Theme& preset : {Theme::dark(), Theme::light(), Theme::ostra()}) {
        SCOPED_TRACE(preset.name);
        s.theme = preset;
        // Sets the ImGui style as well as the state's theme, since the window background is
        // measured from what is drawn.
        preset.apply();
        frame();
        const ImVec4 list = zenth::test::drawn_background(ImGui::FindWindowByName("##UserList"));
        for (const char* name : {"me", "talker", "(speaking)", "quiet", "pal"}) {
            const auto colour = zenth::test::drawn_colour("##UserList", name);
            // Stops the test if a name was not drawn, which also keeps the dereferences below
            // valid.
            ASSERT_TRUE(colour.has_value()) << name << " in " << zenth::test::drawn_text("##UserList");
            EXPECT_GE(zenth::test::drawn_contrast(*colour, list), 4.5f) << name;
        }
        const ImVec4 chosen(config.friend_color_r, config.friend_color_g, config.friend_color_b, 1.0f);
        if (preset.name == "Dark") {
            // Compared in packed 8-bit form, because that is how the drawn colour is reported.
            EXPECT_EQ(*zenth::test::drawn_colour("##UserList", "pal"), ImGui::ColorConvertFloat4ToU32(chosen));
        }
    }
}

TEST_F(Panel, TheVoicePartAppearsOnlyForTheOwnVoiceChannelWithParticipants) {
    s.own_username = "me";
    // Participants are present from the start, so the first frame shows that they alone do not
    // bring up the voice part.
    s.voice_participants[5] = {VoiceParticipant{7, "talker", false, false, true, 0.5f},
                               VoiceParticipant{8, "quiet", true, false, false, 0}};
    frame();
    EXPECT_EQ(list.rows_drawn(), 0);  // an empty member list shows the own name only
    const float without_voice = content_end;
    s.voice_channel_id = 6;  // in a voice channel nobody else is listed for
    frame();
    EXPECT_FLOAT_EQ(content_end, without_voice);
    s.voice_channel_id = 5;
    frame();
    // Spacing, separator, header and one line per participant.
    EXPECT_GT(content_end, without_voice + 3 * ImGui::GetTextLineHeight());
}

}  // namespace
}  // namespace zenth::client
