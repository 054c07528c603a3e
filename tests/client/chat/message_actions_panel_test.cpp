// The message actions drawn in a headless Dear ImGui frame and used like a user would: reaction
// chips and the emoji picker, the poll box, the header with search and pins, the forward and
// report dialogs, the full-window viewer and the "Create Poll" window. What they send is read from
// the queue of a network client that never connected.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <SDL.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <optional>
#include <string>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/composer.hpp"
#include "client/chat/message_actions.hpp"
#include "client/chat/message_list.hpp"
#include "client/state/app_state.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace message_actions_panel_test {
namespace {

using zenth::test::click_widget;
using zenth::test::find_widget;
using zenth::test::HeadlessImGui;

// The handles start at 0x1000, so different numbers give different textures and number 0 is still
// not null; fake_texture(60), for instance, is 0x103C. In these tests they only serve as marks to
// compare in texture_rect.
ImTextureID fake_texture(int i) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(0x1000 + i)); }

// Where the last frame drew a texture (its first quad), or nothing.
std::optional<ImRect> texture_rect(ImTextureID texture) {
    // Draw data exists only after a frame has been rendered, so a lookup before the first frame
    // finds nothing instead of crashing.
    ImDrawData* data = ImGui::GetDrawData();
    if (!data) return std::nullopt;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // A picture is a quad of two triangles, so a command with fewer than six indices
            // cannot hold one. Dear ImGui may merge neighbouring draws of one texture into one
            // command, which is why just the first quad is measured.
            if (cmd.TextureId != texture || cmd.ElemCount < 6) continue;
            // The box starts inside out, with its minimum at FLT_MAX, so the first point added
            // sets both corners.
            ImRect r(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
            // An index counts from the command's own VtxOffset, not from the start of the vertex
            // buffer; without that offset the box would be wrong in lists that use more than one
            // vertex range.
            for (unsigned k = 0; k < 6; ++k) r.Add(list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + k]].pos);
            return r;
        }
    }
    return std::nullopt;
}

// The name of the innermost open popup ("" when none).
std::string top_popup() {
    // OpenPopup puts an entry on this stack before the popup has a window; the window is filled in
    // when the popup is first begun. Right after an opening click the name can therefore still be
    // empty, and tests draw another frame before they ask.
    ImGuiContext& g = *GImGui;
    if (g.OpenPopupStack.empty() || !g.OpenPopupStack.back().Window) return "";
    return g.OpenPopupStack.back().Window->Name;
}

// Each test gets a new fixture. The Dear ImGui context is the first member, so it is built before
// the panel and input that draw in it and destroyed after them. Tests change state, m or the panel
// directly and see the effect in the next frame they draw.
struct Panel : ::testing::Test {
    HeadlessImGui ui{1280, 720};
    AppState state;
    ClientConfig config;
    NetworkClient net;
    MessagePanel panel;
    MessageInput input;
    zenth::test::TempDir dir;
    TextMessageBroadcast m;

    void SetUp() override {
        // Settings are saved into the test's temporary directory, which keeps the user's own file
        // untouched and lets the picker test read the saved text back.
        config.settings_path = dir.file("vyn_settings.ini");
        state.own_user_id = 1;
        for (uint32_t id : {5u, 6u, 7u, 8u}) {
            ChannelInfo c;
            c.id = id;
            c.name = "chan" + std::to_string(id);
            c.kind = id == 7 ? 1 : 0;  // 7 is a voice channel
            c.is_encrypted = id == 8;
            state.channels.push_back(c);
        }
        // The channel list was filled by hand, so its index has to be marked stale; a test that
        // reorders the list must do this again.
        state.channel_index_dirty = true;
        state.current_channel_id = 5;
        m.message_id = 42;
        m.channel_id = 5;
        m.author_id = 2;
        m.author_name = "bob";
        m.text = "hello";
        // The state holds a copy of m. Reactions that a test later puts on m are not in this copy,
        // but render_reactions is handed m itself.
        state.channel_messages[5] = {m};
        // A fixed clock keeps anything timed the same on each run; the viewer test replaces it to
        // choose the age of an animation.
        panel.ticks = [] { return 1000u; };
    }
    std::function<void()> in_window(std::function<void()> draw) {
        // The drawing function is captured by value, so the returned body stays usable after this
        // call ends. The window covers 900 by 600 of the 1280 by 720 display, which leaves room
        // for clicks outside it, such as at (1200, 700).
        return [draw] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 600));
            ImGui::Begin("T", nullptr, ImGuiWindowFlags_NoDecoration);
            draw();
            ImGui::End();
        };
    }
    std::function<void()> reactions() {
        return in_window([this] { panel.render_reactions(state, net, config, m); });
    }
    void click_at(ImVec2 p, const std::function<void()>& body) { ui.click(p, body); }
};

