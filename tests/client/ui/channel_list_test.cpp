// The channel list: order, labels and badges as tables, what a click on each kind of row sends, and
// a headless frame that shows the list clipped to what is on screen however many channels exist.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/client_config.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/channel_list.hpp"
#include "client/ui/sidebar.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/support/client/contrast.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"

namespace zenth::client {
namespace {

using test::decode_sent;
using test::sent_frames;
using test::sent_types;

// The tests fall into three layers. Tables check the pure functions that order channels, build
// rows and make labels and badges from hand-built state. The Clicks fixture calls the click
// handlers on an AppState and a NetworkClient, then reads back both the changed state and the
// queued message types, where these constants give the expected order. The Drawn fixture runs the
// real Sidebar inside a headless ImGui window, so that clipping, colours and pointer hits come
// from an actual frame. AppState is the link between the layers: the functions read it, the
// handlers change it and the sidebar draws it.
constexpr uint16_t OPEN = 0x0206, CLOSE = 0x0207, JOIN = 0x0500, LEAVE = 0x0502;

// An empty name becomes "c" plus the id, so ch(2) is called "c2" and every unnamed channel in a
// test stays distinct.
ChannelInfo ch(uint32_t id, uint8_t kind = 0, const std::string& name = "") {
    ChannelInfo c;
    c.id = id;
    c.kind = kind;
    c.name = name.empty() ? "c" + std::to_string(id) : name;
    return c;
}

// ordered_text_channels returns positions in the channel vector, not ids. This turns them into ids
// so that the tables can be read without counting.
std::vector<uint32_t> ids_of(const std::vector<ChannelInfo>& channels, const std::vector<size_t>& order) {
    std::vector<uint32_t> ids;
    for (size_t i : order) ids.push_back(channels[i].id);
    return ids;
}

// Kinds 1 and 2 (channels 3 and 6) stay out of the text section, while kinds 0, 3, 4 and 6 belong
// to it, which leaves 1, 2, 4, 5 and 7 to be ordered.
TEST(ChannelListOrder, PinnedChannelsFirstInServerOrderAndADividerOnlyBetweenTwoGroups) {
    const std::vector<ChannelInfo> channels = {ch(1), ch(2), ch(3, 1), ch(4, 3), ch(5, 6), ch(6, 2), ch(7, 4)};
    struct Row {
        std::set<uint64_t> pinned;
        std::vector<uint32_t> order;
        size_t first_unpinned;
    };
    // The last column is the index of the first unpinned channel in the result. With 2 and 5
    // pinned the order is 2, 5, 1, 4, 7, so it is 2.
    const Row rows[] = {
        {{5, 2}, {2, 5, 1, 4, 7}, 2},
        {{}, {1, 2, 4, 5, 7}, 0},
        {{1, 2, 4, 5, 7}, {1, 2, 4, 5, 7}, 5},
        {{3, 6}, {1, 2, 4, 5, 7}, 0},  // voice channels are not in the text section, pinned or not
    };
    for (const Row& r : rows) {
        // No row expects 99, so a call that leaves the output untouched fails the check.
        size_t first = 99;
        EXPECT_EQ(ids_of(channels, ordered_text_channels(channels, r.pinned, &first)), r.order);
        EXPECT_EQ(first, r.first_unpinned);

        AppState s;
        s.channels = channels;
        ClientConfig config;
        config.pinned_channels = r.pinned;
        int dividers = 0;
        for (const ChannelListRow& row : channel_list_rows(s, config)) dividers += row.kind == ChannelRowKind::PinDivider;
        // A divider needs a channel on both sides. Index 0 means nothing is pinned above it and
        // index 5 of 5 means nothing is left below it. Only the first row, with 2 of 5, gets one.
        EXPECT_EQ(dividers, r.first_unpinned != 0 && r.first_unpinned != r.order.size() ? 1 : 0);
    }
}

// ImGui does not draw what follows "##" but counts it in the widget's identity, so two channels
// with the same name still get separate rows. The suffix is therefore checked together with the
// visible text.
TEST(ChannelListLabels, PrefixesMarksAndIdentity) {
    struct Row {
        ChannelInfo channel;
        bool muted, mention_only;
        std::string label;
    };
    ChannelInfo secret = ch(9, 3, "news");
    secret.is_private = true;
    secret.is_encrypted = true;
    // The marks have a fixed order: encryption, the prefix of the kind, the name, private, then
    // the notification mark. When muted and mention-only are both set, as in the third row, only
    // [M] is shown.
    const Row rows[] = {
        {ch(1, 0, "general"), false, false, "# general##ch1"},
        {secret, false, false, "[E2E] >> news [P]##ch9"},
        {secret, true, true, "[E2E] >> news [P] [M]##ch9"},
        {ch(2, 4, "pics"), false, true, "[M] pics [@]##ch2"},
        {ch(3, 5, "q"), false, false, "[F] q##ch3"},
        {ch(4, 6, "s"), false, false, "[!] s##ch4"},
    };
    for (const Row& r : rows) EXPECT_EQ(text_channel_label(r.channel, r.muted, r.mention_only), r.label);

    ChannelInfo voice = ch(7, 1, "lounge");
    EXPECT_EQ(voice_channel_label(voice, false), "   lounge##vch7");
    // A count of 3 is appended as "(3)", while the zero case above shows no parentheses. Kind 2
    // adds "# " before the name, and the true argument puts ">>" where the blanks were.
    voice.aux_value = 3;
    voice.kind = 2;
    EXPECT_EQ(voice_channel_label(voice, true), ">> # lounge (3)##vch7");

    EXPECT_EQ(thread_fold_label(1, false, 5), "> 1 thread##thr_5");
    EXPECT_EQ(thread_fold_label(3, true, 5), "^ 3 threads##thr_5");
}

TEST(ChannelListBadges, MentionsUnlessMutedAndNothingWithoutUnread) {
    struct Row {
        uint32_t unread, mentions;
        bool muted, thread;
        BadgeStyle style;
        std::string label;
    };
    // An unmuted mention wins over the unread count: 5 unread with 2 mentions shows 2. Muting
    // brings back the plain count of 5 in the muted style. Without unread messages there is no
    // badge, even if 2 mentions are recorded.
    const Row rows[] = {
        {5, 2, false, false, BadgeStyle::Mention, "2##m8"},
        {5, 2, true, false, BadgeStyle::MutedUnread, "5##u8"},
        {5, 0, false, false, BadgeStyle::Unread, "5##u8"},
        {0, 2, false, false, BadgeStyle::None, ""},
        {4, 1, false, true, BadgeStyle::Mention, "1##tm8"},
        {4, 0, true, true, BadgeStyle::MutedUnread, "4##tu8"},
    };
    for (const Row& r : rows) {
        // The id is 8 for channels and threads alike. The "t" in a thread's suffix keeps its badge
        // apart from that of a channel with the same number.
        const Badge b = unread_badge(r.unread, r.mentions, r.muted, r.thread, 8);
        EXPECT_EQ(b.style, r.style) << r.label;
        EXPECT_EQ(b.label, r.label);
    }
}

// The fold line appears only if a channel has a thread that is not archived, and the thread rows
// appear only once the channel is in expanded_thread_lists.
TEST(ChannelListRows, ThreadsFoldAndArchivedThreadsAreLeftOut) {
    AppState s;
    s.channels = {ch(1)};
    ClientConfig config;
    ThreadInfo live;
    live.thread_id = 50;
    live.channel_id = 1;
    ThreadInfo archived = live;
    archived.thread_id = 51;
    archived.archived = true;
    s.threads_by_channel[1] = {archived};
    // The rows are built anew on each call, so each count reflects the changes made to the state
    // just before it.
    auto count = [&](ChannelRowKind kind) {
        int n = 0;
        for (const auto& row : channel_list_rows(s, config)) n += row.kind == kind;
        return n;
    };
    EXPECT_EQ(count(ChannelRowKind::ThreadFold), 0);
    // One archived and two live entries: the fold line stays single, and after expanding there are
    // two thread rows, not three.
    s.threads_by_channel[1] = {archived, live, live};
    EXPECT_EQ(count(ChannelRowKind::ThreadFold), 1);
    EXPECT_EQ(count(ChannelRowKind::Thread), 0);
    s.expanded_thread_lists.insert(1);
    EXPECT_EQ(count(ChannelRowKind::Thread), 2);
}

struct Clicks : testing::Test {
    AppState s;
    NetworkClient net;
    // The tests pick channels by position: index 1 is the voice-plus-text channel 2 and index 2 is
    // the voice-only channel 3. Reordering this list changes what they click.
    void SetUp() override { s.channels = {ch(1), ch(2, 2), ch(3, 1), ch(4)}; }
};

// A thread, a direct message and the friends view are all set beforehand, so the test shows that
// the click clears each of them even though no request goes out. The unread entry is erased rather
// than set to zero.
TEST_F(Clicks, TheChannelAlreadyShownSendsNothingButIsMarkedReadAndClosesTheThread) {
    s.current_channel_id = 1;
    s.unread_counts[1] = 4;
    s.open_thread_id = 70;
    s.open_thread_channel_id = 1;
    s.open_dm_id = 9;
    s.show_friends = true;
    open_text_channel_from_list(s, net, 1);
    EXPECT_TRUE(sent_types(net).empty());
    EXPECT_EQ(s.unread_counts.count(1), 0u);
    EXPECT_EQ(s.open_thread_id, 0u);
    EXPECT_EQ(s.open_dm_id, 0u);
    EXPECT_FALSE(s.show_friends);
}

// The close request must come before the open request, and each must carry its own channel: 1 for
// the one being left, 4 for the new one.
TEST_F(Clicks, AnotherTextChannelClosesTheOldOneAndOpensIt) {
    s.current_channel_id = 1;
    open_text_channel_from_list(s, net, 4);
    const auto frames = sent_frames(net);
    ASSERT_EQ(sent_types(net), (std::vector<uint16_t>{CLOSE, OPEN}));
    EXPECT_EQ(decode_sent<ChannelCloseRequest>(frames[0]).channel_id, 1u);
    EXPECT_EQ(decode_sent<ChannelOpenRequest>(frames[1]).channel_id, 4u);
    EXPECT_EQ(s.current_channel_id, 4u);
    EXPECT_TRUE(s.scroll_to_bottom);
}

// Kind 2 has a text side as well as a voice side, so one click switches the shown channel first
// and then joins voice.
TEST_F(Clicks, VoicePlusTextChannelOpensThenJoins) {
    s.current_channel_id = 1;
    click_voice_channel(s, net, s.channels[1]);
    EXPECT_EQ(sent_types(net), (std::vector<uint16_t>{CLOSE, OPEN, JOIN}));
    EXPECT_EQ(s.voice_channel_id, 2u);
    EXPECT_EQ(s.current_channel_id, 2u);
}

TEST_F(Clicks, VoiceChannelLeaveAndSwitch) {
    s.voice_channel_id = 3;
    s.current_channel_id = 1;
    click_voice_channel(s, net, s.channels[2]);  // the one the user is in
    EXPECT_EQ(sent_types(net), (std::vector<uint16_t>{LEAVE}));
    EXPECT_EQ(s.voice_channel_id, 0u);

    // Reading the sent frames does not remove them, so a second client keeps the LEAVE from above
    // out of the next comparison.
    NetworkClient other;
    s.voice_channel_id = 7;
    click_voice_channel(s, other, s.channels[2]);  // another one: join only, no leave
    EXPECT_EQ(sent_types(other), (std::vector<uint16_t>{JOIN}));
    EXPECT_EQ(decode_sent<VoiceJoinRequest>(sent_frames(other)[0]).channel_id, 3u);
    EXPECT_EQ(s.voice_channel_id, 3u);
    EXPECT_EQ(s.current_channel_id, 1u);  // a voice-only channel is not shown
}

// The thread is passed directly and belongs to channel 4 while channel 1 is shown, so the channel
// switch has to happen and must not leave the thread closed.
TEST_F(Clicks, ThreadInAnotherChannelSwitchesChannelAndOpensTheThread) {
    s.current_channel_id = 1;
    ThreadInfo t;
    t.thread_id = 88;
    t.channel_id = 4;
    open_thread_from_list(s, net, t);
    EXPECT_EQ(sent_types(net), (std::vector<uint16_t>{CLOSE, OPEN}));
    EXPECT_EQ(s.current_channel_id, 4u);
    EXPECT_EQ(s.open_thread_id, 88u);
}

// The sidebar body as the main window draws it: a window of its own, the list inside.
struct Drawn : testing::Test {
    zenth::test::HeadlessImGui imgui{1280, 720};
    AppState s;
    NetworkClient net;
    ClientConfig config;
    Sidebar sidebar;
    // A negative value means that no scroll is requested. body() uses a request once and resets
    // it.
    float scroll_to = -1;
    float scroll_max = 0;

