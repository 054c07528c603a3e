// The GIF picker over a settable clock, headless: the debounced search (three quick keys give one
// search 200 ms after the last), the empty texts, the crop to the centred square, the chosen id,
// cells that are not loaded yet, the manage menu only for those allowed; and the recent-emoji list.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "client/app/network_client.hpp"
#include "client/chat/gif_picker.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/client/scripted_media.hpp"

namespace zenth::client::test {
namespace gif_picker_test {
namespace {

// Milliseconds, and well away from zero, because an edit time of 0 means that no edit is pending.
constexpr int64_t T0 = 1700000000000;

TEST(GifPickerRules, DebounceCropAndEmptyTexts) {
    // Stands for the last searched text just after opening. It differs from whatever the field
    // holds, even from an empty field, so the first search runs without any typing.
    const std::string opened(1, '\x01');
    // The arguments are the field's text, the last searched text, the stale flag, the time of the
    // last edit and the present time. The wait ends at exactly 200 ms, so 199 is still too early.
    EXPECT_FALSE(gif_search_due("", opened, false, T0, T0 + 199));
    EXPECT_TRUE(gif_search_due("", opened, false, T0, T0 + 200)) << "the opening searches after 200 ms";
    EXPECT_FALSE(gif_search_due("cat", "cat", false, T0, T0 + 5000)) << "unchanged";
    EXPECT_TRUE(gif_search_due("cat", "cat", true, T0, T0 + 200)) << "unchanged but stale";
    EXPECT_FALSE(gif_search_due("cat", "ca", false, 0, T0)) << "no edit pending";

    // The square's side is the shorter edge, 100. That leaves 200 pixels of width, 100 cut from
    // each side, so u runs from 100/300 to 200/300.
    const GifCellUv wide = gif_cell_uv(300, 100);  // the middle third
    EXPECT_NEAR(wide.uv0.x, 1.0f / 3.0f, 1e-6);
    EXPECT_NEAR(wide.uv1.x, 2.0f / 3.0f, 1e-6);
    EXPECT_EQ(wide.uv0.y, 0.0f);
    EXPECT_EQ(wide.uv1.y, 1.0f);
    // Here 300 pixels of height are left over, 150 at each end: 150/400 = 0.375 and 250/400 =
    // 0.625.
    const GifCellUv tall = gif_cell_uv(100, 400);
    EXPECT_NEAR(tall.uv0.y, 0.375f, 1e-6);
    EXPECT_NEAR(tall.uv1.y, 0.625f, 1e-6);
    const GifCellUv square = gif_cell_uv(64, 64);
    EXPECT_EQ(square.uv0.x, 0.0f);
    EXPECT_EQ(square.uv1.y, 1.0f);

    EXPECT_EQ(gif_empty_text(false, "x"), "Loading...");
    EXPECT_EQ(gif_empty_text(true, "dog"), "No GIFs match \"dog\".");
    EXPECT_EQ(gif_empty_text(true, ""), "No GIFs yet. Post a .gif in a channel and it lands here automatically.");
}

TEST(RecentEmoji, MoveToTheFrontAndStopAtTwelve) {
    AppState state;
    // Pushes e0 to e12, one more than the list holds, so e0 drops off the end and e1 becomes the
    // oldest.
    for (int i = 0; i < 13; ++i) state.push_recent_emoji("e" + std::to_string(i));
    ASSERT_EQ(state.recent_emojis.size(), 12u);
    EXPECT_EQ(state.recent_emojis.front(), "e12");
    EXPECT_EQ(state.recent_emojis.back(), "e1") << "the oldest went out";
    // e5 is already in the list, so it moves to the front instead of being added, and nothing is
    // pushed out.
    state.push_recent_emoji("e5");
    EXPECT_EQ(state.recent_emojis.size(), 12u) << "not doubled";
    EXPECT_EQ(state.recent_emojis.front(), "e5");
    EXPECT_EQ(std::count(state.recent_emojis.begin(), state.recent_emojis.end(), "e5"), 1);
}

class PickerTest : public ::testing::Test {
protected:
    void SetUp() override { picker.media = &media; }
    // Gives the function that draws one frame of the picker. render() returns 0 in frames without
    // a choice, so only a non-zero id is stored; otherwise the next frame would wipe the choice
    // before a test could read it.
    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 700));
            ImGui::Begin("W", nullptr, ImGuiWindowFlags_NoDecoration);
            const uint64_t id = picker.render(state, net);
            if (id != 0) chosen = id;
            ImGui::End();
        };
    }
    // Asks for the popup and draws the frame that opens it. The clock does not move, so the search
    // is not due yet, and the stale flag is set so that a test can see it cleared once the search
    // goes out.
    void open() {
        picker.open_request = true;
        state.gif_library_stale = true;
        imgui.frame(body());
    }
    // Decodes every search sent since the fixture was made. Reading does not use the frames up, so
    // the counts in the tests are running totals.
    std::vector<GifLibrarySearchRequest> searches() {
        std::vector<GifLibrarySearchRequest> out;
        for (const SentFrame& f : sent_frames(net))
            if (f.type == to_u16(MessageType::GifLibrarySearchRequest))
                out.push_back(decode_sent<GifLibrarySearchRequest>(f));
        return out;
    }
    // Finds the picker's popup by its contents, because ImGui names popups after a hashed id and
    // the manage menu's name begins the same way. Gives an empty string when the picker is not
    // showing.
    std::string popup_name() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Popup) && std::string(w->Name).find("##Popup") == 0) {
                // The picker's popup is the one holding the grid child.
                for (ImGuiWindow* c : GImGui->Windows)
                    if (c->ParentWindow == w && std::string(c->Name).find("##gif_grid") != std::string::npos)
                        return w->Name;
            }
        return "";
    }
    // Puts the entries into the state as if a search had been answered, so the tests about cells
    // need neither a server nor the 200 ms wait.
    void library(std::vector<GifEntry> gifs, bool can_edit) {
        state.gif_library = std::move(gifs);
        state.gif_library_loaded = true;
        state.gif_library_can_edit = can_edit;
    }
    static GifEntry gif(uint64_t id, const std::string& name, const std::string& tags = "") {
        GifEntry g;
        g.media_id = id;
        g.name = name;
        g.tags = tags;
        return g;
    }

    // Time moves only when a test advances it, so drawing more frames never makes a search due.
    ManualClock clock{T0};
    zenth::test::HeadlessImGui imgui{1280, 720};
    AppState state;
    NetworkClient net;
    ScriptedMedia media;
    GifPicker picker;
    uint64_t chosen = 0;
};