// The reader is user 1. "fire" lists users 1 and 2, so a click on it takes the reader's reaction
// back; "heart" lists only user 2, so a click adds one. "unknown_emoji" has no picture in the
// atlas and must not upset the chips around it.
TEST_F(Panel, ReactionChipsShowKnownEmojiAndOwnChipRemovesOtherChipAdds) {
    state.emoji_atlas.loaded = true;
    state.emoji_atlas.builtin["fire"] = fake_texture(1);
    state.emoji_atlas.builtin["heart"] = fake_texture(2);
    m.reactions = {MessageReaction{"fire", 2, {1, 2}}, MessageReaction{"unknown_emoji", 1, {2}},
                   MessageReaction{"heart", 1, {2}}};
    const auto body = reactions();
    ui.frame(body);
    const auto fire = texture_rect(fake_texture(1));
    const auto heart = texture_rect(fake_texture(2));
    ASSERT_TRUE(fire && heart);
    EXPECT_NEAR(fire->Min.y, heart->Min.y, 0.5f);  // one line of chips
    EXPECT_GT(heart->Min.x, fire->Max.x);
    click_at(fire->GetCenter(), body);
    click_at(heart->GetCenter(), body);
    // Reading the queue does not empty it: later calls in the same test return the earlier frames
    // too, so the expected sizes are running totals.
    const auto frames = sent_frames(net);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, to_u16(MessageType::RemoveReactionRequest));
    EXPECT_EQ(decode_sent<RemoveReactionRequest>(frames[0]).emoji, "fire");
    EXPECT_EQ(frames[1].type, to_u16(MessageType::AddReactionRequest));
    EXPECT_EQ(decode_sent<AddReactionRequest>(frames[1]).emoji, "heart");

    // An encrypted channel shows neither chips nor the picker.
    state.current_channel_id = 8;
    // The picker is asked for with a message id and a pending flag. Both are set here, so its
    // absence below comes from the encrypted channel and not from a missing request.
    panel.emoji_picker_message_id = 42;
    panel.emoji_picker_pending = true;
    ui.frame(body);
    EXPECT_FALSE(texture_rect(fake_texture(1)));
    EXPECT_EQ(top_popup(), "");
}

