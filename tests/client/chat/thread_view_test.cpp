// The thread view: its layout over row heights, the scroll decision that keeps the reader's row in
// place, the message menu, the composer's completion, typing and trimming, and, headless, the
// requests its editor, reaction chips and Send button queue.
#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scoped_time_zone.hpp"
#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/thread_view.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/widgets.hpp"
#include "shared/protocol/byte_codec.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/client/chat/grouped_time.hpp"
#include "tests/client/chat/mention_band.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "client/chat/message_list.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/command_output.hpp"

namespace zenth::client::test {
namespace {

constexpr uint32_t ME = 9;
constexpr uint32_t ALICE = 2;
constexpr uint64_t THREAD = 70;
constexpr uint32_t CHANNEL = 3;
constexpr int64_t T0 = 1'700'000'000'000;

// Any author other than ME is named "alice". A reply_to of 0 means the message is no reply, and
// then no quoted author is set.
ThreadMessageBroadcast msg(uint64_t id, uint32_t author, int64_t ts, uint64_t reply_to = 0) {
    ThreadMessageBroadcast m;
    m.message_id = id;
    m.thread_id = THREAD;
    m.channel_id = CHANNEL;
    m.author_id = author;
    m.author_name = author == ME ? "bob" : "alice";
    m.text = "message " + std::to_string(id);
    m.timestamp = ts;
    m.reply_to_id = reply_to;
    if (reply_to != 0) m.reply_author = "alice";
    return m;
}

// ---- Layout ----

TEST(ThreadLayout, GroupingSpacingAndRowPositions) {
    struct Row {
        const char* what;
        int64_t gap_ms;
        uint32_t second_author;
        uint64_t reply_to;
        bool grouped;
    };
    // A group ends at exactly 300000 ms, at a change of author, or at a reply, even one sent a
    // second later by the same author.
    const Row rows[] = {
        {"same author 299999 ms later", 299999, ALICE, 0, true},
        {"same author 300000 ms later", 300000, ALICE, 0, false},
        {"another author", 1000, ME, 0, false},
        {"a reply from the same author", 1000, ALICE, 1, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::deque<ThreadMessageBroadcast> list = {msg(1, ALICE, T0), msg(2, r.second_author, T0 + r.gap_ms, r.reply_to)};
        const ThreadLayout layout = layout_thread_rows(list, {30.0f, 40.0f}, 8.0f);
        ASSERT_EQ(layout.row_y.size(), 2u);
        EXPECT_FALSE(layout.grouped[0]);
        EXPECT_EQ(layout.grouped[1], r.grouped);
        EXPECT_FLOAT_EQ(layout.row_y[0], 0.0f) << "no spacing before the first row";
        // The first row is 30 high. A grouped row follows directly at 30, any other after the 8
        // pixel spacing at 38, which makes the total 38 + 40 = 78.
        EXPECT_FLOAT_EQ(layout.row_y[1], r.grouped ? 30.0f : 38.0f);
        EXPECT_FLOAT_EQ(layout.total, layout.row_y[1] + 40.0f);
    }
    // No spacing at all when the setting is 0.
    std::deque<ThreadMessageBroadcast> list = {msg(1, ALICE, T0), msg(2, ME, T0)};
    EXPECT_FLOAT_EQ(layout_thread_rows(list, {30.0f, 40.0f}, 0.0f).row_y[1], 30.0f);
}

TEST(ThreadLayout, ThePrependedPageKeepsTheReadersRowWithinHalfAPixel) {
    // A fixed seed repeats the same heights on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> height(18.0f, 140.0f);
    std::deque<ThreadMessageBroadcast> list;
    std::vector<float> heights;
    for (int i = 0; i < 100; ++i) {
        // The messages are 400 seconds apart, past the 300 second grouping limit, so each row
        // after the first gets the spacing as well as its own height.
        list.push_back(msg(1000 + i, i % 3 == 0 ? ME : ALICE, T0 + i * 400'000));
        heights.push_back(height(rng));
    }
    const float scroll = 2500.0f;
    ThreadLayout before = layout_thread_rows(list, heights, 8.0f);
    const VisibleRow top = first_visible_row(before, heights, scroll);
    ASSERT_GE(top.index, 0);
    const uint64_t anchor = list[static_cast<size_t>(top.index)].message_id;
    // Where the reader sees the row, measured from the top edge of the view. This must come out
    // the same after the older page is added.
    const float offset_on_screen = top.y - scroll;

    // A page of 50 older messages goes in front; the anchor row now starts much lower.
    for (int i = 0; i < 50; ++i) {
        // Ids and times fall as messages go to the front, so the list stays in ascending order.
        // Each height also goes in at the front, since heights are matched to messages by index.
        list.push_front(msg(500 - i, i % 2 ? ME : ALICE, T0 - (i + 1) * 400'000));
        heights.insert(heights.begin(), height(rng));
    }
    const ThreadLayout after = layout_thread_rows(list, heights, 8.0f);
    float anchor_new_y = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].message_id == anchor) anchor_new_y = after.row_y[i];

    ThreadScrollInput in;
    in.scroll_y = scroll;
    in.scroll_max = after.total;
    in.anchor_id = anchor;
    // Despite its name this is the row's position within the list before the page came, not its
    // distance from the view's edge. The new scroll is the old one plus the row's movement:
    // scroll_y + anchor_new_y - anchor_offset.
    in.anchor_offset = top.y;
    in.anchor_new_y = anchor_new_y;
    const ThreadScrollOutcome out = decide_thread_scroll(in);
    // A negative set_scroll_y means the scroll position is left alone, so this proves that a move
    // was asked for.
    ASSERT_GE(out.set_scroll_y, 0.0f);
    EXPECT_EQ(out.anchor_id, anchor) << "the moved row stays the anchor";
    // Looks up the top row again at the new scroll position, so the result is judged by what the
    // reader would see and not by the formula.
    const VisibleRow now = first_visible_row(after, heights, out.set_scroll_y);
    ASSERT_GE(now.index, 0);
    EXPECT_EQ(list[static_cast<size_t>(now.index)].message_id, anchor);
    EXPECT_NEAR(now.y - out.set_scroll_y, offset_on_screen, 0.5f);
}

TEST(ThreadLayout, ScrollDecisions) {
    // Waiting for the bottom while the list cannot scroll keeps the request.
    ThreadScrollInput in;
    in.pending_bottom = true;
    in.scroll_max = 0;
    ThreadScrollOutcome out = decide_thread_scroll(in);
    EXPECT_TRUE(out.pending_bottom);
    EXPECT_FALSE(out.scroll_to_end);
    // Once there is something to scroll, the waiting request is carried out and cleared in the
    // same decision.
    in.scroll_max = 200;
    out = decide_thread_scroll(in);
    EXPECT_FALSE(out.pending_bottom);
    EXPECT_TRUE(out.scroll_to_end);

    // At the bottom the list follows; after a jump it does not, and no anchor is kept.
    in = {};
    in.at_bottom = true;
    in.scroll_max = 500;
    in.anchor_id = 4;
    EXPECT_TRUE(decide_thread_scroll(in).scroll_to_end);
    // Id 0 stands for no anchor. A reader who follows the bottom has no row to hold in place, so
    // the old anchor 4 is dropped.
    EXPECT_EQ(decide_thread_scroll(in).anchor_id, 0u);
    in.jumped = true;
    EXPECT_FALSE(decide_thread_scroll(in).scroll_to_end);

    // Reading higher up: a row that did not move hands the anchor to this frame's top row.
    in = {};
    in.scroll_y = 100;
    in.scroll_max = 900;
    in.anchor_id = 4;
    in.anchor_offset = 120;
    // The row moved from 120 to 120.3. A shift this small counts as none, so the scroll stays and
    // row 5 at 90 becomes the anchor for the next frame.
    in.anchor_new_y = 120.3f;
    in.first_visible_id = 5;
    in.first_visible_y = 90;
    out = decide_thread_scroll(in);
    EXPECT_LT(out.set_scroll_y, 0.0f);
    EXPECT_EQ(out.anchor_id, 5u);
    EXPECT_FLOAT_EQ(out.anchor_offset, 90.0f);
    // Never scrolled above the top.
    in.anchor_new_y = 0;
    // The plain sum would be 100 + 0 - 400 = -300, which is held at 0. A negative result would
    // also be read as no move at all.
    in.anchor_offset = 400;
    EXPECT_FLOAT_EQ(decide_thread_scroll(in).set_scroll_y, 0.0f);
}

TEST(ThreadLayout, TheComposerKeeps55PixelsAtAnyScale) {
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        set_ui_scale(scale);
        // The height kept free is not multiplied by the scale: 600 - 55 = 545 for all three. With
        // the second argument true nothing is kept free.
        EXPECT_FLOAT_EQ(thread_list_height(600.0f, false), 545.0f) << scale;
        EXPECT_FLOAT_EQ(thread_list_height(600.0f, true), 600.0f) << scale;
    }
    // The scale outlives this test, so it is put back for the tests that run after it in the same
    // process.
    set_ui_scale(1.0f);
}

// ---- Menu, texts ----

TEST(ThreadMenu, EditAndDeleteEntries) {
    struct Row {
        const char* what;
        uint32_t author;
        uint64_t permissions;
        uint32_t window_s;
        int64_t age_ms;
        bool edit;
        bool remove;
    };
    // The window limits editing only: at 59999 ms of a 60 second window editing is offered, at
    // 60000 it is gone, and deleting one's own message stays. A window of 0 sets no limit. For
    // others' messages the permission bits give deletion but not editing; 0x3F sets the six bits
    // below 0x40 and gives nothing.
    const Row rows[] = {
        {"own, no window", ME, 0, 0, 10'000'000, true, true},
        {"own, inside the window", ME, 0, 60, 59'999, true, true},
        {"own, window over", ME, 0, 60, 60'000, false, true},
        {"other, no rights", ALICE, 0, 0, 0, false, false},
        {"other, Delete Messages", ALICE, 0x40, 0, 0, false, true},
        {"other, Administrator", ALICE, 0x80000000ull, 0, 0, false, true},
        {"other, unrelated bits", ALICE, 0x3Full, 0, 0, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const ThreadMenuEntries e = thread_menu_entries(ME, r.permissions, r.window_s, T0 + r.age_ms, msg(1, r.author, T0));
        EXPECT_EQ(e.edit, r.edit);
        EXPECT_EQ(e.remove, r.remove);
    }
}

TEST(ThreadTexts, QuotesCutOnCharactersAndMentions) {
    // The limit is 80 bytes with the dots counted, so 80 pass whole and 81 become 77 + 3.
    EXPECT_EQ(thread_reply_quote(std::string(80, 'a')), std::string(80, 'a'));
    EXPECT_EQ(thread_reply_quote(std::string(81, 'a')), std::string(77, 'a') + "...");
    // 76 + 2 + 4 = 82 bytes is too long, and a cut after byte 77 would split the two-byte
    // character. The cut steps back to 76, leaving 79 bytes with the dots.
    EXPECT_EQ(thread_reply_quote(std::string(76, 'a') + "\xC3\xA9" + "bbbb"), std::string(76, 'a') + "...");
    EXPECT_EQ(thread_banner_quote(std::string(60, 'a')), std::string(60, 'a'));
    // The banner's limit is 60. The text has 56 + 3 + 4 = 63 bytes and byte 57 lies inside the
    // three-byte character, so only the 56 before it stay.
    EXPECT_EQ(thread_banner_quote(std::string(56, 'a') + "\xE2\x82\xAC" + "bbbb"), std::string(56, 'a') + "...");
    EXPECT_TRUE(thread_mentions("hi @bob", "bob"));
    // A name counts as soon as the text after the @ begins with it, so a longer name that starts
    // with "bob" matches as well.
    EXPECT_TRUE(thread_mentions("hi @bobby", "bob"));
    EXPECT_TRUE(thread_mentions("@everyone", ""));
    EXPECT_FALSE(thread_mentions("bob", "bob"));
    // An empty own name must not match a bare @, or a client without a name would see mentions
    // everywhere.
    EXPECT_FALSE(thread_mentions("@", ""));
}

// ---- Composer ----

AppState with_users() {
    AppState s;
    s.own_user_id = ME;
    s.own_username = "bob";
    // The own user is in the list on purpose, to show that nobody is offered their own name. "Eve"
    // and "ed" differ in case, to show that the match respects it.
    for (auto [id, name] : {std::pair<uint32_t, const char*>{ME, "bob"}, {ALICE, "alice"}, {4, "Eve"}, {5, "ed"}}) {
        UserInfo u;
        u.user_id = id;
        u.username = name;
        s.users.push_back(u);
    }
    return s;
}

TEST(ThreadComposer, MentionOffers) {
    const AppState s = with_users();
    struct Row {
        const char* text;
        std::vector<std::string> names;
        int at;
    };
    // Offers need an @ with the cut-off name running to the end of the text; a space ends it.
    // "everyone" comes ahead of the users. "@e" finds "ed" but not "Eve", "@E" the reverse, and
    // "@bob" finds nothing because it is the own name.
    const Row rows[] = {
        {"@", {"everyone", "alice", "Eve", "ed"}, 0},
        {"hi @e", {"everyone", "ed"}, 3},
        {"@E", {"Eve"}, 0},
        {"@al", {"alice"}, 0},
        {"@bob", {}, 0},
        {"hi e", {}, 0},
        {"@alice ", {}, 0},
        {"", {}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const ThreadMentionOffers offers = thread_mention_offers(s, r.text);
        EXPECT_EQ(offers.names, r.names);
        EXPECT_EQ(offers.active, !r.names.empty());
        if (offers.active) {
            // The position is the byte offset of the @, 3 in "hi @e". It has no meaning without
            // offers, so it is compared only when there are some.
            EXPECT_EQ(offers.at, r.at);
        }
    }
    // Everything from the @ at offset 3 is replaced by the @, the name and a space. The cursor
    // ends behind that space: 3 + 1 + 5 + 1 = 10.
    const ThreadMentionTaken taken = take_thread_mention("hi @al", 3, "alice");
    ASSERT_TRUE(taken.ok);
    EXPECT_EQ(taken.text, "hi @alice ");
    EXPECT_EQ(taken.cursor, 10);
}

TEST(ThreadComposer, TypingNoticesAndTrimming) {
    // The arguments are the text length now and before, the time now and of the last notice, and
    // the setting. A last time of 0 lets the first notice go out at once.
    EXPECT_TRUE(thread_typing_due(1, 0, 10'000, 0, true));
    EXPECT_FALSE(thread_typing_due(1, 0, 10'000, 0, false)) << "the setting turns notices off";
    EXPECT_FALSE(thread_typing_due(3, 3, 10'000, 0, true)) << "nothing typed";
    EXPECT_FALSE(thread_typing_due(0, 3, 10'000, 0, true)) << "emptied";
    EXPECT_FALSE(thread_typing_due(4, 3, 13'000, 10'000, true)) << "3000 ms is not past";
    // 13001 - 10000 = 3001 ms is the first whole millisecond past the limit.
    EXPECT_TRUE(thread_typing_due(4, 3, 13'001, 10'000, true));
    EXPECT_EQ(trim_thread_text(" \t\r\n hi there \n"), "hi there");
    EXPECT_EQ(trim_thread_text(" \t\r\n "), "");
}

// ---- Headless panel ----

class ThreadViewTest : public ::testing::Test {
protected:
    // The display has the size that body() gives its window, so the whole panel can be reached by
    // the mouse.
    ThreadViewTest() : imgui(1000, 700) {
        state.own_user_id = ME;
        state.own_username = "bob";
        ChannelInfo c;
        c.id = CHANNEL;
        c.name = "general";
        state.channels.push_back(c);
        ThreadInfo t;
        t.thread_id = THREAD;
        t.channel_id = CHANNEL;
        t.title = "Plans";
        state.threads_by_channel[CHANNEL] = {t};
        state.open_thread(THREAD, CHANNEL);
        // Copies land in a test member instead of the system clipboard.
        view.set_clipboard = [this](const std::string& text) { clipboard = text; };
    }

    std::function<void()> body() {
        // Position and size are set again for each frame, so a point found in one frame still hits
        // the same widget in the next. The closure refers to the fixture and must not outlive it.
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1000, 700));
            ImGui::Begin("Thread", nullptr, ImGuiWindowFlags_NoDecoration);
            view.render(state, net, config);
            ImGui::End();
        };
    }
    ImGuiWindow* list_window() {
        // A child window's full name also holds its parent's name and an id, hence the search for
        // a part of it. ImGui keeps windows that are no longer drawn, so Active sorts those out.
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::strstr(w->Name, "##thread_messages") != nullptr && w->Active) return w;
        return nullptr;
    }
    ImGuiID row_id(ImGuiWindow* w, uint64_t message_id, const char* label) {
        // Rows are pushed on the ID stack as an int made from the low 32 bits of the message id.
        // The hash has to start from the same four bytes, or no widget in the row would be found.
        const int low = static_cast<int>(static_cast<uint32_t>(message_id));
        return ImHashStr(label, 0, ImHashData(&low, sizeof low, w->ID));
    }
    // Reading does not empty the queue: a second call returns the earlier frames again, so counts
    // run from the start of the test.
    std::vector<SentFrame> sent_of(MessageType type) {
        std::vector<SentFrame> out;
        for (SentFrame& f : sent_frames(net))
            if (f.type == to_u16(type)) out.push_back(std::move(f));
        return out;
    }

    // The clock and ImGui are declared before the view and the client, so they are built first and
    // destroyed last.
    ManualClock clock{T0 + 60'000};
    zenth::test::HeadlessImGui imgui;
    AppState state;
    NetworkClient net;
    ClientConfig config;
    ThreadView view;
    std::string clipboard;
};

TEST_F(ThreadViewTest, EmptyThreadAndMissingThread) {
    imgui.frame(body());
    EXPECT_EQ(view.last_thread_id, THREAD);
    EXPECT_TRUE(view.pending_scroll_to_bottom) << "an empty list cannot scroll yet";
    // Channel 99 has no threads listed, so the open thread can no longer be looked up.
    state.open_thread_channel_id = 99;
    imgui.frame(body());
    EXPECT_EQ(list_window(), nullptr) << "no list for a thread that is not listed";
}

// The band behind a thread message that mentions the reader covers that message only: the next
// message of the same author, grouped under the same header, is drawn clear of it.
TEST_F(ThreadViewTest, MentionBandEndsBeforeTheNextMessageOfTheGroup) {
    ThreadMessageBroadcast mention = msg(40, ALICE, T0);
    mention.text = "@bob lunch at noon?";
    // 60 seconds later by the same author is within the grouping limit, so this row has no header
    // or spacing to keep the band away from it.
    ThreadMessageBroadcast next = msg(41, ALICE, T0 + 60'000);
    next.text = "see you there";
    state.thread_messages[THREAD] = {mention, next};
    // Sizes in ImGui can depend on the frame before, so a few frames are drawn before positions
    // are read.
    imgui.frames(3, body());
    ImGuiWindow* w = list_window();
    ASSERT_NE(w, nullptr);
    expect_band_covers_only_its_row(w, "noon?", "see you there");
}

// The next message of the same author continues the group: its time is not drawn (only the first
// row's is), its text (a quote too) starts after the time's column, and pointing at that empty
// column shows the time.
TEST_F(ThreadViewTest, AGroupedRowHidesItsTimeUntilPointedAt) {
    // The same row with its text as a quote: new messages, since a message's view is kept by its id.
    uint64_t id = 40;
    // id goes on counting across the passes: 40 and 41 first, then 42 and 43.
    for (const char* text : {"see you there", "> see you there"}) {
        SCOPED_TRACE(text);
        ThreadMessageBroadcast first = msg(id++, ALICE, T0);
        first.text = "lunch at noon?";
        ThreadMessageBroadcast next = msg(id++, ALICE, T0 + 60'000);
        next.text = text;
        state.thread_messages[THREAD] = {first, next};
        expect_grouped_time_hidden_until_pointed_at(imgui, body(), [this] { return list_window(); },
                                                    format_time_hm(T0), "see you there", format_time_hm(T0 + 60'000));
    }
}

TEST_F(ThreadViewTest, ReactionChipsSendTheWireBytesAndSkipMissingPictures) {
    ThreadMessageBroadcast m = msg(40, ALICE, T0);
    m.reactions.push_back(MessageReaction{"no_texture", 1, {ALICE}});
    m.reactions.push_back(MessageReaction{"thumbs_up", 2, {ALICE, ME}});
    m.reactions.push_back(MessageReaction{"heart", 1, {ALICE}});
    state.thread_messages[THREAD] = {m};
    state.emoji_atlas.loaded = true;
    // Made-up handles give two of the emoji a picture. "no_texture" gets none, so its chip must
    // not be found below.
    state.emoji_atlas.builtin["thumbs_up"] = reinterpret_cast<ImTextureID>(intptr_t{11});
    state.emoji_atlas.builtin["heart"] = reinterpret_cast<ImTextureID>(intptr_t{12});
    imgui.frames(3, body());
    ImGuiWindow* w = list_window();
    ASSERT_NE(w, nullptr);
    const std::string name = w->Name;
    EXPECT_FALSE(zenth::test::find_widget_id(imgui, name.c_str(), row_id(w, 40, "##trxn_40_no_texture"), body()));
    const auto thumbs = zenth::test::find_widget_id(imgui, name.c_str(), row_id(w, 40, "##trxn_40_thumbs_up"), body());
    const auto heart = zenth::test::find_widget_id(imgui, name.c_str(), row_id(w, 40, "##trxn_40_heart"), body());
    ASSERT_TRUE(thumbs && heart);
    // The skipped first chip does not push the others to a new line: they share one.
    EXPECT_NEAR(thumbs->y, heart->y, 8.0f);
    // ME is among the users of "thumbs_up", so this click takes the reaction back. "heart" has
    // only ALICE, so the next click adds one.
    imgui.click(*thumbs, body());
    imgui.click(*heart, body());

    // 0x1019 (own reaction: removed) and 0x1018, written by hand: u64 thread, u64 message, u16 + emoji.
    const std::vector<uint8_t> remove_bytes = {70, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 9, 0,
                                               't', 'h', 'u', 'm', 'b', 's', '_', 'u', 'p'};
    // Numbers are little-endian, low byte first: thread 70, message 40, then the length 5 in two
    // bytes and the letters with no terminator.
    const std::vector<uint8_t> add_bytes = {70, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 5, 0, 'h', 'e', 'a', 'r', 't'};
    const auto removed = sent_of(MessageType::RemoveThreadReactionRequest);
    const auto added = sent_of(MessageType::AddThreadReactionRequest);
    ASSERT_EQ(removed.size(), 1u);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(to_u16(MessageType::RemoveThreadReactionRequest), 0x1019);
    EXPECT_EQ(to_u16(MessageType::AddThreadReactionRequest), 0x1018);
    EXPECT_EQ(removed[0].payload, remove_bytes);
    EXPECT_EQ(added[0].payload, add_bytes);
    EXPECT_TRUE(state.thread_messages[THREAD][0].reactions[1].user_ids.size() == 2) << "nothing changes before the broadcast";
}

TEST_F(ThreadViewTest, EditorSendsOnlyANonEmptyEdit) {
    state.thread_messages[THREAD] = {msg(40, ME, T0)};
    for (const char* text : {"", "changed"}) {
        SCOPED_TRACE(text);
        // Puts the view straight into the editing state, without the menu; the buffer has to be
        // filled here because "Edit" normally does that.
        view.editing = true;
        view.editing_message_id = 40;
        std::strcpy(view.edit_buffer, text);
        imgui.frames(2, body());
        ImGuiWindow* w = list_window();
        ASSERT_NE(w, nullptr);
        const std::string name = w->Name;
        const auto save = zenth::test::find_widget_id(imgui, name.c_str(), row_id(w, 40, "Save"), body());
        ASSERT_TRUE(save);
        imgui.click(*save, body());
        // "Save" closes the editor in both passes, also when there was nothing to send.
        EXPECT_FALSE(view.editing);
    }
    const auto edits = sent_of(MessageType::EditThreadMessageRequest);
    ASSERT_EQ(edits.size(), 1u) << "the empty edit sent nothing";
    const auto e = decode_sent<EditThreadMessageRequest>(edits[0]);
    EXPECT_EQ(e.thread_id, THREAD);
    EXPECT_EQ(e.message_id, 40u);
    EXPECT_EQ(e.text, "changed");
}

// "Edit" fills the edit box with the message as it is (a text too long for the box cut at a character
// start), and "Save" without a change sends exactly that.
TEST_F(ThreadViewTest, EditFillKeepsTheMessageAndSavingUnchangedSendsIt) {
    // Four-byte characters and a flag made of two of them would show any loss above U+FFFF.
    const std::string short_text = "edit me \xF0\x9F\x98\x80 text \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    std::string many = "edit me ";
    for (int i = 0; i < 1022; ++i) many += "\xF0\x9F\x98\x80";  // 4,096 bytes: one more than the box holds
    // The second text is 8 + 1022 * 4 = 4096 bytes and 4095 fit. A plain cut would leave three
    // bytes of the last character, so all four go and 4092 remain.
    const struct {
        std::string text, filled;
    } cases[] = {
        {short_text, short_text},
        {many, many.substr(0, many.size() - 4)},
    };
    for (const auto& c : cases) {
        ThreadMessageBroadcast mine = msg(40, ME, T0);
        mine.text = c.text;
        state.thread_messages[THREAD] = {mine};
        view.editing = false;
        imgui.frames(2, body());
        ImGuiWindow* w = list_window();
        ASSERT_NE(w, nullptr);
        const std::string name = w->Name;
        const auto row = zenth::test::find_drawn(name.c_str(), "edit me");
        ASSERT_TRUE(row);
        imgui.io().MousePos = *row;
        imgui.frame(body());
        // The right button goes down in one frame and up in a later one, since ImGui sees a click
        // only as a change between frames.
        imgui.io().MouseDown[1] = true;
        imgui.frame(body());
        imgui.io().MouseDown[1] = false;
        imgui.frames(2, body());
        ASSERT_FALSE(GImGui->OpenPopupStack.empty());
        // The menu is a window of its own; the top of the popup stack gives its name, which the
        // text search needs.
        const std::string menu = GImGui->OpenPopupStack.back().Window->Name;
        const auto edit = zenth::test::find_drawn(menu.c_str(), "Edit");
        ASSERT_TRUE(edit);
        imgui.click(*edit, body());
        ASSERT_TRUE(view.editing);
        EXPECT_EQ(std::string(view.edit_buffer), c.filled);
        // Frames from the first case are still in the queue, so the check below is for one more
        // and not for one in all.
        const size_t before = sent_of(MessageType::EditThreadMessageRequest).size();
        const auto save = zenth::test::find_widget_id(imgui, name.c_str(), row_id(list_window(), 40, "Save"), body());
        ASSERT_TRUE(save);
        imgui.click(*save, body());
        const auto edits = sent_of(MessageType::EditThreadMessageRequest);
        ASSERT_EQ(edits.size(), before + 1);
        EXPECT_EQ(decode_sent<EditThreadMessageRequest>(edits.back()).text, c.filled);
    }
}

// Taking a mention offer with Tab puts the completed text into the active box with the characters
// above U+FFFF before it as they were, the cursor after the name.
TEST_F(ThreadViewTest, MentionCompletionKeepsTheTextBeforeIt) {
    // The fixture has no users of its own, and without them there is no name to offer.
    state.users = with_users().users;
    // Asks the view to give the box the keyboard; without focus the typed text would reach no
    // field.
    view.focus_input = true;
    imgui.frames(2, body());
    imgui.type_text("hi \xF0\x9F\x98\x80 @al", body());
    imgui.press_key(SDL_SCANCODE_TAB, body());
    imgui.frames(2, body());
    EXPECT_EQ(std::string(view.thread_input), "hi \xF0\x9F\x98\x80 @alice ");
    // Typing on shows where the cursor really is: the new character has to land behind the
    // completed name.
    imgui.type_text("\xF0\x9F\x91\x8D", body());
    EXPECT_EQ(std::string(view.thread_input), "hi \xF0\x9F\x98\x80 @alice \xF0\x9F\x91\x8D");
}

// A fast typist goes on typing right after Enter sends or Tab takes a name: every character goes into
// the field, in order, after what the key did.
TEST_F(ThreadViewTest, WhatIsTypedRightAfterEnterOrTabGoesIntoTheFieldAfterIt) {
    const std::string grin = "\xF0\x9F\x98\x80";
    state.users = with_users().users;
    view.focus_input = true;
    imgui.frames(2, body());
    imgui.type_text("first", body());
    // The text comes straight after the key, with no pause. It must survive the emptying of the
    // field by Enter, and must not end up in the message sent.
    imgui.key_then_type(SDL_SCANCODE_RETURN, "hi " + grin + " @al", body());
    const auto sent = sent_of(MessageType::SendThreadMessageRequest);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(decode_sent<SendThreadMessageRequest>(sent[0]).text, "first");
    EXPECT_EQ(std::string(view.thread_input), "hi " + grin + " @al");

    imgui.key_then_type(SDL_SCANCODE_TAB, "there", body());
    EXPECT_EQ(std::string(view.thread_input), "hi " + grin + " @alice there");
    // Some idle frames pass before the next character, so a late rewrite of the field or a wrong
    // cursor would show up in the text.
    imgui.frames(3, body());
    imgui.type_text("!", body());
    EXPECT_EQ(std::string(view.thread_input), "hi " + grin + " @alice there!");
    // Taking a name with Tab and typing on must not send anything, so only the message from Enter
    // is there.
    EXPECT_EQ(sent_of(MessageType::SendThreadMessageRequest).size(), 1u);
}

TEST_F(ThreadViewTest, SendTrimsKeepsBlankLinesAndRepliesOnce) {
    imgui.frame(body());
    std::strcpy(view.thread_input, "  \t ");
    view.send_message(state, net);
    EXPECT_TRUE(sent_of(MessageType::SendThreadMessageRequest).empty());
    EXPECT_STREQ(view.thread_input, "  \t ") << "a line of blanks stays in the box";

    view.reply_target_id = 40;
    view.reply_target_author = "alice";
    // The blanks in front and the line end behind are to go, while the space inside the text
    // stays.
    std::strcpy(view.thread_input, "  hello @alice \n");
    view.send_message(state, net);
    const auto sent = sent_of(MessageType::SendThreadMessageRequest);
    ASSERT_EQ(sent.size(), 1u);
    const auto r = decode_sent<SendThreadMessageRequest>(sent[0]);
    EXPECT_EQ(r.thread_id, THREAD);
    EXPECT_EQ(r.text, "hello @alice");
    EXPECT_EQ(r.reply_to_id, 40u);
    // The reply target is used up by one message; otherwise the next one would be sent as a reply
    // too.
    EXPECT_EQ(view.reply_target_id, 0u);
    EXPECT_EQ(view.thread_input[0], '\0');
    EXPECT_TRUE(view.focus_input);
}

TEST_F(ThreadViewTest, ThreadChangeDropsTheReplyAndOlderPagesAreAskedAtTheTop) {
    // 80 rows do not fit into a window 700 pixels high, so the list can scroll, which the checks
    // below depend on.
    for (int i = 0; i < 80; ++i) state.thread_messages[THREAD].push_back(msg(100 + i, i % 2 ? ME : ALICE, T0 + i * 1000));
    state.thread_history_requested.insert(THREAD);
    imgui.frames(4, body());
    ImGuiWindow* w = list_window();
    ASSERT_NE(w, nullptr);
    EXPECT_GT(w->ScrollMax.y, 0.0f);
    EXPECT_NEAR(w->Scroll.y, w->ScrollMax.y, 1.0f) << "opened at the newest message";
    // Being at the bottom must not ask for older messages; only reaching the top does.
    EXPECT_FALSE(state.thread_load_older_requested);
    // ImGui applies a scroll set this way when the window is next begun, so the view can notice
    // the top only in the frames that follow.
    ImGui::SetScrollY(w, 0);
    imgui.frames(2, body());
    EXPECT_TRUE(state.thread_load_older_requested);

    view.reply_target_id = 100;
    view.reply_target_author = "alice";
    ThreadInfo other;
    other.thread_id = 71;
    other.channel_id = CHANNEL;
    state.threads_by_channel[CHANNEL].push_back(other);
    // The view compares the open thread with the one it drew last, so the change takes effect with
    // the next frame. The reply belongs to a message of the old thread and would be wrong in this
    // one.
    state.open_thread(71, CHANNEL);
    imgui.frame(body());
    EXPECT_EQ(view.reply_target_id, 0u);
    EXPECT_TRUE(view.reply_target_author.empty());
}

TEST_F(ThreadViewTest, TypingNoticeAtMostEvery3000ms) {
    // Each frame has longer text, so only the time can hold a notice back. Frames run at 0, 1000
    // and 2000 ms and the first one sends.
    for (const char* text : {"h", "he", "hel"}) {
        std::strcpy(view.thread_input, text);
        imgui.frame(body());
        clock.advance_ms(1000);
    }
    EXPECT_EQ(sent_of(MessageType::ThreadTypingRequest).size(), 1u);
    // The loop left the clock 3000 ms after the first notice, so this makes it 4001 ms, past the
    // limit. The text must also grow again for a notice to go out.
    clock.advance_ms(1001);
    std::strcpy(view.thread_input, "hell");
    imgui.frame(body());
    ASSERT_EQ(sent_of(MessageType::ThreadTypingRequest).size(), 2u);
    EXPECT_EQ(decode_sent<ThreadTypingRequest>(sent_of(MessageType::ThreadTypingRequest)[0]).thread_id, THREAD);
    config.send_typing_indicators = false;
    // By the time passed and the longer text a notice would be due, so only the setting can stop
    // it.
    clock.advance_ms(5000);
    std::strcpy(view.thread_input, "hello");
    imgui.frame(body());
    EXPECT_EQ(sent_of(MessageType::ThreadTypingRequest).size(), 2u);
}

// ---- Outside references: Python's colorsys and strftime ----

bool python3_present() { return std::system("python3 -c 'import colorsys' >/dev/null 2>&1") == 0; }

TEST(ThreadReference, AuthorColourIsPythonsHsvOfTheNameHash) {
    if (!python3_present()) GTEST_SKIP() << "python3 is not installed";
    // The hash is written here from its definition (signed bytes, h = h * 31 + b, 32-bit wrap) and
    // the colour is colorsys's, not ours.
    const char* script =
        "import colorsys, sys\n"
        "for arg in sys.argv[1:]:\n"
        "    h = 0\n"
        "    for b in bytes.fromhex(arg):\n"
        "        h = (h * 31 + (b - 256 if b > 127 else b)) & 0xffffffff\n"
        "    r, g, b = colorsys.hsv_to_rgb((h % 360) / 360.0, 0.6, 0.9)\n"
        "    print('%.5f %.5f %.5f' % (r, g, b))\n";
    // The names cover an empty text with hash 0, bytes above 127 that count as negative, and texts
    // long enough to wrap 32 bits. For "a" the hash is 97, which gives hue 97 / 360.
    const std::vector<std::string> names = {"", "a", "alice", "Bob", "\xC3\xA9mile", "\xE6\x97\xA5\xE6\x9C\xAC",
                                            std::string(40, 'z'), "user_with_a_long_name_123"};
    // The script stands inside double quotes for the shell, so it can hold single quotes but no
    // double quotes, and a dollar sign would be expanded.
    std::string command = "python3 -c \"" + std::string(script) + "\"";
    for (const std::string& n : names) {
        std::string h;
        char two[3];
        // The bytes are taken as unsigned so that each prints as exactly two hex digits; a
        // negative char would print more and overrun the format. Hex also keeps the names
        // independent of the shell's locale.
        for (unsigned char c : n) {
            std::snprintf(two, sizeof two, "%02x", c);
            h += two;
        }
        // The quotes keep the empty name as an argument of its own. Without them its output line
        // would be missing and later names would be compared with the wrong colours.
        command += " '" + h + "'";
    }
    const std::string out = zenth::test::command_output(command);
    std::istringstream lines(out);
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        float r = -1, g = -1, b = -1;
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << out;
        ASSERT_EQ(std::sscanf(line.c_str(), "%f %f %f", &r, &g, &b), 3) << line;
        const ImVec4 c = author_colour(n);
        // The script prints five decimals, so the comparison allows a little more than that
        // rounding.
        EXPECT_NEAR(c.x, r, 1e-4);
        EXPECT_NEAR(c.y, g, 1e-4);
        EXPECT_NEAR(c.z, b, 1e-4);
        EXPECT_EQ(c.w, 1.0f);
    }
}

using zenth::test::ScopedTimeZone;

TEST_F(ThreadViewTest, TimeColumnIsStrftimeUnderAFixedZone) {
    if (!python3_present()) GTEST_SKIP() << "python3 is not installed";
    // POSIX zone rules need no zone database: a half-hour offset, and one with summer time.
    const char* zones[] = {"UTC0", "IST-5:30", "EST5EDT,M3.2.0,M11.1.0"};
    // The middle time has milliseconds that must be dropped. The last is 07:00 UTC on a day when
    // the third zone changes to summer time, at the very moment its clock goes from 02:00 to
    // 03:00. POSIX offsets count westwards, so "IST-5:30" is ahead of UTC.
    const int64_t times[] = {1'700'000'000'000, 1'689'000'000'123, 1'710'054'000'000};
    // The script takes its first three arguments as zones and the rest as times, so another zone
    // also needs a change to both slices. It prints zone by zone, and the loops below must read in
    // that order.
    std::string command = "python3 -c \"import os, sys, time\n"
                          "for zone in sys.argv[1:4]:\n"
                          "    os.environ['TZ'] = zone\n"
                          "    time.tzset()\n"
                          "    for ms in sys.argv[4:]:\n"
                          "        print(time.strftime('%H:%M', time.localtime(int(ms) // 1000)))\n\"";
    for (const char* zone : zones) command += " '" + std::string(zone) + "'";
    for (int64_t ms : times) command += " " + std::to_string(ms);
    std::istringstream lines(zenth::test::command_output(command));
    for (const char* zone : zones) {
        // The zone holds for this pass only, so the C++ side formats under the same rules as the
        // lines being read.
        ScopedTimeZone scoped(zone);
        for (int64_t ms : times) {
            SCOPED_TRACE(std::string(zone) + " " + std::to_string(ms));
            std::string expected;
            ASSERT_TRUE(std::getline(lines, expected));
            // "HH:MM" is five characters, so an error message in place of a time fails here with
            // its text.
            ASSERT_EQ(expected.size(), 5u) << expected;
            EXPECT_EQ(format_time_hm(ms), expected);
            // The row draws that time in its column.
            state.thread_messages[THREAD] = {msg(500, ALICE, ms)};
            // Message id 500 is used again for every time, and views are kept by id. Without this
            // the row could still show the time of the pass before.
            state.thread_message_views.clear();
            imgui.frame(body());
            EXPECT_NE(zenth::test::drawn_text("Thread").find("[" + expected + "]"), std::string::npos)
                << zenth::test::drawn_text("Thread");
        }
    }
}

}  // namespace
}  // namespace zenth::client::test