TEST_F(PickerTest, ThreeQuickKeysGiveOneSearchAfterTheLast) {
    open();
    ASSERT_TRUE(picker.open);
    EXPECT_NE(zenth::test::drawn_text(popup_name().c_str()).find("Loading..."), std::string::npos);
    // Typing starts before the opening's own search is due: the keys fold into one search.
    const std::string popup = popup_name();
    ASSERT_TRUE(zenth::test::click_widget(imgui, popup.c_str(), "##gif_search", body()));
    // The keys land 50, 100 and 150 ms after the opening, and each one restarts the 200 ms wait.
    for (const char* key : {"c", "a", "t"}) {
        clock.advance_ms(50);
        imgui.type_text(key, body());
    }
    // Now 300 ms after the opening but 150 ms after the "t". The opening's own search would be
    // overdue by now if the keys had not moved its start.
    clock.advance_ms(150);
    imgui.frame(body());
    EXPECT_TRUE(searches().empty()) << "150 ms after the last key";
    // Reaches 200 ms after the last key, so the search is due in the next frame. The second frame
    // would show up a search that is sent twice.
    clock.advance_ms(50);
    imgui.frame(body());
    imgui.frame(body());
    const auto sent = searches();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, "cat");
    EXPECT_EQ(sent[0].limit, 60);
    EXPECT_FALSE(state.gif_library_stale);

    // Plays the server's answer with no entries, which turns "Loading..." into the text that
    // quotes the query.
    state.gif_library_loaded = true;
    imgui.frame(body());
    EXPECT_NE(zenth::test::drawn_text(popup_name().c_str()).find("No GIFs match \"cat\"."), std::string::npos);
}

TEST_F(PickerTest, OpeningSearchesEverythingAndAnEmptyLibrarySaysHowToFillIt) {
    open();
    clock.advance_ms(200);
    imgui.frame(body());
    ASSERT_EQ(searches().size(), 1u);
    EXPECT_EQ(searches()[0].query, "");
    state.gif_library_loaded = true;
    imgui.frame(body());
    EXPECT_NE(zenth::test::drawn_text(popup_name().c_str()).find("No GIFs yet."), std::string::npos);
    // An update notice alone does not search; the next edit of the field runs the query again.
    state.gif_library_stale = true;
    // Far beyond the 200 ms, so it is the lack of a pending edit that holds the search back, not
    // the wait.
    clock.advance_ms(1000);
    imgui.frame(body());
    EXPECT_EQ(searches().size(), 1u);
}