    // Both frame() and the click helper run this, so it has to submit the complete window each
    // time. The scroll calls act on the current window and must stay between Begin and End.
    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 600));
        ImGui::Begin("##side", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        if (scroll_to >= 0) {
            ImGui::SetScrollY(scroll_to);
            scroll_to = -1;
        }
        sidebar.render_channel_list(s, net, config);
        scroll_max = ImGui::GetScrollMaxY();
        ImGui::End();
    }
    void frame() {
        imgui.frame([&] { body(); });
    }
    // Screen position of the middle of list row `row` while the list is scrolled to the top.
    ImVec2 row_centre(int row) {
        // Each row is one text line plus spacing high. Row 2 is centred at the padding, plus two
        // such heights, plus half a text line. Row 0 is the section header.
        const float pad = ImGui::GetStyle().WindowPadding.y;
        const float h = ImGui::GetTextLineHeightWithSpacing();
        return ImVec2(60, pad + h * static_cast<float>(row) + ImGui::GetTextLineHeight() * 0.5f);
    }
};

TEST_F(Drawn, ThousandsOfChannelsCostOnlyTheVisibleRows) {
    constexpr uint32_t kChannels = 5000;
    for (uint32_t id = 1; id <= kChannels; ++id) s.channels.push_back(ch(id));
    // ImGui derives the scroll range from the content size measured in the previous frame, so
    // scroll_max is only meaningful after the second one.
    frame();
    frame();
    const int visible = static_cast<int>(600 / ImGui::GetTextLineHeightWithSpacing()) + 1;
    // The lower bound keeps a list that draws nothing from passing the upper one.
    EXPECT_GT(sidebar.channel_rows_drawn(), 10);
    EXPECT_LE(sidebar.channel_rows_drawn(), visible + 4);
    // The scroll range still covers every row, so the end of the list can be reached.
    EXPECT_GT(scroll_max, ImGui::GetTextLineHeightWithSpacing() * (kChannels - 100));
    // SetScrollY takes effect at the window's next Begin, so the second frame is the one drawn at
    // the end of the list.
    scroll_to = scroll_max;
    frame();
    frame();
    EXPECT_LE(sidebar.channel_rows_drawn(), visible + 4);
}