// The picker has eight cells in a row, so cell 27 is 3 * 8 + 3: three rows down and three columns
// to the right. Only three cells have pictures, which shows that cells without one still take up
// their place.
TEST_F(Panel, PickerKeepsItsRowsAddsAReactionAndSavesTheQuickReaction) {
    state.emoji_atlas.loaded = true;
    state.emoji_atlas.builtin["thumbs_up"] = fake_texture(0);  // cell 0
    state.emoji_atlas.builtin["sad"] = fake_texture(8);        // cell 8: second row
    state.emoji_atlas.builtin["rocket"] = fake_texture(27);    // cell 27: fourth row, fourth column
    panel.emoji_picker_message_id = 42;
    panel.emoji_picker_pending = true;
    const auto body = reactions();
    // A popup that sizes itself to its content is hidden in its first frame while it is measured,
    // so its pictures can be located only after a second one.
    ui.frame(body);
    ui.frame(body);
    const auto a = texture_rect(fake_texture(0)), b = texture_rect(fake_texture(8)), c = texture_rect(fake_texture(27));
    ASSERT_TRUE(a && b && c);
    EXPECT_NEAR(a->Min.x, b->Min.x, 0.5f);
    EXPECT_GT(b->Min.y, a->Max.y);
    // The third row, cells 16 to 23, has no picture at all. If empty rows collapsed, cell 27 would
    // sit directly below cell 8 and this gap of more than one picture height would be gone.
    EXPECT_GT(c->Min.y, b->Max.y + a->GetHeight());  // rows 2 and 3 are still there
    // Fourth column: three buttons (picture plus frame padding) and three 4 px gaps to the right.
    const float step = a->GetWidth() + 2 * ImGui::GetStyle().FramePadding.x + 4.0f;
    EXPECT_NEAR(c->Min.x - a->Min.x, 3 * step, 0.5f);

    // Right click: "Set as quick reaction" stores and saves the code.
    ui.io().MousePos = c->GetCenter();
    // Press and release go into separate frames, because Dear ImGui compares the button with the
    // previous frame and would miss a click that begins and ends within one.
    ui.io().MouseDown[1] = true;
    ui.frame(body);
    ui.io().MouseDown[1] = false;
    ui.frame(body);
    const std::string menu = top_popup();
    // Dear ImGui names such a popup "##Popup_" plus a number made from its id, so the test checks
    // the fixed part and passes on the full name it read from the stack.
    ASSERT_NE(menu.find("##Popup"), std::string::npos);
    ASSERT_TRUE(click_widget(ui, menu.c_str(), "Set as quick reaction", body));
    EXPECT_EQ(config.quick_react_emoji, "rocket");
    // The file is read back, since a changed config in memory alone would be lost at the next
    // start.
    EXPECT_NE(zenth::test::read_file(config.settings_path).find("quick_react_emoji=rocket"), std::string::npos);

    // A left click on an emoji adds it and closes the picker.
    ui.frame(body);
    // The picture is located again after the context menu has closed, so the click uses its place
    // in the latest frame.
    const auto sad = texture_rect(fake_texture(8));
    ASSERT_TRUE(sad);
    click_at(sad->GetCenter(), body);
    const auto frames = sent_frames(net);
    // One frame in total also proves that choosing the quick reaction sent nothing.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(decode_sent<AddReactionRequest>(frames[0]).emoji, "sad");
    EXPECT_EQ(decode_sent<AddReactionRequest>(frames[0]).message_id, 42u);
    // An id of 0 means that no message has the picker open.
    EXPECT_EQ(panel.emoji_picker_message_id, 0u);
    ui.frame(body);
    EXPECT_FALSE(texture_rect(fake_texture(8)));

    // Opened again and closed by a click outside: the request is cleared.
    panel.emoji_picker_message_id = 42;
    panel.emoji_picker_pending = true;
    ui.frame(body);
    ui.frame(body);
    ASSERT_TRUE(texture_rect(fake_texture(8)));
    // This point is outside the 900 by 600 window but still on the display, so it counts as a
    // click beside the popup.
    click_at(ImVec2(1200, 700), body);
    ui.frame(body);
    EXPECT_EQ(panel.emoji_picker_message_id, 0u);
}