TEST_F(PickerTest, ChoosingAndCellsNotLoadedYet) {
    library({gif(31, "loading.gif"), gif(32, "ready.gif", "wave hi")}, false);
    // Entry 31 gets no picture, so its cell stays in the loading state, while 32 can be drawn,
    // chosen and animated.
    media.set_picture(32, MediaReady, solid_png(300, 100)).animated = true;
    open();
    imgui.frame(body());
    const std::string popup = popup_name();
    ImGuiWindow* grid = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::string(w->Name).find("##gif_grid") != std::string::npos) grid = w;
    ASSERT_NE(grid, nullptr);
    EXPECT_NE(std::find(media.requests.begin(), media.requests.end(), 31u), media.requests.end());

    // Rebuilds the cell's ImGui id: the media id, cut to an int, is hashed with the grid window's
    // id as seed, and "##g" is hashed on top of that. This has to match the way the picker pushes
    // its ids, or the cell is not found.
    auto cell_id = [&](uint64_t id) {
        const int low = static_cast<int>(id);
        return ImHashStr("##g", 0, ImHashData(&low, sizeof low, grid->ID));
    };
    ASSERT_TRUE(zenth::test::click_widget_id(imgui, grid->Name, cell_id(31), body()));
    EXPECT_EQ(chosen, 0u) << "a cell without its picture cannot be chosen";
    EXPECT_TRUE(picker.open);

    // No manage menu without the right.
    const auto at = zenth::test::find_widget_id(imgui, grid->Name, cell_id(32), body());
    ASSERT_TRUE(at);
    EXPECT_TRUE(picker.animating.count(32)) << "the hovered GIF animates";
    imgui.io().MouseDown[1] = true;
    imgui.frame(body());
    imgui.io().MouseDown[1] = false;
    imgui.frame(body());
    imgui.frame(body());
    // Looks for a popup other than the picker's. Child windows are skipped because their names
    // start with their parent's, so the grid inside the picker would otherwise count as a menu.
    bool menu = false;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && !(w->Flags & ImGuiWindowFlags_ChildWindow) && std::string(w->Name).find("##Popup") == 0 &&
            w->Name != popup)
            menu = true;
    EXPECT_FALSE(menu);

    imgui.click(*at, body());
    EXPECT_EQ(chosen, 32u);
    // The choice comes back in the frame of the click; one more frame is drawn before the picker
    // is expected to be closed.
    imgui.frame(body());
    EXPECT_FALSE(picker.open) << "choosing closes the picker";
}

TEST_F(PickerTest, ManagersEditTagsAndRemove) {
    library({gif(41, "party.gif", "fun")}, true);
    media.set_picture(41, MediaReady, solid_png(64, 64));
    open();
    imgui.frame(body());
    ImGuiWindow* grid = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::string(w->Name).find("##gif_grid") != std::string::npos) grid = w;
    ASSERT_NE(grid, nullptr);
    const int low = 41;
    const ImGuiID cell = ImHashStr("##g", 0, ImHashData(&low, sizeof low, grid->ID));
    const auto at = zenth::test::find_widget_id(imgui, grid->Name, cell, body());
    ASSERT_TRUE(at);
    // Right-clicks the cell and returns the name of the menu's window. The pointer is put back
    // first, since clicking a menu entry or the Save button has moved it away. The name is worked
    // out as ImGui does it, "##Popup_" and the popup id in eight hex digits, with "##gctx" hashed
    // under the same pushed id as the cell.
    auto open_menu = [&] {
        imgui.io().MousePos = *at;
        imgui.frame(body());
        imgui.io().MouseDown[1] = true;
        imgui.frame(body());
        imgui.io().MouseDown[1] = false;
        imgui.frame(body());
        const ImGuiID popup = ImHashStr("##gctx", 0, ImHashData(&low, sizeof low, grid->ID));
        char name[32];
        ImFormatString(name, sizeof name, "##Popup_%08x", popup);
        return std::string(name);
    };
    std::string menu = open_menu();
    ASSERT_TRUE(zenth::test::click_widget(imgui, menu.c_str(), "Edit tags", body()));
    // A non-zero id means that the tag editor is open for that entry, and its text starts as the
    // entry's present tags. Saving sets the id back to 0.
    EXPECT_EQ(picker.tag_edit_media_id, 41u);
    EXPECT_STREQ(picker.tag_edit_text, "fun");
    const std::string popup = popup_name();
    ASSERT_TRUE(zenth::test::click_widget(imgui, popup.c_str(), "Save##gif_tags", body()));
    EXPECT_EQ(picker.tag_edit_media_id, 0u);
    // Picking "Edit tags" closed the menu, so it has to be opened again for the second entry.
    menu = open_menu();
    ASSERT_TRUE(zenth::test::click_widget(imgui, menu.c_str(), "Remove from library", body()));
    bool tags = false, removed = false;
    for (const SentFrame& f : sent_frames(net)) {
        if (f.type == to_u16(MessageType::SetGifTagsRequest)) {
            const auto r = decode_sent<SetGifTagsRequest>(f);
            // The text was not edited, so the request must carry the tags the editor was filled
            // with.
            tags = r.media_id == 41 && r.tags == "fun";
        }
        if (f.type == to_u16(MessageType::RemoveGifRequest)) removed = decode_sent<RemoveGifRequest>(f).media_id == 41;
    }
    EXPECT_TRUE(tags);
    EXPECT_TRUE(removed);
}

}  // namespace
}  // namespace gif_picker_test
}  // namespace zenth::client::test