// The people in voice channels, drawn in each built-in theme: every state's colour (own, speaking,
// muted, anyone else) reads on the sidebar; the bright colours chosen for a dark sidebar are darkened
// on Light.
TEST_F(Drawn, VoiceParticipantNamesReadInEveryTheme) {
    s.own_user_id = 1;
    s.channels = {ch(1), ch(5, 1, "Lounge")};
    // User 1 matches own_user_id, and the other three stand for speaking, muted and neither, so
    // one frame holds all four name colours.
    s.voice_participants[5] = {VoiceParticipant{1, "me", false, false, false, 0},
                               VoiceParticipant{7, "talker", false, false, true, 0.5f},
                               VoiceParticipant{8, "quiet", true, false, false, 0},
                               VoiceParticipant{9, "other", false, false, false, 0}};
    for (const Theme& preset : {Theme::dark(), Theme::light(), Theme::ostra()}) {
        SCOPED_TRACE(preset.name);
        s.theme = preset;
        preset.apply();
        frame();
        const ImVec4 sidebar_fill = zenth::test::drawn_background(ImGui::FindWindowByName("##side"));
        for (const char* name : {"me", "talker", "quiet", "other"}) {
            const auto colour = zenth::test::drawn_colour("##side", name);
            // The assertion stops the test here, because reading an empty optional in the next
            // check would be undefined.
            ASSERT_TRUE(colour.has_value()) << name << " in " << zenth::test::drawn_text("##side");
            EXPECT_GE(zenth::test::drawn_contrast(*colour, sidebar_fill), 4.5f) << name;
        }
    }
}