// The reader, user 1, wrote the poll and has voted for option 0. A click on option 0 therefore
// sends a vote with the last field true, which takes it back, and a click on option 1 sends one
// with false, which casts it.
TEST_F(Panel, PollVotesCarryTheOwnVoteAndOnlyTheCreatorCloses) {
    PollState poll;
    poll.poll_id = 4;
    poll.message_id = 42;
    poll.question = "Lunch?";
    poll.author_id = 1;
    poll.options = {PollOption{0, "pizza", 1, {1}}, PollOption{1, "soup", 0, {}}};
    poll.own_votes = {0};
    // The poll is reached in two steps: message 42 leads to poll id 4, and that id leads to the
    // poll. Both entries are needed for render_poll to draw it for m.
    state.polls[4] = poll;
    state.message_polls[42] = 4;
    const auto body = in_window([this] { panel.render_poll(state, net, m); });
    ui.frame(body);
    std::string child;
    // Dear ImGui builds a child window's name from its parent's name, its own label and an id, so
    // the full name is searched for by the label and kept for the later clicks.
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string(w->Name).find("##poll_4") != std::string::npos) child = w->Name;
    ASSERT_FALSE(child.empty());
    EXPECT_FLOAT_EQ(ImGui::FindWindowByName(child.c_str())->Size.x, 400.0f);
    ASSERT_TRUE(click_widget(ui, child.c_str(), "##poll_opt_4_0", body));
    ASSERT_TRUE(click_widget(ui, child.c_str(), "##poll_opt_4_1", body));
    ASSERT_TRUE(click_widget(ui, child.c_str(), "Close Poll##close_4", body));
    auto frames = sent_frames(net);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(decode_sent<VotePollRequest>(frames[0]), (VotePollRequest{4, 0, true}));
    EXPECT_EQ(decode_sent<VotePollRequest>(frames[1]), (VotePollRequest{4, 1, false}));
    EXPECT_EQ(frames[2].type, to_u16(MessageType::ClosePollRequest));

    state.own_user_id = 2;
    EXPECT_FALSE(find_widget(ui, child.c_str(), "Close Poll##close_4", body));
    // The creator is restored first, so that the missing close button below can only come from the
    // poll being closed.
    state.own_user_id = 1;
    state.polls[4].closed = true;
    EXPECT_FALSE(find_widget(ui, child.c_str(), "Close Poll##close_4", body));
    EXPECT_FALSE(find_widget(ui, child.c_str(), "##poll_opt_4_1", body));  // no voting once closed
}

TEST_F(Panel, HeaderSendsOnePinnedRequestPerOpeningAndSearchesHereAndEverywhere) {
    state.channels[0].topic = "talk";
    const auto body = in_window([this] { panel.render_header(state, net); });
    ASSERT_TRUE(click_widget(ui, "T", "Pinned", body));
    EXPECT_TRUE(panel.pinned_window_open);
    ui.frame(body);
    ASSERT_TRUE(ui.window_exists("Pinned Messages##pinned_win"));
    // The second click closes the window again. The single request counted below shows that only
    // opening asks the server.
    ASSERT_TRUE(click_widget(ui, "T", "Pinned", body));
    EXPECT_FALSE(panel.pinned_window_open);
    auto frames = sent_frames(net);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(decode_sent<PinnedMessagesRequest>(frames[0]).channel_id, 5u);

    ASSERT_TRUE(click_widget(ui, "T", "Search", body));
    ui.frame(body);
    std::string popup = top_popup();
    ASSERT_FALSE(popup.empty());
    // An empty box sends nothing.
    ASSERT_TRUE(click_widget(ui, popup.c_str(), "Go", body));
    EXPECT_EQ(sent_frames(net).size(), 1u);
    // The text goes straight into the panel's buffer, which spares the test from typing into the
    // box.
    std::strcpy(panel.search_input, "word");
    // The flag is raised as if an older search had finished; otherwise the check after the click
    // could not tell whether "Go" cleared it.
    state.search_results_ready = true;
    ASSERT_TRUE(click_widget(ui, popup.c_str(), "Go", body));
    EXPECT_FALSE(state.search_results_ready);
    ASSERT_TRUE(click_widget(ui, popup.c_str(), "All Channels", body));
    frames = sent_frames(net);
    ASSERT_EQ(frames.size(), 3u);
    // "Go" searches the current channel, 5, while "All Channels" sends channel 0, which stands for
    // every channel.
    EXPECT_EQ(decode_sent<SearchMessagesRequest>(frames[1]), (SearchMessagesRequest{5, "word", 50}));
    EXPECT_EQ(decode_sent<SearchMessagesRequest>(frames[2]), (SearchMessagesRequest{0, "word", 50}));

    // A result in another channel: a click there switches channel and jumps, even from DMs.
    TextMessageBroadcast found = m;
    found.channel_id = 6;
    found.message_id = 77;
    found.text = "the word";
    state.search_results = {found};
    state.search_query = "word";
    state.search_results_ready = true;
    // The result lies in channel 6 while channel 5 is current and direct messages are showing, so
    // all three values checked after the click have to change.
    state.dm_mode = true;
    ui.frame(body);
    std::string results;
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string(w->Name).find("##search_results") != std::string::npos) results = w->Name;
    ASSERT_FALSE(results.empty());
    ImGuiWindow* list = ImGui::FindWindowByName(results.c_str());
    ASSERT_NE(list, nullptr);
    // The text line of the result sits under its author line.
    click_at(ImVec2(list->Pos.x + 30, list->Pos.y + list->WindowPadding.y + ImGui::GetTextLineHeightWithSpacing() * 1.5f),
             body);
    EXPECT_EQ(state.current_channel_id, 6u);
    EXPECT_EQ(state.scroll_to_message_id, 77u);
    EXPECT_FALSE(state.dm_mode);
}

// The first search of a session shows its results inside the window, as later ones do, at 100 and
// 175 %: the header spans the whole 1280-pixel window, so the popup opens at "Search" near the right
// edge, empty, and the results arrive frames later.
TEST_F(Panel, SearchResultsStayInsideTheWindowFromTheFirstSearchOn) {
    const auto body = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 720));
        ImGui::Begin("T", nullptr, ImGuiWindowFlags_NoDecoration);
        panel.render_header(state, net);
        ImGui::End();
    };
    TextMessageBroadcast found = m;
    found.text = "the word that was looked for, in a message long enough to wrap over a few lines of the box";
    for (float scale : {1.75f, 1.0f}) {
        SCOPED_TRACE(scale);
        ui.set_scale(scale);
        // Cleared so that the first popup at each scale opens without the results of the scale
        // before, the case where it grows only after it has been placed.
        state.search_results_ready = false;
        for (int search = 1; search <= 2; ++search) {
            SCOPED_TRACE(search);
            ASSERT_TRUE(click_widget(ui, "T", "Search", body));
            ui.frames(2, body);
            const std::string popup = top_popup();
            ASSERT_FALSE(popup.empty());
            std::strcpy(panel.search_input, "word");
            ASSERT_TRUE(click_widget(ui, popup.c_str(), "Go", body));
            ui.frames(2, body);
            // The results are set by hand some frames after "Go", in the way a server's answer
            // would arrive while the popup is already open.
            state.search_results = {found, found, found};
            // The three copies get the ids 50, 51 and 52, so no two results share a message id.
            for (size_t i = 0; i < state.search_results.size(); ++i) state.search_results[i].message_id = 50 + i;
            state.search_query = "word";
            state.search_results_ready = true;
            // Size and position follow the content with a delay of a frame or more, so the popup
            // gets time to settle before it is measured.
            ui.frames(3, body);
            ImGuiWindow* w = ImGui::FindWindowByName(popup.c_str());
            ASSERT_NE(w, nullptr);
            EXPECT_GE(w->Pos.x, 0.0f);
            EXPECT_LE(w->Pos.x + w->Size.x, 1280.0f) << "the popup runs past the window's right edge";
            EXPECT_LE(w->Pos.y + w->Size.y, 720.0f) << "the popup runs past the window's bottom edge";
            ImGuiWindow* list = nullptr;
            // Dear ImGui keeps windows after they close, so a results box from an earlier round
            // may still be listed; Active picks the one drawn in the latest frame.
            for (ImGuiWindow* c : GImGui->Windows)
                if (c->Active && std::strstr(c->Name, "##search_results")) list = c;
            ASSERT_NE(list, nullptr);
            EXPECT_LE(list->Pos.x + list->Size.x, w->Pos.x + w->Size.x) << "the results box runs past the popup";
            // The results read whole: the box's lines end inside the window.
            for (const auto& line : zenth::test::drawn_lines(popup.c_str()))
                EXPECT_LE(line.right, 1280.0f) << line.text;
            // Escape leaves the text box first, then closes the popup.
            for (int i = 0; i < 3 && !top_popup().empty(); ++i) ui.press_key(SDL_SCANCODE_ESCAPE, body);
            // The next round has to start with no popup open, or its click on "Search" would meet
            // the old one.
            ASSERT_TRUE(top_popup().empty());
        }
    }
}