TEST_F(Drawn, ClickingARowOpensThatChannel) {
    s.channels = {ch(1), ch(2), ch(3)};
    s.current_channel_id = 1;
    // One frame lays out the list before the pointer is placed on it.
    frame();
    // Rows: header, #c1, #c2, #c3.
    imgui.click(row_centre(2), [&] { body(); });
    EXPECT_EQ(sent_types(net), (std::vector<uint16_t>{CLOSE, OPEN}));
    EXPECT_EQ(s.current_channel_id, 2u);
}

TEST_F(Drawn, PlusButtonsOpenTheCreateDialogWithTheirKind) {
    s.channels = {ch(1)};
    // Leftovers of an earlier dialog are planted here, so the checks at the end show that the
    // button resets both the name and the kind instead of merely finding defaults.
    std::snprintf(sidebar.create_name, sizeof(sidebar.create_name), "old");
    sidebar.create_kind = 4;
    frame();
    // The "+" beside "TEXT CHANNELS" sits right of the header text on row 0.
    const float x = ImGui::CalcTextSize("TEXT CHANNELS").x + ImGui::GetStyle().WindowPadding.x +
                    ImGui::GetStyle().ItemSpacing.x + 6;
    // The point lies 6 pixels into the item after the header: window padding, text width and item
    // spacing lead up to it.
    imgui.click(ImVec2(x, row_centre(0).y), [&] { body(); });
    EXPECT_TRUE(sidebar.create_channel_requested);
    EXPECT_EQ(sidebar.create_kind, 0);
    EXPECT_STREQ(sidebar.create_name, "");
}

}  // namespace
}  // namespace zenth::client