// The rotation by two turns the channels 5, 6, 7, 8 into 7, 8, 5, 6. A dialog that failed to
// filter would then offer channel 7 on its first line, and the click would send the copy there.
TEST_F(Panel, ForwardDialogOffersTextChannelsOnlyAndSendsTheCopy) {
    // The voice and the encrypted channel come first in the list; neither may be offered.
    std::rotate(state.channels.begin(), state.channels.begin() + 2, state.channels.end());
    state.channel_index_dirty = true;
    apply_menu_item(MenuItem::Forward, state, net, config, panel, m, 0, nullptr);
    const auto body = in_window([this] { panel.render_overlays(state, net); });
    ui.frame(body);
    ui.frame(body);  // a modal is placed and sized over its first frames
    std::string dialog = "Forward message";
    ASSERT_TRUE(ui.window_exists(dialog.c_str()));
    std::string targets;
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string(w->Name).find("##fwd_targets") != std::string::npos) targets = w->Name;
    ASSERT_FALSE(targets.empty());
    ImGuiWindow* list = ImGui::FindWindowByName(targets.c_str());
    ASSERT_NE(list, nullptr);
    // The first line offered is chan5: the voice channel 7 and the encrypted 8 before it are left out.
    click_at(ImVec2(list->Pos.x + 30, list->Pos.y + list->WindowPadding.y + ImGui::GetTextLineHeight() * 0.5f), body);
    const auto frames = sent_frames(net);
    ASSERT_EQ(frames.size(), 1u);
    const auto req = decode_sent<SendMessageRequest>(frames[0]);
    EXPECT_EQ(req.channel_id, 5u);
    EXPECT_EQ(req.text, "hello");
    // The copy carries the original's id next to its text, which marks it as forwarded and not
    // newly written.
    EXPECT_EQ(req.forwarded_message_id, 42u);
    ui.frame(body);
    EXPECT_FALSE(ui.window_exists(dialog.c_str()));
}

TEST_F(Panel, ReportDialogBlocksFirstForADirectMessageAndStartsEmptyAgain) {
    state.report_conversation_id = 77;
    state.report_message_id = 9;
    state.report_author_id = 2;
    state.report_dialog_open = true;
    const auto body = [this] { render_report_dialog(state, net); };
    ui.frame(body);
    ASSERT_TRUE(ui.window_exists("Report message"));
    // The dialog's state is not part of the fixture and outlives a single opening. The second half
    // of the test relies on this: the reason and the tick left here must be gone when the dialog
    // opens again.
    std::strcpy(report_dialog_state().reason, "threats");
    ASSERT_TRUE(click_widget(ui, "Report message", "Also block this user", body));
    EXPECT_TRUE(report_dialog_state().block_user);
    ASSERT_TRUE(click_widget(ui, "Report message", "Send report", body));
    auto frames = sent_frames(net);
    ASSERT_EQ(frames.size(), 2u);
    // The order matters in this check: the block has to be queued before the report.
    EXPECT_EQ(frames[0].type, to_u16(MessageType::BlockUserRequest));
    EXPECT_EQ(frames[1].type, to_u16(MessageType::ReportMessageRequest));
    const auto report = decode_sent<ReportMessageRequest>(frames[1]);
    EXPECT_EQ(report.conversation_id, 77u);
    EXPECT_EQ(report.reason, "threats");
    EXPECT_TRUE(report.text.empty());
    EXPECT_FALSE(state.report_dialog_open);
    ui.frame(body);
    EXPECT_FALSE(ui.window_exists("Report message"));

    // A channel report from the menu: reopened with an empty reason, no checkbox.
    apply_menu_item(MenuItem::Report, state, net, config, panel, m, 0, nullptr);
    ui.frame(body);
    EXPECT_STREQ(report_dialog_state().reason, "");
    EXPECT_FALSE(report_dialog_state().block_user);
    EXPECT_FALSE(find_widget(ui, "Report message", "Also block this user", body));
    ASSERT_TRUE(click_widget(ui, "Report message", "Send report", body));
    frames = sent_frames(net);
    // Three frames in total means that this report added just one, so the earlier tick did not
    // cause a second block request.
    ASSERT_EQ(frames.size(), 3u);
    const auto channel_report = decode_sent<ReportMessageRequest>(frames[2]);
    EXPECT_EQ(channel_report.channel_id, 5u);
    EXPECT_EQ(channel_report.conversation_id, 0u);
    EXPECT_EQ(channel_report.reason, "");
}

// A media cache with one entry of each kind, scripted by the test.
struct ScriptedMedia : ViewerMediaSource {
    // These answer to the ids 1, 2 and 3 in this order; one left unset behaves like a medium the
    // cache does not know.
    std::optional<ViewerEntry> picture, video, gif;
    std::vector<int> frame_times;
    uint64_t playing = 0;
    std::optional<ViewerPlayer> the_player;
    std::vector<std::string> calls;
    // The entry is looked up again on each call, so a test can change a field, such as the state,
    // between two frames and the viewer sees it in the next.
    std::optional<ViewerEntry> entry(uint64_t id) override {
        if (id == 1) return picture;
        if (id == 2) return video;
        if (id == 3) return gif;
        return std::nullopt;
    }
    ImTextureID animated_frame(uint64_t id, int ms) override {
        // The time is noted for any id, so the test can check which moment of the animation the
        // viewer asked for.
        frame_times.push_back(ms);
        return id == 3 ? fake_texture(60) : nullptr;
    }
    uint64_t playing_video_media_id() override { return playing; }
    std::optional<ViewerPlayer> player() override { return the_player; }
    void play() override {
        calls.push_back("play");
        // A player must exist here and in pause, since it is used without a check; play_video is
        // what creates one. State 1 is playing and 2 is paused.
        the_player->state = 1;
    }
    void pause() override {
        calls.push_back("pause");
        the_player->state = 2;
    }
    void play_video(uint64_t id) override {
        calls.push_back("play_video " + std::to_string(id));
        playing = id;
        the_player = ViewerPlayer{1, fake_texture(50), 640, 360};
    }
};

TEST_F(Panel, ViewerFitsIgnoresTheOpeningClickAndTogglesAVideo) {
    HeadlessImGui& big = ui;
    big.io().DisplaySize = ImVec2(1920, 1080);
    ScriptedMedia media;
    media.picture = ViewerEntry{4, false, false, fake_texture(40), 4000, 3000, nullptr, 0, 0};
    media.video = ViewerEntry{4, true, false, nullptr, 0, 0, fake_texture(41), 320, 180};
    // The panel gets a plain pointer to a local object, so it may draw its viewer only while this
    // test is running.
    panel.viewer_media = &media;
    const auto body = [this] { panel.render_overlays(state, net); };

    panel.viewer_media_id = 1;
    // The mouse goes down beside the picture, which would normally close the viewer; this flag
    // marks the press as the one that opened it.
    panel.viewer_just_opened = true;
    big.io().MousePos = ImVec2(5, 500);  // beside the picture
    big.io().MouseDown[0] = true;
    big.frame(body);
    big.io().MouseDown[0] = false;
    EXPECT_EQ(panel.viewer_media_id, 1u);  // the opening click is ignored
    const auto r = texture_rect(fake_texture(40));
    ASSERT_TRUE(r);
    // The height decides the size: 3000 px shrink to 1000, a third, and 4000 / 3 gives 1333.33,
    // which fits easily into 1920. The 1080 px display keeps 80 px of height free.
    EXPECT_NEAR(r->GetWidth(), 1333.33f, 0.5f);
    EXPECT_NEAR(r->GetHeight(), 1000.0f, 0.5f);
    big.click(ImVec2(960, 540), body);  // on a still picture: nothing
    EXPECT_EQ(panel.viewer_media_id, 1u);
    // A picture 1333 px wide in the middle of 1920 begins near x = 293, so x = 5 is on the
    // background and closes the viewer.
    big.click(ImVec2(5, 500), body);
    EXPECT_EQ(panel.viewer_media_id, 0u);

    panel.viewer_media_id = 2;
    panel.viewer_just_opened = true;
    big.frame(body);
    const auto thumb = texture_rect(fake_texture(41));
    ASSERT_TRUE(thumb);
    EXPECT_FLOAT_EQ(thumb->GetWidth(), 320.0f);  // never enlarged
    big.click(ImVec2(960, 540), body);
    big.click(ImVec2(960, 540), body);
    big.click(ImVec2(960, 540), body);
    // The same click does three things in turn: with no video playing it starts video 2, at state
    // 1 it pauses, and at state 2 it plays on.
    EXPECT_EQ(media.calls, (std::vector<std::string>{"play_video 2", "pause", "play"}));
    EXPECT_TRUE(texture_rect(fake_texture(50)));  // the player's frame replaces the thumbnail
    big.press_key(SDL_SCANCODE_ESCAPE, body);
    EXPECT_EQ(panel.viewer_media_id, 0u);

    // An animated picture: its frame at the time since the view started, and another frame asked for.
    media.gif = ViewerEntry{4, false, true, nullptr, 300, 200, nullptr, 0, 0};
    panel.ticks = [] { return 1750u; };
    panel.start_ticks = 1000;
    panel.viewer_media_id = 3;
    // Lowered first, so that a raised flag after the frame can only come from drawing the
    // animation. Without that request a display that redraws on demand would stop at one picture.
    state.redraw_requested = false;
    big.frame(body);
    ASSERT_TRUE(texture_rect(fake_texture(60)));
    EXPECT_FLOAT_EQ(texture_rect(fake_texture(60))->GetWidth(), 300.0f);
    // The clock says 1750 and the view started at 1000, so the frame for 750 ms is asked for.
    EXPECT_EQ(media.frame_times.back(), 750);
    EXPECT_TRUE(state.redraw_requested);
    panel.viewer_media_id = 0;

    media.picture->state = 3;  // not ready: closes itself
    panel.viewer_media_id = 1;
    big.frame(body);
    EXPECT_EQ(panel.viewer_media_id, 0u);
}

TEST_F(Panel, CreatePollWindowAddsFieldsUpToTenAndSendsOnlyFilledAnswers) {
    input.open_poll_window();
    const auto body = [this] { input.render_poll_window(state, net); };
    ui.frame(body);
    // The result is ignored on purpose, because a disabled button may or may not count as clicked
    // for the helper; the two checks that follow decide.
    click_widget(ui, "Create Poll", "Create Poll", body);  // disabled while empty
    EXPECT_TRUE(sent_frames(net).empty());
    EXPECT_TRUE(input.poll_open);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(click_widget(ui, "Create Poll", "+ Add Option", body)) << i;
    // The window starts with two fields, and eight clicks bring it to the limit of ten, where the
    // button disappears.
    EXPECT_EQ(input.poll_option_count, 10);
    EXPECT_FALSE(find_widget(ui, "Create Poll", "+ Add Option", body));
    std::strcpy(input.poll_question, "Lunch?");
    std::strcpy(input.poll_options[1], "pizza");
    // The answers sit in fields 1 and 9 with empty ones before and between them. The request must
    // close the gaps and keep the order, giving "pizza", "soup".
    std::strcpy(input.poll_options[9], "soup");
    input.poll_duration_index = 3;
    ASSERT_TRUE(click_widget(ui, "Create Poll", "Create Poll", body));
    EXPECT_FALSE(input.poll_open);
    const auto frames = sent_frames(net);
    ASSERT_EQ(frames.size(), 1u);
    const auto req = decode_sent<CreatePollRequest>(frames[0]);
    EXPECT_EQ(req.channel_id, 5u);
    EXPECT_EQ(req.options, (std::vector<std::string>{"pizza", "soup"}));
    // Duration entry 3 is one day: 24 * 60 * 60 = 86400 seconds.
    EXPECT_EQ(req.duration_seconds, 86400u);
    // Opening again must reset everything, including the text in field 9, which is not visible
    // with two fields but would reappear once enough were added.
    input.open_poll_window();
    EXPECT_EQ(input.poll_option_count, 2);
    EXPECT_STREQ(input.poll_options[9], "");
    EXPECT_EQ(input.poll_duration_index, 0);
}

}  // namespace
}  // namespace message_actions_panel_test
}  // namespace zenth::client::test
